/*
 * Measures time as the difference between a clock reading and a 64-bit stamp. Two tables with the
 * same slots serve the tick count and the performance counter, and g_base holds the table in force
 * with its rates. The public elapsed-time calls go through that table and need not know the
 * source. A stamp has meaning only for the source that made it, so KvTimer_Select belongs before
 * stamps are handed out.
 */
#include "tarnk/core/startup/timebase.h"

#include "platform/threads/timeapi.h"

namespace {

// Tick-count source: only the stamp's low 32 bits are used.
DWORD TickElapsedMs(ULONGLONG* stamp) { return GetTickCount() - static_cast<DWORD>(*stamp); }
// The product wraps at 32 bits, after 4,294,967 ms or about 71 minutes.
DWORD TickElapsedUs(ULONGLONG* stamp) { return TickElapsedMs(stamp) * 1000u; }
DWORD TickRestampMs(ULONGLONG* stamp) {
  // One reading serves both the result and the new stamp, so no time is lost between successive
  // calls.
  DWORD now = GetTickCount();
  // Unsigned subtraction survives the tick count's wrap: from 0xFFFFFFF0 to 0x10 gives 0x20, or 32
  // ms.
  DWORD elapsed = now - static_cast<DWORD>(*stamp);
  *stamp = now;
  return elapsed;
}
DWORD TickRestampUs(ULONGLONG* stamp) { return TickRestampMs(stamp) * 1000u; }

// One tick count is one millisecond, so the same functions fill the counts and milliseconds slots.
constexpr tKVTIMEROPS kTickOps{TickElapsedMs, TickElapsedUs, TickElapsedMs,
                               TickRestampMs, TickRestampUs, TickRestampMs};

// The tick count until start-up selects the counter. Constant-initialised:
// start-up runs from the module's load, which may come before this file's
// dynamic initialisers, and must not be undone by them.
constinit tKVTIMEBASE g_base{KVTIMER_SOURCE_TICKS, 1000, 1, 0, 0, 0, &kTickOps};

ULONGLONG Counter() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<ULONGLONG>(c.QuadPart);
}

// Signed 32-bit a * b / c rounded half away from zero.
LONG MulDiv32(LONG a, LONG b, LONG c) {
  if (c == 0) return -1;
  LONGLONG p = static_cast<LONGLONG>(a) * b;
  LONGLONG half = (c < 0 ? -static_cast<LONGLONG>(c) : c) / 2;
  // With a positive divisor, 7 * 1 / 2 becomes (7 + 1) / 2 = 4, and -7 becomes (-7 - 1) / 2 = -4.
  LONGLONG q = ((p < 0) != (c < 0)) ? (p - half) / c : (p + half) / c;
  return static_cast<LONG>(q);
}

// The divisor is at least 1 because KvTimer_Select refuses counters below 1,000 Hz.
DWORD CountsToMs(ULONGLONG delta) { return static_cast<DWORD>(delta / g_base.countsPerMillisec); }

DWORD CountsToUs(ULONGLONG delta) {
  // At 500,000 Hz, 3 counts give 3 * 1,000,000 / 500,000 = 6 microseconds; the 128-bit product
  // cannot overflow.
  if (g_base.countsPerMicrosec == 0) {
    // A counter slower than 1 MHz: scale exactly instead.
    return static_cast<DWORD>(static_cast<unsigned __int128>(delta) * 1000000u / g_base.countsPerSecond);
  }
  DWORD q = static_cast<DWORD>(delta / g_base.countsPerMicrosec);
  if (g_base.microsecCorrection == 0) return q;
  return static_cast<DWORD>(
      MulDiv32(static_cast<LONG>(q), 1000000, static_cast<LONG>(g_base.microsecCorrection)));
}

DWORD CounterElapsed(ULONGLONG* stamp) { return static_cast<DWORD>(Counter() - *stamp); }
DWORD CounterElapsedUs(ULONGLONG* stamp) { return CountsToUs(Counter() - *stamp); }
DWORD CounterElapsedMs(ULONGLONG* stamp) { return CountsToMs(Counter() - *stamp); }
DWORD CounterRestamp(ULONGLONG* stamp) {
  ULONGLONG now = Counter();
  DWORD elapsed = static_cast<DWORD>(now - *stamp);
  *stamp = now;
  return elapsed;
}
DWORD CounterRestampUs(ULONGLONG* stamp) {
  ULONGLONG now = Counter();
  DWORD elapsed = CountsToUs(now - *stamp);
  *stamp = now;
  return elapsed;
}
DWORD CounterRestampMs(ULONGLONG* stamp) {
  ULONGLONG now = Counter();
  DWORD elapsed = CountsToMs(now - *stamp);
  *stamp = now;
  return elapsed;
}

