#include "platform/threads/handle.h"

#include <mutex>
#include <unordered_map>

#include "platform/lasterror.h"
#include "platform/threads/handle_internal.h"

namespace {

struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, PlatObjectRef> objects;
  uintptr_t next = 0x100;
};

// Never destroyed: handles may be closed during static destruction.
HandleTable& TheHandleTable() {
  static auto* t = new HandleTable;
  return *t;
}

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

}  // namespace

HANDLE Plat_HandleCreate(PlatObjectRef object) {
  HandleTable& t = TheHandleTable();
  std::lock_guard<std::mutex> g(t.lock);
  // Handles are multiples of four, as the system's are, and are not reused
  // soon, so a stale handle is far more likely to be refused than to hit
  // another object.
  uintptr_t h;
  do {
    h = t.next;
    t.next += 4;
    if (t.next >= 0x7FFFFFF0) t.next = 0x100;
  } while (t.objects.count(h));
  t.objects.emplace(h, std::move(object));
  return reinterpret_cast<HANDLE>(h);
}

PlatObjectRef Plat_HandleGet(HANDLE h) {
  HandleTable& t = TheHandleTable();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  if (it == t.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

PlatObjectRef Plat_HandleGet(HANDLE h, PlatObjectKind kind) {
  PlatObjectRef o = Plat_HandleGet(h);
  if (o && o->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return o;
}

extern "C" BOOL CloseHandle(HANDLE h) {
  PlatObjectRef o;
  {
    HandleTable& t = TheHandleTable();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    o = std::move(it->second);
    t.objects.erase(it);
  }
  // Outside the table lock: closing may block (flushing a file) or release
  // the last reference.
  o->OnHandleClosed();
  return TRUE;
}

extern "C" HANDLE GetCurrentProcess() { return kCurrentProcess; }

extern "C" BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target, DWORD,
                                BOOL, DWORD options) {
  if (sourceProcess != kCurrentProcess || targetProcess != kCurrentProcess || !target) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PlatObjectRef o = Plat_HandleGet(source);
  if (!o) return FALSE;
  *target = Plat_HandleCreate(o);
  if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
  return TRUE;
}
