// Creation, destruction, capacity and header fields of tKVLIST.
#include "tarnk/core/containers/list_internal.h"

#include <atomic>
#include <cstdlib>

#include "platform/heap.h"
#include "platform/memory.h"
#include "platform/memprobe.h"
#include "platform/threads/thread.h"

namespace {

// Builds, resizes and tears down list headers and the item block behind them. The block is movable
// global memory kept locked for the list's whole life, so the header can hold a plain pointer and
// the handle is recovered from it when needed. Owned items live in separate blocks, from the
// list's private heap if it has one and otherwise from the C runtime. Resizing and destruction run
// under the list's own lock when it has one, and the create flags decide at the end whether the
// header itself is freed.
constexpr LONG kDefaultCount = 16;
constexpr LONG kMinStep = 4;
constexpr LONG kMaxStep = 0x10400;

// Gives the next multiple of step: 17 with step 16 becomes 32, and 16 stays 16. The step must be
// above 0, which creation ensures through its lower limit.
LONG RoundUpToSteps(LONG n, LONG step) { return (n + step - 1) / step * step; }

// Resizes the locked movable item block; the growth is zero-filled.
bool ResizeItemBlock(tKVLIST* list, SIZE_T oldBytes, SIZE_T newBytes) {
  HGLOBAL h = GlobalHandle(list->items);
  // The block is unlocked so that the reallocation may move it. Pointers into the old block are
  // invalid after success.
  GlobalUnlock(h);
  HGLOBAL moved = GlobalReAlloc(h, newBytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
  if (!moved) {
    // The old block survives a failed reallocation, so it is locked again and the list keeps its
    // items and capacity.
    list->items = GlobalLock(h);
    return false;
  }
  void* p = GlobalLock(moved);
  if (!p) {
    // Cannot happen for a live movable block; keep the list usable anyway.
    GlobalFree(moved);
    list->items = nullptr;
    list->capacity = 0;
    return false;
  }
  if (newBytes > oldBytes) memset(static_cast<BYTE*>(p) + oldBytes, 0, newBytes - oldBytes);
  list->items = p;
  return true;
}

void FreeItemBlock(tKVLIST* list) {
  if (!list->items) return;
  HGLOBAL h = GlobalHandle(list->items);
  // Undoes the lock held since allocation before the handle is freed.
  GlobalUnlock(h);
  GlobalFree(h);
  list->items = nullptr;
}

}  // namespace

void* KvList_AllocBlock(tKVLIST* list, SIZE_T size) {
  // A size of 0 becomes 1 so that success gives a real block and NULL can only mean failure.
  if (size == 0) size = 1;
  return list->heap ? HeapAlloc(list->heap, list->heapAllocFlags, size) : calloc(1, size);
}

void* KvList_ReAllocBlock(tKVLIST* list, void* block, SIZE_T size) {
  // Without this, realloc with size 0 could free the block and return NULL, which a caller would
  // take for a failure that left the block intact.
  if (size == 0) size = 1;
  return list->heap ? HeapReAlloc(list->heap, list->heapAllocFlags, block, size) : realloc(block, size);
}

void KvList_FreeBlock(tKVLIST* list, void* block) {
  // The heap member picks the allocator here as it does in the allocating functions, so it must
  // not change while blocks are outstanding.
  if (list->heap)
    HeapFree(list->heap, list->heapFlags, block);
  else
    free(block);
}

SIZE_T KvList_BlockSize(tKVLIST* list, const void* block) {
  if (!block) return 0;
  return list->heap ? HeapSize(list->heap, list->heapFlags, block) : Plat_MallocBlockSize(block);
}

extern "C" HRESULT KvList_CreateExZ(tKVLIST** out, DWORD itemSize, LONG capacity, LONG growStep, DWORD flags, DWORD,
                                    DWORD, DWORD) {
  if (!out) return E_FAIL;
  tKVLIST* list = nullptr;
  if (flags & KVLIST_CALLERHEADER) {
    // Here the out parameter is also an input: it points at the caller's storage, which is wiped
    // before use, so it must not hold a live list.
    list = *out;
    if (!list) return E_FAIL;
    memset(list, 0, sizeof *list);
  } else {
    *out = nullptr;
  }
  // Items can't be both records inside the block and separately allocated blocks.
  if ((flags & KVLIST_OWNSITEMS) && (flags & KVLIST_INPLACE)) return E_FAIL;
  if (!(flags & KVLIST_CALLERHEADER)) {
    list = static_cast<tKVLIST*>(calloc(1, sizeof(tKVLIST)));
    if (!list) return E_OUTOFMEMORY;
  }
  list->tag = KVLIST_TAG;
  // In-place records are padded to a multiple of 4, so a size of 10 becomes 12. Other lists store
  // one pointer per slot, whatever size was asked for.
  list->itemSize = (flags & KVLIST_INPLACE) ? (itemSize + 3) & ~3u : static_cast<DWORD>(sizeof(void*));
  if (list->itemSize == 0) list->itemSize = 4;

  LONG step = growStep <= 0 ? kDefaultCount : growStep;
  step = step < kMinStep ? kMinStep : step > kMaxStep ? kMaxStep : step;
  LONG cap = capacity <= 0 ? kDefaultCount : capacity;
  if (cap < kMinStep) cap = kMinStep;
  // Rounding comes after both limits: capacity 20 with step 16 gives 32, and capacity 1 with the
  // default step gives 16.
  cap = RoundUpToSteps(cap, step);

  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(cap) * list->itemSize);
  list->items = h ? GlobalLock(h) : nullptr;
  if (!list->items) {
    if (h) GlobalFree(h);
    // Clears the tag so that caller storage doesn't pass for a list after the failure.
    list->tag = 0;
    if (!(flags & KVLIST_CALLERHEADER)) free(list);
    return E_OUTOFMEMORY;
  }
  if (flags & KVLIST_LOCKED) InitializeCriticalSection(&list->lock);
  list->ownerThread = GetCurrentThreadId();
  list->flags = flags | KVLIST_ANYTHREAD;
  list->capacity = cap;
  list->growStep = step;
  if (flags & KVLIST_OWNSITEMS) {
    // The private heap does no locking of its own, so calls that allocate or free items must be
    // serialized by the list's lock or by its callers.
    list->heapFlags = HEAP_NO_SERIALIZE;
    list->heapAllocFlags = HEAP_NO_SERIALIZE | HEAP_ZERO_MEMORY;
    if (flags & KVLIST_PRIVATEHEAP) {
      list->heap = HeapCreate(list->heapFlags, 4096, 0);
      if (!list->heap) {
        // Flags, lock and item block are already in place here, so the normal destroy path can
        // undo them and leave a caller's header unfreed.
        KvList_Destroy(list);
        return E_OUTOFMEMORY;
      }
    }
  }
  *out = list;
  return S_OK;
}

