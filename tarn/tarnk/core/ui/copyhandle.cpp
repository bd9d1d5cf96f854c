/*
 * Copies a global block byte for byte while both blocks are locked, at the size GlobalSize
 * reports.
 */
#include "tarnk/core/ui/copyhandle.h"

#include <cstring>

#include "platform/memory.h"

extern "C" HGLOBAL KvCopyHandle(HGLOBAL mem) {
  const SIZE_T size = mem ? GlobalSize(mem) : 0;
  if (!size) return nullptr;
  const void* from = GlobalLock(mem);
  if (!from) return nullptr;
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (void* to = copy ? GlobalLock(copy) : nullptr) {
    std::memcpy(to, from, size);
    GlobalUnlock(copy);
  } else if (copy) {
    // A block that cannot be locked is freed, so the caller gets a filled copy or NULL.
    GlobalFree(copy);
    copy = nullptr;
  }
  GlobalUnlock(mem);
  return copy;
}
