// Operations on pixel regions (see regions.h for the region arguments and
// the two pixel layouts): fills, copies, blends, alpha preparation, channel
// operations, look-up tables and transfer curves. Two-region operations take
// the destination first; all prepare their regions first and do nothing on
// an empty one.
#pragma once

#include "tarnk/imageproc/regions.h"

// Alpha types of KvDibPrepAlpha.
enum : int {
  KVALPHA_UNDEFINED = -1,
  KVALPHA_NONE = 0,
  KVALPHA_STRAIGHT = 1,
  KVALPHA_PREMULTIPLIED = 2,
  KVALPHA_PREMULTIPLIED_DIRTY = 3,
};

// Transfer curve ids: pairs of a decoding (to linear light) and an encoding curve.
enum : int {
  KVCURVE_GAMMA_222 = 0,
  KVCURVE_GAMMA_28 = 1,
  KVCURVE_BT709 = 2,
  KVCURVE_SMPTE240M = 3,
  KVCURVE_LINEAR = 4,
  KVCURVE_POWER = 5,  // x^(1/gamma)
};

typedef DWORD(KVCUSTOMBLENDPROC)(BYTE* dstPixel, const BYTE* srcPixel, DWORD context);
typedef DWORD(KVCHANNELINPLACEPROC)(BYTE* channel, DWORD context);
typedef DWORD(KVCHANNELPAIRPROC)(BYTE* dstChannel, const BYTE* srcChannel, DWORD context);

#define KV_REGION const RECT *clip, LONG stride, const RECT *rect
#define KV_DST_REGION BYTE *dstBits, const RECT *dstClip, LONG dstStride, const RECT *dstRect
#define KV_SRC_REGION const BYTE *srcBits, const RECT *srcClip, LONG srcStride, const RECT *srcRect

extern "C" {
KVAPI HRESULT KvDibSetUnscaled(BYTE* bits, KV_REGION, int pixelSize, double red, double green, double blue,
                                 double alpha);
KVAPI HRESULT KvDibCopyUnscaled(KV_DST_REGION, KV_SRC_REGION, int pixelSize);
// colour: blue, green, red, amount.
KVAPI HRESULT KvDibBlendWithColor(BYTE* bits, KV_REGION, int pixelSize, const double colour[4]);
// matte: blue, green, red of the colour the source was flattened on, or null.
KVAPI HRESULT KvDibOver(KV_DST_REGION, KV_SRC_REGION, int pixelSize, const double* matte);
KVAPI HRESULT KvDibUnder(KV_DST_REGION, KV_SRC_REGION, int pixelSize);
KVAPI HRESULT KvDibAbsoluteAlphaValueBlend(KV_DST_REGION, KV_SRC_REGION, int pixelSize, double alpha);
KVAPI HRESULT KvDibRelativeAlphaValueBlend(KV_DST_REGION, KV_SRC_REGION, int pixelSize, double alpha);
KVAPI HRESULT KvDibWeightedCrossFade(KV_DST_REGION, double dstWeight, KV_SRC_REGION, double srcWeight,
                                       int pixelSize);
// Calls `proc` for every pixel pair, row by row; S_OK on success.
KVAPI HRESULT KvDibCustomBlend(KV_DST_REGION, KV_SRC_REGION, int pixelSize, KVCUSTOMBLENDPROC* proc,
                                 DWORD context);
// Mode 3 adds the source shifted by (offsetX, offsetY) pixels, weighted.
KVAPI HRESULT KvDibAccumulate(KV_DST_REGION, KV_SRC_REGION, int mode, double weight, double offsetX,
                                double offsetY, int pixelSize);
KVAPI HRESULT KvDibPremultiply(BYTE* bits, KV_REGION, int pixelSize);
KVAPI HRESULT KvDibPatchPreMultiplied(BYTE* bits, KV_REGION, int pixelSize);
KVAPI HRESULT KvDibPrepAlphaImage(BYTE* bits, KV_REGION, DWORD flag, const float* matte, int pixelSize);
KVAPI HRESULT KvDibPrepAlpha(BYTE* bits, LONG width, LONG height, LONG stride, const RECT* rect, int alphaType,
                               const float* matte, int pixelSize);

KVAPI int GetByteOffsetFromChannelEnum(int channel, int pixelSize);
// 8-bit values are clamped to 0-255.
KVAPI HRESULT KvDibChannelSet(BYTE* bits, KV_REGION, int pixelSize, int channel, double value);
KVAPI HRESULT KvDibChannelInPlaceOp(BYTE* bits, KV_REGION, int pixelSize, int channel, KVCHANNELINPLACEPROC* proc,
                                      DWORD context);
KVAPI HRESULT KvDibChannelOp(KV_DST_REGION, int dstChannel, KV_SRC_REGION, int srcChannel, int pixelSize,
                               KVCHANNELPAIRPROC* proc, DWORD context);
KVAPI HRESULT KvDibChannelCopyUnscaled(KV_DST_REGION, int dstChannel, KV_SRC_REGION, int srcChannel,
                                         int pixelSize);
// The amount is taken within [0, 1).
KVAPI HRESULT KvDibChannelBlur(KV_DST_REGION, int dstChannel, KV_SRC_REGION, int srcChannel, int pixelSize,
                                 double amount);
// Float values are clamped to 0-1 before they index a table.
KVAPI HRESULT KvDibSingleLUT(BYTE* bits, KV_REGION, int pixelSize, const void* table, BOOL table8,
                               BOOL withAlpha, BOOL premultiplied);
KVAPI HRESULT KvDibPerChannelLUT(BYTE* bits, KV_REGION, int pixelSize, const void* red, const void* green,
                                   const void* blue, const void* alpha, BOOL table8);
KVAPI HRESULT KvDibLinearize_KVRGBAFLOAT_From_RGBA(BITMAPINFOHEADER* dst, void* dstBits, const RECT* dstRect,
                                                     LONG dstStride, BITMAPINFOHEADER* src, void* srcBits,
                                                     const RECT* srcRect, LONG srcStride, int curve, double gamma);
KVAPI HRESULT KvDibApplyTransferFunc_KVRGBAFLOAT(BITMAPINFOHEADER* dib, void* bits, const RECT* rect, LONG stride,
                                                   int curve, double gamma, BOOL useTable);
KVAPI HRESULT KvDibChannelLine(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                                 DWORD, DWORD, DWORD, DWORD);
KVAPI HRESULT KvDibLine(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                          DWORD);
}

// A transfer curve: the decoding one (encode false) or the encoding one, with
// p = 1 / gamma for the power curve.
double KvTransferCurve(int curve, bool encode, double x, double p);
