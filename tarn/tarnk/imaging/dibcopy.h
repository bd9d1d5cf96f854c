// Copying a rectangle of one DIB into another (any pixel types, scaled,
// sub-pixel placed, feathered), and filling rectangles with one colour.
#pragma once

#include <cstddef>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

// The copy mode word.
#define KVCOPY_PRESET_MASK 0x0000000Fu
#define KVCOPY_FEATHER_TOP 0x00001000u     // rows at the end of the rectangle in memory
#define KVCOPY_FEATHER_BOTTOM 0x00002000u  // rows at its start in memory
#define KVCOPY_FEATHER_LEFT 0x00004000u
#define KVCOPY_FEATHER_RIGHT 0x00008000u
#define KVCOPY_FEATHER_MASK 0x0000F000u
#define KVCOPY_FEATHER_WIDTH_SHIFT 16      // bits 16-23: feather width in pixels
#define KVCOPY_SUBPIXEL 0x01000000u        // rectangles in 1/16384 pixel
#define KVCOPY_AREA 0x02000000u            // area reduction in the scalers
#define KVCOPY_BICUBIC 0x04000000u
#define KVCOPY_NOEDGEBLEND 0x08000000u

// Colour record: blue, green, red, alpha on the scale 0.0-1.0.
struct KVRGBAFLOAT {
  float blue;
  float green;
  float red;
  float alpha;
};

extern "C" {
KVAPI HRESULT KvDibCopy(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, ptrdiff_t dstStride,
                          BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect, ptrdiff_t srcStride,
                          DWORD mode);
KVAPI HRESULT KvDibSet(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, ptrdiff_t stride, float red,
                         float green, float blue, float alpha, DWORD flags);
KVAPI HRESULT KvDibFillRect(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, ptrdiff_t stride,
                              const KVRGBAFLOAT* colour, DWORD flags);
KVAPI HRESULT KvDibFillRectChannel(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, ptrdiff_t stride,
                                     int channel, float value, DWORD flags);
}
