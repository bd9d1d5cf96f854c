// The toolbar's notifications: drop-down arrow parts, the drag pair around a
// click, custom draw on painting, button texts, and the customise dialog
// driven by scripted steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/win32.h"
#include "platform/window/modal.h"
#include "platform/window/toolbar_customize.h"
#include "win_support.h"

namespace {

// The id given to CreateToolbarEx for the toolbar under test.
constexpr int kTbNoteId = 310;
// These must stay consecutive and in button order: the handler and the click cases work out a
// command as kTbNotePlain plus an index.
constexpr int kTbNotePlain = 2001, kTbNoteSplit = 2002, kTbNoteWhole = 2003;

struct TbNoteHeard {
  int code;
  // The command of the button concerned, or for TBN_GETBUTTONINFOW the index asked about. Custom
  // draw is recorded as 0, since its structure is not an NMTOOLBARW and has no iItem to read.
  int item;
};
std::vector<TbNoteHeard> g_tbNoteHeard;
// Turns the answer to TBN_QUERYDELETE into a no.
bool g_tbNoteRefuseDelete = false;

// Offers three buttons to the customise dialog and allows every change
// unless told to refuse deleting.
bool TbNoteHandler(HWND, UINT m, WPARAM, LPARAM l, LRESULT* result) {
  if (m != WM_NOTIFY) return false;
  auto* nm = reinterpret_cast<NMHDR*>(l);
  // Let through before the cast below, because a tool tip's request carries a different structure.
  if (nm->code == TTN_GETDISPINFOW) return false;
  auto* tb = reinterpret_cast<NMTOOLBARW*>(l);
  int code = static_cast<int>(nm->code);
  g_tbNoteHeard.push_back({code, code == NM_CUSTOMDRAW ? 0 : tb->iItem});
  *result = 0;
  if (nm->code == TBN_GETBUTTONINFOW) {
    // *result is still 0 here, which tells the dialog there are no more buttons. With three offers
    // it asks for indexes 0 to 3, four times in all.
    if (tb->iItem < 0 || tb->iItem >= 3) return true;
    tb->tbButton = TBBUTTON{};
    tb->tbButton.idCommand = kTbNotePlain + tb->iItem;
    tb->tbButton.fsState = TBSTATE_ENABLED;
    // "Plain" and "Other" take six units with the terminator. The text is skipped when the buffer
    // is missing or has no more than six.
    if (tb->pszText && tb->cchText > 6) lstrcpynW(tb->pszText, tb->iItem == 0 ? u"Plain" : u"Other", tb->cchText);
    *result = TRUE;
  } else if (nm->code == TBN_QUERYINSERT) {
    *result = TRUE;
  } else if (nm->code == TBN_QUERYDELETE) {
    *result = g_tbNoteRefuseDelete ? FALSE : TRUE;
  }
  return true;
}

TBBUTTON TbNoteButton(int command, BYTE style) {
  TBBUTTON b{};
  b.iBitmap = -1;
  b.idCommand = command;
  b.fsState = TBSTATE_ENABLED;
  b.fsStyle = style;
  return b;
}

class ToolbarNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = Plat_SetClock(&clock_);
    g_tbNoteHeard.clear();
    g_tbNoteRefuseDelete = false;
    win_test::SetHandler(TbNoteHandler);
    top_ = win_test::MakeTop(40, 40, 500, 120, WS_POPUP | WS_VISIBLE);
    // The order matters, as button i has the command kTbNotePlain + i.
    TBBUTTON b[] = {TbNoteButton(kTbNotePlain, BTNS_AUTOSIZE), TbNoteButton(kTbNoteSplit, BTNS_DROPDOWN),
                    TbNoteButton(kTbNoteWhole, BTNS_WHOLEDROPDOWN)};
    tb_ = CreateToolbarEx(top_, WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_LIST | CCS_NODIVIDER | CCS_NORESIZE, kTbNoteId,
                          0, nullptr, 0, b, 3, 0, 0, 16, 16, sizeof(TBBUTTON));
    ASSERT_NE(tb_, nullptr);
    // The first flag gives BTNS_DROPDOWN buttons a separate arrow part. The second, together with
    // TBSTYLE_LIST, shows text just on buttons marked BTNS_SHOWTEXT.
    SendMessageW(tb_, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS | TBSTYLE_EX_MIXEDBUTTONS);
    // CCS_NORESIZE leaves the size to the caller, so it is set here, wide enough for the three
    // buttons in one row.
    MoveWindow(tb_, 0, 0, 480, 30, TRUE);
  }
  void TearDown() override {
    // Scripted answers left by a failed test would otherwise be taken by the next dialog.
    Plat_ClearModalAnswers();
    win_test::SetHandler(nullptr);
    win_test::Reset();
    Plat_SetClock(previous_);
  }
  RECT Item(int i) {
    RECT r{};
    SendMessageW(tb_, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    return r;
  }
  void Click(int x, int y) {
    POINT p{x, y};
    ClientToScreen(tb_, &p);
    Plat_InjectClick(p.x, p.y, 0);
    win_test::Pump();
  }
  // Leaves out custom draw, whose number depends on how often the toolbar is painted, so that the
  // lists can be compared exactly.
  std::vector<int> Codes() {
    std::vector<int> v;
    for (const TbNoteHeard& h : g_tbNoteHeard)
      if (h.code != NM_CUSTOMDRAW) v.push_back(h.code);
    return v;
  }
  // The toolbar's commands from left to right, with 0 for a separator.
  std::vector<int> Buttons() {
    std::vector<int> v;
    for (int i = 0; i < SendMessageW(tb_, TB_BUTTONCOUNT, 0, 0); ++i) {
      TBBUTTON b{};
      SendMessageW(tb_, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b));
      v.push_back((b.fsStyle & TBSTYLE_SEP) ? 0 : b.idCommand);
    }
    return v;
  }
  PlatManualClock clock_{0};
  PlatClock* previous_ = nullptr;
  HWND top_ = nullptr;
  HWND tb_ = nullptr;
};

