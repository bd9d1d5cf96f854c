// The kernel's toolbar helpers.
#include "tarnk/core/ui/toolbar.h"

#include <algorithm>

#include "platform/window/commctrl.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"

extern "C" HWND KvCreateToolbarEmpty(HKVLANG lang, HWND parent, DWORD style, UINT id) {
  // The menu parameter of CreateWindowExW carries the control id of a child window, hence the
  // cast.
  HWND toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, style, 0, 0, 0, 0, parent,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), KvLang_InstFromLang(lang), nullptr);
  // The system's callers gave the 32-bit record size; the control reads
  // native records either way.
  if (toolbar) SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, TBBUTTON_SIZE32, 0);
  return toolbar;
}

// Adds the widths as if the buttons stood in one row: 24, 8 and 24 wide, each 22 high, give 56 by
// 22. The size is cleared before the toolbar is checked, so a null toolbar still leaves 0, 0
// behind.
extern "C" BOOL KvGetToolbarSize(HWND toolbar, SIZE* size) {
  if (!size) return FALSE;
  *size = SIZE{0, 0};
  if (!toolbar) return FALSE;
  const LRESULT count = SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    TBBUTTON button{};
    RECT r{};
    // A button that cannot be read is left out of the sum and does not fail the call.
    if (!SendMessageW(toolbar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button))) continue;
    if (button.fsState & TBSTATE_HIDDEN) continue;
    if (!SendMessageW(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r))) continue;
    size->cx += r.right - r.left;
    size->cy = std::max<LONG>(size->cy, r.bottom - r.top);
  }
  return TRUE;
}
