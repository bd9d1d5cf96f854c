// The one clock all time in the system comes from.
//
// Tick counts, the performance counter, multimedia time, the system time,
// Sleep and every wait timeout read this clock. Tests replace it with a
// manual clock whose time moves only when the test advances it; waits with a
// timeout then end when the manual time passes their deadline.
#pragma once

#include "platform/types.h"

class PlatClock {
 public:
  virtual ~PlatClock() = default;
  // Monotonic time in 100-nanosecond units from an arbitrary origin.
  virtual int64_t Now100ns() = 0;
  // Wall-clock time as FILETIME units (100 ns since 1601-01-01 UTC).
  virtual int64_t SystemTime100ns() = 0;
  // True for the real clock: waits may then block on the operating system's
  // timers directly. A manual clock is polled by waiters instead.
  virtual bool IsReal() const = 0;
};

// The clock in force (the real one unless a test replaced it).
PLATAPI PlatClock* Plat_Clock();
// Replaces the clock; NULL restores the real one. Returns the previous one.
// The caller keeps ownership and must restore before destroying it.
PLATAPI PlatClock* Plat_SetClock(PlatClock* clock);

// Shortcuts over the clock in force.
PLATAPI int64_t Plat_Now100ns();
// Milliseconds of monotonic time, for timeouts.
PLATAPI int64_t Plat_NowMs();
