/*
 * Recolours bitmaps and makes transparency masks with GDI. Two functions work through a monochrome
 * mask: a blit to one bit per pixel marks the pixels equal to the source's background colour, and
 * a second blit uses those marks to change only some pixels. The loader instead patches six colour
 * table entries in a copy of a 16-colour resource before the bitmap is made.
 */
#include "tarnk/core/ui/uibitmap.h"

#include <cstring>

#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/modules/resource.h"
#include "tarnk/core/ui/uiscreen.h"

namespace {

constexpr DWORD kHeaderSize = 40;
constexpr int kTableEntries = 16;
// Pattern where the source is set, destination elsewhere.
constexpr DWORD kRopPatternThroughSource = 0x00E20746;

DWORD ReadU32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24; }

// RGBQUAD stores blue first, COLORREF red first.
RGBQUAD Quad(COLORREF c) { return RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0}; }

// Whether the header's 16-colour table and rows fit in size bytes.
bool FitsSixteenColours(const BITMAPINFOHEADER& h, DWORD size) {
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1 || h.biBitCount == 0 || h.biBitCount > 32) return false;
  // A colour count of 0 means the full table, so 8 bits with 0 asks for 256 entries and is
  // refused.
  if (h.biBitCount <= 8 && (h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount) > kTableEntries) return false;
  // A negative height marks rows stored top down; it is widened before the sign changes, since the
  // lowest 32-bit value has no positive twin.
  const unsigned long long height = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
  // Rows are padded to 4 bytes: 10 pixels of 4 bits make 40 bits, (40 + 31) / 32 = 2 words, 8
  // bytes.
  const unsigned long long stride = (static_cast<unsigned long long>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
  return kHeaderSize + kTableEntries * sizeof(RGBQUAD) + stride * height <= size;
}

}  // namespace

extern "C" BOOL KvBitmapColorTranslate(HDC dc, const BITMAP* bm, COLORREF colour) {
  if (!bm || (bm->bmPlanes == 1 && bm->bmBitsPixel == 1)) return TRUE;
  // The top left pixel names the colour to replace, wherever else it occurs in the bitmap.
  const COLORREF key = GetPixel(dc, 0, 0);
  if (key == (colour & 0xFFFFFF)) return TRUE;
  const int w = bm->bmWidth, h = bm->bmHeight;
  HDC maskDc = CreateCompatibleDC(dc);
  HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
  if (!maskDc || !mask) {
    if (mask) DeleteObject(mask);
    if (maskDc) DeleteDC(maskDc);
    return FALSE;
  }
  HGDIOBJ oldMask = SelectObject(maskDc, mask);
  const COLORREF oldBack = SetBkColor(dc, key);
  BitBlt(maskDc, 0, 0, w, h, dc, 0, 0, SRCCOPY);
  // Mask bits of 1 become all ones, 0 all zeros, for the raster operation.
  const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  BitBlt(dc, 0, 0, w, h, maskDc, 0, 0, kRopPatternThroughSource);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
  SelectObject(maskDc, oldMask);
  DeleteObject(mask);
  DeleteDC(maskDc);
  return TRUE;
}

extern "C" HBITMAP KvLoadUIBitmapEx(HKVLANG lang, UINT id, COLORREF a, COLORREF b, COLORREF c, COLORREF d,
                                    COLORREF e, COLORREF f) {
  DWORD size = 0;
  const BYTE* resource =
      static_cast<const BYTE*>(KvLoadResourceCustom(lang, MAKEINTRESOURCEW(id), RT_BITMAP, &size));
  if (!resource || size < kHeaderSize || ReadU32(resource) != kHeaderSize) return nullptr;
  BITMAPINFOHEADER header;
  std::memcpy(&header, resource, sizeof header);
  if (!FitsSixteenColours(header, size)) return nullptr;

  // Resource memory is read-only, so the colours are changed in a copy.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  BYTE* copy = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
  if (!copy) {
    if (block) GlobalFree(block);
    return nullptr;
  }
  std::memcpy(copy, resource, size);
  RGBQUAD* table = reinterpret_cast<RGBQUAD*>(copy + kHeaderSize);
  const int entries[] = {0, 7, 8, 15, 11, 10};
  const COLORREF colours[] = {a, b, c, d, e, f};
  for (int i = 0; i < 6; ++i) table[entries[i]] = Quad(colours[i]);
  HBITMAP bitmap;
  {
    KvScreenDc screen;
    const auto* info = reinterpret_cast<const BITMAPINFO*>(copy);
    // The pixels start right behind the 16 entries, at byte 40 + 64 = 104, which is where
    // FitsSixteenColours counted them from.
    bitmap = CreateDIBitmap(screen.get(), &info->bmiHeader, CBM_INIT, table + kTableEntries, info, DIB_RGB_COLORS);
  }
  GlobalUnlock(block);
  GlobalFree(block);
  return bitmap;
}

// Returns a new mask, owned by the caller, with 1 where the bitmap has the transparent colour, and
// also blackens those pixels in the caller's own bitmap. The bitmap must not be selected into
// another context, since GDI allows it in one at a time.
extern "C" HBITMAP KvCreateBitmapMask(HDC dc, HBITMAP bitmap, COLORREF transparent) {
  BITMAP bm{};
  if (GetObjectW(bitmap, sizeof bm, &bm) != sizeof bm) return nullptr;
  HBITMAP mask = CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, nullptr);
  HDC src = CreateCompatibleDC(dc), dst = CreateCompatibleDC(dc);
  if (!mask || !src || !dst) {
    if (mask) DeleteObject(mask);
    if (src) DeleteDC(src);
    if (dst) DeleteDC(dst);
    return nullptr;
  }
  HGDIOBJ oldSrc = SelectObject(src, bitmap), oldDst = SelectObject(dst, mask);
  SetBkColor(src, transparent);
  BitBlt(dst, 0, 0, bm.bmWidth, bm.bmHeight, src, 0, 0, SRCCOPY);
  // Through the mask: set bits (transparent) give black, clear bits white,
  // so AND blackens exactly the transparent pixels.
  SetTextColor(src, RGB(255, 255, 255));
  SetBkColor(src, RGB(0, 0, 0));
  BitBlt(src, 0, 0, bm.bmWidth, bm.bmHeight, dst, 0, 0, SRCAND);
  SelectObject(src, oldSrc);
  SelectObject(dst, oldDst);
  DeleteDC(src);
  DeleteDC(dst);
  return mask;
}
