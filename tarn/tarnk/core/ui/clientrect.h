// The client rectangle with the room of the window's scroll bars.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// The client rectangle, widened by a vertical scroll bar's width with
// WS_VSCROLL and heightened by a horizontal one's height with WS_HSCROLL.
KVAPI BOOL KvGetRealClientRect(HWND window, LPRECT rect);
}
