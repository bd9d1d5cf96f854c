/*
 * Finds dialog controls by id and moves, sizes, enables, shows or tests them. RectIn supplies
 * rectangles in the client coordinates of a chosen window, the form SetWindowPos expects for a
 * child window. Controls that are not found are passed over in the list functions and make the
 * single-control functions return FALSE.
 */
#include "tarnk/core/ui/dlgcontrols.h"

#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"

namespace {

constexpr UINT kKeepSize = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
constexpr UINT kKeepPlace = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;

// The window rectangle of a window in the client coordinates of another.
RECT RectIn(HWND window, HWND clientOf) {
  RECT r{};
  GetWindowRect(window, &r);
  // The null source stands for screen coordinates, and the count of 2 converts the rectangle's two
  // corners as points.
  MapWindowPoints(nullptr, clientOf, reinterpret_cast<LPPOINT>(&r), 2);
  return r;
}

bool IsClass(HWND window, LPCWSTR name) {
  WCHAR cls[64];
  // A null window is simply no match, so callers may pass the results of GetFocus and GetParent
  // unchecked.
  return window && GetClassNameW(window, cls, 64) > 0 && lstrcmpiW(cls, name) == 0;
}

}  // namespace

extern "C" BOOL KvDlgDeltaControlMove(HWND dialog, int id, int dx, int dy) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return FALSE;
  RECT r = RectIn(control, dialog);
  // The two zeros are ignored because kKeepSize holds SWP_NOSIZE.
  return SetWindowPos(control, nullptr, r.left + dx, r.top + dy, 0, 0, kKeepSize);
}

extern "C" BOOL KvDlgDeltaControlSize(HWND dialog, int id, int dw, int dh) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return FALSE;
  RECT client{};
  GetClientRect(control, &client);
  return SetWindowPos(control, nullptr, 0, 0, client.right + dw, client.bottom + dh, kKeepPlace);
}

extern "C" void KvDlgEnableControls(HWND dialog, const int* ids, int count, BOOL enable) {
  // A null list or a count of zero or less does nothing.
  for (int i = 0; ids && i < count; ++i) {
    if (HWND control = GetDlgItem(dialog, ids[i])) EnableWindow(control, enable);
  }
}

extern "C" void KvDlgShowControls(HWND dialog, const int* ids, int count, BOOL show) {
  for (int i = 0; ids && i < count; ++i) {
    if (HWND control = GetDlgItem(dialog, ids[i])) ShowWindow(control, show ? SW_SHOWNA : SW_HIDE);
  }
}

extern "C" int KvDlgWhichRadioButton(HWND dialog, int first, int last, int def) {
  // The ids of the group must run without a break in meaning from first to last, as every number
  // between is asked. When first is above last, the default comes back.
  for (int id = first; id <= last; ++id) {
    if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) return id;
  }
  return def;
}

extern "C" BOOL KvDlgGetControlRect(HWND dialog, HWND control, int id, LPRECT rect) {
  if (!rect) return FALSE;
  // A given control wins, and the id is then not looked at. The IsWindow test below also turns
  // away a handle whose window is gone.
  if (!control) control = GetDlgItem(dialog, id);
  if (!control || !IsWindow(control)) {
    *rect = RECT{};
    return FALSE;
  }
  *rect = RectIn(control, dialog);
  return TRUE;
}

extern "C" BOOL KvIsMouseInControl(HWND dialog, int id, int x, int y, BOOL inClient) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return FALSE;
  RECT r{};
  if (inClient) r = RectIn(control, dialog);
  else GetWindowRect(control, &r);
  return PtInRect(&r, POINT{x, y});
}

extern "C" BOOL KvDlgUndropComboBox(HWND) {
  HWND focus = GetFocus();
  HWND combo = nullptr;
  // In a combo box with an edit field, the focus sits on that child and not on the combo box, so
  // the parent's class is checked as well.
  if (IsClass(focus, u"ComboBox")) combo = focus;
  else if (IsClass(focus, u"Edit") && IsClass(GetParent(focus), u"ComboBox")) combo = GetParent(focus);
  if (!combo || !SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) return FALSE;
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
  return TRUE;
}

extern "C" BOOL KvSetHorizHookControlPos(HWND hook, HWND mainDialog, int hookId, int mainId) {
  if (!mainDialog) mainDialog = GetParent(hook);
  HWND hookControl = GetDlgItem(hook, hookId);
  HWND mainControl = GetDlgItem(mainDialog, mainId);
  if (!hookControl || !mainControl) return FALSE;
  RECT own = RectIn(hookControl, hook);
  // Both rectangles are taken in the hook's client coordinates, so they can be mixed. A main
  // control from 40 to 240 there gives left 40 and width 200, while top and height stay the hook
  // control's own.
  RECT target = RectIn(mainControl, hook);
  return SetWindowPos(hookControl, nullptr, target.left, own.top, target.right - target.left, own.bottom - own.top,
                      SWP_NOZORDER | SWP_NOACTIVATE);
}

extern "C" BOOL KvLineupHookWithMainDialog(HWND hook, HWND mainDialog) {
  if (!mainDialog) mainDialog = GetParent(hook);
  RECT own{}, target{};
  if (!GetWindowRect(hook, &own) || !GetWindowRect(mainDialog, &target)) return FALSE;
  if (own.right >= target.right) return TRUE;
  // The left edge stays, so the width is counted from it: a hook starting at 100 and a main dialog
  // ending at 500 give 400.
  return SetWindowPos(hook, nullptr, 0, 0, target.right - own.left, own.bottom - own.top, kKeepPlace);
}
