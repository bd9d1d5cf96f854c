// Bitmaps: device-dependent (32-bit colour or monochrome) and DIB sections.
#pragma once

#include <vector>

#include "platform/gdi/object.h"
#include "platform/gdi/surface.h"

struct GdiBitmap : GdiObject {
  GdiBitmap() : GdiObject(GdiKind::Bitmap) {}
  GdiRaster raster;  // top-down view
  std::vector<uint8_t> store;
  bool dib = false;
  BITMAPINFOHEADER header{};
  std::vector<RGBQUAD> colours;  // colour table of a 1-bit DIB section
  uint8_t* dibBits = nullptr;    // first byte as the caller sees it
  HDC selectedIn = nullptr;
  SIZE dimension{0, 0};
  int Describe(int size, void* out) const override;
  bool mono() const { return raster.bpp == 1; }
};

// A new bitmap of 1 or 32 bits per pixel, cleared to 0.
HBITMAP GdiNewBitmap(int width, int height, int bpp);
GdiBitmap* GdiBitmapOf(HBITMAP h);
// Row stride of a DIB of that width and depth.
inline int GdiDibStride(int width, int bpp) { return ((width * bpp + 31) / 32) * 4; }
// Colour of a DIB's pixel (x, y from the top), as 0x00RRGGBB; 1-, 4-, 8-,
// 16-, 24- and 32-bit uncompressed DIBs. Returns false for formats it
// cannot read.
struct GdiDibReader {
  const BITMAPINFO* info = nullptr;
  const uint8_t* bits = nullptr;
  int width = 0, height = 0, bpp = 0, stride = 0;
  bool bottomUp = true;
  const RGBQUAD* table = nullptr;
  int tableSize = 0;
  DWORD masks[3] = {0, 0, 0};
  bool init(const BITMAPINFO* info, const void* bits);
  uint32_t pixel(int x, int y) const;
};
inline int GdiDibTableSize(const BITMAPINFOHEADER& h) {
  if (h.biBitCount > 8) return 0;
  return h.biClrUsed ? static_cast<int>(h.biClrUsed) : 1 << h.biBitCount;
}

extern "C" {
PLATAPI HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits);
PLATAPI HBITMAP CreateBitmapIndirect(const BITMAP* bm);
PLATAPI HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
PLATAPI HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
PLATAPI HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                               const BITMAPINFO* info, UINT usage);
PLATAPI LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits);
PLATAPI LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits);
PLATAPI int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);
PLATAPI int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
                      UINT usage);
PLATAPI BOOL GetBitmapDimensionEx(HBITMAP bitmap, LPSIZE size);
PLATAPI BOOL SetBitmapDimensionEx(HBITMAP bitmap, int w, int h, LPSIZE old);
}
