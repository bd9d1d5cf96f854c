// The COM task allocator: memory that crosses interface boundaries (names
// from Stat, strings from StringFromCLSID) is allocated here and freed by the
// receiver with CoTaskMemFree.
#pragma once

#include "platform/types.h"

extern "C" {
// A zero-byte request still gives a valid, distinct pointer.
PLATAPI LPVOID CoTaskMemAlloc(SIZE_T cb);
// NULL pv allocates; cb 0 frees pv and returns NULL; on failure returns NULL
// and leaves pv untouched.
PLATAPI LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
// NULL is allowed.
PLATAPI void CoTaskMemFree(LPVOID pv);
}
