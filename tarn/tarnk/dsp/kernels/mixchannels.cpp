#include "tarnk/dsp/kernels/mixchannels.h"

#include <array>
#include <cstring>
#include <utility>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/mix.h"
#include "tarnk/dsp/kernels/mix_sample.h"

namespace kvdsp {
namespace {

template <int D, int S>
void MixChannelKernel(void* dv, DWORD dch, DWORD dc, const void* sv, DWORD sch, DWORD sc, DWORD frames, double g) {
  if (frames == 0) return;
  auto* d = static_cast<u8*>(dv) + static_cast<size_t>(dc) * Sample<D>::kBytes;
  const auto* s = static_cast<const u8*>(sv) + static_cast<size_t>(sc) * Sample<S>::kBytes;
  // Same memory is left alone for the types whose plain mix does so too,
  // except 16-bit, which (like 24-bit packed and 32-bit) adds to itself here.
  if constexpr (D == S && D != KVSAMPLETYPE_PCM16 && D != KVSAMPLETYPE_PCM24 && D != KVSAMPLETYPE_PCM32)
    if (d == s) return;
  const size_t dstep = static_cast<size_t>(dch) * Sample<D>::kBytes;
  const size_t sstep = static_cast<size_t>(sch) * Sample<S>::kBytes;
  for (DWORD k = 0; k < frames; ++k, d += dstep, s += sstep) MixSample<D, S>(d, s, g);
}

template <size_t... I>
constexpr std::array<KVMIXCHANNELSFUNC, 64> MixChannelsTable(std::index_sequence<I...>) {
  return {&MixChannelKernel<kMixTypeIds[I / 8], kMixTypeIds[I % 8]>...};
}
constexpr auto kMixChannelsKernels = MixChannelsTable(std::make_index_sequence<64>());

}  // namespace
}  // namespace kvdsp

KVMIXCHANNELSFUNC KvAudio_GetMixChannelsFunction(const WAVEFORMATEX* d, const WAVEFORMATEX* s) {
  const int di = kvdsp::MixTypeIndex(KvAudio_GetSampleType(d));
  const int si = kvdsp::MixTypeIndex(KvAudio_GetSampleType(s));
  if (di < 0 || si < 0) return nullptr;
  return kvdsp::kMixChannelsKernels[di * 8 + si];
}

HRESULT KvAudio_MixChannels(const WAVEFORMATEX* df, void* d, const WAVEFORMATEX* sf, const void* s, LONG frames,
                            const LONG* map, const double* gains) {
  if (!map || df->nChannels == sf->nChannels) return KvAudio_Mix(df, d, sf, s, frames, gains);
  if (frames == 0) return S_OK;
  KVMIXCHANNELSFUNC k = KvAudio_GetMixChannelsFunction(df, sf);
  if (!k) return E_NOTIMPL;
  if (frames < 0) return S_OK;
  const LONG dch = df->nChannels;
  for (LONG c = 0; c < sf->nChannels; ++c) {
    const LONG m = map[c];
    if (m >= 0 && m < dch) k(d, dch, m, s, sf->nChannels, c, static_cast<DWORD>(frames), gains[c]);
  }
  return S_OK;
}

HRESULT KvAudio_Reverse(const WAVEFORMATEX* df, void* d, const WAVEFORMATEX* sf, const void* s, LONG frames,
                        float gain) {
  if (frames == 0) return S_OK;
  if (frames < 0) return S_OK;
  if (df->nChannels == 0) return E_INVALIDARG;
  const bool inPlace = d == s && static_cast<double>(gain) == 1.0 &&
                       KvAudio_GetSampleType(df) == KvAudio_GetSampleType(sf);
  if (!inPlace) {
    // A pair that cannot be converted leaves the destination as it was;
    // reversing it then would report old data as the result.
    KV_RETURN_IF_FAILED(KvAudio_Copy(df, d, sf, s, frames, gain));
  }
  const size_t frame = static_cast<size_t>(df->nBlockAlign / df->nChannels) * sf->nChannels;
  if (frame == 0) return S_OK;
  auto* base = static_cast<uint8_t*>(d);
  // Frames are swapped through a small temporary, in pieces when a frame is
  // larger than it.
  uint8_t tmp[256];
  for (LONG i = 0, j = frames - 1; i < j; ++i, --j) {
    uint8_t* a = base + static_cast<size_t>(i) * frame;
    uint8_t* b = base + static_cast<size_t>(j) * frame;
    for (size_t off = 0; off < frame; off += sizeof tmp) {
      const size_t len = frame - off < sizeof tmp ? frame - off : sizeof tmp;
      std::memcpy(tmp, a + off, len);
      std::memcpy(a + off, b + off, len);
      std::memcpy(b + off, tmp, len);
    }
  }
  return S_OK;
}
