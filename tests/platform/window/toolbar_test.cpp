// The toolbar control: buttons and their states, layout, images, clicks,
// hot tracking, its tool tips and how it looks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_support.h"
#include "tests/platform/gdi/gdi_support.h"
#include "platform/threads/clock.h"
#include "platform/win32.h"
#include "win_support.h"

using namespace win_test;

namespace {

constexpr int kToolbarTestId = 300;
// Commands sent in WM_COMMAND. kHidden belongs to the button Make creates hidden, and the golden
// image test uses it again for a disabled Delete.
constexpr int kSave = 1001, kDelete = 1002, kHidden = 1003;
// Screen position of the parent window, needed wherever a test gives the pointer an absolute
// position.
constexpr int kLeft = 50, kTop = 60;

// dwData is three times the command, so a test can tell that it came back from its own field. The
// iString of -1 stands for no text.
TBBUTTON Button(int image, int command, BYTE state = TBSTATE_ENABLED, BYTE style = TBSTYLE_BUTTON) {
  TBBUTTON b{};
  b.iBitmap = image;
  b.idCommand = command;
  b.fsState = state;
  b.fsStyle = style;
  b.dwData = static_cast<DWORD_PTR>(command) * 3;
  b.iString = -1;
  return b;
}

// In a separator iBitmap holds the width and not an image. A width of 0 takes the toolbar's
// default, 8 pixels in the layout test.
TBBUTTON Separator(int width = 0) { return Button(width, 0, 0, TBSTYLE_SEP); }

LRESULT Tb(HWND tb, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(tb, m, w, l); }

RECT ItemRect(HWND tb, int i) {
  // Starts at -1 so that a rectangle that was not filled in does not pass for a button at 0.
  RECT r{-1, -1, -1, -1};
  Tb(tb, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
  return r;
}

// The WM_COMMAND messages the parent heard from the toolbar.
std::vector<WPARAM> Commands(HWND parent) {
  std::vector<WPARAM> v;
  for (const Logged& l : Log())
    if (l.hwnd == parent && l.msg == WM_COMMAND) v.push_back(l.wParam);
  return v;
}

// Held in a global because the tool tip gets a pointer into it and may read it after the handler
// has returned.
std::u16string g_tipText = u"Save";
int g_tipAsked = 0;
// The id the tip asked about, which the toolbar sets to the button's command.
UINT_PTR g_tipId = 0;

// Answers just the tool tip's request for text, and leaves other messages, WM_COMMAND among them,
// unhandled.
bool AnswerTip(HWND, UINT m, WPARAM, LPARAM l, LRESULT* result) {
  if (m != WM_NOTIFY || reinterpret_cast<NMHDR*>(l)->code != TTN_GETDISPINFOW) return false;
  auto* di = reinterpret_cast<NMTTDISPINFOW*>(l);
  ++g_tipAsked;
  g_tipId = di->hdr.idFrom;
  di->lpszText = g_tipText.data();
  *result = 0;
  return true;
}

class Toolbars : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = Plat_SetClock(&clock_);
    // Counts requests within one test, so it starts again from zero.
    g_tipAsked = 0;
    SetHandler(AnswerTip);
    top_ = MakeTop(kLeft, kTop, 400, 200, WS_POPUP | WS_VISIBLE);
  }
  void TearDown() override {
    SetHandler(nullptr);
    Reset();
    Plat_SetClock(previous_);
  }
  // Save, a separator, Delete and a hidden button, with the standard images.
  HWND Make(DWORD style = TBSTYLE_FLAT | CCS_NODIVIDER | CCS_NORESIZE | CCS_NOPARENTALIGN) {
    // Indexes 0 to 3, which the tests use directly: Save, separator, Delete, hidden.
    TBBUTTON b[] = {Button(STD_FILESAVE, kSave), Separator(), Button(STD_DELETE, kDelete),
                    Button(STD_CUT, kHidden, TBSTATE_ENABLED | TBSTATE_HIDDEN)};
    HWND tb = CreateToolbarEx(top_, WS_CHILD | WS_VISIBLE | style, kToolbarTestId, 15, HINST_COMMCTRL, IDB_STD_SMALL_COLOR, b, 4,
                              0, 0, 16, 16, TBBUTTON_SIZE32);
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here
    // and the null handle is passed on for the caller to check.
    EXPECT_NE(tb, nullptr);
    // With CCS_NORESIZE this 200 by 30 size holds. Tests rely on it when they move the pointer off
    // the toolbar.
    if (tb) MoveWindow(tb, 10, 10, 200, 30, TRUE);
    return tb;
  }
  // Client point of a toolbar as a screen point.
  POINT Screen(HWND tb, int x, int y) {
    POINT p{x, y};
    ClientToScreen(tb, &p);
    return p;
  }
  void ClickAt(HWND tb, POINT client) {
    POINT s = Screen(tb, client.x, client.y);
    Plat_InjectClick(s.x, s.y, 0);
    Pump();
  }
  PlatManualClock clock_{0};
  PlatClock* previous_ = nullptr;
  HWND top_ = nullptr;
};