TEST_F(ToolbarNotices, ArrowPartsDropAndFacesClickBetweenTheDragPair) {
  const int plainWidth = Item(0).right - Item(0).left;
  // Drop-down buttons carry an arrow part; a shown text widens a button.
  EXPECT_GT(Item(1).right - Item(1).left, plainWidth);
  EXPECT_GT(Item(2).right - Item(2).left, plainWidth);
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT | TBIF_STYLE;
  // BTNS_SHOWTEXT is needed as well as the text: in mixed mode a button without it would not show
  // the text and so would not widen.
  info.fsStyle = BTNS_AUTOSIZE | BTNS_SHOWTEXT;
  info.pszText = const_cast<LPWSTR>(u"Get Media");
  ASSERT_TRUE(SendMessageW(tb_, TB_SETBUTTONINFOW, kTbNotePlain, reinterpret_cast<LPARAM>(&info)));
  EXPECT_GT(Item(0).right - Item(0).left, plainWidth + 20);

  // One click for each case. A drop-down sends its single notice and no WM_COMMAND, while a plain
  // face sends the drag pair and the command.
  struct Case {
    const char* what;
    int button;
    bool onArrow;
    std::vector<int> codes;
    bool command;
  } cases[] = {
      {"split button, arrow part", 1, true, {static_cast<int>(TBN_DROPDOWN)}, false},
      {"split button, face", 1, false, {static_cast<int>(TBN_BEGINDRAG), static_cast<int>(TBN_ENDDRAG)}, true},
      {"whole drop-down", 2, false, {static_cast<int>(TBN_DROPDOWN)}, false},
      {"plain button", 0, false, {static_cast<int>(TBN_BEGINDRAG), static_cast<int>(TBN_ENDDRAG)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_tbNoteHeard.clear();
    win_test::ClearLog();
    RECT r = Item(c.button);
    // Four pixels in from the right edge falls on the arrow part, and six from the left edge on
    // the face.
    Click(c.onArrow ? r.right - 4 : r.left + 6, (r.top + r.bottom) / 2);
    EXPECT_EQ(Codes(), c.codes);
    for (const TbNoteHeard& h : g_tbNoteHeard) {
      if (h.code == NM_CUSTOMDRAW) continue;
      EXPECT_EQ(h.item, kTbNotePlain + c.button);
    }
    EXPECT_EQ(win_test::LoggedOf({WM_COMMAND}, top_).size(), c.command ? 1u : 0u);
    // Whatever the click did, the button must not be left pressed.
    EXPECT_FALSE(SendMessageW(tb_, TB_ISBUTTONPRESSED, static_cast<WPARAM>(kTbNotePlain + c.button), 0));
  }

  // Every paint asks the parent first.
  g_tbNoteHeard.clear();
  // Invalidating and then updating paints at once, without pumping, so the first notice heard must
  // come from this paint.
  InvalidateRect(tb_, nullptr, TRUE);
  UpdateWindow(tb_);
  ASSERT_FALSE(g_tbNoteHeard.empty());
  EXPECT_EQ(g_tbNoteHeard.front().code, NM_CUSTOMDRAW);
}

TEST_F(ToolbarNotices, CustomizeRunsTheScriptedStepsAskingAndTellingTheParent) {
  // Available: the separator, then the offers not on the toolbar (none of
  // the three here: each is on it). Take two off, put one back.
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_SELECT(0));
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_REMOVE);  // 2002, 2003 left
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_REMOVE);  // 2003 left
  // The toolbar holds just 2003 now, and selecting it makes the next addition go in front of it:
  // 2002, 2003.
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_SELECT(0));
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_ADD(2));  // available: sep, 2001, 2002
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_ADD(0));  // a separator after it, 2003 selected
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_DOWN);  // already last: nothing
  // Before this step the row is 2002, separator, 2003. Moving 2003 up gives 2002, 2003, separator,
  // the order checked below.
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_UP);
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_HELP);
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_CLOSE);
  Plat_PushModalAnswer(PlatModalKind::Dialog, 12345);  // past Close: left queued
  // The script is queued beforehand because this call runs the whole dialog and returns after
  // Close.
  SendMessageW(tb_, TB_CUSTOMIZE, 0, 0);
  EXPECT_EQ(Buttons(), (std::vector<int>{2002, 2003, 0}));
  std::vector<int> codes = Codes();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), static_cast<int>(TBN_BEGINADJUST));
  EXPECT_EQ(codes.back(), static_cast<int>(TBN_ENDADJUST));
  // Captures codes by reference, so after codes is assigned again for the second round it counts
  // the new list.
  auto count = [&](UINT code) { return std::count(codes.begin(), codes.end(), static_cast<int>(code)); };
  EXPECT_EQ(count(TBN_GETBUTTONINFOW), 4) << "asked until the parent has no more";
  EXPECT_EQ(count(TBN_QUERYDELETE), 2);
  EXPECT_EQ(count(TBN_QUERYINSERT), 2);
  EXPECT_EQ(count(TBN_TOOLBARCHANGE), 5) << "two removals, two additions, one move";
  EXPECT_EQ(count(TBN_CUSTHELP), 1);
  INT_PTR left = 0;
  // Taking the leftover answer shows that Close ended the dialog and that nothing behind it in the
  // queue was used.
  EXPECT_TRUE(Plat_TakeModalAnswer(PlatModalKind::Dialog, &left));
  EXPECT_EQ(left, 12345);

  // A parent that refuses a deletion keeps the button; Reset is its to do.
  g_tbNoteHeard.clear();
  // The toolbar is still 2002, 2003, separator from the first round, so the refused removal is
  // aimed at 2002.
  g_tbNoteRefuseDelete = true;
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_SELECT(0));
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_REMOVE);
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_RESET);
  Plat_PushModalAnswer(PlatModalKind::Dialog, PLAT_TBCUST_CLOSE);
  SendMessageW(tb_, TB_CUSTOMIZE, 0, 0);
  EXPECT_EQ(Buttons(), (std::vector<int>{2002, 2003, 0}));
  codes = Codes();
  // Neither the refused removal nor Reset changes the row, so no change is reported. Reset reaches
  // the parent as a notice of its own.
  EXPECT_EQ(count(TBN_TOOLBARCHANGE), 0);
  EXPECT_EQ(count(TBN_RESET), 1);
}

}  // namespace