extern "C" HRESULT KvList_Destroy(tKVLIST* list) {
  if (!list) return S_OK;
  LPCRITICAL_SECTION lock = KvList_LockOf(list);
  {
    // The inner scope releases the lock before it is deleted below.
    PlatCriticalSectionLock held(lock);
    if (list->items) {
      if (KvList_OwnsItems(list)) {
        if (list->heap) {
          // Destroying the heap frees every item in it at once, so only runtime-allocated items
          // need the loop.
          HeapDestroy(list->heap);
          list->heap = nullptr;
        } else {
          for (LONG i = 0; i < list->count; ++i) free(KvList_ItemPtr(list, i));
        }
      }
      FreeItemBlock(list);
    }
    // Catches a heap that the branch above didn't reach, as when the item block is gone.
    if (list->heap) {
      HeapDestroy(list->heap);
      list->heap = nullptr;
    }
  }
  if (lock) DeleteCriticalSection(lock);
  list->tag = 0;
  if (!(list->flags & KVLIST_CALLERHEADER)) free(list);
  return S_OK;
}

// Copies the header only; the item block, heap and items pass to the new header unchanged. Old
// pointers to the list are invalid afterwards, and no thread may be using it or holding its lock
// during the move.
extern "C" HRESULT KvList_ConvertToInPlace(tKVLIST** plist, tKVLIST* storage) {
  if (!plist || !storage || !*plist || (*plist)->tag != KVLIST_TAG) return E_INVALIDARG;
  tKVLIST* list = *plist;
  if (list->flags & KVLIST_CALLERHEADER) return E_FAIL;
  memset(storage, 0, sizeof *storage);
  // A lock is tied to its address: the copy gets a fresh one.
  bool locked = (list->flags & KVLIST_LOCKED) != 0;
  if (locked) DeleteCriticalSection(&list->lock);
  memcpy(static_cast<void*>(storage), list, sizeof *storage);
  if (locked) {
    memset(&storage->lock, 0, sizeof storage->lock);
    InitializeCriticalSection(&storage->lock);
  }
  // Marks the new header as caller storage so that destruction doesn't free it.
  storage->flags |= KVLIST_CALLERHEADER;
  free(list);
  *plist = nullptr;
  return S_OK;
}

extern "C" BOOL KvList_IsList(const void* p, DWORD size) {
  // The size must match the header exactly, and the memory is probed before the tag is read, so an
  // arbitrary pointer can be tested. The fast variant reads the tag directly and needs readable
  // memory.
  if (!p || size != sizeof(tKVLIST) || IsBadReadPtr(p, size)) return FALSE;
  return static_cast<const tKVLIST*>(p)->tag == KVLIST_TAG;
}

