/*
 * Settles how a raster operation is done once per row, so that nothing is decided again per pixel.
 * GdiRopRow switches on the operation's code byte: plain copies and constant results go to memcpy
 * or the fill, and the others go through RunRop, which picks a RopLoop with or without source
 * reads. An operation without a case leaves the row as it was, and the false result tells the
 * caller so. Whichever path writes the row, bits outside the mask end up zero in the destination.
 */
#include "platform/gdi/rop_rows.h"

#include <cstring>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Each operation as a scalar and a four-pixel form; the loop below runs the
// wide form over the row and the scalar one over its tail.
struct RopSrcInvert {
  static uint32_t One(uint32_t, uint32_t s, uint32_t d) { return s ^ d; }
#if defined(__SSE2__)
  static __m128i Four(__m128i, __m128i s, __m128i d) { return _mm_xor_si128(s, d); }
#endif
};
struct RopSrcAnd {
  static uint32_t One(uint32_t, uint32_t s, uint32_t d) { return s & d; }
#if defined(__SSE2__)
  static __m128i Four(__m128i, __m128i s, __m128i d) { return _mm_and_si128(s, d); }
#endif
};
struct RopSrcPaint {
  static uint32_t One(uint32_t, uint32_t s, uint32_t d) { return s | d; }
#if defined(__SSE2__)
  static __m128i Four(__m128i, __m128i s, __m128i d) { return _mm_or_si128(s, d); }
#endif
};
struct RopMergeCopy {
  static uint32_t One(uint32_t p, uint32_t s, uint32_t) { return p & s; }
#if defined(__SSE2__)
  static __m128i Four(__m128i p, __m128i s, __m128i) { return _mm_and_si128(p, s); }
#endif
};
struct RopPatInvert {
  static uint32_t One(uint32_t p, uint32_t, uint32_t d) { return p ^ d; }
#if defined(__SSE2__)
  static __m128i Four(__m128i p, __m128i, __m128i d) { return _mm_xor_si128(p, d); }
#endif
};
struct RopDstInvert {
  static uint32_t One(uint32_t, uint32_t, uint32_t d) { return ~d; }
#if defined(__SSE2__)
  // SSE2 has no bitwise NOT, so the pixels are XORed with all ones.
  static __m128i Four(__m128i, __m128i, __m128i d) { return _mm_xor_si128(d, _mm_set1_epi32(-1)); }
#endif
};

// kReadsSource is fixed at compile time, so the false form never reads through s, which may then
// be null. With SSE2 and n = 10, the wide loop does pixels 0 to 7 and the scalar loop 8 and 9;
// without SSE2 the scalar loop does the whole row.
template <class Op, bool kReadsSource>
void RopLoop(uint32_t* d, const uint32_t* s, uint32_t p, int n, uint32_t mask) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i pv = _mm_set1_epi32(static_cast<int>(p));
  const __m128i mv = _mm_set1_epi32(static_cast<int>(mask));
  for (; i + 4 <= n; i += 4) {
    // Unaligned loads, since a row may start at any pixel and not on a 16-byte boundary.
    const __m128i sv = kReadsSource ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)) : _mm_setzero_si128();
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_and_si128(Op::Four(pv, sv, dv), mv));
  }
#endif
  for (; i < n; ++i) d[i] = Op::One(p, kReadsSource ? s[i] : 0, d[i]) & mask;
}

template <class Op>
void RunRop(uint32_t* d, const uint32_t* s, uint32_t p, int n, uint32_t mask) {
  if (s)
    RopLoop<Op, true>(d, s, p, n, mask);
  else
    RopLoop<Op, false>(d, s, p, n, mask);
}

}  // namespace

void GdiFillRow32(uint32_t* d, uint32_t v, int n) {
  // The C library's wide-character fill is a tuned 32-bit store loop.
  static_assert(sizeof(wchar_t) == sizeof(uint32_t));
  // The test keeps a negative n from turning into a huge size_t count.
  if (n > 0) std::wmemset(reinterpret_cast<wchar_t*>(d), static_cast<wchar_t>(v), static_cast<size_t>(n));
}

bool GdiRopRow(DWORD rop, uint32_t* d, const uint32_t* s, uint32_t p, int n, uint32_t mask) {
  // An empty row counts as done even for an operation that has no case below.
  if (n <= 0) return true;
  // The evaluator reads only the operation's code byte; so does this.
  switch ((rop >> 16) & 0xFF) {
    case (SRCCOPY >> 16) & 0xFF:
      if (!s) {
        GdiFillRow32(d, 0, n);
      } else if (mask == 0xFFFFFFFFu) {
        std::memcpy(d, s, static_cast<size_t>(n) * 4);
      } else {
        for (int i = 0; i < n; ++i) d[i] = s[i] & mask;
      }
      return true;
    case (SRCINVERT >> 16) & 0xFF: RunRop<RopSrcInvert>(d, s, p, n, mask); return true;
    case (SRCAND >> 16) & 0xFF: RunRop<RopSrcAnd>(d, s, p, n, mask); return true;
    case (SRCPAINT >> 16) & 0xFF: RunRop<RopSrcPaint>(d, s, p, n, mask); return true;
    case (MERGECOPY >> 16) & 0xFF: RunRop<RopMergeCopy>(d, s, p, n, mask); return true;
    // This operation and DSTINVERT ignore the source, so null picks the loop without its loads,
    // whatever s the caller gave.
    case (PATINVERT >> 16) & 0xFF: RunRop<RopPatInvert>(d, nullptr, p, n, mask); return true;
    case (DSTINVERT >> 16) & 0xFF: RunRop<RopDstInvert>(d, nullptr, p, n, mask); return true;
    case (PATCOPY >> 16) & 0xFF: GdiFillRow32(d, p & mask, n); return true;
    case (BLACKNESS >> 16) & 0xFF: GdiFillRow32(d, 0, n); return true;
    case (WHITENESS >> 16) & 0xFF: GdiFillRow32(d, 0xFFFFFFFFu & mask, n); return true;
    default: return false;
  }
}
