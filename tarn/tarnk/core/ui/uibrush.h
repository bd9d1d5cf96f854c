// Brushes and pens of the interface colours, made on first request and kept
// by the kernel until the system colours change or the kernel shuts down;
// callers never delete them.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

// Brush ids beyond the colour ids: the kernel's bitmap pattern, and sixteen
// 8 x 8 monochrome patterns (first: the 50% checkerboard).
#define KVUIBRUSH_BITMAP 10000
#define KVUIBRUSH_PATTERN_FIRST 10001
#define KVUIBRUSH_PATTERN_LAST 10016

// Pen styles.
#define KVUIPEN_SOLID 0
#define KVUIPEN_DOT 1
#define KVUIPEN_PALE 2

extern "C" {
// Colour ids 0-24 and 100-161 give solid brushes; any other id, or a brush
// that cannot be made, gives the stock black brush.
KVAPI HBRUSH KvGetUIBrush(int id);
// One-pixel pens of colour ids 0-24 and 100-161; the stock black pen for
// other ids or styles.
KVAPI HPEN KvGetUIPenWithStyle(int colourId, int style);
}

// The pale variant of a colour that style 2 pens draw in.
COLORREF KvUIPaleColour(COLORREF colour);
// Deletes every brush and pen made here; the next request makes them again.
void KvUIBrushes_Free();
