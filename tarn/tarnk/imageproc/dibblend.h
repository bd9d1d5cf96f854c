// Blending a rectangle of one DIB into a rectangle of another under one of
// the twenty blend modes of the pixel accessors, with scaling, feathered
// edges, a feathered key mask for the key modes, and keying through a
// computed and softened matte.
#pragma once

#include <cstddef>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

// Flags word (also the accessors' mode flags).
#define KVDIBBLEND_FEATHER_LAST 0x1000u   // the edge at the rectangle's last stored row (its top on screen)
#define KVDIBBLEND_FEATHER_FIRST 0x2000u  // the edge at its first stored row (its bottom on screen)
#define KVDIBBLEND_FEATHER_LEFT 0x4000u
#define KVDIBBLEND_FEATHER_RIGHT 0x8000u
#define KVDIBBLEND_FEATHER_MASK 0xF000u
#define KVDIBBLEND_FEATHER_SHIFT 16      // bits 16-23: feather width in destination pixels
#define KVDIBBLEND_SHOW_MASK_WIDTH 255   // the key-mode path then shows its mask

// Key kinds of the keying fields.
enum : DWORD {
  KVKEY_COLOUR = 0,     // distance from the key colour
  KVKEY_LUMA = 1,       // grey level
  KVKEY_LUMARAMP = 2,   // ramp between the lower threshold and the tolerance
  KVKEY_LUMA3 = 3,      // as KVKEY_LUMA
  KVKEY_KIND_COUNT = 4,
};

struct tKVDIBBLEND {
  DWORD mode;  // 0-19
  float red, green, blue, alpha;  // key colour, 0.0-1.0
  float tolerance;  // in channel ranges: up to 3.0 is meaningful
  float amount;
  float amount2;
  DWORD keying;  // 1 reads the keying fields below
  // Keying.
  double keyRed, keyGreen, keyBlue;
  double compositeRed, compositeGreen, compositeBlue;  // spill colour of the composite
  double unused1;
  double lowerThreshold;
  double keyTolerance;
  double softness;  // matte blur in passes; 0.499 or less: none
  double unused2;
  DWORD keyKind;
  DWORD compositeChoice;  // 0 removes the key colour's spill, other values mix
  DWORD showMatte;        // 1 writes the matte instead of the composite
  const BYTE* curve8;     // 256 entries or null
  const WORD* curve16;    // 65536 entries or null
};

extern "C" {
KVAPI HRESULT KvDibBlend(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, ptrdiff_t dstStride,
                           BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect, ptrdiff_t srcStride,
                           const tKVDIBBLEND* request, DWORD flags);
}
