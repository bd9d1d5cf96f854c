// Windows run modally by a nested loop of the GUI thread, and the dialog
// message test shared by the loops.
#include <cstring>

#include "dialogs/meterloom/meterloom.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "shell/standins/neighbours.h"

// Runs a window modally by pumping the GUI thread's messages in a nested loop.
// App_RunModalDialogAt creates and places a dialog and passes it to App_RunModalWindow, which
// records the run in the application state and enters RunLoop. There HandleQueued deals with one
// message and AfterMessage checks whether the window still goes on. App_EndModalWindow leaves the
// result in the shared state and hides the window or ends the dialog, which the loop then notices.
// One run is possible at a time: a second gets -1.
int App_SetModalHookWindow(HWND dialog) {
  tKVAPPSTATE& s = App_State();
  s.hookDialog = dialog;
  // The key window goes with its dialog, so later messages are not compared with a stale handle.
  if (!dialog) s.keyWindow = nullptr;
  return 1;
}

int App_SetModalKeyWindow(HWND window) {
  App_State().keyWindow = window;
  return 1;
}

// TRUE means the message was used up and must not be dispatched again. The key window has first
// claim on its keys: FALSE sends them to it by normal dispatch instead of letting the dialog use
// them for navigation.
BOOL App_IsDialogMessage(HWND dialog, MSG* msg, BOOL custom) {
  HWND keys = App_State().keyWindow;
  if (keys && msg->hwnd == keys) {
    // Asked for each key with the message itself, so the window can answer differently from key to
    // key.
    if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) &&
        (SendMessageW(keys, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) & DLGC_WANTALLKEYS))
      return FALSE;
    if (msg->message >= WM_SYSKEYDOWN && msg->message <= WM_SYSCHAR) return FALSE;
  }
  if (custom) return static_cast<BOOL>(SendMessageW(dialog, WM_APP_DIALOG_MESSAGE, 0, reinterpret_cast<LPARAM>(msg)));
  return IsDialogMessageW(dialog, msg);
}

