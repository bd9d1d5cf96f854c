// Pixel regions: a picture named by the address of its row 0, a clip
// rectangle, a signed stride and an optional working rectangle. The region
// operations prepare them here into a first pixel, a width and a height, and
// sample them at positions in 1/16384 pixel.
//
// Pixel size 4 means KVRGBA pixels (bytes blue, green, red, alpha); any other
// size means KVRGBAFLOAT pixels (four floats). Channels: 0 blue, 1 green,
// 2 red, 3 alpha.
#pragma once

#include "tarnk/imageproc/colour.h"
#include "tarnk/kvapi.h"
#include "platform/gdi/gdidefs.h"
#include "platform/types.h"

// The record DibPreparePluginParam fills: 22 words.
struct tKVDIBPLUGINPARAM {
  BITMAPINFOHEADER* dstHeader;
  BYTE* dstBits;
  BYTE* dstFirst;      // the rectangle's first byte
  LONG dstBitOffset;
  LONG reserved1;
  LONG width;
  LONG height;
  LONG dstStride;
  BITMAPINFOHEADER* srcHeader;
  BYTE* srcBits;
  BYTE* srcFirst;
  LONG srcBitOffset;
  LONG reserved2;
  LONG srcWidth;
  LONG srcHeight;
  LONG srcStride;
  RECT trims;          // how far the source rectangle was trimmed on each side
  DWORD user;          // the caller's word
  DWORD reserved3;
};

extern "C" {
KVAPI HRESULT KvDibPrepareSet(LONG* width, LONG* height, BYTE** first, BYTE* bits, const RECT* clip, LONG stride,
                                const RECT* rect, int pixelSize);
// Note the order of the two addresses: source first.
KVAPI HRESULT KvDibPrepareCopy(LONG* width, LONG* height, BYTE** srcFirst, BYTE** dstFirst, BYTE* dstBits,
                                 const RECT* dstClip, LONG dstStride, const RECT* dstRect, const BYTE* srcBits,
                                 const RECT* srcClip, LONG srcStride, const RECT* srcRect, int pixelSize);
KVAPI HRESULT KvDibPrepareTransform(RECT* srcOut, LONG* width, LONG* height, BYTE** srcFirst, BYTE** dstFirst,
                                      BYTE* dstBits, const RECT* dstClip, LONG dstStride, const RECT* dstRect,
                                      const BYTE* srcBits, const RECT* srcClip, LONG srcStride, const RECT* srcRect,
                                      int pixelSize);
KVAPI HRESULT DibPreparePluginParam(tKVDIBPLUGINPARAM* out, BITMAPINFOHEADER* dst, void* dstBits,
                                      const RECT* dstRect, LONG dstStride, BITMAPINFOHEADER* src, void* srcBits,
                                      const RECT* srcRect, LONG srcStride, DWORD user, BOOL* isFloat,
                                      BOOL* isEmpty);

// Bilinear samples between the pixel at `pixel`, its right neighbour and the
// two below (stride bytes on); fractions 0-16383.
KVAPI void KvGetSubPixel32Fast(KVRGBA* out, const BYTE* pixel, LONG stride, int fx, int fy);
KVAPI void KvGetSubPixel128Fast(KVRGBAFLOAT* out, const BYTE* pixel, LONG stride, int fx, int fy);
// Samples at (x, y) in 1/16384 pixel inside a width x height picture; 0 with
// a zero sample when the position lies outside.
KVAPI int KvGetSubPixel32Safe(DWORD* out, const BYTE* bits, LONG width, LONG height, LONG stride, LONG x, LONG y);
KVAPI int KvGetSubPixel128Safe(KVRGBAFLOAT* out, const BYTE* bits, LONG width, LONG height, LONG stride, LONG x,
                                 LONG y);
}
