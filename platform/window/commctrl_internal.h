// Registration of the common controls (commctrl.h) with the window layer.
#pragma once

#include "platform/types.h"
#include "platform/window/commctrl.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"

// Registers "tooltips_class32", "ToolbarWindow32" and "SysTabControl32" once; the class lookup
// calls it, so the controls exist without InitCommonControls.
void PlatRegisterCommonControlClasses();
void PlatRegisterTooltipClass();
void PlatRegisterToolbarClass();
void PlatRegisterTabClass();
void PlatRegisterHeaderClass();
void PlatRegisterListViewClass();
void PlatRegisterTreeViewClass();
void PlatRegisterTrackbarClass();

// Slot 0 of a common control holds its state record, made on WM_NCCREATE and
// freed on WM_NCDESTROY. Returns the record for any other message; null for
// those two or before the record exists, when the caller hands the message to
// DefWindowProcW.
template <class State>
State* PlatControlStateFor(HWND h, UINT m) {
  if (m == WM_NCCREATE) {
    SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new State));
    return nullptr;
  }
  auto* st = reinterpret_cast<State*>(GetWindowLongPtrW(h, 0));
  if (m == WM_NCDESTROY) {
    delete st;
    SetWindowLongPtrW(h, 0, 0);
    return nullptr;
  }
  return st;
}
void PlatRegisterComboBoxExClass();
void PlatRegisterAnimateClass();

// Fills the record's header (from, id, code) and sends it to the control's
// parent as WM_NOTIFY; 0 without a parent.
LRESULT PlatSendNotify(HWND from, UINT code, NMHDR* record);

// WM_PAINT of a common control: into the DC in wParam when there is one (a
// drawing asked for by its owner), else through BeginPaint.
LRESULT PlatCommonControlPaint(HWND h, WPARAM w, void (*paint)(HWND, HDC));
