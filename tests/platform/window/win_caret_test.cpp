// The caret as it shows in a window's pixels, blinking on the manual clock.
#include <gtest/gtest.h>

#include "platform/threads/clock.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "win_support.h"

using namespace win_test;

namespace {

// Swaps the platform's clock for a manual one, so blinks happen when a test moves the time on and
// not by waiting. The old clock must be put back before the fixture dies, because clock_ is a
// member and the platform was given its address.
class WinCaret : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = Plat_SetClock(&clock_);
    top_ = MakeTop(50, 50, 200, 100, WS_POPUP | WS_VISIBLE);
    UpdateWindow(top_);
    Pump();
  }
  void TearDown() override {
    DestroyCaret();
    Reset();
    Plat_SetClock(previous_);
  }
  COLORREF At(int x, int y) {
    HDC dc = GetDC(top_);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(top_, dc);
    return c;
  }
  void Blink() {
    // Moves exactly one blink interval on, then pumps so that the due blink is handled. One call
    // flips a shown caret once.
    clock_.AdvanceMs(GetCaretBlinkTime());
    Pump();
  }
  PlatManualClock clock_{0};
  PlatClock* previous_ = nullptr;
  HWND top_ = nullptr;
};

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

TEST_F(WinCaret, ASolidCaretBlinksOnTheClockAndCountsItsHides) {
  ASSERT_TRUE(CreateCaret(top_, nullptr, 2, 10));
  ASSERT_TRUE(SetCaretPos(20, 30));
  EXPECT_EQ(At(20, 30), kWhite) << "a new caret is hidden";
  ASSERT_TRUE(ShowCaret(top_));
  EXPECT_EQ(At(20, 30), kBlack);
  // A 2 by 10 caret at (20, 30) covers x 20 to 21 and y 30 to 39. This is its last corner, and the
  // next two points lie just outside it.
  EXPECT_EQ(At(21, 39), kBlack);
  EXPECT_EQ(At(22, 30), kWhite);
  EXPECT_EQ(At(20, 40), kWhite);
  // One millisecond short of the interval must change nothing, and the last one flips the caret.
  clock_.AdvanceMs(GetCaretBlinkTime() - 1);
  Pump();
  EXPECT_EQ(At(20, 30), kBlack);
  clock_.AdvanceMs(1);
  Pump();
  EXPECT_EQ(At(20, 30), kWhite);
  Blink();
  EXPECT_EQ(At(20, 30), kBlack);
  // Two hides need two shows.
  HideCaret(top_);
  HideCaret(top_);
  EXPECT_EQ(At(20, 30), kWhite);
  ShowCaret(top_);
  Blink();
  Blink();
  EXPECT_EQ(At(20, 30), kWhite);
  ShowCaret(top_);
  EXPECT_EQ(At(20, 30), kBlack);
  // Moving takes it away from the old place.
  SetCaretPos(60, 30);
  EXPECT_EQ(At(20, 30), kWhite);
  EXPECT_EQ(At(60, 30), kBlack);
  // A paint over it leaves a whole caret and a clean background.
  InvalidateRect(top_, nullptr, TRUE);
  UpdateWindow(top_);
  EXPECT_EQ(At(60, 30), kBlack);
  EXPECT_EQ(At(62, 30), kWhite);
  DestroyCaret();
  EXPECT_EQ(At(60, 30), kWhite);
  EXPECT_FALSE(SetCaretPos(1, 1));
}

TEST_F(WinCaret, AGrayCaretInvertsWithGray) {
  // The bitmap handle value 1 is the Win32 request for a gray caret, not a real bitmap.
  ASSERT_TRUE(CreateCaret(top_, reinterpret_cast<HBITMAP>(1), 3, 8));
  SetCaretPos(5, 5);
  ShowCaret(nullptr);
  // The caret is XORed onto the background: 255 ^ 128 = 127 in each channel.
  EXPECT_EQ(At(6, 6), RGB(127, 127, 127));
  HideCaret(nullptr);
  EXPECT_EQ(At(6, 6), kWhite);
}

}  // namespace
