/*
 * Checks the conversions between FILETIME and SYSTEMTIME, the shift to local time, the tick
 * counters and Sleep. Tests that depend on the current time run on a manual clock, installed for
 * the length of the test, so they can compare exact values. Sleep is tried once in real time and
 * once against a clock that counts how often the sleeper reads it. Clock and time zone are
 * process-wide settings, so each is put back when its test ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "platform/threads/clock.h"
#include "platform/lasterror.h"
#include "platform/threads/timeapi.h"

namespace {

// Installs a manual clock for the test's duration.
class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override { Plat_SetClock(&clock_); }
  // Runs while clock_ still exists, so later tests are not left with a pointer to a destroyed
  // clock.
  void TearDown() override { Plat_SetClock(nullptr); }
  PlatManualClock clock_;
};

// Sets the time zone for one test and puts the old one back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    // Copied because the setenv below may invalidate the pointer getenv returned.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library read the changed variable; the destructor needs the same call after
    // restoring it.
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Tells a variable that was not set from one that was set but empty, so that the destructor
  // knows whether to remove it.
  bool had_ = false;
  std::string old_;
};

class TimeApi : public ManualClockTest {};

// Arguments come in reading order with the weekday last. The struct keeps the weekday between
// month and day, hence the different order in the initializer.
SYSTEMTIME St(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s, WORD ms, WORD dow = 0) {
  return SYSTEMTIME{y, mo, dow, d, h, mi, s, ms};
}

void ExpectSameSystemTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  EXPECT_EQ(a.wYear, b.wYear);
  EXPECT_EQ(a.wMonth, b.wMonth);
  EXPECT_EQ(a.wDay, b.wDay);
  EXPECT_EQ(a.wDayOfWeek, b.wDayOfWeek);
  EXPECT_EQ(a.wHour, b.wHour);
  EXPECT_EQ(a.wMinute, b.wMinute);
  EXPECT_EQ(a.wSecond, b.wSecond);
  EXPECT_EQ(a.wMilliseconds, b.wMilliseconds);
}

TEST(FileTime, ConvertsBothWaysAtKnownDates) {
  struct Case {
    // Counts 100 ns steps from 1601-01-01. The Unix epoch is 134774 days later, and 134774 *
    // 864000000000 gives the 116444736000000000 below.
    ULONGLONG fileTime;
    SYSTEMTIME st;
  } cases[] = {
      {0, St(1601, 1, 1, 0, 0, 0, 0, 1)},                              // a Monday
      {116444736000000000ULL, St(1970, 1, 1, 0, 0, 0, 0, 4)},          // Unix epoch, Thursday
      {125911584000000000ULL, St(2000, 1, 1, 0, 0, 0, 0, 6)},          // Saturday
      {125963012967890000ULL, St(2000, 2, 29, 12, 34, 56, 789, 2)},    // leap day, Tuesday
      {94354847999990000ULL, St(1899, 12, 31, 23, 59, 59, 999, 0)},    // Sunday
      {2650467743999990000ULL, St(9999, 12, 31, 23, 59, 59, 999, 5)},  // Friday
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileTime);
    SYSTEMTIME st{};
    FILETIME ft = Plat_U64ToFileTime(c.fileTime);
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    ExpectSameSystemTime(st, c.st);
    SYSTEMTIME withWrongWeekday = c.st;
    // None of the cases falls on weekday 3, so this is wrong for each of them.
    withWrongWeekday.wDayOfWeek = 3;  // ignored on the way back
    FILETIME back{};
    ASSERT_TRUE(SystemTimeToFileTime(&withWrongWeekday, &back));
    EXPECT_EQ(Plat_FileTimeToU64(back), c.fileTime);
  }
}

TEST(FileTime, RejectsOutOfRangeValues) {
  // Each entry breaks one field. 1900 is divisible by 100 but not by 400, so it has no 29
  // February; 2000 has one and is accepted further down.
  const SYSTEMTIME bad[] = {
      St(1600, 12, 31, 0, 0, 0, 0), St(30828, 1, 1, 0, 0, 0, 0),   St(2001, 13, 1, 0, 0, 0, 0),
      St(2001, 0, 1, 0, 0, 0, 0),   St(1900, 2, 29, 0, 0, 0, 0),   St(2001, 4, 31, 0, 0, 0, 0),
      St(2001, 4, 0, 0, 0, 0, 0),   St(2001, 1, 1, 24, 0, 0, 0),   St(2001, 1, 1, 0, 60, 0, 0),
      St(2001, 1, 1, 0, 0, 60, 0),  St(2001, 1, 1, 0, 0, 0, 1000),
  };
  for (const SYSTEMTIME& st : bad) {
    SCOPED_TRACE(testing::Message() << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour << ":"
                                    << st.wMinute << ":" << st.wSecond << "." << st.wMilliseconds);
    FILETIME ft{123, 456};
    // Cleared so that the code checked below must come from this call.
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  SYSTEMTIME ok = St(2000, 2, 29, 0, 0, 0, 0);
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(&ok, &ft));

  // A value with the top bit set is refused; one less is the largest accepted.
  FILETIME tooLate = Plat_U64ToFileTime(0x8000000000000000ULL);
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
  FILETIME last = Plat_U64ToFileTime(0x7FFFFFFFFFFFFFFFULL);
  ASSERT_TRUE(FileTimeToSystemTime(&last, &st));
  // The two directions have different limits: this year comes out here, while the first day of the
  // same year is refused as input above.
  EXPECT_EQ(st.wYear, 30828);
}

TEST(FileTime, CompareIsUnsignedOverBothWords) {
  // The low word comes first. So a is 0x1FFFFFFFF and b is 0x200000000: the high word decides
  // although a has the larger low word. A signed comparison would take c for negative and sort it
  // first.
  const FILETIME a = {0xFFFFFFFFu, 1}, b = {0, 2}, c = {0, 0x80000000u};
  EXPECT_EQ(CompareFileTime(&a, &b), -1);
  EXPECT_EQ(CompareFileTime(&b, &a), 1);
  EXPECT_EQ(CompareFileTime(&a, &a), 0);
  EXPECT_EQ(CompareFileTime(&b, &c), -1);
}

TEST_F(TimeApi, TickCountsFollowTheClockAndWrap) {
  clock_.SetMs(0xFFFFFFFFLL + 5);
  // 0xFFFFFFFF + 5 is 2^32 + 4, and the 32-bit counter keeps the 4.
  EXPECT_EQ(GetTickCount(), 4u);
  EXPECT_EQ(GetTickCount64(), 0xFFFFFFFFULL + 5);
  // Elapsed time across the wrap, as callers compute it.
  const DWORD before = GetTickCount() - 10;
  // 4 - 10 wraps to 0xFFFFFFFA, and subtracting that from 4 wraps back to 10. It works because
  // DWORD arithmetic is unsigned.
  EXPECT_EQ(GetTickCount() - before, 10u);

  LARGE_INTEGER freq, count;
  ASSERT_TRUE(QueryPerformanceFrequency(&freq));
  // Ten million ticks a second is one per 100 ns, the clock's own unit, so the counter below
  // equals the value set.
  EXPECT_EQ(freq.QuadPart, 10000000);
  clock_.Set100ns(1234567);
  ASSERT_TRUE(QueryPerformanceCounter(&count));
  EXPECT_EQ(count.QuadPart, 1234567);
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST_F(TimeApi, SystemAndLocalTimeFollowTheClock) {
  // POSIX counts offsets westwards, so the minus sign means east. The object must outlive the
  // local time calls below.
  ScopedTimeZone tz("TST-2");                       // two hours east of UTC, no daylight saving
  clock_.SetSystemTime100ns(125963012967890000LL);  // 2000-02-29 12:34:56.789 UTC
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  EXPECT_EQ(Plat_FileTimeToU64(ft), 125963012967890000ULL);
  SYSTEMTIME st;
  GetSystemTime(&st);
  ExpectSameSystemTime(st, St(2000, 2, 29, 12, 34, 56, 789, 2));
  GetLocalTime(&st);
  ExpectSameSystemTime(st, St(2000, 2, 29, 14, 34, 56, 789, 2));

  FILETIME local, back;
  ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
  // Two hours are 72000000000 steps of 100 ns.
  EXPECT_EQ(Plat_FileTimeToU64(local) - Plat_FileTimeToU64(ft), 2ULL * 3600 * 10000000);
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(Plat_FileTimeToU64(back), Plat_FileTimeToU64(ft));
  // Shifting below the 1601 origin fails instead of wrapping around.
  FILETIME origin{0, 0};
  // Going from local time to UTC subtracts two hours here, which would take the zero value
  // negative.
  EXPECT_FALSE(LocalFileTimeToFileTime(&origin, &back));
}

TEST(Sleep, RealClockSleepsAtLeastTheTime) {
  const auto start = std::chrono::steady_clock::now();
  Sleep(20);
  // Only a lower bound is checked, as a busy machine may wake the thread later. The steady clock
  // is not moved by changes to the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  Sleep(0);
}

class SleepThreads : public ManualClockTest {};

// Counts one thread's reads of the time, so a test knows when that sleeper
// has taken its start time and looked again after a step: a fixed real-time
// pause is not enough on a loaded machine.
class CountingClock : public PlatManualClock {
 public:
  int64_t Now100ns() override {
    // Reads by other threads are left out, as they would make the sleeper seem further along. A
    // default id matches no running thread, so nothing counts until watched is set.
    if (std::this_thread::get_id() == watched.load(std::memory_order_acquire))
      reads.fetch_add(1, std::memory_order_acq_rel);
    return PlatManualClock::Now100ns();
  }
  // Waits for that many reads beyond those already made, not for a total. It does not return if
  // the watched thread stops reading.
  void WaitForReads(int more) {
    const int target = reads.load(std::memory_order_acquire) + more;
    while (reads.load(std::memory_order_acquire) < target) std::this_thread::yield();
  }
  std::atomic<std::thread::id> watched{};
  std::atomic<int> reads{0};
};

TEST_F(SleepThreads, ManualClockSleepEndsWhenTimeAdvanced) {
  CountingClock clock;
  Plat_SetClock(&clock);
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    // Set before Sleep so that its very first read, the start time, is counted.
    clock.watched = std::this_thread::get_id();
    Sleep(50);
    woke = true;
  });
  // The start time and one look at the clock.
  clock.WaitForReads(2);
  clock.AdvanceMs(49);
  // One read may have begun before the clock moved; the second must have followed it. By then the
  // sleeper has seen 49 of its 50 ms and must still be asleep.
  clock.WaitForReads(2);
  EXPECT_FALSE(woke.load());
  // Brings the total to exactly 50 ms, so the sleep must end when the full time is reached, not
  // after it.
  clock.AdvanceMs(1);
  sleeper.join();
  EXPECT_TRUE(woke.load());
}

}  // namespace
