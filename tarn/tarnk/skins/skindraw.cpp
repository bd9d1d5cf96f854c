// Fills, tiles, three-part stretches, skinned edges, the cache and the
// GDI-to-DIB bracket.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win32.h"
#include "tarnk/skins/dibbits.h"
#include "tarnk/skins/skindraw.h"

namespace {

// Paints skin images onto device contexts and prepares the GDI objects used for it.
// KvSkin_Draw_FillRect is the centre: it stretches an untiled image, tiles from the record's
// cached bitmap or brush, and falls back to the DIB itself or to the system face colour.
// KvSkin_InitCache makes that cache and, for a record with a DIB, chooses brush or bitmap by
// KVSKIN_BRUSH, so the bit must be right before the call. KvSkin_GDIDrawToDIB_Start and End form a
// pair: GDI draws into a bitmap in between, and End brings the colours back into the 32-bit DIB.
int SdHeight(const BITMAPINFOHEADER* dib) { return dib->biHeight < 0 ? -dib->biHeight : dib->biHeight; }

// StretchDIBits from a top-down source rectangle of a packed DIB.
void SdStretch(HDC dc, int x, int y, int w, int h, const BITMAPINFOHEADER* dib, int sx, int sy, int sw, int sh,
               DWORD rop) {
  // StretchDIBits counts the source rows of a bottom-up DIB from the bottom: the top 5 rows of a
  // 20-row image start at 20 - 0 - 5 = 15.
  int srcY = dib->biHeight > 0 ? SdHeight(dib) - sy - sh : sy;
  StretchDIBits(dc, x, y, w, h, sx, srcY, sw, sh, KvDibGetBits(dib), reinterpret_cast<const BITMAPINFO*>(dib),
                DIB_RGB_COLORS, rop);
}

// The remainder takes the sign of v, so -3 over 10 gives -3, which is moved up to 7.
int SdWrap(int v, int n) {
  int r = v % n;
  return r < 0 ? r + n : r;
}

// Tiles a memory DC's bitmap of w x h over the rectangle, the first tile from
// (sx mod w, sy mod h).
void SdTileFrom(HDC dc, int x, int y, int width, int height, HDC mem, int w, int h, int sx, int sy, DWORD rop) {
  if (w <= 0 || h <= 0) return;
  int row0 = SdWrap(sy, h), col0 = SdWrap(sx, w);
  // Only the first row and column may start inside the tile; after that both restart at 0. With w
  // = 16, sx = 5 and width 40 the columns are 11, 16 and 13 wide.
  for (int ty = y, srcY = row0; ty < y + height; srcY = 0) {
    int rows = std::min(h - srcY, y + height - ty);
    for (int tx = x, srcX = col0; tx < x + width; srcX = 0) {
      int cols = std::min(w - srcX, x + width - tx);
      BitBlt(dc, tx, ty, cols, rows, mem, srcX, srcY, rop);
      tx += cols;
    }
    ty += rows;
  }
}

}  // namespace

extern "C" void KvSkin_Draw_TileBlt(HDC dc, int x, int y, int width, int height, int srcX, int srcY, const void* bits,
                                    const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (!dc || !bits || !info || width < 1 || height < 1) return;
  const BITMAPINFOHEADER* h = &info->bmiHeader;
  int w = h->biWidth, hh = SdHeight(h);
  if (w < 1 || hh < 1) return;
  if (srcX >= 0 && srcY >= 0 && srcX + width <= w && srcY + height <= hh) {
    int sy = h->biHeight > 0 ? hh - srcY - height : srcY;
    StretchDIBits(dc, x, y, width, height, srcX, sy, width, height, bits, info, usage, SRCCOPY);
    return;
  }
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = mem ? CreateCompatibleBitmap(dc, w, hh) : nullptr;
  if (bmp) {
    HGDIOBJ old = SelectObject(mem, bmp);
    StretchDIBits(mem, 0, 0, w, hh, 0, 0, w, hh, bits, info, usage, SRCCOPY);
    SdTileFrom(dc, x, y, width, height, mem, w, hh, srcX, srcY, rop);
    SelectObject(mem, old);
    DeleteObject(bmp);
  }
  if (mem) DeleteDC(mem);
}

