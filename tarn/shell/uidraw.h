// Drawing calls the program's own views share: frames as bands, filling
// around an inner rectangle, and centred labels.
#pragma once

#include "platform/types.h"
#include "platform/gdi/gdidefs.h"
#include "platform/gdi/imagelist.h"

// A frame of `side` pixels left and right and `band` pixels top and bottom,
// drawn with the raster operation; a frame that would meet itself fills the
// whole rectangle.
void UI_DrawFrameRect(HDC dc, const RECT* rect, int side, int band, DWORD rop);
// Fills the parts of `outer` around `inner` with the background colour.
void UI_FillBands(HDC dc, const RECT* outer, const RECT* inner);
// Centred both ways in user-interface font 104, or 110 when the text is too
// wide for it; opaque and clipped to the rectangle.
void UI_DrawCenteredText(HDC dc, LPCWSTR text, const RECT* rect);

// A button's edge for its state: the toolbar theme's button when themes are
// on, else a sunken edge when pressed or checked and a raised one when hot.
void UI_DrawButtonFrame(HDC dc, const RECT* rect, BOOL enabled, BOOL hot, BOOL pressed, BOOL checked);
// A whole glyph button: checked ones on the checkerboard, the frame, then
// the image at (x, y) from the hot list when hot, pressed or checked, moved
// one pixel down-right when pressed or checked; a disabled image from the
// disabled list, or embossed from the normal one's mask.
void UI_DrawButtonFace(HDC dc, const RECT* rect, int x, int y, int image, HIMAGELIST normal, HIMAGELIST hot,
                       HIMAGELIST disabled, BOOL enabled, BOOL isHot, BOOL pressed, BOOL checked);
// The toolbar theme's button state of a button (1 normal .. 6 hot checked).
int UI_ButtonThemeState(BOOL enabled, BOOL hot, BOOL pressed, BOOL checked);
