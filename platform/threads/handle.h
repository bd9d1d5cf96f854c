// Kernel-object handles: files, events, mutexes, semaphores, threads,
// processes, file mappings, find handles and timers share one table, so that
// CloseHandle and DuplicateHandle work on any of them.
//
// The table itself is the layer's own (platform/threads/handle_internal.h).
#pragma once

#include "platform/types.h"

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

extern "C" {
PLATAPI BOOL CloseHandle(HANDLE h);
// Within this process only: source and target process must be the current
// process's pseudo handle.
PLATAPI BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                             DWORD access, BOOL inherit, DWORD options);
PLATAPI HANDLE GetCurrentProcess();
}
