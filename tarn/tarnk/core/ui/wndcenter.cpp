/*
 * Works out a window's new top-left corner in screen coordinates and moves it there, size
 * unchanged. The reference rectangle comes first, then the mode picks the corner, a child's corner
 * is made relative to its parent, and the result is pushed onto the desktop before the move.
 */
#include "tarnk/core/ui/wndcenter.h"

#include "platform/window.h"
#include "tarnk/core/ui/desktoprect.h"

namespace {

// The rectangle the window is placed against, in screen coordinates.
RECT ReferenceRect(HWND reference, DWORD flags) {
  RECT r{};
  if (!reference) {
    SetRect(&r, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  } else if (flags & KVWNDCENTER_CLIENT) {
    GetClientRect(reference, &r);
    MapWindowPoints(reference, nullptr, reinterpret_cast<LPPOINT>(&r), 2);
  } else {
    GetWindowRect(reference, &r);
  }
  return r;
}

}  // namespace

extern "C" BOOL KvWndCenter(HWND window, HWND reference, const POINT* point, DWORD flags) {
  if (!IsWindow(window)) return FALSE;
  HWND parent = GetParent(window);
  if (flags & KVWNDCENTER_PARENT) reference = (parent && !IsIconic(parent)) ? parent : nullptr;
  const RECT ref = ReferenceRect(reference, flags);

  RECT self{};
  GetWindowRect(window, &self);
  const LONG width = self.right - self.left, height = self.bottom - self.top;
  LONG x = (ref.left + ref.right - width) / 2;
  LONG y = (ref.top + ref.bottom - height) / 2;
  switch (flags & KVWNDCENTER_MODE_MASK) {
    case KVWNDCENTER_UPPER_THIRD:
      // With a reference 900 high and a window of 300, the top lands at 300 - 100 = 200 below the
      // reference's top.
      y = ref.top + ((ref.bottom - ref.top) / 3 - height / 3);
      break;
    case KVWNDCENTER_ON_CURSOR: {
      POINT cursor{};
      GetCursorPos(&cursor);
      x = cursor.x - width / 2;
      y = cursor.y - height / 2;
      break;
    }
    case KVWNDCENTER_ON_POINT:
      // Without a point the window stays centred over the reference.
      if (point) {
        x = point->x - width / 2;
        y = point->y - height / 2;
      }
      break;
    default:
      break;
  }
  // GetParent also returns a popup's owner, and popups are placed in screen coordinates, so the
  // style is tested before the origin comes off.
  if (reference && reference == parent && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) {
    x -= ref.left;
    y -= ref.top;
  }

  RECT placed{x, y, x + width, y + height};
  KvForceRectOntoDesktop(&placed, 0, 0);
  return SetWindowPos(window, nullptr, placed.left, placed.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
