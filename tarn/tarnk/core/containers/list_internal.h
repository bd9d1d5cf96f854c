// Shared by the list's source files.
#pragma once

#include <cstring>

#include "platform/threads/critical_section.h"
#include "tarnk/core/containers/list.h"

// A locked list's lock, for PlatCriticalSectionLock (null, no lock, for
// unlocked lists).
inline LPCRITICAL_SECTION KvList_LockOf(tKVLIST* list) {
  return list && (list->flags & KVLIST_LOCKED) ? &list->lock : nullptr;
}

inline BYTE* KvList_Slot(const tKVLIST* list, LONG index) {
  return static_cast<BYTE*>(list->items) + static_cast<SIZE_T>(index) * list->itemSize;
}

// What compare and match functions receive for an item.
inline const void* KvList_ItemArg(const tKVLIST* list, LONG index) {
  BYTE* slot = KvList_Slot(list, index);
  if (list->flags & KVLIST_INPLACE) return slot;
  void* p;
  memcpy(&p, slot, sizeof p);
  return p;
}

inline void* KvList_ItemPtr(const tKVLIST* list, LONG index) { return const_cast<void*>(KvList_ItemArg(list, index)); }

inline bool KvList_OwnsItems(const tKVLIST* list) { return (list->flags & KVLIST_OWNSITEMS) != 0; }

// Allocator of owned items: the list's own heap, or the C run-time heap.
void* KvList_AllocBlock(tKVLIST* list, SIZE_T size);
void* KvList_ReAllocBlock(tKVLIST* list, void* block, SIZE_T size);
void KvList_FreeBlock(tKVLIST* list, void* block);
SIZE_T KvList_BlockSize(tKVLIST* list, const void* block);
