/*
 * Exercises waits on events, semaphores and mutexes: timeouts, the choice of index, bad arguments,
 * and taking several objects at once. Waiting threads store their result in an atomic that starts
 * as kPending, and the test thread waits until they are blocked before it signals an object or
 * moves the clock. Timeout tests run on a manual clock, so their deadlines pass only when the test
 * advances it; the others use real time.
 */
#include "platform/threads/wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/lasterror.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/unicode.h"
#include "tests/platform/threads/blocked_waiters.h"

namespace {

// A check that nothing more happens.
void SettleWaits() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// Differs from the wait results tested here, so a variable still holding it shows that its thread
// has not returned from the wait.
constexpr DWORD kPending = 0xDEADu;

// Installs a manual clock for the test's lifetime.
class WaitClockTest : public ::testing::Test {
 protected:
  void SetUp() override { Plat_SetClock(&clock_); }
  // The platform holds a pointer to the member clock_, so it is taken back before the fixture is
  // destroyed.
  void TearDown() override { Plat_SetClock(nullptr); }
  PlatManualClock clock_{5000 * 10000LL};
};

using WaitTimeoutThreads = WaitClockTest;

TEST_F(WaitTimeoutThreads, WaitEndsWhenManualTimePassesTheDeadlineAndNotBefore) {
  HANDLE unnamed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // The process id keeps two test runs on one machine from opening the same named event.
  std::u16string name = u"Tarn.Test.TimeoutEvent." + Plat_FromUtf8(std::to_string(getpid()));
  HANDLE named = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
  HANDLE sem = CreateSemaphoreW(nullptr, 0, 1, nullptr);
  HANDLE mixed[] = {unnamed, named};
  std::atomic<DWORD> single{kPending}, onNamed{kPending}, onMixed{kPending}, all{kPending};
  std::vector<std::thread> waiters;
  waiters.emplace_back([&] { single = WaitForSingleObject(unnamed, 500); });
  waiters.emplace_back([&] { onNamed = WaitForSingleObject(named, 500); });
  waiters.emplace_back([&] { onMixed = WaitForMultipleObjects(2, mixed, FALSE, 500); });
  waiters.emplace_back([&] {
    HANDLE two[] = {unnamed, sem};
    all = WaitForMultipleObjects(2, two, TRUE, 500);
  });
  // The clock must stand still until every waiter is blocked, or a late one would count its 500 ms
  // from the advanced time. The unnamed event has three waiters (single, onMixed, all) and the
  // named one two (onNamed, onMixed).
  WaitUntilBlocked(unnamed, 3);
  WaitUntilBlocked(named, 2);
  // 499 of the 500 ms leaves every wait pending; the single millisecond added further down reaches
  // the deadline exactly.
  clock_.AdvanceMs(499);
  SettleWaits();
  EXPECT_EQ(single.load(), kPending);
  EXPECT_EQ(onNamed.load(), kPending);
  EXPECT_EQ(onMixed.load(), kPending);
  EXPECT_EQ(all.load(), kPending);
  clock_.AdvanceMs(1);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(single.load(), WAIT_TIMEOUT);
  EXPECT_EQ(onNamed.load(), WAIT_TIMEOUT);
  EXPECT_EQ(onMixed.load(), WAIT_TIMEOUT);
  EXPECT_EQ(all.load(), WAIT_TIMEOUT);
  CloseHandle(unnamed);
  CloseHandle(named);
  CloseHandle(sem);
}

TEST_F(WaitTimeoutThreads, SignalStillEndsAWaitUnderTheManualClock) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<DWORD> result{kPending};
  std::thread waiter([&] { result = WaitForSingleObject(e, 500); });
  // No time is ever advanced here, so only the signal can end this wait.
  WaitUntilBlocked(e, 1);
  SetEvent(e);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(e);
}

