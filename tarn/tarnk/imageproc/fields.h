// The two fields of an interlaced frame: keeping one field and rebuilding the
// other from its neighbours (de-interlacing, also in place), and weaving one
// field of a picture into another.
//
// Lines count from the top of the picture: field 1 is the even lines
// (0, 2, 4, ...), field 0 the odd ones.
#pragma once

#include <cstddef>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

// KvDibCopyInterlace flag: rectangles in 1/16384 pixel.
#define KVFIELDS_SUBPIXEL_RECTS 0x01000000u

extern "C" {
// Same-size rectangles of any two pixel types 16-32; the rows of the other
// field become the truncating average of their two neighbours.
KVAPI HRESULT KvDibCopyInterlace(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, ptrdiff_t dstStride,
                                   BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect, ptrdiff_t srcStride,
                                   int field, DWORD flags);
// Pictures of equal depth and size; the other field's rows are untouched.
KVAPI HRESULT KvDibMergeFields(BITMAPINFOHEADER* dst, void* dstPixels, ptrdiff_t dstStride, BITMAPINFOHEADER* src,
                                 void* srcPixels, ptrdiff_t srcStride, int field, DWORD unused);
}
