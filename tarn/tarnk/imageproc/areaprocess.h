// Neighbourhood operations between two DIB rectangles of any pixel types:
// a weighted sum (convolution with divisor and offset) or the darkest,
// median or brightest neighbour. Rectangles of different sizes form the
// neighbourhood on the destination grid from mapped source positions.
#pragma once

#include <cstddef>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

enum : int {
  KVAREA_WEIGHTED_SUM = 0,
  KVAREA_MINIMUM = 1,
  KVAREA_MEDIAN = 2,
  KVAREA_MAXIMUM = 3,
};

extern "C" {
// kernel: kw x kh weights, top row first. offset: a fraction of full scale
// added after the division (operation 0; 1.0 lifts to full scale, negative
// values subtract). Minimum, median and maximum choose among the samples
// whose weight is not 0 by brightness (blue + green + red); the median
// leaves pure black and pure white out. Other operation codes, and windows
// without a candidate, give the window's newest sample.
KVAPI HRESULT KvDibAreaProcess(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, ptrdiff_t dstStride,
                                 BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect, ptrdiff_t srcStride,
                                 int kernelWidth, int kernelHeight, const float* kernel, float offset, float divisor,
                                 int operation, DWORD flags);
}
