// The LISTBOX control: items, finds, selection by mouse and keys, the
// notifications its parent hears, owner-drawn items and scrolling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/gdi/gdi_support.h"
#include "platform/threads/clock.h"
#include "platform/win32.h"
#include "support/test_env.h"
#include "list_support.h"
#include "win_support.h"

using namespace win_test;
using list_test::ItemPoint;
using list_test::Key;
using list_test::Str;

namespace {

// Drives real list boxes on a headless backend, by control messages and by injected mouse and
// keys, and checks their state against the notifications logged by the parent. Make builds a list
// and clears the log, so a test sees only what its own actions caused. Injected input takes effect
// when the queue is pumped, which Key and Click do themselves. The lists share this id, so LbNotes
// merges the notices of two lists in one test. The owner-draw tests install a handler that answers
// for the parent.
constexpr int kLbId = 7;

LRESULT Lb(HWND lb, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(lb, m, w, l); }

// The length reported leaves out the terminator, so the buffer gets one more character for
// LB_GETTEXT to write and is then cut back. A bad index yields "<err>", which fails a comparison
// visibly.
std::u16string TextAt(HWND lb, int i) {
  LRESULT n = Lb(lb, LB_GETTEXTLEN, static_cast<WPARAM>(i));
  if (n < 0) return u"<err>";
  std::u16string s(static_cast<size_t>(n) + 1, u'\0');
  Lb(lb, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<size_t>(n));
  return s;
}

std::vector<int> LbNotes(HWND parent) { return list_test::NotesOf(parent, kLbId); }

// Key pumps before the modifier is released, so the list handles the key while the modifier is
// still down.
void KeyWith(UINT mod, UINT vk) {
  Plat_InjectKey(mod, true);
  Key(vk);
  Plat_InjectKey(mod, false);
  Pump();
}

std::vector<int> Selected(HWND lb) {
  // A single-selection list answers LB_ERR to LB_GETSELCOUNT; clamping it to 0 keeps the negative
  // value from becoming a huge vector size.
  std::vector<int> v(static_cast<size_t>(std::max<LRESULT>(0, Lb(lb, LB_GETSELCOUNT))));
  Lb(lb, LB_GETSELITEMS, v.size(), reinterpret_cast<LPARAM>(v.data()));
  return v;
}

class ListBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(win_test::UseWindowBackend(win_test::kHeadless, &why)) << why;
    top_ = MakeTop(40, 40, 300, 260, WS_POPUP | WS_VISIBLE);
  }
  void TearDown() override { Reset(); }
  // Adds n items named "Item A", "Item B" and so on; past 26 the last character simply runs on
  // beyond Z. Give x when a second list must stand beside the first.
  HWND Make(DWORD style, int h = 100, int n = 0, int x = 10) {
    HWND lb = CreateWindowExW(0, u"listbox", u"", WS_CHILD | WS_VISIBLE | style, x, 10, 120, h, top_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLbId)), nullptr, nullptr);
    EXPECT_NE(lb, nullptr);
    for (int i = 0; i < n; ++i) {
      std::u16string s = u"Item ";
      s += static_cast<char16_t>(u'A' + i);
      Lb(lb, LB_ADDSTRING, 0, Str(s.c_str()));
    }
    Pump();
    ClearLog();
    return lb;
  }
  // dx shifts the click sideways within the row, so that a repeated click on one item lies too far
  // from the last to count as a double-click.
  void Click(HWND lb, int i, int dx = 0) {
    POINT p = ItemPoint(lb, i);
    Plat_InjectClick(p.x + dx, p.y, 0);
    Pump();
    // Far enough from the last click that the next one is no double-click.
    Plat_InjectMouseMove(0, 0);
  }
  HWND top_ = nullptr;
};

