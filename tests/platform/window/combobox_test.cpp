// The COMBOBOX control: drop-down lists chosen by mouse and keyboard, the
// editable box's text, owner-drawn boxes, errors, and both list controls
// made by the dialog manager from a template.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_support.h"
#include "tests/platform/gdi/gdi_support.h"
#include "platform/win32.h"
#include "support/test_env.h"
#include "list_support.h"
#include "win_support.h"

using namespace win_test;
using list_test::ItemPoint;
using list_test::Key;
using list_test::Str;

namespace {

// The control ID Make gives its boxes; Notes uses it to pick their notices out of the parent's
// log.
constexpr int kId = 9;

LRESULT Cb(HWND cb, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(cb, m, w, l); }
// Asks the window by message, so it serves both the box and its edit child. The buffer holds 127
// characters and the terminator.
std::u16string Text(HWND h) {
  WCHAR buf[128] = {};
  SendMessageW(h, WM_GETTEXT, 128, reinterpret_cast<LPARAM>(buf));
  return buf;
}

// The box's notices to its parent in order. Tests clear the log before a step to see that step's
// alone.
std::vector<int> Notes(HWND parent) { return list_test::NotesOf(parent, kId); }

// The dropped list: the window under the dropped area's top item.
HWND DroppedList(HWND cb) {
  // Probes the screen 10 pixels in from the box's left edge and 5 below its closed bottom. This
  // works only while the list is dropped; otherwise it answers whatever window lies there.
  RECT r;
  GetWindowRect(cb, &r);
  return WindowFromPoint(POINT{r.left + 10, r.bottom + 5});
}

// In screen coordinates, as the injected mouse input needs.
POINT Centre(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class ComboBoxes : public ::testing::Test {
 protected:
  void SetUp() override { top_ = MakeTop(40, 40, 300, 260, WS_POPUP | WS_VISIBLE); }
  void TearDown() override { Reset(); }
  // Adds the first n of kNames, so n may be at most 5. Pending messages are then pumped and the
  // log cleared, which keeps creation out of the notices a test compares.
  HWND Make(DWORD style, int n = 5, int x = 10) {
    HWND cb = CreateWindowExW(0, u"COMBOBOX", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, x, 10, 120, 150, top_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kId)), nullptr, nullptr);
    EXPECT_NE(cb, nullptr);
    for (int i = 0; i < n; ++i) Cb(cb, CB_ADDSTRING, 0, Str(kNames[i]));
    Pump();
    ClearLog();
    return cb;
  }
  // Already in alphabetical order, so a CBS_SORT box gives these names the same indices as an
  // unsorted one.
  static constexpr const char16_t* kNames[] = {u"Bass", u"Drums", u"Keys", u"Pads", u"Vocals"};
  HWND top_ = nullptr;
};

