/*
 * Checks the order in which sent, posted, quit, paint and timer messages are delivered, and how
 * sends and posts from other threads reach a GUI thread. The test thread owns most of the windows
 * and reads its own queue, while workers call in and report through atomics. Sent messages are
 * answered while the owner waits, so a test keeps waiting or looping until the answers are in and
 * joins the worker only then. The timer tests run on a manual clock, installed before any window
 * is made and removed after Reset.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/threads/clock.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/timeapi.h"
#include "platform/window.h"
#include "win_support.h"

using namespace win_test;

namespace {

class WinMessage : public ::testing::Test {
 protected:
  void TearDown() override { Reset(); }
};

TEST_F(WinMessage, SentMessagesGoFirstPostedOnesKeepTheirOrder) {
  HWND h = MakeTop(0, 0, 100, 100, WS_POPUP);
  Pump();
  ClearLog();
  PostMessageW(h, WM_USER + 1, 0, 0);
  PostMessageW(h, WM_USER + 2, 0, 0);
  // Goes to the thread, not to a window, so it is later read with a null hwnd.
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 0, 0);
  SendMessageW(h, WM_USER + 4, 0, 0);
  // Nothing has been read from the queue yet, so just the sent message has reached the window
  // procedure.
  EXPECT_EQ(LoggedOf({WM_USER + 1, WM_USER + 2, WM_USER + 4}), (std::vector<UINT>{WM_USER + 4}));
  MSG m;
  // A filter on the window leaves the thread message alone.
  ASSERT_TRUE(PeekMessageW(&m, h, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  // The message range picks the second post from behind the first, which stays queued for the
  // GetMessage below.
  ASSERT_TRUE(PeekMessageW(&m, h, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 3));
  EXPECT_EQ(m.hwnd, nullptr);
  // The queue has to be empty here, or leftovers would be read in place of the messages of the
  // next step.
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));

  // WM_QUIT comes after what was posted before it, and ends GetMessage.
  PostQuitMessage(7);
  PostMessageW(h, WM_USER + 5, 0, 0);
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 5));
  // GetMessage returns zero for WM_QUIT, which ends an ordinary message loop, and wParam carries
  // the exit code given to PostQuitMessage.
  EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 7u);
}

TEST_F(WinMessage, PaintComesAfterPostedMessagesAndEndsWithBeginPaint) {
  HWND h = MakeTop(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
  Pump();
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  RECT r{10, 10, 20, 30};
  InvalidateRect(h, &r, TRUE);
  PostMessageW(h, WM_USER, 0, 0);
  // The post is taken first although the window was invalidated before it: WM_PAINT is produced
  // when no posted message is left.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  // Not painted: WM_PAINT stays.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  RECT u;
  // FALSE asks without erasing, and the call leaves the update region as it is for BeginPaint.
  EXPECT_TRUE(GetUpdateRect(h, &u, FALSE));
  EXPECT_EQ(u.left, 10);
  EXPECT_EQ(u.bottom, 30);
  ClearLog();
  PAINTSTRUCT ps;
  // Validates the update region, which is what stops WM_PAINT; taking the message with PM_REMOVE
  // did not. It also sends WM_ERASEBKGND, because the rectangle was invalidated with TRUE.
  HDC dc = BeginPaint(h, &ps);
  ASSERT_TRUE(dc);
  EXPECT_EQ(ps.rcPaint.top, 10);
  EXPECT_EQ(ps.rcPaint.right, 20);
  EXPECT_EQ(LoggedOf({WM_ERASEBKGND}), (std::vector<UINT>{WM_ERASEBKGND}));
  EXPECT_FALSE(ps.fErase);  // the background was erased
  EndPaint(h, &ps);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  // UpdateWindow paints at once.
  InvalidateRect(h, nullptr, FALSE);
  ClearLog();
  UpdateWindow(h);
  // No erase this time, since the window was invalidated with FALSE. WM_PAINT is in the log
  // without any pump because UpdateWindow calls the procedure directly.
  EXPECT_EQ(LoggedOf({WM_PAINT, WM_ERASEBKGND}), (std::vector<UINT>{WM_PAINT}));
  EXPECT_FALSE(GetUpdateRect(h, nullptr, FALSE));
}

// Sends and posts from worker threads to the GUI thread.
class WinMessageThreads : public WinMessage {};

TEST_F(WinMessageThreads, SentFromAWorkerIsAnsweredInsideGetMessageBeforePostedOnes) {
  HWND h = MakeTop(0, 0, 100, 100, WS_POPUP);
  Pump();
  ClearLog();
  // Runs on the thread that owns the window even when a worker sends, so the answer exists only
  // once this thread waits or reads messages.
  SetHandler([](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
    if (m != WM_USER + 10) return false;
    *r = static_cast<LRESULT>(w * 2);
    return true;
  });
  // Zero stands for "not answered yet". The expected answer, 21 * 2 = 42, differs from it, so the
  // wait below can test for it.
  std::atomic<LRESULT> answer{0};
  std::thread worker([&] {
    PostMessageW(h, WM_USER + 11, 0, 0);
    answer = SendMessageW(h, WM_USER + 10, 21, 0);
  });
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 11));
  // The worker may send before or after the post is taken; it must be
  // answered as soon as this thread waits again.
  for (int i = 0; i < 1000 && answer.load() == 0; ++i) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  // Joining earlier could deadlock: this thread answers no messages inside join, and the worker
  // may still be blocked in its send.
  worker.join();
  EXPECT_EQ(answer.load(), 42);
}

TEST_F(WinMessageThreads, WorkerSendIsAnsweredWhileTheGuiThreadRunsAModalLoop) {
  HWND h = MakeTop(0, 0, 100, 100, WS_POPUP);
  // Static because the handler captures nothing, and volatile as the modal loop takes its address.
  // A static keeps its value between runs, so it is cleared before use.
  static volatile bool done;
  done = false;
  SetHandler([](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
    if (m != WM_USER + 20) return false;
    // The value 2 belongs to the worker's last send, so the loop does not end while an earlier one
    // is unanswered.
    if (w == 2) done = true;
    *r = 100 + static_cast<LRESULT>(w);
    return true;
  });
  std::atomic<LRESULT> first{0}, second{0};
  std::thread worker([&] {
    first = SendMessageW(h, WM_USER + 20, 1, 0);
    // A notification does not wait; a send with a timeout does.
    SendNotifyMessageW(h, WM_USER + 21, 0, 0);
    DWORD_PTR r = 0;
    if (SendMessageTimeoutW(h, WM_USER + 20, 2, 0, SMTO_NORMAL, 10000, &r)) second = static_cast<LRESULT>(r);
  });
  EXPECT_TRUE(Plat_RunModalLoop(nullptr, &done));
  worker.join();
  EXPECT_EQ(first.load(), 101);
  EXPECT_EQ(second.load(), 102);
  // The first send returns before the notification goes out, and the timed send queues behind
  // that, so the order is fixed.
  EXPECT_EQ(LoggedOf({WM_USER + 20, WM_USER + 21}), (std::vector<UINT>{WM_USER + 20, WM_USER + 21, WM_USER + 20}));
}

// A worker's post ends a modal loop that already sleeps, however often it
// comes: each post wakes the loop, which takes it at once.
TEST_F(WinMessageThreads, PostsFromAWorkerWakeASleepingModalLoop) {
  HWND h = MakeTop(0, 0, 100, 100, WS_POPUP);
  Pump();
  static volatile bool done;
  static std::atomic<int> seen;
  done = false;
  seen = 0;
  SetHandler([](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
    if (m != WM_USER + 30) return false;
    // Counting here is also the signal that lets the worker post the next message.
    ++seen;
    if (w == 50) done = true;
    *r = 0;
    return true;
  });
  std::thread worker([&] {
    for (WPARAM i = 1; i <= 50; ++i) {
      // Each post waits until the loop took the one before, so most find
      // it asleep in its wait.
      while (seen.load() < static_cast<int>(i) - 1) std::this_thread::yield();
      // For i = 1 the wait passes at once; for i = 2 it needs seen to be 1. So at most one of
      // these posts is outstanding.
      PostMessageW(h, WM_USER + 30, i, 0);
    }
  });
  EXPECT_TRUE(Plat_RunModalLoop(nullptr, &done));
  worker.join();
  EXPECT_EQ(seen.load(), 50);
}

TEST_F(WinMessageThreads, WaitingForAnObjectStillAnswersSentMessages) {
  HWND h = MakeTop(0, 0, 100, 100, WS_POPUP);
  // Manual reset and not signalled at first: once set it stays set, even if the wait looks at it
  // later.
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetHandler([](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_USER + 30) return false;
    *r = 5;
    return true;
  });
  std::atomic<LRESULT> got{0};
  std::thread worker([&] {
    got = SendMessageW(h, WM_USER + 30, 0, 0);  // would deadlock if the wait ignored it
    SetEvent(ev);
  });
  DWORD r;
  do {
    // With one handle, WAIT_OBJECT_0 + 1 means that input arrived and the event did not, so the
    // wait is repeated. The mask asks for posted messages, yet a sent one is still answered inside
    // the wait.
    r = MsgWaitForMultipleObjects(1, &ev, FALSE, 10000, QS_POSTMESSAGE);
  } while (r == WAIT_OBJECT_0 + 1);
  EXPECT_EQ(r, static_cast<DWORD>(WAIT_OBJECT_0));
  worker.join();
  EXPECT_EQ(got.load(), 5);
  CloseHandle(ev);
}

TEST_F(WinMessageThreads, SendingToAThreadThatEndedAnswersZero) {
  HWND h = nullptr;
  std::atomic<bool> made{false}, leave{false};
  std::thread owner([&] {
    h = MakeTop(0, 0, 10, 10, WS_POPUP);
    // Set after h is written. The atomic store makes the handle visible to the test thread once it
    // sees true.
    made = true;
    while (!leave) Sleep(1);
    // A window has to be destroyed by the thread that created it, so the owner does this itself
    // before it ends.
    DestroyWindow(h);
  });
  while (!made) Sleep(1);
  leave = true;
  owner.join();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 0);
}

// Timers count on the replaced clock.
class WinTimer : public WinMessage {
 protected:
  void SetUp() override { Plat_SetClock(&clock_); }
  // Reset runs while the timers' clock is still installed; then the clock is taken out before the
  // member is destroyed.
  void TearDown() override {
    WinMessage::TearDown();
    Plat_SetClock(nullptr);
  }
  PlatManualClock clock_{0};
};

int g_procCalls = 0;
void CALLBACK CountProc(HWND, UINT, UINT_PTR, DWORD) { ++g_procCalls; }

TEST_F(WinTimer, TimersFireWhenTheClockPassesTheirDueTime) {
  HWND h = MakeTop(0, 0, 10, 10, WS_POPUP);
  Pump();
  // With a window given, the caller's own id is used and returned.
  EXPECT_EQ(SetTimer(h, 5, 100, nullptr), 5u);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  clock_.AdvanceMs(99);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  clock_.AdvanceMs(1);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.wParam, 5u);
  EXPECT_EQ(m.hwnd, h);
  // Rearmed from when it was taken; never queued twice.
  clock_.AdvanceMs(250);
  // The timer was taken at 100, so its 200 and 300 marks have both passed by 350. Still one
  // WM_TIMER comes, not two.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(KillTimer(h, 5));
  clock_.AdvanceMs(1000);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(KillTimer(h, 5));

  // Without a window the passed id is not used: a new one is returned, and KillTimer needs that
  // value.
  UINT_PTR id = SetTimer(nullptr, 0, 50, CountProc);
  EXPECT_NE(id, 0u);
  clock_.AdvanceMs(50);
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.hwnd, nullptr);
  // The message has no window, so DispatchMessage calls the timer procedure instead of a window
  // procedure.
  DispatchMessageW(&m);
  EXPECT_EQ(g_procCalls, 1);
  KillTimer(nullptr, id);
}

class WinTimerThreads : public WinTimer {};

TEST_F(WinTimerThreads, BlockingWaitsWakeForTimersAndTimeoutsOnTheClock) {
  HWND h = MakeTop(0, 0, 10, 10, WS_POPUP);
  Pump();
  SetTimer(h, 1, 200, nullptr);
  std::atomic<bool> stop{false};
  // Moves the clock from a second thread while this one blocks. The 200 ms timer is due after 20
  // steps, so the blocked GetMessage has to notice the clock's changes.
  std::thread ticker([&] {
    while (!stop) {
      clock_.AdvanceMs(10);
      // Real time: Sleep would wait for this very clock.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  // At least, not exactly: the ticker keeps advancing between the timer coming due and this
  // reading.
  EXPECT_GE(Plat_NowMs(), 200);
  // The timer must be gone before the next wait. QS_ALLINPUT covers timers, so its next WM_TIMER
  // would end the wait before the 500 ms are over.
  KillTimer(h, 1);
  int64_t start = Plat_NowMs();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 500, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_GE(Plat_NowMs() - start, 500);
  // The ticker uses clock_, so it has to stop before the fixture tears the clock down.
  stop = true;
  ticker.join();
}

}  // namespace
