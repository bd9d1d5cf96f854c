/*
 * Backs the Win32-style event, semaphore and mutex calls with waitable objects. A null or empty
 * name gives a local object from here, a real name one from the Plat_Named* functions; both travel
 * as handles and are used through the same abstract classes, so the calls on a handle need not
 * know which they got. Local state is guarded by the dispatcher lock: Set, Reset, Pulse and
 * Release take it themselves, while Check and Commit expect it to be held already. Owned local
 * mutexes are also listed per thread, so that a thread's end can abandon them.
 */
#include "platform/threads/sync.h"

#include <algorithm>
#include <vector>

#include "platform/lasterror.h"
#include "platform/threads/named_object_internal.h"
#include "platform/threads/sync_internal.h"
#include "platform/threads/thread_internal.h"

namespace {

// In-process objects: all state under the dispatcher lock.

class LocalEvent : public PlatEvent {
 public:
  LocalEvent(bool manual, bool initial) : manual_(manual), signalled_(initial) {}
  PlatWaitCheck Check(DWORD, uint64_t) override {
    return signalled_ ? PlatWaitCheck::Ready : PlatWaitCheck::NotReady;
  }
  void Commit(DWORD, uint64_t) override {
    // An auto-reset event is used up by the wait it satisfies; a manual-reset event stays
    // signalled until Reset or Pulse clears it.
    if (!manual_) signalled_ = false;
  }
  void Set() override {
    std::lock_guard<std::mutex> lock(Plat_DispatchLock());
    signalled_ = true;
    Plat_WakeWaiters(this);
  }
  void Reset() override {
    std::lock_guard<std::mutex> lock(Plat_DispatchLock());
    signalled_ = false;
  }
  void Pulse() override {
    std::lock_guard<std::mutex> lock(Plat_DispatchLock());
    // The flag is cleared, never raised, so a thread that begins to wait after the pulse finds the
    // event non-signalled.
    signalled_ = false;
    Plat_PulseWaiters(this, manual_);
  }

 private:
  const bool manual_;
  bool signalled_;
};

class LocalSemaphore : public PlatSemaphore {
 public:
  LocalSemaphore(LONG initial, LONG maximum) : count_(initial), maximum_(maximum) {}
  PlatWaitCheck Check(DWORD, uint64_t) override {
    return count_ > 0 ? PlatWaitCheck::Ready : PlatWaitCheck::NotReady;
  }
  // Needs a Ready from Check under the same hold of the lock; otherwise the count could fall below
  // zero.
  void Commit(DWORD, uint64_t) override { --count_; }
  bool Release(LONG n, LONG* previous) override {
    std::lock_guard<std::mutex> lock(Plat_DispatchLock());
    // Comparing with the room left avoids the overflow that count_ + n could cause. With count 3
    // and maximum 5, releasing 3 fails because 3 > 2, and neither the count nor *previous changes.
    if (n > maximum_ - count_) {
      SetLastError(ERROR_TOO_MANY_POSTS);
      return false;
    }
    if (previous) *previous = count_;
    count_ += n;
    Plat_WakeWaiters(this);
    return true;
  }

 private:
  LONG count_;
  const LONG maximum_;
};

class LocalMutex;

// The unnamed mutexes the thread owns; touched only by the owning thread
// under the dispatcher lock. A plain pointer, so that it stays usable while
// the thread's other thread-local objects are destroyed in any order.
thread_local std::vector<std::shared_ptr<LocalMutex>>* t_owned = nullptr;

// Covers threads that take a mutex without having a thread record, whose destructor makes the same
// call. Whichever runs second finds t_owned null and does nothing.
struct AbandonAtThreadEnd {
  ~AbandonAtThreadEnd() { Plat_AbandonOwnedMutexes(); }
};

std::vector<std::shared_ptr<LocalMutex>>& Owned() {
  if (!t_owned) {
    t_owned = new std::vector<std::shared_ptr<LocalMutex>>;
    // Initialised when control first gets here, so the exit hook is registered only in threads
    // that have used the list.
    thread_local AbandonAtThreadEnd atEnd;
    (void)atEnd;
  }
  return *t_owned;
}

class LocalMutex : public PlatMutex {
 public:
  PlatWaitCheck Check(DWORD tid, uint64_t) override {
    // The owner passes its own check, which makes the mutex recursive.
    if (owner_ != 0 && owner_ != tid) return PlatWaitCheck::NotReady;
    return abandoned_ ? PlatWaitCheck::Abandoned : PlatWaitCheck::Ready;
  }
  // Must run on the thread that tid names, because Owned() is the calling thread's list. Two takes
  // raise depth_ to 2 but add one entry, and it takes two releases to free the mutex. Clearing
  // abandoned_ means that only the first taker after an abandonment is told of it.
  void Commit(DWORD tid, uint64_t) override {
    abandoned_ = false;
    if (depth_++ == 0) {
      owner_ = tid;
      // The list holds a reference, so an owned mutex outlives the closing of its last handle.
      Owned().push_back(std::static_pointer_cast<LocalMutex>(shared_from_this()));
    }
  }
  bool Release() override {
    std::lock_guard<std::mutex> lock(Plat_DispatchLock());
    // A free mutex has owner 0, which is no thread's id, so releasing it fails here too.
    if (owner_ != GetCurrentThreadId()) {
      SetLastError(ERROR_NOT_OWNER);
      return false;
    }
    if (--depth_ == 0) {
      owner_ = 0;
      auto& list = Owned();
      // Commit put the entry in this same thread's list, so the search finds it. Erasing drops a
      // reference; the one held by ReleaseMutex keeps the object alive for the wake below.
      list.erase(std::find_if(list.begin(), list.end(), [this](const auto& m) { return m.get() == this; }));
      Plat_WakeWaiters(this);
    }
    return true;
  }
  // With the dispatcher lock held, by the owner thread as it ends.
  void Abandon() {
    // Drops the ownership whatever the recursion depth. The list entry is left alone, since the
    // caller is iterating over that list.
    owner_ = 0;
    depth_ = 0;
    abandoned_ = true;
    Plat_WakeWaiters(this);
  }

