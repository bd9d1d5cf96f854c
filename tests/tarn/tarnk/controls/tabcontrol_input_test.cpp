// The tab control's keyboard and mouse input, reordering, scroll buttons,
// drop index and insertion mark.
#include "tab_support.h"

namespace tab_test {
namespace {

using Input = TabTest;

int CenterX(const RECT& r) { return (r.left + r.right) / 2; }
int CenterY(const RECT& r) { return (r.top + r.bottom) / 2; }

TEST_F(Input, KeysMoveTheSelectionAndTellTheParent) {
  // Arrows wrap at both ends, and from no selection right goes to the first tab and left to the
  // last. Digits count from one, so '2' selects index 1. A digit without a tab, such as '4' or '0'
  // here, clears the selection instead of being ignored.
  struct Case {
    int from;
    UINT vk;
    int want;  // -1 none
  } cases[] = {
      {0, VK_LEFT, 2},  {2, VK_RIGHT, 0}, {1, VK_UP, 0},       {1, VK_NEXT, 2}, {-1, VK_RIGHT, 0},
      {-1, VK_LEFT, 2}, {2, VK_HOME, 0},  {0, VK_END, 2},      {0, '2', 1},     {0, VK_NUMPAD0 + 3, 2},
      {1, '4', -1},     {1, '0', -1},     {1, VK_NUMPAD0, -1},
  };
  ASSERT_TRUE(Make({u"Kick", u"Snare", u"Hat"}));
  for (const Case& c : cases) {
    // A from of -1 becomes a huge WPARAM, which is out of range and therefore clears the
    // selection. The log is emptied afterwards so that only the key's own message is counted.
    Send(KVTCM_SETCURSEL, static_cast<WPARAM>(c.from));
    notes.clear();
    Key(c.vk);
    EXPECT_EQ(Send(KVTCM_GETCURSEL), c.want) << c.from << " key " << c.vk;
    ASSERT_EQ(notes.size(), 1u) << c.from << " key " << c.vk;
    EXPECT_EQ(notes[0].msg, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(LOWORD(notes[0].wParam), 77);
    // The high word carries the selected entry's data, which Block sets to 100 + index, so tab 2
    // reports 102. Without a selection it is 0xFFFF.
    EXPECT_EQ(HIWORD(notes[0].wParam), c.want < 0 ? 0xFFFF : 100 + c.want);
  }
  // Keys that keep the selection send nothing.
  Send(KVTCM_SETCURSEL, 0);
  notes.clear();
  // Home and '1' both name tab 0, which is already selected. Space is silent here because this
  // control has no check boxes; the check box test shows it reporting.
  for (UINT vk : {static_cast<UINT>(VK_HOME), static_cast<UINT>('1'), static_cast<UINT>(VK_ESCAPE),
                  static_cast<UINT>('Q'), static_cast<UINT>(VK_SPACE)})
    Key(vk);
  EXPECT_TRUE(notes.empty());
}

TEST_F(Input, ArrowKeysDoNothingWithoutTabs) {
  ASSERT_TRUE(Make({}));
  Key(VK_LEFT);
  Key(VK_RIGHT);
  EXPECT_TRUE(notes.empty());
}

TEST_F(Input, ClicksSelectAndAlwaysSendCommand) {
  ASSERT_TRUE(Make({u"Kick", u"Snare", u"Hat"}));
  Click(CenterX(TabRect(1)), CenterY(TabRect(1)));
  EXPECT_EQ(Send(KVTCM_GETCURSEL), 1);
  EXPECT_EQ(Text(), u"Snare");
  // Again on the selected tab, then on empty strip space.
  Click(CenterX(TabRect(1)), CenterY(TabRect(1)));
  // 60 pixels past the last tab hits nothing, yet the click still sends a command for the tab that
  // stays selected. That is why all three notes carry 101, the data of index 1.
  Click(TabRect(2).right + 60, CenterY(TabRect(2)));
  EXPECT_EQ(Send(KVTCM_GETCURSEL), 1);
  ASSERT_EQ(notes.size(), 3u);
  for (const Note& n : notes) {
    EXPECT_EQ(n.msg, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(n.wParam, MAKEWPARAM(77, 101));
  }
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Input, RightClicksOnTabsOnlyAreReported) {
  ASSERT_TRUE(Make({u"Kick", u"Snare"}));
  Send(WM_RBUTTONUP, 0, MAKELPARAM(CenterX(TabRect(1)), CenterY(TabRect(1))));
  // This point lies beyond the last tab and must add no note, so the single note expected below
  // belongs to the first click.
  Send(WM_RBUTTONUP, 0, MAKELPARAM(TabRect(1).right + 50, CenterY(TabRect(1))));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].code, static_cast<UINT>(KVTCN_RCLICK));
  EXPECT_EQ(notes[0].values[0], 1);
}

TEST_F(Input, CheckBoxClicksReportTheCheckValueOnly) {
  ASSERT_TRUE(Make({u"Kick", u"Snare"}, 0, KVTCF_CHECKBOXES, 400, 24, {1, 0}));
  const RECT r = TabRect(1);
  // The box zone is measured from the strip height. With a height of 22, offsets 0 to 18 from the
  // tab's left edge hit the box and offset 19 is the first that selects.
  const int t = Rec()->stripHeight;
  Click(r.left, CenterY(r));          // inside the box zone
  Click(r.left + t - 4, CenterY(r));  // its last pixel
  ASSERT_EQ(notes.size(), 2u);
  for (const Note& n : notes) {
    EXPECT_EQ(n.code, static_cast<UINT>(KVTCN_CHECKCLICK));
    EXPECT_EQ(n.values[0], 1);
    // The control reports the check value but does not flip it. If the first click had changed it,
    // the second would not report 0 again.
    EXPECT_EQ(n.values[1], 0);
  }
  // Nothing was selected at the start, so -1 shows that box clicks leave the selection alone.
  EXPECT_EQ(Send(KVTCM_GETCURSEL), -1);
  notes.clear();
  Click(r.left + t - 3, CenterY(r));  // past the box: selects
  EXPECT_EQ(Send(KVTCM_GETCURSEL), 1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].msg, static_cast<UINT>(WM_COMMAND));
  notes.clear();
  // With check boxes on, Space and B each produce one notification for the selected tab without
  // any mouse position.
  Key(VK_SPACE);
  Key('B');
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1].code, static_cast<UINT>(KVTCN_CHECKCLICK));
  EXPECT_EQ(notes[1].values[0], 1);
}

