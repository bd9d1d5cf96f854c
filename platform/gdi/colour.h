// Colour conversions between COLORREF (0x00BBGGRR) and pixels (0x00RRGGBB),
// and the Win32 raster-operation truth tables.
#pragma once

#include "platform/gdi/gdidefs.h"

inline uint32_t GdiPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF GdiColour(uint32_t p) { return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF); }

// Nearest of black and white, as a pixel of a 1-bit raster (0 or 0xFFFFFF).
inline uint32_t GdiMonoOf(uint32_t pixel) {
  uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  return (r * 30 + g * 59 + b * 11) >= 128 * 100 ? 0xFFFFFFu : 0u;
}

// A binary raster operation on pen P and destination D: bit (P * 2 + D) of
// (code - 1) gives each result bit.
inline uint32_t GdiRop2(int code, uint32_t p, uint32_t d) {
  switch (code) {
    case R2_COPYPEN: return p;
    case R2_XORPEN: return p ^ d;
    case R2_NOTXORPEN: return ~(p ^ d);
    case R2_NOT: return ~d;
    case R2_NOP: return d;
    default: break;
  }
  unsigned t = static_cast<unsigned>(code - 1) & 15;
  uint32_t r = 0;
  if (t & 1) r |= ~p & ~d;
  if (t & 2) r |= ~p & d;
  if (t & 4) r |= p & ~d;
  if (t & 8) r |= p & d;
  return r;
}

// A ternary raster operation on pattern P, source S and destination D: bit
// (P * 4 + S * 2 + D) of the code's third byte gives each result bit.
inline uint32_t GdiRop3(DWORD rop, uint32_t p, uint32_t s, uint32_t d) {
  unsigned t = (rop >> 16) & 0xFF;
  switch (t) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x5A: return p ^ d;
    case 0x55: return ~d;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    case 0xB8: return (p & ~s) | (d & s);  // where the source is set, the destination stays
    case 0xE2: return (d & ~s) | (p & s);
    default: break;
  }
  uint32_t r = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (!(t & (1u << i))) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

inline bool GdiRopUsesSource(DWORD rop) { return (((rop >> 2) ^ rop) & 0x330000) != 0; }
inline bool GdiRopUsesPattern(DWORD rop) { return (((rop >> 4) ^ rop) & 0x0F0000) != 0; }
