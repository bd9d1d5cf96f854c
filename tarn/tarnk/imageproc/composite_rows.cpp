// Vector composite rows. ADD is a saturating byte add (at part strength the
// source first scaled by q / 16384, rounded down as the pixel form does);
// premultiplied OVER at full strength is the source plus the destination
// times 255 - source alpha, divided by 255 with the pixel form's rounding,
// and a fully transparent source leaves the destination as it was; BLEND
// and OVER at part strength follow their pixel forms step by step.
#include "tarnk/imageproc/composite_rows.h"

#include <cstdint>
#include <cstring>

#include "tarnk/dsp/kernels/cpufeatures.h"
#include "tarnk/imageproc/composite.h"
#include "tarnk/imageproc/composite_modes.h"

#if defined(__SSE2__)
#include <immintrin.h>
#define KVCOMPOSITE_AVX2 __attribute__((target("avx2")))
#endif

namespace kvcomposite {
namespace {

#if defined(__SSE2__)
// ((x + 128) + ((x + 128) >> 8)) >> 8 in unsigned 16-bit lanes: for
// x <= 255 * 255 no step leaves the lane.
inline __m128i Div255x8(__m128i x) {
  x = _mm_add_epi16(x, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

// Two pixels in 16-bit lanes: s + Div255(d * (255 - alpha of s)).
inline __m128i OverLanes(__m128i s, __m128i d) {
  const __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
  return _mm_add_epi16(s, Div255x8(_mm_mullo_epi16(d, _mm_sub_epi16(_mm_set1_epi16(255), sa))));
}

LONG Sse2Over(BYTE* d, const BYTE* s, LONG count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  LONG x = 0;
  for (; x + 4 <= count; x += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * x));
    const __m128i lo = OverLanes(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
    const __m128i hi = OverLanes(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
    const __m128i blended = _mm_packus_epi16(lo, hi);  // sums up to 510 limit to 255
    const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(sv, alpha), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x),
                     _mm_or_si128(_mm_and_si128(clear, dv), _mm_andnot_si128(clear, blended)));
  }
  return x;
}

// (s * q) >> 14 as the high half of (s << 2) * q: s << 2 and q both fit
// 16 unsigned bits.
inline __m128i ScaleLanes(__m128i s, __m128i q) { return _mm_mulhi_epu16(_mm_slli_epi16(s, 2), q); }

LONG Sse2Add(BYTE* d, const BYTE* s, LONG count, int q) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i qv = _mm_set1_epi16(static_cast<short>(q));
  const bool full = q == kFull;
  LONG x = 0;
  for (; x + 4 <= count; x += 4) {
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * x));
    if (!full)
      sv = _mm_packus_epi16(ScaleLanes(_mm_unpacklo_epi8(sv, zero), qv), ScaleLanes(_mm_unpackhi_epi8(sv, zero), qv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), _mm_adds_epu8(dv, sv));
  }
  return x;
}

// BLEND at part strength, d + (s - d) * f / 256 with the pixel form's
// truncation toward zero: |s - d| * f (at most 255 * 254) fits an unsigned
// lane, and the sign goes back on after the shift.
inline __m128i BlendLanes(__m128i s, __m128i d, __m128i f) {
  const __m128i neg = _mm_cmpgt_epi16(d, s);
  const __m128i diff = _mm_sub_epi16(s, d);
  const __m128i mag = _mm_sub_epi16(_mm_xor_si128(diff, neg), neg);
  const __m128i step = _mm_srli_epi16(_mm_mullo_epi16(mag, f), 8);
  return _mm_add_epi16(d, _mm_sub_epi16(_mm_xor_si128(step, neg), neg));
}

// Premultiplied OVER at part strength k = q * 255 / 16384: each channel
// (d * (255 - sa * q / 16384) + 127) / 256 + min(s, sa) * k / 256, kept to
// its low byte as the pixel form keeps it.
inline __m128i OverPartLanes(__m128i s, __m128i d, __m128i qv, __m128i k) {
  const __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
  const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(255), ScaleLanes(sa, qv));
  const __m128i kept = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, inv), _mm_set1_epi16(127)), 8);
  const __m128i added = _mm_srli_epi16(_mm_mullo_epi16(_mm_min_epi16(s, sa), k), 8);
  return _mm_and_si128(_mm_add_epi16(kept, added), _mm_set1_epi16(0xFF));
}