// The middle of a rectangle, in the same coordinates. Save spans 0 to 24, so its centre is at x =
// 12.
POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST_F(Toolbars, ButtonsKeepTheirRecordsAndStatesAndAreLaidOutInARow) {
  HWND tb = Make();
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(GetDlgCtrlID(tb), kToolbarTestId);
  EXPECT_EQ(Tb(tb, TB_BUTTONCOUNT), 4);
  TBBUTTON got{};
  ASSERT_TRUE(Tb(tb, TB_GETBUTTON, 2, reinterpret_cast<LPARAM>(&got)));
  EXPECT_EQ(got.iBitmap, STD_DELETE);
  EXPECT_EQ(got.idCommand, kDelete);
  EXPECT_EQ(got.dwData, static_cast<DWORD_PTR>(kDelete) * 3);
  EXPECT_EQ(got.iString, -1);
  // The buttons are numbered 0 to 3, so 4 is the first index that fails.
  EXPECT_FALSE(Tb(tb, TB_GETBUTTON, 4, reinterpret_cast<LPARAM>(&got)));
  EXPECT_EQ(Tb(tb, TB_COMMANDTOINDEX, kDelete), 2);
  EXPECT_EQ(Tb(tb, TB_COMMANDTOINDEX, 999), -1);

  // 16 x 16 images in 24 x 23 buttons; the separator 8 wide; the hidden
  // button takes no room and has no rectangle.
  LRESULT size = Tb(tb, TB_GETBUTTONSIZE);
  // The size comes packed, with the width in the low word and the height in the high word.
  const int bw = LOWORD(size), bh = HIWORD(size);
  EXPECT_EQ(bw, 24);
  EXPECT_EQ(bh, 23);
  // With 24-wide buttons and an 8-wide separator, Save runs from 0 to 24, the separator to 32 and
  // Delete to 56.
  RECT r0 = ItemRect(tb, 0), r1 = ItemRect(tb, 1), r2 = ItemRect(tb, 2);
  EXPECT_EQ(r0.left, 0);
  EXPECT_EQ(r0.right, bw);
  EXPECT_EQ(r0.bottom - r0.top, bh);
  EXPECT_EQ(r1.left, bw);
  EXPECT_EQ(r1.right, bw + 8);
  EXPECT_EQ(r2.left, bw + 8);
  EXPECT_EQ(r2.right, 2 * bw + 8);
  RECT hidden;
  EXPECT_FALSE(Tb(tb, TB_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&hidden)));
  SIZE max{};
  // The room the visible buttons take, 56 by 23. The hidden one is not counted.
  ASSERT_TRUE(Tb(tb, TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&max)));
  EXPECT_EQ(max.cx, 2 * bw + 8);
  EXPECT_EQ(max.cy, bh);

  // States by command.
  EXPECT_EQ(Tb(tb, TB_GETSTATE, kSave), TBSTATE_ENABLED);
  EXPECT_EQ(Tb(tb, TB_GETSTATE, 999), -1);
  // The new state is in the low word of lParam. TBSTATE_ENABLED was the button's one bit, so its
  // state becomes 0.
  EXPECT_TRUE(Tb(tb, TB_ENABLEBUTTON, kSave, MAKELPARAM(FALSE, 0)));
  EXPECT_EQ(Tb(tb, TB_GETSTATE, kSave), 0);
  EXPECT_TRUE(Tb(tb, TB_ISBUTTONHIDDEN, kHidden));
  EXPECT_FALSE(Tb(tb, TB_ISBUTTONHIDDEN, kSave));
  EXPECT_TRUE(Tb(tb, TB_HIDEBUTTON, kHidden, MAKELPARAM(FALSE, 0)));
  // The button starts at 56, right after Delete.
  EXPECT_EQ(ItemRect(tb, 3).left, 2 * bw + 8) << "a shown button takes its place";
  EXPECT_TRUE(Tb(tb, TB_HIDEBUTTON, kSave, MAKELPARAM(TRUE, 0)));
  EXPECT_EQ(ItemRect(tb, 2).left, 8) << "the row closes up behind a hidden button";
  // Sets the whole state and not single bits. Since TBSTATE_HIDDEN is not among them, Save appears
  // again and Delete moves back from 8 to 32.
  EXPECT_TRUE(Tb(tb, TB_SETSTATE, kSave, MAKELPARAM(TBSTATE_ENABLED | TBSTATE_CHECKED, 0)));
  EXPECT_EQ(Tb(tb, TB_GETSTATE, kSave), TBSTATE_ENABLED | TBSTATE_CHECKED);
  EXPECT_EQ(ItemRect(tb, 2).left, bw + 8);
  EXPECT_FALSE(Tb(tb, TB_SETSTATE, 999, MAKELPARAM(TBSTATE_ENABLED, 0)));
  EXPECT_FALSE(Tb(tb, TB_ENABLEBUTTON, 999, MAKELPARAM(TRUE, 0)));

  // Separators of a given width; sizes set by the caller.
  TBBUTTON more[] = {Separator(20), Button(STD_PRINT, 1010)};
  // Appended after the four existing buttons, so the separator is index 4 and the print button
  // index 5.
  ASSERT_TRUE(Tb(tb, TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(more)));
  RECT sep = ItemRect(tb, 4);
  EXPECT_EQ(sep.right - sep.left, 20);
  ASSERT_TRUE(Tb(tb, TB_SETBUTTONSIZE, 0, MAKELPARAM(30, 28)));
  RECT big = ItemRect(tb, 5);
  EXPECT_EQ(big.right - big.left, 30);
  EXPECT_EQ(big.bottom - big.top, 28);
  // A count without an array is refused.
  EXPECT_FALSE(Tb(tb, TB_ADDBUTTONSW, 2, 0));
}

