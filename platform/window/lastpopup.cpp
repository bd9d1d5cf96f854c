// GetLastActivePopup: activation raises a window to the top of the z-order,
// so of a window and the pop-ups it owns, the one highest in the z-order is
// the one that was active last.
#include "platform/window/wnd.h"

namespace {

struct Search {
  HWND owner;
  HWND found;
};

BOOL CALLBACK Visit(HWND h, LPARAM data) {
  auto* s = reinterpret_cast<Search*>(data);
  if (h == s->owner || (GetWindow(h, GW_OWNER) == s->owner && IsWindowVisible(h))) {
    s->found = h;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

extern "C" HWND GetLastActivePopup(HWND hwnd) {
  if (!IsWindow(hwnd)) return nullptr;
  Search s{hwnd, hwnd};
  EnumWindows(Visit, reinterpret_cast<LPARAM>(&s));
  return s.found;
}