template <bool Over>
LONG Sse2PartRow(BYTE* d, const BYTE* s, LONG count, int q) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i qv = _mm_set1_epi16(static_cast<short>(q));
  const __m128i f = _mm_set1_epi16(static_cast<short>((q * 255) / kFull));
  LONG x = 0;
  for (; x + 4 <= count; x += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * x));
    const __m128i sl = _mm_unpacklo_epi8(sv, zero), sh = _mm_unpackhi_epi8(sv, zero);
    const __m128i dl = _mm_unpacklo_epi8(dv, zero), dh = _mm_unpackhi_epi8(dv, zero);
    const __m128i lo = Over ? OverPartLanes(sl, dl, qv, f) : BlendLanes(sl, dl, f);
    const __m128i hi = Over ? OverPartLanes(sh, dh, qv, f) : BlendLanes(sh, dh, f);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), _mm_packus_epi16(lo, hi));
  }
  return x;
}

// Four channels' s * ws + d * wd in 32-bit lanes, from bytes of s and d
// interleaved and widened, then / 16384 and packed back with the limit at 255.
inline __m128i CrossFadeBytes(__m128i sv, __m128i dv, __m128i w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(sv, dv), hi = _mm_unpackhi_epi8(sv, dv);
  const __m128i a = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w), 14);
  const __m128i b = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w), 14);
  const __m128i c = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w), 14);
  const __m128i e = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w), 14);
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, e));
}

LONG Sse2CrossFade(BYTE* d, const BYTE* s, LONG count, __m128i w) {
  LONG x = 0;
  for (; x + 4 <= count; x += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), CrossFadeBytes(sv, dv, w));
  }
  return x;
}

KVCOMPOSITE_AVX2 LONG Avx2CrossFade(BYTE* d, const BYTE* s, LONG count, __m128i w128) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i w = _mm256_broadcastsi128_si256(w128);
  LONG x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * x));
    const __m256i lo = _mm256_unpacklo_epi8(sv, dv), hi = _mm256_unpackhi_epi8(sv, dv);
    const __m256i a = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w), 14);
    const __m256i b = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w), 14);
    const __m256i c = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w), 14);
    const __m256i e = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w), 14);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x),
                        _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, e)));
  }
  return x;
}

KVCOMPOSITE_AVX2 inline __m256i Div255x16(__m256i x) {
  x = _mm256_add_epi16(x, _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}

KVCOMPOSITE_AVX2 inline __m256i OverLanes16(__m256i s, __m256i d) {
  const __m256i sa = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
  return _mm256_add_epi16(s, Div255x16(_mm256_mullo_epi16(d, _mm256_sub_epi16(_mm256_set1_epi16(255), sa))));
}

// Unpacking and packing work within each 128-bit half alike, so pixels come
// back in their places.
KVCOMPOSITE_AVX2 LONG Avx2Over(BYTE* d, const BYTE* s, LONG count) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  LONG x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * x));
    const __m256i lo = OverLanes16(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
    const __m256i hi = OverLanes16(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
    const __m256i blended = _mm256_packus_epi16(lo, hi);
    const __m256i clear = _mm256_cmpeq_epi32(_mm256_and_si256(sv, alpha), zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), _mm256_blendv_epi8(blended, dv, clear));
  }
  return x;
}

KVCOMPOSITE_AVX2 inline __m256i ScaleLanes16(__m256i s, __m256i q) {
  return _mm256_mulhi_epu16(_mm256_slli_epi16(s, 2), q);
}

KVCOMPOSITE_AVX2 LONG Avx2Add(BYTE* d, const BYTE* s, LONG count, int q) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i qv = _mm256_set1_epi16(static_cast<short>(q));
  const bool full = q == kFull;
  LONG x = 0;
  for (; x + 8 <= count; x += 8) {
    __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * x));
    if (!full)
      sv = _mm256_packus_epi16(ScaleLanes16(_mm256_unpacklo_epi8(sv, zero), qv),
                               ScaleLanes16(_mm256_unpackhi_epi8(sv, zero), qv));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), _mm256_adds_epu8(dv, sv));
  }
  return x;
}

KVCOMPOSITE_AVX2 inline __m256i BlendLanes16(__m256i s, __m256i d, __m256i f) {
  const __m256i neg = _mm256_cmpgt_epi16(d, s);
  const __m256i diff = _mm256_sub_epi16(s, d);
  const __m256i mag = _mm256_sub_epi16(_mm256_xor_si256(diff, neg), neg);
  const __m256i step = _mm256_srli_epi16(_mm256_mullo_epi16(mag, f), 8);
  return _mm256_add_epi16(d, _mm256_sub_epi16(_mm256_xor_si256(step, neg), neg));
}