TEST_F(Toolbars, ButtonsAreInsertedDeletedAndEditedByInfoWithTheirTexts) {
  HWND tb = Make();
  ASSERT_NE(tb, nullptr);
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  // Starts as "x", so an empty result proves that the toolbar wrote to the buffer.
  WCHAR text[16] = u"x";
  info.pszText = text;
  info.cchText = 16;
  info.dwMask = TBIF_STYLE | TBIF_TEXT | TBIF_COMMAND;
  // Success returns the button's index, not TRUE, and failure returns -1.
  EXPECT_EQ(Tb(tb, TB_GETBUTTONINFOW, kDelete, reinterpret_cast<LPARAM>(&info)), 2);
  EXPECT_EQ(std::u16string(text), u"") << "no text yet";
  info.dwMask = TBIF_TEXT | TBIF_STYLE;
  info.fsStyle = TBSTYLE_BUTTON | BTNS_SHOWTEXT;
  info.pszText = const_cast<LPWSTR>(u"Delete it");
  ASSERT_TRUE(Tb(tb, TB_SETBUTTONINFOW, kDelete, reinterpret_cast<LPARAM>(&info)));

  // A new first button shifts the others; the text stays with its button.
  TBBUTTON first = Button(STD_CUT, 1009);
  // Delete moves from index 2 to 3. Its text must follow the button and not stay at the index.
  ASSERT_TRUE(Tb(tb, TB_INSERTBUTTONW, 0, reinterpret_cast<LPARAM>(&first)));
  EXPECT_EQ(Tb(tb, TB_COMMANDTOINDEX, kDelete), 3);
  // TBIF_BYINDEX makes wParam an index where it is otherwise a command.
  info.dwMask = TBIF_TEXT | TBIF_STYLE | TBIF_BYINDEX;
  // Back to the writable buffer before reading. pszText still pointed at a string literal from the
  // set call.
  info.pszText = text;
  EXPECT_EQ(Tb(tb, TB_GETBUTTONINFOW, 3, reinterpret_cast<LPARAM>(&info)), 3);
  EXPECT_EQ(std::u16string(text), u"Delete it");
  EXPECT_EQ(info.fsStyle, TBSTYLE_BUTTON | BTNS_SHOWTEXT);
  ASSERT_TRUE(Tb(tb, TB_DELETEBUTTON, 0));
  EXPECT_FALSE(Tb(tb, TB_DELETEBUTTON, 9));
  info.dwMask = TBIF_TEXT;
  EXPECT_EQ(Tb(tb, TB_GETBUTTONINFOW, kDelete, reinterpret_cast<LPARAM>(&info)), 2);
  EXPECT_EQ(std::u16string(text), u"Delete it");
  EXPECT_EQ(Tb(tb, TB_GETBUTTONINFOW, 4242, reinterpret_cast<LPARAM>(&info)), -1);
  // The size is checked before anything is filled in, so a record that claims 8 bytes gets -1
  // although the command exists.
  info.cbSize = 8;
  EXPECT_EQ(Tb(tb, TB_GETBUTTONINFOW, kDelete, reinterpret_cast<LPARAM>(&info)), -1) << "a short record";

  // The hot and disabled lists are held, handed back, and never destroyed.
  HIMAGELIST hot = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
  // Each setter returns the list it replaces, and there was none before.
  EXPECT_EQ(Tb(tb, TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(hot)), 0);
  EXPECT_EQ(Tb(tb, TB_GETHOTIMAGELIST), reinterpret_cast<LRESULT>(hot));
  EXPECT_EQ(Tb(tb, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(hot)), 0);
  // Taking the hot list away leaves the same handle in use as the disabled list. The toolbar
  // therefore still holds it when it is destroyed, which is what the check after that relies on.
  EXPECT_EQ(Tb(tb, TB_SETHOTIMAGELIST, 0, 0), reinterpret_cast<LRESULT>(hot));
  DestroyWindow(tb);
  int cx = 0, cy = 0;
  EXPECT_TRUE(ImageList_GetIconSize(hot, &cx, &cy)) << "still alive";
  ImageList_Destroy(hot);
}

