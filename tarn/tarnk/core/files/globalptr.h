// Global blocks addressed by their locked pointer.
#pragma once

#include "platform/types.h"

extern "C" {
// A zero-filled fixed global block, locked; NULL on failure.
PLATAPI LPVOID KvGlobalAllocPtr(DWORD size);
// Unlocks and frees the global block a locked pointer belongs to; NULL is
// ignored.
PLATAPI void KvGlobalFreePtr(LPCVOID pointer);
}
