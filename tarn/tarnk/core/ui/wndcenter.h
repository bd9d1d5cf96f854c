// Positioning a window over a reference (its parent, another window or the
// screen), on the mouse cursor or on a point, kept on the desktop.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

// Flags of KvWndCenter: the mode in the low four bits, and where the
// reference rectangle comes from.
#define KVWNDCENTER_MODE_MASK 0x000F
#define KVWNDCENTER_CENTER 0        // centre over the reference (also 4-15)
#define KVWNDCENTER_UPPER_THIRD 1   // centred across, top at a third of the free height
#define KVWNDCENTER_ON_CURSOR 2     // centred on the mouse cursor
#define KVWNDCENTER_ON_POINT 3      // centred on the point given
#define KVWNDCENTER_CLIENT 0x1000   // the reference's client area, not its window rectangle
#define KVWNDCENTER_PARENT 0x8000   // the reference is the parent (the screen when none or minimised)

extern "C" {
// Moves the window (no sizing, activation or z-order change); returns the
// result of the move.
KVAPI BOOL KvWndCenter(HWND window, HWND reference, const POINT* point, DWORD flags);
}
