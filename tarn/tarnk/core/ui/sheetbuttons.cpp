/*
 * Turns a property sheet's OK and Cancel pair into a lone OK button, reaching the sheet as the
 * page's parent.
 */
#include "tarnk/core/ui/sheetbuttons.h"

#include "platform/window.h"

void KvSheet_SingleOkButton(HWND page) {
  HWND sheet = GetParent(page);
  HWND cancel = GetDlgItem(sheet, IDCANCEL), ok = GetDlgItem(sheet, IDOK);
  // Its own visible style: the sheet itself may not be shown yet.
  if (!cancel || !ok || !(GetWindowLongPtrW(cancel, GWL_STYLE) & WS_VISIBLE)) return;
  RECT r;
  GetWindowRect(cancel, &r);
  // SetWindowPos places a child in its parent's client coordinates, so the screen rectangle is
  // converted first.
  MapWindowPoints(nullptr, sheet, reinterpret_cast<POINT*>(&r), 2);
  ShowWindow(cancel, SW_HIDE);
  SetWindowPos(ok, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowLongPtrW(sheet, GWL_EXSTYLE, GetWindowLongPtrW(sheet, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_CONTEXTHELP));
}
