// The layer's side of waiting: the base every waitable object (event,
// semaphore, mutex, thread, process) derives from, and the dispatcher lock
// all in-process waitable state is kept under.
#pragma once

#include <cstdint>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/threads/handle_internal.h"
#include "platform/threads/wait.h"

enum class PlatWaitCheck { NotReady, Ready, Abandoned };

struct PlatWaiter;

class PlatWaitable : public PlatObject {
 public:
  // Room for a few waiters from the start, so that a wait on a device
  // thread does not allocate.
  explicit PlatWaitable(PlatObjectKind kind) : PlatObject(kind) { waiters_.reserve(kInitialWaiters); }
  static constexpr size_t kInitialWaiters = 4;

  // True for objects whose state lives outside this process.
  virtual bool IsShared() const { return false; }
  // Shared objects: the key that orders the locking of several of them (the
  // same in every process) and their own lock. Callers hold the dispatcher
  // lock first.
  virtual const std::string& SharedKey() const;
  virtual void LockShared() {}
  virtual void UnlockShared() {}
  // Called once when a wait starts, with the locks held; the value is passed
  // to Check and Commit (shared events use it to tell current waiters of a
  // pulse from later ones).
  virtual uint64_t BeginWait() { return 0; }

  // With the locks held: whether the calling thread could take the object.
  virtual PlatWaitCheck Check(DWORD tid, uint64_t token) = 0;
  // Takes the object after a successful Check: consumes an auto-reset
  // event's signal or a semaphore's count, or takes a mutex's ownership.
  virtual void Commit(DWORD, uint64_t) {}
  // Undoes a successful Check that is not followed by Commit.
  virtual void Cancel() {}

  // Shared objects only: a whole wait on this one object, blocking on the
  // object's own wake-up with a real-time deadline (INFINITE: no deadline).
  // Used only with the real clock.
  virtual DWORD WaitAlone(DWORD /*tid*/, DWORD /*timeoutMs*/) { return WAIT_FAILED; }
  // Shared objects only: threads of any process blocked in WaitAlone.
  virtual size_t SharedBlockedWaiters() { return 0; }

 private:
  friend struct PlatWaitRegistry;
  // Threads blocked on this object, with the object's index in their wait;
  // guarded by the dispatcher lock.
  std::vector<std::pair<PlatWaiter*, DWORD>> waiters_;
};

using PlatWaitableRef = std::shared_ptr<PlatWaitable>;

// The lock all in-process waitable state is kept under.
PLATAPI std::mutex& Plat_DispatchLock();
// With the dispatcher lock held, after the object's state changed in a way
// that may let waiters through: wakes the threads waiting on it.
PLATAPI void Plat_WakeWaiters(PlatWaitable* object);
// With the dispatcher lock held: lets the threads waiting on the object right
// now through once (all of them, or only the first when `all` is false),
// without the object staying signalled; used by PulseEvent.
PLATAPI void Plat_PulseWaiters(PlatWaitable* object, bool all);
// The waitable object behind a handle (including the current thread's
// pseudo handle), or null with ERROR_INVALID_HANDLE.
PLATAPI PlatWaitableRef Plat_WaitableFromHandle(HANDLE h);
// A wait on objects already looked up; the result is as
// WaitForMultipleObjects's.
PLATAPI DWORD Plat_WaitObjects(const PlatWaitableRef* objects, DWORD count, bool waitAll, DWORD timeoutMs);
// No deadline: the wait lasts until an object lets it through.
constexpr int64_t kPlatWaitForever = INT64_MAX;
// The same wait up to a deadline in the clock's milliseconds (Plat_NowMs),
// kPlatWaitForever for none. Waits built on others (message waits) pass
// their caller's deadline on rather than a timeout counted again from a
// later reading of the clock: a manual clock another thread moves in
// between would otherwise stretch the wait by a whole timeout.
PLATAPI DWORD Plat_WaitObjectsUntil(const PlatWaitableRef* objects, DWORD count, bool waitAll, int64_t deadlineMs);
// The threads blocked on the object now (dispatcher lock held).
size_t Plat_BlockedWaitersLocked(PlatWaitable* object);