TEST(Wait, ZeroTimeoutAndRealTimeout) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(e, 20), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(Wait, AnyReturnsTheLowestReadyIndex) {
  HANDLE h[3];
  for (auto& x : h) x = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // These events are manual-reset, so h[2] stays signaled after the first wait. Once h[1] is set
  // too, both are ready and the lower index, 1, must win.
  SetEvent(h[2]);
  EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 2);
  SetEvent(h[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 1);
  // Only the returned object is taken.
  HANDLE a = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE b = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE ab[] = {a, b};
  EXPECT_EQ(WaitForMultipleObjects(2, ab, FALSE, 0), WAIT_OBJECT_0);
  // b is auto-reset and started signaled; it can be taken here only if the wait on both left it
  // alone.
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  for (auto x : h) CloseHandle(x);
  CloseHandle(a);
  CloseHandle(b);
}

TEST(Wait, BadArgumentsFail) {
  HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  // One event repeated past the limit: the handles are all valid, so the count alone makes a call
  // fail. Waiting for any of them accepts the duplicates.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, e);
  EXPECT_EQ(WaitForMultipleObjects(0, many.data(), FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
  // The same object twice cannot be taken all at once.
  EXPECT_EQ(WaitForMultipleObjects(2, many.data(), TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HANDLE withBad[] = {e, reinterpret_cast<HANDLE>(0x4321)};
  EXPECT_EQ(WaitForMultipleObjects(2, withBad, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(e);
}

TEST(WaitAllThreads, TakesEverythingOrNothing) {
  HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE s = CreateSemaphoreW(nullptr, 0, 5, nullptr);
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE h[] = {a, s, m};
  std::atomic<DWORD> result{kPending};
  std::thread waiter([&] {
    result = WaitForMultipleObjects(3, h, TRUE, 5000);
    // A mutex belongs to the thread that took it, so the waiter has to release it before it ends.
    if (result == WAIT_OBJECT_0) ReleaseMutex(m);
  });
  // The mutex is held here: the waiter must take nothing meanwhile.
  ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  WaitUntilBlocked(a, 1);
  SetEvent(a);
  ReleaseSemaphore(s, 1, nullptr);
  SettleWaits();
  EXPECT_EQ(result.load(), kPending);
  // Both signals are still there, so the blocked waiter took neither. These two waits consume
  // them, which is why they are given again below.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  SetEvent(a);
  // Two are released and the waiter takes one. One is left, and that is the previous count the
  // later release reports.
  ReleaseSemaphore(s, 2, nullptr);
  ReleaseMutex(m);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  ReleaseSemaphore(s, 1, &previous);
  EXPECT_EQ(previous, 1);
  CloseHandle(a);
  CloseHandle(s);
  CloseHandle(m);
}

TEST(WaitAllThreads, CompetingWaitersNeverTakeHalfOfAPair) {
  // Pair waiters take both semaphores at once; single waiters take one. The
  // total taken must match what was released, with every pair whole.
  HANDLE x = CreateSemaphoreW(nullptr, 0, 100000, nullptr);
  HANDLE y = CreateSemaphoreW(nullptr, 0, 100000, nullptr);
  HANDLE xy[] = {x, y};
  std::atomic<int> pairs{0}, singles{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      // The 5 ms timeout brings each thread back to look at stop even when nothing is released any
      // more.
      while (!stop)
        if (WaitForMultipleObjects(2, xy, TRUE, 5) == WAIT_OBJECT_0) ++pairs;
    });
  threads.emplace_back([&] {
    while (!stop)
      if (WaitForSingleObject(x, 5) == WAIT_OBJECT_0) ++singles;
  });
  const int rounds = 200;
  for (int i = 0; i < rounds; ++i) {
    ReleaseSemaphore(x, 1, nullptr);
    ReleaseSemaphore(y, 1, nullptr);
    if (i % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Gives the waiters time to use up what is left; whatever they do not take is counted after the
  // join.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  for (auto& t : threads) t.join();
  int leftX = 0, leftY = 0;
  while (WaitForSingleObject(x, 0) == WAIT_OBJECT_0) ++leftX;
  while (WaitForSingleObject(y, 0) == WAIT_OBJECT_0) ++leftY;
  // Each unit of x ends in a pair, a single or the remainder, and each unit of y in a pair or the
  // remainder. With 120 pairs and 80 singles, leftX is 0 and leftY is 80, and both sums are 200. A
  // wait that took only one half would leave a sum short.
  EXPECT_EQ(pairs + singles + leftX, rounds);
  EXPECT_EQ(pairs + leftY, rounds);
  CloseHandle(x);
  CloseHandle(y);
}

}  // namespace
