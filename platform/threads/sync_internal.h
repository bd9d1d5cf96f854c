// The objects behind event, semaphore and mutex handles, in-process or named
// (platform/threads/named_object_internal.h).
#pragma once

#include "platform/threads/sync.h"
#include "platform/threads/wait_internal.h"

class PlatEvent : public PlatWaitable {
 public:
  PlatEvent() : PlatWaitable(PlatObjectKind::Event) {}
  virtual void Set() = 0;
  virtual void Reset() = 0;
  virtual void Pulse() = 0;
};

class PlatSemaphore : public PlatWaitable {
 public:
  PlatSemaphore() : PlatWaitable(PlatObjectKind::Semaphore) {}
  // False with ERROR_TOO_MANY_POSTS when the count would pass the maximum.
  virtual bool Release(LONG count, LONG* previous) = 0;
};

class PlatMutex : public PlatWaitable {
 public:
  PlatMutex() : PlatWaitable(PlatObjectKind::Mutex) {}
  // False with ERROR_NOT_OWNER when the calling thread does not own it.
  virtual bool Release() = 0;
};