TEST_F(Toolbars, RecordSizeIsThe32BitOrTheNativeOne) {
  HWND tb = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, WS_CHILD, 0, 0, 0, 0, top_, nullptr, nullptr, nullptr);
  ASSERT_NE(tb, nullptr);
  TBBUTTON b[] = {Button(0, 1)};
  // 24 is neither the native record size nor TBBUTTON_SIZE32, so no toolbar is made. The same
  // native array is accepted under either of those two sizes.
  EXPECT_EQ(CreateToolbarEx(top_, WS_CHILD, 1, 0, nullptr, 0, b, 1, 0, 0, 0, 0, 24), nullptr);
  EXPECT_NE(CreateToolbarEx(top_, WS_CHILD, 1, 0, nullptr, 0, b, 1, 0, 0, 0, 0, sizeof(TBBUTTON)), nullptr);
  EXPECT_NE(CreateToolbarEx(top_, WS_CHILD, 1, 0, nullptr, 0, b, 1, 0, 0, 0, 0, TBBUTTON_SIZE32), nullptr);
  DestroyWindow(tb);
}

TEST_F(Toolbars, AClickOnAnEnabledButtonTellsTheParentItsCommand) {
  HWND tb = Make();
  ClearLog();
  ClickAt(tb, Centre(ItemRect(tb, 0)));
  // wParam joins the command with BN_CLICKED, just as a push button reports, and lParam carries
  // the toolbar's handle.
  ASSERT_EQ(Commands(top_), std::vector<WPARAM>{MAKEWPARAM(kSave, BN_CLICKED)});
  for (const Logged& l : Log()) {
    if (l.msg == WM_COMMAND) {
      EXPECT_EQ(l.lParam, reinterpret_cast<LPARAM>(tb));
    }
  }
  EXPECT_EQ(Tb(tb, TB_GETSTATE, kSave), TBSTATE_ENABLED) << "no longer pressed";

  // Disabled buttons and separators say nothing.
  ClearLog();
  // Index 2 is the disabled Delete and index 1 the separator. Both are clicked in their middle, so
  // the silence is not due to a miss.
  Tb(tb, TB_ENABLEBUTTON, kDelete, MAKELPARAM(FALSE, 0));
  ClickAt(tb, Centre(ItemRect(tb, 2)));
  ClickAt(tb, Centre(ItemRect(tb, 1)));
  EXPECT_TRUE(Commands(top_).empty());

  // Pressed, dragged off and let go: no click.
  POINT in = Screen(tb, Centre(ItemRect(tb, 0)).x, Centre(ItemRect(tb, 0)).y);
  // The steps are injected one by one, because a complete click would not let the pressed state be
  // seen in between.
  Plat_InjectMouseMove(in.x, in.y);
  Plat_InjectMouseButton(0, true);
  Pump();
  EXPECT_EQ(Tb(tb, TB_GETSTATE, kSave), TBSTATE_ENABLED | TBSTATE_PRESSED);
  // The toolbar is 30 high, so this lies well outside it. The pressed bit goes while the mouse
  // button is still down, and letting go out there sends no command.
  Plat_InjectMouseMove(in.x + 100, in.y + 100);
  Pump();
  EXPECT_EQ(Tb(tb, TB_GETSTATE, kSave), TBSTATE_ENABLED);
  Plat_InjectMouseButton(0, false);
  Pump();
  EXPECT_TRUE(Commands(top_).empty());
}