extern "C" BOOL KvList_IsListFast(const tKVLIST* list) { return list && list->tag == KVLIST_TAG; }

extern "C" HRESULT KvList_GrowAllocated(tKVLIST* list, LONG count) {
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  // A count of 0 or less adds one step; otherwise the count is rounded up, so 5 with step 16 adds
  // 16.
  LONG by = count <= 0 ? list->growStep : RoundUpToSteps(count, list->growStep);
  SIZE_T oldBytes = static_cast<SIZE_T>(list->capacity) * list->itemSize;
  SIZE_T newBytes = static_cast<SIZE_T>(list->capacity + by) * list->itemSize;
  // A list without a block gets a fresh zeroed one instead of a resize.
  if (!list->items) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, newBytes);
    list->items = h ? GlobalLock(h) : nullptr;
    if (!list->items) {
      if (h) GlobalFree(h);
      return E_OUTOFMEMORY;
    }
  } else if (!ResizeItemBlock(list, oldBytes, newBytes)) {
    return E_OUTOFMEMORY;
  }
  // Updated only after the memory is there, so a failed call doesn't claim room that doesn't
  // exist.
  list->capacity += by;
  return S_OK;
}

extern "C" HRESULT KvList_ShrinkAllocated(tKVLIST* list, LONG count) {
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  LONG spare = list->capacity - list->count;
  // A negative count asks for all the spare room to be released.
  if (count < 0) count = spare;
  LONG release = RoundUpToSteps(count, list->growStep);
  // Only whole steps are given back. With capacity 32, count 10 and step 16, the spare 22 rounds
  // up to 32, which is too much, so 16 is released.
  if (release > spare) release -= list->growStep;
  if (release <= 0) return S_OK;
  LONG cap = list->capacity - release;
  SIZE_T newBytes = static_cast<SIZE_T>(cap) * list->itemSize;
  // Keeps room for one item so that the block never shrinks to zero bytes, even when the capacity
  // becomes 0.
  if (newBytes < list->itemSize) newBytes = list->itemSize;
  if (!ResizeItemBlock(list, static_cast<SIZE_T>(list->capacity) * list->itemSize, newBytes)) return E_OUTOFMEMORY;
  list->capacity = cap;
  return S_OK;
}

extern "C" SIZE_T KvList_AllocSize(tKVLIST* list, LONG index) {
  if (!list) return 0;
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  if (index < 0) {
    SIZE_T total = sizeof(tKVLIST);
    if (list->items) total += GlobalSize(GlobalHandle(list->items));
    // Only blocks the list allocated can be measured.
    if (KvList_OwnsItems(list))
      for (LONG i = 0; i < list->count; ++i) total += KvList_BlockSize(list, KvList_ItemPtr(list, i));
    return total;
  }
  // In-place items all have the same size, so the index isn't checked against the count.
  if (list->flags & KVLIST_INPLACE) return list->itemSize;
  // Lists of foreign pointers report 0, since the size of what they point at isn't known.
  if (index >= list->count || !KvList_OwnsItems(list)) return 0;
  return KvList_BlockSize(list, KvList_ItemPtr(list, index));
}

// Reads without the list's lock; the acquire pairs with the release in the setter, so data
// prepared before the value was set is visible to the reader.
extern "C" DWORD_PTR KvList_GetUserData(tKVLIST* list) { return std::atomic_ref<DWORD_PTR>(list->userData).load(std::memory_order_acquire); }

extern "C" DWORD_PTR KvList_SetUserData(tKVLIST* list, DWORD_PTR value) {
  // Swaps in one step and returns the previous value, so two threads setting it at once each get a
  // distinct predecessor.
  return std::atomic_ref<DWORD_PTR>(list->userData).exchange(value, std::memory_order_acq_rel);
}

extern "C" DWORD KvList_GetCreateOptions(tKVLIST* list) { return list->flags; }
extern "C" DWORD_PTR KvList_GetSortCriteria(tKVLIST* list) { return list->sortCriteria; }
extern "C" DWORD KvList_GetThreadOwner(tKVLIST* list) { return list->ownerThread; }

extern "C" HRESULT KvList_SetThreadOwner(tKVLIST* list, DWORD threadId) {
  // A thread id of 0 means the calling thread.
  list->ownerThread = threadId ? threadId : GetCurrentThreadId();
  return S_OK;
}

extern "C" BOOL KvList_IsValidIndexSlow(tKVLIST* list, LONG index) {
  // The lock covers only this check; in a shared list the index may be out of range again once the
  // call returns.
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  return index >= 0 && index < list->count;
}

extern "C" LONG KvList_GetFileAndLine(tKVLIST*, LPSTR buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  return -1;
}
