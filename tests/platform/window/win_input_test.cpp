/*
 * Injects mouse and keyboard input and checks which window receives it, with which coordinates,
 * buttons and focus. Most tests inject, then Pump to have the queue delivered, then search the log
 * that the window procedure fills; calls such as SetCapture and SetFocus are checked without a
 * pump because they notify at once. The fixture supplies a parent with one child and the child's
 * screen origin, from which the injected positions are worked out. ClearLog separates the steps,
 * since a search would otherwise find messages from an earlier one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/window.h"
#include "platform/gdi/object.h"
#include "platform/gdi/region.h"
#include "win_support.h"

using namespace win_test;

namespace {

class WinInput : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = MakeTop(100, 100, 300, 200);
    child_ = MakeChild(top_, 10, 10, 100, 50);
    Pump();
    // Asking for the child's client origin in screen coordinates keeps the tests free of frame and
    // caption sizes. Adding 5 to it gives a client x of 5 whatever the frame is.
    POINT o{0, 0};
    ClientToScreen(child_, &o);
    childOrigin_ = o;
    // Last, so that messages from creation and showing do not count as results of a test.
    ClearLog();
  }
  void TearDown() override { Reset(); }
  // The last logged message of a kind, or a zeroed record.
  static Logged Last(UINT msg) {
    // A later match overwrites an earlier one. If nothing matches, hwnd stays null, which is how
    // the tests check that a message did not come.
    Logged found{};
    for (const Logged& l : Log())
      if (l.msg == msg) found = l;
    return found;
  }
  HWND top_ = nullptr, child_ = nullptr;
  POINT childOrigin_{};
};

TEST_F(WinInput, ClicksReachTheWindowUnderTheCursorInClientCoordinates) {
  Plat_InjectClick(childOrigin_.x + 5, childOrigin_.y + 6, 0);
  Pump();
  Logged down = Last(WM_LBUTTONDOWN);
  EXPECT_EQ(down.hwnd, child_);
  EXPECT_EQ(GET_X_LPARAM(down.lParam), 5);
  EXPECT_EQ(GET_Y_LPARAM(down.lParam), 6);
  // On a press, wParam already counts the button that has just gone down.
  EXPECT_EQ(down.wParam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
  EXPECT_EQ(Last(WM_LBUTTONUP).hwnd, child_);
  // A second click soon after, at the same place, is a double-click.
  Plat_InjectClick(childOrigin_.x + 5, childOrigin_.y + 6, 0);
  Pump();
  EXPECT_EQ(Last(WM_LBUTTONDBLCLK).hwnd, child_);
  // On the caption: non-client messages with the hit-test code.
  RECT r;
  GetWindowRect(top_, &r);
  ClearLog();
  // Measured from the window's corner, not its client area, so the point falls in the caption
  // above the client origin.
  Plat_InjectMouseMove(r.left + 50, r.top + 10);
  Pump();
  Logged nc = Last(WM_NCMOUSEMOVE);
  EXPECT_EQ(nc.hwnd, top_);
  EXPECT_EQ(nc.wParam, static_cast<WPARAM>(HTCAPTION));
}

// A window whose hit test answers HTTRANSPARENT passes the mouse to what
// lies beneath it: a lower sibling, else its parent.
HWND g_winInputSeeThrough = nullptr;
// The handler lambda captures nothing, so the windows it has to recognise are kept in globals.
HWND g_winInputSeeThrough2 = nullptr;

TEST_F(WinInput, TransparentHitTestsPassTheMouseBeneath) {
  HWND over = MakeChild(top_, 20, 20, 60, 20, 2);  // created later: above child_
  // The child spans x from 10 to 110 in the parent. This one starts at 150, so no sibling lies
  // under it.
  HWND beside = MakeChild(top_, 150, 10, 40, 40, 3);
  g_winInputSeeThrough = over;
  g_winInputSeeThrough2 = beside;
  SetHandler([](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    // Other windows fall through to the default hit test. If they answered transparent too, the
    // click would find no taker.
    if (msg != WM_NCHITTEST || (h != g_winInputSeeThrough && h != g_winInputSeeThrough2)) return false;
    *r = HTTRANSPARENT;
    return true;
  });
  Pump();
  ClearLog();
  POINT o{0, 0};
  ClientToScreen(over, &o);
  Plat_InjectClick(o.x + 5, o.y + 5, 0);
  Pump();
  Logged down = Last(WM_LBUTTONDOWN);
  EXPECT_EQ(down.hwnd, child_);
  // The click is at 20 + 5 = 25 in the parent, and child_ starts at 10, so it sees 25 - 10 = 15.
  EXPECT_EQ(GET_X_LPARAM(down.lParam), 15);  // in child_'s own coordinates
  EXPECT_EQ(GET_Y_LPARAM(down.lParam), 15);
  // Nothing beneath but the parent.
  POINT b{0, 0};
  ClientToScreen(beside, &b);
  ClearLog();
  Plat_InjectClick(b.x + 5, b.y + 5, 0);
  Pump();
  EXPECT_EQ(Last(WM_LBUTTONDOWN).hwnd, top_);
  SetHandler(nullptr);
}

// A shaped window shows and takes the mouse only inside its region; the
// region belongs to the window once set.
TEST_F(WinInput, WindowRegionsCutShowingAndHitTesting) {
  HWND round = MakeTop(400, 300, 40, 40, WS_POPUP | WS_VISIBLE);
  Pump();
  HRGN rgn = CreateEllipticRgn(0, 0, 40, 40);
  // From here the window owns the region, so the test must not delete or reuse the handle.
  EXPECT_EQ(SetWindowRgn(round, rgn, TRUE), 1);
  Pump();
  EXPECT_EQ(GetObjectType(rgn), 0u);  // deleted
  // GetWindowRgn fills a region that already exists, so an empty one is made to receive the copy.
  // The copy belongs to the test, which deletes it.
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(round, copy), COMPLEXREGION);
  // The circle has radius 20 around (20, 20). The point (1, 1) is about 27 away from the centre,
  // so it is inside the window rectangle but outside the region.
  EXPECT_TRUE(PtInRegion(copy, 20, 20));
  EXPECT_FALSE(PtInRegion(copy, 1, 1));
  DeleteObject(copy);
  EXPECT_EQ(WindowFromPoint(POINT{420, 320}), round);
  EXPECT_NE(WindowFromPoint(POINT{401, 301}), round);
  SIZE screen = Plat_ScreenSize();
  // One value per pixel, row after row, so a point is found at y * width + x. The cast makes the
  // product a size_t before it can overflow a narrower type.
  std::vector<uint32_t> pixels(static_cast<size_t>(screen.cx) * screen.cy);
  Plat_ComposeScreen(pixels.data(), screen.cx, screen.cy);
  uint32_t corner = pixels[static_cast<size_t>(301) * screen.cx + 401];
  uint32_t centre = pixels[static_cast<size_t>(320) * screen.cx + 420];
  EXPECT_NE(corner, centre);
  // NULL gives back the whole rectangle.
  EXPECT_EQ(SetWindowRgn(round, nullptr, FALSE), 1);
  EXPECT_EQ(WindowFromPoint(POINT{401, 301}), round);
  // Without a region there is nothing to copy and the answer is ERROR. The handle made here is
  // still the test's to delete.
  EXPECT_EQ(GetWindowRgn(round, copy = CreateRectRgn(0, 0, 0, 0)), ERROR);
  DeleteObject(copy);
  DestroyWindow(round);
}

TEST_F(WinInput, XButtonsCarryTheirButtonAndDoubleClickOnlyWithTheSameOne) {
  // The button injection carries no position, so the cursor has to be placed first.
  Plat_InjectMouseMove(childOrigin_.x + 7, childOrigin_.y + 8);
  Plat_InjectMouseButton(3, true);
  Pump();
  Logged down = Last(WM_XBUTTONDOWN);
  EXPECT_EQ(down.hwnd, child_);
  // The high word of wParam says which X button changed, while the low word, tested next, holds
  // the buttons that are down.
  EXPECT_EQ(GET_XBUTTON_WPARAM(down.wParam), XBUTTON1);
  EXPECT_EQ(down.wParam & MK_XBUTTON1, static_cast<WPARAM>(MK_XBUTTON1));
  EXPECT_EQ(GET_X_LPARAM(down.lParam), 7);
  // A held key sets the top bit of the SHORT, which makes it negative. The state follows the
  // messages read, hence the Pump before it.
  EXPECT_LT(GetKeyState(VK_XBUTTON1), 0);
  Plat_InjectMouseButton(3, false);
  Pump();
  EXPECT_EQ(GET_XBUTTON_WPARAM(Last(WM_XBUTTONUP).wParam), XBUTTON1);
  EXPECT_GE(GetKeyState(VK_XBUTTON1), 0);
  // The other X button right after is a press of its own, not a double-click.
  ClearLog();
  Plat_InjectClick(childOrigin_.x + 7, childOrigin_.y + 8, 4);
  Pump();
  EXPECT_EQ(GET_XBUTTON_WPARAM(Last(WM_XBUTTONDOWN).wParam), XBUTTON2);
  EXPECT_EQ(Last(WM_XBUTTONDBLCLK).hwnd, nullptr);
  // This press follows one of the same button at the same place, so now the pair makes a
  // double-click.
  Plat_InjectClick(childOrigin_.x + 7, childOrigin_.y + 8, 4);
  Pump();
  Logged dbl = Last(WM_XBUTTONDBLCLK);
  EXPECT_EQ(dbl.hwnd, child_);
  EXPECT_EQ(GET_XBUTTON_WPARAM(dbl.wParam), XBUTTON2);
}

TEST_F(WinInput, CaptureKeepsTheMouseAndIsAnnouncedWhenLost) {
  SetCapture(child_);
  Plat_InjectMouseMove(5, 5);  // far outside
  Pump();
  Logged move = Last(WM_MOUSEMOVE);
  EXPECT_EQ(move.hwnd, child_);
  // The cursor is left of the child, so the client x is negative. GET_X_LPARAM keeps the sign; a
  // plain LOWORD would give a large positive number.
  EXPECT_EQ(GET_X_LPARAM(move.lParam), 5 - childOrigin_.x);
  ClearLog();
  SetCapture(top_);
  // No Pump is needed: the loser is told inside SetCapture, and lParam names the window that takes
  // over.
  EXPECT_EQ(Last(WM_CAPTURECHANGED).hwnd, child_);
  EXPECT_EQ(reinterpret_cast<HWND>(Last(WM_CAPTURECHANGED).lParam), top_);
  ReleaseCapture();
  EXPECT_EQ(Last(WM_CAPTURECHANGED).hwnd, top_);
  EXPECT_EQ(GetCapture(), nullptr);
  // Destroying the capture window releases the capture.
  SetCapture(child_);
  DestroyWindow(child_);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WinInput, FocusMovesWithKillAndSetAndKeysGoToTheFocus) {
  SetFocus(top_);
  ClearLog();
  EXPECT_EQ(SetFocus(child_), top_);
  auto log = Log();
  // Stops the test here if fewer came, because the lines below index the first two entries.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0].hwnd, top_);
  EXPECT_EQ(log[0].msg, static_cast<UINT>(WM_KILLFOCUS));
  // Each side learns of the other: wParam of the kill is the window gaining the focus, that of the
  // set is the one losing it.
  EXPECT_EQ(reinterpret_cast<HWND>(log[0].wParam), child_);
  EXPECT_EQ(log[1].hwnd, child_);
  EXPECT_EQ(log[1].msg, static_cast<UINT>(WM_SETFOCUS));
  EXPECT_EQ(reinterpret_cast<HWND>(log[1].wParam), top_);

  ClearLog();
  // Shift is down for the first letter and up again before the second, so the translated text is
  // "Ab". This holds only if the shift state is taken in message order, not as it stands when the
  // queue is pumped.
  Plat_InjectKey(VK_SHIFT, true);
  Plat_InjectKey('A', true);
  Plat_InjectKey('A', false);
  Plat_InjectKey(VK_SHIFT, false);
  Plat_InjectKey('B', true);
  Plat_InjectKey('B', false);
  Pump();
  std::u16string typed;
  for (const Logged& l : Log())
    if (l.msg == WM_CHAR && l.hwnd == child_) typed += static_cast<char16_t>(l.wParam);
  EXPECT_EQ(typed, u"Ab");
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
  // A disabled window loses the focus.
  EnableWindow(child_, FALSE);
  EXPECT_EQ(GetFocus(), nullptr);
  // A disabled window is refused. The null result also fits, as no window had the focus before.
  EXPECT_EQ(SetFocus(child_), nullptr);
}

// Keys typed while a dialog closes are not lost: one that arrived for the
// dialog's field reaches the window that has the focus when it is read.
TEST_F(WinInput, KeysTypedAheadOfAClosingDialogReachTheFocusOfWhenTheyAreRead) {
  HWND dialog = MakeTop(150, 150, 200, 100);
  HWND field = MakeChild(dialog, 10, 10, 100, 20, 2);
  SetFocus(field);
  Pump();
  ClearLog();
  // The key is left in the queue on purpose. A Pump before the dialog is destroyed and the focus
  // moved would deliver it to the field.
  Plat_InjectKey('S', true);
  Plat_InjectKey('S', false);
  DestroyWindow(dialog);
  SetFocus(child_);
  Pump();
  std::u16string typed;
  for (const Logged& l : Log())
    if (l.msg == WM_CHAR && l.hwnd == child_) typed += static_cast<char16_t>(l.wParam);
  // Lower case, because the key code 'S' is typed without Shift.
  EXPECT_EQ(typed, u"s");
}

TEST_F(WinInput, MouseLeaveComesOnceWhenTheCursorLeavesATrackedWindow) {
  Plat_InjectMouseMove(childOrigin_.x + 1, childOrigin_.y + 1);
  Pump();
  // The cursor is already inside the child at this point. Leave tracking asked for from outside
  // would report the leave straight away.
  TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, child_, 0};
  ASSERT_TRUE(TrackMouseEvent(&tme));
  Plat_InjectMouseMove(childOrigin_.x + 2, childOrigin_.y + 2);
  Pump();
  EXPECT_EQ(Last(WM_MOUSELEAVE).hwnd, nullptr);
  Plat_InjectMouseMove(childOrigin_.x + 150, childOrigin_.y + 2);  // into the parent
  // A second move outside shows that the leave is not repeated: the first one ended the tracking,
  // as the query below confirms.
  Plat_InjectMouseMove(childOrigin_.x + 160, childOrigin_.y + 2);
  Pump();
  EXPECT_EQ(LoggedOf({WM_MOUSELEAVE}, child_), (std::vector<UINT>{WM_MOUSELEAVE}));
  TRACKMOUSEEVENT q{sizeof q, TME_QUERY, nullptr, 0};
  TrackMouseEvent(&q);
  EXPECT_EQ(q.hwndTrack, nullptr);
}

TEST_F(WinInput, KeyNamesAndScanCodesFollowTheUsLayout) {
  struct {
    UINT vk;
    bool extended;
    const char16_t* name;
  } cases[] = {{VK_CONTROL, false, u"Ctrl"}, {VK_SHIFT, false, u"Shift"}, {VK_MENU, false, u"Alt"},
               {'Q', false, u"Q"},          {VK_F1 + 4, false, u"F5"},   {VK_DELETE, true, u"Delete"},
               {VK_HOME, true, u"Home"},     {VK_SPACE, false, u"Space"}, {VK_NUMPAD0 + 7, false, u"Num 7"}};
  for (auto& c : cases) {
    UINT scan = MapVirtualKeyW(c.vk, MAPVK_VK_TO_VSC);
    ASSERT_NE(scan, 0u) << c.vk;
    WCHAR name[64];
    // Builds the lParam of a key message: the scan code in bits 16 to 23 and the extended flag in
    // bit 24. Delete has scan code 0x53, so it becomes 0x01530000; without the flag the same code
    // means the key on the number pad.
    LONG lp = static_cast<LONG>(((scan & 0xFF) | (c.extended ? 0x100 : 0)) << 16);
    GetKeyNameTextW(lp, name, 64);
    EXPECT_EQ(std::u16string(name), c.name);
  }
  // The reverse direction: 0x1E is the scan code of the A key.
  EXPECT_EQ(MapVirtualKeyW(0x1E, MAPVK_VSC_TO_VK), static_cast<UINT>('A'));
}

}  // namespace
