// Bit-block transfers between DCs: raster operations, stretching,
// transparent colours and alpha blending.
#pragma once

#include <cstring>

#include "platform/gdi/colour.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/paint.h"

// Maps destination rectangle (device coordinates; a negative extent mirrors
// and runs from its start pixel backwards, as in StretchBlt(x + w - 1, -w))
// onto a source rectangle and calls put(x, y, sx, sy) for each destination
// pixel inside the clip area.
template <class Put>
void GdiMapRect(GdiDc& d, int dl, int dt, int dw, int dh, int sl, int st, int sw, int sh, Put&& put) {
  bool mx = false, my = false;
  if (dw < 0) dl += dw + 1, dw = -dw, mx = !mx;
  if (dh < 0) dt += dh + 1, dh = -dh, my = !my;
  if (sw < 0) sl += sw + 1, sw = -sw, mx = !mx;
  if (sh < 0) st += sh + 1, sh = -sh, my = !my;
  if (!dw || !dh || !sw || !sh) return;
  d.clipArea().forEachRectIn(dl, dt, dl + dw, dt + dh, [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
      int64_t vi = (static_cast<int64_t>(y - dt) * 2 + 1) * sh / (2 * int64_t{dh});
      int sy = st + static_cast<int>(my ? sh - 1 - vi : vi);
      for (int x = x0; x < x1; ++x) {
        int64_t ui = (static_cast<int64_t>(x - dl) * 2 + 1) * sw / (2 * int64_t{dw});
        put(x, y, sl + static_cast<int>(mx ? sw - 1 - ui : ui), sy);
      }
    }
  });
}

// How source pixels become destination values: a 1-bit source takes the
// destination's text colour for 0 and background colour for 1; a colour
// source on a 1-bit destination becomes 1 where it matches the source DC's
// background colour, 0 elsewhere.
struct GdiConvert {
  int srcBpp = 32, dstBpp = 32;
  uint32_t text = 0, back = 0xFFFFFF;  // destination's, as pixels
  uint32_t srcBack = 0xFFFFFF;         // source DC's background, as a pixel
  uint32_t operator()(uint32_t s) const {
    if (srcBpp == 1 && dstBpp != 1) return s ? back : text;
    if (srcBpp != 1 && dstBpp == 1) return (s & 0xFFFFFF) == srcBack ? 0xFFFFFFu : 0u;
    return s;
  }
};
GdiConvert GdiConverter(GdiDc& dst, GdiDc* src, int srcBpp);

extern "C" {
PLATAPI BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
PLATAPI BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);
PLATAPI BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                            UINT transparent);
PLATAPI BOOL AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                        BLENDFUNCTION blend);
PLATAPI BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG nVertices, PVOID mesh, ULONG nMesh, ULONG mode);
}
