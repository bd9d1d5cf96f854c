// DrawDib: a handle that remembers nothing the software path needs; drawing
// is a stretch of the DIB onto the DC.
#include <mutex>
#include <set>

#include "platform/gdi/dib.h"

namespace {

struct Registry {
  std::mutex m;
  std::set<HDRAWDIB> open;
  uintptr_t next = 0x4D00;
};

Registry& Reg() {
  static Registry r;
  return r;
}

bool IsOpen(HDRAWDIB dd) {
  std::lock_guard<std::mutex> lock(Reg().m);
  return Reg().open.count(dd) != 0;
}

}  // namespace

extern "C" {

HDRAWDIB DrawDibOpen() {
  std::lock_guard<std::mutex> lock(Reg().m);
  auto h = reinterpret_cast<HDRAWDIB>(Reg().next++);
  Reg().open.insert(h);
  return h;
}

BOOL DrawDibClose(HDRAWDIB dd) {
  std::lock_guard<std::mutex> lock(Reg().m);
  return Reg().open.erase(dd) ? TRUE : FALSE;
}

BOOL DrawDibBegin(HDRAWDIB dd, HDC, int, int, LPBITMAPINFOHEADER, int, int, UINT) { return IsOpen(dd); }

BOOL DrawDibEnd(HDRAWDIB dd) { return IsOpen(dd); }

BOOL DrawDibDraw(HDRAWDIB dd, HDC dc, int x, int y, int dx, int dy, LPBITMAPINFOHEADER header, LPVOID bits, int sx,
                 int sy, int dxSrc, int dySrc, UINT) {
  if (!IsOpen(dd) || !header || !bits) return FALSE;
  // -1 extents mean the DIB's own size.
  int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  if (dxSrc < 0) dxSrc = header->biWidth;
  if (dySrc < 0) dySrc = height;
  if (dx < 0) dx = dxSrc;
  if (dy < 0) dy = dySrc;
  // Source y in DrawDib counts from the top of the picture.
  int sdy = header->biHeight > 0 ? height - sy - dySrc : sy;
  return StretchDIBits(dc, x, y, dx, dy, sx, sdy, dxSrc, dySrc, bits, reinterpret_cast<const BITMAPINFO*>(header),
                       DIB_RGB_COLORS, SRCCOPY) != 0;
}

// A 32-bit surface has no palette to realise.
BOOL DrawDibSetPalette(HDRAWDIB dd, HPALETTE) { return IsOpen(dd); }

UINT DrawDibRealize(HDRAWDIB, HDC, BOOL) { return 0; }

}  // extern "C"
