// The idle and periodic callbacks of the GUI thread and the waits that serve
// them, and the mouse-leave emulation for windows that track the mouse.
#include <algorithm>

#include "dialogs/autosave.h"
#include "platform/threads/timeapi.h"
#include "platform/threads/wait.h"
#include "shell/appstate.h"
#include "playback/enginehost.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "mixer/synthprops.h"
#include "shell/standins/neighbours.h"
#include "shell/timedisplay.h"

int App_SetIdleCallback(APPIDLEPROC callback, void* data) {
  tKVAPPSTATE& s = App_State();
  if (!callback) {
    s.idle = nullptr;
    s.idleData = nullptr;
    return 1;
  }
  if (s.idle) return 0;
  s.idle = callback;
  s.idleData = data;
  return 1;
}

int App_SetTimedCallback(APPTIMEDPROC callback, LONG period, void* context) {
  tKVAPPSTATE& s = App_State();
  if (!callback) {
    s.timed = nullptr;
    s.timedContext = nullptr;
    s.period = 0;
    s.dueTick = 0;
    return 1;
  }
  if (s.timed) return 0;
  s.timed = callback;
  s.timedContext = context;
  s.period = period;
  s.dueTick = GetTickCount();  // the first call is due at once
  return 1;
}

int App_DefaultRefreshCallback(void*) {
  if (Autosave_IsDue()) Autosave_Start(Project_GetCurrent());
  TimeDisplay_Refresh(FALSE);
  if (App_State().project) Record_RefreshMeters();
  if (SynthPropsWnd_Exists()) SynthPropsWnd_Forward(1);
  if (Engine_IsMixerStateSet()) {
    MixerWnd_CallStrip(10000000, 0, 1, 0, 0);
    Record_RefreshMeters();
  }
  return 1;
}

int App_EnableViewRefreshTimer(int on) {
  tKVAPPSTATE& s = App_State();
  if (on) {
    App_SetTimedCallback(App_DefaultRefreshCallback, Prefs_RefreshPeriodMs(), nullptr);
  } else if (s.timed == App_DefaultRefreshCallback) {
    App_SetTimedCallback(nullptr, 0, nullptr);
  }
  return on;
}

namespace {

void CallPeriodic(DWORD nextDue) {
  tKVAPPSTATE& s = App_State();
  s.dueTick = nextDue;
  if (s.timed) s.timed(s.timedContext);
}

}  // namespace

int App_WaitPeriodic() {
  tKVAPPSTATE& s = App_State();
  DWORD now = GetTickCount();
  // Ticks wrap: "before the due tick" is a signed look at the difference.
  if (static_cast<int32_t>(s.dueTick - now) > 0) {
    LONG wait = std::min(static_cast<LONG>(s.dueTick - now), s.period);
    if (wait > 1) {
      // Any queued input ends the wait, also input already seen: a modal loop
      // takes one message a turn and must not leave the rest until new input.
      DWORD r = MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(wait), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (r != WAIT_TIMEOUT) return 0;  // input first: the due tick stays
      CallPeriodic(GetTickCount() + static_cast<DWORD>(s.period));
      if (s.tracked) App_CheckMouseLeave();
      return 1;
    }
  }
  CallPeriodic(now + static_cast<DWORD>(s.period));
  return 1;
}

void App_TrackMouseLeave(HWND window) { App_State().tracked = window; }

namespace {

void SendMouseLeave() {
  tKVAPPSTATE& s = App_State();
  HWND tracked = s.tracked;
  s.tracked = nullptr;
  MSG leave{};
  leave.hwnd = tracked;
  leave.message = WM_MOUSELEAVE;
  leave.lParam = -1;
  leave.time = GetTickCount();
  DispatchMessageW(&leave);
}

bool CursorLeftTracked() {
  POINT pt{};
  GetCursorPos(&pt);
  return WindowFromPoint(pt) != App_State().tracked;
}

}  // namespace

void App_CheckMouseLeave() {
  if (App_State().tracked && CursorLeftTracked()) SendMouseLeave();
}

int App_WaitMouseLeave(MSG* msg, UINT remove) {
  tKVAPPSTATE& s = App_State();
  if (!s.tracked) return 0;
  constexpr DWORD kMouseLeavePollMs = 500;
  while (s.tracked) {
    if (PeekMessageW(msg, nullptr, 0, 0, remove)) return 1;
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, kMouseLeavePollMs, QS_ALLINPUT) != WAIT_TIMEOUT) return 0;
    if (CursorLeftTracked()) SendMouseLeave();
  }
  return 0;
}
