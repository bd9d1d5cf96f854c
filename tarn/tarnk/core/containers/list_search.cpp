// Searching and sorting tKVLIST.
#include "tarnk/core/containers/list_internal.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Cuts a search range to the list; false when the start lies past the end.
bool ClipRange(const tKVLIST* list, LONG& start, LONG& count) {
  // A negative start becomes 0 without shortening count. A start equal to the list's count passes
  // with an empty range, which lets an insert position at the very end be found.
  if (start < 0) start = 0;
  if (start > list->count) return false;
  LONG left = list->count - start;
  if (count < 0 || count > left) count = left;
  return true;
}

// Binary search by halving. Returns the index of an equal item (found =
// true), or the insert position after the last comparison.
LONG Halve(const tKVLIST* list, const void* key, LONG low, LONG n, KVLISTCOMPAREPROC compare, bool* found) {
  *found = false;
  // The key is the first argument of compare, so a positive result means it belongs further right.
  // In 10 20 30 40, key 35 meets 20 (at = 2), 30 (at = 3) and 40 (at stays 3), giving 3. Among
  // equal items the one hit first is returned, not necessarily the leftmost.
  LONG at = low;
  while (n > 0) {
    LONG half = n / 2;
    // An odd n has half items on each side of mid; an even n has half - 1 before it and half after
    // it. For n = 4 mid is low + 1, leaving 1 on the left and 2 on the right, which are the values
    // n takes below.
    LONG mid = half == 0 ? low : low + ((n & 1) ? half : half - 1);
    int r = compare(list->sortCriteria, key, KvList_ItemArg(list, mid));
    if (r == 0) {
      *found = true;
      return mid;
    }
    if (r > 0) {
      at = mid + 1;
      low = mid + 1;
      n = half;
    } else {
      at = mid;
      n = (n & 1) ? half : half - 1;
    }
  }
  return at;
}

// Items can be of any size, so they are exchanged in pieces of up to 64 bytes: 100 bytes go as 64
// and 36. Equal indexes return early, since memcpy must not copy a slot onto itself.
void SwapSlots(tKVLIST* list, LONG a, LONG b) {
  if (a == b) return;
  BYTE* pa = KvList_Slot(list, a);
  BYTE* pb = KvList_Slot(list, b);
  BYTE chunk[64];
  for (SIZE_T done = 0, size = list->itemSize; done < size;) {
    SIZE_T n = size - done < sizeof chunk ? size - done : sizeof chunk;
    memcpy(chunk, pa + done, n);
    memcpy(pa + done, pb + done, n);
    memcpy(pb + done, chunk, n);
    done += n;
  }
}

int Compare(const tKVLIST* list, KVLISTCOMPAREPROC compare, LONG a, LONG b) {
  return compare(list->sortCriteria, KvList_ItemArg(list, a), KvList_ItemArg(list, b));
}

// Restores the max-heap below root, given that both subtrees are heaps already. end is exclusive,
// so sorted items from end on are left alone.
void SiftDown(tKVLIST* list, KVLISTCOMPAREPROC compare, LONG root, LONG end) {
  for (;;) {
    LONG child = 2 * root + 1;
    if (child >= end) return;
    if (child + 1 < end && Compare(list, compare, child + 1, child) > 0) ++child;
    if (Compare(list, compare, child, root) <= 0) return;
    SwapSlots(list, root, child);
    root = child;
  }
}

}  // namespace

// In-place items are compared byte by byte, padding included, with what item points to. For other
// lists the pointer values are compared, never the contents.
extern "C" LONG KvList_FindSpecificItemRange(tKVLIST* list, LONG start, LONG count, const void* item) {
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  if (!ClipRange(list, start, count) || start >= list->count) return -1;
  bool inPlace = (list->flags & KVLIST_INPLACE) != 0;
  for (LONG i = start; i < start + count; ++i) {
    if (inPlace ? memcmp(KvList_Slot(list, i), item, list->itemSize) == 0 : KvList_ItemArg(list, i) == item) return i;
  }
  return -1;
}