extern "C" void KvSkin_Draw_FillRect(HDC dc, const RECT* rect, const POINT* origin, tKVSKINBMP* rec) {
  if (!dc || !rect) return;
  int width = rect->right - rect->left, height = rect->bottom - rect->top;
  if (width < 1 || height < 1) return;
  // o is the image point shown at the rectangle's corner. Without an origin it is the corner's own
  // position, so tiles in neighbouring rectangles line up.
  POINT o = origin ? *origin : POINT{rect->left, rect->top};
  if (rec && rec->dib) {
    const BITMAPINFOHEADER* dib = rec->dib;
    if (!(rec->flags & KVSKIN_TILE)) {
      // Along each axis an image smaller than the rectangle is stretched whole; a larger one gives
      // a piece of equal size, its origin held inside: 40 of 100 columns from o.x = 80 start at
      // 60.
      int sw = std::min(width, static_cast<int>(dib->biWidth)), sh = std::min(height, SdHeight(dib));
      int sx = std::clamp(static_cast<int>(o.x), 0, static_cast<int>(dib->biWidth) - sw);
      int sy = std::clamp(static_cast<int>(o.y), 0, SdHeight(dib) - sh);
      SdStretch(dc, rect->left, rect->top, width, height, dib, sx, sy, sw, sh, SRCCOPY);
      return;
    }
    if (!rec->cache) {
      KvSkin_Draw_TileBlt(dc, rect->left, rect->top, width, height, o.x, o.y, KvDibGetBits(dib),
                          reinterpret_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS, SRCCOPY);
      return;
    }
    if (!(rec->flags & KVSKIN_BRUSH)) {
      HDC mem = CreateCompatibleDC(dc);
      if (!mem) return;
      HGDIOBJ old = SelectObject(mem, rec->cache);
      SdTileFrom(dc, rect->left, rect->top, width, height, mem, dib->biWidth, SdHeight(dib), o.x, o.y, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
      return;
    }
  }
  if (rec && (rec->flags & KVSKIN_BRUSH) && rec->cache) {
    UnrealizeObject(rec->cache);
    POINT oldOrg;
    // The brush origin is shifted so that pattern point o lands on the rectangle's corner,
    // matching the bitmap tiling above.
    SetBrushOrgEx(dc, rect->left - o.x, rect->top - o.y, &oldOrg);
    HGDIOBJ old = SelectObject(dc, rec->cache);
    PatBlt(dc, rect->left, rect->top, width, height, PATCOPY);
    SelectObject(dc, old);
    SetBrushOrgEx(dc, oldOrg.x, oldOrg.y, nullptr);
    return;
  }
  RECT r = *rect;
  DrawEdge(dc, &r, 0, BF_MIDDLE);
}

static BOOL SdStretchThree(HDC dc, const RECT* rect, const BITMAPINFOHEADER* dib, int e, bool vertical) {
  if (!dib) return FALSE;
  if (!dc || !rect) return TRUE;
  int w = rect->right - rect->left, h = rect->bottom - rect->top;
  int dw = dib->biWidth, dh = SdHeight(dib);
  if (!vertical) {
    if (e > 0) {
      // The far end is drawn first, so where the rectangle is narrower than two ends the near one
      // stays on top.
      SdStretch(dc, rect->right - e, rect->top, e, h, dib, dw - e, 0, e, dh, SRCCOPY);
      SdStretch(dc, rect->left, rect->top, e, h, dib, 0, 0, e, dh, SRCCOPY);
    }
    int middle = w - 2 * std::max(e, 0);
    if (middle < 1) return TRUE;
    int e0 = std::max(e, 0);
    // A middle narrower than the source shows its left part unscaled in width; the vertical case
    // below squeezes the whole middle instead.
    int sw = std::min(middle, dw - 2 * e0);
    if (sw < 1) return TRUE;
    SdStretch(dc, rect->left + e0, rect->top, middle, h, dib, e0, 0, sw, dh, SRCCOPY);
  } else {
    if (e > 0) {
      SdStretch(dc, rect->left, rect->bottom - e, w, e, dib, 0, dh - e, dw, e, SRCCOPY);
      SdStretch(dc, rect->left, rect->top, w, e, dib, 0, 0, dw, e, SRCCOPY);
    }
    int e0 = std::max(e, 0);
    int middle = h - 2 * e0;
    if (middle < 1 || dh - 2 * e0 < 1) return TRUE;
    SdStretch(dc, rect->left, rect->top + e0, w, middle, dib, 0, e0, dw, dh - 2 * e0, SRCCOPY);
  }
  return TRUE;
}

extern "C" BOOL KvSkin_Draw_StretchHorz(HDC dc, const RECT* rect, const BITMAPINFOHEADER* dib, int endSize) {
  return SdStretchThree(dc, rect, dib, endSize, false);
}

extern "C" BOOL KvSkin_Draw_StretchVert(HDC dc, const RECT* rect, const BITMAPINFOHEADER* dib, int endSize) {
  return SdStretchThree(dc, rect, dib, endSize, true);
}

extern "C" BOOL KvSkin_Draw_DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags, tKVSKINBMP* rec) {
  if (!dc || !rect) return FALSE;
  if (!rec || !rec->dib || !(flags & BF_MIDDLE)) return DrawEdge(dc, rect, edge, flags);
  HRGN saved = nullptr;
  bool clipped = false;
  if (flags & BF_DIAGONAL) {
    const RECT& r = *rect;
    POINT pts[3];
    // 0x10 is BF_DIAGONAL and the low bits are the sides: 0x1C (right, bottom) keeps the lower
    // left half, 0x13 (left, top) the upper right, 0x16 (top, right) the lower right, and the rest
    // the upper left.
    if ((flags & 0x1C) == 0x1C) {
      pts[0] = {r.left, r.top - 1}, pts[1] = {r.right + 1, r.bottom}, pts[2] = {r.left, r.bottom};
    } else if ((flags & 0x13) == 0x13) {
      pts[0] = {r.left - 1, r.top}, pts[1] = {r.right, r.top}, pts[2] = {r.right, r.bottom + 1};
    } else if ((flags & 0x16) == 0x16) {
      pts[0] = {r.right, r.top - 1}, pts[1] = {r.right, r.bottom}, pts[2] = {r.left - 1, r.bottom};
    } else {
      pts[0] = {r.left, r.top}, pts[1] = {r.right + 1, r.top}, pts[2] = {r.left, r.bottom + 1};
    }
    saved = CreateRectRgn(0, 0, 0, 0);
    // Only 1 means that dc had a clip region. Otherwise saved becomes null, and selecting null at
    // the end removes the triangle again.
    if (saved && GetClipRgn(dc, saved) != 1) {
      DeleteObject(saved);
      saved = nullptr;
    }
    HRGN tri = CreatePolygonRgn(pts, 3, WINDING);
    if (tri) {
      SelectClipRgn(dc, tri);
      DeleteObject(tri);
      clipped = true;
    }
  }
  BOOL ok = TRUE;
  if (flags & BF_ADJUST) {
    RECT inner = *rect;
    // The edge goes first here because BF_ADJUST makes DrawEdge shrink inner to what is left; that
    // part is filled and handed back to the caller.
    ok = DrawEdge(dc, &inner, edge, flags & ~static_cast<UINT>(BF_MIDDLE));
    KvSkin_Draw_FillRect(dc, &inner, nullptr, rec);
    *rect = inner;
  } else {
    // Without the adjustment the fill covers the whole rectangle, so the edge must be drawn over
    // it.
    KvSkin_Draw_FillRect(dc, rect, nullptr, rec);
    if (flags & ~static_cast<UINT>(BF_MIDDLE)) ok = DrawEdge(dc, rect, edge, flags & ~static_cast<UINT>(BF_MIDDLE));
  }
  if (clipped) {
    SelectClipRgn(dc, saved);
    if (saved) DeleteObject(saved);
  }
  return ok;
}

