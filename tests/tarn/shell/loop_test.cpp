// The GUI thread's callbacks and waits on the manual clock, and the modal
// window loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/threads/clock.h"
#include "platform/threads/thread.h"
#include "platform/threads/timeapi.h"
#include "platform/window/message.h"
#include "platform/window/modal.h"
#include "shell/appstate.h"
#include "shell_support.h"

namespace {

int g_loopCalls;
int LoopTest_Count(void*) {
  ++g_loopCalls;
  return 1;
}
int LoopTest_Other(void*) { return 1; }
int LoopTest_Idle(MSG*, void*) { return 0; }

class ShellLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = Plat_SetClock(&clock_);
    g_loopCalls = 0;
  }
  void TearDown() override {
    App_SetTimedCallback(nullptr, 0, nullptr);
    App_SetIdleCallback(nullptr, nullptr);
    Plat_SetClock(previous_);
  }
  // Moves the manual clock on from another thread until `done` is set.
  template <class F>
  void WithClockMoving(F&& body) {
    std::atomic<bool> done{false};
    std::thread mover([&] {
      while (!done.load()) {
        clock_.AdvanceMs(5);
        std::this_thread::yield();
      }
    });
    body();
    done = true;
    mover.join();
  }
  shell_test::ShellFixture fixture_{false};
  PlatManualClock clock_{10000 * 10000LL};
  PlatClock* previous_ = nullptr;
  MSG msg_{};
};

TEST_F(ShellLoop, ASecondCallbackIsRefusedAndTheFirstStays) {
  EXPECT_EQ(App_SetIdleCallback(LoopTest_Idle, nullptr), 1);
  EXPECT_EQ(App_SetIdleCallback(LoopTest_Idle, &g_loopCalls), 0);
  EXPECT_EQ(App_State().idleData, nullptr);
  EXPECT_EQ(App_SetIdleCallback(nullptr, nullptr), 1);
  EXPECT_EQ(App_SetIdleCallback(nullptr, nullptr), 1) << "removing always succeeds";

  EXPECT_EQ(App_SetTimedCallback(LoopTest_Other, 50, nullptr), 1);
  EXPECT_EQ(App_SetTimedCallback(LoopTest_Count, 10, nullptr), 0);
  EXPECT_EQ(App_State().timed, &LoopTest_Other);
  // The view refresh neither replaces nor removes a foreign callback.
  App_EnableViewRefreshTimer(1);
  EXPECT_EQ(App_State().timed, &LoopTest_Other);
  App_EnableViewRefreshTimer(0);
  EXPECT_EQ(App_State().timed, &LoopTest_Other);
  App_SetTimedCallback(nullptr, 0, nullptr);
  App_EnableViewRefreshTimer(1);
  EXPECT_EQ(App_State().timed, &App_DefaultRefreshCallback);
  EXPECT_EQ(App_State().period, 33);
  App_EnableViewRefreshTimer(0);
  EXPECT_EQ(App_State().timed, nullptr);
  EXPECT_EQ(App_State().dueTick, 0u);
}

TEST_F(ShellLoop, PeriodsOfZeroAndOneCallAtOnceWithoutWaiting) {
  for (LONG period : {0, 1}) {
    g_loopCalls = 0;
    ASSERT_EQ(App_SetTimedCallback(LoopTest_Count, period, nullptr), 1);
    // The clock never moves: any real wait would never end.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(App_WaitPeriodic(), 1);
    EXPECT_EQ(g_loopCalls, 3) << "period " << period;
    EXPECT_EQ(App_State().dueTick, GetTickCount() + static_cast<DWORD>(period));
    App_SetTimedCallback(nullptr, 0, nullptr);
  }
}

TEST_F(ShellLoop, InputInterruptsTheWaitWithoutCallingOrMovingTheDueTick) {
  ASSERT_EQ(App_SetTimedCallback(LoopTest_Count, 100, nullptr), 1);
  EXPECT_EQ(App_WaitPeriodic(), 1) << "the first call is due at once";
  DWORD due = App_State().dueTick;
  EXPECT_EQ(due, GetTickCount() + 100);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
  EXPECT_EQ(App_WaitPeriodic(), 0);
  EXPECT_EQ(g_loopCalls, 1);
  EXPECT_EQ(App_State().dueTick, due);
  shell_test::PumpAll();
}

