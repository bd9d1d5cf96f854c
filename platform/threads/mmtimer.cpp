#include "platform/threads/mmtimer.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/crash.h"
#include "platform/modules/module.h"
#include "platform/threads/clock.h"
#include "platform/threads/sync.h"

namespace {

constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;
constexpr int64_t kUnitsPerMs = 10000;

struct Timer {
  int64_t due;  // 100 ns units of the clock in force
  UINT delayMs;
  UINT flags;
  LPTIMECALLBACK callback;  // or the event handle
  DWORD_PTR user;
};

struct TimerState {
  std::mutex lock;
  std::condition_variable wake;  // the timer thread's
  std::condition_variable idle;  // a callback returned or a timer went
  std::map<UINT, Timer> timers;
  UINT nextId = 1;
  UINT running = 0;  // id of the timer whose callback runs now
  bool threadAlive = false;
  std::thread::id threadId;
  std::map<UINT, UINT> periods;  // open resolution requests per period
};

// Never destroyed: the timer thread may still be ending while the process
// exits.
TimerState& Timers() {
  static TimerState* state = new TimerState;
  return *state;
}

bool OnTimerThread(TimerState& s) { return std::this_thread::get_id() == s.threadId; }

void Fire(UINT id, const Timer& t) {
  switch (t.flags & (TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE)) {
    case TIME_CALLBACK_EVENT_SET: SetEvent(reinterpret_cast<HANDLE>(t.callback)); break;
    case TIME_CALLBACK_EVENT_PULSE: PulseEvent(reinterpret_cast<HANDLE>(t.callback)); break;
    default: t.callback(id, 0, t.user, 0, 0); break;
  }
}

// The timer due first, or end().
std::map<UINT, Timer>::iterator Earliest(TimerState& s) {
  auto best = s.timers.end();
  for (auto it = s.timers.begin(); it != s.timers.end(); ++it)
    if (best == s.timers.end() || it->second.due < best->second.due) best = it;
  return best;
}

void TimerThread() {
  TimerState& s = Timers();
  Plat_CrashThreadInit();
  pthread_setname_np(pthread_self(), "MMTimer");
  Plat_ModulesThreadAttach();
  std::unique_lock<std::mutex> lk(s.lock);
  s.threadId = std::this_thread::get_id();
  while (!s.timers.empty()) {
    const int64_t now = Plat_Now100ns();
    auto it = Earliest(s);
    if (it->second.due <= now) {
      const UINT id = it->first;
      const Timer fired = it->second;
      if (fired.flags & TIME_PERIODIC) {
        it->second.due += fired.delayMs * kUnitsPerMs;
        // Under the real clock a timer that fell a whole period behind
        // (a slow callback) starts over instead of firing in a burst; a
        // manual clock's periods are all delivered.
        if (it->second.due <= now && Plat_ClockIsReal()) it->second.due = now + fired.delayMs * kUnitsPerMs;
      } else {
        s.timers.erase(it);
      }
      s.running = id;
      lk.unlock();
      Fire(id, fired);
      lk.lock();
      s.running = 0;
      s.idle.notify_all();
      continue;
    }
    if (Plat_ClockIsReal())
      s.wake.wait_for(lk, std::chrono::nanoseconds((it->second.due - now) * 100));
    else
      s.wake.wait_for(lk, std::chrono::milliseconds(1));  // a manual clock is polled
  }
  s.threadAlive = false;
  s.threadId = std::thread::id();
  lk.unlock();
  Plat_ModulesThreadDetach();
}

bool AnyDue(TimerState& s, int64_t now) {
  for (const auto& [id, t] : s.timers)
    if (t.due <= now) return true;
  return false;
}

}  // namespace

extern "C" DWORD timeGetTime() { return static_cast<DWORD>(Plat_NowMs()); }

extern "C" MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size) {
  if (!caps || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = kPeriodMin;
  caps->wPeriodMax = kPeriodMax;
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT timeBeginPeriod(UINT period) {
  if (period < kPeriodMin || period > kPeriodMax) return TIMERR_NOCANDO;
  TimerState& s = Timers();
  std::lock_guard<std::mutex> lk(s.lock);
  ++s.periods[period];
  return TIMERR_NOERROR;
}

extern "C" MMRESULT timeEndPeriod(UINT period) {
  TimerState& s = Timers();
  std::lock_guard<std::mutex> lk(s.lock);
  auto it = s.periods.find(period);
  if (it == s.periods.end()) return TIMERR_NOCANDO;
  if (--it->second == 0) s.periods.erase(it);
  return TIMERR_NOERROR;
}

UINT Plat_TimerPeriodRequests() {
  TimerState& s = Timers();
  std::lock_guard<std::mutex> lk(s.lock);
  UINT total = 0;
  for (const auto& [period, count] : s.periods) total += count;
  return total;
}

extern "C" MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
  if (delay < kPeriodMin || delay > kPeriodMax || !callback) return 0;
  const UINT kind = flags & (TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE);
  if (kind == (TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE)) return 0;
  TimerState& s = Timers();
  std::lock_guard<std::mutex> lk(s.lock);
  UINT id = s.nextId;
  while (id == 0 || s.timers.count(id) || id == s.running) ++id;
  s.nextId = id + 1;
  s.timers[id] = Timer{Plat_Now100ns() + delay * kUnitsPerMs, delay, flags, callback, user};
  if (!s.threadAlive) {
    s.threadAlive = true;
    std::thread(TimerThread).detach();
  }
  s.wake.notify_all();
  return id;
}

extern "C" MMRESULT timeKillEvent(UINT timerId) {
  TimerState& s = Timers();
  std::unique_lock<std::mutex> lk(s.lock);
  const bool known = s.timers.erase(timerId) != 0;
  const bool running = s.running == timerId && timerId != 0;
  if (!known && !running) return MMSYSERR_INVALPARAM;
  s.idle.notify_all();
  s.wake.notify_all();
  if (running && !OnTimerThread(s)) s.idle.wait(lk, [&] { return s.running != timerId; });
  return TIMERR_NOERROR;
}

void Plat_TimersDrain() {
  TimerState& s = Timers();
  std::unique_lock<std::mutex> lk(s.lock);
  if (OnTimerThread(s)) return;
  s.wake.notify_all();
  // Timers come due as a manual clock advances on another thread: look
  // again now and then, not only when a callback ends.
  while (s.running != 0 || AnyDue(s, Plat_Now100ns())) s.idle.wait_for(lk, std::chrono::milliseconds(5));
}
