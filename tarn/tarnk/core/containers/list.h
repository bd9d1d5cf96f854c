// tKVLIST: the kernel's growable array of fixed-size items, used as a plain
// array of records (items in place), as an array of pointers, or as a list
// that allocates and owns its items. A list may carry its own lock.
//
// Callers iterate by reading `count` and `items` straight from the header:
// for lists of items in place `items` holds the records one after another,
// each `itemSize` bytes; for the other lists it is an array of pointers.
// The item block may move whenever the capacity changes.
#pragma once

#include "platform/threads/critical_section.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

// Create options.
#define KVLIST_OWNSITEMS 0x00000002u     // items are blocks the list allocates and frees
#define KVLIST_INPLACE 0x00000004u       // items are records stored in the block
#define KVLIST_CALLERHEADER 0x00000008u  // the header lives in caller storage
#define KVLIST_PRIVATEHEAP 0x10000000u   // with KVLIST_OWNSITEMS: items from the list's own heap
#define KVLIST_ANYTHREAD 0x40000000u     // always set
#define KVLIST_LOCKED 0x80000000u        // the list carries its own (recursive) lock

#define KVLIST_TAG 0x54525543u  // "CURT" in memory order

// Above 0 when a sorts after b. For lists of items in place a and b point at
// the records; for the other lists they are the item pointers themselves.
// Searches call it as compare(criteria, key, item).
typedef int (*KVLISTCOMPAREPROC)(DWORD_PTR criteria, const void* a, const void* b);
// 0 for a match.
typedef int (*KVLISTMATCHPROC)(const void* key, const void* item);

struct tKVLIST {
  LONG count;
  DWORD itemSize;
  void* items;
  CRITICAL_SECTION lock;
  DWORD tag;
  DWORD flags;
  DWORD_PTR userData;
  DWORD_PTR sortCriteria;
  DWORD ownerThread;
  LONG capacity;
  LONG growStep;
  HANDLE heap;
  DWORD heapAllocFlags;
  DWORD heapFlags;
  void* pending;  // item made by KvList_AllocItem and not yet inserted
  DWORD reserved;
};

extern "C" {
// Creation and destruction. Capacity and step below 1 mean 16; the step is
// held within 4..66560 and the capacity rounded up to whole steps. With
// KVLIST_CALLERHEADER *list must point at the caller's header storage.
KVAPI HRESULT KvList_CreateExZ(tKVLIST** list, DWORD itemSize, LONG capacity, LONG growStep, DWORD flags,
                               DWORD reserved1, DWORD reserved2, DWORD reserved3);
KVAPI HRESULT KvList_Destroy(tKVLIST* list);
// Moves a list's header into caller storage; *list becomes NULL.
KVAPI HRESULT KvList_ConvertToInPlace(tKVLIST** list, tKVLIST* storage);
KVAPI BOOL KvList_IsList(const void* p, DWORD size);
KVAPI BOOL KvList_IsListFast(const tKVLIST* list);

// Items. Insert positions below 0 or at or beyond the count mean the end.
// InsertList: items NULL with count -1 inserts the pending item; a negative
// count with items hands over -count item blocks of the list's allocator.
KVAPI HRESULT KvList_InsertList(tKVLIST* list, LONG index, const void* items, LONG count);
// index -1 and count -1 drop the pending item; count -1 deletes to the end.
KVAPI HRESULT KvList_DeleteList(tKVLIST* list, LONG index, LONG count, BOOL shrink);
KVAPI HRESULT KvList_AllocItem(tKVLIST* list, DWORD size, void** item);
KVAPI HRESULT KvList_AllocAndInsertItem(tKVLIST* list, const void* data, DWORD size, LONG index, LONG* outIndex);
KVAPI HRESULT KvList_ReAllocItem(tKVLIST* list, LONG index, DWORD size);
KVAPI HRESULT KvList_MoveRange(tKVLIST* list, LONG from, LONG to, LONG count);
KVAPI HRESULT KvList_MoveItemsBetweenHeapLists(tKVLIST* dst, LONG dstIndex, tKVLIST* src, LONG srcIndex,
                                               LONG count);
KVAPI HRESULT KvList_ArrayForceItemCount(tKVLIST* list, LONG count, BOOL shrink);
// One item copied from item (KvList_InsertList with a count of 1).
KVAPI HRESULT KvList_InsertOne(tKVLIST* list, LONG index, const void* item);
// The pointer value itself as one item.
KVAPI HRESULT KvList_InsertPtr(tKVLIST* list, LONG index, const void* value);
// The item made by KvList_AllocItem.
KVAPI HRESULT KvList_InsertPendingItem(tKVLIST* list, LONG index);

// Capacity.
KVAPI HRESULT KvList_GrowAllocated(tKVLIST* list, LONG count);
KVAPI HRESULT KvList_ShrinkAllocated(tKVLIST* list, LONG count);
// index -1: the whole footprint in bytes; else the size of one item.
KVAPI SIZE_T KvList_AllocSize(tKVLIST* list, LONG index);

// Searches over count items from start (start below 0: 0; count below 0: to
// the end); -1 when nothing is found.
KVAPI LONG KvList_FindSpecificItemRange(tKVLIST* list, LONG start, LONG count, const void* item);
KVAPI LONG KvList_FindItemRange(tKVLIST* list, LONG start, LONG count, const void* key, KVLISTMATCHPROC match);
KVAPI LONG KvList_FindSortedItemRange(tKVLIST* list, const void* key, LONG start, LONG count,
                                      KVLISTCOMPAREPROC compare);
KVAPI LONG KvList_FindSortedInsertIndexRange(tKVLIST* list, const void* key, LONG start, LONG count,
                                             KVLISTCOMPAREPROC compare);

// Sorts (the criteria are stored in the header and passed to every compare).
KVAPI HRESULT KvList_Sort(tKVLIST* list, DWORD_PTR criteria, KVLISTCOMPAREPROC compare);
KVAPI HRESULT KvList_HeapSort(tKVLIST* list, DWORD_PTR criteria, KVLISTCOMPAREPROC compare);
KVAPI HRESULT KvList_SortTo(tKVLIST* dst, tKVLIST* src, DWORD_PTR criteria, KVLISTCOMPAREPROC compare);

// Header fields.
KVAPI DWORD_PTR KvList_GetUserData(tKVLIST* list);
KVAPI DWORD_PTR KvList_SetUserData(tKVLIST* list, DWORD_PTR value);
KVAPI DWORD KvList_GetCreateOptions(tKVLIST* list);
KVAPI DWORD_PTR KvList_GetSortCriteria(tKVLIST* list);
KVAPI DWORD KvList_GetThreadOwner(tKVLIST* list);
KVAPI HRESULT KvList_SetThreadOwner(tKVLIST* list, DWORD threadId);
KVAPI BOOL KvList_IsValidIndexSlow(tKVLIST* list, LONG index);
// No creation site is recorded: -1 and an empty text.
KVAPI LONG KvList_GetFileAndLine(tKVLIST* list, LPSTR buffer, int size);
}
