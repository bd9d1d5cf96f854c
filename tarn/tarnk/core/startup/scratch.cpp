/*
 * Gives each asking thread a block of its own and finds it again through a list of records keyed
 * by thread id. Searches, insertions and removals run under the list's own lock, while the pointer
 * to the list is atomic. The list must exist before the first request; without it, requests return
 * NULL.
 */
#include "tarnk/core/startup/scratch.h"

#include <atomic>

#include "platform/threads/critical_section.h"
#include "platform/threads/thread.h"
#include "tarnk/core/files/globalptr.h"

namespace {

std::atomic<tKVLIST*> g_registry{nullptr};

tKVTHREADSCRATCH* Records(tKVLIST* list) { return static_cast<tKVTHREADSCRATCH*>(list->items); }

LONG FindThread(tKVLIST* list, DWORD tid) {
  for (LONG i = 0; i < list->count; ++i)
    if (Records(list)[i].threadId == tid) return i;
  return -1;
}

}  // namespace

extern "C" HRESULT KvKernel_CreateThreadList() {
  if (g_registry.load()) return S_OK;
  tKVLIST* list = nullptr;
  HRESULT hr = KvList_CreateExZ(&list, sizeof(tKVTHREADSCRATCH), -1, -1, KVLIST_LOCKED | KVLIST_INPLACE, 0, 0, 0);
  if (SUCCEEDED(hr)) g_registry.store(list);
  return hr;
}

extern "C" void* KvKernel_GetThreadScratchBuffer(DWORD* size) {
  if (size) *size = 0;
  tKVLIST* list = g_registry.load();
  if (!list) return nullptr;
  DWORD tid = GetCurrentThreadId();
  PlatCriticalSectionLock lock(&list->lock);
  LONG i = FindThread(list, tid);
  if (i >= 0) {
    if (size) *size = Records(list)[i].size;
    return Records(list)[i].block;
  }
  void* block = KvGlobalAllocPtr(KVSCRATCH_BLOCK_SIZE);
  if (!block) return nullptr;
  tKVTHREADSCRATCH record{tid, KVSCRATCH_BLOCK_SIZE, block};
  // A block without a record would have no owner to free it, so it is released here and the caller
  // gets NULL with size still 0.
  if (FAILED(KvList_InsertList(list, -1, &record, 1))) {
    KvGlobalFreePtr(block);
    return nullptr;
  }
  if (size) *size = KVSCRATCH_BLOCK_SIZE;
  return block;
}

extern "C" void KvKernel_FreeThreadEntry() {
  tKVLIST* list = g_registry.load();
  if (!list) return;
  PlatCriticalSectionLock lock(&list->lock);
  LONG i = FindThread(list, GetCurrentThreadId());
  if (i < 0) return;
  // The record holds the registry's only pointer to the block, so the block goes first.
  KvGlobalFreePtr(Records(list)[i].block);
  KvList_DeleteList(list, i, 1, FALSE);
}

extern "C" void KvKernel_FreeThreadList() {
  // The exchange lets just one caller take the list; a second call finds null and returns.
  tKVLIST* list = g_registry.exchange(nullptr);
  if (!list) return;
  {
    // This scope ends before KvList_Destroy, because the lock lives inside the list.
    PlatCriticalSectionLock lock(&list->lock);
    // Deleting from the end leaves the indexes still to be visited unchanged.
    for (LONG i = list->count - 1; i >= 0; --i) {
      KvGlobalFreePtr(Records(list)[i].block);
      KvList_DeleteList(list, i, 1, FALSE);
    }
  }
  KvList_Destroy(list);
}

tKVLIST* KvKernel_ThreadScratchList() { return g_registry.load(); }
