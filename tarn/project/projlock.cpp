// The project's soft read/write lock. Readers on threads other than the owner
// count themselves in a reader count and a slot table; one writer thread at a
// time holds the write lock (re-entrant on that thread) and waits for the
// other threads' readers to drain. Every wait gives up after the record's
// tries; a wait that gives up is recorded in the error details.
#include "platform/threads/thread.h"
#include "platform/threads/timeapi.h"
#include "project/project.h"
#include "project/projlock.h"
#include "tarnk/core/errors/errorhandler.h"

namespace {

const HRESULT kProjLockTimeout = static_cast<HRESULT>(0x800705B4u);  // ERROR_TIMEOUT

void ProjLock_NoteTimeout(const WCHAR* what) {
  KvErrorHandler_DetailsAddString(kProjLockTimeout, u"The project lock could not be taken (%s).", what);
}

// Index of the calling thread's slot, or -1. Slot lock held.
int ProjLock_FindSlot(tKVPROJECT* p, DWORD thread) {
  for (int i = 0; i < KVPROJECT_READERSLOTS; ++i)
    if (p->readers[i].thread == thread) return i;
  return -1;
}

LONG ProjLock_OwnReads(tKVPROJECT* p, DWORD thread) {
  PlatCriticalSectionLock hold(&p->slotLock);
  const int slot = ProjLock_FindSlot(p, thread);
  return slot < 0 ? 0 : p->readers[slot].count;
}

DWORD ProjLock_WriterBackoff(tKVPROJECT* p) { return static_cast<DWORD>(p->wait > 1 ? p->wait / 2 : 1); }

void ProjLock_TakeWrite(tKVPROJECT* p, DWORD me) {
  if (p->writerThread.load() == me) {
    p->writerCount.fetch_add(1);
    return;
  }
  LONG tried = 0;
  for (;;) {
    DWORD none = 0;
    if (p->writerThread.compare_exchange_strong(none, me)) {
      p->writerCount.fetch_add(1);
      break;
    }
    if (++tried >= p->tries) {
      // Join the writer that would not finish rather than wait forever.
      ProjLock_NoteTimeout(u"another writer");
      p->writerCount.fetch_add(1);
      break;
    }
    Sleep(ProjLock_WriterBackoff(p));
  }
  // This thread's own read locks never keep its write lock waiting.
  const LONG own = ProjLock_OwnReads(p, me);
  tried = 0;
  while (p->readerCount.load() > own) {
    if (++tried >= p->tries) {
      ProjLock_NoteTimeout(u"readers");
      return;
    }
    Sleep(ProjLock_WriterBackoff(p));
  }
}

// One attempt at a read lock; true when it is held.
bool ProjLock_TryRead(tKVPROJECT* p, DWORD me) {
  p->readerCount.fetch_add(1);
  {
    PlatCriticalSectionLock hold(&p->slotLock);
    int slot = ProjLock_FindSlot(p, me);
    bool claimed = false;
    if (slot < 0) {
      slot = ProjLock_FindSlot(p, 0);
      if (slot >= 0) {
        p->readers[slot].thread = me;
        claimed = true;
      }
    }
    if (slot >= 0) {
      tKVREADERSLOT& s = p->readers[slot];
      // A thread already reading, or the writer itself, gets in at once.
      const bool blocked = p->writerCount.load() > 0 && s.count == 0 && p->writerThread.load() != me;
      if (!blocked) {
        ++s.count;
        return true;
      }
      if (claimed) s.thread = 0;  // give the slot back while backing off
    }
  }
  p->readerCount.fetch_sub(1);
  return false;
}

void ProjLock_TakeRead(tKVPROJECT* p, DWORD me, int fast) {
  if (p->ownerThread.load() == me) return;
  const DWORD backoff = fast ? 1u : static_cast<DWORD>(p->wait);
  for (LONG tried = 0; tried < p->tries; ++tried) {
    if (ProjLock_TryRead(p, me)) return;
    Sleep(backoff);
  }
  ProjLock_NoteTimeout(u"a writer held it");
}

// Clamps an unbalanced count back to 0.
LONG ProjLock_Decrement(std::atomic<LONG>& count) {
  LONG n = count.fetch_sub(1) - 1;
  if (n < 0) {
    LONG expected = n;
    count.compare_exchange_strong(expected, 0);
    n = 0;
  }
  return n;
}

}  // namespace

void Project_Lock(tKVPROJECT* project, int write, int fast) {
  if (!project) return;
  const DWORD me = GetCurrentThreadId();
  if (write)
    ProjLock_TakeWrite(project, me);
  else
    ProjLock_TakeRead(project, me, fast);
}

void Project_LockEx(tKVPROJECT* project, int write) { Project_Lock(project, write, 0); }
void Project_LockFast(tKVPROJECT* project, int write) { Project_Lock(project, write, 1); }

LONG Project_Unlock(tKVPROJECT* project, int write) {
  if (!project) return 0;
  const DWORD me = GetCurrentThreadId();
  if (write) {
    const LONG n = ProjLock_Decrement(project->writerCount);
    if (n == 0) project->writerThread.store(0);
    return n;
  }
  if (project->ownerThread.load() == me) return 0;
  LONG left = 0;
  {
    PlatCriticalSectionLock hold(&project->slotLock);
    const int slot = ProjLock_FindSlot(project, me);
    // An unlock without a read lock (one that gave up) leaves the others' count alone.
    if (slot < 0) return project->readerCount.load();
    tKVREADERSLOT& s = project->readers[slot];
    if (--s.count <= 0) s = tKVREADERSLOT{};
    left = ProjLock_Decrement(project->readerCount);
  }
  return left;
}

int Project_IsLocked(tKVPROJECT* project, int which) {
  if (!project) return 0;
  if (which == 0) return project->readerCount.load() > 0 ? 1 : 0;
  if (which == 1) return project->writerCount.load() > 0 ? 1 : 0;
  return 0;
}

DWORD Project_SetOwnerThread(tKVPROJECT* project, DWORD thread) {
  const DWORD previous = project->ownerThread.exchange(thread);
  const DWORD me = GetCurrentThreadId();
  // Waits for other threads' writers; the caller's own write lock cannot end while it waits.
  while (project->writerCount.load() != 0 && project->writerThread.load() != me)
    Sleep(static_cast<DWORD>(project->wait));
  return previous;
}

DWORD Project_GetOwnerThread(tKVPROJECT* project) { return project->ownerThread.load(); }
int Project_IsOwnerThread(tKVPROJECT* project) {
  return project->ownerThread.load() == GetCurrentThreadId() ? 1 : 0;
}

ProjectLock::ProjectLock(tKVPROJECT* project, Kind kind) : project_(project), write_(kind == kWrite) {
  Project_Lock(project_, write_ ? 1 : 0, kind == kReadFast ? 1 : 0);
}

void ProjectLock::Unlock() {
  if (!project_) return;
  Project_Unlock(project_, write_ ? 1 : 0);
  project_ = nullptr;
}

int Project_HoldsWriteLock(tKVPROJECT* project) {
  if (!project) return 0;
  return project->writerCount.load() > 0 && project->writerThread.load() == GetCurrentThreadId() ? 1 : 0;
}
