// Drawing a source rectangle into a destination rectangle rotated and
// scaled, or rotated with two tilts and a perspective divide.
#pragma once

#include <cstddef>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

struct tKVDIBROTATE {
  LONG dstCenterX;  // relative to the destination rectangle (y from its first row in memory)
  LONG dstCenterY;
  LONG srcCenterX;
  LONG srcCenterY;
  float angle;      // radians
  float scaleX;     // horizontal scale = scaleX / scaleXDivisor
  float scaleY;
  float scaleXDivisor;
  float aspect;     // pixel aspect ratio
  float background[4];  // red, green, blue, alpha 0.0-1.0
  LONG outsideMode;     // 0: fill with the background; else keep and allow edge softening
};
static_assert(sizeof(tKVDIBROTATE) == 56);

struct tKVDIBPERSPROTATE {
  LONG dstCenterX;
  LONG dstCenterY;
  LONG srcCenterX;
  LONG srcCenterY;
  LONG perspCenterX;
  LONG perspCenterY;
  float angle;
  float tiltVertical;
  float tiltHorizontal;
  float scaleX;
  float scaleY;
  float scaleXFactor;  // horizontal scale = scaleXFactor x scaleX
  float background[4];
  LONG outsideMode;
};
static_assert(sizeof(tKVDIBPERSPROTATE) == 68);

// Edge softening in the flags word: bits 16-23 the width in source pixels.
#define KVROTATE_SOFT_HIGHY 0x1000u
#define KVROTATE_SOFT_LOWY 0x2000u
#define KVROTATE_SOFT_LOWX 0x4000u
#define KVROTATE_SOFT_HIGHX 0x8000u

extern "C" {
KVAPI HRESULT KvDibRotate(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, ptrdiff_t dstStride,
                            BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect, ptrdiff_t srcStride,
                            const tKVDIBROTATE* params, DWORD flags);
KVAPI HRESULT KvDibPerspRotate(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, ptrdiff_t dstStride,
                                 BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect, ptrdiff_t srcStride,
                                 const tKVDIBPERSPROTATE* params, DWORD flags);
}
