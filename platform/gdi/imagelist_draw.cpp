// Drawing an image of an image list: opaque, over a background colour,
// transparent by its mask or blended by its alpha, or its mask alone.
#include <algorithm>

#include "platform/gdi/blit.h"
#include "platform/gdi/brush.h"
#include "platform/gdi/imagelist_store.h"
#include "platform/gdi/shapes.h"
#include "platform/lasterror.h"

namespace {

// The part of an image a draw covers: w x h pixels from (sx, sy) of the
// list's bitmaps.
struct Part {
  int sx, sy, w, h;
};

// A w x h 1-bit mask for lists that keep none: transparent where an alpha
// image is fully transparent, else opaque.
HBITMAP DerivedMask(const ImageListStore& s, int index, const Part& p) {
  HBITMAP mask = GdiNewBitmap(p.w, p.h, 1);
  if (s.alpha[static_cast<size_t>(index)]) {
    GdiRaster from = s.imagePixels(), to = GdiBitmapOf(mask)->raster;
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) to.put(x, y, (from.get(p.sx + x, p.sy + y) >> 24) == 0 ? 1u : 0u);
  }
  return mask;
}

// The image's pixels premultiplied by their (straight) alpha, as
// AlphaBlend takes them.
HBITMAP Premultiplied(const ImageListStore& s, const Part& p) {
  HBITMAP out = GdiNewBitmap(p.w, p.h, 32);
  GdiRaster from = s.imagePixels(), to = GdiBitmapOf(out)->raster;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      uint32_t v = from.get(p.sx + x, p.sy + y), a = v >> 24, pm = a << 24;
      for (int shift = 0; shift < 24; shift += 8) pm |= (((v >> shift) & 0xFF) * a + 127) / 255 << shift;
      to.put(x, y, pm);
    }
  return out;
}

void Fill(HDC dc, int x, int y, const Part& p, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  RECT r{x, y, x + p.w, y + p.h};
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

BOOL DrawLocked(const ImageListStore& s, const IMAGELISTDRAWPARAMS& d) {
  if (!s.valid(d.i) || d.xBitmap < 0 || d.yBitmap < 0 || d.cx < 0 || d.cy < 0 || !GdiDcOf(d.hdcDst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Part p{d.xBitmap, d.i * s.cy + d.yBitmap, s.cx - d.xBitmap, s.cy - d.yBitmap};
  if (d.cx || d.cy) p.w = std::min(p.w, d.cx), p.h = std::min(p.h, d.cy);
  if (p.w <= 0 || p.h <= 0) return TRUE;
  HDC dc = d.hdcDst;
  HDC mem = CreateCompatibleDC(dc);
  // 1-bit masks turn black (opaque) and white (transparent) on colour.
  COLORREF text = SetTextColor(dc, RGB(0, 0, 0)), back = SetBkColor(dc, RGB(255, 255, 255));
  HGDIOBJ old = GetCurrentObject(mem, OBJ_BITMAP);
  bool alpha = s.alpha[static_cast<size_t>(d.i)];
  if (d.fStyle & ILD_MASK) {
    HBITMAP derived = s.mask ? nullptr : DerivedMask(s, d.i, p);
    SelectObject(mem, derived ? derived : s.mask);
    BitBlt(dc, d.x, d.y, p.w, p.h, mem, derived ? 0 : p.sx, derived ? 0 : p.sy,
           (d.fStyle & ILD_ROP) ? d.dwRop : SRCCOPY);
    SelectObject(mem, old);
    if (derived) DeleteObject(derived);
  } else {
    COLORREF bk = (d.fStyle & ILD_TRANSPARENT) ? CLR_NONE : d.rgbBk == CLR_DEFAULT ? s.bk : d.rgbBk;
    if (alpha) {
      if (bk != CLR_NONE) Fill(dc, d.x, d.y, p, bk);
      HBITMAP pm = Premultiplied(s, p);
      SelectObject(mem, pm);
      AlphaBlend(dc, d.x, d.y, p.w, p.h, mem, 0, 0, p.w, p.h, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
      SelectObject(mem, old);
      DeleteObject(pm);
    } else if (!s.mask || (d.fStyle & ILD_ROP)) {
      SelectObject(mem, s.image);
      BitBlt(dc, d.x, d.y, p.w, p.h, mem, p.sx, p.sy, (d.fStyle & ILD_ROP) ? d.dwRop : SRCCOPY);
      SelectObject(mem, old);
    } else {
      if (bk != CLR_NONE) Fill(dc, d.x, d.y, p, bk);
      // (D ^ I) & M ^ I: the image where the mask is 0, the destination
      // where it is 1, whatever the image holds under its mask.
      SelectObject(mem, s.image);
      BitBlt(dc, d.x, d.y, p.w, p.h, mem, p.sx, p.sy, SRCINVERT);
      SelectObject(mem, s.mask);
      BitBlt(dc, d.x, d.y, p.w, p.h, mem, p.sx, p.sy, SRCAND);
      SelectObject(mem, s.image);
      BitBlt(dc, d.x, d.y, p.w, p.h, mem, p.sx, p.sy, SRCINVERT);
      SelectObject(mem, old);
    }
  }
  SetTextColor(dc, text);
  SetBkColor(dc, back);
  DeleteDC(mem);
  return TRUE;
}

}  // namespace

extern "C" {

BOOL ImageList_DrawIndirect(IMAGELISTDRAWPARAMS* params) {
  if (!params || (params->cbSize != sizeof(IMAGELISTDRAWPARAMS) && params->cbSize != IMAGELISTDRAWPARAMS_V3_SIZE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ImageListWith(params->himl, FALSE, [&](ImageListStore& s) { return DrawLocked(s, *params); });
}

BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int dx, int dy, COLORREF bk, COLORREF fg,
                      UINT style) {
  IMAGELISTDRAWPARAMS p{};
  p.cbSize = sizeof p;
  p.himl = list;
  p.i = index;
  p.hdcDst = dc;
  p.x = x;
  p.y = y;
  p.cx = dx;
  p.cy = dy;
  p.rgbBk = bk;
  p.rgbFg = fg;
  p.fStyle = style;
  p.dwRop = SRCCOPY;
  return ImageList_DrawIndirect(&p);
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
  return ImageList_DrawEx(list, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

}  // extern "C"
