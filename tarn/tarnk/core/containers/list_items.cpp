// Inserting, deleting and moving the items of tKVLIST.
#include "platform/memory.h"
#include "tarnk/core/containers/list_internal.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// The spare room a move's temporary copy may take on the stack.
constexpr SIZE_T kStackCopy = 512;

// Both ends outside the list mean append: with 5 items, -1, 5 and 9 all give 5.
LONG EndIfOutside(const tKVLIST* list, LONG index) { return index < 0 || index > list->count ? list->count : index; }

// Opens count slots at index (room must exist) and copies the items in.
void PlaceItems(tKVLIST* list, LONG index, const void* items, LONG count) {
  // The tail is measured with the old count, so list->count rises only after the move. Old and new
  // places of the tail can overlap, hence memmove; the new items come in by memcpy and must not
  // lie in the slots being opened.
  SIZE_T size = list->itemSize;
  BYTE* at = KvList_Slot(list, index);
  memmove(at + count * size, at, (list->count - index) * size);
  memcpy(at, items, count * size);
  list->count += count;
  list->pending = nullptr;
}

}  // namespace

// The sign of count tells the cases apart. Null items with -1 insert the pending block. A positive
// count copies that many slots and is refused by an owning list, which will later free its
// pointers with its own allocator. A negative count with items skips that refusal: -3 inserts
// three slots, and an owning list takes over the blocks they point to.
extern "C" HRESULT KvList_InsertList(tKVLIST* list, LONG index, const void* items, LONG count) {
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  void* pending = nullptr;
  if (!items) {
    if (count != -1 || !list->pending) return E_FAIL;
    // PlaceItems copies slots from an address, so the pending pointer is offered as an array of
    // one slot.
    pending = list->pending;
    items = &pending;
    count = 1;
  } else if (count >= 0) {
    if (KvList_OwnsItems(list)) return E_FAIL;
    if (count == 0) return S_OK;
  } else {
    count = -count;
  }
  // A failed growth returns before PlaceItems runs, so a pending block is still pending
  // afterwards.
  if (list->count + count > list->capacity) {
    HRESULT hr = KvList_GrowAllocated(list, count);
    KV_RETURN_IF_FAILED(hr);
  }
  PlaceItems(list, EndIfOutside(list, index), items, count);
  return S_OK;
}

// Two negative arguments discard the pending block instead of deleting items. Otherwise a negative
// count reaches to the end and a count past the end is cut: with 5 items, index 3 and count 9
// delete two. Deleting nothing succeeds before the index is checked.
extern "C" HRESULT KvList_DeleteList(tKVLIST* list, LONG index, LONG count, BOOL shrink) {
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  if (index < 0 && count < 0) {
    if (!list->pending) return E_FAIL;
    KvList_FreeBlock(list, list->pending);
    list->pending = nullptr;
    return S_OK;
  }
  if (count < 0) count = list->count - index;
  if (count < 1) return S_OK;
  if (index < 0 || index >= list->count) return E_FAIL;
  if (count > list->count - index) count = list->count - index;
  // Blocks are freed while the slots still hold their pointers; the move below overwrites them.
  if (KvList_OwnsItems(list))
    for (LONG i = index; i < index + count; ++i) KvList_FreeBlock(list, KvList_ItemPtr(list, i));
  SIZE_T size = list->itemSize;
  BYTE* at = KvList_Slot(list, index);
  LONG tail = list->count - index - count;
  memmove(at, at + count * size, tail * size);
  // With 6 items, deleting 2 at index 1 moves slots 3 to 5 down to 1 to 3, then zeroes slots 4 and
  // 5.
  memset(KvList_Slot(list, list->count - count), 0, count * size);
  list->count -= count;
  if (shrink && list->capacity - list->count > list->growStep) KvList_ShrinkAllocated(list, -1);
  return S_OK;
}

// The new block is parked in list->pending, outside the items, until KvList_InsertPendingItem
// places it or KvList_DeleteList with two negative arguments frees it. There is room for one such
// block, so a second call before that fails.
extern "C" HRESULT KvList_AllocItem(tKVLIST* list, DWORD size, void** item) {
  if (item) *item = nullptr;
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  if (!KvList_OwnsItems(list) || list->pending) return E_FAIL;
  void* block = KvList_AllocBlock(list, size);
  if (!block) return E_OUTOFMEMORY;
  list->pending = block;
  if (item) *item = block;
  return S_OK;
}

extern "C" HRESULT KvList_AllocAndInsertItem(tKVLIST* list, const void* data, DWORD size, LONG index,
                                             LONG* outIndex) {
  if (outIndex) *outIndex = -1;
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  // Resolved first so that outIndex reports the real position of an append. The position can't
  // shift before the insert: the lock stays held, and the nested calls may enter it again on the
  // same thread.
  index = EndIfOutside(list, index);
  void* item = nullptr;
  HRESULT hr = KvList_AllocItem(list, size, &item);
  KV_RETURN_IF_FAILED(hr);  // another caller's pending item stays theirs
  if (data) memcpy(item, data, size);
  hr = KvList_InsertList(list, index, nullptr, -1);
  // The block is still pending here; unless it is cleared too, later calls of KvList_AllocItem
  // would be refused.
  if (FAILED(hr)) {
    KvList_FreeBlock(list, item);
    list->pending = nullptr;
    return hr;
  }
  if (outIndex) *outIndex = index;
  return S_OK;
}

