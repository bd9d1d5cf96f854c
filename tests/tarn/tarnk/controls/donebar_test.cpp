// The progress bar: its range rules, the caption, its looks and clicks that
// pass through it.
#include <string>

#include "ctl_support.h"
#include "tarnk/controls/donebar.h"

using ctl_test::ControlTest;

namespace {

std::u16string DoneBarCaptionOf(HWND w) {
  WCHAR text[300];
  // The caption is built from the control's own record, kept in its user data, because the window
  // text alone would lack the percentage.
  DoneBar_Caption(w, reinterpret_cast<tKVDONEBAR*>(GetWindowLongPtrW(w, GWLP_USERDATA)), text, 300);
  return text;
}

int g_doneBarUnderClicks = 0;

LRESULT CALLBACK DoneBarUnderProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_LBUTTONDOWN) ++g_doneBarUnderClicks;
  return DefWindowProcW(hwnd, msg, w, l);
}

}  // namespace

class DoneBar : public ControlTest {};

TEST_F(DoneBar, RangeRulesAndCaptions) {
  HWND w = Child(KVDONEBAR_CLASS, u"", 0, 0, 0, 120, 20);
  ASSERT_TRUE(w);
  EXPECT_EQ(SendMessageW(w, KVDBM_GETMAX, 0, 0), 100);
  EXPECT_EQ(SendMessageW(w, KVDBM_GETPOS, 0, 0), 0);
  struct Case {
    UINT msg;
    LPARAM value;
    LRESULT stored;
  } cases[] = {{KVDBM_SETMAX, 0, 1}, {KVDBM_SETMAX, 1, 1}, {KVDBM_SETMAX, -5, 1}, {KVDBM_SETMAX, 2, 2},
               {KVDBM_SETPOS, -3, 0}, {KVDBM_SETPOS, 150, 150}};
  // The cases run in order on one bar, and the setter's reply must equal what the getter reads
  // afterwards. The last one stores 150 while the maximum is still 2: a position is raised to 0
  // but not cut at the maximum.
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessageW(w, c.msg, TRUE, c.value), c.stored) << c.msg << " " << c.value;
    // Both getters' message ids lie two below their setters', so one expression serves both pairs.
    EXPECT_EQ(SendMessageW(w, c.msg - 2, 0, 0), c.stored);
  }
  // Past the maximum: the caption says 100.
  SendMessageW(w, KVDBM_SETMAX, FALSE, 100);
  // The position is still the 150 of the last case.
  EXPECT_EQ(DoneBarCaptionOf(w), u"100 %");
  SendMessageW(w, KVDBM_SETPOS, FALSE, 40);
  SetWindowTextW(w, u"Saving ");
  EXPECT_EQ(DoneBarCaptionOf(w), u"Saving ");  // text alone without the style
  HWND p = Child(KVDONEBAR_CLASS, u"Saving", KVDBS_PERCENT, 0, 30, 120, 20);
  SendMessageW(p, KVDBM_SETPOS, FALSE, 40);
  EXPECT_EQ(DoneBarCaptionOf(p), u"Saving40 %");  // no space between them
  EXPECT_EQ(SendMessageW(p, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  EXPECT_EQ(SendMessageW(p, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
}

TEST_F(DoneBar, Looks) {
  struct Look {
    LPCWSTR text;
    DWORD style;
    LONG position, maximum;
  } looks[] = {
      {u"", 0, 40, 100},                 // the percentage alone
      {u"Saving ", KVDBS_PERCENT, 65, 100},  // text with the percentage
      {u"", 0, 150, 100},                // past the maximum: full
      {u"Rendering", 0, 1, 3},           // the text alone
  };
  // Four rows of 22 pixels, each a 20-pixel bar and a 2-pixel gap, so look 2 starts at y = 44.
  gdi_test::MemCanvas c(160, 4 * 22);
  int y = 0;
  for (const Look& l : looks) {
    HWND w = Child(KVDONEBAR_CLASS, l.text, l.style, 0, y, 160, 20);
    ASSERT_TRUE(w);
    SendMessageW(w, KVDBM_SETMAX, FALSE, l.maximum);
    SendMessageW(w, KVDBM_SETPOS, FALSE, l.position);
    ctl_test::Snap(w, c, 0, y);
    y += 22;
  }
  // Full at 150 of 100: the last inner column is the fill colour.
  EXPECT_EQ(c.at(157, 2 * 22 + 4), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(c.at(2, 22 * 0 + 4), GetSysColor(COLOR_HIGHLIGHT));
  gdi_test::ExpectGolden("donebar_looks", c);
}

TEST_F(DoneBar, ClicksReachTheWindowBelow) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DoneBarUnderProc;
  wc.lpszClassName = u"DoneBarUnder";
  RegisterClassW(&wc);
  HWND under = Child(u"DoneBarUnder", u"", 0, 10, 10, 200, 60);
  HWND bar = Child(KVDONEBAR_CLASS, u"", 0, 20, 20, 100, 20);
  ASSERT_TRUE(under && bar);
  // Puts the bar explicitly above its sibling; were it below, the click would reach the other
  // window without passing through anything.
  SetWindowPos(bar, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  g_doneBarUnderClicks = 0;
  // Bar point (30, 10) is (50, 30) in the parent and so (40, 20) in the window below, inside both.
  POINT at = Screen(bar, 30, 10);
  EXPECT_EQ(WindowFromPoint(at), under);
  Plat_InjectMouseMove(at.x, at.y);
  Plat_InjectMouseButton(0, true);
  Plat_InjectMouseButton(0, false);
  Pump();
  EXPECT_EQ(g_doneBarUnderClicks, 1);
  // The window goes before its class, since UnregisterClassW fails while a window of the class
  // exists; TearDown would destroy it too late.
  DestroyWindow(under);
  UnregisterClassW(u"DoneBarUnder", nullptr);
}
