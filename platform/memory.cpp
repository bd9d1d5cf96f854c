#include "platform/memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/addrmap.h"
#include "platform/lasterror.h"
#include "platform/threads/rtprobe.h"

namespace {

// A movable block's handle is the address of its MemBlock record, which is a
// separate allocation from its data, so it never equals any data pointer.
struct MemBlock {
  void* data = nullptr;  // null when discarded (a movable block of size 0)
  SIZE_T size = 0;
  SIZE_T capacity = 0;
  bool movable = false;
  UINT flags = 0;
  int locks = 0;
};

struct MemBlocks {
  // Room for the blocks a session with an open project keeps, made at
  // start-up rather than grown piece by piece while a project opens.
  MemBlocks() {
    byHandle.Reserve(kUsualBlocks);
    byPointer.Reserve(kUsualBlocks);
  }
  static constexpr size_t kUsualBlocks = 1024;
  std::mutex lock;
  AddrMap<MemBlock*> byHandle;
  AddrMap<MemBlock*> byPointer;
};

MemBlocks& TheBlocks() {
  static auto* b = new MemBlocks;
  return *b;
}

uintptr_t Key(const void* p) { return reinterpret_cast<uintptr_t>(p); }

HGLOBAL HandleOf(MemBlock* b) { return b->movable ? static_cast<HGLOBAL>(b) : static_cast<HGLOBAL>(b->data); }

MemBlock* Find(MemBlocks& t, HGLOBAL h) {
  MemBlock** b = t.byHandle.Find(Key(h));
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return *b;
}

void* AllocData(SIZE_T bytes, bool zero) {
  // Zero-size fixed blocks still get a unique address.
  void* p = zero ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

// False when the tables could not grow; the block is then in neither.
bool Enter(MemBlocks& t, MemBlock* b) {
  if (!t.byHandle.Set(Key(HandleOf(b)), b)) return false;
  if (!b->data || t.byPointer.Set(Key(b->data), b)) return true;
  t.byHandle.Erase(Key(HandleOf(b)));
  return false;
}

void Leave(MemBlocks& t, MemBlock* b) {
  t.byHandle.Erase(Key(HandleOf(b)));
  if (b->data) t.byPointer.Erase(Key(b->data));
}

HGLOBAL Alloc(UINT flags, SIZE_T bytes) {
  Plat_RtProbeNoteAllocation();
  auto* b = new (std::nothrow) MemBlock;
  if (!b) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  b->movable = flags & GMEM_MOVEABLE;
  b->flags = flags & GMEM_DISCARDABLE;
  if (bytes || !b->movable) {
    b->data = AllocData(bytes, flags & GMEM_ZEROINIT);
    if (!b->data) {
      delete b;
      return nullptr;
    }
    b->size = b->capacity = bytes;
  }
  MemBlocks& t = TheBlocks();
  std::lock_guard<std::mutex> g(t.lock);
  if (!Enter(t, b)) {
    std::free(b->data);
    delete b;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return HandleOf(b);
}

HGLOBAL ReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags) {
  Plat_RtProbeNoteAllocation();
  MemBlocks& t = TheBlocks();
  std::lock_guard<std::mutex> g(t.lock);
  MemBlock* b = Find(t, h);
  if (!b) return nullptr;
  // A block that changes its handle or gains a pointer is entered again
  // below, which must not fail once it has left.
  if (!t.byHandle.Reserve(1) || !t.byPointer.Reserve(1)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (flags & GMEM_MODIFY) {
    b->flags = (b->flags & ~GMEM_DISCARDABLE) | (flags & GMEM_DISCARDABLE);
    if ((flags & GMEM_MOVEABLE) && !b->movable) {
      Leave(t, b);
      b->movable = true;
      Enter(t, b);
    }
    return HandleOf(b);
  }
  if (bytes == 0 && b->movable && b->locks == 0) {
    // Size 0 discards a movable block; its handle stays valid.
    if (b->data) t.byPointer.Erase(Key(b->data));
    std::free(b->data);
    b->data = nullptr;
    b->size = b->capacity = 0;
    return h;
  }
  if (b->data && bytes <= b->capacity) {
    if ((flags & GMEM_ZEROINIT) && bytes > b->size) std::memset(static_cast<char*>(b->data) + b->size, 0, bytes - b->size);
    b->size = bytes;
    return h;
  }
  // Growing may need a new place: a fixed block may move only when allowed,
  // and a locked movable block only when asked with GMEM_MOVEABLE.
  bool mayMove = b->movable ? (b->locks == 0 || (flags & GMEM_MOVEABLE)) : (flags & GMEM_MOVEABLE);
  if (b->data && !mayMove) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The block leaves the tables under its old address; realloc grows it in
  // place when the heap has room after it, and copies it otherwise.
  Leave(t, b);
  void* p = b->data ? std::realloc(b->data, bytes) : AllocData(bytes, false);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    Enter(t, b);
    return nullptr;
  }
  if ((flags & GMEM_ZEROINIT) && bytes > b->size) std::memset(static_cast<char*>(p) + b->size, 0, bytes - b->size);
  b->data = p;
  b->size = b->capacity = bytes;
  Enter(t, b);
  return HandleOf(b);
}

HGLOBAL Free(HGLOBAL h) {
  if (!h) return nullptr;
  MemBlocks& t = TheBlocks();
  std::lock_guard<std::mutex> g(t.lock);
  MemBlock* b = Find(t, h);
  if (!b) return h;
  Leave(t, b);
  std::free(b->data);
  delete b;
  return nullptr;
}

LPVOID Lock(HGLOBAL h) {
  MemBlocks& t = TheBlocks();
  std::lock_guard<std::mutex> g(t.lock);
  MemBlock* b = Find(t, h);
  if (!b) return nullptr;
  if (!b->movable) return b->data;
  if (!b->data) {
    SetLastError(ERROR_DISCARDED);
    return nullptr;
  }
  if (b->locks < 0xFF) ++b->locks;
  return b->data;
}

BOOL Unlock(HGLOBAL h) {
  MemBlocks& t = TheBlocks();
  std::lock_guard<std::mutex> g(t.lock);
  MemBlock* b = Find(t, h);
  if (!b) return FALSE;
  if (!b->movable) return TRUE;
  if (b->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--b->locks > 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

HGLOBAL HandleFromPointer(LPCVOID p) {
  MemBlocks& t = TheBlocks();
  std::lock_guard<std::mutex> g(t.lock);
  if (MemBlock** b = t.byPointer.Find(Key(p))) return HandleOf(*b);
  // A movable handle given in place of a pointer names its block too.
  if (MemBlock** b = t.byHandle.Find(Key(p))) return HandleOf(*b);
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

SIZE_T Size(HGLOBAL h) {
  MemBlocks& t = TheBlocks();
  std::lock_guard<std::mutex> g(t.lock);
  MemBlock* b = Find(t, h);
  return b ? b->size : 0;
}

UINT Flags(HGLOBAL h) {
  MemBlocks& t = TheBlocks();
  std::lock_guard<std::mutex> g(t.lock);
  MemBlock* b = Find(t, h);
  if (!b) return GMEM_INVALID_HANDLE;
  UINT f = static_cast<UINT>(b->locks) & GMEM_LOCKCOUNT;
  if (b->flags & GMEM_DISCARDABLE) f |= GMEM_DISCARDABLE;
  if (b->movable && !b->data) f |= GMEM_DISCARDED;
  return f;
}

// LMEM_DISCARDABLE spans more bits than GMEM_DISCARDABLE; otherwise the
// flag values agree.
UINT FromLocalFlags(UINT f) { return (f & ~LMEM_DISCARDABLE) | ((f & LMEM_DISCARDABLE) ? GMEM_DISCARDABLE : 0); }
UINT ToLocalFlags(UINT f) { return (f & ~GMEM_DISCARDABLE) | ((f & GMEM_DISCARDABLE) ? LMEM_DISCARDABLE : 0); }

}  // namespace

extern "C" HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) { return Alloc(flags, bytes); }
extern "C" HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) { return ReAlloc(mem, bytes, flags); }
extern "C" HGLOBAL GlobalFree(HGLOBAL mem) { return Free(mem); }
extern "C" LPVOID GlobalLock(HGLOBAL mem) { return Lock(mem); }
extern "C" BOOL GlobalUnlock(HGLOBAL mem) { return Unlock(mem); }
extern "C" HGLOBAL GlobalHandle(LPCVOID pointer) { return HandleFromPointer(pointer); }
extern "C" SIZE_T GlobalSize(HGLOBAL mem) { return Size(mem); }
extern "C" UINT GlobalFlags(HGLOBAL mem) { return Flags(mem); }

extern "C" HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return Alloc(FromLocalFlags(flags), bytes); }
extern "C" HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) { return ReAlloc(mem, bytes, FromLocalFlags(flags)); }
extern "C" HLOCAL LocalFree(HLOCAL mem) { return Free(mem); }
extern "C" LPVOID LocalLock(HLOCAL mem) { return Lock(mem); }
extern "C" BOOL LocalUnlock(HLOCAL mem) { return Unlock(mem); }
extern "C" HLOCAL LocalHandle(LPCVOID pointer) { return HandleFromPointer(pointer); }
extern "C" SIZE_T LocalSize(HLOCAL mem) { return Size(mem); }
extern "C" UINT LocalFlags(HLOCAL mem) {
  UINT f = Flags(mem);
  return f == GMEM_INVALID_HANDLE ? LMEM_INVALID_HANDLE : ToLocalFlags(f);
}