TEST_F(Toolbars, ATabStopToolbarInADialogIsTabbedTo) {
  dlg_test::Template t(false, WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 0, 200, 100, u"Tabs");
  // Items are tabbed through in template order. OK comes first, so Tab from it must reach the
  // toolbar next. 0x80 is the class atom of a button.
  t.Item(0x80, u"OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 60, 50, 14);
  t.Item(TOOLBARCLASSNAMEW, u"", kToolbarTestId, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CCS_NORESIZE | CCS_NODIVIDER, 10, 10, 100,
         20);
  HWND dlg = CreateDialogIndirectParamW(nullptr, t.get(), nullptr, dlg_test::RecordingProc, 0);
  ASSERT_NE(dlg, nullptr);
  HWND tb = GetDlgItem(dlg, kToolbarTestId);
  ASSERT_NE(tb, nullptr);
  SetFocus(GetDlgItem(dlg, IDOK));
  // A hand-made key press, so no message loop is needed. Its hwnd has to be the focused control,
  // as it would be for a real key.
  MSG tab{};
  tab.hwnd = GetFocus();
  tab.message = WM_KEYDOWN;
  tab.wParam = VK_TAB;
  EXPECT_TRUE(IsDialogMessageW(dlg, &tab));
  EXPECT_EQ(GetFocus(), tb);
  DestroyWindow(dlg);
}

TEST_F(Toolbars, FlatButtonsFollowThePointer) {
  HWND tb = Make();
  EXPECT_EQ(Tb(tb, TB_GETHOTITEM), -1);
  POINT p = Screen(tb, Centre(ItemRect(tb, 2)).x, Centre(ItemRect(tb, 2)).y);
  Plat_InjectMouseMove(p.x, p.y);
  Pump();
  EXPECT_EQ(Tb(tb, TB_GETHOTITEM), 2);
  // Moves straight from the hot Delete to the separator, so this checks that the hot item is
  // cleared and not just that none is set.
  POINT sep = Screen(tb, Centre(ItemRect(tb, 1)).x, Centre(ItemRect(tb, 1)).y);
  Plat_InjectMouseMove(sep.x, sep.y);
  Pump();
  EXPECT_EQ(Tb(tb, TB_GETHOTITEM), -1) << "separators are never hot";
  // Makes Delete hot once more. Without this the check after leaving the toolbar would pass on the
  // earlier -1.
  Plat_InjectMouseMove(p.x, p.y);
  Pump();
  // The toolbar covers 10 to 210 across and 10 to 40 down in its parent, so this point is outside
  // it but still over the parent.
  Plat_InjectMouseMove(kLeft + 300, kTop + 150);  // off the toolbar
  Pump();
  EXPECT_EQ(Tb(tb, TB_GETHOTITEM), -1);
}

TEST_F(Toolbars, ToolTipsAskTheParentForTheButtonsCommandText) {
  HWND tb = Make(TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_NORESIZE);
  HWND tip = reinterpret_cast<HWND>(Tb(tb, TB_GETTOOLTIPS));
  ASSERT_NE(tip, nullptr);
  WCHAR cls[40];
  GetClassNameW(tip, cls, 40);
  EXPECT_EQ(std::u16string(cls), std::u16string(TOOLTIPS_CLASSW));
  // Save and Delete. The hidden button joins them as soon as it is shown, which makes three.
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 2) << "the visible buttons, not separators";
  Tb(tb, TB_HIDEBUTTON, kHidden, MAKELPARAM(FALSE, 0));
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 3);
  // Without TTS_ALWAYSTIP a tip stays hidden while its owner window is inactive, and the test
  // window may be.
  SetWindowLongW(tip, GWL_STYLE, GetWindowLongW(tip, GWL_STYLE) | TTS_ALWAYSTIP);

  POINT p = Screen(tb, Centre(ItemRect(tb, 2)).x, Centre(ItemRect(tb, 2)).y);
  Plat_InjectMouseMove(p.x, p.y);
  Pump();
  // The tip waits for one double-click time, which is advanced by hand. The pump before this is
  // needed so that the mouse move has started the wait, and the pump after it lets the timer fire.
  clock_.AdvanceMs(GetDoubleClickTime());
  Pump();
  EXPECT_TRUE(IsWindowVisible(tip));
  // The text is asked for once, and under the button's command, not its index.
  EXPECT_EQ(g_tipAsked, 1);
  EXPECT_EQ(g_tipId, static_cast<UINT_PTR>(kDelete));
  // A click hides it.
  ClickAt(tb, Centre(ItemRect(tb, 2)));
  EXPECT_FALSE(IsWindowVisible(tip));
  DestroyWindow(tb);
  EXPECT_FALSE(IsWindow(tip)) << "the toolbar's own tip goes with it";
}

