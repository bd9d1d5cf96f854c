// Per-thread scratch blocks: one 128 KB zero-filled block per thread that
// asks, kept in a locked registry until the thread ends or the kernel
// library unloads.
#pragma once

#include "tarnk/core/containers/list.h"
#include "tarnk/kvapi.h"

#define KVSCRATCH_BLOCK_SIZE 0x20000u

// One registry record.
struct tKVTHREADSCRATCH {
  DWORD threadId;
  DWORD size;
  void* block;
};

extern "C" {
// Creates the registry once (process attach).
KVAPI HRESULT KvKernel_CreateThreadList();
// The calling thread's block (made on its first request); NULL, size 0, when
// there is no registry or no memory. The block belongs to the registry.
KVAPI void* KvKernel_GetThreadScratchBuffer(DWORD* size);
// Frees the calling thread's block (thread detach).
KVAPI void KvKernel_FreeThreadEntry();
// Frees every block and the registry (process detach).
KVAPI void KvKernel_FreeThreadList();
}

// The registry (NULL when there is none).
KVAPI tKVLIST* KvKernel_ThreadScratchList();
