// The trackbar: range and position by message (silent, clamped), keys and
// the mouse moving the thumb with WM_HSCROLL notices to the parent, and the
// thumb drawn where the control says it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/test_env.h"
#include "win_support.h"

namespace {

// One scroll notice as the parent got it: LOWORD(wParam) is the code, HIWORD the position, lParam
// the control.
struct TrackbarHeard {
  UINT msg;
  WORD code;
  WORD pos;
  HWND from;
};
std::vector<TrackbarHeard> g_trackbarHeard;

// Both orientations are recorded, so a notice sent with the wrong message would show up in msg.
bool TrackbarScrollHandler(HWND, UINT m, WPARAM w, LPARAM l, LRESULT* result) {
  if (m != WM_HSCROLL && m != WM_VSCROLL) return false;
  g_trackbarHeard.push_back({m, LOWORD(w), HIWORD(w), reinterpret_cast<HWND>(l)});
  *result = 0;
  return true;
}

class TrackbarControl : public ::testing::Test {
 protected:
  void SetUp() override {
    g_trackbarHeard.clear();
    win_test::SetHandler(TrackbarScrollHandler);
    top_ = win_test::MakeTop(40, 40, 300, 100, WS_POPUP | WS_VISIBLE);
    // The channel keeps 8 pixels free at each end, so 216 wide leaves 200 for the range 0 to 100:
    // two pixels a unit, which the mouse test counts on.
    bar_ = Make(0, 216, 32);
    ASSERT_NE(bar_, nullptr);
  }
  void TearDown() override { win_test::Reset(); }
  HWND Make(DWORD style, int w, int h) {
    return CreateWindowExW(0, TRACKBAR_CLASSW, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, w, h, top_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(7)), nullptr, nullptr);
  }
  LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(bar_, m, w, l); }
  // Sent straight to the control, so the focus does not matter. The key-up is needed for
  // TB_ENDTRACK.
  void Key(WPARAM key) {
    Send(WM_KEYDOWN, key);
    Send(WM_KEYUP, key);
  }
  RECT Thumb() {
    RECT r{};
    Send(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&r));
    return r;
  }
  HWND top_ = nullptr;
  HWND bar_ = nullptr;
};

TEST_F(TrackbarControl, RangeAndPositionByMessageAreClampedAndSilent) {
  EXPECT_EQ(Send(TBM_GETRANGEMIN), 0);
  EXPECT_EQ(Send(TBM_GETRANGEMAX), 100);
  EXPECT_EQ(Send(TBM_GETPOS), 0);
  EXPECT_EQ(Send(TBM_GETPAGESIZE), 20);
  EXPECT_EQ(Send(TBM_GETLINESIZE), 1);
  Send(TBM_SETRANGE, TRUE, MAKELPARAM(10, 50));
  EXPECT_EQ(Send(TBM_GETPOS), 10);  // pulled into the new range
  Send(TBM_SETPOS, TRUE, 70);
  EXPECT_EQ(Send(TBM_GETPOS), 50);
  // The FALSE is about redrawing; the position is clamped all the same, 50 to 40.
  Send(TBM_SETRANGEMAX, FALSE, 40);
  EXPECT_EQ(Send(TBM_GETPOS), 40);
  EXPECT_EQ(Send(TBM_SETPAGESIZE, 0, 5), 20);  // answers the old size
  EXPECT_TRUE(g_trackbarHeard.empty());
  EXPECT_EQ(Send(WM_GETDLGCODE), DLGC_WANTARROWS);
}

TEST_F(TrackbarControl, KeysMoveTheThumbAndTellTheParent) {
  Send(TBM_SETPOS, TRUE, 50);
  struct Step {
    WPARAM key;
    LONG pos;
    WORD code;
  };
  // The rows build on each other from 50: 51, 50, 70, 50, 100, 100, 0, 0. A key that cannot move
  // the thumb further still tells the parent.
  const Step steps[] = {{VK_RIGHT, 51, TB_LINEDOWN}, {VK_LEFT, 50, TB_LINEUP},  {VK_NEXT, 70, TB_PAGEDOWN},
                        {VK_PRIOR, 50, TB_PAGEUP},   {VK_END, 100, TB_BOTTOM}, {VK_DOWN, 100, TB_LINEDOWN},
                        {VK_HOME, 0, TB_TOP},        {VK_UP, 0, TB_LINEUP}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    g_trackbarHeard.clear();
    Key(s.key);
    EXPECT_EQ(Send(TBM_GETPOS), s.pos);
    ASSERT_EQ(g_trackbarHeard.size(), 2u);
    EXPECT_EQ(g_trackbarHeard[0].msg, UINT(WM_HSCROLL));
    EXPECT_EQ(g_trackbarHeard[0].code, s.code);
    // The line, page and end codes carry no position; the parent reads it with TBM_GETPOS.
    EXPECT_EQ(g_trackbarHeard[0].pos, 0);
    EXPECT_EQ(g_trackbarHeard[0].from, bar_);
    EXPECT_EQ(g_trackbarHeard[1].code, TB_ENDTRACK);
  }
  g_trackbarHeard.clear();
  Key('A');  // not the trackbar's
  EXPECT_TRUE(g_trackbarHeard.empty());

  // A vertical one tells with WM_VSCROLL.
  HWND vertical = Make(TBS_VERT, 32, 216);
  g_trackbarHeard.clear();
  // Without a key-up there is one notice and no TB_ENDTRACK.
  SendMessageW(vertical, WM_KEYDOWN, VK_DOWN, 0);
  ASSERT_EQ(g_trackbarHeard.size(), 1u);
  EXPECT_EQ(g_trackbarHeard[0].msg, UINT(WM_VSCROLL));
  EXPECT_EQ(SendMessageW(vertical, TBM_GETPOS, 0, 0), 1);
}

