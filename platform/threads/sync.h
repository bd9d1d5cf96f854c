// Events, semaphores and mutexes, unnamed (within this process) or named
// (shared with other processes through shared memory).
//
// Creating a named object whose name exists returns the existing object and
// sets ERROR_ALREADY_EXISTS. A mutex belongs to the thread that took it, is
// recursive, and is reported WAIT_ABANDONED to the next taker when its owner
// thread (or process) ended without releasing it.
#pragma once

#include "platform/threads/wait.h"
#include "platform/types.h"

#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS 0x001F0003
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS 0x001F0001
#define SEMAPHORE_MODIFY_STATE 0x0002
#define SEMAPHORE_ALL_ACCESS 0x001F0003

extern "C" {
PLATAPI HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
PLATAPI HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
PLATAPI BOOL SetEvent(HANDLE event);
PLATAPI BOOL ResetEvent(HANDLE event);
// Lets the threads waiting right now through (all of them for a
// manual-reset event, one for an auto-reset event) and leaves the event
// non-signalled.
PLATAPI BOOL PulseEvent(HANDLE event);

PLATAPI HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                                LPCWSTR name);
PLATAPI HANDLE OpenSemaphoreW(DWORD access, BOOL inherit, LPCWSTR name);
PLATAPI BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

PLATAPI HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
PLATAPI HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
PLATAPI BOOL ReleaseMutex(HANDLE mutex);
}

// Abandons the unnamed mutexes the calling thread still owns; run when a
// thread ends.
PLATAPI void Plat_AbandonOwnedMutexes();