TEST_F(ShellLoop, TheWaitEndsAtTheDueTickAndSetsTheNextOne) {
  ASSERT_EQ(App_SetTimedCallback(LoopTest_Count, 100, nullptr), 1);
  App_WaitPeriodic();
  DWORD due = App_State().dueTick;
  int result = 0;
  WithClockMoving([&] { result = App_WaitPeriodic(); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(g_loopCalls, 2);
  EXPECT_GE(static_cast<int32_t>(App_State().dueTick - due), 100);
}

TEST_F(ShellLoop, TicksThatWrapStillCountAsBeforeTheDueTick) {
  clock_.SetMs(0xFFFFFFFFLL - 20);  // 20 ms before the 32-bit tick count wraps
  ASSERT_EQ(App_SetTimedCallback(LoopTest_Count, 100, nullptr), 1);
  App_WaitPeriodic();
  EXPECT_LT(App_State().dueTick, 100u) << "the due tick wrapped";
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
  EXPECT_EQ(App_WaitPeriodic(), 0) << "still before the due tick: it waits for input";
  shell_test::PumpAll();
}

// --- Mouse leave ---

std::atomic<int> g_leaves;
LPARAM g_leaveParam;
LRESULT CALLBACK LoopTest_LeaveProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_MOUSELEAVE) {
    ++g_leaves;
    g_leaveParam = l;
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

HWND LoopTest_MakeWindow(int x, int y) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = LoopTest_LeaveProc;
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.lpszClassName = u"ShellLoopTest";
    RegisterClassW(&wc);
    registered = true;
  }
  return CreateWindowExW(0, u"ShellLoopTest", u"", WS_POPUP | WS_VISIBLE, x, y, 100, 100, nullptr, nullptr, nullptr,
                         nullptr);
}

TEST_F(ShellLoop, ATrackedWindowHearsTheMouseLeaveWithinHalfASecondWithoutInput) {
  HWND w = LoopTest_MakeWindow(10, 10);
  Plat_InjectMouseMove(50, 50);
  shell_test::PumpAll();
  g_leaves = 0;
  App_TrackMouseLeave(w);
  Plat_InjectMouseMove(500, 500);
  // Nothing arrives for the tracked window: the wait itself finds the
  // cursor gone when its half second runs out.
  while (PeekMessageW(&msg_, w, 0, 0, PM_REMOVE)) DispatchMessageW(&msg_);
  ASSERT_EQ(App_State().tracked, w);
  WithClockMoving([&] { App_WaitMouseLeave(&msg_, PM_NOREMOVE); });
  EXPECT_EQ(g_leaves.load(), 1);
  EXPECT_EQ(g_leaveParam, -1);
  EXPECT_EQ(App_State().tracked, nullptr);
  DestroyWindow(w);
}

// --- Modal windows ---

LRESULT CALLBACK LoopTest_ModalProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 5) {
    App_EndModalWindow(h, 7);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

HWND LoopTest_MakeModal() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = LoopTest_ModalProc;
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.lpszClassName = u"ShellModalTest";
    RegisterClassW(&wc);
    registered = true;
  }
  HWND w = CreateWindowExW(0, u"ShellModalTest", u"", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr, nullptr,
                           nullptr, nullptr);
  SetFocus(w);
  return w;
}

TEST_F(ShellLoop, AModalWindowInsideAnotherIsRefused) {
  HWND inner = LoopTest_MakeModal();
  ShowWindow(inner, SW_HIDE);
  App_State().modal = reinterpret_cast<HWND>(1);  // one runs already
  EXPECT_EQ(App_RunModalWindow(inner, TRUE, FALSE, nullptr, nullptr, nullptr), -1);
  EXPECT_FALSE(IsWindowVisible(inner)) << "not shown";
  App_State().modal = nullptr;
  DestroyWindow(inner);
}

