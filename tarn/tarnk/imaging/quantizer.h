// The colour quantizer: a 32 KB inverse colour map from 5:5:5 colour cells to
// the indices of a palette picture's colour table, and palettes derived from
// the colours of a picture.
#pragma once

#include <cstddef>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KV_QUANTIZER_CELLS 32768

extern "C" {
// The map is a locked movable global block; free it with KvDibFreeColorQuantizer.
KVAPI HRESULT KvDibCreateColorQuantizer(BYTE** out, const BITMAPINFOHEADER* dib);
KVAPI HRESULT KvDibQuantizePalette(BITMAPINFOHEADER* dst, const BITMAPINFOHEADER* src, void* srcPixels,
                                     const RECT* srcRect, ptrdiff_t srcStride, DWORD flags);
}
// Unlocks and frees a quantizer (null is accepted).
void KvDibFreeColorQuantizer(BYTE* quantizer);
