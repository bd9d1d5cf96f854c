/*
 * Drives multimedia timers and checks when they fire, on which thread, and what stops them. Most
 * timing tests install a manual clock, set a timer, move the clock and drain the due callbacks, so
 * calls can be counted exactly. Callbacks report through a struct whose address travels as the
 * timer's user value. These structs live on the test's stack, so a timer must have ended or been
 * killed before its test returns. The last test uses real time and waits with a deadline.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/threads/clock.h"
#include "platform/threads/handle.h"
#include "platform/threads/mmtimer.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"

namespace {

TEST(MMTimer, CapsAndResolutionRequests) {
  TIMECAPS caps{};
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_EQ(caps.wPeriodMax, 1000000u);
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof(caps) - 1), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeGetDevCaps(nullptr, sizeof(caps)), static_cast<MMRESULT>(TIMERR_NOCANDO));

  // The count is taken first and compared relatively, so requests already open elsewhere do not
  // matter.
  const UINT open = Plat_TimerPeriodRequests();
  EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeBeginPeriod(5), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(Plat_TimerPeriodRequests(), open + 3);
  EXPECT_EQ(timeEndPeriod(2), static_cast<MMRESULT>(TIMERR_NOCANDO));  // never begun
  // Requests are counted per period: two begins of 1 allow two ends, and the third fails although
  // the request for 5 is still open.
  EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOCANDO));  // more ends than begins
  EXPECT_EQ(timeEndPeriod(5), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(Plat_TimerPeriodRequests(), open);
  // Zero and 1000001 lie just outside the range that timeGetDevCaps reports.
  EXPECT_EQ(timeBeginPeriod(0), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeBeginPeriod(1000001), static_cast<MMRESULT>(TIMERR_NOCANDO));
}

// A valid callback, so that only the delay can be the reason for a refusal.
void CALLBACK Ignore(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

TEST(MMTimer, RejectsBadRequests) {
  EXPECT_EQ(timeSetEvent(0, 0, Ignore, 0, TIME_ONESHOT), 0u);
  EXPECT_EQ(timeSetEvent(1000001, 0, Ignore, 0, TIME_ONESHOT), 0u);
  EXPECT_EQ(timeSetEvent(10, 0, nullptr, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeKillEvent(0), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  EXPECT_EQ(timeKillEvent(0xFFFFFF), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
}

// What the callbacks saw.
struct Calls {
  // The fields that callbacks write are atomic because the timer thread writes them while the test
  // reads them.
  std::atomic<int> count{0};
  std::atomic<UINT> lastId{0};
  // Both flags start true and are only ever cleared, so they prove nothing unless the count shows
  // that a callback ran.
  std::atomic<bool> onOtherThread{true};
  std::atomic<bool> named{true};
  // Taken when the struct is built, which must therefore happen on the test's own thread.
  std::thread::id testThread = std::this_thread::get_id();
};

void CALLBACK Count(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* calls = reinterpret_cast<Calls*>(user);
  calls->lastId = id;
  // A nonzero message clears this flag too, so a failure need not mean the wrong thread.
  if (msg != 0 || std::this_thread::get_id() == calls->testThread) calls->onOtherThread = false;
  // Linux thread names take at most 16 bytes with the terminator.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  if (strcmp(name, "MMTimer") != 0) calls->named = false;
  // Raised last, so a test that sees the new count also sees the id and flags stored by that call.
  ++calls->count;
}

// Puts a manual clock in force for each test and takes it out again before the member is
// destroyed.
class MMTimerThreads : public ::testing::Test {
 protected:
  void SetUp() override { Plat_SetClock(&clock_); }
  void TearDown() override { Plat_SetClock(nullptr); }
  // Moves manual time on and waits for the callbacks that came due.
  void AdvanceAndDrain(int64_t ms) {
    clock_.AdvanceMs(ms);
    // Callbacks run on another thread; without this wait the counts could be read too early.
    Plat_TimersDrain();
  }
  PlatManualClock clock_;
};

TEST_F(MMTimerThreads, PeriodicTimerFiresOncePerPeriodOfManualTime) {
  Calls calls;
  const UINT id = timeSetEvent(10, 1, Count, reinterpret_cast<DWORD_PTR>(&calls), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  Plat_TimersDrain();
  EXPECT_EQ(calls.count.load(), 0);
  // One jump of 100 ms covers ten periods of 10 ms and must give ten calls, not one merged call.
  // At 109 ms nothing more is due, and at 110 ms the eleventh call comes.
  AdvanceAndDrain(100);
  EXPECT_EQ(calls.count.load(), 10);
  AdvanceAndDrain(9);
  EXPECT_EQ(calls.count.load(), 10);
  AdvanceAndDrain(1);
  EXPECT_EQ(calls.count.load(), 11);
  EXPECT_EQ(calls.lastId.load(), id);
  EXPECT_TRUE(calls.onOtherThread.load());
  EXPECT_TRUE(calls.named.load());

  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  AdvanceAndDrain(100);
  EXPECT_EQ(calls.count.load(), 11);
}

TEST_F(MMTimerThreads, OneShotTimerFiresOnceAndEnds) {
  Calls a, b;
  const UINT shot = timeSetEvent(30, 0, Count, reinterpret_cast<DWORD_PTR>(&a), TIME_ONESHOT);
  const UINT other = timeSetEvent(50, 0, Count, reinterpret_cast<DWORD_PTR>(&b), TIME_ONESHOT);
  ASSERT_NE(shot, 0u);
  ASSERT_NE(other, shot);
  // Stops 1 ms short of the first timer's 30 ms, to show that it does not fire early.
  AdvanceAndDrain(29);
  EXPECT_EQ(a.count.load(), 0);
  AdvanceAndDrain(1);
  EXPECT_EQ(a.count.load(), 1);
  EXPECT_EQ(b.count.load(), 0);
  // The other one is killed before it is due: it never fires.
  EXPECT_EQ(timeKillEvent(other), static_cast<MMRESULT>(TIMERR_NOERROR));
  AdvanceAndDrain(1000);
  EXPECT_EQ(a.count.load(), 1);
  EXPECT_EQ(b.count.load(), 0);
  // A one-shot timer gives up its id once it has fired, so killing it then is an error.
  EXPECT_EQ(timeKillEvent(shot), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
}

struct SelfKill {
  std::atomic<int> count{0};
  // Starts at a value other than TIMERR_NOERROR, so a kill that never happened cannot pass as a
  // success.
  std::atomic<MMRESULT> killResult{0xFFFF};
};

void CALLBACK KillItselfOnThird(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* s = reinterpret_cast<SelfKill*>(user);
  // The kill comes from inside the callback, so here it must not wait for the running callback to
  // finish, or it would wait for itself.
  if (++s->count == 3) s->killResult = timeKillEvent(id);
}

TEST_F(MMTimerThreads, CallbackCanKillItsOwnTimer) {
  SelfKill s;
  ASSERT_NE(timeSetEvent(10, 0, KillItselfOnThird, reinterpret_cast<DWORD_PTR>(&s), TIME_PERIODIC), 0u);
  // Ten periods fall due at once, but the kill in the third call must drop the other seven.
  AdvanceAndDrain(100);
  EXPECT_EQ(s.count.load(), 3);
  EXPECT_EQ(s.killResult.load(), static_cast<MMRESULT>(TIMERR_NOERROR));
}

struct Slow {
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
};

void CALLBACK SlowCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* s = reinterpret_cast<Slow*>(user);
  s->started = true;
  while (!s->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Keeps the callback running for a while after its release, so that a kill which did not wait
  // would return with finished still false.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  s->finished = true;
}

TEST_F(MMTimerThreads, KillWaitsForARunningCallback) {
  Slow s;
  const UINT id = timeSetEvent(10, 0, SlowCallback, reinterpret_cast<DWORD_PTR>(&s), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  // Moves the clock without draining: a drain would wait for the callback, which itself waits for
  // the release below.
  clock_.AdvanceMs(10);
  while (!s.started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  s.release = true;
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_TRUE(s.finished.load());
}

TEST_F(MMTimerThreads, EventTimersSetOrPulseTheirEvent) {
  // Both events are manual-reset and start non-signalled, so a successful wait does not reset
  // them.
  HANDLE setEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE pulsed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(setEvent, nullptr);
  ASSERT_NE(pulsed, nullptr);
  // With the event flags the callback argument carries an event handle instead of a function,
  // hence the cast.
  const UINT a =
      timeSetEvent(10, 0, reinterpret_cast<LPTIMECALLBACK>(setEvent), 0, TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(WaitForSingleObject(setEvent, 0), WAIT_TIMEOUT);
  AdvanceAndDrain(10);
  EXPECT_EQ(WaitForSingleObject(setEvent, 0), WAIT_OBJECT_0);

  // A pulse lets a thread that waits now through and leaves the event
  // non-signalled.
  std::atomic<DWORD> waited{WAIT_FAILED};
  std::thread waiter([&] { waited = WaitForSingleObject(pulsed, INFINITE); });
  const UINT b =
      timeSetEvent(10, 0, reinterpret_cast<LPTIMECALLBACK>(pulsed), 0, TIME_PERIODIC | TIME_CALLBACK_EVENT_PULSE);
  ASSERT_NE(b, 0u);
  // Pulse every period until the waiter has got through (it may not have
  // started waiting at the first pulse).
  while (waited.load() == WAIT_FAILED) {
    // The loop ends when the waiter stores its result over WAIT_FAILED, which stands for a wait
    // that has not returned.
    AdvanceAndDrain(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  waiter.join();
  EXPECT_EQ(waited.load(), WAIT_OBJECT_0);
  EXPECT_EQ(timeKillEvent(b), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(WaitForSingleObject(pulsed, 0), WAIT_TIMEOUT);
  CloseHandle(setEvent);
  CloseHandle(pulsed);
}

TEST(MMTimerRealThreads, TimersFireOnTheRealClock) {
  Calls once, periodic;
  const UINT shot = timeSetEvent(5, 0, Count, reinterpret_cast<DWORD_PTR>(&once), TIME_ONESHOT);
  const UINT every = timeSetEvent(2, 0, Count, reinterpret_cast<DWORD_PTR>(&periodic), TIME_PERIODIC);
  ASSERT_NE(shot, 0u);
  ASSERT_NE(every, 0u);
  // The deadline keeps a timer that never fires from hanging the test; the checks below then fail
  // instead.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((once.count < 1 || periodic.count < 5) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(timeKillEvent(every), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(once.count.load(), 1);
  EXPECT_GE(periodic.count.load(), 5);
  // Read after the kill has returned, when no callback may still be running. The 20 ms pause would
  // fit ten more periods of 2 ms, so a timer still alive would change the count.
  const int after = periodic.count.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(periodic.count.load(), after);
}

}  // namespace
