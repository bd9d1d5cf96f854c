/*
 * Blocks a thread until one or all of a set of waitable objects can be taken, or a deadline
 * passes. Handles are resolved to object references, a relative timeout becomes a deadline, and
 * Plat_WaitObjectsUntil first tries the objects under the dispatcher lock. If that fails it lists
 * a PlatWaiter on each object and sleeps on its condition variable, trying again after each
 * wake-up. Code that changes or pulses an object holds the same lock, so an in-process wake-up
 * cannot fall between a failed try and the sleep. A lone shared object on the real clock skips
 * this path and blocks in its own WaitAlone.
 */
#include "platform/threads/wait.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>

#include "platform/lasterror.h"
#include "platform/threads/clock.h"
#include "platform/threads/rtprobe.h"
#include "platform/threads/thread_internal.h"
#include "platform/threads/wait_internal.h"

// One waiting call's state, kept on that call's stack. Objects hold plain pointers to it, so it
// must leave every waiter list before the call returns.
struct PlatWaiter {
  std::condition_variable cv;
  // Pulses that reached this waiter, by index in its wait.
  std::array<bool, MAXIMUM_WAIT_OBJECTS> pulsed{};
};

struct PlatWaitRegistry {
  static size_t Count(PlatWaitable* o) { return o->waiters_.size(); }
  static void Add(PlatWaitable* o, PlatWaiter* w, DWORD index) { o->waiters_.emplace_back(w, index); }
  static void Remove(PlatWaitable* o, PlatWaiter* w) {
    auto& v = o->waiters_;
    // Drops every entry of this waiter at once. A wait-any may name an object twice; the second
    // Remove then finds nothing and does no harm.
    v.erase(std::remove_if(v.begin(), v.end(), [w](const auto& p) { return p.first == w; }), v.end());
  }
  static void Wake(PlatWaitable* o) {
    // Being woken grants nothing: each thread checks the object again under the lock, and those
    // that find it already taken go back to sleep.
    for (auto& p : o->waiters_) p.first->cv.notify_one();
  }
  static void Pulse(PlatWaitable* o, bool all) {
    for (auto& p : o->waiters_) {
      // The flag is needed because a notification carries no state. It stays set until the wait
      // ends, so a wait-all remembers a pulse while its other objects are still not ready.
      p.first->pulsed[p.second] = true;
      p.first->cv.notify_one();
      // Entries are appended, so the front one is the wait that was registered earliest.
      if (!all) break;
    }
  }
};

const std::string& PlatWaitable::SharedKey() const {
  static const std::string none;
  return none;
}

std::mutex& Plat_DispatchLock() {
  // Never destroyed: threads may end during static destruction.
  static auto* lock = new std::mutex;
  return *lock;
}

void Plat_WakeWaiters(PlatWaitable* object) { PlatWaitRegistry::Wake(object); }

void Plat_PulseWaiters(PlatWaitable* object, bool all) { PlatWaitRegistry::Pulse(object, all); }

PlatWaitableRef Plat_WaitableFromHandle(HANDLE h) {
  if (h == GetCurrentThread()) return Plat_CurrentThreadObject();
  PlatObjectRef o = Plat_HandleGet(h);
  if (!o) return nullptr;
  auto w = std::dynamic_pointer_cast<PlatWaitable>(o);
  // The handle is known but its object is of a kind that cannot be waited on.
  if (!w) SetLastError(ERROR_INVALID_HANDLE);
  return w;
}

