// Threads: creation, exit, identity, priority and names (Sleep is in
// platform/threads/timeapi.h).
//
// A thread handle is waitable and signalled when the thread ends. Threads
// started through CreateThread announce themselves to every module's entry
// point (DLL_THREAD_ATTACH before the routine, DLL_THREAD_DETACH after it or
// on ExitThread).
#pragma once

#include "platform/threads/wait.h"
#include "platform/types.h"

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);

#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

extern "C" {
PLATAPI HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                            LPVOID parameter, DWORD flags, LPDWORD threadId);
// Ends the calling thread; the thread's exit code becomes `code`.
[[noreturn]] PLATAPI void ExitThread(DWORD code);
// Lowers the suspend count; returns the previous count (0 for a running
// thread), or (DWORD)-1 on failure.
PLATAPI DWORD ResumeThread(HANDLE thread);
PLATAPI DWORD GetCurrentThreadId();
// A pseudo handle meaning "the calling thread"; it needs no closing.
PLATAPI HANDLE GetCurrentThread();
PLATAPI DWORD GetThreadId(HANDLE thread);
// STILL_ACTIVE while the thread runs.
PLATAPI BOOL GetExitCodeThread(HANDLE thread, LPDWORD code);
// The value is kept and applied as far as the system allows: HIGHEST and
// TIME_CRITICAL put the thread in the real-time FIFO class where the
// real-time limit (or a privilege) allows, the other levels and a refused
// request use nice values; a refusal by the system is not a failure.
PLATAPI BOOL SetThreadPriority(HANDLE thread, int priority);
PLATAPI int GetThreadPriority(HANDLE thread);
PLATAPI BOOL SwitchToThread();
}

// Names a thread for debuggers and process lists; the system keeps the first
// 15 bytes of the UTF-8 name.
PLATAPI BOOL Plat_SetThreadName(HANDLE thread, LPCWSTR name);
