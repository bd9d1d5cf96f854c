// The halftone palette of palette displays. Drawing surfaces are 32-bit, so
// selecting and realising a palette changes nothing and says so.
#pragma once

#include "platform/gdi/palette.h"

extern "C" {
// A 256-entry palette: a 6 x 6 x 6 colour cube and a grey ramp.
PLATAPI HPALETTE CreateHalftonePalette(HDC dc);
// The palette selected before (the halftone palette when none was).
PLATAPI HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
// The number of entries that changed in the system palette: always 0.
PLATAPI UINT RealizePalette(HDC dc);
}
