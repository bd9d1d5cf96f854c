// SSE2 versions of the mix into a float bus, four samples per step, in the
// single precision the portable kernels of these pairs use.
#include <emmintrin.h>

#include "tarnk/dsp/kernels/mix_sample.h"
#include "tarnk/dsp/kernels/mix_vector.h"

namespace kvdsp {
namespace {

template <int S>
inline void Sse2MixStep(float* d, const u8* s, LONG i, __m128 g) {
  __m128 x;
  if constexpr (S == KVSAMPLETYPE_FLOAT32) {
    x = _mm_loadu_ps(reinterpret_cast<const float*>(s + i * 4));
  } else {
    // Loads just 8 bytes, the four 16-bit samples of this step, so the last step does not read
    // past the block.
    const __m128i v16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i * 2));
    // Doubling each sample into both halves of a 32-bit lane and shifting right arithmetically
    // extends the sign: FFFE becomes FFFEFFFE, then -2.
    x = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v16, v16), 16)),
                   _mm_set1_ps(static_cast<float>(Sample<S>::kInv)));
  }
  // Product and sum are rounded separately, as in MixSingle, so vector and remainder samples
  // agree.
  _mm_storeu_ps(d + i, _mm_add_ps(_mm_mul_ps(x, g), _mm_loadu_ps(d + i)));
}

template <int S>
void Sse2MixToFloat(void* dv, const void* sv, LONG n, DWORD channels, const double* gains) {
  if (n <= 0 || channels == 0) return;
  if constexpr (S == KVSAMPLETYPE_FLOAT32)
    if (dv == sv) return;
  auto* d = static_cast<float*>(dv);
  const auto* s = static_cast<const u8*>(sv);
  LONG i = 0;
  if (channels <= kVectorMixMaxChannels) {
    alignas(16) float pattern[kGainPatternFloats];
    // Four lanes and 6 channels need 12 gains, or 3 groups; 1, 2 or 4 channels fit in one group,
    // which the shorter path below uses.
    const int groups = BuildGainPattern(pattern, 4, channels, gains);
    if (groups == 1) {
      const __m128 g = _mm_load_ps(pattern);
      for (; i + 8 <= n; i += 8) {
        Sse2MixStep<S>(d, s, i, g);
        Sse2MixStep<S>(d, s, i + 4, g);
      }
      for (; i + 4 <= n; i += 4) Sse2MixStep<S>(d, s, i, g);
    } else {
      for (int k = 0; i + 4 <= n; i += 4) {
        Sse2MixStep<S>(d, s, i, _mm_load_ps(pattern + k * 4));
        if (++k == groups) k = 0;
      }
    }
  }
  // Picks up the gain where the vector loop stopped: with 5 channels and 14 samples, i is 12 and c
  // starts at 2. Above the channel limit i is still 0, and this loop does everything.
  for (DWORD c = static_cast<DWORD>(i) % channels; i < n; ++i) {
    d[i] = MixSingle<S>(d[i], s + i * Sample<S>::kBytes, static_cast<float>(gains[c]));
    if (++c == channels) c = 0;
  }
}

}  // namespace

KVMIXFUNC Sse2MixKernel(KVSAMPLETYPE d, KVSAMPLETYPE s) {
  if (d != KVSAMPLETYPE_FLOAT32) return nullptr;
  if (s == KVSAMPLETYPE_FLOAT32) return &Sse2MixToFloat<KVSAMPLETYPE_FLOAT32>;
  if (s == KVSAMPLETYPE_PCM16) return &Sse2MixToFloat<KVSAMPLETYPE_PCM16>;
  return nullptr;
}

}  // namespace kvdsp
