// Keeping rectangles on the visible desktop: moving a rectangle into its
// monitor's work area, placing a pop-up beside an anchor, and telling
// whether a window's caption can still be grabbed.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// Moves (never resizes) the rectangle into the work area of its monitor,
// keeping the margins from the area's edges; a rectangle larger than the
// area ends aligned to its left (top) side.
KVAPI void KvForceRectOntoDesktop(LPRECT rect, int marginX, int marginY);
// Places the pop-up, keeping its size, diagonally beside the anchor toward
// the centre of the anchor's work area, then keeps it on the desktop.
KVAPI void KvForcePopupRectOntoDesktop(LPRECT popup, const RECT* anchor, int marginX, int marginY);
// Whether enough of the caption strip at the top of the window rectangle
// (screen coordinates) shows on some monitor to grab it.
KVAPI BOOL KvIsWindowCaptionVisible(const RECT* windowRect);
}

// The work area of the monitor of the rectangle (the primary monitor when
// the rectangle is on none); the screen's clip box when monitors cannot be
// read.
void KvWorkAreaForRect(const RECT* rect, RECT* area);
