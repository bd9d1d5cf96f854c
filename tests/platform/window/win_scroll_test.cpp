#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/platform/gdi/gdi_support.h"
#include "platform/threads/clock.h"
#include "platform/lasterror.h"
#include "platform/window.h"
#include "platform/window/scrollbar.h"
#include "support/test_env.h"
#include "win_support.h"

using namespace win_test;

namespace {

constexpr DWORD kPlain = WS_POPUP | WS_VISIBLE;

// Scroll codes (and thumb positions) the window got, in order.
struct Scrolled {
  UINT code;
  int pos;
  HWND from;
};
std::vector<Scrolled> ScrollsOf(HWND hwnd, UINT msg = WM_VSCROLL) {
  std::vector<Scrolled> out;
  for (const Logged& l : Log())
    if (l.hwnd == hwnd && l.msg == msg)
      out.push_back(Scrolled{LOWORD(l.wParam), static_cast<short>(HIWORD(l.wParam)), reinterpret_cast<HWND>(l.lParam)});
  return out;
}
std::vector<UINT> Codes(const std::vector<Scrolled>& s) {
  std::vector<UINT> out;
  for (const Scrolled& x : s) out.push_back(x.code);
  return out;
}

// Scrolls as a program does: lines by 1, pages by the page, the thumb to
// where it is dragged. The track position seen during SB_THUMBTRACK is kept.
std::atomic<int> g_trackPosSeen{-1};
bool FollowScrolls(HWND h, UINT m, WPARAM w, LPARAM, LRESULT* r) {
  if (m != WM_VSCROLL && m != WM_HSCROLL) return false;
  int bar = m == WM_VSCROLL ? SB_VERT : SB_HORZ;
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(h, bar, &si);
  int pos = si.nPos;
  switch (LOWORD(w)) {
    case SB_LINEDOWN: ++pos; break;
    case SB_LINEUP: --pos; break;
    case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
    case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
    case SB_THUMBTRACK: g_trackPosSeen = si.nTrackPos; [[fallthrough]];
    case SB_THUMBPOSITION: pos = static_cast<short>(HIWORD(w)); break;
    default: break;
  }
  SetScrollPos(h, bar, pos, TRUE);
  *r = 0;
  return true;
}

// A 200 x 200 window at (100, 100) without frame and a vertical bar of
// 0..99, page 10: arrows at y 0..15 and 184..199, the thumb 16 pixels long
// on a 168-pixel track. It scrolls as FollowScrolls does.
HWND MakeScrolled() {
  HWND h = MakeTop(100, 100, 200, 200, kPlain | WS_VSCROLL);
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
  SetScrollInfo(h, SB_VERT, &si, TRUE);
  Pump();
  ClearLog();
  SetHandler(FollowScrolls);
  return h;
}
// A screen point on that bar.
POINT OnBar(int y) { return POINT{100 + 192, 100 + y}; }

class WinScroll : public ::testing::Test {
 protected:
  void TearDown() override { Reset(); }
};

TEST_F(WinScroll, ScrollInfoIsClampedAsDocumented) {
  struct Case {
    UINT mask;
    int min, max;
    UINT page;
    int pos;
    int wantMin, wantMax;
    UINT wantPage;
    int wantPos;
    bool shown;
  } cases[] = {
      {SIF_ALL, 0, 99, 10, 95, 0, 99, 10, 90, true},             // a full page must fit
      {SIF_ALL, 0, 99, 1, 99, 0, 99, 1, 99, true},               // page 1: the last position
      {SIF_ALL, 0, 99, 0, 200, 0, 99, 0, 99, true},              // no page: up to max
      {SIF_ALL, 0, 99, 10, -5, 0, 99, 10, 0, true},              // below the range
      {SIF_ALL, 10, 20, 0, 5, 10, 20, 0, 10, true},              // range not from 0
      {SIF_ALL, 0, 99, 500, 40, 0, 99, 100, 0, false},           // page larger than the range
      {SIF_ALL, 5, 5, 0, 5, 5, 5, 0, 5, false},                  // nothing to scroll
      {SIF_ALL | SIF_DISABLENOSCROLL, 0, 9, 10, 3, 0, 9, 10, 0, true},  // stays, disabled
      {SIF_ALL, 50, 10, 0, 30, 50, 10, 0, 50, false},            // an upside-down range
  };
  for (const Case& c : cases) {
    HWND h = MakeTop(0, 0, 100, 100, kPlain | WS_VSCROLL);
    SCROLLINFO si{sizeof si, c.mask, c.min, c.max, c.page, c.pos, 0};
    EXPECT_EQ(SetScrollInfo(h, SB_VERT, &si, FALSE), c.wantPos) << c.min << ".." << c.max << " page " << c.page;
    SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &got));
    EXPECT_EQ(got.nMin, c.wantMin);
    EXPECT_EQ(got.nMax, c.wantMax);
    EXPECT_EQ(got.nPage, c.wantPage);
    EXPECT_EQ(got.nPos, c.wantPos);
    EXPECT_EQ(got.nTrackPos, c.wantPos);
    EXPECT_EQ((GetWindowLongW(h, GWL_STYLE) & WS_VSCROLL) != 0, c.shown) << c.min << ".." << c.max;
    if (c.mask & SIF_DISABLENOSCROLL) {
      EXPECT_FALSE(EnableScrollBar(h, SB_VERT, ESB_DISABLE_BOTH)) << "already off";
    }
    DestroyWindow(h);
  }
  // Position and range calls keep to the same rules.
  HWND h = MakeTop(0, 0, 100, 100, kPlain | WS_VSCROLL);
  EXPECT_EQ(SetScrollPos(h, SB_VERT, 500, FALSE), 0);
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 100);  // the standard range is 0..100
  EXPECT_TRUE(SetScrollRange(h, SB_VERT, 0, 40, FALSE));
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 40);
  int lo = -1, hi = -1;
  EXPECT_TRUE(GetScrollRange(h, SB_VERT, &lo, &hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 40);
  EXPECT_FALSE(SetScrollRange(h, SB_VERT, -0x7FFFFFFF, 0x7FFFFFFF, FALSE));
  // A window that never had a horizontal bar has no values for it.
  SCROLLINFO none{sizeof none, SIF_ALL, 0, 0, 0, 0, 0};
  EXPECT_FALSE(GetScrollInfo(h, SB_HORZ, &none));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SCROLLBARS));
  EXPECT_TRUE(EnableScrollBar(h, SB_VERT, ESB_DISABLE_UP));
  EXPECT_FALSE(EnableScrollBar(h, SB_VERT, ESB_DISABLE_UP));
}

