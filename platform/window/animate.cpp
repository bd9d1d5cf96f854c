// The animation control: a placeholder window that answers the ACM_
// messages. Without a clip reader nothing opens and nothing plays, so
// callers that start a clip carry on without the animation.
#include "platform/window/animate.h"

#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window/commctrl_internal.h"
#include "platform/window/dialog.h"
#include "platform/window/wndclass_internal.h"

namespace {

void AnimatePaint(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (!(GetWindowLongW(h, GWL_STYLE) & ACS_TRANSPARENT)) {
    RECT r{};
    GetClientRect(h, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  }
  EndPaint(h, &ps);
}

LRESULT CALLBACK AnimateProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case ACM_OPENW: return FALSE;
    case ACM_PLAY: return FALSE;
    case ACM_STOP: return TRUE;
    case ACM_ISPLAYING: return FALSE;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: AnimatePaint(h); return 0;
    case WM_NCHITTEST: return HTTRANSPARENT;
    default: return DefWindowProcW(h, m, w, l);
  }
}

}  // namespace

void PlatRegisterAnimateClass() {
  PlatRegisterSystemClass(ANIMATE_CLASSW, AnimateProc, 0, 0, LoadCursorW(nullptr, IDC_ARROW), nullptr);
}
