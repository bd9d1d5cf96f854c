// The kernel's time base: elapsed milliseconds and microseconds from the
// tick count, or from the performance counter once start-up has chosen it.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVTIMER_SOURCE_TICKS 0
#define KVTIMER_SOURCE_COUNTER 1

// Reading operations; each takes the caller's 64-bit stamp.
typedef DWORD (*KVTIMEROP)(ULONGLONG* stamp);
struct tKVTIMEROPS {
  KVTIMEROP elapsedCounts;
  KVTIMEROP elapsedMicrosec;
  KVTIMEROP elapsedMillisec;
  KVTIMEROP restampCounts;
  KVTIMEROP restampMicrosec;
  KVTIMEROP restampMillisec;
};

struct tKVTIMEBASE {
  DWORD source;  // KVTIMER_SOURCE_*
  // Rates of the source. They are kept at full width, so that a counter
  // faster than 4.29 GHz still gives true times.
  ULONGLONG countsPerSecond;
  ULONGLONG countsPerMillisec;
  ULONGLONG countsPerMicrosec;  // 0 for the tick count, or a counter below 1 MHz
  ULONGLONG microsecCorrection;  // 0: no correction
  ULONGLONG kernelStamp;
  const tKVTIMEROPS* ops;
};

extern "C" {
KVAPI DWORD KvGetMillisec();
KVAPI DWORD KvGetMicrosec();
KVAPI DWORD KvGetMillisecEx(ULONGLONG* stamp);
KVAPI DWORD KvGetMicrosecEx(ULONGLONG* stamp);
// Elapsed time since the stamp; the stamp is set to now.
KVAPI DWORD KvDeltaMillisecEx(ULONGLONG* stamp);
KVAPI DWORD KvDeltaMicrosecEx(ULONGLONG* stamp);
KVAPI DWORD KvTimer_LateInitialize();
// Sample count to 100-nanosecond time: count / rate * 10^7 + 0.5, truncated.
KVAPI LONGLONG KvSamplesToNanoTime(LONGLONG samples, DWORD rate);
}

// The process's time base (read-only after start-up).
KVAPI const tKVTIMEBASE* KvTimer_GetTimeBase();
// Rates of a performance counter of the given frequency.
KVAPI tKVTIMEBASE KvTimer_RatesFor(ULONGLONG frequency);
// Start-up's choice of source: with a level other than 0 and the tick count
// still in force, switches to the performance counter when there is one and
// stamps the kernel's reference time.
KVAPI void KvTimer_Select(int level);
// Back to the tick count with a zero kernel stamp, as before start-up. For
// tests.
KVAPI void KvTimer_ResetForTest();
