/*
 * Measures the largest magnitude of each channel in an interleaved block and decides whether the
 * channel clipped. The format is mapped to a sample type, which selects one instance of a common
 * scan; small trait types give that scan the magnitude, full-scale test and scaling of the sample
 * type. Callers can fetch the scan function once and reuse it, or let KvAudio_FindPeaks look it up
 * at each call. Two helpers fill in wave format records, the extensible one building on the plain
 * one. No state is kept between calls, so a full-scale run does not carry over from one block to
 * the next.
 */
#include "tarnk/loops/peaks/findpeaks.h"

#include <cmath>
#include <cstring>

#include "tarnk/dsp/kernels/sampletype.h"

namespace {

// Magnitude and full-scale rules of one sample type. Integer magnitudes are
// kept as unsigned values; the most negative value counts as the most
// positive one.
template <int T>
struct Level;

// Integer types clip through a run of full-scale samples (kRun), and a single sample clips at once
// only where kOverClipsAtOnce is overridden.
template <class M>
struct IntLevel {
  using Value = M;
  static constexpr bool kRun = true;
  static constexpr bool kOverClipsAtOnce = false;
};

// Works in 64 bits so that negating the most negative 32-bit value cannot overflow. At 16 bits,
// -32768 becomes 32767.
inline uint32_t AbsSat(int64_t v, int64_t max) {
  int64_t m = v < 0 ? -v : v;
  return static_cast<uint32_t>(m > max ? max : m);
}

// A sample of type V at p, which need not be aligned.
template <class V>
V Load(const BYTE* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <>
struct Level<KVSAMPLETYPE_PCM8S> : IntLevel<uint32_t> {
  static constexpr int kBytes = 1;
  static uint32_t Mag(const BYTE* p) { return AbsSat(static_cast<int8_t>(*p), 127); }
  static bool Full(uint32_t m) { return m >= 127; }
  static constexpr double kScale = 1.0 / 128;
};
template <>
struct Level<KVSAMPLETYPE_PCM8> : IntLevel<uint32_t> {
  static constexpr int kBytes = 1;
  // Flipping the top bit turns unsigned samples centred on 0x80 into signed ones: 0x80 gives 0,
  // 0xFF gives 127, and 0x00 gives -128, which saturates to 127.
  static uint32_t Mag(const BYTE* p) { return AbsSat(static_cast<int8_t>(*p ^ 0x80), 127); }
  static bool Full(uint32_t m) { return m >= 127; }
  static constexpr double kScale = 1.0 / 128;
};
template <>
struct Level<KVSAMPLETYPE_PCM16> : IntLevel<uint32_t> {
  static constexpr int kBytes = 2;
  static uint32_t Mag(const BYTE* p) { return AbsSat(Load<int16_t>(p), 32767); }
  static bool Full(uint32_t m) { return m >= 32767; }
  static constexpr double kScale = 1.0 / 32768;
};
template <>
struct Level<KVSAMPLETYPE_PCM24> : IntLevel<uint32_t> {
  static constexpr int kBytes = 3;
  // The three bytes go into the top of a 32-bit word, so the sign needs no extension and the
  // 32-bit scale applies.
  static uint32_t Mag(const BYTE* p) {
    int32_t v = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                     (static_cast<uint32_t>(p[2]) << 24));
    return AbsSat(v, 0x7FFFFFFF);
  }
  // The largest positive sample, 0x7FFFFF, arrives here as 0x7FFFFF00 because the low byte is
  // empty.
  static bool Full(uint32_t m) { return m >= 0x7FFFFF00u; }
  static constexpr double kScale = 1.0 / 2147483648.0;
};
template <>
struct Level<KVSAMPLETYPE_PCM32> : IntLevel<uint32_t> {
  static constexpr int kBytes = 4;
  static uint32_t Mag(const BYTE* p) { return AbsSat(Load<int32_t>(p), 0x7FFFFFFF); }
  static bool Full(uint32_t m) { return m >= 0x7FFFFFFFu; }
  static constexpr double kScale = 1.0 / 2147483648.0;
};
// 24-bit samples in 32-bit words: read as 32-bit, full and over at 24 bits.
template <>
struct Level<KVSAMPLETYPE_PCM24IN32> : Level<KVSAMPLETYPE_PCM32> {
  static constexpr bool kOverClipsAtOnce = true;
  // A magnitude of 8388607 is full and counts towards the run; 8388608 is already over, and that
  // includes the sample -8388608.
  static bool Over(uint32_t m) { return m > 8388607u; }
  static bool Full(uint32_t m) { return m == 8388607u; }
  static constexpr double kScale = 1.0 / 8388608.0;
};

template <class M>
struct FloatLevel {
  using Value = M;
  static constexpr bool kOverClipsAtOnce = false;
  static constexpr int kBytes = sizeof(M);
  static M Mag(const BYTE* p) { return std::fabs(Load<M>(p)); }
  static constexpr double kScale = 1.0;
};
template <>
struct Level<KVSAMPLETYPE_FLOAT32> : FloatLevel<float> {
  // No run is counted: one sample above 1.0 marks the channel, exactly 1.0 does not, and clipRun
  // has no effect.
  static constexpr bool kRun = false;
};
template <>
struct Level<KVSAMPLETYPE_FLOAT64> : FloatLevel<double> {
  static constexpr bool kRun = true;
  static bool Full(double m) { return m >= 1.0; }
};

// Walks one channel at a time through the interleaved block. Once an integer or 64-bit float
// channel clips, the rest of it is not read, so its peak covers only the frames up to there.
template <int T>
void Find(DWORD clipRun, const void* buffer, DWORD frames, DWORD channels, tKVCHANNELPEAK* out) {
  using L = Level<T>;
  using M = typename L::Value;
  const BYTE* base = static_cast<const BYTE*>(buffer);
  const size_t stride = static_cast<size_t>(channels) * L::kBytes;
  for (DWORD c = 0; c < channels; ++c) {
    M peak = 0;
    DWORD position = 0, run = 0, clipped = 0;
    const BYTE* p = base + static_cast<size_t>(c) * L::kBytes;
    for (DWORD i = 0; i < frames; ++i, p += stride) {
      const M m = L::Mag(p);
      // The latest of equal peaks gives the position. A NaN fails the comparison and is passed
      // over.
      if (m >= peak) {
        peak = m;
        position = i;
      }
      if constexpr (!L::kRun) {
        if (m > 1.0f) clipped = 1;
        continue;
      } else {
        if constexpr (L::kOverClipsAtOnce) {
          if (L::Over(m)) {
            clipped = 1;
            break;
          }
        }
        if (L::Full(m)) {
          // A clipRun of 0 acts like 1, since the run is counted before the test.
          if (++run >= clipRun) {
            clipped = 1;
            break;
          }
        } else {
          run = 0;
        }
      }
    }
    out[c].peak = static_cast<float>(static_cast<double>(peak) * L::kScale);
    // With clipRun 3 and full samples at frames 10 to 12, the position is 12 and the run 3, so 9
    // is stored. A run that was broken earlier has been reset to 0 and subtracts nothing.
    out[c].position = position - run;
    out[c].clipped = clipped;
  }
}

}  // namespace

