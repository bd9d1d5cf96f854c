// Mouse hover on the manual clock, and what the answer to WM_MOUSEACTIVATE
// does with a click.
#include <gtest/gtest.h>

#include "platform/threads/clock.h"
#include "platform/window.h"
#include "win_support.h"

using namespace win_test;

namespace {

class WinHover : public ::testing::Test {
 protected:
  // The manual clock goes in before the window exists, and the cursor is put to rest inside the
  // window, so a later Track starts from a known place and time.
  void SetUp() override {
    previous_ = Plat_SetClock(&clock_);
    top_ = MakeTop(100, 100, 300, 200, WS_POPUP | WS_VISIBLE);
    Plat_InjectMouseMove(150, 150);
    Pump();
    ClearLog();
  }
  // Reset runs while the manual clock is still installed. The previous clock must be back before
  // clock_ dies with the fixture.
  void TearDown() override {
    Reset();
    Plat_SetClock(previous_);
  }
  bool Track(DWORD flags, DWORD ms = HOVER_DEFAULT) {
    TRACKMOUSEEVENT tme{sizeof tme, flags, top_, ms};
    return TrackMouseEvent(&tme) != FALSE;
  }
  // Pumps first, so that a hover already due is delivered and logged. The count runs from the last
  // ClearLog, so it stays at 1 unless a second hover comes.
  size_t Hovers() {
    Pump();
    return LoggedOf({WM_MOUSEHOVER}, top_).size();
  }
  PlatManualClock clock_{0};
  PlatClock* previous_ = nullptr;
  HWND top_ = nullptr;
};

TEST_F(WinHover, HoverComesOnceAfterTheCursorRestsForTheHoverTime) {
  UINT hoverMs = 0;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETMOUSEHOVERTIME, 0, &hoverMs, 0));
  EXPECT_EQ(hoverMs, 400u);
  ASSERT_TRUE(Track(TME_HOVER));
  TRACKMOUSEEVENT q{sizeof q, TME_QUERY, nullptr, 0};
  TrackMouseEvent(&q);
  EXPECT_EQ(q.hwndTrack, top_);
  EXPECT_EQ(q.dwFlags & TME_HOVER, static_cast<DWORD>(TME_HOVER));
  EXPECT_EQ(q.dwHoverTime, 400u);
  // One millisecond short of the 400 that HOVER_DEFAULT took from the system setting.
  clock_.AdvanceMs(399);
  EXPECT_EQ(Hovers(), 0u);
  Plat_InjectMouseMove(151, 151);  // a twitch within the hover rectangle
  // The twitch did not restart the count: 399 + 1 reaches 400 and the hover comes.
  clock_.AdvanceMs(1);
  EXPECT_EQ(Hovers(), 1u);
  Logged hover{};
  for (const Logged& l : Log())
    if (l.msg == WM_MOUSEHOVER) hover = l;
  // Client coordinates of the twitched position: 151 - 100 = 51, as a plain popup has no frame to
  // add.
  EXPECT_EQ(GET_X_LPARAM(hover.lParam), 51);
  EXPECT_EQ(GET_Y_LPARAM(hover.lParam), 51);
  clock_.AdvanceMs(2000);
  EXPECT_EQ(Hovers(), 1u) << "once per TrackMouseEvent";
  q = TRACKMOUSEEVENT{sizeof q, TME_QUERY, nullptr, 0};
  TrackMouseEvent(&q);
  EXPECT_EQ(q.dwFlags & TME_HOVER, 0u);
}

TEST_F(WinHover, MovingStartsTheRestAgainAndLeavingEndsIt) {
  ASSERT_TRUE(Track(TME_HOVER, 200));
  clock_.AdvanceMs(150);
  EXPECT_EQ(Hovers(), 0u);
  Plat_InjectMouseMove(170, 150);  // out of the hover rectangle: the rest starts again
  // The 150 ms before the move no longer count. If they did, the hover would be due 50 ms into
  // this step; instead it needs 150 + 50 after the move.
  clock_.AdvanceMs(150);
  EXPECT_EQ(Hovers(), 0u);
  clock_.AdvanceMs(50);
  EXPECT_EQ(Hovers(), 1u);

  // Away from the window: no hover at all.
  ClearLog();
  ASSERT_TRUE(Track(TME_HOVER, 200));
  Plat_InjectMouseMove(20, 20);
  clock_.AdvanceMs(1000);
  EXPECT_EQ(Hovers(), 0u);
  Plat_InjectMouseMove(150, 150);
  clock_.AdvanceMs(1000);
  EXPECT_EQ(Hovers(), 0u) << "coming back does not track again";

  // Cancelled: no hover either.
  ASSERT_TRUE(Track(TME_HOVER, 200));
  // The cancel names the same window and flag as the request it withdraws.
  ASSERT_TRUE(Track(TME_HOVER | TME_CANCEL));
  clock_.AdvanceMs(1000);
  EXPECT_EQ(Hovers(), 0u);
}

// The handler is a plain function, so the test hands it the answer for each case through this
// global.
int g_answer = MA_ACTIVATE;
bool AnswerMouseActivate(HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
  if (m != WM_MOUSEACTIVATE) return false;
  *r = g_answer;
  return true;
}

TEST(WinMouseActivate, TheAnswerDecidesActivationAndWhetherTheClickIsEaten) {
  struct Case {
    int answer;
    bool activates;
    bool clickSeen;
  } cases[] = {{MA_ACTIVATE, true, true},
               {MA_ACTIVATEANDEAT, true, false},
               {MA_NOACTIVATE, false, true},
               {MA_NOACTIVATEANDEAT, false, false}};
  for (const Case& c : cases) {
    HWND first = MakeTop(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
    HWND second = MakeTop(300, 300, 100, 100, WS_POPUP | WS_VISIBLE);
    HWND child = MakeChild(second, 10, 10, 50, 50);
    // The other window is made active first, so that activation of the second one shows as a
    // change.
    SetActiveWindow(first);
    Pump();
    ClearLog();
    g_answer = c.answer;
    SetHandler(AnswerMouseActivate);
    // Lands at (20, 20) in the second window, inside the child's 10 to 60 span. The handler
    // answers for whichever window is asked, so the child's own answer is the one under test.
    Plat_InjectClick(300 + 20, 300 + 20, 0);  // on the child
    Pump();
    // The child asks its parent (the default procedure passes it up).
    EXPECT_EQ(LoggedOf({WM_MOUSEACTIVATE}, child).size(), 1u);
    EXPECT_EQ(GetActiveWindow() == second, c.activates) << c.answer;
    EXPECT_EQ(LoggedOf({WM_LBUTTONDOWN}, child).size(), c.clickSeen ? 1u : 0u) << c.answer;
    EXPECT_EQ(LoggedOf({WM_LBUTTONUP}, child).size(), 1u) << "the release is not eaten";
    Reset();
  }
}

}  // namespace
