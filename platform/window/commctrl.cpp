// InitCommonControls(Ex): the common controls register themselves with the
// window layer's class lookup, so these only make sure it has happened.
#include "platform/window/commctrl.h"

#include <mutex>

#include "platform/lasterror.h"
#include "platform/window/commctrl_internal.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"

void PlatRegisterCommonControlClasses() {
  // The class lookup calls this with the window lock held; taking it first
  // here too keeps one lock order for callers of InitCommonControls.
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  static std::once_flag once;
  std::call_once(once, [] {
    PlatRegisterTooltipClass();
    PlatRegisterToolbarClass();
    PlatRegisterTabClass();
    PlatRegisterHeaderClass();
    PlatRegisterListViewClass();
    PlatRegisterTreeViewClass();
    PlatRegisterTrackbarClass();
    PlatRegisterComboBoxExClass();
    PlatRegisterAnimateClass();
  });
}

extern "C" void InitCommonControls() { PlatRegisterCommonControlClasses(); }

extern "C" BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
  if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PlatRegisterCommonControlClasses();
  return TRUE;
}

LRESULT PlatCommonControlPaint(HWND h, WPARAM w, void (*paint)(HWND, HDC)) {
  if (w) {
    paint(h, reinterpret_cast<HDC>(w));
    return 0;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  paint(h, dc);
  EndPaint(h, &ps);
  return 0;
}

LRESULT PlatSendNotify(HWND from, UINT code, NMHDR* record) {
  HWND parent = GetParent(from);
  record->hwndFrom = from;
  record->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(from));
  record->code = code;
  return parent ? SendMessageW(parent, WM_NOTIFY, record->idFrom, reinterpret_cast<LPARAM>(record)) : 0;
}