extern "C" void KvAudio_InitWfx(WAVEFORMATEX* f, WORD tag, DWORD rate, WORD bits, WORD channels) {
  f->wFormatTag = tag;
  f->nChannels = channels;
  f->nSamplesPerSec = rate;
  f->wBitsPerSample = bits;
  f->cbSize = 0;
  // Whole bytes per sample times channels, 6 for 24-bit stereo. The byte rate below depends on it.
  f->nBlockAlign = static_cast<WORD>((bits / 8) * channels);
  f->nAvgBytesPerSec = static_cast<DWORD>(f->nBlockAlign) * rate;
}

extern "C" void KvAudio_InitWfxExtensible(WAVEFORMATEXTENSIBLE* f, GUID subFormat, DWORD rate, WORD bits,
                                          WORD channels, WORD validBits, DWORD channelMask) {
  KvAudio_InitWfx(&f->Format, WAVE_FORMAT_EXTENSIBLE, rate, bits, channels);
  // The extensible part adds 22 bytes: 2 for the valid bits, 4 for the channel mask and 16 for the
  // sub-format. This has to follow KvAudio_InitWfx, which sets the size to 0.
  f->Format.cbSize = 22;
  std::memcpy(&f->Samples, &validBits, sizeof validBits);
  std::memcpy(&f->dwChannelMask, &channelMask, sizeof channelMask);
  std::memcpy(&f->SubFormat, &subFormat, sizeof subFormat);
}

extern "C" KVFINDPEAKSFUNC KvAudio_GetFindPeaksFunction(const WAVEFORMATEX* format) {
  if (!format) return nullptr;
  switch (KvAudio_GetSampleType(format)) {
    case KVSAMPLETYPE_PCM8: return &Find<KVSAMPLETYPE_PCM8>;
    case KVSAMPLETYPE_PCM16: return &Find<KVSAMPLETYPE_PCM16>;
    case KVSAMPLETYPE_PCM24: return &Find<KVSAMPLETYPE_PCM24>;
    case KVSAMPLETYPE_PCM32: return &Find<KVSAMPLETYPE_PCM32>;
    case KVSAMPLETYPE_FLOAT32: return &Find<KVSAMPLETYPE_FLOAT32>;
    case KVSAMPLETYPE_FLOAT64: return &Find<KVSAMPLETYPE_FLOAT64>;
    case KVSAMPLETYPE_PCM24IN32: return &Find<KVSAMPLETYPE_PCM24IN32>;
    case KVSAMPLETYPE_PCM8S: return &Find<KVSAMPLETYPE_PCM8S>;
    default: return nullptr;
  }
}

extern "C" HRESULT KvAudio_FindPeaks(const WAVEFORMATEX* format, DWORD clipRun, const void* buffer, DWORD frames,
                                     tKVCHANNELPEAK* peaks) {
  KVFINDPEAKSFUNC f = KvAudio_GetFindPeaksFunction(format);
  // The format is checked before the pointers, so an unsupported one fails even without a buffer.
  if (!f) return E_NOTIMPL;
  if (!buffer || !peaks) return S_OK;
  f(clipRun, buffer, frames, format->nChannels, peaks);
  return S_OK;
}
