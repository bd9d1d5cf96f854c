// The handle table: an object kind derives from PlatObject; the table holds a
// shared reference per handle, so an object lives while any handle (or a
// caller's PlatObjectRef) holds it.
#pragma once

#include <memory>

#include "platform/threads/handle.h"

enum class PlatObjectKind {
  File,
  Event,
  Mutex,
  Semaphore,
  Thread,
  Process,
  FileMapping,
  FindFile,
  WaitableTimer,
  Other,
};

class PlatObject : public std::enable_shared_from_this<PlatObject> {
 public:
  explicit PlatObject(PlatObjectKind kind) : kind_(kind) {}
  virtual ~PlatObject() = default;
  PlatObject(const PlatObject&) = delete;
  PlatObject& operator=(const PlatObject&) = delete;
  PlatObjectKind kind() const { return kind_; }
  // Called when one handle to the object is closed (the object may live on
  // through other handles).
  virtual void OnHandleClosed() {}

 private:
  PlatObjectKind kind_;
};

using PlatObjectRef = std::shared_ptr<PlatObject>;

// Enters an object into the table and returns its new handle (never NULL or
// INVALID_HANDLE_VALUE).
PLATAPI HANDLE Plat_HandleCreate(PlatObjectRef object);
// The object behind a handle, or null (last error ERROR_INVALID_HANDLE).
PLATAPI PlatObjectRef Plat_HandleGet(HANDLE h);
// As Plat_HandleGet, but only when the object is of the given kind.
PLATAPI PlatObjectRef Plat_HandleGet(HANDLE h, PlatObjectKind kind);

template <class T>
std::shared_ptr<T> Plat_HandleGetAs(HANDLE h, PlatObjectKind kind) {
  return std::static_pointer_cast<T>(Plat_HandleGet(h, kind));
}