TEST_F(ComboBoxes, ADropDownListIsChosenWithTheMouse) {
  HWND cb = Make(CBS_DROPDOWNLIST);
  RECT closed;
  GetWindowRect(cb, &closed);
  EXPECT_LT(closed.bottom - closed.top, 40);  // the asked height counts the list
  RECT dropped{};
  Cb(cb, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  // The 150 pixels asked for in Make come back as the dropped height, field and list together.
  EXPECT_EQ(dropped.bottom - dropped.top, 150);

  POINT c = Centre(cb);
  Plat_InjectClick(c.x, c.y, 0);
  Pump();
  EXPECT_EQ(GetFocus(), cb);
  EXPECT_TRUE(Cb(cb, CB_GETDROPPEDSTATE));
  EXPECT_EQ(Notes(top_), (std::vector<int>{CBN_SETFOCUS, CBN_DROPDOWN}));
  HWND list = DroppedList(cb);
  ASSERT_NE(list, nullptr);
  // Rules out that the probe hit the box itself, which would make the geometry checks below
  // meaningless.
  ASSERT_NE(list, cb);
  RECT lr;
  GetWindowRect(list, &lr);
  EXPECT_EQ(lr.top, closed.bottom);  // just below the field, as wide
  EXPECT_EQ(lr.right - lr.left, closed.right - closed.left);

  ClearLog();
  POINT p = ItemPoint(list, 2);
  Plat_InjectMouseMove(p.x, p.y);
  Pump();
  EXPECT_EQ(Notes(top_), std::vector<int>{});  // pointing only highlights
  Plat_InjectClick(p.x, p.y, 0);
  Pump();
  EXPECT_FALSE(Cb(cb, CB_GETDROPPEDSTATE));
  EXPECT_FALSE(IsWindowVisible(list));
  // With the mouse the change is told last, after the list has closed. A choice made by arrow key
  // in an open list is told before CBN_SELENDOK instead.
  EXPECT_EQ(Notes(top_), (std::vector<int>{CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}));
  EXPECT_EQ(Cb(cb, CB_GETCURSEL), 2);
  EXPECT_EQ(Text(cb), u"Keys");
  EXPECT_EQ(GetFocus(), cb);

  // Opened again and a click elsewhere: cancelled, the choice kept.
  Plat_InjectMouseMove(0, 0);
  Plat_InjectClick(c.x + 3, c.y, 0);
  Pump();
  ASSERT_TRUE(Cb(cb, CB_GETDROPPEDSTATE));
  // The handle from the first drop still serves, as the box reopens the same list window. Pointing
  // at item 4 moves only the highlight, so the cancel must leave item 2 chosen.
  p = ItemPoint(list, 4);
  Plat_InjectMouseMove(p.x, p.y);
  ClearLog();
  // Lands outside both windows: the box is 120 wide, so 150 right of its centre is past its edge,
  // and 150 below the centre is past the dropped area, which ends 150 below the box's top.
  Plat_InjectClick(c.x + 150, c.y + 150, 0);
  Pump();
  EXPECT_FALSE(Cb(cb, CB_GETDROPPEDSTATE));
  EXPECT_EQ(Notes(top_), (std::vector<int>{CBN_SELENDCANCEL, CBN_CLOSEUP}));
  EXPECT_EQ(Cb(cb, CB_GETCURSEL), 2);
}

TEST_F(ComboBoxes, TheDroppedListScrollsWithItsBarAndStaysOpen) {
  HWND cb = Make(CBS_DROPDOWNLIST | WS_VSCROLL, 0);
  // Twenty items, "Take A" to "Take T", are more than the dropped height can show, so the list
  // needs its bar.
  for (int i = 0; i < 20; ++i) {
    std::u16string s = u"Take ";
    s += static_cast<char16_t>(u'A' + i);
    Cb(cb, CB_ADDSTRING, 0, Str(s.c_str()));
  }
  Cb(cb, CB_SHOWDROPDOWN, TRUE);
  HWND list = DroppedList(cb);
  ASSERT_NE(list, nullptr);
  RECT wr, cr;
  GetWindowRect(list, &wr);
  GetClientRect(list, &cr);
  // The list gets what the closed field leaves of the 150 pixels; the closed height is the field's
  // item height plus 6.
  EXPECT_EQ(wr.bottom - wr.top, 150 - (Cb(cb, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1)) + 6));
  // The client area is over 10 pixels narrower than the window, room that only the bar can take.
  ASSERT_LT(cr.right, wr.right - wr.left - 10);  // the bar is there
  // The bar's lower arrow scrolls one item.
  Plat_InjectClick(wr.right - 4, wr.bottom - 5, 0);
  Pump();
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 1);
  EXPECT_TRUE(Cb(cb, CB_GETDROPPEDSTATE));
  // The point is found by item index, not by visible row: item 1 is now the top row, and clicking
  // it gives "Take B".
  POINT p = ItemPoint(list, 1);
  Plat_InjectClick(p.x, p.y, 0);
  Pump();
  EXPECT_FALSE(Cb(cb, CB_GETDROPPEDSTATE));
  EXPECT_EQ(Text(cb), u"Take B");
}