extern "C" void KvSkin_InitCache(tKVSKINBMP* rec, BOOL fromDib, COLORREF colour) {
  if (!rec) return;
  if (rec->cache) DeleteObject(rec->cache);
  rec->cache = nullptr;
  if (!rec->dib) {
    rec->flags |= KVSKIN_BRUSH;
    rec->cache = CreateSolidBrush(colour == 0xFFFFFFFFu ? GetSysColor(COLOR_3DFACE) : colour);
    return;
  }
  if (rec->flags & KVSKIN_BRUSH) {
    rec->cache = CreateDIBPatternBrushPt(rec->dib, DIB_RGB_COLORS);
    return;
  }
  HDC screen = GetDC(nullptr);
  const BITMAPINFOHEADER* dib = rec->dib;
  if (fromDib) {
    rec->cache = CreateDIBitmap(screen, dib, CBM_INIT, KvDibGetBits(dib), reinterpret_cast<const BITMAPINFO*>(dib),
                                DIB_RGB_COLORS);
  } else {
    HBITMAP bmp = CreateCompatibleBitmap(screen, dib->biWidth, SdHeight(dib));
    HDC mem = CreateCompatibleDC(screen);
    if (bmp && mem) {
      HGDIOBJ old = SelectObject(mem, bmp);
      SdStretch(mem, 0, 0, dib->biWidth, SdHeight(dib), dib, 0, 0, dib->biWidth, SdHeight(dib), SRCCOPY);
      // A bitmap can be selected into one DC at a time, so it is let go here for
      // KvSkin_Draw_FillRect to select.
      SelectObject(mem, old);
    }
    if (mem) DeleteDC(mem);
    rec->cache = bmp;
  }
  ReleaseDC(nullptr, screen);
  rec->flags &= ~static_cast<DWORD>(KVSKIN_BRUSH);
}