constexpr tKVTIMEROPS kCounterOps{CounterElapsed, CounterElapsedUs, CounterElapsedMs,
                                  CounterRestamp, CounterRestampUs, CounterRestampMs};

// These values must match the initialiser of g_base, since the reset returns to the state before
// start-up.
tKVTIMEBASE TickBase() {
  tKVTIMEBASE b{};
  b.source = KVTIMER_SOURCE_TICKS;
  b.countsPerSecond = 1000;
  b.countsPerMillisec = 1;
  b.ops = &kTickOps;
  return b;
}

}  // namespace

tKVTIMEBASE KvTimer_RatesFor(ULONGLONG frequency) {
  tKVTIMEBASE b{};
  b.source = KVTIMER_SOURCE_COUNTER;
  b.countsPerSecond = frequency;
  b.countsPerMillisec = frequency / 1000;
  b.countsPerMicrosec = b.countsPerMillisec / 1000;
  if (b.countsPerMicrosec) {
    // Whole division drops the fraction of counts per microsecond, and c tells how many of these
    // shortened microseconds fill a second. At 3,579,545 Hz the rate is 3 and c is 1,193,181,
    // which CountsToUs scales back to 1,000,000. At 10 MHz the rate is exact and no correction is
    // kept.
    ULONGLONG c = frequency / b.countsPerMicrosec;
    b.microsecCorrection = c == 1000000 ? 0 : c;
  }
  b.ops = &kCounterOps;
  return b;
}

void KvTimer_Select(int level) {
  // Once the counter is in force, further calls leave the kernel stamp alone.
  if (level == 0 || g_base.source != KVTIMER_SOURCE_TICKS) return;
  LARGE_INTEGER f;
  // A counter below 1 kHz could not give milliseconds; keep the tick count.
  if (QueryPerformanceFrequency(&f) && f.QuadPart >= 1000) g_base = KvTimer_RatesFor(static_cast<ULONGLONG>(f.QuadPart));
  g_base.ops->restampCounts(&g_base.kernelStamp);
}

void KvTimer_ResetForTest() { g_base = TickBase(); }

const tKVTIMEBASE* KvTimer_GetTimeBase() { return &g_base; }

extern "C" DWORD KvGetMillisec() {
  ULONGLONG stamp = g_base.kernelStamp;
  return g_base.ops->elapsedMillisec(&stamp);
}

extern "C" DWORD KvGetMicrosec() {
  ULONGLONG stamp = g_base.kernelStamp;
  return g_base.ops->elapsedMicrosec(&stamp);
}

extern "C" DWORD KvGetMillisecEx(ULONGLONG* stamp) { return g_base.ops->elapsedMillisec(stamp); }
extern "C" DWORD KvGetMicrosecEx(ULONGLONG* stamp) { return g_base.ops->elapsedMicrosec(stamp); }
extern "C" DWORD KvDeltaMillisecEx(ULONGLONG* stamp) { return g_base.ops->restampMillisec(stamp); }
extern "C" DWORD KvDeltaMicrosecEx(ULONGLONG* stamp) { return g_base.ops->restampMicrosec(stamp); }

extern "C" DWORD KvTimer_LateInitialize() { return 0; }

extern "C" LONGLONG KvSamplesToNanoTime(LONGLONG samples, DWORD rate) {
  if (rate == 0) return 0;
  // Sample counts can come from devices: a time past what 64 bits hold
  // saturates instead of converting out of range.
  const double t = static_cast<double>(samples) / rate * 10000000.0 + 0.5;
  // The limits lie just inside the 64-bit range of about 9.22e18, because casting a double beyond
  // it is undefined.
  if (t >= 9.2e18) return INT64_MAX;
  if (t <= -9.2e18) return INT64_MIN;
  // One sample at 44,100 Hz is 226.76 units; with the added half it truncates to 227.
  return static_cast<LONGLONG>(t);
}