// Brings each test to the point where tab 1 of four is held and already being dragged. Since the
// log is cleared after the press, whatever a test finds in it comes from the drag itself or from
// its end.
class Dragging : public TabTest {
 protected:
  void SetUp() override {
    TabTest::SetUp();
    ASSERT_TRUE(Make({u"Kick", u"Snare", u"Hat", u"Clap"}, 0, KVTCF_REORDER));
    Send(KVTCM_SETCURSEL, 1);
    grabX_ = TabRect(1).left + 5;
    y_ = CenterY(TabRect(1));
    Down(grabX_, y_);
    notes.clear();  // the press's WM_COMMAND
    EXPECT_EQ(Rec()->mouseState, KVTC_MOUSE_PRESSED);
    Move(grabX_ + 10, y_);  // past the drag threshold
    EXPECT_EQ(Send(KVTCM_ISDRAGGING), 1);
  }
  // The pointer x at which tab 1 trades places with tab 2.
  int SwapX() const { return TabRect(2).right + (grabX_ - TabRect(1).right); }
  // Pointer position of the press. The distance from grabX_ to the tab's right edge stays fixed
  // during the drag, which is what SwapX relies on.
  int grabX_ = 0, y_ = 0;
};

TEST_F(Dragging, PassingTheNeighbourSwapsOnceAndReportsTheMove) {
  // The swap is due once the dragged tab's right edge passes the right edge of tab 2. If tab 1
  // ends at 90, was grabbed at 55, and tab 2 ends at 120, SwapX gives 120 + (55 - 90) = 85, where
  // the dragged edge is exactly at 120. It is computed before moving because the swap changes the
  // rectangles.
  const int swap = SwapX();
  Move(swap, y_);  // not past it yet
  EXPECT_EQ(Text(), u"Snare");
  EXPECT_EQ(Send(KVTCM_GETCURSEL), 1);
  // The selection travels with the dragged tab, so the current index goes from 1 to 2, and Hat
  // drops back to index 1.
  Move(swap + 1000, y_);  // far past: still only one swap for this move
  EXPECT_EQ(Send(KVTCM_GETCURSEL), 2);
  WCHAR buf[32];
  Send(KVTCM_GETITEMTEXT, 1, reinterpret_cast<LPARAM>(buf));
  EXPECT_EQ(std::u16string(buf), u"Hat");
  Up(swap + 1000, y_);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].code, static_cast<UINT>(KVTCN_MOVED));
  // The values are the index where the drag began and the one where it ended. The notification
  // arrives once, at the release, and not at each swap.
  EXPECT_EQ(notes[0].values[0], 1);
  EXPECT_EQ(notes[0].values[1], 2);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Send(KVTCM_ISDRAGGING), 0);
}

