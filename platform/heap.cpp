/*
 * Implements Win32-style heaps on top of malloc, with each heap keeping a table of its blocks and
 * their requested sizes. A handle is the address of its Heap, but it is looked up in a registry
 * before use, so an unknown handle fails with an error. The registry lock guards the set of heaps,
 * and each heap's own lock guards its table and byte count. Failures set the last error.
 */
#include "platform/heap.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/lasterror.h"
#include "platform/threads/rtprobe.h"

namespace {

// used is the sum of the sizes in blocks, so both must change together under lock. Sizes are those
// requested, not what malloc rounded them up to.
struct Heap {
  std::mutex lock;
  std::unordered_map<void*, SIZE_T> blocks;  // block → requested size
  SIZE_T used = 0;
  SIZE_T limit = 0;  // 0: no limit
  bool permanent = false;
};

struct Heaps {
  std::mutex lock;
  std::unordered_map<HANDLE, Heap*> live;
};

// Allocated with new and not destroyed, so heap calls made from static destructors at exit still
// find the registry.
Heaps& TheHeaps() {
  static auto* h = new Heaps;
  return *h;
}

Heap* ProcessHeap() {
  static Heap* heap = [] {
    auto* h = new Heap;
    h->permanent = true;
    Heaps& all = TheHeaps();
    std::lock_guard<std::mutex> g(all.lock);
    all.live[h] = h;
    return h;
  }();
  return heap;
}

Heap* Find(HANDLE h) {
  // Must come before the lock below: the first call registers the process heap under that same
  // non-recursive mutex and would deadlock.
  ProcessHeap();
  Heaps& all = TheHeaps();
  std::lock_guard<std::mutex> g(all.lock);
  auto it = all.live.find(h);
  if (it == all.live.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

// Tests the total after swapping removed bytes for added ones. With a limit of 100 and 80 used,
// resizing a block from 30 to 50 gives exactly 100 and passes; 51 fails.
bool WithinLimit(const Heap& h, SIZE_T removed, SIZE_T added) {
  return h.limit == 0 || h.used - removed + added <= h.limit;
}

}  // namespace

extern "C" HANDLE GetProcessHeap() { return ProcessHeap(); }

extern "C" HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T maximumSize) {
  auto* h = new (std::nothrow) Heap;
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  h->limit = maximumSize;
  Heaps& all = TheHeaps();
  std::lock_guard<std::mutex> g(all.lock);
  all.live[h] = h;
  return h;
}

// Unregisters the heap first, so later lookups fail, then frees its remaining blocks. Callers must
// have finished with the heap, since the registry lock doesn't cover work inside it. The process
// heap is refused.
extern "C" BOOL HeapDestroy(HANDLE heap) {
  Heap* h;
  {
    Heaps& all = TheHeaps();
    std::lock_guard<std::mutex> g(all.lock);
    auto it = all.live.find(heap);
    if (it == all.live.end() || it->second->permanent) {
      SetLastError(it == all.live.end() ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    h = it->second;
    all.live.erase(it);
  }
  for (auto& b : h->blocks) std::free(b.first);
  delete h;
  return TRUE;
}

extern "C" LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  Plat_RtProbeNoteAllocation();
  Heap* h = Find(heap);
  if (!h) return nullptr;
  std::lock_guard<std::mutex> g(h->lock);
  if (!WithinLimit(*h, 0, bytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A zero-byte request allocates one byte to get a distinct non-null pointer, but is recorded as
  // 0.
  void* p = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  h->blocks[p] = bytes;
  h->used += bytes;
  return p;
}

extern "C" LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes) {
  Plat_RtProbeNoteAllocation();
  Heap* h = Find(heap);
  if (!h) return nullptr;
  std::lock_guard<std::mutex> g(h->lock);
  auto it = h->blocks.find(mem);
  if (it == h->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SIZE_T old = it->second;
  if (!WithinLimit(*h, old, bytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
    if (bytes > old) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // Shrinking in place changes just the record; the memory stays as it is.
    it->second = bytes;
    h->used = h->used - old + bytes;
    return mem;
  }
  // If realloc fails, the old block is still valid and its record untouched, because the table is
  // updated only after success.
  void* p = std::realloc(mem, bytes ? bytes : 1);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Clears just the added tail: growing from 10 to 16 zeroes 6 bytes from offset 10.
  if ((flags & HEAP_ZERO_MEMORY) && bytes > old) std::memset(static_cast<char*>(p) + old, 0, bytes - old);
  h->blocks.erase(it);
  h->blocks[p] = bytes;
  h->used = h->used - old + bytes;
  return p;
}

extern "C" BOOL HeapFree(HANDLE heap, DWORD, LPVOID mem) {
  Heap* h = Find(heap);
  if (!h) return FALSE;
  if (!mem) return TRUE;
  std::lock_guard<std::mutex> g(h->lock);
  auto it = h->blocks.find(mem);
  // A pointer this heap doesn't hold, such as one already freed, is refused before it can reach
  // free().
  if (it == h->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  h->used -= it->second;
  h->blocks.erase(it);
  std::free(mem);
  return TRUE;
}

extern "C" SIZE_T HeapSize(HANDLE heap, DWORD, LPCVOID mem) {
  Heap* h = Find(heap);
  // Failure is -1 because 0 is a valid size.
  if (!h) return static_cast<SIZE_T>(-1);
  std::lock_guard<std::mutex> g(h->lock);
  auto it = h->blocks.find(const_cast<void*>(mem));
  if (it == h->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<SIZE_T>(-1);
  }
  return it->second;
}

// This is the allocator's usable size, which can exceed the amount requested. The block must come
// from malloc.
SIZE_T Plat_MallocBlockSize(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }
