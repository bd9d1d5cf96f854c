#include "platform/gdi/alpha_rows.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

uint32_t GdiBlendPixel(uint32_t s, uint32_t d, uint32_t sca, bool perPixel) {
  // Two channels at a time in 16-bit lanes; x / 255 rounded per lane, exact
  // for 0 <= x <= 255 * 255.
  auto div255x2 = [](uint32_t x) {
    x += 0x00800080u;
    return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  };
  auto clamp = [](uint32_t v) {
    uint32_t over = v & 0x01000100u;
    return (v | (over - (over >> 8))) & 0x00FF00FFu;
  };
  uint32_t f = perPixel ? div255x2((s >> 24) * sca) : sca;
  uint32_t rb = clamp(div255x2((s & 0x00FF00FFu) * sca) + div255x2((d & 0x00FF00FFu) * (255 - f)));
  uint32_t ga = clamp(div255x2(((s >> 8) & 0x00FF00FFu) * sca) + div255x2(((d >> 8) & 0x00FF00FFu) * (255 - f)));
  return rb | (ga << 8);
}

namespace {

#if defined(__SSE2__)
// x / 255 rounded in each 16-bit lane, the rule of the pixel form: for
// x <= 255 * 255 no step leaves the lane.
inline __m128i Div255Lanes(__m128i x) {
  x = _mm_add_epi16(x, _mm_set1_epi16(0x80));
  return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

// Two pixels widened to 16-bit lanes (B, G, R, A, B, G, R, A) blended. With
// a constant alpha of 255 the source term is the source itself (x * 255 /
// 255 rounds to x) and f is the pixel's alpha.
template <bool kPerPixel, bool kOpaqueConstant>
inline __m128i BlendLanes(__m128i s, __m128i d, __m128i sca) {
  __m128i f;
  if constexpr (kPerPixel) {
    // Each pixel's alpha in all four of its lanes.
    f = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    if constexpr (!kOpaqueConstant) f = Div255Lanes(_mm_mullo_epi16(f, sca));
  } else {
    f = sca;
  }
  const __m128i dst = Div255Lanes(_mm_mullo_epi16(d, _mm_sub_epi16(_mm_set1_epi16(255), f)));
  if constexpr (kOpaqueConstant) return _mm_add_epi16(s, dst);
  return _mm_add_epi16(Div255Lanes(_mm_mullo_epi16(s, sca)), dst);
}

template <bool kPerPixel, bool kOpaqueConstant>
int Sse2BlendRow(uint32_t* d, const uint32_t* s, int n, uint32_t sca) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i scav = _mm_set1_epi16(static_cast<short>(sca));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i lo =
        BlendLanes<kPerPixel, kOpaqueConstant>(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), scav);
    const __m128i hi =
        BlendLanes<kPerPixel, kOpaqueConstant>(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), scav);
    // Sums up to 510 limit to 255 by the saturating pack.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
  }
  return i;
}

// The same steps eight pixels at a time. Unpacking and packing work within
// each 128-bit half alike, so pixels come back in their places.
#define GDI_AVX2 __attribute__((target("avx2")))

GDI_AVX2 inline __m256i Div255Lanes8(__m256i x) {
  x = _mm256_add_epi16(x, _mm256_set1_epi16(0x80));
  return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}

template <bool kPerPixel, bool kOpaqueConstant>
GDI_AVX2 inline __m256i BlendLanes8(__m256i s, __m256i d, __m256i sca) {
  __m256i f;
  if constexpr (kPerPixel) {
    f = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
    if constexpr (!kOpaqueConstant) f = Div255Lanes8(_mm256_mullo_epi16(f, sca));
  } else {
    f = sca;
  }
  const __m256i dst = Div255Lanes8(_mm256_mullo_epi16(d, _mm256_sub_epi16(_mm256_set1_epi16(255), f)));
  if constexpr (kOpaqueConstant) return _mm256_add_epi16(s, dst);
  return _mm256_add_epi16(Div255Lanes8(_mm256_mullo_epi16(s, sca)), dst);
}

template <bool kPerPixel, bool kOpaqueConstant>
GDI_AVX2 int Avx2BlendRow(uint32_t* d, const uint32_t* s, int n, uint32_t sca) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i scav = _mm256_set1_epi16(static_cast<short>(sca));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i lo =
        BlendLanes8<kPerPixel, kOpaqueConstant>(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero), scav);
    const __m256i hi =
        BlendLanes8<kPerPixel, kOpaqueConstant>(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero), scav);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

bool RunsAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

// The vector part of a row; returns how many pixels it blended. Four left
// over from the AVX2 steps take one SSE2 step.
template <bool kPerPixel, bool kOpaqueConstant>
int VectorBlendRow(uint32_t* d, const uint32_t* s, int n, uint32_t sca) {
  const int wide = RunsAvx2() ? Avx2BlendRow<kPerPixel, kOpaqueConstant>(d, s, n, sca) : 0;
  return wide + Sse2BlendRow<kPerPixel, kOpaqueConstant>(d + wide, s + wide, n - wide, sca);
}
#endif

}  // namespace

void GdiBlendRow(uint32_t* d, const uint32_t* s, int n, uint32_t sca, bool perPixel) {
  int i = 0;
#if defined(__SSE2__)
  if (!perPixel)
    i = VectorBlendRow<false, false>(d, s, n, sca);
  else if (sca == 255)
    i = VectorBlendRow<true, true>(d, s, n, sca);
  else
    i = VectorBlendRow<true, false>(d, s, n, sca);
#endif
  for (; i < n; ++i) d[i] = GdiBlendPixel(s[i], d[i], sca, perPixel);
}
