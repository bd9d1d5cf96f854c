// Processor versions of the copy kernels on the hottest roads: float mix
// buffers to 8-, 16- and 24-bit device formats, and 16-bit files to float.
// Each computes as the plain kernel of its pair does (float sources in single
// precision, double sources in double), so every version gives the plain
// version's samples bit for bit.
#include <cstring>

#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/copy_rules.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvdsp {
namespace {

// Float source to integer destination with one factor (gain times full
// scale) and truncating conversions; no separate unity path is needed since
// multiplying by a power of two is exact.
template <int D, int S>
void TruncatingKernel(void* dv, const void* sv, LONG n, float gain) {
  if (n <= 0) return;
  auto* d = static_cast<u8*>(dv);
  const auto* s = static_cast<const u8*>(sv);
  if constexpr (ScalesInSingle(D, S)) {
    const float factor = SingleFactor<D>(gain);
    for (LONG i = 0; i < n; ++i) StoreSingleProduct<D>(d + i * Sample<D>::kBytes, s + i * 4, factor);
    return;
  } else {
    const double factor = static_cast<double>(gain) * Sample<D>::kScale;
    LONG i = 0;
    // Pairs of samples per step, after an odd first sample.
    if (n & 1) {
      StoreScaled<D>(d, Sample<S>::ReadF(s) * factor);
      i = 1;
    }
    for (; i < n; i += 2) {
      const double a = Sample<S>::ReadF(s + i * Sample<S>::kBytes) * factor;
      const double b = Sample<S>::ReadF(s + (i + 1) * Sample<S>::kBytes) * factor;
      StoreScaled<D>(d + i * Sample<D>::kBytes, a);
      StoreScaled<D>(d + (i + 1) * Sample<D>::kBytes, b);
    }
  }
}

#if defined(__SSE2__)

// Four limited integer results stored as 16-, 8- (plus 128) or 24-bit
// samples.
template <int D>
inline void StoreFour(u8* d, __m128i v) {
  if constexpr (D == KVSAMPLETYPE_PCM16) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packs_epi32(v, v));
  } else if constexpr (D == KVSAMPLETYPE_PCM8) {
    __m128i w = _mm_packs_epi32(v, v);
    w = _mm_packs_epi16(w, w);
    w = _mm_xor_si128(w, _mm_set1_epi8(static_cast<char>(0x80)));
    const int32_t bytes = _mm_cvtsi128_si32(w);
    std::memcpy(d, &bytes, 4);
  } else {
    alignas(16) int32_t t[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), v);
    for (int k = 0; k < 4; ++k) Sample<D>::Write(d + k * 3, t[k]);
  }
}

// Float source in single precision, four samples per step.
template <int D>
void VectorFloatToIntKernel(void* dv, const void* sv, LONG n, float gain) {
  if (n <= 0) return;
  auto* d = static_cast<u8*>(dv);
  const auto* s = static_cast<const u8*>(sv);
  const float factor = SingleFactor<D>(gain);
  const __m128 f = _mm_set1_ps(factor);
  const __m128 lo = _mm_set1_ps(static_cast<float>(Sample<D>::kLo));
  const __m128 hi = _mm_set1_ps(static_cast<float>(Sample<D>::kHi));
  LONG i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128 y = _mm_mul_ps(_mm_loadu_ps(reinterpret_cast<const float*>(s + i * 4)), f);
    // NaN to 0 first, then limit, so the truncation never sees a value out
    // of range.
    y = _mm_and_ps(y, _mm_cmpord_ps(y, y));
    y = _mm_min_ps(_mm_max_ps(y, lo), hi);
    const __m128i v = _mm_cvttps_epi32(y);
    StoreFour<D>(d + i * Sample<D>::kBytes, v);
  }
  for (; i < n; ++i) StoreSingleProduct<D>(d + i * Sample<D>::kBytes, s + i * 4, factor);
}

// Limits to lo..hi after turning NaN into 0, as TruncLimit does, so the
// truncating conversion below never sees a value out of range.
inline __m128d ClampPd(__m128d y, __m128d lo, __m128d hi) {
  y = _mm_and_pd(y, _mm_cmpord_pd(y, y));
  return _mm_min_pd(_mm_max_pd(y, lo), hi);
}

