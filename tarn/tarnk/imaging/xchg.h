// The pixel accessor record: one record per operation converts pixels of any
// pixel type through a common work pixel, reads neighbourhoods for
// interpolation and blends work pixels in twenty modes.
//
// Files: xchg_select.cpp fills the record; xchg_plain.cpp holds the plain
// readers and writers, xchg_interp.cpp the neighbourhood readers,
// xchg_fast.cpp the 8-bit fast path, blend_kernels.cpp the blend modes.
#pragma once

#include <cstddef>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

// Mode flags.
#define KVXCHG_PRESET_MASK 0x0000000Fu
#define KVXCHG_GENERIC 0x00000010u      // 16-bit work pixels
#define KVXCHG_INTERPOLATE 0x00000020u  // interpolating readers, x 257 expansion
#define KVXCHG_EXACTFADE 0x00000040u    // exact cross-fade kernels on the fast path
#define KVXCHG_FADEROUND 0x00000080u    // second rounding of the cross-fade kernels
#define KVXCHG_PRESETMARK 0x00000100u
#define KVXCHG_MODEBYTE_SHIFT 16
#define KVXCHG_SUBPIXEL 0x01000000u

// Blend modes.
enum : LONG {
  KVBLEND_COPY = 0,
  KVBLEND_ALPHA = 1,
  KVBLEND_PREMULTIPLIED = 2,
  KVBLEND_CROSSFADE = 3,
  KVBLEND_KEY = 4,
  KVBLEND_KEYFADE = 5,
  KVBLEND_KEYSHADE = 6,
  KVBLEND_UNKEYSHADE = 7,
  KVBLEND_DIFFERENCE = 8,
  KVBLEND_COPY9 = 9,
  KVBLEND_COPY10 = 10,
  KVBLEND_TOWARDKEY = 11,
  KVBLEND_INVERT = 12,
  KVBLEND_GREY = 13,
  KVBLEND_SPILL = 14,
  KVBLEND_KEYDISTANCE = 15,
  KVBLEND_NONE16 = 16,
  KVBLEND_LUMARAMP = 17,
  KVBLEND_NONE18 = 18,
  KVBLEND_ADDWRAP = 19,
  KVBLEND_COUNT = 20,
};

// The caller's blend block: both the 16-bit and the 8-bit form of every value,
// since the selection decides later which path runs.
struct tKVDIBBLENDPARAMS {
  LONG mode;
  WORD key[3];  // blue, green, red
  WORD keyUnused;
  LONG tolerance;
  WORD amount;
  WORD amount2;  // second amount, or lower threshold of the luminance ramp
  BYTE key8[3];
  BYTE key8Unused;
  SHORT tolerance8;
  BYTE amount8;
  BYTE amount28;
};
static_assert(sizeof(tKVDIBBLENDPARAMS) == 28);

// One work pixel: blue, green, red, alpha as 16-bit channels (generic path) or
// as the first four bytes (fast path).
union KVXCHGPIXEL {
  WORD w[4];
  BYTE b[8];
};
static_assert(sizeof(KVXCHGPIXEL) == 8);

struct tKVDIBXCHGPARAMS;
typedef void (*KVXCHGFN)(tKVDIBXCHGPARAMS* record);
typedef void (*KVXCHGCOMBINE4FN)(tKVDIBXCHGPARAMS* dst, tKVDIBXCHGPARAMS* src);

struct tKVDIBXCHGPARAMS {
  DWORD flags;    // final mode word
  LONG srcType;
  LONG dstType;
  KVXCHGFN pfnRead;
  KVXCHGFN pfnWrite;
  KVXCHGFN pfnReadBilinear;
  KVXCHGFN pfnRead2x2;
  KVXCHGFN pfnRead4;
  KVXCHGFN pfnWrite4;
  KVXCHGFN pfnReadVertical;
  KVXCHGFN pfnCombine;
  KVXCHGCOMBINE4FN pfnCombine4;
  KVXCHGFN pfnKeyMask;
  KVXCHGFN pfnKeyBilinear;
  KVXCHGFN pfnReadArea;
  KVXCHGPIXEL pixel[4];
  BYTE* readPtr;
  LONG readBit;   // from the most significant bit, types below 8 bits
  BYTE* writePtr;
  LONG writeBit;
  ptrdiff_t rowOffset;  // bytes to the other row; the area reader: row length in pixels
  LONG hWeight;         // 0-16384, share of the right column (area reader: left edge)
  LONG vWeight;         // 0-16384, share of the second row (area reader: top edge)
  LONG areaWidth;       // 1/16384 pixel
  LONG areaHeight;
  DWORD modeByte;       // bits 16-23 of the final flags
  const RGBQUAD* srcColorTable;
  const RGBQUAD* dstColorTable;
  const BYTE* inverseMap;  // 32768-byte colour quantizer of a palette destination
  tKVDIBBLENDPARAMS blend;
  const BYTE* curve8;    // 256 entries or null
  const WORD* curve16;   // 65536 entries or null
  // Entries in srcColorTable: an index at or beyond it reads black.
  DWORD srcColorCount;
};

extern "C" {
KVAPI HRESULT KvXCHGGetFunctionPointers(LONG dstType, LONG srcType, LONG flags, tKVDIBXCHGPARAMS* record,
                                          const tKVDIBBLENDPARAMS* blend);
}

// The flags word after the preset rule (bits 0-3 value 1-4 replaced by the
// preset's bits), before the generic path is forced.
DWORD KvXchgApplyPreset(DWORD flags);
// Sets the source colour table of a record from a DIB (null when it has none).
void KvXchgSetSourceTable(tKVDIBXCHGPARAMS* record, const BITMAPINFOHEADER* dib);
