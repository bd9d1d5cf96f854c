/*
 * Serves task memory from the C heap, with allocating calls first notifying
 * Plat_RtProbeNoteAllocation.
 */
#include "platform/com/taskmem.h"

#include <cstdlib>

#include "platform/threads/rtprobe.h"

extern "C" LPVOID CoTaskMemAlloc(SIZE_T cb) {
  Plat_RtProbeNoteAllocation();
  // malloc(0) may return null, which callers would take for failure.
  return std::malloc(cb ? cb : 1);
}

extern "C" LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  Plat_RtProbeNoteAllocation();
  if (!pv) return CoTaskMemAlloc(cb);
  if (cb == 0) {
    std::free(pv);
    return nullptr;
  }
  return std::realloc(pv, cb);
}

extern "C" void CoTaskMemFree(LPVOID pv) { std::free(pv); }