TEST_F(Dragging, EscapeRestoresTheOrderAndSendsNothing) {
  Move(SwapX() + 1, y_);
  // Each move message swaps at most one place, so two are needed to carry the tab from index 1 to
  // index 3.
  Move(SwapX() + 1000, y_);
  EXPECT_EQ(Send(KVTCM_GETCURSEL), 3);
  Key(VK_ESCAPE);
  EXPECT_EQ(Send(KVTCM_GETCURSEL), 1);
  EXPECT_EQ(GetCapture(), nullptr);
  // The drag is already over, so this late release must neither report a move nor change the order
  // checked below.
  Up(0, 0);
  const char16_t* order[] = {u"Kick", u"Snare", u"Hat", u"Clap"};
  WCHAR buf[32];
  for (int i = 0; i < 4; ++i) {
    Send(KVTCM_GETITEMTEXT, i, reinterpret_cast<LPARAM>(buf));
    EXPECT_EQ(std::u16string(buf), order[i]);
  }
  EXPECT_TRUE(notes.empty());
}

TEST_F(Input, ScrollButtonsScrollOneTabPerPressWithoutRepeat) {
  std::vector<std::u16string> many;
  for (int i = 0; i < 20; ++i) many.push_back(u"Tab" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
  ASSERT_TRUE(Make(many, 0, 0, 200, 24));
  tKVTABCTRL* rec = Rec();
  // Twenty tabs cannot fit in 200 pixels, so the buttons appear. Tab 0 is still the first visible
  // one, which leaves only the way to the right open.
  EXPECT_TRUE(rec->scroll & KVTC_SCROLL_SHOWN);
  EXPECT_FALSE(rec->scroll & KVTC_SCROLL_CANLEFT);
  EXPECT_TRUE(rec->scroll & KVTC_SCROLL_CANRIGHT);
  RECT both{};
  EXPECT_TRUE(Send(KVTCM_GETSCROLLBUTTONSRECT, 0, reinterpret_cast<LPARAM>(&both)));
  EXPECT_EQ(both.right, 200);
  const int w = rec->pieceWidth;

  // The inactive left button does nothing.
  const RECT before = TabRect(0);
  // The earlier copy of the rectangle is needed because TabRect returns a reference into the live
  // record; comparing that with itself would prove nothing.
  Click(CenterX(rec->leftButton), CenterY(rec->leftButton));
  EXPECT_TRUE(EqualRect(&before, &TabRect(0)));
  EXPECT_EQ(GetCapture(), nullptr);

  const RECT right = rec->rightButton;
  Down(CenterX(right), CenterY(right));
  // Scrolling happens on the press, not on the release. The release further down must leave
  // firstVisible at 1.
  EXPECT_EQ(rec->firstVisible, 1);
  EXPECT_EQ(TabRect(1).left, 2 * w);
  EXPECT_EQ(rec->scroll & KVTC_SCROLL_RIGHTPUSHED, static_cast<DWORD>(KVTC_SCROLL_RIGHTPUSHED));
  // Leaving the button only clears the pushed flag. The press stays in progress, so coming back
  // sets the flag again, and a second scroll at that point would show up as firstVisible 2.
  Move(CenterX(right) - 100, CenterY(right));  // out: drawn released
  EXPECT_EQ(rec->scroll & KVTC_SCROLL_RIGHTPUSHED, 0u);
  Move(CenterX(right), CenterY(right));  // back in: pushed, no repeat
  EXPECT_EQ(rec->scroll & KVTC_SCROLL_RIGHTPUSHED, static_cast<DWORD>(KVTC_SCROLL_RIGHTPUSHED));
  Up(CenterX(right), CenterY(right));
  EXPECT_EQ(rec->firstVisible, 1);
  EXPECT_EQ(rec->scroll & 0x0F, 0u);
  EXPECT_TRUE(rec->scroll & KVTC_SCROLL_CANLEFT);
  EXPECT_TRUE(notes.empty());

  // Selecting the last tab brings its end to the visible limit.
  Send(KVTCM_SETCURSEL, 19);
  // The visible limit is half a piece width before the left scroll button, and one more piece must
  // fit after the tab. With a piece width of 14 and the button at 160, the limit is 153 and the
  // tab ends at 139.
  EXPECT_EQ(TabRect(19).right + w, rec->leftButton.left - w / 2);
  EXPECT_FALSE(rec->scroll & KVTC_SCROLL_CANRIGHT);
  EXPECT_TRUE(rec->scroll & KVTC_SCROLL_CANLEFT);
}

TEST_F(Input, AControlWithoutSizeBringsItsSelectionIntoViewOnceSized) {
  std::vector<std::u16string> many;
  for (int i = 0; i < 20; ++i) many.push_back(u"Tab" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
  ASSERT_TRUE(Make(many, 0, 0, 0, 0));
  Send(KVTCM_SETCURSEL, 19);
  // With no client area there is nothing to scroll into view, so the request is remembered. The
  // resize below carries it out and clears the flag.
  EXPECT_TRUE(Rec()->ensurePending);
  MoveWindow(tab_, 10, 20, 200, 24, TRUE);
  EXPECT_FALSE(Rec()->ensurePending);
  EXPECT_EQ(TabRect(19).right + Rec()->pieceWidth, Rec()->leftButton.left - Rec()->pieceWidth / 2);
}

TEST_F(Input, DropIndexFollowsTabMidpoints) {
  ASSERT_TRUE(Make({u"Kick", u"Snare", u"Hat"}));
  const int y = CenterY(TabRect(0));
  const int mid1 = CenterX(TabRect(1));
  struct Case {
    // The answer is the position at which a dropped item would go in. One pixel before the middle
    // of tab 1 gives 1, its middle gives 2, and 3, the tab count, means after the last tab. Points
    // outside the 400 by 24 client area give -1, so x = 399 is the last valid column.
    int x, y, want;
  } cases[] = {{0, y, 0},   {mid1 - 1, y, 1}, {mid1, y, 2}, {CenterX(TabRect(2)), y, 3},
               {399, y, 3}, {400, y, -1},     {-1, y, -1},  {mid1, 24, -1}};
  for (const Case& c : cases) EXPECT_EQ(Send(KVTCM_DROPINDEX, 0, ScreenPoint(c.x, c.y)), c.want) << c.x << "," << c.y;
}

TEST_F(Input, InsertionMarkIsACaretBetweenTabs) {
  ASSERT_TRUE(Make({u"Kick", u"Snare", u"Hat"}));
  // Showing a mark returns the index of the mark that was there before, with -1 for none.
  EXPECT_EQ(Send(KVTCM_SHOWINSERTMARK, 1), -1);
  POINT pt{};
  GetCaretPos(&pt);
  // The caret stands in the middle between the two neighbours, less one pixel: a tab ending at 60
  // and the next starting at 70 put it at 64.
  EXPECT_EQ(pt.x, (TabRect(1).left + TabRect(0).right) / 2 - 1);
  EXPECT_EQ(pt.y, 0);
  EXPECT_EQ(Send(KVTCM_SHOWINSERTMARK, 1), 1);  // already shown
  EXPECT_EQ(Send(KVTCM_SHOWINSERTMARK, 0), 1);
  GetCaretPos(&pt);
  // Before the first tab there is no left neighbour, so 0 takes its place. After the last tab,
  // totalWidth stands in for the missing right neighbour.
  EXPECT_EQ(pt.x, (TabRect(0).left + 0) / 2 - 1);
  EXPECT_EQ(Send(KVTCM_SHOWINSERTMARK, 3), 0);
  GetCaretPos(&pt);
  EXPECT_EQ(pt.x, (TabRect(2).right + Rec()->totalWidth) / 2 - 1);
  EXPECT_EQ(Send(KVTCM_HIDEINSERTMARK), 3);
  EXPECT_EQ(Rec()->insertMark, -1);
  EXPECT_EQ(Send(KVTCM_HIDEINSERTMARK), -1);
}

TEST_F(Input, TooltipWindowIsOptional) {
  ASSERT_TRUE(Make({u"Kick", u"Snare"}, 0, KVTCF_TOOLTIPS));
  EXPECT_TRUE(Rec()->tooltips);
  // Whether or not the tooltip class exists, input goes on.
  Click(CenterX(TabRect(1)), CenterY(TabRect(1)));
  EXPECT_EQ(Send(KVTCM_GETCURSEL), 1);
  // Owned popups belong to the control's top-level window.
  if (Rec()->tooltip) {
    EXPECT_EQ(GetWindow(Rec()->tooltip, GW_OWNER), parent_);
  }
}

}  // namespace
}  // namespace tab_test

namespace tab_test {
namespace {

TEST_F(Input, TheTooltipNamesTheTabsHiddenOnTheRight) {
  std::vector<std::u16string> many;
  for (int i = 0; i < 12; ++i) many.push_back(u"Tab" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
  ASSERT_TRUE(Make(many, 0, KVTCF_TOOLTIPS, 200, 24));
  if (!Rec()->tooltip) GTEST_SKIP() << "no tooltip class";
  NMTTDISPINFOW info{};
  info.hdr.hwndFrom = Rec()->tooltip;
  // The request is built by hand and sent directly, so the test needs no hovering pointer or
  // tooltip delay.
  info.hdr.code = TTN_GETDISPINFOW;
  Send(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
  // The names must be written into the structure's own buffer. lpszText started as null, so
  // equality shows that the control set it.
  ASSERT_EQ(info.lpszText, info.szText);
  const std::u16string text(info.szText);
  // "TabK, TabL" is ten characters long, so this compares the end of the list. A text shorter than
  // ten would make substr throw.
  EXPECT_EQ(text.substr(text.size() - 10), u"TabK, TabL");
  EXPECT_EQ(text.find(u"TabA"), std::u16string::npos);
}

}  // namespace
}  // namespace tab_test
