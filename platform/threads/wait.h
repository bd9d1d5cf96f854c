// Waiting on kernel objects: WaitForSingleObject and WaitForMultipleObjects.
// The base every waitable object derives from, and the dispatcher lock, are
// the layer's own (platform/threads/wait_internal.h).
//
// In-process objects keep their state under one dispatcher lock, so a wait
// on several of them checks and takes them all in one step. Objects shared
// between processes (named ones) keep their state in shared memory under
// their own lock; a wait that includes them checks them under that lock too
// and polls them every millisecond when mixed with other objects.
#pragma once

#include "platform/threads/handle.h"
#include "platform/types.h"

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
#define STILL_ACTIVE 259
#define SYNCHRONIZE 0x00100000u

// The number of threads blocked waiting on the object; lets tests act once
// their waiters are asleep.
PLATAPI size_t Plat_BlockedWaiters(HANDLE h);

extern "C" {
PLATAPI DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs);
PLATAPI DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs);
}
