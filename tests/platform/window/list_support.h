// Helpers of the list and combo box tests: strings as LPARAMs, the
// notifications a parent heard, keys, and where a list's item is.
#pragma once

#include <vector>

#include "platform/win32.h"
#include "win_support.h"

namespace list_test {

inline LPARAM Str(const char16_t* s) { return reinterpret_cast<LPARAM>(s); }

// The notification codes `parent` got from control `id`, in order.
inline std::vector<int> NotesOf(HWND parent, int id) {
  std::vector<int> out;
  for (const win_test::Logged& l : win_test::Log())
    if (l.hwnd == parent && l.msg == WM_COMMAND && LOWORD(l.wParam) == id) out.push_back(HIWORD(l.wParam));
  return out;
}

// Presses and releases a key, then dispatches what it made.
inline void Key(UINT vk) {
  Plat_InjectKey(vk, true);
  Plat_InjectKey(vk, false);
  win_test::Pump();
}

// The screen centre of a list's item.
inline POINT ItemPoint(HWND list, int i) {
  RECT r{};
  SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(list, &p);
  return p;
}

}  // namespace list_test
