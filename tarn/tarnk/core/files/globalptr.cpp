/*
 * Hands out zero-filled global memory as a plain pointer, and finds the owning handle from that
 * pointer when freeing it.
 */
#include "tarnk/core/files/globalptr.h"

#include "platform/memory.h"

extern "C" LPVOID KvGlobalAllocPtr(DWORD size) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
  if (!h) return nullptr;
  LPVOID p = GlobalLock(h);
  if (!p) GlobalFree(h);
  return p;
}

extern "C" void KvGlobalFreePtr(LPCVOID pointer) {
  if (!pointer) return;
  HGLOBAL h = GlobalHandle(pointer);
  if (!h) return;
  GlobalUnlock(h);
  GlobalFree(h);
}
