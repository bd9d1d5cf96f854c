// Direct row loops for the raster operations drawing uses most, on 32-bit
// rows with a solid (or no) pattern. Each gives the bits the general
// evaluator (GdiRop3) gives.
#pragma once

#include <cstdint>

#include "platform/gdi/gdidefs.h"

// Applies rop to n pixels: d[i] = GdiRop3(rop, p, s[i], d[i]) & mask, with a
// null s read as zeros. Returns false, leaving the row alone, when rop has no
// direct loop. Source and destination rows must not overlap.
bool GdiRopRow(DWORD rop, uint32_t* d, const uint32_t* s, uint32_t p, int n, uint32_t mask);

// n pixels set to v: the store loop of solid fills.
void GdiFillRow32(uint32_t* d, uint32_t v, int n);
