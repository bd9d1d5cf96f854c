#pragma once

#include "platform/types.h"

// The window has the scroll-bar style of `bar` (SB_HORZ, SB_VERT) and a
// non-empty range on it.
bool KvWheel_CanScroll(HWND hwnd, int bar);