TEST_F(Toolbars, StandardImagesAndBitmapsFillTheImageList) {
  // A bare toolbar window without buttons or images, so that the image messages are tested on
  // their own.
  HWND tb = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, WS_CHILD | CCS_NORESIZE, 0, 0, 100, 30, top_, nullptr,
                            nullptr, nullptr);
  Tb(tb, TB_BUTTONSTRUCTSIZE, TBBUTTON_SIZE32);
  EXPECT_EQ(Tb(tb, TB_LOADIMAGES, IDB_STD_LARGE_COLOR, reinterpret_cast<LPARAM>(HINST_COMMCTRL)), 15);
  auto list = reinterpret_cast<HIMAGELIST>(Tb(tb, TB_GETIMAGELIST));
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
  EXPECT_EQ(cx, 24);
  EXPECT_EQ(cy, 24);
  // The button grows with the image: 24 wide gives 32, as 16 gave 24.
  EXPECT_EQ(LOWORD(Tb(tb, TB_GETBUTTONSIZE)), 32);
  EXPECT_EQ(Tb(tb, TB_LOADIMAGES, 77, reinterpret_cast<LPARAM>(HINST_COMMCTRL)), 0) << "no such standard set";

  // A bitmap of the caller's: two images cut from it, the caller's bitmap untouched.
  gdi_test::MemCanvas strip(48, 24, RGB(192, 192, 192));
  // One red pixel on the grey strip, so that its first image is not plain background.
  SetPixelV(strip.dc, 3, 3, RGB(255, 0, 0));
  // A bitmap can be selected into just one device context at a time, so the strip lets go of it
  // before the toolbar uses it.
  SelectObject(strip.dc, strip.old);
  // With no module handle, nID is taken as a bitmap handle and not a resource id.
  TBADDBITMAP ab{nullptr, reinterpret_cast<UINT_PTR>(strip.bitmap)};
  // Returns the index of the first new image. The standard set fills 0 to 14, so the two 24-wide
  // pieces of the 48-wide strip become 15 and 16.
  EXPECT_EQ(Tb(tb, TB_ADDBITMAP, 2, reinterpret_cast<LPARAM>(&ab)), 15);
  EXPECT_EQ(ImageList_GetImageCount(list), 17);
  // Selected again so that the pixel can be read, and so that the canvas is back in the state it
  // had before.
  strip.old = SelectObject(strip.dc, strip.bitmap);
  EXPECT_EQ(strip.at(0, 0), RGB(192, 192, 192));
  EXPECT_EQ(Tb(tb, TB_ADDBITMAP, 1, 0), -1);

  // A list of the caller's replaces it; the toolbar's own comes back.
  HIMAGELIST mine = ImageList_Create(20, 20, ILC_COLOR32 | ILC_MASK, 1, 1);
  // The toolbar gives up its own list to the caller here, which is why the test destroys both
  // lists at the end.
  EXPECT_EQ(reinterpret_cast<HIMAGELIST>(Tb(tb, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(mine))), list);
  EXPECT_EQ(reinterpret_cast<HIMAGELIST>(Tb(tb, TB_GETIMAGELIST)), mine);
  DestroyWindow(tb);
  EXPECT_EQ(ImageList_GetImageCount(mine), 0) << "the caller's list outlives the toolbar";
  ImageList_Destroy(mine);
  ImageList_Destroy(list);
}

