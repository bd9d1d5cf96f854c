// Pixel surfaces that device contexts draw on.
//
// A window's pixels live in a surface the window layer owns: a 32-bit
// buffer (0x00RRGGBB per pixel, rows top-down) with a size and an origin.
// Plat_CreateSurfaceDC gives a DC on it, as GetDC/BeginPaint do for a
// window; memory DCs draw on bitmaps instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/gdidefs.h"

// A view of pixels: 32 bits (0x00RRGGBB), 24 bits (B, G, R bytes) or 1 bit
// (most significant bit first) per pixel. The stride is negative for a
// bottom-up DIB viewed top-down.
struct GdiRaster {
  uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  ptrdiff_t stride = 0;
  int bpp = 32;

  uint8_t* row(int y) const { return bits + y * stride; }
  uint32_t* row32(int y) const { return reinterpret_cast<uint32_t*>(bits + y * stride); }
  // Pixel values of 1-bit rasters travel as 0 and 0xFFFFFF, so raster
  // operations treat every format alike.
  uint32_t get(int x, int y) const {
    uint8_t* r = row(y);
    switch (bpp) {
      case 32: return reinterpret_cast<uint32_t*>(r)[x];
      case 24: return r[x * 3] | (r[x * 3 + 1] << 8) | (static_cast<uint32_t>(r[x * 3 + 2]) << 16);
      default: return ((r[x >> 3] >> (7 - (x & 7))) & 1) ? 0xFFFFFFu : 0u;
    }
  }
  void put(int x, int y, uint32_t v) const {
    uint8_t* r = row(y);
    switch (bpp) {
      case 32: reinterpret_cast<uint32_t*>(r)[x] = v; break;
      case 24:
        r[x * 3] = static_cast<uint8_t>(v);
        r[x * 3 + 1] = static_cast<uint8_t>(v >> 8);
        r[x * 3 + 2] = static_cast<uint8_t>(v >> 16);
        break;
      default: {
        uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        if (v & 1) r[x >> 3] |= bit;
        else r[x >> 3] &= static_cast<uint8_t>(~bit);
      }
    }
  }
};

// What the window layer implements for each window (or the screen).
class GdiSurface {
 public:
  virtual ~GdiSurface() = default;
  // The whole 32-bit buffer.
  virtual GdiRaster pixels() = 0;
  // The buffer's extent, without preparing its pixels: a context is often
  // made only to measure text, and the screen's pixels are costly to compose.
  virtual SIZE bufferSize() {
    GdiRaster r = pixels();
    return SIZE{r.width, r.height};
  }
  // Where the DC's (0, 0) lies in the buffer, and the extent it may draw in.
  virtual POINT origin() = 0;
  virtual SIZE size() = 0;
};

// A DC drawing on the surface; when updateRegion is given (device
// coordinates, copied), drawing is limited to it, as in a paint. Free it
// with DeleteDC (or ReleaseDC/EndPaint of the window layer).
extern "C" PLATAPI HDC Plat_CreateSurfaceDC(GdiSurface* surface, HRGN updateRegion);
