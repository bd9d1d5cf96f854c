// Icons: a mask and a colour bitmap, drawn with the mask technique (or by
// alpha when the colour bitmap carries it).
#include <cstring>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/edge.h"
#include "platform/gdi/shapes.h"
#include "platform/lasterror.h"

namespace {

// Owns both bitmaps, which are private copies, and deletes them with itself.
struct GdiIcon : GdiObject {
  GdiIcon() : GdiObject(GdiKind::Icon) {}
  ~GdiIcon() override {
    DeleteObject(mask);
    DeleteObject(colour);
  }
  HBITMAP mask = nullptr;
  HBITMAP colour = nullptr;  // null for a monochrome icon (mask twice as high)
  BOOL isIcon = TRUE;
  DWORD hotX = 0, hotY = 0;
};

// Keeps 1-bit bitmaps at 1 bit and turns other depths into 32 bits, the depth HasAlpha() needs.
// Returns null when src is not a bitmap; otherwise the caller owns the result.
HBITMAP Copy(HBITMAP src) {
  GdiBitmap* b = GdiBitmapOf(src);
  if (!b) return nullptr;
  HBITMAP out = GdiNewBitmap(b->raster.width, b->raster.height, b->raster.bpp == 1 ? 1 : 32);
  GdiRaster r = GdiBitmapOf(out)->raster;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) r.put(x, y, b->raster.get(x, y));
  return out;
}

// One pixel with a non-zero top byte is enough. If all are zero, the byte is taken as unused,
// since reading it as alpha would make the whole icon invisible.
bool HasAlpha(HBITMAP h) {
  GdiBitmap* b = GdiBitmapOf(h);
  if (!b || b->raster.bpp != 32) return false;
  for (int y = 0; y < b->raster.height; ++y)
    for (int x = 0; x < b->raster.width; ++x)
      if (b->raster.row32(y)[x] >> 24) return true;
  return false;
}

}  // namespace