namespace {

bool IsButtonDown(UINT m) {
  return m == WM_NCLBUTTONDOWN || m == WM_NCRBUTTONDOWN || m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN;
}

// A message without a window has a null handle and counts as outside.
bool IsModalOrChild(HWND modal, HWND w) { return w == modal || (w && IsChild(modal, w)); }

// The drop-down list of a combo box is not a child of the dialog that holds the combo box, so
// IsModalOrChild misses it. Without this test a click in the list would close the popup.
bool IsDropDownList(HWND w) {
  WCHAR name[32] = {};
  GetClassNameW(w, name, 32);
  return lstrcmpW(name, u"ComboLBox") == 0;
}

// The message's screen point: client coordinates for client messages,
// screen coordinates for non-client ones.
POINT MessagePoint(const MSG& m) {
  // The signed macros matter: points on a monitor left of or above the primary one are negative.
  POINT pt{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
  if (m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN) ClientToScreen(m.hwnd, &pt);
  return pt;
}

LONG StoredResult(HWND window) { return static_cast<LONG>(GetWindowLongW(window, APP_MODAL_RESULT_INDEX)); }

// A hidden window counts as finished and is not asked; a visible one ends the run by answering 0.
bool WindowDeclines(HWND window, BOOL askContinue) {
  return !IsWindowVisible(window) || (askContinue && SendMessageW(window, WM_APP_MODAL_CONTINUE, 0, 0) == 0);
}

struct ModalRun {
  HWND window;
  BOOL popup;
  BOOL askContinue;
  // In screen coordinates, as it is compared with MessagePoint; may be null.
  const RECT* exclude;
  BOOL* clickedInside;
  LONG result = APP_MODAL_RESULT_UNSET;
  bool quit = false;
  bool ownEnd = false;  // the window went, hid itself or declined to go on
};

// Looks at the next queued message without taking it; false ends the loop.
bool HandleQueued(ModalRun& run) {
  MSG m{};
  if (!PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) return true;
  // The quit message was only looked at, so it stays queued for the outer loop.
  if (m.message == WM_QUIT) {
    run.quit = true;
    return false;
  }
  if (HWND record = Record_Window(); record && m.hwnd && (m.hwnd == record || IsChild(record, m.hwnd)) && m.message != WM_ACTIVATEAPP &&
      m.message != WM_FRAME_ACTIVATE)
    App_FlushUpdates();
  if (run.popup && !IsModalOrChild(run.window, m.hwnd)) {
    if (IsButtonDown(m.message)) {
      POINT pt = MessagePoint(m);
      if (run.exclude && PtInRect(run.exclude, pt)) {
        // The click is taken out of the queue, so the control that opened the popup does not get
        // it and open the popup again.
        PeekMessageW(&m, nullptr, m.message, m.message, PM_REMOVE);
        if (run.clickedInside) *run.clickedInside = TRUE;
        SendMessageW(run.window, WM_COMMAND, IDCANCEL, 0);
        return true;
      }
      if (!IsDropDownList(m.hwnd)) {
        run.result = 1;  // the click stays queued for its target
        return false;
      }
    } else if (m.message == WM_CANCELMODE || (m.message == WM_SYSKEYDOWN && m.wParam != VK_BACK)) {
      // A system key other than Alt+Backspace closes the popup and stays queued for its own
      // window.
      run.result = 1;
      return false;
    }
  }
  PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
  tKVAPPSTATE& s = App_State();
  if (s.tracked && (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) && m.hwnd != s.tracked) {
    MSG leave = m;
    leave.hwnd = s.tracked;
    leave.message = WM_MOUSELEAVE;
    leave.lParam = -1;
    // Cleared before the dispatch, so tracking started by the handler is kept.
    s.tracked = nullptr;
    DispatchMessageW(&leave);
  }
  if (!App_IsDialogMessage(run.window, &m, run.askContinue)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  // The tempo-mapping wizard takes the frame's updates while it runs.
  Meterloom_PumpUpdates(m.hwnd);
  return true;
}

// After each message: false ends the loop.
bool AfterMessage(ModalRun& run) {
  // The handle is gone, so no result can be read from the window; one left by App_EndModalWindow
  // still counts.
  if (!IsWindow(run.window)) {
    run.ownEnd = true;
    return false;
  }
  if (WindowDeclines(run.window, run.askContinue)) {
    run.ownEnd = true;
    run.result = StoredResult(run.window);
    return false;
  }
  if (run.popup) {
    if (!IsModalOrChild(run.window, GetFocus())) {
      run.result = 1;
      return false;
    }
    App_FlushUpdates();
  }
  return true;
}

void RunLoop(ModalRun& run) {
  tKVAPPSTATE& s = App_State();
  for (;;) {
    if (s.idle) {
      MSG m{};
      if (PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) {
        if (!HandleQueued(run) || !AfterMessage(run)) return;
        continue;
      }
      // A nonzero answer means more idle work, so the queue is looked at again without sleeping.
      if (s.idle(nullptr, s.idleData)) continue;
      WaitMessage();
      continue;
    }
    if (s.timed) {
      if (!App_WaitPeriodic()) {
        if (!HandleQueued(run) || !AfterMessage(run)) return;
      }
      continue;
    }
    if (!s.tracked) {
      // Checked before waiting, because a window that has already hidden itself might bring no
      // further message to wake the loop.
      if (WindowDeclines(run.window, run.askContinue)) {
        run.ownEnd = true;
        run.result = StoredResult(run.window);
        return;
      }
      MSG m{};
      // WaitMessage does not return for messages an earlier peek has already seen, hence the peek
      // first.
      if (!PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) WaitMessage();
    } else {
      MSG m{};
      App_WaitMouseLeave(&m, PM_NOREMOVE);
    }
    if (!HandleQueued(run) || !AfterMessage(run)) return;
  }
}

}  // namespace

// Takes over the window and destroys it before returning. A popup dismissed from outside gives 1.
LONG App_RunModalWindow(HWND window, BOOL popup, BOOL askContinue, const RECT* exclude, BOOL* outClickedInside,
                        HWND focusAfter) {
  tKVAPPSTATE& s = App_State();
  if (s.modal) return -1;
  App_SetMode(APPMODE_POPUP_MODAL, popup != FALSE);
  s.modal = window;
  s.modalResult = APP_MODAL_RESULT_UNSET;
  if (outClickedInside) *outClickedInside = FALSE;
  bool disabled = false;
  if (!popup && s.frame && s.frame->busyCount == 0) {
    Frame_EnableAll(s.frame, FALSE);
    disabled = true;
  }
  if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOW);
  if (HWND capture = GetCapture()) {
    SendMessageW(capture, WM_CANCELMODE, 0, 0);
    ReleaseCapture();
  }
  ModalRun run{window, popup, askContinue, exclude, outClickedInside};
  RunLoop(run);
  LONG result = run.result;
  // A result from App_EndModalWindow goes before the one stored in the window: after a call with
  // 2, the run returns 2.
  if ((run.quit || run.ownEnd) && s.modalResult != APP_MODAL_RESULT_UNSET) result = s.modalResult;
  s.modal = nullptr;
  s.modalResult = APP_MODAL_RESULT_UNSET;
  App_SetMode(APPMODE_POPUP_MODAL, false);
  // The frame is enabled before the window is destroyed; otherwise Windows could activate another
  // application, and the focus could not go back into the frame.
  if (!popup && (disabled || App_HasMode(APPMODE_FRAME_DISABLED)) && s.frame) Frame_EnableAll(s.frame, TRUE);
  if (IsWindow(window)) DestroyWindow(window);
  if (focusAfter && IsWindow(focusAfter)) SetFocus(focusAfter);
  return result;
}

void App_EndModalWindow(HWND window, LONG result) {
  tKVAPPSTATE& s = App_State();
  s.modalResult = result;
  // Wakes a loop that waits for input: the end may come from a message
  // sent by another thread, which queues nothing.
  PostMessageW(window, WM_NULL, 0, 0);
  WCHAR name[16] = {};
  GetClassNameW(window, name, 16);
  if (lstrcmpW(name, u"#32770") == 0) {
    EndDialog(window, result);
    return;
  }
  if (App_HasMode(APPMODE_FRAME_DISABLED) && s.frame) Frame_EnableAll(s.frame, TRUE);
  ShowWindow(window, SW_HIDE);
}

LONG App_RunModalDialogAt(UINT templateId, DLGPROC proc, LPARAM param, BOOL popup, const RECT* anchor,
                          BOOL* outClickedInside) {
  tKVAPPSTATE& s = App_State();
  if (s.modal) return -1;
  // Remembered before the dialog exists, since showing it moves the focus.
  HWND focus = GetFocus();
  HWND dialog = CreateDialogParamW(KvLang_InstFromLang(s.lang), MAKEINTRESOURCEW(templateId), s.frameWindow, proc,
                                   param);
  if (!dialog) return -1;
  if (anchor) {
    RECT r{};
    GetWindowRect(dialog, &r);
    int h = r.bottom - r.top;
    int y = anchor->bottom + 2;
    RECT desktop{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    // No room below, so it goes above: with the anchor from 1040 to 1060, a height of 200 and a
    // desktop of 1080, y is 1062 at first and then 838.
    if (y + h > desktop.bottom) y = anchor->top - h - 2;
    SetWindowPos(dialog, nullptr, anchor->left, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(dialog, SW_SHOW);
  return App_RunModalWindow(dialog, popup, FALSE, anchor, outClickedInside, focus);
}
