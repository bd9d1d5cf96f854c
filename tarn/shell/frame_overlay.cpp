// The busy overlay: a transparent child over the frame that takes the input
// while jobs block the user interface. Nested shows make one overlay.
#include "platform/window/menu.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "shell/splash.h"
#include "shell/standins/neighbours.h"
#include "trackview/trackview.h"

namespace {

// Blocks the frame while jobs run and gives it back afterwards. busyCount pairs the calls: the
// first show creates the overlay, takes the focus and greys the menu bar, and the last hide undoes
// this. Plexi_WndProc serves the overlay and turns Escape into an IDCANCEL command to the frame.
void EnableMenuBar(HWND frameWindow, bool enable) {
  HMENU menu = GetMenu(frameWindow);
  if (!menu) return;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) EnableMenuItem(menu, i, MF_BYPOSITION | (enable ? MF_ENABLED : MF_GRAYED));
  DrawMenuBar(frameWindow);
}

}  // namespace

void Frame_ShowBusyOverlay(tKVFRAME* frame, BOOL fast) {
  // Only the step from 0 to 1 goes on, so the fast argument of a nested call has no effect.
  if (++frame->busyCount > 1) return;
  // Paints everything at once, before the overlay lies on top.
  RedrawWindow(frame->frameWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  frame->busyOverlay = CreateWindowExW(WS_EX_TRANSPARENT, KVFRAME_PLEXI_CLASS, nullptr, WS_CHILD | WS_VISIBLE, 0, 0,
                                       frame->clientWidth, frame->workBottom, frame->frameWindow, nullptr,
                                       App_State().instance, nullptr);
  if (frame->busyOverlay) {
    SetWindowPos(frame->busyOverlay, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // Read before SetFocus, or the overlay itself would be remembered.
    frame->overlayFocus = GetFocus();
    SetFocus(frame->busyOverlay);
  }
  if (fast) TrackView_BeginFastDraw(frame->trackView);
  EnableMenuBar(frame->frameWindow, false);
}

void Frame_HideBusyOverlay(tKVFRAME* frame) {
  if (frame->busyCount <= 0) return;
  if (--frame->busyCount > 0) return;
  TrackView_DropBackBuffer(frame->trackView);
  if (frame->busyOverlay) {
    HWND overlay = frame->busyOverlay;
    // Cleared before DestroyWindow, whose messages run at once, so Frame_OnSize cannot meet a
    // dying overlay.
    frame->busyOverlay = nullptr;
    DestroyWindow(overlay);
  }
  App_HideSplash();
  if (App_HasMode(APPMODE_FRAME_ACTIVE)) SetFocus(frame->frameWindow);
  // Comes after the frame's SetFocus so that the earlier focus window wins, provided it still
  // exists.
  if (frame->overlayFocus && IsWindow(frame->overlayFocus)) SetFocus(frame->overlayFocus);
  frame->overlayFocus = nullptr;
  EnableMenuBar(frame->frameWindow, true);
  if (frame->deferredActivation) {
    frame->deferredActivation = 0;
    // Posted, so the activation is handled after this function has finished.
    PostMessageW(frame->frameWindow, WM_FRAME_ACTIVATE, 1, 0);
  }
  MixerWnd_Invalidate();
}

LRESULT CALLBACK Plexi_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVFRAME* frame = Frame_Context();
  switch (msg) {
    case WM_CREATE:
    case WM_DESTROY:
    case 0x007B:  // WM_CONTEXTMENU
      return 0;
    case WM_SIZE:
      if (frame && frame->progressDialog) {
        RECT r{}, d{};
        GetClientRect(hwnd, &r);
        GetWindowRect(frame->progressDialog, &d);
        int w = d.right - d.left, h = d.bottom - d.top;
        // An overlay of 1000 by 700 and a dialog of 400 by 100 give x 300 and y 200, centred
        // across and a third of the way down.
        POINT pt{(r.right - w) / 2, (r.bottom - h) / 3};
        ClientToScreen(hwnd, &pt);
        SetWindowPos(frame->progressDialog, HWND_TOP, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
      }
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE && frame) {
        SendMessageW(frame->frameWindow, WM_COMMAND, IDCANCEL, 0);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
