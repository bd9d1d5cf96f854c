// The GUI thread's message loop, the per-message pipeline and the pump that
// keeps periodic work going while a menu or a system dialog is up.
#include "platform/threads/thread.h"
#include "platform/unicode.h"
#include "platform/window/input.h"
#include "platform/window/wnd.h"
#include "platform/window/winuser.h"
#include "platform/window/dialog.h"
#include "platform/window/sysmessages.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/keys.h"
#include "shell/standins/neighbours.h"

namespace {

bool IsMouseMessage(UINT m) {
  return (m >= WM_MOUSEFIRST && m <= WM_MOUSEFIRST + 13) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMOUSEMOVE + 9);
}

bool BusyOverlayUp() {
  tKVFRAME* frame = App_State().frame;
  return frame && frame->busyCount > 0;
}

// 1 when the idle callback took the message.
bool IdleTakes(MSG* msg) {
  tKVAPPSTATE& s = App_State();
  return s.idle && s.idle(msg, s.idleData) != 0;
}

// The frame's own modeless dialog that holds the activation and the
// message's window (the start page, say), when it is not the hooked one:
// its keys (Tab, Esc, Enter) work the dialog as they would alone.
HWND ActiveModelessDialog(const MSG* msg) {
  tKVAPPSTATE& s = App_State();
  if (!msg->hwnd || !s.frameWindow || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return nullptr;
  HWND top = GetAncestor(msg->hwnd, GA_ROOT);
  if (!top || top == s.frameWindow || top == s.hookDialog || top != GetActiveWindow()) return nullptr;
  if (GetWindow(top, GW_OWNER) != s.frameWindow) return nullptr;
  WCHAR name[16] = {};
  GetClassNameW(top, name, 16);
  return lstrcmpW(name, WC_DIALOG) == 0 ? top : nullptr;
}

}  // namespace

void App_PreTranslateMessage(MSG* msg) {
  tKVAPPSTATE& s = App_State();
  if (s.tracked && IsMouseMessage(msg->message) && msg->hwnd != s.tracked) {
    MSG leave = *msg;
    leave.hwnd = s.tracked;
    leave.message = WM_MOUSELEAVE;
    leave.lParam = -1;
    s.tracked = nullptr;
    DispatchMessageW(&leave);
  }
  if (!BusyOverlayUp()) {
    tKVFRAME* frame = s.frame;
    if (Keys_TranslateMessage(frame ? frame->activeViewId : 0, msg)) return;
  }
  if (msg->message == WM_KEYF1) return;
  if (HWND modeless = ActiveModelessDialog(msg); modeless && IsDialogMessageW(modeless, msg)) return;
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) Dock_EscapeToActive(msg);
  if (s.hookDialog && App_IsDialogMessage(s.hookDialog, msg, FALSE)) return;
  TranslateMessage(msg);
  DispatchMessageW(msg);
}

int App_MessageLoop() {
  tKVAPPSTATE& s = App_State();
  MSG msg{};
  if (!GetMessageW(&msg, nullptr, 0, 0)) return static_cast<int>(msg.wParam);
  for (;;) {
    if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
    App_PreTranslateMessage(&msg);
    App_FlushUpdates();
    while (s.idle || s.timed) {
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
        if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
        if (!IdleTakes(&msg)) App_PreTranslateMessage(&msg);
        App_FlushUpdates();
        continue;
      }
      if (IdleTakes(nullptr)) continue;
      if (s.timed) App_WaitPeriodic();
      else WaitMessage();
    }
    if (!App_WaitMouseLeave(&msg, PM_REMOVE) && !GetMessageW(&msg, nullptr, 0, 0))
      return static_cast<int>(msg.wParam);
  }
}

LRESULT App_BusyPump(WPARAM, BOOL anyThread, HWND window) {
  tKVAPPSTATE& s = App_State();
  if (!anyThread && GetWindowThreadProcessId(window, nullptr) != s.guiThreadId) return 0;
  if (s.tracked) App_CheckMouseLeave();
  App_FlushUpdates();
  while (s.timed) {
    MSG msg{};
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (msg.message != WM_TIMER && msg.message != WM_ENTERIDLE) break;
      PeekMessageW(&msg, nullptr, msg.message, msg.message, PM_REMOVE);
      // A queued WM_ENTERIDLE would only start this pump again inside itself.
      if (msg.message == WM_TIMER) DispatchMessageW(&msg);
      continue;
    }
    App_WaitPeriodic();
  }
  return 0;
}
