// Brush creation.
#include "platform/gdi/brush.h"

#include <cstring>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/colour.h"
#include "platform/lasterror.h"

// A null out asks for the size. A buffer smaller than LOGBRUSH gets 0 and is left untouched, and a
// larger one is filled only up to sizeof(LOGBRUSH). Pattern brushes report hatch 0, since their
// creators store no handle or pointer there.
int GdiBrush::Describe(int size, void* out) const {
  int need = static_cast<int>(sizeof(LOGBRUSH));
  if (!out) return need;
  if (size < need) return 0;
  LOGBRUSH lb{style, colour, static_cast<ULONG_PTR>(hatch)};
  std::memcpy(out, &lb, sizeof lb);
  return need;
}

HBRUSH GdiNewSolidBrush(COLORREF colour) {
  auto* b = new GdiBrush;
  // Drops the top byte, so 0x01123456 is stored as 0x123456.
  b->colour = colour & 0xFFFFFF;
  return static_cast<HBRUSH>(GdiAdd(b));
}

extern "C" {

HBRUSH CreateSolidBrush(COLORREF colour) { return GdiNewSolidBrush(colour); }

HBRUSH CreateHatchBrush(int hatch, COLORREF colour) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* b = new GdiBrush;
  b->style = BS_HATCHED;
  b->colour = colour & 0xFFFFFF;
  b->hatch = hatch;
  return static_cast<HBRUSH>(GdiAdd(b));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  GdiBitmap* bm = GdiBitmapOf(bitmap);
  // An empty bitmap is refused like a bad handle, so a pattern brush made here has at least one
  // pixel to tile.
  if (!bm || bm->raster.width <= 0 || bm->raster.height <= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto* b = new GdiBrush;
  b->style = BS_PATTERN;
  b->patWidth = bm->raster.width;
  b->patHeight = bm->raster.height;
  b->patMono = bm->mono();
  b->pattern.resize(static_cast<size_t>(b->patWidth) * b->patHeight);
  // The pixels are copied row by row, so later drawing on the bitmap does not change the brush.
  // Pixel (3, 2) of an 8-pixel-wide pattern lands in entry 2 * 8 + 3 = 19.
  for (int y = 0; y < b->patHeight; ++y)
    for (int x = 0; x < b->patWidth; ++x) b->pattern[y * b->patWidth + x] = bm->raster.get(x, y) & 0xFFFFFF;
  return static_cast<HBRUSH>(GdiAdd(b));
}

HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage) {
  (void)usage;
  const auto* info = static_cast<const BITMAPINFO*>(packedDib);
  if (!info) return nullptr;
  // In a packed DIB the pixels follow the header, the three 4-byte masks of BI_BITFIELDS if
  // present, and the colour table. A 40-byte header with 256 table entries puts them at 40 + 256 *
  // 4 = 1064.
  const auto* bits = reinterpret_cast<const uint8_t*>(info) + info->bmiHeader.biSize +
                     GdiDibTableSize(info->bmiHeader) * sizeof(RGBQUAD) +
                     (info->bmiHeader.biCompression == BI_BITFIELDS ? 12 : 0);
  GdiDibReader rd;
  // The reader is set up before the brush is allocated, so a rejected DIB leaves nothing to free.
  if (!rd.init(info, bits)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* b = new GdiBrush;
  b->style = BS_DIBPATTERNPT;
  b->patWidth = rd.width;
  b->patHeight = rd.height;
  b->pattern.resize(static_cast<size_t>(rd.width) * rd.height);
  for (int y = 0; y < rd.height; ++y)
    for (int x = 0; x < rd.width; ++x) b->pattern[y * rd.width + x] = rd.pixel(x, y);
  return static_cast<HBRUSH>(GdiAdd(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  // lbHatch changes meaning with the style: a hatch index, a bitmap handle, or a pointer to a
  // packed DIB.
  switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_HATCHED: return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    case BS_DIBPATTERNPT: return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(lb->lbHatch), DIB_RGB_COLORS);
    case BS_NULL: {
      auto* b = new GdiBrush;
      b->style = BS_NULL;
      return static_cast<HBRUSH>(GdiAdd(b));
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

// Brush origins take effect at each fill, so there is nothing to reset.
BOOL UnrealizeObject(HGDIOBJ h) { return GdiFind(h) != nullptr; }

}  // extern "C"
