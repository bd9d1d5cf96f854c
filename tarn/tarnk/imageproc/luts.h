// Look-up tables that map channel values: shared stock shapes, curves
// through control points, one table per channel applied in place, and the
// intensity-gain table of histogram equalization.
//
// A table for b-bit channels (1-16) has 2^b entries: bytes up to 8 bits,
// 16-bit values above.
#pragma once

#include <cstddef>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

// Stock shapes.
enum : int {
  KVLUT_ZERO = 1,
  KVLUT_IDENTITY = 2,
  KVLUT_FULL = 3,
  KVLUT_INVERT = 4,
  KVLUT_THRESHOLD = 5,
  KVLUT_THRESHOLD_INVERTED = 6,
  KVLUT_SQUARE = 7,
  KVLUT_SQUARE_INVERTED = 8,
};

struct KVLUTPOINT {
  float x;  // input, 0-1
  float y;  // output, 0-1
};

extern "C" {
// Shared and counted: every get is matched by a release. One thread at a time.
KVAPI void* KvDibGetStockLUT(int kind, int bits);
KVAPI HRESULT KvDibReleaseStockLUT(int kind, int bits);
// A new table through (0, 0), the points and (1, 1); free it with
// GlobalHandle, GlobalUnlock and GlobalFree.
KVAPI void* KvDibCreatePointLUT(int bits, int count, const KVLUTPOINT* points);
// Null tables leave their channel as it is.
KVAPI HRESULT KvDibChannelLUT(BITMAPINFOHEADER* dib, void* bits, const RECT* rect, const void* red,
                                const void* green, const void* blue, const void* alpha);
// Type 31 only: each pixel's colour channels scaled by table[L + 1] / (L + 1),
// L its intensity, overflow spread to the other channels.
KVAPI HRESULT KvDibLUT(BITMAPINFOHEADER* dib, void* bits, const RECT* rect, ptrdiff_t stride, const void* table,
                         DWORD extra);
// The rectangle is required.
KVAPI HRESULT KvDibEqualize(BITMAPINFOHEADER* dib, void* bits, const RECT* rect, ptrdiff_t stride);
}
