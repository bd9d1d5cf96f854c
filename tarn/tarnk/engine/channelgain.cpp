/*
 * Scales interleaved float32 or float64 samples in place, each by the gain of its channel.
 * KvAudio_SetGain checks the arguments, turns frames into a sample count and picks the sample
 * type; ChannelGainApply then walks the samples with a wrapping channel counter.
 */
#include "tarnk/engine/channelgain.h"

#include "tarnk/dsp/kernels/sampletype.h"

namespace {

template <class T>
void ChannelGainApply(T* samples, size_t count, DWORD channels, const double* gains) {
  DWORD c = 0;
  size_t i = 0;
  // Four samples a step; the channel counter runs on across steps.
  for (; i + 4 <= count; i += 4) {
    for (size_t k = 0; k < 4; ++k) {
      samples[i + k] = static_cast<T>(gains[c] * static_cast<double>(samples[i + k]));
      if (++c == channels) c = 0;
    }
  }
  // The last zero to three samples continue with the same counter: two frames of three channels
  // leave samples 4 and 5, for channels 1 and 2.
  for (; i < count; ++i) {
    samples[i] = static_cast<T>(gains[c] * static_cast<double>(samples[i]));
    if (++c == channels) c = 0;
  }
}

}  // namespace

extern "C" HRESULT KvAudio_SetGain(void* buffer, const WAVEFORMATEX* format, LONG frames, const double* gains) {
  if (!format || !gains || (frames > 0 && !buffer)) return E_POINTER;
  const DWORD channels = format->nChannels;
  if (channels == 0) return E_FAIL;
  // Zero or negative frames give a count of 0, so a null buffer is accepted then.
  const size_t count = frames > 0 ? static_cast<size_t>(frames) * channels : 0;
  switch (KvAudio_GetSampleType(format)) {
    case 32:
      ChannelGainApply(static_cast<float*>(buffer), count, channels, gains);
      return S_OK;
    case 33:
      ChannelGainApply(static_cast<double*>(buffer), count, channels, gains);
      return S_OK;
    default:
      return E_FAIL;
  }
}
