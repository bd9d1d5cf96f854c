// Time of day, tick counts, the performance counter and Sleep, all read
// from the replaceable clock (platform/threads/clock.h).
#pragma once

#include "platform/types.h"

extern "C" {
// Milliseconds of monotonic time; the 32-bit form wraps after 49.7 days.
PLATAPI DWORD GetTickCount();
PLATAPI ULONGLONG GetTickCount64();
// The counter runs at 10 MHz (100-nanosecond ticks).
PLATAPI BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
PLATAPI BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

PLATAPI void GetSystemTimeAsFileTime(LPFILETIME time);
PLATAPI void GetSystemTime(LPSYSTEMTIME time);
// Local time in the process's time zone (TZ, or the system's zone).
PLATAPI void GetLocalTime(LPSYSTEMTIME time);

// Fails (ERROR_INVALID_PARAMETER) for times at or beyond 2^63.
PLATAPI BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
// Fails (ERROR_INVALID_PARAMETER) for fields out of range (years 1601-30827);
// the day of the week is ignored.
PLATAPI BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
// Convert with the time zone's current offset from UTC (including daylight
// saving time in force now, not at the converted moment).
PLATAPI BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
PLATAPI BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
// -1, 0 or 1 as the first time is earlier than, equal to or later than the
// second.
PLATAPI LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

// Suspends the calling thread. 0 gives up the rest of the time slice;
// INFINITE never returns. Under a manual clock the thread returns once the
// manual time has advanced by `ms`.
PLATAPI void Sleep(DWORD ms);
}

// FILETIME ⇄ 64-bit value.
inline ULONGLONG Plat_FileTimeToU64(const FILETIME& ft) {
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME Plat_U64ToFileTime(ULONGLONG v) { return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)}; }
