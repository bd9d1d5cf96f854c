/*
 * Answers time reads through one atomic clock pointer that tests may swap while other threads
 * read. The shortcuts count themselves in g_readers while inside a replaced clock, and
 * Plat_SetClock swaps first, then waits for that count to reach zero. Plat_Clock returns the bare
 * pointer, uncounted.
 */
#include "platform/threads/clock.h"

#include <sched.h>
#include <time.h>

namespace {

class RealClock final : public PlatClock {
 public:
  int64_t Now100ns() override { return Read(CLOCK_MONOTONIC); }
  int64_t SystemTime100ns() override { return Read(CLOCK_REALTIME) + kPlatUnixEpochAsFileTime; }
  bool IsReal() const override { return true; }

 private:
  static int64_t Read(clockid_t id) {
    timespec ts;
    clock_gettime(id, &ts);
    // 2 s and 500 ns give 20000000 + 5 = 20000005 units.
    return static_cast<int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
  }
};

RealClock g_realClock;
std::atomic<PlatClock*> g_clock{&g_realClock};
// Readers currently inside a replaceable clock. A test's clock may be
// destroyed as soon as Plat_SetClock returned, so the swap waits for them.
std::atomic<int> g_readers{0};

template <class F>
auto WithClock(F&& f) {
  PlatClock* c = g_clock.load(std::memory_order_acquire);
  // The real clock is static and outlives every swap, so it needs no count.
  if (c == &g_realClock) return f(c);
  g_readers.fetch_add(1, std::memory_order_seq_cst);
  // Loaded again once counted: the first pointer may have been swapped out before Plat_SetClock
  // could see this reader.
  c = g_clock.load(std::memory_order_seq_cst);
  auto result = f(c);
  g_readers.fetch_sub(1, std::memory_order_release);
  return result;
}

}  // namespace

PlatClock* Plat_Clock() { return g_clock.load(std::memory_order_acquire); }

PlatClock* Plat_SetClock(PlatClock* clock) {
  PlatClock* old = g_clock.exchange(clock ? clock : &g_realClock, std::memory_order_seq_cst);
  while (g_readers.load(std::memory_order_seq_cst) != 0) sched_yield();
  return old;
}

int64_t Plat_Now100ns() {
  return WithClock([](PlatClock* c) { return c->Now100ns(); });
}

int64_t Plat_SystemTime100ns() {
  return WithClock([](PlatClock* c) { return c->SystemTime100ns(); });
}

int64_t Plat_NowMs() { return Plat_Now100ns() / 10000; }

bool Plat_ClockIsReal() {
  return WithClock([](PlatClock* c) { return c->IsReal(); });
}
