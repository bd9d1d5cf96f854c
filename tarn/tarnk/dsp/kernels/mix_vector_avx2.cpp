// AVX2 versions of the mix into a float bus, eight samples per step, in the
// single precision the portable kernels of these pairs use. Compiled for
// AVX2 function by function; handed out only where AVX2 runs.
#include <immintrin.h>

#include "tarnk/dsp/kernels/mix_sample.h"
#include "tarnk/dsp/kernels/mix_vector.h"

namespace kvdsp {
namespace {

template <int S>
__attribute__((target("avx2"))) inline __m256 Avx2Load(const u8* s, LONG i) {
  if constexpr (S == KVSAMPLETYPE_FLOAT32) {
    return _mm256_loadu_ps(reinterpret_cast<const float*>(s + i * 4));
  } else {
    const __m128i v16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 2));
    return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(v16)),
                         _mm256_set1_ps(static_cast<float>(Sample<S>::kInv)));
  }
}

// d[i..i+7] += x * g; product and sum rounded apart, as the portable loop
// rounds them.
template <int S>
__attribute__((target("avx2"))) inline void Avx2MixStep(float* d, const u8* s, LONG i, __m256 g) {
  _mm256_storeu_ps(d + i, _mm256_add_ps(_mm256_mul_ps(Avx2Load<S>(s, i), g), _mm256_loadu_ps(d + i)));
}

template <int S>
__attribute__((target("avx2"))) void Avx2MixToFloat(void* dv, const void* sv, LONG n, DWORD channels,
                                                    const double* gains) {
  if (n <= 0 || channels == 0) return;
  if constexpr (S == KVSAMPLETYPE_FLOAT32)
    if (dv == sv) return;
  auto* d = static_cast<float*>(dv);
  const auto* s = static_cast<const u8*>(sv);
  LONG i = 0;
  if (channels <= kVectorMixMaxChannels) {
    alignas(32) float pattern[kGainPatternFloats];
    const int groups = BuildGainPattern(pattern, 8, channels, gains);
    if (groups == 1) {
      // 1, 2, 4 or 8 channels: one gain vector for the whole block.
      const __m256 g = _mm256_load_ps(pattern);
      for (; i + 16 <= n; i += 16) {
        Avx2MixStep<S>(d, s, i, g);
        Avx2MixStep<S>(d, s, i + 8, g);
      }
      for (; i + 8 <= n; i += 8) Avx2MixStep<S>(d, s, i, g);
    } else {
      for (int k = 0; i + 8 <= n; i += 8) {
        Avx2MixStep<S>(d, s, i, _mm256_load_ps(pattern + k * 8));
        if (++k == groups) k = 0;
      }
    }
  }
  for (DWORD c = static_cast<DWORD>(i) % channels; i < n; ++i) {
    d[i] = MixSingle<S>(d[i], s + i * Sample<S>::kBytes, static_cast<float>(gains[c]));
    if (++c == channels) c = 0;
  }
}

}  // namespace

KVMIXFUNC Avx2MixKernel(KVSAMPLETYPE d, KVSAMPLETYPE s) {
  if (d != KVSAMPLETYPE_FLOAT32) return nullptr;
  if (s == KVSAMPLETYPE_FLOAT32) return &Avx2MixToFloat<KVSAMPLETYPE_FLOAT32>;
  if (s == KVSAMPLETYPE_PCM16) return &Avx2MixToFloat<KVSAMPLETYPE_PCM16>;
  return nullptr;
}

}  // namespace kvdsp
