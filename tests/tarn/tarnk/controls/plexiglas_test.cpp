// The plexiglas and the scroll-bar shell: see-through and black windows
// with their few messages.
#include "ctl_support.h"
#include "platform/window/input.h"
#include "tarnk/controls/plexiglas.h"
#include "tarnk/controls/scrollbar.h"

namespace ctl_test {
namespace {

using Plexiglas = ControlTest;

TEST_F(Plexiglas, LeavesWhatLiesUnderneathVisibleAndTurnsEscapeIntoCancel) {
  Pump();  // the parent's own painting first
  HDC dc = GetDC(parent);
  HBRUSH red = CreateSolidBrush(RGB(200, 10, 10));
  // The rectangle is the one the glass gets below, 10,10 with a size of 50 by 50, so pixel 25,25
  // of the snapshot is parent pixel 35,35, well inside the red.
  const RECT area{10, 10, 60, 60};
  FillRect(dc, &area, red);
  DeleteObject(red);
  ReleaseDC(parent, dc);
  HWND glass = Child(KVPLEXIGLAS_CLASS, u"", 0, 10, 10, 50, 50);
  ASSERT_TRUE(glass);
  Pump();
  gdi_test::MemCanvas c(50, 50);
  Snap(glass, c);
  EXPECT_EQ(c.at(25, 25), RGB(200, 10, 10));
  Clear();
  SendMessageW(glass, WM_KEYDOWN, VK_ESCAPE, 1);
  SendMessageW(glass, WM_KEYDOWN, VK_ESCAPE, 0x40000001);  // an auto-repeat sends again
  // Return adds no command, so three key messages must leave exactly two WM_COMMANDs in the list.
  SendMessageW(glass, WM_KEYDOWN, VK_RETURN, 1);
  const auto commands = Of(WM_COMMAND);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].wParam, static_cast<WPARAM>(IDCANCEL));
  EXPECT_EQ(commands[0].lParam, 0);
  // Without a parent there is no one to tell.
  HWND alone = CreateWindowExW(0, KVPLEXIGLAS_CLASS, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(alone);
  // Nothing is asserted about this key; the test only has to get through it with no parent to send
  // to.
  SendMessageW(alone, WM_KEYDOWN, VK_ESCAPE, 1);
  DestroyWindow(alone);
}

TEST_F(Plexiglas, TheScrollBarShellIsBlackKeepsItsNumbersAndLetsClicksThrough) {
  HWND bar = Child(KVSCROLLBAR_CLASS, u"shell", 0, 100, 100, 40, 12);
  ASSERT_TRUE(bar);
  Pump();
  gdi_test::MemCanvas c(40, 12);
  Snap(bar, c);
  EXPECT_EQ(c.at(20, 6), RGB(0, 0, 0));
  EXPECT_EQ(SendMessageW(bar, KVSBM_GETMAX, 0, 0), 100);
  // KVSBM_SETPOS answers with the position it ended at, so -5 comes back as 0 and 40 unchanged.
  EXPECT_EQ(SendMessageW(bar, KVSBM_SETPOS, 0, -5), 0);
  EXPECT_EQ(SendMessageW(bar, KVSBM_SETPOS, 1, 40), 40);
  EXPECT_EQ(SendMessageW(bar, KVSBM_GETPOS, 0, 0), 40);
  EXPECT_EQ(SendMessageW(bar, KVSBM_SETMAX, 0, 1), 1);
  // A maximum of 0 is not taken: the reply stays at 1, the lowest maximum seen here.
  EXPECT_EQ(SendMessageW(bar, KVSBM_SETMAX, 0, 0), 1);
  // HTTRANSPARENT is what makes WindowFromPoint below pass over the bar and find the parent.
  EXPECT_EQ(SendMessageW(bar, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  EXPECT_EQ(SendMessageW(bar, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  WCHAR text[8];
  GetWindowTextW(bar, text, 8);
  EXPECT_EQ(std::u16string(text), u"shell");
  EXPECT_EQ(WindowFromPoint(Screen(bar, 5, 5)), parent) << "clicks go through to the parent";
}

}  // namespace
}  // namespace ctl_test