TEST_F(ComboBoxes, ADropDownListIsChosenWithTheKeyboard) {
  HWND cb = Make(CBS_DROPDOWNLIST);
  SetFocus(cb);
  ClearLog();
  // Closed, the arrows step through the items.
  Key(VK_DOWN);
  // The first Down goes from no selection to item 0, the second to item 1, each with its own
  // notice.
  Key(VK_DOWN);
  EXPECT_EQ(Cb(cb, CB_GETCURSEL), 1);
  EXPECT_EQ(Text(cb), u"Drums");
  EXPECT_EQ(Notes(top_), (std::vector<int>{CBN_SELCHANGE, CBN_SELCHANGE}));
  // F4 opens, Down moves, Enter closes with the choice.
  ClearLog();
  Key(VK_F4);
  EXPECT_TRUE(Cb(cb, CB_GETDROPPEDSTATE));
  Key(VK_DOWN);
  Key(VK_RETURN);
  EXPECT_FALSE(Cb(cb, CB_GETDROPPEDSTATE));
  EXPECT_EQ(Cb(cb, CB_GETCURSEL), 2);
  // In an open list the arrow key changes the selection at once, so CBN_SELCHANGE precedes the
  // closing pair.
  EXPECT_EQ(Notes(top_), (std::vector<int>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
  // Alt+Down opens; Escape closes and cancels.
  ClearLog();
  // Alt is held down across the Down key; without it Down would step the closed box's selection.
  Plat_InjectKey(VK_MENU, true);
  Key(VK_DOWN);
  Plat_InjectKey(VK_MENU, false);
  Pump();
  EXPECT_TRUE(Cb(cb, CB_GETDROPPEDSTATE));
  Key(VK_ESCAPE);
  EXPECT_FALSE(Cb(cb, CB_GETDROPPEDSTATE));
  EXPECT_EQ(Notes(top_), (std::vector<int>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
  // Typing chooses by the first letter.
  Plat_InjectChar(u'v');
  Pump();
  EXPECT_EQ(Text(cb), u"Vocals");
  // Focus leaving an open box closes it.
  Key(VK_F4);
  ClearLog();
  SetFocus(top_);
  EXPECT_FALSE(Cb(cb, CB_GETDROPPEDSTATE));
  // The list is cancelled and closed before the box reports that it lost the focus.
  EXPECT_EQ(Notes(top_), (std::vector<int>{CBN_SELENDCANCEL, CBN_CLOSEUP, CBN_KILLFOCUS}));
}

TEST_F(ComboBoxes, AnEditableBoxKeepsTypedTextAndTellsOfIt) {
  HWND cb = Make(CBS_DROPDOWN | CBS_AUTOHSCROLL);
  HWND edit = GetWindow(cb, GW_CHILD);
  ASSERT_NE(edit, nullptr);
  SetFocus(cb);
  // Focus given to the box is passed on to its edit child, and the parent hears of it only once.
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(Notes(top_), std::vector<int>{CBN_SETFOCUS});
  ClearLog();
  for (char16_t ch : std::u16string(u"Lead")) Plat_InjectChar(ch);
  Pump();
  EXPECT_EQ(Text(cb), u"Lead");
  EXPECT_EQ(Cb(cb, WM_GETTEXTLENGTH), 4);
  std::vector<int> want;
  // Each typed letter gives the pair CBN_EDITUPDATE, CBN_EDITCHANGE, so the four letters of "Lead"
  // give eight notices.
  for (int i = 0; i < 4; ++i) want.insert(want.end(), {CBN_EDITUPDATE, CBN_EDITCHANGE});
  EXPECT_EQ(Notes(top_), want);
  // A chosen item replaces the text, all of it selected.
  ClearLog();
  // Typing chose no item, so Down starts at item 0.
  Key(VK_DOWN);
  EXPECT_EQ(Text(cb), u"Bass");
  EXPECT_EQ(Notes(top_), std::vector<int>{CBN_SELCHANGE});
  DWORD a = 0, b = 0;
  // The selection is read both ways: through the two pointers here, and packed into the result
  // after CB_SETEDITSEL below.
  Cb(cb, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 4u);
  EXPECT_TRUE(Cb(cb, CB_SETEDITSEL, 0, MAKELPARAM(1, 3)));
  EXPECT_EQ(Cb(cb, CB_GETEDITSEL), MAKELRESULT(1, 3));
  // WM_SETTEXT is the edit's; the limit holds typing.
  EXPECT_TRUE(Cb(cb, WM_SETTEXT, 0, Str(u"Strings")));
  EXPECT_EQ(Text(edit), u"Strings");
  Cb(cb, WM_SETTEXT, 0, Str(u""));
  // The edit is emptied first, so the limit of 3 lets in "Syn" and drops the last two letters of
  // "Synth".
  EXPECT_TRUE(Cb(cb, CB_LIMITTEXT, 3));
  for (char16_t ch : std::u16string(u"Synth")) Plat_InjectChar(ch);
  Pump();
  EXPECT_EQ(Text(cb), u"Syn");
  // The button drops the list; a click on an item fills the edit.
  RECT r;
  GetWindowRect(cb, &r);
  // Six pixels in from the right edge is the drop button; a click on the edit part would not open
  // the list.
  Plat_InjectClick(r.right - 6, (r.top + r.bottom) / 2, 0);
  Pump();
  ASSERT_TRUE(Cb(cb, CB_GETDROPPEDSTATE));
  POINT p = ItemPoint(DroppedList(cb), 3);
  Plat_InjectClick(p.x, p.y, 0);
  Pump();
  // "Pads" has four letters, so the limit of 3 set above holds back typing but not a chosen item.
  EXPECT_EQ(Text(cb), u"Pads");
  EXPECT_EQ(GetFocus(), edit);
  // Typing into an open box points at the first item it starts; Enter takes it.
  Key(VK_F4);
  Plat_InjectChar(u'k');
  Pump();
  ClearLog();
  Key(VK_RETURN);
  EXPECT_EQ(Text(cb), u"Keys");
  EXPECT_EQ(Cb(cb, CB_GETCURSEL), 2);
  // Pointing at the match while typing did not count as a change, so CBN_SELCHANGE comes only
  // after Enter has closed the list, as with a mouse choice.
  EXPECT_EQ(Notes(top_), (std::vector<int>{CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}));
}

TEST_F(ComboBoxes, ASimpleBoxShowsItsListAndTellsOfDoubleClicks) {
  HWND cb = Make(CBS_SIMPLE | CBS_SORT, 0);
  for (const char16_t* s : {u"Zither", u"Accordion", u"Marimba"}) Cb(cb, CB_ADDSTRING, 0, Str(s));
  // Sorting puts Accordion at 0, Marimba at 1 and Zither at 2; the exact search must match the
  // whole string but ignores case.
  EXPECT_EQ(Cb(cb, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), Str(u"marimba")), 1);
  HWND list = nullptr;
  // A simple box has an edit and a list as children. The list is known by its three items, so the
  // test does not depend on which child comes first.
  for (HWND c = GetWindow(cb, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (Cb(c, LB_GETCOUNT) == 3) list = c;
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(IsWindowVisible(list));
  POINT p = ItemPoint(list, 2);
  Plat_InjectClick(p.x, p.y, 0);
  // Two clicks at one point with no pause make a double click.
  Plat_InjectClick(p.x, p.y, 0);
  Pump();
  EXPECT_EQ(Text(cb), u"Zither");
  // The second click is told as CBN_DBLCLK alone, with no repeated CBN_SELCHANGE.
  EXPECT_EQ(Notes(top_), (std::vector<int>{CBN_SETFOCUS, CBN_SELCHANGE, CBN_DBLCLK}));
  // The focus belongs to the edit, which is whichever of the two children is not the list.
  EXPECT_EQ(GetFocus(), GetWindow(cb, GW_CHILD) == list ? GetWindow(list, GW_HWNDNEXT) : GetWindow(cb, GW_CHILD));
}

// The box holds five items, so index 5 is the first bad one, except for CB_INSERTSTRING, where 5
// would append and 6 is the first refused. Item heights of 0 and 300 are out of range too.
TEST_F(ComboBoxes, BadIndicesAnswerErrorsAndProgramsChangeSilently) {
  HWND cb = Make(CBS_DROPDOWNLIST | CBS_SORT);
  Cb(cb, CB_SETCURSEL, 1);
  WCHAR buf[16] = u"untouched";
  struct Case {
    UINT msg;
    WPARAM w;
    LPARAM l;
  } cases[] = {
      {CB_GETLBTEXT, 5, reinterpret_cast<LPARAM>(buf)},
      {CB_GETLBTEXTLEN, static_cast<WPARAM>(-2), 0},
      {CB_DELETESTRING, 5, 0},
      {CB_INSERTSTRING, 6, Str(u"x")},
      {CB_SETITEMDATA, 5, 1},
      {CB_GETITEMDATA, 5, 0},
      {CB_SETCURSEL, 5, 0},
      {CB_SELECTSTRING, static_cast<WPARAM>(-1), Str(u"Q")},
      {CB_FINDSTRING, static_cast<WPARAM>(-1), Str(u"Q")},
      {CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 0},
      {CB_SETITEMHEIGHT, 0, 300},
      {CB_LIMITTEXT, 10, 0},  // no edit to limit
      {CB_SETEDITSEL, 0, 0},
      {CB_GETEDITSEL, 0, 0},
  };
  // The message number is printed in hex to tell which case failed.
  for (const Case& c : cases) EXPECT_EQ(Cb(cb, c.msg, c.w, c.l), CB_ERR) << std::hex << c.msg;
  EXPECT_EQ(std::u16string(buf), u"untouched");
  // None of the refused calls, CB_SETCURSEL and CB_SELECTSTRING among them, may disturb the buffer
  // or the selection made before the table.
  EXPECT_EQ(Cb(cb, CB_GETCURSEL), 1);
  EXPECT_EQ(Text(cb), u"Drums");
  // Programs change the selection without being told of it.
  EXPECT_EQ(Cb(cb, CB_SELECTSTRING, static_cast<WPARAM>(-1), Str(u"ke")), 2);
  EXPECT_EQ(Text(cb), u"Keys");
  Cb(cb, CB_SETITEMDATA, 2, 77);
  EXPECT_EQ(Cb(cb, CB_GETITEMDATA, 2), 77);
  EXPECT_EQ(Cb(cb, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(buf)), 4);
  EXPECT_EQ(std::u16string(buf), u"Keys");
  // An index of -1 clears the selection. It answers CB_ERR although it did its work, so the result
  // alone does not mean failure.
  EXPECT_EQ(Cb(cb, CB_SETCURSEL, static_cast<WPARAM>(-1)), CB_ERR);
  EXPECT_EQ(Text(cb), u"");
  EXPECT_EQ(Cb(cb, CB_SHOWDROPDOWN, TRUE), TRUE);
  EXPECT_TRUE(Cb(cb, CB_GETDROPPEDSTATE));
  Cb(cb, CB_SHOWDROPDOWN, FALSE);
  // The log was last cleared in Make, so this covers all the program's changes so far: only the
  // drop and the close are told, with neither CBN_SELCHANGE nor a CBN_SELENDOK or
  // CBN_SELENDCANCEL.
  EXPECT_EQ(Notes(top_), (std::vector<int>{CBN_DROPDOWN, CBN_CLOSEUP}));
  // Deleting answers the number of items left: 5 - 1 = 4.
  EXPECT_EQ(Cb(cb, CB_DELETESTRING, 0), 4);
  Cb(cb, CB_RESETCONTENT);
  EXPECT_EQ(Cb(cb, CB_GETCOUNT), 0);
  EXPECT_EQ(Cb(cb, CB_GETCURSEL), CB_ERR);
}

// What the parent was asked, filled by OwnerDraw. The structures are stored as copies because the
// message's pointer is good only while it is being handled.
std::vector<UINT> g_measured;
std::vector<DRAWITEMSTRUCT> g_draws;
std::vector<DELETEITEMSTRUCT> g_deleted;
// The parent's handler: true means the message was dealt with and *r is its result, false leaves
// it to the usual handling. It answers 22 pixels for the field, whose itemID is -1, and 18 for a
// list item.
bool OwnerDraw(HWND, UINT m, WPARAM, LPARAM l, LRESULT* r) {
  if (m == WM_MEASUREITEM) {
    auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
    g_measured.push_back(mis->itemID);
    mis->itemHeight = mis->itemID == static_cast<UINT>(-1) ? 22 : 18;
  } else if (m == WM_DRAWITEM) {
    g_draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(l));
  } else if (m == WM_DELETEITEM) {
    g_deleted.push_back(*reinterpret_cast<DELETEITEMSTRUCT*>(l));
  } else {
    return false;
  }
  *r = TRUE;
  return true;
}

TEST_F(ComboBoxes, AnOwnerDrawnBoxAsksItsParentToMeasureAndDraw) {
  g_measured.clear();
  g_draws.clear();
  // Must be set before the box is made, because WM_MEASUREITEM is sent during creation.
  SetHandler(OwnerDraw);
  HWND cb = Make(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 0);
  // A fixed-height box asks exactly twice, for the field and then for one item that stands for the
  // whole list, even while the list is empty.
  EXPECT_EQ(g_measured, (std::vector<UINT>{static_cast<UINT>(-1), 0}));
  EXPECT_EQ(Cb(cb, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1)), 22);
  EXPECT_EQ(Cb(cb, CB_GETITEMHEIGHT, 0), 18);
  Cb(cb, CB_ADDSTRING, 0, 1234);  // no strings: the data is the item
  Cb(cb, CB_SETCURSEL, 0);
  UpdateWindow(cb);
  ASSERT_FALSE(g_draws.empty());
  // A reference into g_draws, so it must not be used after the clear further down.
  const DRAWITEMSTRUCT& field = g_draws.back();
  EXPECT_EQ(field.CtlType, static_cast<UINT>(ODT_COMBOBOX));
  EXPECT_EQ(field.CtlID, static_cast<UINT>(kId));
  EXPECT_EQ(field.itemID, 0u);
  EXPECT_EQ(field.itemData, 1234u);
  // ODS_COMBOBOXEDIT marks drawing in the closed field; the dropped list's items must come without
  // it, as checked below.
  EXPECT_TRUE(field.itemState & ODS_COMBOBOXEDIT);
  EXPECT_EQ(field.hwndItem, cb);
  // The dropped list's items are drawn in the box's name too.
  g_draws.clear();
  Cb(cb, CB_SHOWDROPDOWN, TRUE);
  UpdateWindow(DroppedList(cb));
  ASSERT_FALSE(g_draws.empty());
  EXPECT_EQ(g_draws[0].CtlType, static_cast<UINT>(ODT_COMBOBOX));
  EXPECT_EQ(g_draws[0].hwndItem, cb);
  EXPECT_FALSE(g_draws[0].itemState & ODS_COMBOBOXEDIT);
  Cb(cb, CB_SHOWDROPDOWN, FALSE);
  // A new field height resizes the closed box.
  EXPECT_EQ(Cb(cb, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 30), CB_OKAY);
  RECT r;
  GetWindowRect(cb, &r);
  // The new field height of 30 plus 6 for the border makes 36.
  EXPECT_EQ(r.bottom - r.top, 36);
  // Its items go with it, each told to the parent.
  g_deleted.clear();
  DestroyWindow(cb);
  ASSERT_EQ(g_deleted.size(), 1u);
  EXPECT_EQ(g_deleted[0].CtlType, static_cast<UINT>(ODT_COMBOBOX));
  EXPECT_EQ(g_deleted[0].itemData, 1234u);
  EXPECT_EQ(g_deleted[0].hwndItem, cb);
}

// Both list controls from a dialog template by their class atoms; the
// dialog's Enter closes an open list instead of pressing the default button.
std::vector<int> g_commands;
// Notes the ID of each command and answers TRUE only to WM_INITDIALOG, which leaves the first
// focus to the dialog manager.
INT_PTR CALLBACK ListsDialog(HWND, UINT m, WPARAM w, LPARAM) {
  if (m == WM_COMMAND) g_commands.push_back(LOWORD(w));
  return m == WM_INITDIALOG;
}

TEST_F(ComboBoxes, ADialogTemplateMakesBothByTheirClassAtoms) {
  g_commands.clear();
  dlg_test::Template t(false, WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 0, 200, 120, u"Lists");
  // The first argument is the class atom: 0x83 makes the list box and 0x85 the combo box, as the
  // class names below confirm. The order of the items is also the Tab order the test walks.
  t.Item(0x83, u"", 100, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT, 4, 4, 80, 60)
      .Item(0x85, u"", 101, WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 90, 4, 80, 60)
      .Item(0x80, u"OK", IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON, 90, 90, 40, 14);
  HWND dlg = CreateDialogIndirectParamW(nullptr, t.get(), nullptr, ListsDialog, 0);
  ASSERT_NE(dlg, nullptr);
  HWND lb = GetDlgItem(dlg, 100), cb = GetDlgItem(dlg, 101);
  WCHAR cls[32];
  GetClassNameW(lb, cls, 32);
  EXPECT_EQ(lstrcmpiW(cls, u"ListBox"), 0);
  GetClassNameW(cb, cls, 32);
  EXPECT_EQ(lstrcmpiW(cls, u"ComboBox"), 0);
  // The dialog's font sets the item heights.
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
  // The template's DS_SETFONT font must have been handed on to the controls.
  EXPECT_EQ(SendMessageW(lb, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
  SendMessageW(cb, CB_ADDSTRING, 0, Str(u"One"));
  SendMessageW(cb, CB_ADDSTRING, 0, Str(u"Two"));
  SendMessageW(lb, LB_ADDSTRING, 0, Str(u"b"));
  SendMessageW(lb, LB_ADDSTRING, 0, Str(u"a"));
  // Tab from the list to the box; arrows and Enter are the box's own.
  SetFocus(lb);
  Plat_InjectKey(VK_DOWN, true);
  Plat_InjectKey(VK_DOWN, false);
  dlg_test::Pump(dlg);
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 0);
  Plat_InjectKey(VK_TAB, true);
  Plat_InjectKey(VK_TAB, false);
  dlg_test::Pump(dlg);
  EXPECT_EQ(GetFocus(), cb);
  // F4 opens the list, Down picks item 0 and Enter closes it. Had the dialog taken the Enter, IDOK
  // would be in g_commands.
  for (UINT vk : {VK_F4, VK_DOWN, VK_RETURN}) {
    Plat_InjectKey(vk, true);
    Plat_InjectKey(vk, false);
    dlg_test::Pump(dlg);
  }
  EXPECT_FALSE(SendMessageW(cb, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(std::count(g_commands.begin(), g_commands.end(), IDOK), 0);
  // Tab leaves an open box, closing its list.
  for (UINT vk : {VK_F4, VK_TAB}) {
    Plat_InjectKey(vk, true);
    Plat_InjectKey(vk, false);
    dlg_test::Pump(dlg);
  }
  EXPECT_FALSE(SendMessageW(cb, CB_GETDROPPEDSTATE, 0, 0));
  // One Tab both closes the list and moves on to the next control in the template, the OK button.
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDOK));
  // Closed, Enter is the dialog's again.
  Plat_InjectKey(VK_RETURN, true);
  Plat_InjectKey(VK_RETURN, false);
  dlg_test::Pump(dlg);
  // Exactly one IDOK in the whole test: the Enter that closed the list added none.
  EXPECT_EQ(std::count(g_commands.begin(), g_commands.end(), IDOK), 1);
  DestroyWindow(dlg);
  EXPECT_FALSE(IsWindow(cb));
}

TEST_F(ComboBoxes, ACompiledDialogMakesBothWithTheirStatementDefaults) {
  std::string path = tarn_test::BuildDir() + "/tests/fixtures/listsmodule.so";
  // LoadLibraryW wants a Windows path, so the built module's path is converted first.
  HMODULE module = LoadLibraryW(Plat_LinuxToWinPath(path).c_str());
  ASSERT_NE(module, nullptr);
  HWND dlg = CreateDialogParamW(module, MAKEINTRESOURCEW(100), nullptr, ListsDialog, 0);
  ASSERT_NE(dlg, nullptr);
  HWND lb = GetDlgItem(dlg, 1001), cb = GetDlgItem(dlg, 1002);
  ASSERT_NE(lb, nullptr);
  ASSERT_NE(cb, nullptr);
  // LISTBOX notifies unless told not to; the asked styles come on top.
  DWORD ls = static_cast<DWORD>(GetWindowLongW(lb, GWL_STYLE));
  EXPECT_EQ(ls & (LBS_NOTIFY | LBS_SORT | WS_TABSTOP), static_cast<DWORD>(LBS_NOTIFY | LBS_SORT | WS_TABSTOP));
  // Added out of order, so "Take 1" at index 0 shows that LBS_SORT is in force and not merely set
  // in the style.
  for (const char16_t* s : {u"Take 3", u"Take 1", u"Take 2"}) SendMessageW(lb, LB_ADDSTRING, 0, Str(s));
  WCHAR buf[16];
  SendMessageW(lb, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf));
  EXPECT_EQ(std::u16string(buf), u"Take 1");
  // The combo box's template height is its dropped height.
  RECT units{0, 0, 80, 80}, closed, dropped{};
  // Turns 80 x 80 dialog units into pixels by the dialog's own font, so the sizes compared below
  // do not depend on which font that is.
  MapDialogRect(dlg, &units);
  GetWindowRect(cb, &closed);
  SendMessageW(cb, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  EXPECT_EQ(dropped.bottom - dropped.top, units.bottom);
  EXPECT_LT(closed.bottom - closed.top, units.bottom / 2);
  EXPECT_EQ(closed.right - closed.left, units.right);
  // The dialog goes before the module its template came from is unloaded.
  DestroyWindow(dlg);
  FreeLibrary(module);
}

TEST_F(ComboBoxes, AnOpenDropDownLooksLikeItsGolden) {
  // The test font is on from before the box is made until the pixels are taken, so the text
  // matches the stored picture.
  Plat_GdiUseTestFont(TRUE);
  HWND cb = Make(CBS_DROPDOWNLIST, 0);
  SendMessageW(cb, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  for (const char16_t* s : {u"44100", u"48000", u"88200", u"96000"}) Cb(cb, CB_ADDSTRING, 0, Str(s));
  Cb(cb, CB_SETCURSEL, 1);
  Cb(cb, CB_SHOWDROPDOWN, TRUE);
  HWND list = DroppedList(cb);
  ASSERT_NE(list, nullptr);
  UpdateWindow(top_);
  UpdateWindow(list);
  Pump();
  RECT a, b;
  GetWindowRect(cb, &a);
  GetWindowRect(list, &b);
  SIZE screen = Plat_ScreenSize();
  // The dropped list is a window of its own, so the picture is cut from the composed screen, where
  // both windows appear together.
  std::vector<uint32_t> px(static_cast<size_t>(screen.cx) * screen.cy);
  Plat_ComposeScreen(px.data(), screen.cx, screen.cy);
  // Covers the box and its list: as wide as the box, from the box's top to the list's bottom.
  gdi_test::MemCanvas canvas(a.right - a.left, b.bottom - a.top);
  for (int y = 0; y < canvas.h; ++y)
    for (int x = 0; x < canvas.w; ++x)
      canvas.bits[static_cast<size_t>(y) * canvas.w + x] = px[static_cast<size_t>(a.top + y) * screen.cx + a.left + x];
  Plat_GdiUseTestFont(FALSE);
  Cb(cb, CB_SHOWDROPDOWN, FALSE);
  gdi_test::ExpectGolden("combobox_dropped", canvas);
}

}  // namespace