TEST_F(ListBoxes, SortedInsertionAndFinds) {
  HWND lb = Make(LBS_SORT | LBS_HASSTRINGS);
  for (const char16_t* s : {u"snare", u"Kick", u"hat", u"kick 2", u"Bass", u"kick"}) Lb(lb, LB_ADDSTRING, 0, Str(s));
  std::vector<std::u16string> order;
  for (int i = 0; i < Lb(lb, LB_GETCOUNT); ++i) order.push_back(TextAt(lb, i));
  // Case does not order; equal texts keep the order they came in.
  EXPECT_EQ(order, (std::vector<std::u16string>{u"Bass", u"hat", u"Kick", u"kick", u"kick 2", u"snare"}));
  // Inserting at a place ignores the sort; -1 appends.
  EXPECT_EQ(Lb(lb, LB_INSERTSTRING, 0, Str(u"zz top")), 0);
  // Six sorted items and the one just inserted make seven, so the appended one gets index 7.
  EXPECT_EQ(Lb(lb, LB_INSERTSTRING, static_cast<WPARAM>(-1), Str(u"aa end")), 7);
  // The list is now zz top, Bass, hat, Kick, kick, kick 2, snare, aa end. A search begins after
  // the start index and wraps: "K" from 5 passes 6, 7, 0, 1 and 2 before it finds Kick at 3. A
  // start of -1 begins at the top, and so in effect does 99, beyond the end.
  struct Case {
    UINT msg;
    int start;
    const char16_t* text;
    LRESULT want;
  } cases[] = {
      {LB_FINDSTRING, -1, u"k", 3},          {LB_FINDSTRING, 3, u"k", 4},
      {LB_FINDSTRING, 5, u"K", 3},           {LB_FINDSTRING, -1, u"KICK 2", 5},
      {LB_FINDSTRING, -1, u"", 0},           {LB_FINDSTRING, -1, u"x", LB_ERR},
      {LB_FINDSTRINGEXACT, -1, u"KICK", 3},  {LB_FINDSTRINGEXACT, 3, u"kick", 4},
      {LB_FINDSTRINGEXACT, -1, u"kic", LB_ERR}, {LB_FINDSTRING, 99, u"bass", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Lb(lb, c.msg, static_cast<WPARAM>(c.start), Str(c.text)), c.want)
        << c.msg << " from " << c.start;
  EXPECT_EQ(Lb(lb, LB_SELECTSTRING, static_cast<WPARAM>(-1), Str(u"SN")), 6);
  EXPECT_EQ(Lb(lb, LB_GETCURSEL), 6);
  // A failed search leaves the selection where it was.
  EXPECT_EQ(Lb(lb, LB_SELECTSTRING, static_cast<WPARAM>(-1), Str(u"nothing")), LB_ERR);
  EXPECT_EQ(Lb(lb, LB_GETCURSEL), 6);
  // Deleting shifts the selection with its item; deleting it clears it.
  EXPECT_EQ(Lb(lb, LB_DELETESTRING, 0), 7);
  // snare was at 6 and moved up to 5 when the item above it went; the selection follows the item,
  // not the number.
  EXPECT_EQ(Lb(lb, LB_GETCURSEL), 5);
  EXPECT_EQ(TextAt(lb, 5), u"snare");
  Lb(lb, LB_DELETESTRING, 5);
  EXPECT_EQ(Lb(lb, LB_GETCURSEL), LB_ERR);
  Lb(lb, LB_RESETCONTENT);
  EXPECT_EQ(Lb(lb, LB_GETCOUNT), 0);
  EXPECT_EQ(Lb(lb, LB_FINDSTRING, static_cast<WPARAM>(-1), Str(u"")), LB_ERR);
}

TEST_F(ListBoxes, BadIndicesAndWrongModesAnswerErrorsAndChangeNothing) {
  HWND single = Make(LBS_NOTIFY, 100, 3);
  HWND multi = Make(LBS_MULTIPLESEL, 100, 3);
  Lb(single, LB_SETCURSEL, 1);
  Lb(single, LB_SETITEMDATA, 1, 42);
  // Two of the refused calls are handed this buffer; the text must survive both.
  WCHAR buf[32] = u"untouched";
  RECT r{};
  // With three items, index 3 is the first bad one. Other rows use a message of the wrong mode:
  // LB_SETSEL and the selection counts on the single list, LB_SETCURSEL and LB_SELECTSTRING on the
  // multiple one. Item heights 0 and 256 lie just outside the range allowed.
  struct Case {
    HWND lb;
    UINT msg;
    WPARAM w;
    LPARAM l;
  } cases[] = {
      {single, LB_GETTEXT, 3, reinterpret_cast<LPARAM>(buf)},
      {single, LB_GETTEXTLEN, static_cast<WPARAM>(-1), 0},
      {single, LB_DELETESTRING, 3, 0},
      {single, LB_INSERTSTRING, 4, Str(u"x")},
      {single, LB_SETITEMDATA, 3, 1},
      {single, LB_GETITEMDATA, static_cast<WPARAM>(-2), 0},
      {single, LB_SETCURSEL, 3, 0},
      {single, LB_GETSEL, 5, 0},
      {single, LB_SETSEL, TRUE, 0},
      {single, LB_GETSELCOUNT, 0, 0},
      {single, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(buf)},
      {single, LB_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&r)},
      {single, LB_SETTOPINDEX, 3, 0},
      {single, LB_SETCARETINDEX, 3, 0},
      {single, LB_SETITEMHEIGHT, 0, 0},
      {single, LB_SETITEMHEIGHT, 0, 256},
      {multi, LB_SETCURSEL, 0, 0},
      {multi, LB_SELECTSTRING, static_cast<WPARAM>(-1), Str(u"Item")},
      {multi, LB_SETSEL, TRUE, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(SendMessageW(c.lb, c.msg, c.w, c.l), LB_ERR) << std::hex << c.msg;
  EXPECT_EQ(std::u16string(buf), u"untouched");
  EXPECT_EQ(Lb(single, LB_GETCURSEL), 1);
  EXPECT_EQ(Lb(single, LB_GETITEMDATA, 1), 42);
  EXPECT_EQ(Lb(single, LB_GETCOUNT), 3);
  EXPECT_EQ(Selected(multi), std::vector<int>{});
  // -1 clears the selection, and answers LB_ERR as it always has.
  EXPECT_EQ(Lb(single, LB_SETCURSEL, static_cast<WPARAM>(-1)), LB_ERR);
  EXPECT_EQ(Lb(single, LB_GETCURSEL), LB_ERR);
  // None of it is news to the parent.
  EXPECT_EQ(LbNotes(top_), std::vector<int>{});
}

TEST_F(ListBoxes, SingleSelectionFollowsClicksKeysAndTyping) {
  HWND lb = Make(LBS_NOTIFY | WS_VSCROLL, 100, 20);
  // The list has no border and trims itself to whole rows, so this quotient is the number of rows
  // shown.
  const int perPage = static_cast<int>(100 / Lb(lb, LB_GETITEMHEIGHT));
  Click(lb, 2);
  EXPECT_EQ(GetFocus(), lb);
  EXPECT_EQ(Lb(lb, LB_GETCURSEL), 2);
  EXPECT_EQ(LbNotes(top_), (std::vector<int>{LBN_SETFOCUS, LBN_SELCHANGE}));
  ClearLog();
  Click(lb, 2, -30);  // the same item (not a double-click): no change, no news
  EXPECT_EQ(LbNotes(top_), std::vector<int>{});
  // The steps run in order, each from where the last one ended. Page Down from item 0 goes to the
  // last row in view, perPage - 1, and Page Up brings it back to 0.
  struct Step {
    UINT vk;
    int sel;
  } steps[] = {{VK_DOWN, 3}, {VK_UP, 2}, {VK_END, 19}, {VK_HOME, 0}, {VK_NEXT, perPage - 1}, {VK_PRIOR, 0},
               {VK_UP, 0}};
  for (const Step& s : steps) {
    ClearLog();
    Key(s.vk);
    EXPECT_EQ(Lb(lb, LB_GETCURSEL), s.sel) << s.vk;
    // Only the last step, Up at item 0, changes nothing and so must send nothing; Home and Page Up
    // also end at 0 but come from elsewhere.
    EXPECT_EQ(LbNotes(top_).size(), s.sel == 0 && s.vk == VK_UP ? 0u : 1u) << s.vk;
    int topIndex = static_cast<int>(Lb(lb, LB_GETTOPINDEX));
    EXPECT_TRUE(s.sel >= topIndex && s.sel < topIndex + perPage) << s.vk;
  }
  // A double-click tells both.
  ClearLog();
  POINT p = ItemPoint(lb, 1);
  Plat_InjectClick(p.x, p.y, 0);
  Plat_InjectClick(p.x, p.y, 0);
  Pump();
  Plat_InjectMouseMove(0, 0);
  // The first click moves the selection to item 1; the second finds it there already and reports
  // only the double-click.
  EXPECT_EQ(LbNotes(top_), (std::vector<int>{LBN_SELCHANGE, LBN_DBLCLK}));
  // Focus leaving is told too.
  ClearLog();
  SetFocus(top_);
  EXPECT_EQ(LbNotes(top_), std::vector<int>{LBN_KILLFOCUS});
}

TEST_F(ListBoxes, DraggingWithTheButtonHeldMovesTheSelection) {
  HWND single = Make(LBS_NOTIFY, 120, 6);
  // Has the same id as the first list, so the notices of both arrive in one sequence below.
  HWND ext = Make(LBS_EXTENDEDSEL, 120, 6, 150);
  for (HWND lb : {single, ext}) {
    POINT a = ItemPoint(lb, 1), b = ItemPoint(lb, 4);
    Plat_InjectMouseMove(a.x, a.y);
    Plat_InjectMouseButton(0, true);
    Pump();
    // A stop halfway lands on an item between 1 and 4. With the press and the final move that
    // makes the three selection changes expected of the first list.
    Plat_InjectMouseMove(b.x, (a.y + b.y) / 2);
    Pump();
    Plat_InjectMouseMove(b.x, b.y);
    Plat_InjectMouseButton(0, false);
    Pump();
    // The button's release must give the mouse capture back, or later input would still go to this
    // list.
    EXPECT_EQ(GetCapture(), nullptr);
  }
  EXPECT_EQ(Lb(single, LB_GETCURSEL), 4);
  // One change per item passed (the second list, without LBS_NOTIFY, tells
  // only of the focus).
  EXPECT_EQ(LbNotes(top_), (std::vector<int>{LBN_SETFOCUS, LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE,
                                           LBN_KILLFOCUS, LBN_SETFOCUS}));
  EXPECT_EQ(Selected(ext), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ListBoxes, TypingFindsItemsByPrefix) {
  HWND lb = Make(LBS_NOTIFY | LBS_SORT);
  for (const char16_t* s : {u"Bass", u"Bell", u"Drum", u"Dub", u"Echo"}) Lb(lb, LB_ADDSTRING, 0, Str(s));
  SetFocus(lb);
  // The characters are queued together and pumped once, so each call types its whole string before
  // the test looks.
  auto type = [](const char16_t* s) {
    for (; *s; ++s) Plat_InjectChar(*s);
    Pump();
  };
  type(u"d");
  EXPECT_EQ(Lb(lb, LB_GETCURSEL), 2);
  type(u"d");  // the same letter again: the next item it starts
  EXPECT_EQ(Lb(lb, LB_GETCURSEL), 3);
  type(u"d");
  EXPECT_EQ(Lb(lb, LB_GETCURSEL), 2);
  // Set by message, which does not notify the parent; a stray change from the failed search would
  // show in both checks below.
  Lb(lb, LB_SETCURSEL, 4);
  ClearLog();
  type(u"X");  // no match: nothing moves
  EXPECT_EQ(Lb(lb, LB_GETCURSEL), 4);
  EXPECT_EQ(LbNotes(top_), std::vector<int>{});
}

TEST_F(ListBoxes, TypedLettersMakeOnePrefixUntilThePause) {
  // Time moves only when the test advances it, so the pause that ends a prefix does not depend on
  // how fast the test runs.
  PlatManualClock clock(0);
  PlatClock* before = Plat_SetClock(&clock);
  HWND lb = Make(LBS_NOTIFY | LBS_SORT);
  for (const char16_t* s : {u"Bass", u"Bell", u"Drum", u"Dub"}) Lb(lb, LB_ADDSTRING, 0, Str(s));
  SetFocus(lb);
  Plat_InjectChar(u'b');
  Plat_InjectChar(u'e');
  Pump();
  // "b" alone would stop at Bass, 0; "be" reaches Bell, 1.
  EXPECT_EQ(Lb(lb, LB_GETCURSEL), 1);
  // If the prefix survived this pause, the next letter would make "bed", match nothing and leave
  // the selection at 1 instead of moving it to Drum, 2.
  clock.AdvanceMs(2000);
  Plat_InjectChar(u'd');
  Pump();
  EXPECT_EQ(Lb(lb, LB_GETCURSEL), 2);
  // The clock is a local, so the former one has to be back before the test returns. An ASSERT
  // added above would skip this line on failure.
  Plat_SetClock(before);
}

TEST_F(ListBoxes, MultipleSelectionTogglesAndExtendedSelectsRanges) {
  HWND multi = Make(LBS_MULTIPLESEL | LBS_NOTIFY, 120, 6);
  Click(multi, 1);
  Click(multi, 3);
  EXPECT_EQ(Selected(multi), (std::vector<int>{1, 3}));
  Click(multi, 1, -30);
  EXPECT_EQ(Selected(multi), (std::vector<int>{3}));
  Key(VK_DOWN);  // keys move the caret only; Space toggles its item
  EXPECT_EQ(Selected(multi), (std::vector<int>{3}));
  Key(VK_SPACE);
  EXPECT_EQ(Selected(multi), (std::vector<int>{2, 3}));
  EXPECT_EQ(Lb(multi, LB_GETCARETINDEX), 2);
  // Index -1 with LB_SETSEL means all items.
  EXPECT_EQ(Lb(multi, LB_SETSEL, TRUE, static_cast<LPARAM>(-1)), LB_OKAY);
  EXPECT_EQ(Lb(multi, LB_GETSELCOUNT), 6);
  EXPECT_GT(Lb(multi, LB_GETSEL, 5), 0);

  HWND ext = Make(LBS_EXTENDEDSEL | LBS_NOTIFY, 120, 6, 150);
  POINT p1 = ItemPoint(ext, 1), p4 = ItemPoint(ext, 4), p2 = ItemPoint(ext, 2);
  Plat_InjectClick(p1.x, p1.y, 0);
  Pump();
  Plat_InjectKey(VK_SHIFT, true);
  Plat_InjectClick(p4.x, p4.y, 0);
  Plat_InjectKey(VK_SHIFT, false);
  Pump();
  EXPECT_EQ(Selected(ext), (std::vector<int>{1, 2, 3, 4}));
  Plat_InjectKey(VK_CONTROL, true);
  Plat_InjectClick(p2.x, p2.y, 0);
  Plat_InjectKey(VK_CONTROL, false);
  Pump();
  Plat_InjectMouseMove(0, 0);
  // Ctrl takes item 2 out of the range 1 to 4, leaves the rest alone and makes 2 the new anchor.
  EXPECT_EQ(Selected(ext), (std::vector<int>{1, 3, 4}));
  // Shift with arrows extends from the anchor (the ctrl-clicked item).
  KeyWith(VK_SHIFT, VK_DOWN);
  // The caret goes from 2 to 3, and the range from the anchor replaces the old selection, so 1 and
  // 4 drop out.
  EXPECT_EQ(Selected(ext), (std::vector<int>{2, 3}));
  // A plain arrow selects the one item it lands on.
  Key(VK_DOWN);
  EXPECT_EQ(Selected(ext), (std::vector<int>{4}));
  // The caret set by a program is scrolled to and kept.
  EXPECT_EQ(Lb(ext, LB_SETCARETINDEX, 0, FALSE), LB_OKAY);
  EXPECT_EQ(Lb(ext, LB_GETCARETINDEX), 0);
  // The caret moved to 0 without selecting it.
  EXPECT_EQ(Selected(ext), (std::vector<int>{4}));
}

// Owner-drawn items: heights asked per item, order asked of the owner,
// drawing and deletion told to it.
std::vector<UINT> g_drawn, g_lbDeleted;
// Filled together with g_drawn, so entry i of one describes entry i of the other.
std::vector<UINT> g_lbDrawStates;
int g_compares = 0;
// Returning true tells the parent's window procedure that *r is the answer to the message; false
// leaves the message to its usual handling.
bool OwnerHandler(HWND, UINT m, WPARAM, LPARAM l, LRESULT* r) {
  switch (m) {
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
      // Ties the height to the item's data, so a test can tell which item was measured: data 10
      // gives 20 pixels, data 30 gives 40.
      mis->itemHeight = static_cast<UINT>(10 + mis->itemData);
      *r = TRUE;
      return true;
    }
    case WM_COMPAREITEM: {
      auto* cis = reinterpret_cast<COMPAREITEMSTRUCT*>(l);
      ++g_compares;
      EXPECT_EQ(cis->CtlType, static_cast<UINT>(ODT_LISTBOX));
      *r = cis->itemData1 < cis->itemData2 ? -1 : cis->itemData1 > cis->itemData2 ? 1 : 0;
      return true;
    }
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
      g_drawn.push_back(static_cast<UINT>(dis->itemData));
      g_lbDrawStates.push_back(dis->itemState);
      *r = TRUE;
      return true;
    }
    case WM_DELETEITEM:
      g_lbDeleted.push_back(static_cast<UINT>(reinterpret_cast<DELETEITEMSTRUCT*>(l)->itemData));
      *r = TRUE;
      return true;
    default: return false;
  }
}

TEST_F(ListBoxes, OwnerDrawnItemsAreMeasuredOrderedDrawnAndDeletedByTheOwner) {
  g_drawn.clear();
  g_lbDeleted.clear();
  g_lbDrawStates.clear();
  g_compares = 0;
  SetHandler(OwnerHandler);
  HWND lb = Make(LBS_OWNERDRAWVARIABLE | LBS_SORT, 150);
  // Without LBS_HASSTRINGS the LPARAM is the item's data itself. Added as 30, 10, 20 they sort to
  // 10, 20, 30, with heights 20, 30 and 40.
  for (LPARAM d : {30, 10, 20}) Lb(lb, LB_ADDSTRING, 0, d);
  EXPECT_GT(g_compares, 0);
  EXPECT_EQ(Lb(lb, LB_GETITEMDATA, 0), 10);
  EXPECT_EQ(Lb(lb, LB_GETITEMDATA, 2), 30);
  EXPECT_EQ(Lb(lb, LB_GETITEMHEIGHT, 0), 20);
  EXPECT_EQ(Lb(lb, LB_GETITEMHEIGHT, 2), 40);
  RECT r{};
  Lb(lb, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
  // The top of item 2 is the sum of the heights above it, 20 + 30 = 50, and its own 40 takes it to
  // 90.
  EXPECT_EQ(r.top, 20 + 30);
  EXPECT_EQ(r.bottom, 20 + 30 + 40);
  // Without strings, finds compare the item data.
  EXPECT_EQ(Lb(lb, LB_FINDSTRING, static_cast<WPARAM>(-1), 20), 1);
  Lb(lb, LB_SETCURSEL, 1);
  InvalidateRect(lb, nullptr, TRUE);
  UpdateWindow(lb);
  // The vector was last cleared before the list was made, so this also shows that no item was
  // drawn earlier or twice.
  EXPECT_EQ(g_drawn, (std::vector<UINT>{10, 20, 30}));
  EXPECT_EQ(g_lbDrawStates[1] & ODS_SELECTED, static_cast<UINT>(ODS_SELECTED));
  EXPECT_EQ(g_lbDrawStates[0] & ODS_SELECTED, 0u);
  Lb(lb, LB_DELETESTRING, 1);
  EXPECT_EQ(g_lbDeleted, std::vector<UINT>{20});
  DestroyWindow(lb);
  // Destroying the list reports the items that remain, in order; 20 was reported when it was
  // deleted and does not come again.
  EXPECT_EQ(g_lbDeleted, (std::vector<UINT>{20, 10, 30}));
}

TEST_F(ListBoxes, FixedOwnerDrawnHeightIsAskedOnceAtCreation) {
  SetHandler(OwnerHandler);
  HWND lb = Make(LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT, 100);
  // The owner was asked before any item existed, with item data 0, hence 10 + 0.
  EXPECT_EQ(Lb(lb, LB_GETITEMHEIGHT), 10);
  Lb(lb, LB_ADDSTRING, 0, Str(u"with text"));
  EXPECT_EQ(TextAt(lb, 0), u"with text");
  EXPECT_EQ(Lb(lb, LB_SETITEMHEIGHT, 0, 14), LB_OKAY);
  // A fixed-height list has one height for all its rows, so the index is not checked: 5 answers 14
  // although there is one item.
  EXPECT_EQ(Lb(lb, LB_GETITEMHEIGHT, 5), 14);
}

// The owner answers WM_VKEYTOITEM: -2 swallows the key, an index moves there.
bool KeyToItem(HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
  // F12 answers 4, the item to move to; -1, the answer for the remaining keys, lets the list act
  // on the key as usual.
  if (m != WM_VKEYTOITEM) return false;
  *r = LOWORD(w) == VK_DELETE ? -2 : LOWORD(w) == VK_F12 ? 4 : -1;
  return true;
}

TEST_F(ListBoxes, KeyboardInputIsOfferedToTheOwnerFirst) {
  SetHandler(KeyToItem);
  HWND lb = Make(LBS_WANTKEYBOARDINPUT | LBS_NOTIFY, 100, 6);
  SetFocus(lb);
  Key(VK_F12);
  EXPECT_EQ(Lb(lb, LB_GETCURSEL), 4);
  Key(VK_DOWN);
  // The list's own handling of Down took it from 4 to 5; Delete, swallowed by the owner, leaves it
  // there.
  EXPECT_EQ(Lb(lb, LB_GETCURSEL), 5);
  Key(VK_DELETE);
  EXPECT_EQ(Lb(lb, LB_GETCURSEL), 5);
  std::vector<UINT> asked;
  for (const Logged& l : Log())
    if (l.msg == WM_VKEYTOITEM) asked.push_back(LOWORD(l.wParam));
  EXPECT_EQ(asked, (std::vector<UINT>{VK_F12, VK_DOWN, VK_DELETE}));
}

TEST_F(ListBoxes, ScrollsAWholeItemAtATimeWithItsBar) {
  HWND lb = Make(LBS_NOTIFY | WS_VSCROLL, 103, 30);
  int ih = static_cast<int>(Lb(lb, LB_GETITEMHEIGHT));
  RECT c;
  GetClientRect(lb, &c);
  EXPECT_EQ(c.bottom % ih, 0);  // whole items only
  // Rows in a full page. The last possible top item is therefore 30 - page, which both SB_BOTTOM
  // and an LB_SETTOPINDEX of 29 have to stop at.
  int page = c.bottom / ih;
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(lb, SB_VERT, &si));
  // The scroll range counts items from 0, so 30 items end at 29.
  EXPECT_EQ(si.nMax, 29);
  EXPECT_EQ(static_cast<int>(si.nPage), page);
  SendMessageW(lb, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(Lb(lb, LB_GETTOPINDEX), 1);
  SendMessageW(lb, WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(Lb(lb, LB_GETTOPINDEX), 30 - page);
  EXPECT_EQ(GetScrollPos(lb, SB_VERT), 30 - page);
  EXPECT_EQ(Lb(lb, LB_SETTOPINDEX, 29), LB_OKAY);  // no further than a full last page
  EXPECT_EQ(Lb(lb, LB_GETTOPINDEX), 30 - page);
  Lb(lb, LB_SETTOPINDEX, 5);
  // Points map to items from the top shown.
  EXPECT_EQ(Lb(lb, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, ih * 2 + 1)), MAKELRESULT(7, 0));
  // A high word of 1 says that the point lies outside the client area.
  EXPECT_EQ(HIWORD(Lb(lb, LB_ITEMFROMPOINT, 0, MAKELPARAM(500, 1))), 1);
  RECT r{};
  Lb(lb, LB_GETITEMRECT, 4, reinterpret_cast<LPARAM>(&r));
  // Item 4 is one row above the top item, 5, so its rectangle starts at minus one row height.
  EXPECT_EQ(r.top, -ih);
  // The wheel scrolls; the keys scroll the selection into view.
  SetFocus(lb);
  Plat_InjectMouseWheel(-WHEEL_DELTA);
  Pump();
  // One notch of the wheel moves three rows, from 5 to 8.
  EXPECT_EQ(Lb(lb, LB_GETTOPINDEX), 8);
  Key(VK_HOME);
  EXPECT_EQ(Lb(lb, LB_GETTOPINDEX), 0);
  // Scrolling tells the parent nothing of the selection.
  EXPECT_EQ(LbNotes(top_), (std::vector<int>{LBN_SETFOCUS, LBN_SELCHANGE}));
}

TEST_F(ListBoxes, AWideListScrollsSidewaysThroughItsExtent) {
  HWND lb = Make(WS_HSCROLL | LBS_NOINTEGRALHEIGHT, 100, 3);
  RECT c;
  GetClientRect(lb, &c);
  EXPECT_EQ(Lb(lb, LB_SETHORIZONTALEXTENT, 400), 0);
  EXPECT_EQ(Lb(lb, LB_GETHORIZONTALEXTENT), 400);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(lb, SB_HORZ, &si));
  // The range is in pixels from 0, so an extent of 400 ends at 399.
  EXPECT_EQ(si.nMax, 399);
  GetClientRect(lb, &c);
  EXPECT_EQ(static_cast<int>(si.nPage), c.right);
  SendMessageW(lb, WM_HSCROLL, SB_LINERIGHT, 0);
  EXPECT_EQ(GetScrollPos(lb, SB_HORZ), 8);
  SendMessageW(lb, WM_HSCROLL, SB_RIGHT, 0);
  // The furthest position still fills the client width, so it is the extent less that width.
  EXPECT_EQ(GetScrollPos(lb, SB_HORZ), 400 - c.right);
  // A narrower extent brings the items back into view.
  Lb(lb, LB_SETHORIZONTALEXTENT, 50);
  SendMessageW(lb, WM_HSCROLL, SB_PAGERIGHT, 0);
  si.fMask = SIF_POS;
  GetScrollInfo(lb, SB_HORZ, &si);
  // An extent of 50 is narrower than the client area, so there is nowhere to scroll to, even on a
  // request for the next page.
  EXPECT_EQ(si.nPos, 0);
}

TEST_F(ListBoxes, ALooksLikeItsGolden) {
  // The fixed test font goes in before the list is made, so that its row height and its text do
  // not depend on the fonts installed.
  Plat_GdiUseTestFont(TRUE);
  HWND lb = Make(WS_BORDER | WS_VSCROLL | LBS_USETABSTOPS, 80);
  for (const char16_t* s : {u"Kick\t120", u"Snare\t98", u"Hat", u"Clap", u"Tom", u"Ride", u"Crash"})
    Lb(lb, LB_ADDSTRING, 0, Str(s));
  Lb(lb, LB_SETCURSEL, 1);
  SetFocus(lb);
  UpdateWindow(top_);
  Pump();
  RECT w;
  GetWindowRect(lb, &w);
  gdi_test::MemCanvas canvas(w.right - w.left, w.bottom - w.top);
  // A window DC covers the border and the scroll bar too, which a client DC would leave out of the
  // picture.
  HDC dc = GetWindowDC(lb);
  BitBlt(canvas.dc, 0, 0, canvas.w, canvas.h, dc, 0, 0, SRCCOPY);
  ReleaseDC(lb, dc);
  Plat_GdiUseTestFont(FALSE);
  // The selected row is in the highlight colour.
  int ih = static_cast<int>(Lb(lb, LB_GETITEMHEIGHT));
  // The row at y is found by skipping the 1-pixel border and row 0, then going half a row down
  // into row 1, the selected one.
  EXPECT_EQ(canvas.at(canvas.w - 22, 1 + ih + ih / 2), GetSysColor(COLOR_HIGHLIGHT));
  gdi_test::ExpectGolden("listbox", canvas);
}

}  // namespace