extern "C" HRESULT KvList_ReAllocItem(tKVLIST* list, LONG index, DWORD size) {
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  if (!KvList_OwnsItems(list) || index < 0 || index >= list->count) return E_FAIL;
  // The block may move, so its new address goes back into the slot; on failure the slot is left as
  // it was.
  void* block = KvList_ReAllocBlock(list, KvList_ItemPtr(list, index), size);
  if (!block) return E_OUTOFMEMORY;
  memcpy(KvList_Slot(list, index), &block, sizeof block);
  return S_OK;
}

// The first moved item ends up at index to, counted after the move. Moving 2 items from 1 to 3 in
// A B C D E F saves B C, shifts D E down to slot 1 and writes B C at slot 3: A D E B C F.
extern "C" HRESULT KvList_MoveRange(tKVLIST* list, LONG from, LONG to, LONG count) {
  if (from < 0) return E_INVALIDARG;
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  if (to < 1) to = 0;
  // Both ranges must fit, so the larger index sets the limit: with 6 items, from 1 and to 3, a
  // negative count becomes 3.
  if (count < 0) count = list->count - (from > to ? from : to);
  if (from + count > list->count || to + count > list->count) return E_FAIL;
  if (count < 1 || from == to) return S_OK;

  SIZE_T size = list->itemSize, bytes = count * size;
  BYTE stack[kStackCopy];
  BYTE* temp = stack;
  if (bytes > sizeof stack) {
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, bytes);
    temp = h ? static_cast<BYTE*>(GlobalLock(h)) : nullptr;
    if (!temp) return E_OUTOFMEMORY;
  }
  memcpy(temp, KvList_Slot(list, from), bytes);
  if (from < to)
    memmove(KvList_Slot(list, from), KvList_Slot(list, from + count), (to - from) * size);
  else
    memmove(KvList_Slot(list, to + count), KvList_Slot(list, to), (from - to) * size);
  memcpy(KvList_Slot(list, to), temp, bytes);
  // Only the pointer was kept, so the handle is looked up from it.
  if (temp != stack) {
    HGLOBAL h = GlobalHandle(temp);
    GlobalUnlock(h);
    GlobalFree(h);
  }
  return S_OK;
}

extern "C" HRESULT KvList_MoveItemsBetweenHeapLists(tKVLIST* dst, LONG dstIndex, tKVLIST* src, LONG srcIndex,
                                                    LONG count) {
  if (!dst || !src || dst == src) return E_INVALIDARG;
  PlatCriticalSectionLock dstLock(KvList_LockOf(dst));
  PlatCriticalSectionLock srcLock(KvList_LockOf(src));
  // Blocks change hands without a copy, so both lists must allocate from the
  // same (run-time) heap.
  if (!KvList_OwnsItems(dst) || !KvList_OwnsItems(src) || dst->pending || dst->heap || src->heap) return E_FAIL;
  if (count < 0) count = src->count;
  if (count == 0) return S_OK;
  if (srcIndex < 0 || srcIndex + count > src->count) return E_FAIL;
  // Inserting from the last item to the first at one fixed index keeps
  // their order.
  dstIndex = EndIfOutside(dst, dstIndex);
  // Without the flag KvList_DeleteList drops the slots of src but doesn't free the blocks, which
  // dst owns by then. Every path after this line must set it again.
  src->flags &= ~KVLIST_OWNSITEMS;
  HRESULT hr = S_OK;
  // With A B C going to index 1, C, B and A are each inserted at 1 and end as A B C. Going
  // downwards also keeps the remaining source indexes valid while items are deleted.
  for (LONG i = srcIndex + count - 1; i >= srcIndex; --i) {
    dst->pending = KvList_ItemPtr(src, i);
    hr = KvList_InsertList(dst, dstIndex, nullptr, -1);
    if (FAILED(hr)) break;
    hr = KvList_DeleteList(src, i, 1, FALSE);
    if (FAILED(hr)) break;
  }
  src->flags |= KVLIST_OWNSITEMS;
  // After a failed insert the block still belongs to src, so dst must not keep it as pending.
  dst->pending = nullptr;
  return hr;
}

// Sets the count directly and writes no slot itself, which is why pointer lists are refused. With
// capacity 10, a count of 25 asks for 15 more slots.
extern "C" HRESULT KvList_ArrayForceItemCount(tKVLIST* list, LONG count, BOOL shrink) {
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  if (!(list->flags & KVLIST_INPLACE)) return E_FAIL;
  if (count < 0) count = 0;
  if (count > list->count) {
    if (count > list->capacity) {
      KV_RETURN_IF_FAILED(KvList_GrowAllocated(list, count - list->capacity));
    }
    list->count = count;
    return S_OK;
  }
  list->count = count;
  if (shrink && list->capacity - list->count > list->growStep) KvList_ShrinkAllocated(list, -1);
  return S_OK;
}

extern "C" HRESULT KvList_InsertOne(tKVLIST* list, LONG index, const void* item) {
  return KvList_InsertList(list, index, item, 1);
}

// Passes the address of the parameter, so the slot receives the pointer value itself. An owning
// list refuses this, as it does KvList_InsertOne, because the count is positive.
extern "C" HRESULT KvList_InsertPtr(tKVLIST* list, LONG index, const void* value) {
  return KvList_InsertList(list, index, &value, 1);
}

extern "C" HRESULT KvList_InsertPendingItem(tKVLIST* list, LONG index) {
  return KvList_InsertList(list, index, nullptr, -1);
}