KVCOMPOSITE_AVX2 inline __m256i OverPartLanes16(__m256i s, __m256i d, __m256i qv, __m256i k) {
  const __m256i sa = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
  const __m256i inv = _mm256_sub_epi16(_mm256_set1_epi16(255), ScaleLanes16(sa, qv));
  const __m256i kept =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d, inv), _mm256_set1_epi16(127)), 8);
  const __m256i added = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_min_epi16(s, sa), k), 8);
  return _mm256_and_si256(_mm256_add_epi16(kept, added), _mm256_set1_epi16(0xFF));
}

template <bool Over>
KVCOMPOSITE_AVX2 LONG Avx2PartRow(BYTE* d, const BYTE* s, LONG count, int q) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i qv = _mm256_set1_epi16(static_cast<short>(q));
  const __m256i f = _mm256_set1_epi16(static_cast<short>((q * 255) / kFull));
  LONG x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * x));
    const __m256i sl = _mm256_unpacklo_epi8(sv, zero), sh = _mm256_unpackhi_epi8(sv, zero);
    const __m256i dl = _mm256_unpacklo_epi8(dv, zero), dh = _mm256_unpackhi_epi8(dv, zero);
    const __m256i lo = Over ? OverPartLanes16(sl, dl, qv, f) : BlendLanes16(sl, dl, f);
    const __m256i hi = Over ? OverPartLanes16(sh, dh, qv, f) : BlendLanes16(sh, dh, f);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), _mm256_packus_epi16(lo, hi));
  }
  return x;
}

// Eight bilinear samples a step. The weights of the eight pixels are made
// once in 16-bit lanes, each 32-bit lane holding a pixel's (w for column i,
// w for column i + 1), lanes in the order 0, 2, 4, 6 | 1, 3, 5, 7 so that an
// in-lane broadcast hands two pixels theirs at once. Each pixel's two columns
// come in by a broadcast load (no shuffle port), are widened and interleaved
// channel by channel by one in-lane shuffle, and meet their weights in one
// multiply-add per source row: pixel 2k in the low half, 2k + 1 in the high.

// (a * b) >> 14 in 16-bit lanes, for a, b at most 16384: the product has 28
// bits, of which the high half gives bits 16 and up, the low half bits 14-15.
KVCOMPOSITE_AVX2 inline __m256i SampleWeight16(__m256i a, __m256i b) {
  return _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epu16(a, b), 2),
                         _mm256_srli_epi16(_mm256_mullo_epi16(a, b), 14));
}

// Columns i and i + 1 of pixel a (low half) and pixel b (high half) of one
// row, as 16-bit channel pairs: c0 of i, c0 of i + 1, c1 of i, ...
KVCOMPOSITE_AVX2 inline __m256i SampleColumnsAvx2(const BYTE* row, int a, int b) {
  int64_t qa, qb;  // copied: the pixels lie 4-byte aligned only
  std::memcpy(&qa, row + 4 * a, 8);
  std::memcpy(&qb, row + 4 * b, 8);
  const __m256i pa = _mm256_set1_epi64x(qa), pb = _mm256_set1_epi64x(qb);
  const __m256i pairs = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,
                                         0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
  return _mm256_shuffle_epi8(_mm256_blend_epi32(pa, pb, 0xF0), pairs);
}

template <int K>
KVCOMPOSITE_AVX2 inline __m256i SamplePairAvx2(const BYTE* r0, const BYTE* r1, const int* cols, __m256i wTop,
                                               __m256i wBottom) {
  constexpr int pick = K * 0x55;  // lane K of each half in all four lanes
  const __m256i top = _mm256_madd_epi16(SampleColumnsAvx2(r0, cols[K], cols[K + 4]), _mm256_shuffle_epi32(wTop, pick));
  const __m256i bottom =
      _mm256_madd_epi16(SampleColumnsAvx2(r1, cols[K], cols[K + 4]), _mm256_shuffle_epi32(wBottom, pick));
  return _mm256_srli_epi32(_mm256_add_epi32(top, bottom), 14);
}

