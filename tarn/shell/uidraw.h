// Drawing calls the program's own views share: frames as bands, filling
// around an inner rectangle, and centred labels.
#pragma once

#include "platform/types.h"
#include "platform/gdi/gdidefs.h"

// A frame of `side` pixels left and right and `band` pixels top and bottom,
// drawn with the raster operation; a frame that would meet itself fills the
// whole rectangle.
void UI_DrawFrameRect(HDC dc, const RECT* rect, int side, int band, DWORD rop);
// Fills the parts of `outer` around `inner` with the background colour.
void UI_FillBands(HDC dc, const RECT* outer, const RECT* inner);
// Centred both ways in user-interface font 104, or 110 when the text is too
// wide for it; opaque and clipped to the rectangle.
void UI_DrawCenteredText(HDC dc, LPCWSTR text, const RECT* rect);