extern "C" HRESULT KvSkin_GDIDrawToDIB_Start(BITMAPINFOHEADER* dib, _kvskin_gdidrawtodib* b) {
  if (!b) return E_INVALIDARG;
  *b = {};
  if (!dib || dib->biWidth < 1 || dib->biHeight == 0 || dib->biBitCount != 32) return E_INVALIDARG;
  b->rect = {0, 0, dib->biWidth, SdHeight(dib)};
  b->target = dib;
  HDC screen = GetDC(nullptr);
  b->dc = CreateCompatibleDC(screen);
  b->bitmap = b->dc ? CreateCompatibleBitmap(screen, dib->biWidth, SdHeight(dib)) : nullptr;
  ReleaseDC(nullptr, screen);
  // Here S_OK comes with a cleared b, so a caller has to look at b->dc before drawing.
  if (!b->dc || !b->bitmap) {
    KvSkin_GDIDrawToDIB_End(b);
    return S_OK;
  }
  size_t bytes = static_cast<size_t>(dib->biWidth) * SdHeight(dib) * 4;
  b->scratch = new (std::nothrow) BYTE[bytes];
  if (!b->scratch) {
    KvSkin_GDIDrawToDIB_End(b);
    return E_OUTOFMEMORY;
  }
  // Must precede SelectObject, as SetDIBits requires a bitmap that is not selected into a DC.
  SetDIBits(b->dc, b->bitmap, 0, static_cast<UINT>(SdHeight(dib)), KvDibGetBits(dib),
            reinterpret_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS);
  b->oldObject = SelectObject(b->dc, b->bitmap);
  b->active = 1;
  return S_OK;
}

// Also serves Start's failure paths, so it copes with a partly filled b; clearing b at the end
// leaves a second call nothing to release.
extern "C" void KvSkin_GDIDrawToDIB_End(_kvskin_gdidrawtodib* b) {
  if (!b) return;
  if (b->active && b->target && b->scratch) {
    // GetDIBits has the same requirement as SetDIBits, so the bitmap is taken out first.
    SelectObject(b->dc, b->oldObject);
    // Asks for plain 32-bit rows under a copied header; biHeight keeps its sign, so scratch and
    // target rows run in the same order.
    BITMAPINFOHEADER h = *b->target;
    h.biSize = sizeof(h);
    h.biCompression = BI_RGB;
    h.biClrUsed = 0;
    int rows = SdHeight(b->target);
    GetDIBits(b->dc, b->bitmap, 0, static_cast<UINT>(rows), b->scratch, reinterpret_cast<BITMAPINFO*>(&h),
              DIB_RGB_COLORS);
    BYTE* dst = KvDibGetBits(b->target);
    size_t pixels = static_cast<size_t>(b->target->biWidth) * rows;
    // Three of four bytes are copied, so the fourth keeps the target's own value whatever GDI left
    // in the bitmap.
    for (size_t i = 0; i < pixels; ++i) std::memcpy(dst + i * 4, b->scratch + i * 4, 3);
  } else if (b->dc && b->oldObject) {
    SelectObject(b->dc, b->oldObject);
  }
  delete[] b->scratch;
  if (b->bitmap) DeleteObject(b->bitmap);
  if (b->dc) DeleteDC(b->dc);
  *b = {};
}