TEST_F(TrackbarControl, TheMousePagesAndDragsTheThumb) {
  RECT channel{};
  Send(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  EXPECT_EQ(channel.left, 8);
  EXPECT_EQ(channel.right, 208);
  const int mid = (channel.top + channel.bottom) / 2;
  // A click beside the thumb moves it a page towards the click.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, mid));
  Send(WM_LBUTTONUP, 0, MAKELPARAM(150, mid));
  // One page from 0, not a jump to the click, which would give about 71.
  EXPECT_EQ(Send(TBM_GETPOS), 20);
  ASSERT_EQ(g_trackbarHeard.size(), 2u);
  EXPECT_EQ(g_trackbarHeard[0].code, TB_PAGEDOWN);
  EXPECT_EQ(g_trackbarHeard[1].code, TB_ENDTRACK);

  // The thumb follows a drag: half way along the channel is 50.
  g_trackbarHeard.clear();
  const RECT thumb = Thumb();
  // Position 20 at two pixels a unit, counted from the channel's start at 8.
  EXPECT_EQ((thumb.left + thumb.right) / 2, 8 + 40);
  // Grabbed at its centre, so the thumb's centre follows the pointer exactly: x = 108 is (108 - 8)
  // / 2 = 50.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((thumb.left + thumb.right) / 2, mid));
  EXPECT_EQ(GetCapture(), bar_);
  Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(108, mid));
  Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(400, mid));  // past the end stops at the end
  Send(WM_LBUTTONUP, 0, MAKELPARAM(400, mid));
  EXPECT_EQ(Send(TBM_GETPOS), 100);
  EXPECT_NE(GetCapture(), bar_);
  // Two moves give two TB_THUMBTRACK; the release adds TB_THUMBPOSITION with the final place and
  // then TB_ENDTRACK.
  ASSERT_EQ(g_trackbarHeard.size(), 4u);
  EXPECT_EQ(g_trackbarHeard[0].code, TB_THUMBTRACK);
  EXPECT_EQ(g_trackbarHeard[0].pos, 50);
  EXPECT_EQ(g_trackbarHeard[1].code, TB_THUMBTRACK);
  EXPECT_EQ(g_trackbarHeard[1].pos, 100);
  EXPECT_EQ(g_trackbarHeard[2].code, TB_THUMBPOSITION);
  EXPECT_EQ(g_trackbarHeard[2].pos, 100);
  EXPECT_EQ(g_trackbarHeard[3].code, TB_ENDTRACK);
}

TEST_F(TrackbarControl, TheThumbIsDrawnWhereItStands) {
  tarn_test::TempDir dir;
  // 25 puts the thumb's centre at 58 and the later 90 puts it at 188, so the two places do not
  // overlap.
  Send(TBM_SETPOS, TRUE, 25);
  win_test::Pump();
  UpdateWindow(top_);
  ASSERT_TRUE(Plat_SaveWindowPng(top_, dir.winPath("bar.png").c_str()));
  const RECT thumb = Thumb();
  // The bar sits at (0, 0) of top_, so its client coordinates serve as picture coordinates. (2, 2)
  // is plain background, the colour to compare with.
  const std::string face = win_test::PixelOfPng(dir.file("bar.png"), 2, 2);
  // The raised edge's dark bottom-right corner, and the face inside.
  EXPECT_NE(win_test::PixelOfPng(dir.file("bar.png"), thumb.right - 1, thumb.bottom - 1), face);
  EXPECT_EQ(win_test::PixelOfPng(dir.file("bar.png"), (thumb.left + thumb.right) / 2, thumb.top + 5), face);
  // Moved by message, the old place shows the channel's face again.
  Send(TBM_SETPOS, TRUE, 90);
  UpdateWindow(top_);
  ASSERT_TRUE(Plat_SaveWindowPng(top_, dir.winPath("moved.png").c_str()));
  EXPECT_EQ(win_test::PixelOfPng(dir.file("moved.png"), thumb.right - 1, thumb.bottom - 1), face);
  EXPECT_NE(win_test::PixelOfPng(dir.file("moved.png"), Thumb().right - 1, Thumb().bottom - 1), face);
}

}  // namespace