TEST_F(Toolbars, AutoSizeFollowsTheParentUnlessTheToolbarDoesNotResize) {
  // With CCS_NORESIZE the autosize message must leave the 200 by 30 from Make unchanged.
  HWND fixed = Make(CCS_NORESIZE | CCS_NODIVIDER);
  Tb(fixed, TB_AUTOSIZE);
  RECT r;
  GetClientRect(fixed, &r);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 30);

  // Without any CCS style the toolbar moves to the parent's top left corner and takes its full
  // width of 400. The height comes from the buttons, not from the 30 set in Make.
  HWND top = Make(0);
  Tb(top, TB_AUTOSIZE);
  GetWindowRect(top, &r);
  EXPECT_EQ(r.left, kLeft);
  EXPECT_EQ(r.top, kTop);
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(r.bottom - r.top, 2 + HIWORD(Tb(top, TB_GETBUTTONSIZE)) + 2);
  // Returns the previous extended style, which was 0.
  EXPECT_EQ(Tb(top, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS), 0);
  EXPECT_EQ(Tb(top, TB_GETEXTENDEDSTYLE), TBSTYLE_EX_DRAWDDARROWS);
}

// Save and Delete in a flat toolbar: Save hot, Delete normal and Delete
// disabled (greyed).
TEST_F(Toolbars, SaveAndDeleteLookAsTheyDid) {
  // The last button has state 0 and is therefore disabled. In spite of the name of its command it
  // is visible.
  TBBUTTON b[] = {Button(STD_FILESAVE, kSave), Button(STD_DELETE, kDelete), Separator(),
                  Button(STD_DELETE, kHidden, 0)};
  // Created without images, which the next call loads. The four items take 24 + 24 + 8 + 24 = 80
  // pixels and fit the width of 90.
  HWND tb = CreateToolbarEx(top_, WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | CCS_NORESIZE | CCS_NODIVIDER, kToolbarTestId, 0,
                            nullptr, 0, b, 4, 0, 0, 0, 0, TBBUTTON_SIZE32);
  ASSERT_EQ(Tb(tb, TB_LOADIMAGES, IDB_STD_SMALL_COLOR, reinterpret_cast<LPARAM>(HINST_COMMCTRL)), 15);
  MoveWindow(tb, 0, 0, 90, 26, TRUE);
  POINT p = Screen(tb, Centre(ItemRect(tb, 0)).x, Centre(ItemRect(tb, 0)).y);
  // The pointer has to be over Save and the move pumped before painting, or Save would not be
  // drawn hot.
  Plat_InjectMouseMove(p.x, p.y);
  Pump();
  gdi_test::MemCanvas c(90, 26);
  // A device context in wParam makes the control paint there and not on the screen. The canvas has
  // the toolbar's exact size, 90 by 26.
  Tb(tb, WM_PAINT, reinterpret_cast<WPARAM>(c.dc));
  gdi_test::ExpectGolden("toolbar_save_delete", c);
}

}  // namespace