TEST_F(WinScroll, TheBarsTakeTheirRoomFromTheClientArea) {
  HWND h = MakeTop(10, 10, 200, 150, kPlain | WS_VSCROLL | WS_HSCROLL);
  RECT c;
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, 200 - GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(c.bottom, 150 - GetSystemMetrics(SM_CYHSCROLL));
  EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(10 + 195, 10 + 40)), HTVSCROLL);
  EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(10 + 40, 10 + 140)), HTHSCROLL);
  EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(10 + 40, 10 + 40)), HTCLIENT);
  ClearLog();
  ShowScrollBar(h, SB_VERT, FALSE);
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, 200);
  EXPECT_EQ(c.bottom, 150 - GetSystemMetrics(SM_CYHSCROLL));
  EXPECT_FALSE(LoggedOf({WM_SIZE}, h).empty()) << "the window learns its new client size";
  // A range that fits the page takes the horizontal bar away too.
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE, 0, 99, 100, 0, 0};
  SetScrollInfo(h, SB_HORZ, &si, TRUE);
  GetClientRect(h, &c);
  EXPECT_EQ(c.bottom, 150);
  si.nPage = 50;
  SetScrollInfo(h, SB_HORZ, &si, TRUE);
  GetClientRect(h, &c);
  EXPECT_EQ(c.bottom, 150 - GetSystemMetrics(SM_CYHSCROLL));
}

TEST_F(WinScroll, ArrowsPagesAndTheThumbSendTheirScrollCodes) {
  HWND h = MakeScrolled();
  // The down arrow: one line a click, also when the second click is quick
  // enough to be a double-click.
  POINT p = OnBar(190);
  Plat_InjectClick(p.x, p.y, 0);
  Plat_InjectClick(p.x, p.y, 0);
  Pump();
  EXPECT_EQ(Codes(ScrollsOf(h)), (std::vector<UINT>{SB_LINEDOWN, SB_ENDSCROLL, SB_LINEDOWN, SB_ENDSCROLL}));
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 2);
  SetScrollPos(h, SB_VERT, 1, TRUE);
  // Below the thumb: one page.
  ClearLog();
  p = OnBar(150);
  Plat_InjectClick(p.x, p.y, 0);
  Pump();
  EXPECT_EQ(Codes(ScrollsOf(h)), (std::vector<UINT>{SB_PAGEDOWN, SB_ENDSCROLL}));
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 11);
  // Above the thumb: one page back; the up arrow: a line back.
  ClearLog();
  p = OnBar(20);
  Plat_InjectClick(p.x, p.y, 0);
  p = OnBar(5);
  Plat_InjectClick(p.x, p.y, 0);
  Pump();
  EXPECT_EQ(Codes(ScrollsOf(h)), (std::vector<UINT>{SB_PAGEUP, SB_ENDSCROLL, SB_LINEUP, SB_ENDSCROLL}));
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 0);
  // The thumb (16..31) dragged down by 76 of its 152 pixels of travel:
  // half of the 90 positions.
  ClearLog();
  p = OnBar(20);
  Plat_InjectMouseMove(p.x, p.y);
  Plat_InjectMouseButton(0, true);
  Plat_InjectMouseMove(p.x, p.y + 76);
  Plat_InjectMouseButton(0, false);
  Pump();
  auto s = ScrollsOf(h);
  ASSERT_EQ(Codes(s), (std::vector<UINT>{SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL}));
  EXPECT_EQ(s[0].pos, 45);
  EXPECT_EQ(s[1].pos, 45);
  EXPECT_EQ(g_trackPosSeen, 45);
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 45);
  EXPECT_EQ(GetCapture(), nullptr);
  // A disabled arrow does nothing.
  ClearLog();
  EnableScrollBar(h, SB_VERT, ESB_DISABLE_DOWN);
  p = OnBar(190);
  Plat_InjectClick(p.x, p.y, 0);
  Pump();
  EXPECT_TRUE(ScrollsOf(h).empty());
}