KVCOMPOSITE_AVX2 LONG Avx2SampleRow(BYTE* out, const BYTE* r0, const BYTE* r1, LONG u, LONG stepX, int fy,
                                    LONG count) {
  const __m256i one = _mm256_set1_epi32(kFull), mask = _mm256_set1_epi32(kFull - 1);
  const __m256i wy0 = _mm256_set1_epi16(static_cast<short>(kFull - fy)), wy1 = _mm256_set1_epi16(static_cast<short>(fy));
  const __m256i steps = _mm256_mullo_epi32(_mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7), _mm256_set1_epi32(stepX));
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  alignas(32) int cols[8];
  LONG x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i uv = _mm256_add_epi32(_mm256_set1_epi32(u + x * stepX), steps);
    _mm256_store_si256(reinterpret_cast<__m256i*>(cols), _mm256_srli_epi32(uv, 14));
    const __m256i fx = _mm256_and_si256(uv, mask);
    const __m256i rxfx = _mm256_or_si256(_mm256_sub_epi32(one, fx), _mm256_slli_epi32(fx, 16));
    const __m256i wTop = SampleWeight16(rxfx, wy0), wBottom = SampleWeight16(rxfx, wy1);
    const __m256i p0 = SamplePairAvx2<0>(r0, r1, cols, wTop, wBottom);
    const __m256i p1 = SamplePairAvx2<1>(r0, r1, cols, wTop, wBottom);
    const __m256i p2 = SamplePairAvx2<2>(r0, r1, cols, wTop, wBottom);
    const __m256i p3 = SamplePairAvx2<3>(r0, r1, cols, wTop, wBottom);
    // Lanes hold pixels 0, 2, 4, 6 (low half) and 1, 3, 5, 7 (high half)
    // after packing; the last step puts them in order.
    const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(p0, p1), _mm256_packs_epi32(p2, p3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_permutevar8x32_epi32(packed, order));
  }
  return x;
}
#endif

}  // namespace

LONG SampleRow(BYTE* out, const BYTE* r0, const BYTE* r1, LONG u, LONG stepX, int fy, LONG count) {
#if defined(__SSE2__)
  // Positions must stay within 32-bit lanes.
  if (u < 0 || stepX <= 0 || int64_t(u) + int64_t(stepX) * count >= (int64_t(1) << 31)) return 0;
  if (kvdsp::ChooseVectorLevel() != kvdsp::VectorLevel::kAvx2) return 0;
  return Avx2SampleRow(out, r0, r1, u, stepX, fy, count);
#else
  (void)out, (void)r0, (void)r1, (void)u, (void)stepX, (void)fy, (void)count;
  return 0;
#endif
}

LONG VectorRow(int mode, BYTE* d, const BYTE* s, LONG count, int q) {
#if defined(__SSE2__)
  // Rows that overlap in place are left to the pixel form, which reads each
  // pixel before it writes it.
  if (d != s && d < s + 4 * count && s < d + 4 * count) return 0;
  const kvdsp::VectorLevel level = kvdsp::ChooseVectorLevel();
  if (level == kvdsp::VectorLevel::kPortable) return 0;
  const bool avx2 = level == kvdsp::VectorLevel::kAvx2;
  if (mode == KVCOMPOSITE_ADD) {
    const LONG wide = avx2 ? Avx2Add(d, s, count, q) : 0;
    return wide + Sse2Add(d + 4 * wide, s + 4 * wide, count - wide, q);
  }
  if (mode == KVCOMPOSITE_SRCALPHA && q == kFull) {
    const LONG wide = avx2 ? Avx2Over(d, s, count) : 0;
    return wide + Sse2Over(d + 4 * wide, s + 4 * wide, count - wide);
  }
  // Part strengths only: the lanes hold q below 16384 and its k below 255.
  if (q < 0 || q >= kFull) return 0;
  if (mode == KVCOMPOSITE_SRCALPHA) {
    const LONG wide = avx2 ? Avx2PartRow<true>(d, s, count, q) : 0;
    return wide + Sse2PartRow<true>(d + 4 * wide, s + 4 * wide, count - wide, q);
  }
  if (mode == KVCOMPOSITE_BLEND) {
    const LONG wide = avx2 ? Avx2PartRow<false>(d, s, count, q) : 0;
    return wide + Sse2PartRow<false>(d + 4 * wide, s + 4 * wide, count - wide, q);
  }
#else
  (void)mode, (void)d, (void)s, (void)count, (void)q;
#endif
  return 0;
}

LONG CrossFadeRow(BYTE* d, const BYTE* s, LONG count, int ws, int wd) {
#if defined(__SSE2__)
  if (ws < 0 || wd < 0 || ws > kFull || wd > kFull) return 0;
  if (d != s && d < s + 4 * count && s < d + 4 * count) return 0;
  const kvdsp::VectorLevel level = kvdsp::ChooseVectorLevel();
  if (level == kvdsp::VectorLevel::kPortable) return 0;
  // (ws, wd) in every pair of 16-bit lanes, against (s, d) byte pairs.
  const __m128i w = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(wd) << 16) | static_cast<uint32_t>(ws)));
  const LONG wide = level == kvdsp::VectorLevel::kAvx2 ? Avx2CrossFade(d, s, count, w) : 0;
  return wide + Sse2CrossFade(d + 4 * wide, s + 4 * wide, count - wide, w);
#else
  (void)d, (void)s, (void)count, (void)ws, (void)wd;
  return 0;
#endif
}

}  // namespace kvcomposite