// Here 0 means a match, as with a compare function. The callback runs while a locked list's lock
// is held.
extern "C" LONG KvList_FindItemRange(tKVLIST* list, LONG start, LONG count, const void* key, KVLISTMATCHPROC match) {
  if (!match) return -1;
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  if (!ClipRange(list, start, count)) return -1;
  for (LONG i = start; i < start + count; ++i)
    if (match(key, KvList_ItemArg(list, i)) == 0) return i;
  return -1;
}

// The range must already be in the order of compare under the list's stored sortCriteria, or the
// halving can miss an item that is there.
extern "C" LONG KvList_FindSortedItemRange(tKVLIST* list, const void* key, LONG start, LONG count,
                                           KVLISTCOMPAREPROC compare) {
  if (!compare) return -1;
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  if (!ClipRange(list, start, count) || count == 0) return -1;
  bool found;
  LONG at = Halve(list, key, start, count, compare, &found);
  return found ? at : -1;
}

// An equal item's own index is returned, so inserting there puts the new item before it. Without
// compare the answer is the clipped start.
extern "C" LONG KvList_FindSortedInsertIndexRange(tKVLIST* list, const void* key, LONG start, LONG count,
                                                  KVLISTCOMPAREPROC compare) {
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  if (!ClipRange(list, start, count)) return -1;
  if (count == 0 || !compare) return start;
  bool found;
  return Halve(list, key, start, count, compare, &found);
}

// The criteria are stored even when nothing is sorted, because later searches pass them to
// compare.
extern "C" HRESULT KvList_Sort(tKVLIST* list, DWORD_PTR criteria, KVLISTCOMPAREPROC compare) {
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  list->sortCriteria = criteria;
  if (!compare || list->count < 2) return S_OK;
  // Selection sort: the first of the greatest remaining items goes last.
  for (LONG end = list->count - 1; end >= 1; --end) {
    // Taking the first of equal items reverses them: 2a 2b 1 becomes 1 2b 2a.
    LONG greatest = 0;
    for (LONG i = 1; i <= end; ++i)
      if (Compare(list, compare, i, greatest) > 0) greatest = i;
    SwapSlots(list, greatest, end);
  }
  return S_OK;
}

extern "C" HRESULT KvList_HeapSort(tKVLIST* list, DWORD_PTR criteria, KVLISTCOMPAREPROC compare) {
  PlatCriticalSectionLock lock(KvList_LockOf(list));
  list->sortCriteria = criteria;
  LONG n = list->count;
  if (!compare || n < 2) return S_OK;
  // Items from n / 2 on have no children, so building starts at the last parent: index 2 for n =
  // 7, with children 5 and 6.
  for (LONG root = n / 2 - 1; root >= 0; --root) SiftDown(list, compare, root, n);
  // The root is the greatest item left; it is swapped behind the shrinking heap, and the item that
  // took its place sinks.
  for (LONG end = n - 1; end > 0; --end) {
    SwapSlots(list, 0, end);
    SiftDown(list, compare, 0, end);
  }
  return S_OK;
}

// Inserts the slots of src one by one into dst, which must be empty or already in this order; src
// keeps its items. An owning dst refuses the insert, and after a failure the items inserted so far
// remain.
extern "C" HRESULT KvList_SortTo(tKVLIST* dst, tKVLIST* src, DWORD_PTR criteria, KVLISTCOMPAREPROC compare) {
  if (!compare) return S_OK;
  PlatCriticalSectionLock srcLock(KvList_LockOf(src));
  dst->sortCriteria = criteria;
  for (LONG i = 0; i < src->count; ++i) {
    const void* key = KvList_ItemArg(src, i);
    LONG at = KvList_FindSortedInsertIndexRange(dst, key, 0, -1, compare);
    KV_RETURN_IF_FAILED(KvList_InsertList(dst, at, KvList_Slot(src, i), 1));
  }
  return S_OK;
}