 private:
  DWORD owner_ = 0;
  DWORD depth_ = 0;
  bool abandoned_ = false;
};

bool HasName(LPCWSTR name) { return name && *name; }

// Sets the last error as Create* does and returns the new handle.
HANDLE Publish(PlatObjectRef object, bool existed) {
  HANDLE h = Plat_HandleCreate(std::move(object));
  // Set after the handle is made, so that this is the value the caller reads.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE OpenNamed(PlatObjectRef object) {
  if (!object) return nullptr;
  HANDLE h = Plat_HandleCreate(std::move(object));
  SetLastError(ERROR_SUCCESS);
  return h;
}

bool CheckOpenName(LPCWSTR name) {
  if (!HasName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

void Plat_AbandonOwnedMutexes() {
  std::vector<std::shared_ptr<LocalMutex>>* owned = t_owned;
  if (!owned) return;
  // Detached before the work starts, so a repeated call returns at once.
  t_owned = nullptr;
  {
    std::lock_guard<std::mutex> lock(Plat_DispatchLock());
    for (auto& m : *owned) m->Abandon();
  }
  // Outside the lock: mutexes whose last reference was in the list are destroyed here.
  delete owned;
}

extern "C" HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (!HasName(name)) return Publish(std::make_shared<LocalEvent>(manualReset != FALSE, initialState != FALSE), false);
  bool existed = false;
  auto e = Plat_NamedEvent(name, true, manualReset != FALSE, initialState != FALSE, &existed);
  return e ? Publish(e, existed) : nullptr;
}

extern "C" HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
  if (!CheckOpenName(name)) return nullptr;
  bool existed = false;
  return OpenNamed(Plat_NamedEvent(name, false, false, false, &existed));
}

template <class Fn>
static BOOL WithEvent(HANDLE h, Fn fn) {
  // The reference in e keeps the event alive during fn even if another thread closes the handle.
  auto e = Plat_HandleGetAs<PlatEvent>(h, PlatObjectKind::Event);
  if (!e) return FALSE;
  fn(*e);
  return TRUE;
}

extern "C" BOOL SetEvent(HANDLE h) {
  return WithEvent(h, [](PlatEvent& e) { e.Set(); });
}
extern "C" BOOL ResetEvent(HANDLE h) {
  return WithEvent(h, [](PlatEvent& e) { e.Reset(); });
}
extern "C" BOOL PulseEvent(HANDLE h) {
  return WithEvent(h, [](PlatEvent& e) { e.Pulse(); });
}

extern "C" HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  // Establishes 0 <= count <= maximum, which the subtraction in LocalSemaphore::Release relies on.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!HasName(name)) return Publish(std::make_shared<LocalSemaphore>(initialCount, maximumCount), false);
  bool existed = false;
  auto s = Plat_NamedSemaphore(name, true, initialCount, maximumCount, &existed);
  return s ? Publish(s, existed) : nullptr;
}

extern "C" HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name) {
  if (!CheckOpenName(name)) return nullptr;
  bool existed = false;
  return OpenNamed(Plat_NamedSemaphore(name, false, 0, 1, &existed));
}

extern "C" BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LPLONG previousCount) {
  auto s = Plat_HandleGetAs<PlatSemaphore>(h, PlatObjectKind::Semaphore);
  if (!s) return FALSE;
  // A negative count would pass the maximum test in Release and lower the semaphore, so it is
  // stopped here.
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return s->Release(releaseCount, previousCount) ? TRUE : FALSE;
}

extern "C" HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  if (!HasName(name)) {
    auto m = std::make_shared<LocalMutex>();
    if (initialOwner) {
      std::lock_guard<std::mutex> lock(Plat_DispatchLock());
      // Commit needs the lock held. Taking the mutex before Publish means that it is already owned
      // when its handle comes into being.
      m->Commit(GetCurrentThreadId(), 0);
    }
    return Publish(m, false);
  }
  bool existed = false;
  auto m = Plat_NamedMutex(name, true, initialOwner != FALSE, &existed);
  return m ? Publish(m, existed) : nullptr;
}

extern "C" HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  if (!CheckOpenName(name)) return nullptr;
  bool existed = false;
  return OpenNamed(Plat_NamedMutex(name, false, false, &existed));
}

extern "C" BOOL ReleaseMutex(HANDLE h) {
  auto m = Plat_HandleGetAs<PlatMutex>(h, PlatObjectKind::Mutex);
  if (!m) return FALSE;
  return m->Release() ? TRUE : FALSE;
}
