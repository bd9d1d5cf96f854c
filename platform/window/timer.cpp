// Window and thread timers. A timer lives in the queue of the thread that
// owns its window (or of the calling thread) and comes as WM_TIMER when it
// is due on the platform clock and nothing else is waiting.
#include <algorithm>

#include "platform/lasterror.h"
#include "platform/threads/clock.h"
#include "platform/threads/thread.h"
#include "platform/window/message.h"
#include "platform/window/wnd_internal.h"

#define USER_TIMER_MINIMUM 10u
#define USER_TIMER_MAXIMUM 0x7FFFFFFFu

namespace {
// Ids of thread timers are handed out from here; they never collide with
// each other.
UINT_PTR g_nextThreadTimer = 0x7FF0;
}  // namespace

extern "C" UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  PlatMsgQueueRef q;
  if (hwnd) {
    PlatWndRef w = PlatWndCheck(hwnd);
    if (!w) return 0;
    if (w->tid != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    q = w->queue.lock();
  } else {
    q = PlatQueueCurrent();
  }
  if (!q) return 0;
  elapseMs = std::clamp(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  if (!hwnd) {
    bool known = id && std::any_of(q->timers.begin(), q->timers.end(),
                                   [id](const PlatTimer& t) { return !t.hwnd && t.id == id; });
    if (!known) id = ++g_nextThreadTimer;
  }
  PlatTimer t;
  t.hwnd = hwnd;
  t.id = id;
  t.elapse = elapseMs;
  t.due = Plat_NowMs() + elapseMs;
  t.proc = proc;
  for (PlatTimer& old : q->timers)
    if (old.hwnd == hwnd && old.id == id) {
      old = t;
      Plat_WakeWaiters(q.get());
      return hwnd ? (id ? id : 1) : id;
    }
  q->timers.push_back(t);
  // A waiting owner recomputes its deadline.
  Plat_WakeWaiters(q.get());
  return hwnd ? (id ? id : 1) : id;
}

extern "C" BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  PlatMsgQueueRef q;
  if (hwnd) {
    PlatWndRef w = PlatWndGet(hwnd);
    if (w) q = w->queue.lock();
  } else {
    q = PlatQueueCurrent();
  }
  if (!q) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  auto& ts = q->timers;
  auto it = std::find_if(ts.begin(), ts.end(), [&](const PlatTimer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == ts.end()) return FALSE;
  ts.erase(it);
  // A WM_TIMER already taken off the queue is not taken back, as elsewhere.
  return TRUE;
}

// Drops the timers of a window that is going away.
void PlatTimersDropWindow(HWND hwnd, PlatMsgQueue* q) {
  if (!q) return;
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  auto& ts = q->timers;
  ts.erase(std::remove_if(ts.begin(), ts.end(), [hwnd](const PlatTimer& t) { return t.hwnd == hwnd; }), ts.end());
}
