// Filters on pixel regions (see regions.h): 3 x 3 blur and convolution, the
// vertical interlace filter, desaturation, bi-level dithering, and three
// resampling copies between rectangles of different sizes.
#pragma once

#include "tarnk/imageproc/region_ops.h"

// KvDibDesaturate modes.
enum : int {
  KVDESATURATE_AVERAGE = 0,  // grey = (blue + green + red) / 3
  KVDESATURATE_HSL = 1,      // saturation set to 0 (any mode but 0)
};

extern "C" {
KVAPI HRESULT KvDibBlur(KV_DST_REGION, KV_SRC_REGION, int pixelSize);
KVAPI HRESULT KvDibFieldBlend(KV_DST_REGION, KV_SRC_REGION, int pixelSize);
// A divisor of 0 gives E_INVALIDARG.
KVAPI HRESULT KvDib3x3Convolution(KV_DST_REGION, KV_SRC_REGION, int pixelSize, const int kernel[9], int divisor);
// 8-bit pixels only.
KVAPI HRESULT KvDibInterlaceFilter(BYTE* bits, LONG width, LONG height, LONG stride, const RECT* rect, DWORD unused,
                                     int pixelSize);
KVAPI HRESULT KvDibDesaturate(BYTE* bits, KV_REGION, int pixelSize, int mode);
KVAPI HRESULT KvDibBiLevelDither(KV_DST_REGION, KV_SRC_REGION, int pixelSize);
KVAPI HRESULT KvDibCopyBiCubic(KV_DST_REGION, KV_SRC_REGION, int pixelSize);
// Reductions only: a larger destination gives E_INVALIDARG.
KVAPI HRESULT KvPixelate(KV_DST_REGION, KV_SRC_REGION, int pixelSize);
KVAPI HRESULT KvDownSample(KV_DST_REGION, KV_SRC_REGION, int pixelSize);
}
