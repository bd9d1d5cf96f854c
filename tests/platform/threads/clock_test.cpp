#include <gtest/gtest.h>

#include <ctime>
#include <thread>
#include <vector>

#include "platform/threads/clock.h"

namespace {

TEST(Clock, RealClockIsInForceByDefault) {
  ASSERT_TRUE(Plat_ClockIsReal());
  ASSERT_TRUE(Plat_Clock()->IsReal());
  const int64_t a = Plat_Now100ns();
  const int64_t b = Plat_Now100ns();
  EXPECT_LE(a, b);
  // The wall clock is Unix time moved to the 1601 origin.
  const int64_t unixSeconds = (Plat_SystemTime100ns() - kPlatUnixEpochAsFileTime) / 10000000;
  EXPECT_NEAR(static_cast<double>(unixSeconds), static_cast<double>(time(nullptr)), 2.0);
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  PlatManualClock manual(50000, 130000000000000000LL);
  PlatClock* previous = Plat_SetClock(&manual);
  EXPECT_TRUE(previous->IsReal());
  EXPECT_FALSE(Plat_ClockIsReal());
  EXPECT_EQ(Plat_Now100ns(), 50000);
  EXPECT_EQ(Plat_NowMs(), 5);
  manual.AdvanceMs(7);
  EXPECT_EQ(Plat_NowMs(), 12);
  EXPECT_EQ(Plat_SystemTime100ns(), 130000000000070000LL);
  manual.Advance100ns(3);
  EXPECT_EQ(Plat_Now100ns(), 120003);
  manual.SetMs(1000);
  EXPECT_EQ(Plat_NowMs(), 1000);
  manual.SetSystemTime100ns(kPlatUnixEpochAsFileTime);
  EXPECT_EQ(Plat_SystemTime100ns(), kPlatUnixEpochAsFileTime);
  EXPECT_EQ(Plat_SetClock(nullptr), &manual);
  EXPECT_TRUE(Plat_ClockIsReal());
}

// Readers on other threads while a test swaps its clock in and out: the swap
// must not return while a reader is still inside the old clock.
TEST(ClockThreads, SwapWaitsForReaders) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!stop.load()) {
        (void)Plat_NowMs();
        (void)Plat_ClockIsReal();
      }
    });
  for (int round = 0; round < 200; ++round) {
    auto* manual = new PlatManualClock(round);
    Plat_SetClock(manual);
    manual->AdvanceMs(1);
    Plat_SetClock(nullptr);
    delete manual;
  }
  stop = true;
  for (auto& t : readers) t.join();
}

}  // namespace
