/*
 * Checks the kernel's time source, its rate arithmetic and the conversion of sample counts to
 * 100-nanosecond units. The KvTimeBase tests run on a manual clock, so elapsed times are exact.
 * Each starts with the millisecond tick count as its source; KvTimer_Select can then switch to the
 * finer counter, once. The Delta calls return the time since a stamp and move the stamp to now,
 * while the Get calls leave it alone.
 */
#include <gtest/gtest.h>

#include "platform/threads/clock.h"
#include "tarnk/core/startup/timebase.h"

namespace {

TEST(KvTimerRates, CounterRatesAndCorrection) {
  tKVTIMEBASE exact = KvTimer_RatesFor(1000000);
  EXPECT_EQ(exact.countsPerMillisec, 1000u);
  EXPECT_EQ(exact.countsPerMicrosec, 1u);
  EXPECT_EQ(exact.microsecCorrection, 0u);
  // Here the rates do not divide evenly: 3579545 counts a second are 3.58 per microsecond, cut to
  // 3. The correction is 3579545 / 3 = 1193181, the microseconds a second would seem to have at
  // that rate. With an exact rate it is 0.
  tKVTIMEBASE acpi = KvTimer_RatesFor(3579545);
  EXPECT_EQ(acpi.countsPerSecond, 3579545u);
  EXPECT_EQ(acpi.countsPerMillisec, 3579u);
  EXPECT_EQ(acpi.countsPerMicrosec, 3u);
  EXPECT_EQ(acpi.microsecCorrection, 1193181u);
  tKVTIMEBASE platform = KvTimer_RatesFor(10000000);
  EXPECT_EQ(platform.countsPerMicrosec, 10u);
  EXPECT_EQ(platform.microsecCorrection, 0u);
}

TEST(KvSamplesToNanoTime, RoundsHalfUpAndTruncates) {
  EXPECT_EQ(KvSamplesToNanoTime(44100, 44100), 10000000);
  // One sample at 44100 Hz lasts 226.76 units, which rounds to 227. A rate of 0 gives 0 and no
  // division.
  EXPECT_EQ(KvSamplesToNanoTime(1, 44100), 227);
  EXPECT_EQ(KvSamplesToNanoTime(123456, 0), 0);
  EXPECT_EQ(KvSamplesToNanoTime(48000LL * 3600 * 24, 48000), 864000000000LL);
  EXPECT_EQ(KvSamplesToNanoTime(-44100, 44100), -9999999);  // -10^7 + 0.5 truncates toward zero
  // Counts whose time does not fit in 64 bits saturate.
  EXPECT_EQ(KvSamplesToNanoTime(INT64_MAX, 1), INT64_MAX);
  EXPECT_EQ(KvSamplesToNanoTime(INT64_MIN, 1), INT64_MIN);
}

// Runs each test on a manual clock, starting from the state before start-up.
class KvTimeBase : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = Plat_SetClock(&clock_);
    KvTimer_ResetForTest();
  }
  // Puts the real clock back first and then starts the time base again, so later tests find the
  // counter selected.
  void TearDown() override {
    Plat_SetClock(old_);
    KvTimer_ResetForTest();
    KvTimer_Select(4);
  }
  PlatManualClock clock_{5000 * 10000LL};
  PlatClock* old_ = nullptr;
};

TEST_F(KvTimeBase, TickCountSourceStepsInWholeMilliseconds) {
  const tKVTIMEBASE* tb = KvTimer_GetTimeBase();
  EXPECT_EQ(tb->source, static_cast<DWORD>(KVTIMER_SOURCE_TICKS));
  EXPECT_EQ(tb->countsPerSecond, 1000u);
  ULONGLONG stamp = 0;
  // Called for its side effect: it sets the stamp to the present, and the returned time since 0 is
  // of no interest.
  KvDeltaMillisecEx(&stamp);
  clock_.Advance100ns(7 * 10000 + 9999);  // 7.9999 ms
  // The tick count moves in whole milliseconds, so 7.9999 ms reads as 7, and the microsecond call
  // gives 7000, not 7999.
  EXPECT_EQ(KvGetMillisecEx(&stamp), 7u);
  EXPECT_EQ(KvGetMicrosecEx(&stamp), 7000u);
  // The last 100 ns complete the eighth millisecond. The Delta call then moves the stamp, so the
  // next one measures 0.
  clock_.Advance100ns(1);
  EXPECT_EQ(KvDeltaMicrosecEx(&stamp), 8000u);
  EXPECT_EQ(KvDeltaMillisecEx(&stamp), 0u);
  // Start-up's level 0 leaves the tick count alone.
  KvTimer_Select(0);
  EXPECT_EQ(tb->source, static_cast<DWORD>(KVTIMER_SOURCE_TICKS));
}

TEST_F(KvTimeBase, StartUpSwitchesToTheCounterAndStampsKernelTime) {
  KvTimer_Select(4);
  const tKVTIMEBASE* tb = KvTimer_GetTimeBase();
  EXPECT_EQ(tb->source, static_cast<DWORD>(KVTIMER_SOURCE_COUNTER));
  EXPECT_EQ(tb->countsPerSecond, 10000000u);
  EXPECT_EQ(KvGetMillisec(), 0u);
  EXPECT_EQ(KvGetMicrosec(), 0u);
  clock_.Advance100ns(12345678);  // 1.2345678 s
  // Results are cut, not rounded: 12345678 counts at 10 per microsecond are 1234567 microseconds
  // and 1234 milliseconds.
  EXPECT_EQ(KvGetMillisec(), 1234u);
  EXPECT_EQ(KvGetMicrosec(), 1234567u);

  ULONGLONG stamp = 0;
  KvDeltaMicrosecEx(&stamp);
  clock_.Advance100ns(15);
  // 15 counts are 1.5 microseconds, read as 1. The Delta calls that follow move the stamp to now,
  // dropping the half, so the count after 250 ms is exactly 2500000.
  EXPECT_EQ(KvGetMicrosecEx(&stamp), 1u);
  EXPECT_EQ(KvDeltaMicrosecEx(&stamp), 1u);
  EXPECT_EQ(KvDeltaMillisecEx(&stamp), 0u);
  clock_.AdvanceMs(250);
  EXPECT_EQ(KvGetMillisecEx(&stamp), 250u);
  EXPECT_EQ(tb->ops->elapsedCounts(&stamp), 2500000u);

  // The source is chosen once: a second selection changes nothing.
  ULONGLONG kernelStamp = tb->kernelStamp;
  KvTimer_Select(4);
  EXPECT_EQ(tb->kernelStamp, kernelStamp);
  EXPECT_EQ(KvTimer_LateInitialize(), 0u);
}

}  // namespace
