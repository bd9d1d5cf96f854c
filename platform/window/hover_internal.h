// Hover tracking of TrackMouseEvent (hover.cpp), for the input files.
#pragma once

#include "platform/window/wnd_internal.h"

// Starts (or restarts) hover tracking of a window; `ms` may be HOVER_DEFAULT.
// Call on the window's thread.
bool PlatHoverStart(HWND hwnd, DWORD ms);
void PlatHoverCancel(HWND hwnd);
// The window whose hover is tracked (NULL: none) and its hover time.
HWND PlatHoverWindow(DWORD* ms);
// Window lock held: the cursor moved to a screen point.
void PlatHoverCursorMoved(POINT p);
// Window lock held: a window (and its children) goes away.
void PlatHoverForget(HWND hwnd);
