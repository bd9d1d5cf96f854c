// Parameter records of operations between two DIB rectangles: the whole-pixel
// record, the sub-pixel record (positions in 1/16384 pixel) and the clipping
// of a rectangle pair that both rely on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

// Sub-pixel unit: 14 fraction bits.
#define KV_SUBPIXEL_ONE 16384

struct tKVDIBGENERICPARAMS {
  LONG scaled;
  LONG startX;  // 1/16384 pixel
  LONG startY;
  LONG stepX;   // 1/16384 pixel per destination pixel
  LONG stepY;
  BITMAPINFOHEADER* dstDib;
  BYTE* dstPixels;
  BYTE* dstRow;  // the rectangle's first row in memory (its bottom row), left column
  LONG dstBit;
  RECT dstRect;
  LONG dstWidth;
  LONG dstHeight;
  ptrdiff_t dstStride;
  RGBQUAD* dstColorTable;
  BITMAPINFOHEADER* srcDib;
  BYTE* srcPixels;
  BYTE* srcRow;
  LONG srcBit;
  RECT srcRect;
  LONG srcWidth;
  LONG srcHeight;
  ptrdiff_t srcStride;
  RGBQUAD* srcColorTable;
  BYTE* quantizer;  // destination types 23 and 24
  RECT trims;       // how far each source edge moved inward while clipping
  DWORD flags;
};

struct tKVSUBPIXELPARAMS {
  BITMAPINFOHEADER* dstDib;
  BYTE* dstTop;         // row 0 of the picture
  ptrdiff_t dstPitch;   // minus the stride: rows walk top-down
  RGBQUAD* dstColorTable;
  RECT dstClip;         // destination rectangle clipped to the picture
  RECT dstRect;         // as given, or the whole destination
  BITMAPINFOHEADER* srcDib;
  BYTE* srcTop;
  ptrdiff_t srcPitch;
  RGBQUAD* srcColorTable;
  RECT srcRegion;       // the part of the source the visible destination maps to
  RECT srcClip;         // source rectangle clipped to the picture
  LONG stepX;           // endpoint-aligned
  LONG stepY;
  LONG ratioX;          // source clip over destination rectangle
  LONG ratioY;
  BYTE* quantizer;
  DWORD flags;
};

extern "C" {
KVAPI void KvDibPrepareRects(const BITMAPINFOHEADER* dst, RECT* dstOut, const RECT* dstRect,
                               const BITMAPINFOHEADER* src, RECT* srcOut, const RECT* srcRect, RECT* trims);
KVAPI BOOL KvDibPrepareGenericParams(tKVDIBGENERICPARAMS* p, BITMAPINFOHEADER* dst, void* dstPixels,
                                       const RECT* dstRect, ptrdiff_t dstStride, BITMAPINFOHEADER* src,
                                       void* srcPixels, const RECT* srcRect, ptrdiff_t srcStride, DWORD flags);
KVAPI void KvDibCleanupGenericParams(tKVDIBGENERICPARAMS* p);
KVAPI BOOL DibPrepareSubpixelParam(tKVSUBPIXELPARAMS* p, BITMAPINFOHEADER* dst, void* dstPixels,
                                     const RECT* dstRect, ptrdiff_t dstStride, BITMAPINFOHEADER* src,
                                     void* srcPixels, const RECT* srcRect, ptrdiff_t srcStride, DWORD flags);
KVAPI void DibCleanupSubpixelParam(tKVSUBPIXELPARAMS* p);
// For raw pixel buffers: sizes are width then height, pitches signed.
KVAPI BOOL KvPrepareSubpixelParam(tKVSUBPIXELPARAMS* p, void* dstTop, const LONG* dstSize, ptrdiff_t dstPitch,
                                    const RECT* dstRect, void* srcTop, const LONG* srcSize, ptrdiff_t srcPitch,
                                    const RECT* srcRect);
}

// A double as a LONG, truncated toward zero and held to the LONG range; NaN
// gives 0. For values that come from callers' floats.
inline LONG KvSaturateLong(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return LONG(v);
}

inline LONG KvFixDiv(int64_t a, int64_t b) { return LONG((a * KV_SUBPIXEL_ONE) / b); }
inline LONG KvFixMul(int64_t a, int64_t b) { return LONG((a * b) >> 14); }
// A whole-pixel rectangle in 1/16384 pixel; false when a coordinate would not fit.
bool KvRectToSubpixel(const RECT& in, RECT* out);

// Bilinear 2 x 2 samples; fx and fy are the fractions (0-16383) toward the
// right neighbour and the next row, which lies `next` bytes away.
double KvLerp(double a, double b, double t);
void KvSampleBilinear8(const BYTE* p, ptrdiff_t next, int fx, int fy, BYTE out[4]);
void KvSampleBilinearFloat(const float* p, ptrdiff_t next, int fx, int fy, float out[4]);
