// Shared input state of the window layer (guarded by the window lock).
#pragma once

#include "platform/window/wnd_internal.h"

struct PlatInputState {
  POINT cursor{0, 0};
  bool clipped = false;
  RECT clip{};
  HCURSOR current = nullptr;
  int showCount = 0;
  HWND capture = nullptr;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND tracked = nullptr;  // TrackMouseEvent(TME_LEAVE)
  DWORD trackFlags = 0;
  BYTE asyncKeys[256]{};
  BYTE keys[256]{};  // as the window thread last saw them
  UINT doubleClickMs = 500;
  // The last button press, for double-clicks.
  HWND lastDownWnd = nullptr;
  UINT lastDownMsg = 0;
  WORD lastDownButton = 0;  // which X button, for X-button double-clicks
  DWORD lastDownTime = 0;
  POINT lastDownPt{0, 0};
};

PlatInputState& PlatInput();
// The MK_ flags of the mouse buttons and keys held now (window lock held).
WPARAM PlatMouseKeys();
