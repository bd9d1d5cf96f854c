// AVX2 versions of the copy kernels' vector pairs: float buffers to 8-, 16-
// and 24-bit device formats and 16- and 24-bit files to float, eight samples
// per step. Compiled for AVX2 function by function, so the rest of the build
// keeps to the baseline; the dispatcher hands them out only where AVX2 runs.
#include <immintrin.h>

#include <cstring>

#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/copy_rules.h"

#define KVDSP_AVX2 __attribute__((target("avx2")))

namespace kvdsp {
namespace {

// Eight products truncated to integers, limited first after a NaN becomes 0.
KVDSP_AVX2 inline __m256i Avx2Words(const float* s, __m256 f, __m256 lo, __m256 hi) {
  __m256 y = _mm256_mul_ps(_mm256_loadu_ps(s), f);
  y = _mm256_and_ps(y, _mm256_cmp_ps(y, y, _CMP_ORD_Q));
  return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(y, lo), hi));
}

// Float source to 8-, 16- or 24-bit in single precision, limited before the
// truncation exactly as the plain kernel limits (NaN gives 0).
template <int D>
KVDSP_AVX2 void Avx2FloatToIntKernel(void* dv, const void* sv, LONG n, float gain) {
  if (n <= 0) return;
  auto* d = static_cast<u8*>(dv);
  const auto* s = static_cast<const float*>(sv);
  const float factor = SingleFactor<D>(gain);
  const __m256 f = _mm256_set1_ps(factor);
  const __m256 lo = _mm256_set1_ps(static_cast<float>(Sample<D>::kLo));
  const __m256 hi = _mm256_set1_ps(static_cast<float>(Sample<D>::kHi));
  LONG i = 0;
  if constexpr (D == KVSAMPLETYPE_PCM16) {
    // Sixteen samples per step: the pack interleaves the halves, the
    // permutation puts them back in order.
    for (; i + 16 <= n; i += 16) {
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(Avx2Words(s + i, f, lo, hi), Avx2Words(s + i + 8, f, lo, hi)), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 2), packed);
    }
  }
  for (; i + 8 <= n; i += 8) {
    const __m256i v = Avx2Words(s + i, f, lo, hi);
    const __m128i v0 = _mm256_castsi256_si128(v), v1 = _mm256_extracti128_si256(v, 1);
    if constexpr (D == KVSAMPLETYPE_PCM16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 2), _mm_packs_epi32(v0, v1));
    } else if constexpr (D == KVSAMPLETYPE_PCM8) {
      const __m128i w = _mm_packs_epi32(v0, v1);
      __m128i b = _mm_packs_epi16(w, w);
      b = _mm_xor_si128(b, _mm_set1_epi8(static_cast<char>(0x80)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), b);
    } else {
      // The low three bytes of each word, packed: 12 bytes from each half.
      const __m128i pick = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
      alignas(16) u8 t[32];
      _mm_store_si128(reinterpret_cast<__m128i*>(t), _mm_shuffle_epi8(v0, pick));
      _mm_store_si128(reinterpret_cast<__m128i*>(t + 16), _mm_shuffle_epi8(v1, pick));
      std::memcpy(d + i * 3, t, 12);
      std::memcpy(d + i * 3 + 12, t + 16, 12);
    }
  }
  for (; i < n; ++i)
    StoreSingleProduct<D>(d + i * Sample<D>::kBytes, reinterpret_cast<const u8*>(s + i), factor);
}

// 16-bit source to float: exact product, one rounding, as the plain kernel.
// Forward order, so the same address goes to the plain kernel.
KVDSP_AVX2 void Avx2From16ToFloatKernel(void* dv, const void* sv, LONG n, float gain) {
  if (n <= 0) return;
  if (dv == sv) return PlainCopyKernel(KVSAMPLETYPE_FLOAT32, KVSAMPLETYPE_PCM16)(dv, sv, n, gain);
  auto* d = static_cast<float*>(dv);
  const auto* s = static_cast<const int16_t*>(sv);
  const float factor = gain * static_cast<float>(Sample<KVSAMPLETYPE_PCM16>::kInv);
  const __m256 f = _mm256_set1_ps(factor);
  LONG i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i a = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    const __m256i b = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8)));
    _mm256_storeu_ps(d + i, _mm256_mul_ps(_mm256_cvtepi32_ps(a), f));
    _mm256_storeu_ps(d + i + 8, _mm256_mul_ps(_mm256_cvtepi32_ps(b), f));
  }
  for (; i < n; ++i) {
    int16_t v;
    std::memcpy(&v, s + i, 2);
    d[i] = static_cast<float>(v) * factor;
  }
}

// 24-bit packed source to float: the 24-bit value times gain / 2^23 is one
// rounding, as in the plain kernel. Eight samples (24 bytes) per step, read
// 32 bytes at a time while that stays inside the block.
KVDSP_AVX2 void Avx2From24ToFloatKernel(void* dv, const void* sv, LONG n, float gain) {
  if (n <= 0) return;
  if (dv == sv) return PlainCopyKernel(KVSAMPLETYPE_FLOAT32, KVSAMPLETYPE_PCM24)(dv, sv, n, gain);
  auto* d = static_cast<float*>(dv);
  const auto* s = static_cast<const u8*>(sv);
  const float factor = gain * static_cast<float>(Sample<KVSAMPLETYPE_PCM24>::kInv);
  const __m256 f = _mm256_set1_ps(factor);
  // Bytes 0-15 to the low half, 12-27 to the high half; then each sample's
  // three bytes to the top of its word, sign-extended by the shift.
  const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i place = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,  //
                                         -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  LONG i = 0;
  for (; i + 8 <= n && static_cast<int64_t>(i) * 3 + 32 <= static_cast<int64_t>(n) * 3; i += 8) {
    const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + static_cast<size_t>(i) * 3));
    const __m256i words = _mm256_srai_epi32(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(raw, spread), place), 8);
    _mm256_storeu_ps(d + i, _mm256_mul_ps(_mm256_cvtepi32_ps(words), f));
  }
  for (; i < n; ++i) d[i] = static_cast<float>(Sample<KVSAMPLETYPE_PCM24>::Read(s + static_cast<size_t>(i) * 3)) * factor;
}

}  // namespace

KVCOPYFUNC Avx2CopyKernel(KVSAMPLETYPE d, KVSAMPLETYPE s) {
  if (s == KVSAMPLETYPE_FLOAT32) {
    if (d == KVSAMPLETYPE_PCM8) return &Avx2FloatToIntKernel<KVSAMPLETYPE_PCM8>;
    if (d == KVSAMPLETYPE_PCM16) return &Avx2FloatToIntKernel<KVSAMPLETYPE_PCM16>;
    if (d == KVSAMPLETYPE_PCM24) return &Avx2FloatToIntKernel<KVSAMPLETYPE_PCM24>;
  } else if (s == KVSAMPLETYPE_PCM16 && d == KVSAMPLETYPE_FLOAT32) {
    return &Avx2From16ToFloatKernel;
  } else if (s == KVSAMPLETYPE_PCM24 && d == KVSAMPLETYPE_FLOAT32) {
    return &Avx2From24ToFloatKernel;
  }
  return nullptr;
}

}  // namespace kvdsp
