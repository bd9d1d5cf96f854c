// Small operations on one DIB: single pixels, flipping, exchanging red and
// blue, and fading a rectangle towards a colour.
#pragma once

#include <cstddef>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/imaging/dibcopy.h"
#include "tarnk/kvapi.h"

// A single pixel: blue, green, red, alpha on the scale 0-65535.
struct KVDIBPIXEL16 {
  WORD blue;
  WORD green;
  WORD red;
  WORD alpha;
};

extern "C" {
KVAPI HRESULT KvDibGetPixel(const BITMAPINFOHEADER* dib, void* pixels, ptrdiff_t stride, LONG x, LONG y,
                              KVDIBPIXEL16* out);
KVAPI HRESULT KvDibSetPixel(BITMAPINFOHEADER* dib, void* pixels, ptrdiff_t stride, LONG x, LONG y,
                              const KVDIBPIXEL16* pixel);
KVAPI HRESULT KvDibFlip(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, ptrdiff_t stride, BOOL horizontal,
                          BOOL vertical);
KVAPI HRESULT KvDibSwapRB(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, ptrdiff_t stride);
KVAPI HRESULT KvDibFadeToColor(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, ptrdiff_t stride,
                                 const KVRGBAFLOAT* colour, float amount, BOOL colourOnly, DWORD flags);
}