// Double source in double precision, four samples per step.
template <int D>
void VectorDoubleToIntKernel(void* dv, const void* sv, LONG n, float gain) {
  if (n <= 0) return;
  auto* d = static_cast<u8*>(dv);
  const auto* s = static_cast<const u8*>(sv);
  const double factor = static_cast<double>(gain) * Sample<D>::kScale;
  const __m128d f = _mm_set1_pd(factor);
  const __m128d lo = _mm_set1_pd(Sample<D>::kLo), hi = _mm_set1_pd(Sample<D>::kHi);
  LONG i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128d a = _mm_loadu_pd(reinterpret_cast<const double*>(s + i * 8));
    __m128d b = _mm_loadu_pd(reinterpret_cast<const double*>(s + i * 8 + 16));
    a = ClampPd(_mm_mul_pd(a, f), lo, hi);
    b = ClampPd(_mm_mul_pd(b, f), lo, hi);
    const __m128i v = _mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b));
    StoreFour<D>(d + i * Sample<D>::kBytes, v);
  }
  for (; i < n; ++i) StoreScaled<D>(d + i * Sample<D>::kBytes, Sample<KVSAMPLETYPE_FLOAT64>::ReadF(s + i * 8) * factor);
}

// 16-bit source to float, in single precision: the factor gain / 32768 is
// exact in a float and a 16-bit value times it rounds once, as the double
// product rounded to a float does. Forward order, so not in place: the same
// address goes to the plain kernel.
void VectorFrom16ToFloatKernel(void* dv, const void* sv, LONG n, float gain) {
  if (n <= 0) return;
  if (dv == sv) return PlainCopyKernel(KVSAMPLETYPE_FLOAT32, KVSAMPLETYPE_PCM16)(dv, sv, n, gain);
  auto* d = static_cast<float*>(dv);
  const auto* s = static_cast<const u8*>(sv);
  const float factor = gain * static_cast<float>(Sample<KVSAMPLETYPE_PCM16>::kInv);
  const __m128 f = _mm_set1_ps(factor);
  LONG i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 2));
    const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v16, v16), 16);
    const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v16, v16), 16);
    _mm_storeu_ps(d + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), f));
    _mm_storeu_ps(d + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), f));
  }
  for (; i < n; ++i) d[i] = static_cast<float>(Sample<KVSAMPLETYPE_PCM16>::Read(s + i * 2)) * factor;
}

// 16-bit source to double. Forward order, so not in place either.
void VectorFrom16ToDoubleKernel(void* dv, const void* sv, LONG n, float gain) {
  if (n <= 0) return;
  if (dv == sv) return PlainCopyKernel(KVSAMPLETYPE_FLOAT64, KVSAMPLETYPE_PCM16)(dv, sv, n, gain);
  auto* d = static_cast<u8*>(dv);
  const auto* s = static_cast<const u8*>(sv);
  const double factor = static_cast<double>(gain) * Sample<KVSAMPLETYPE_PCM16>::kInv;
  const __m128d f = _mm_set1_pd(factor);
  LONG i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i * 2));
    const __m128i v32 = _mm_srai_epi32(_mm_unpacklo_epi16(v16, v16), 16);
    _mm_storeu_pd(reinterpret_cast<double*>(d + i * 8), _mm_mul_pd(_mm_cvtepi32_pd(v32), f));
    _mm_storeu_pd(reinterpret_cast<double*>(d + i * 8 + 16),
                  _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(v32, 0xEE)), f));
  }
  for (; i < n; ++i)
    Sample<KVSAMPLETYPE_FLOAT64>::WriteF(d + i * 8, Sample<KVSAMPLETYPE_PCM16>::Read(s + i * 2) * factor);
}

#endif

}  // namespace

KVCOPYFUNC TruncatingCopyKernel(KVSAMPLETYPE d, KVSAMPLETYPE s) {
  if (s == 32) {
    if (d == 16) return &TruncatingKernel<16, 32>;
    if (d == 17) return &TruncatingKernel<17, 32>;
    if (d == 18) return &TruncatingKernel<18, 32>;
  } else if (s == 33) {
    if (d == 16) return &TruncatingKernel<16, 33>;
    if (d == 17) return &TruncatingKernel<17, 33>;
    if (d == 18) return &TruncatingKernel<18, 33>;
  }
  return nullptr;
}

KVCOPYFUNC VectorCopyKernel(KVSAMPLETYPE d, KVSAMPLETYPE s) {
#if defined(__SSE2__)
  if (s == 32) {
    if (d == 16) return &VectorFloatToIntKernel<16>;
    if (d == 17) return &VectorFloatToIntKernel<17>;
    if (d == 18) return &VectorFloatToIntKernel<18>;
  } else if (s == 33) {
    if (d == 16) return &VectorDoubleToIntKernel<16>;
    if (d == 17) return &VectorDoubleToIntKernel<17>;
    if (d == 18) return &VectorDoubleToIntKernel<18>;
  } else if (s == 17) {
    if (d == 32) return &VectorFrom16ToFloatKernel;
    if (d == 33) return &VectorFrom16ToDoubleKernel;
  }
  return nullptr;
#else
  // Without SSE2 the plain kernels serve.
  return TruncatingCopyKernel(d, s) ? TruncatingCopyKernel(d, s) : PlainCopyKernel(d, s);
#endif
}

}  // namespace kvdsp