TEST_F(WinScroll, TheScrollBarControlTellsItsParent) {
  HWND top = MakeTop(0, 0, 300, 200, kPlain);
  HWND bar = CreateWindowExW(0, WC_SCROLLBARW, u"", WS_CHILD | WS_VISIBLE | SBS_VERT, 10, 10, 16, 120, top,
                             reinterpret_cast<HMENU>(7), nullptr, nullptr);
  ASSERT_TRUE(bar);
  int lo = -1, hi = -1;
  EXPECT_TRUE(GetScrollRange(bar, SB_CTL, &lo, &hi));
  EXPECT_EQ(lo, 0);  // a control starts with an empty range
  EXPECT_EQ(hi, 0);
  EXPECT_TRUE(SetScrollRange(bar, SB_CTL, 0, 50, TRUE));
  EXPECT_EQ(SetScrollPos(bar, SB_CTL, 70, TRUE), 0);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 50);
  EXPECT_EQ(SendMessageW(bar, SBM_GETPOS, 0, 0), 50);
  SetScrollPos(bar, SB_CTL, 10, TRUE);
  Pump();
  ClearLog();
  POINT p{10 + 8, 10 + 120 - 4};  // the down arrow
  ClientToScreen(top, &p);
  Plat_InjectClick(p.x, p.y, 0);
  Pump();
  auto s = ScrollsOf(top);
  ASSERT_EQ(Codes(s), (std::vector<UINT>{SB_LINEDOWN, SB_ENDSCROLL}));
  EXPECT_EQ(s[0].from, bar);
  SCROLLINFO si{sizeof si, SIF_PAGE | SIF_RANGE, 0, 9, 10, 0, 0};
  SetScrollInfo(bar, SB_CTL, &si, TRUE);
  EXPECT_TRUE(IsWindowVisible(bar)) << "a control is not hidden by its values";
}

// A press held on a page area repeats after the first delay, then faster.
TEST(WinScrollThreads, AHeldPageAreaRepeatsOnTheClock) {
  PlatManualClock clock(0);
  PlatClock* before = Plat_SetClock(&clock);
  HWND h = MakeScrolled();
  POINT p = OnBar(170);
  Plat_InjectMouseMove(p.x, p.y);
  Plat_InjectMouseButton(0, true);
  std::thread holder([&] {
    auto waitFor = [&](size_t n) {
      for (int i = 0; i < 2000 && ScrollsOf(h).size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    waitFor(1);
    clock.AdvanceMs(399);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ScrollsOf(h).size(), 1u) << "not before the delay";
    clock.AdvanceMs(1);
    waitFor(2);
    clock.AdvanceMs(50);
    waitFor(3);
    Plat_InjectMouseButton(0, false);
  });
  Pump();  // the press runs its loop until the button goes up
  holder.join();
  EXPECT_EQ(Codes(ScrollsOf(h)), (std::vector<UINT>{SB_PAGEDOWN, SB_PAGEDOWN, SB_PAGEDOWN, SB_ENDSCROLL}));
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 30);
  Reset();
  Plat_SetClock(before);
}

TEST_F(WinScroll, AWindowWithBothBarsLooksAsBefore) {
  HWND h = MakeTop(20, 20, 120, 90, kPlain | WS_BORDER | WS_VSCROLL | WS_HSCROLL);
  SCROLLINFO v{sizeof v, SIF_ALL, 0, 99, 25, 30, 0};
  SetScrollInfo(h, SB_VERT, &v, TRUE);
  SCROLLINFO hz{sizeof hz, SIF_ALL, 0, 9, 5, 0, 0};
  SetScrollInfo(h, SB_HORZ, &hz, TRUE);
  EnableScrollBar(h, SB_HORZ, ESB_DISABLE_LEFT);
  UpdateWindow(h);
  Pump();
  tarn_test::TempDir dir;
  ASSERT_TRUE(Plat_SaveWindowPng(h, dir.winPath("bars.png").c_str()));
  std::vector<uint32_t> px;
  int w = 0, ht = 0;
  ASSERT_TRUE(gdi_test::ReadPng(dir.file("bars.png"), px, w, ht));
  gdi_test::MemCanvas canvas(w, ht);
  std::copy(px.begin(), px.end(), canvas.bits);
  gdi_test::ExpectGolden("window_scrollbars", canvas);
}

}  // namespace
