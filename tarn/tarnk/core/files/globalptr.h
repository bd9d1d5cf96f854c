// Global blocks addressed by their locked pointer.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// A zero-filled fixed global block, locked; NULL on failure.
KVAPI LPVOID KvGlobalAllocPtr(DWORD size);
// Unlocks and frees the global block a locked pointer belongs to; NULL is
// ignored.
KVAPI void KvGlobalFreePtr(LPCVOID pointer);
}