extern "C" {

// The mask is required and the colour bitmap optional. Both are copied, so the caller still owns,
// and must delete, the ones it passed in.
HICON CreateIconIndirect(ICONINFO* info) {
  if (!info || !GdiBitmapOf(info->hbmMask)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* icon = new GdiIcon;
  icon->mask = Copy(info->hbmMask);
  icon->colour = info->hbmColor ? Copy(info->hbmColor) : nullptr;
  icon->isIcon = info->fIcon;
  icon->hotX = info->xHotspot;
  icon->hotY = info->yHotspot;
  return static_cast<HICON>(GdiAdd(icon));
}

BOOL DestroyIcon(HICON icon) {
  // Checks the kind first, so a handle to another type of object is refused and not destroyed.
  if (!GdiGet<GdiIcon>(icon, GdiKind::Icon)) return FALSE;
  GdiDestroy(icon);
  return TRUE;
}

BOOL GetIconInfo(HICON h, ICONINFO* info) {
  GdiIcon* icon = GdiGet<GdiIcon>(h, GdiKind::Icon);
  if (!icon || !info) return FALSE;
  info->fIcon = icon->isIcon;
  info->xHotspot = icon->hotX;
  info->yHotspot = icon->hotY;
  // Hands out fresh copies that the caller must delete; the icon's own bitmaps stay private.
  info->hbmMask = Copy(icon->mask);
  info->hbmColor = icon->colour ? Copy(icon->colour) : nullptr;
  return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON h, int cx, int cy, UINT, HBRUSH background, UINT flags) {
  GdiIcon* icon = GdiGet<GdiIcon>(h, GdiKind::Icon);
  GdiDc* d = GdiDcOf(dc);
  if (!icon || !d) return FALSE;
  d->log("DrawIconEx", {x, y, cx, cy, static_cast<LONG>(flags)});
  GdiBitmap* mask = GdiBitmapOf(icon->mask);
  // Without a colour bitmap the mask holds two pictures, one above the other: a 32 x 64 mask makes
  // a 32 x 32 icon.
  int w = mask->raster.width, hgt = icon->colour ? mask->raster.height : mask->raster.height / 2;
  if (cx == 0) cx = w;
  if (cy == 0) cy = hgt;
  if (background) {
    RECT r{x, y, x + cx, y + cy};
    FillRect(dc, &r, background);
  }
  HDC mem = CreateCompatibleDC(dc);
  // A 1-bit source is drawn with the text colour for 0 bits and the background colour for 1 bits.
  // Black and white make the mask work in the AND step; the old colours are put back at the end.
  COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
  COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(mem, icon->mask);
  // Needs DI_IMAGE, so a request for the mask alone takes the other branch.
  bool alpha = icon->colour && (flags & DI_IMAGE) && HasAlpha(icon->colour);
  if (alpha) {
    // Straight alpha: premultiply a copy, then blend it.
    HBITMAP pm = Copy(icon->colour);
    GdiRaster r = GdiBitmapOf(pm)->raster;
    for (int yy = 0; yy < r.height; ++yy)
      for (int xx = 0; xx < r.width; ++xx) {
        uint32_t p = r.row32(yy)[xx], a = p >> 24;
        uint32_t out = a << 24;
        // Adding 127 rounds to nearest: channel 200 at alpha 128 gives (25600 + 127) / 255 = 100.
        for (int sh = 0; sh < 24; sh += 8) out |= (((p >> sh) & 0xFF) * a + 127) / 255 << sh;
        r.row32(yy)[xx] = out;
      }
    SelectObject(mem, pm);
    AlphaBlend(dc, x, y, cx, cy, mem, 0, 0, w, hgt, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
    // The copy must be out of the DC before it is deleted, as GDI does not delete a selected
    // bitmap.
    SelectObject(mem, old);
    DeleteObject(pm);
  } else {
    // AND with the mask keeps the destination where the mask is 1 and blackens it where it is 0;
    // the XOR below then fills in the image. With only one of the flags set, that picture is
    // simply copied.
    if (flags & DI_MASK) StretchBlt(dc, x, y, cx, cy, mem, 0, 0, w, hgt, (flags & DI_IMAGE) ? SRCAND : SRCCOPY);
    if (flags & DI_IMAGE) {
      if (icon->colour) {
        SelectObject(mem, icon->colour);
        StretchBlt(dc, x, y, cx, cy, mem, 0, 0, w, hgt, (flags & DI_MASK) ? SRCINVERT : SRCCOPY);
      } else {
        // The image half of a monochrome icon starts at row hgt, just below the mask.
        StretchBlt(dc, x, y, cx, cy, mem, 0, hgt, w, hgt, (flags & DI_MASK) ? SRCINVERT : SRCCOPY);
      }
    }
    SelectObject(mem, old);
  }
  SetTextColor(dc, text);
  SetBkColor(dc, back);
  DeleteDC(mem);
  return TRUE;
}

// Zero sizes mean the icon's own size.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }

}  // extern "C"

// Writes rows from the top as 0xAARRGGBB, with colours not multiplied by alpha. On failure it
// returns false and leaves the outputs untouched.
bool Plat_IconArgb(HICON h, std::vector<uint32_t>* pixels, int* width, int* height) {
  GdiIcon* icon = GdiGet<GdiIcon>(h, GdiKind::Icon);
  GdiBitmap* mask = icon ? GdiBitmapOf(icon->mask) : nullptr;
  if (!mask || !pixels || !width || !height) return false;
  GdiBitmap* colour = icon->colour ? GdiBitmapOf(icon->colour) : nullptr;
  const int w = mask->raster.width;
  // A monochrome icon keeps its image below the mask, in one bitmap.
  const int hgt = colour ? mask->raster.height : mask->raster.height / 2;
  const int below = colour ? 0 : hgt;
  // The colour bitmap may be larger than the mask but not smaller, because the loop reads both at
  // the same coordinates.
  if (w <= 0 || hgt <= 0 || (colour && (colour->raster.width < w || colour->raster.height < hgt))) return false;
  const bool alpha = colour && HasAlpha(icon->colour);
  pixels->assign(static_cast<size_t>(w) * hgt, 0);
  for (int y = 0; y < hgt; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour ? colour->raster.get(x, y) : mask->raster.get(x, below + y);
      uint32_t a = 0xFFu;
      // When the colour bitmap carries alpha, the mask is ignored. Otherwise a pixel is either
      // opaque or fully transparent.
      if (alpha) a = c >> 24;
      else if (mask->raster.get(x, y) != 0) a = 0;  // the AND mask: set bits let the background through
      (*pixels)[static_cast<size_t>(y) * w + x] = (a << 24) | (c & 0xFFFFFFu);
    }
  }
  *width = w;
  *height = hgt;
  return true;
}
