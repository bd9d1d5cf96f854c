// Bilinear, bicubic and area-averaging scalers of 32-bit (four 8-bit
// channels) and 128-bit float pixel buffers at sub-pixel positions.
#pragma once

#include <cstddef>

#include "platform/types.h"
#include "tarnk/kvapi.h"

// Every scaler takes: destination top row, destination width and height,
// signed destination pitch, destination rectangle or null; the same for the
// source; bytes per pixel (4, or 16 for floats); area reduction; no blending
// of partly covered edge pixels. They always return S_OK.
#define KVSCALE_ARGS                                                                                          \
  void *dstTop, const LONG *dstSize, ptrdiff_t dstPitch, const RECT *dstRect, void *srcTop, const LONG *srcSize, \
      ptrdiff_t srcPitch, const RECT *srcRect, int bytesPerPixel, BOOL areaReduce, BOOL noEdgeBlend

extern "C" {
// Rectangles in whole pixels; equal sizes copy rows straight through.
KVAPI HRESULT KvDibScale_BiCubic(KVSCALE_ARGS);
KVAPI HRESULT KvDibScale_Bilinear(KVSCALE_ARGS);
// Rectangles in 1/16384 pixel.
KVAPI HRESULT KvDibScale_BiCubicSubPixel(KVSCALE_ARGS);
KVAPI HRESULT KvDibScale_BilinearSubPixel(KVSCALE_ARGS);
}

typedef HRESULT (*KVSCALEFN)(KVSCALE_ARGS);
