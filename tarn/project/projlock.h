// The one way code takes the project's lock: a scoped hold. Taking and
// releasing by hand (Project_LockEx / Project_Unlock) is left to this guard,
// so an early return or a thrown plug-in fault never leaves the lock held.
#pragma once

#include "platform/types.h"
#include "tarnk/core/errors/kvassert.h"

struct tKVPROJECT;

class ProjectLock {
 public:
  enum Kind {
    kRead,      // a read lock; waits while another thread writes
    kReadFast,  // a read lock that backs off 1 ms (the engine's threads)
    kWrite,     // the write lock; re-entrant on its thread
  };
  // Takes the lock; none without a project (tracks made without one, tests).
  ProjectLock(tKVPROJECT* project, Kind kind);
  ~ProjectLock() { Unlock(); }
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;

  // Ends the hold before the scope does (a locked stretch followed by work
  // that must run unlocked); later calls do nothing.
  void Unlock();

 private:
  tKVPROJECT* project_;
  bool write_;
};

// 1 when the calling thread holds the project's write lock (0 without a project).
int Project_HoldsWriteLock(tKVPROJECT* project);

// Precondition of code that edits the project: the caller holds its write lock.
#define KV_ASSERT_PROJECT_WRITE_LOCKED(project) KV_ASSERT(!(project) || Project_HoldsWriteLock(project))
