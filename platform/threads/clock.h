// The one clock all time in the system comes from.
//
// Tick counts, the performance counter, multimedia time, the system time,
// Sleep and every wait timeout read this clock. Tests replace it with a
// manual clock whose time moves only when the test advances it; waits with a
// timeout then end when the manual time passes their deadline.
#pragma once

#include <atomic>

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
// Wall-clock time of the clock in force (FILETIME units).
PLATAPI int64_t Plat_SystemTime100ns();
// True while the real clock is in force. Safer than Plat_Clock()->IsReal()
// while a test may be swapping its manual clock out.
PLATAPI bool Plat_ClockIsReal();

// FILETIME units between 1601-01-01 and the Unix epoch 1970-01-01.
constexpr int64_t kPlatUnixEpochAsFileTime = 116444736000000000LL;

// A clock for tests: its time moves only when Advance or Set is called, from
// any thread. Both the monotonic and the wall-clock time move together on
// Advance.
class PLATAPI PlatManualClock : public PlatClock {
 public:
  // Monotonic time starts at `start100ns`; wall-clock time at `system100ns`
  // (FILETIME units; 2000-01-01 00:00:00 UTC unless given).
  explicit PlatManualClock(int64_t start100ns = 0, int64_t system100ns = 125911584000000000LL)
      : now_(start100ns), system_(system100ns) {}

  int64_t Now100ns() override { return now_.load(std::memory_order_acquire); }
  int64_t SystemTime100ns() override { return system_.load(std::memory_order_acquire); }
  bool IsReal() const override { return false; }

  void AdvanceMs(int64_t ms) { Advance100ns(ms * 10000); }
  void Advance100ns(int64_t units) {
    system_.fetch_add(units, std::memory_order_acq_rel);
    now_.fetch_add(units, std::memory_order_acq_rel);
  }
  // Sets the monotonic time (it should not go backwards while waits run).
  void Set100ns(int64_t now100ns) { now_.store(now100ns, std::memory_order_release); }
  void SetMs(int64_t ms) { Set100ns(ms * 10000); }
  // Sets the wall-clock time (FILETIME units).
  void SetSystemTime100ns(int64_t fileTime) { system_.store(fileTime, std::memory_order_release); }

 private:
  std::atomic<int64_t> now_;
  std::atomic<int64_t> system_;
};