namespace {

DWORD Result(PlatWaitCheck c, DWORD index) {
  // Index 2 gives 2 when ready and 0x82 when abandoned. Indexes stop at 63, so the two ranges
  // never meet each other or WAIT_TIMEOUT.
  return (c == PlatWaitCheck::Abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + index;
}

// One attempt at a wait-any, with the dispatcher lock held: takes the first
// object (by index) that is ready.
DWORD TryAny(const PlatWaitableRef* objs, DWORD n, DWORD tid, const uint64_t* tokens, PlatWaiter& w) {
  for (DWORD i = 0; i < n; ++i) {
    PlatWaitable* o = objs[i].get();
    o->LockShared();
    PlatWaitCheck c = o->Check(tid, tokens[i]);
    // Commit runs under the same shared lock as Check, or another process could take the object in
    // between.
    if (c != PlatWaitCheck::NotReady) o->Commit(tid, tokens[i]);
    o->UnlockShared();
    // The object's own state comes first. A pulse lets the wait through without Commit, so nothing
    // is consumed.
    if (c == PlatWaitCheck::NotReady && w.pulsed[i]) c = PlatWaitCheck::Ready;
    if (c != PlatWaitCheck::NotReady) return Result(c, i);
  }
  return WAIT_TIMEOUT;
}

// One attempt at a wait-all, with the dispatcher lock held: takes every
// object or none. Shared objects are locked in key order, the same in every
// process, so two processes waiting on the same objects cannot deadlock.
DWORD TryAll(const PlatWaitableRef* objs, DWORD n, DWORD tid, const uint64_t* tokens, const DWORD* lockOrder,
             DWORD lockCount, PlatWaiter& w) {
  for (DWORD k = 0; k < lockCount; ++k) objs[lockOrder[k]]->LockShared();
  PlatWaitCheck checks[MAXIMUM_WAIT_OBJECTS];
  bool all = true;
  for (DWORD i = 0; i < n; ++i) {
    checks[i] = objs[i]->Check(tid, tokens[i]);
    if (checks[i] == PlatWaitCheck::NotReady && !w.pulsed[i]) {
      all = false;
      // Gives back the earlier successful checks. Objects passed only by a pulse had none, and
      // neither has object i.
      for (DWORD j = 0; j < i; ++j)
        if (checks[j] != PlatWaitCheck::NotReady) objs[j]->Cancel();
      break;
    }
  }
  DWORD result = WAIT_TIMEOUT;
  if (all) {
    result = WAIT_OBJECT_0;
    for (DWORD i = 0; i < n; ++i) {
      if (checks[i] == PlatWaitCheck::NotReady) continue;  // let through by a pulse
      objs[i]->Commit(tid, tokens[i]);
      // The first abandoned object sets the result, while later ones are still committed. Ready,
      // Abandoned, Abandoned returns 0x81.
      if (checks[i] == PlatWaitCheck::Abandoned && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + i;
    }
  }
  for (DWORD k = lockCount; k-- > 0;) objs[lockOrder[k]]->UnlockShared();
  return result;
}

}  // namespace

DWORD Plat_WaitObjects(const PlatWaitableRef* objs, DWORD n, bool waitAll, DWORD timeoutMs) {
  // INFINITE must be caught here, or it would become a finite deadline of about 49.7 days.
  if (timeoutMs == INFINITE) return Plat_WaitObjectsUntil(objs, n, waitAll, kPlatWaitForever);
  return Plat_WaitObjectsUntil(objs, n, waitAll, Plat_NowMs() + static_cast<int64_t>(timeoutMs));
}

size_t Plat_BlockedWaitersLocked(PlatWaitable* object) { return PlatWaitRegistry::Count(object); }

DWORD Plat_WaitObjectsUntil(const PlatWaitableRef* objs, DWORD n, bool waitAll, int64_t deadlineMs) {
  const bool forever = deadlineMs == kPlatWaitForever;
  if (forever || deadlineMs > Plat_NowMs()) Plat_RtProbeNoteWait(PlatRtWait::Handle);
  if (n == 0 || n > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  for (DWORD i = 0; i < n; ++i)
    if (!objs[i]) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  if (waitAll) {
    // Taking the same object twice in one step has no meaning.
    for (DWORD i = 0; i < n; ++i)
      for (DWORD j = i + 1; j < n; ++j)
        if (objs[i] == objs[j]) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
  }
  const DWORD tid = GetCurrentThreadId();
  const bool realClock = Plat_ClockIsReal();
  // Nothing here allocates: a zero-timeout poll may come from a thread that
  // must not.
  DWORD lockOrder[MAXIMUM_WAIT_OBJECTS];
  DWORD lockCount = 0;
  for (DWORD i = 0; i < n; ++i)
    if (objs[i]->IsShared()) lockOrder[lockCount++] = i;
  const bool anyShared = lockCount > 0;
  std::sort(lockOrder, lockOrder + lockCount,
            [objs](DWORD a, DWORD b) { return objs[a]->SharedKey() < objs[b]->SharedKey(); });

  // A single shared object blocks on its own wake-up, which other processes
  // signal too.
  if (n == 1 && anyShared && realClock) {
    // A passed deadline becomes 0, and a distant one is capped at INFINITE - 1 so that it is not
    // mistaken for no deadline.
    const int64_t left = forever ? 0 : std::max<int64_t>(0, deadlineMs - Plat_NowMs());
    return objs[0]->WaitAlone(tid, forever ? INFINITE : static_cast<DWORD>(std::min<int64_t>(left, INFINITE - 1)));
  }

  PlatWaiter w;
  uint64_t tokens[MAXIMUM_WAIT_OBJECTS];
  std::unique_lock<std::mutex> lock(Plat_DispatchLock());
  for (DWORD i = 0; i < n; ++i) {
    objs[i]->LockShared();
    // Tokens are read once, before the first attempt, and every retry uses the same ones.
    tokens[i] = objs[i]->BeginWait();
    objs[i]->UnlockShared();
  }
  auto attempt = [&] { return waitAll ? TryAll(objs, n, tid, tokens, lockOrder, lockCount, w) : TryAny(objs, n, tid, tokens, w); };
  DWORD result = attempt();
  // Nothing is registered yet, so this return has nothing to undo. A zero timeout ends here after
  // one attempt.
  if (result != WAIT_TIMEOUT || (!forever && deadlineMs <= Plat_NowMs())) return result;

  for (DWORD i = 0; i < n; ++i) PlatWaitRegistry::Add(objs[i].get(), &w, i);
  for (;;) {
    int64_t waitMs = 1;
    if (!forever) {
      int64_t left = deadlineMs - Plat_NowMs();
      // The result is still WAIT_TIMEOUT from the last attempt. That attempt ran after the sleep,
      // so a signal arriving just at the deadline is still taken.
      if (left <= 0) break;
      if (realClock && !anyShared) waitMs = left;
    } else if (realClock && !anyShared) {
      waitMs = 60 * 60 * 1000;
    }
    // A manual clock is read again every millisecond, shared objects are
    // looked at again every millisecond.
    w.cv.wait_for(lock, std::chrono::milliseconds(waitMs));
    result = attempt();
    if (result != WAIT_TIMEOUT) break;
  }
  // The lock is held again after wait_for, so no waker can be using w while it is unlisted.
  for (DWORD i = 0; i < n; ++i) PlatWaitRegistry::Remove(objs[i].get(), &w);
  return result;
}

size_t Plat_BlockedWaiters(HANDLE h) {
  PlatWaitableRef o = Plat_WaitableFromHandle(h);
  if (!o) return 0;
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  return PlatWaitRegistry::Count(o.get()) + o->SharedBlockedWaiters();
}

extern "C" DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs) {
  PlatWaitableRef o = Plat_WaitableFromHandle(h);
  if (!o) return WAIT_FAILED;
  return Plat_WaitObjects(&o, 1, false, timeoutMs);
}

extern "C" DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs) {
  if (!handles || count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  PlatWaitableRef objs[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    objs[i] = Plat_WaitableFromHandle(handles[i]);
    if (!objs[i]) return WAIT_FAILED;
  }
  return Plat_WaitObjects(objs, count, waitAll != FALSE, timeoutMs);
}