TEST_F(ShellLoop, AClickIntoADropDownListKeepsThePopupLoopAndAClickElsewhereEndsIt) {
  // The drop-down list of a combo box, as the modal window's own combo box
  // would open it.
  WNDCLASSW list{};
  list.lpfnWndProc = DefWindowProcW;
  list.lpszClassName = u"ComboLBox";
  RegisterClassW(&list);  // fails harmlessly when the window layer has it
  HWND dropDown = CreateWindowExW(0, u"ComboLBox", u"", WS_POPUP | WS_VISIBLE, 100, 200, 100, 50, nullptr, nullptr,
                                  nullptr, nullptr);
  ASSERT_NE(dropDown, nullptr);
  HWND modal = LoopTest_MakeModal();
  ASSERT_EQ(GetFocus(), modal);
  PostMessageW(dropDown, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
  PostMessageW(modal, WM_USER + 5, 0, 0);
  EXPECT_EQ(App_RunModalWindow(modal, TRUE, FALSE, nullptr, nullptr, nullptr), 7)
      << "the loop went on past the drop-down click to the window's own end";
  EXPECT_FALSE(IsWindow(modal));

  HWND other = LoopTest_MakeWindow(600, 600);
  modal = LoopTest_MakeModal();
  PostMessageW(other, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(App_RunModalWindow(modal, TRUE, FALSE, nullptr, nullptr, nullptr), 1);
  MSG m{};
  ASSERT_TRUE(PeekMessageW(&m, other, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE))
      << "the click stays queued for its target";
  shell_test::PumpAll();
  DestroyWindow(other);
  DestroyWindow(dropDown);
}

TEST_F(ShellLoop, AClickInsideTheExclusionRectangleCancelsAndIsSwallowed) {
  HWND other = LoopTest_MakeWindow(600, 600);
  HWND modal = LoopTest_MakeModal();
  RECT exclude{600, 600, 700, 700};
  PostMessageW(other, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
  PostMessageW(modal, WM_USER + 5, 0, 0);
  BOOL inside = FALSE;
  App_RunModalWindow(modal, TRUE, FALSE, &exclude, &inside, nullptr);
  EXPECT_TRUE(inside);
  MSG m{};
  EXPECT_FALSE(PeekMessageW(&m, other, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE));
  DestroyWindow(other);
}

}  // namespace

namespace {

// The owner of a modal box, as the frame is: it counts the modal loop's
// idle turns and keeps the periodic work going in them.
int g_idleTurns;
std::atomic<int> g_periodicCalls;
LRESULT CALLBACK LoopTest_OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ENTERIDLE) {
    ++g_idleTurns;
    return App_BusyPump(w, FALSE, h);
  }
  return DefWindowProcW(h, m, w, l);
}
int LoopTest_Periodic(void*) {
  ++g_periodicCalls;
  return 1;
}

// A modal box that sits idle while the manual clock stands: after its first
// periodic call the loop waits on the queue for the next due tick, which never
// comes. One that turned without waiting would count an idle turn for every
// pass while the other thread lets it sit.
TEST_F(ShellLoop, AnIdleModalBoxWaitsOnTheQueueInsteadOfTurning) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = LoopTest_OwnerProc;
  wc.lpszClassName = u"ShellLoopOwner";
  RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, u"ShellLoopOwner", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  App_State().guiThreadId = GetCurrentThreadId();
  g_periodicCalls = 0;
  ASSERT_EQ(App_SetTimedCallback(LoopTest_Periodic, 50, nullptr), 1);
  g_idleTurns = 0;
  volatile bool done = false;
  bool handedOff = false;
  std::thread ender([&] {
    // The hand-off: the loop made its first periodic call (bounded, so a
    // broken loop fails the test instead of hanging it); then it sits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_periodicCalls.load() < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    handedOff = g_periodicCalls.load() >= 1;
    for (int i = 0; i < 2000; ++i) std::this_thread::yield();
    done = true;
    PostMessageW(owner, WM_NULL, 0, 0);
  });
  EXPECT_TRUE(Plat_RunModalLoopIdle(owner, MSGF_DIALOGBOX, 0, &done));
  ender.join();
  EXPECT_TRUE(handedOff) << "the loop never made its periodic call";
  EXPECT_EQ(g_periodicCalls.load(), 1) << "the clock stood";
  EXPECT_LE(g_idleTurns, 3) << "idle turns of the modal loop while it sat";
  App_SetTimedCallback(nullptr, 0, nullptr);
  DestroyWindow(owner);
}


// The same box while another thread moves the manual clock on, one period a
// step. Each step is handed off explicitly (bounded in real time): the
// loop made the periodic call of the step before and sleeps on its queue
// again; only then does the clock move. Every due tick is seen once, and
// the loop sits between them instead of turning.
TEST_F(ShellLoop, AnIdleModalBoxFollowsAClockMovedByAnotherThread) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = LoopTest_OwnerProc;
  wc.lpszClassName = u"ShellLoopOwnerMoved";
  RegisterClassW(&wc);
  HWND owner =
      CreateWindowExW(0, u"ShellLoopOwnerMoved", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  App_State().guiThreadId = GetCurrentThreadId();
  constexpr int kLoopTestPeriodMs = 50;
  constexpr int kLoopTestSteps = 20;  // one second of the manual clock
  g_periodicCalls = 0;
  ASSERT_EQ(App_SetTimedCallback(LoopTest_Periodic, kLoopTestPeriodMs, nullptr), 1);
  g_idleTurns = 0;
  volatile bool done = false;
  int stepsSeen = 0;
  const DWORD gui = GetCurrentThreadId();
  std::thread mover([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto waitForCalls = [&](int calls) {
      while ((g_periodicCalls.load() < calls || !Plat_ThreadWaitsForMessages(gui)) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
      return g_periodicCalls.load() >= calls;
    };
    for (int step = 0; step <= kLoopTestSteps; ++step) {
      if (!waitForCalls(step + 1)) break;
      stepsSeen = step;
      if (step < kLoopTestSteps) clock_.AdvanceMs(kLoopTestPeriodMs);
    }
    done = true;
    PostMessageW(owner, WM_NULL, 0, 0);
  });
  EXPECT_TRUE(Plat_RunModalLoopIdle(owner, MSGF_DIALOGBOX, 0, &done));
  mover.join();
  EXPECT_EQ(stepsSeen, kLoopTestSteps) << "the loop stopped noticing the clock";
  EXPECT_EQ(g_periodicCalls.load(), kLoopTestSteps + 1);
  EXPECT_LE(g_idleTurns, 3) << "idle turns of the modal loop while it sat";
  App_SetTimedCallback(nullptr, 0, nullptr);
  DestroyWindow(owner);
}

}  // namespace
