// Gaussian blur of 32-bit pixel regions (see regions.h) by a fourth-order
// recursive filter whose cost does not depend on the radius, and the drop
// shadow built on its channel form.
#pragma once

#include "tarnk/imageproc/colour.h"
#include "tarnk/imageproc/region_ops.h"

// Shadow parameters, filled by the caller.
struct tKVDROPSHADOW {
  double offsetX;      // pixels, positive moves right
  double offsetY;      // pixels, positive moves down
  KVRGBAFLOAT colour;  // alpha not read
  double unused;
  double blurRadius;   // 0 or less: a hard edge
};

extern "C" {
// Only 4-byte pixels are served: any other pixel size gives E_NOTIMPL. A
// negative radius blurs like its absolute value.
KVAPI HRESULT KvDibGaussianBlur(KV_DST_REGION, KV_SRC_REGION, double radiusX, double radiusY, int pixelSize);
// Blurs one channel; the destination's other channels are left as they are.
KVAPI HRESULT KvDibGaussianChannelBlur(KV_DST_REGION, KV_SRC_REGION, double radiusX, double radiusY, int channel,
                                         int pixelSize);
KVAPI HRESULT KvDibGaussianChannelToChannelBlur(KV_DST_REGION, int dstChannel, KV_SRC_REGION, int srcChannel,
                                                  double radiusX, double radiusY, int pixelSize);

// The source's alpha, moved by the offset and blurred, laid over the
// destination in the shadow colour. dstRect is in 1/16384 pixel, or null.
// Pixel size 4 (B, G, R, A bytes) or 16 (four floats); reserved must be 0.
KVAPI HRESULT KvDropShadow_Pixel(BITMAPINFOHEADER* dst, void* dstPixels, DWORD unused1, const RECT* dstRect,
                                   BITMAPINFOHEADER* src, void* srcPixels, DWORD unused2, DWORD unused3,
                                   DWORD reserved, int pixelSize, const tKVDROPSHADOW* params);
// The same with the pixel size taken from the destination header.
KVAPI HRESULT KvDropShadow(BITMAPINFOHEADER* dst, void* dstPixels, DWORD unused1, const RECT* dstRect,
                             BITMAPINFOHEADER* src, void* srcPixels, DWORD unused2, DWORD unused3, DWORD unused4,
                             DWORD unused5, DWORD unused6, DWORD unused7, const tKVDROPSHADOW* params);
}

// Which line passes KvDibGaussianBlur runs: chosen once per process. Exposed
// so tests can compare the packed-double passes with the plain ones.
enum class KvGaussianPath { kPlain, kPacked };
KVAPI KvGaussianPath KvGaussianChosenPath();
KVAPI HRESULT KvGaussianBlurWithPath(KvGaussianPath path, KV_DST_REGION, KV_SRC_REGION, double radiusX,
                                       double radiusY, int pixelSize);
