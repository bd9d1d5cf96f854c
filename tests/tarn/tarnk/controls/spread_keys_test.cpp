// The Spread's keys and scroll bars.
#include <vector>

#include "ctl_support.h"
#include "platform/window/scrollbar.h"
#include "tarnk/controls/spread.h"
#include "tarnk/controls/spread_internal.h"

namespace ctl_test {
namespace {

// Checks how keys, scroll bar codes and the drag timer move the focus, the scroll position and the
// selection of a Spread with twenty rows. Make builds a window and writes the columns straight
// into its record, then recalculates the layout, as no column message does it here. The step and
// scroll functions are also called on their own with plain numbers, while the other tests send
// messages to the window and read the record afterwards.
UINT CALLBACK KeysTwentyRows(tKVSPREADSOURCE*) { return 20; }
// Grows across tests, since every Make installs the filter that fills it; a test that reads it
// must clear it right before its key.
std::vector<UINT> g_keysFiltered;
// Answering 0 leaves the key to the Spread: the focus table runs through this same filter and its
// keys still move the focus.
int CALLBACK KeysFilter(tKVSPREADSOURCE*, const tKVSPREADRANGE*, UINT, WPARAM key, LPARAM) {
  g_keysFiltered.push_back(static_cast<UINT>(key));
  return 0;
}

class SpreadKeys : public ControlTest {
 protected:
  // Returns null if the window can't be created. A further call overwrites grid_, so a test that
  // loops must destroy the previous window itself.
  tKVSPREAD* Make(DWORD style, UINT columns, bool appendRow) {
    grid_ = Child(KVSPREAD_CLASS, u"", style, 0, 0, 400, 300);
    if (!grid_) return nullptr;
    tKVSPREADSOURCE src{};
    src.getRowCount = KeysTwentyRows;
    src.filter = KeysFilter;
    SendMessageW(grid_, 0x0419, 0, reinterpret_cast<LPARAM>(&src));
    tKVSPREAD* sp = Spread_Record(grid_);
    for (UINT i = 0; i < 4; ++i) cols_[i] = _spreadcol{80, 0, 0, 0, i, nullptr};
    sp->columns = cols_;
    sp->columnTitles = titles_;
    sp->columnCount = columns;
    // False removes the extra row after the last one; true leaves the flag as the control has set
    // it.
    if (!appendRow) sp->stateFlags &= ~KVSPF_APPENDROW;
    Spread_RecalcLayout(sp);
    Pump();
    return sp;
  }
  HWND grid_ = nullptr;
  _spreadcol cols_[4]{};
  WCHAR titles_[2]{};
};

TEST(SpreadSteps, BackAndForward) {
  constexpr UINT H = KVSPREAD_HEADER;
  EXPECT_EQ(Spread_StepBack(0, 1, 0, FALSE), 0u);
  EXPECT_EQ(Spread_StepBack(0, 1, 0, TRUE), H);
  EXPECT_EQ(Spread_StepBack(H, 1, 0, TRUE), H);  // a header stays a header
  // A long step stops at row 0 even when the header is allowed; the header is reached by stepping
  // back from row 0 itself.
  EXPECT_EQ(Spread_StepBack(3, 10, 0, TRUE), 0u);
  EXPECT_EQ(Spread_StepBack(5, 2, 0, FALSE), 3u);
  EXPECT_EQ(Spread_StepForward(19, 1, 20, FALSE), 19u);
  // With 20 rows the last index is 19, and the final argument permits index 20, the append row.
  EXPECT_EQ(Spread_StepForward(19, 1, 20, TRUE), 20u);
  EXPECT_EQ(Spread_StepForward(H, 1, 20, FALSE), 0u);  // leaving the header lands on row 0
  EXPECT_EQ(Spread_StepForward(H, 5, 20, FALSE), 4u);
  EXPECT_EQ(Spread_StepForward(2, 30, 20, FALSE), 19u);
  // With no rows the result stays 0 instead of running below zero to a huge unsigned number.
  EXPECT_EQ(Spread_StepForward(0, 1, 0, FALSE), 0u);
}

TEST_F(SpreadKeys, KeysMoveTheFocusByTable) {
  constexpr UINT H = KVSPREAD_HEADER;
  // The page column shows that a page key moves by the page size but at least one row: page 5 goes
  // from 9 to 4, while pages 0 and 1 both go from 3 to 4.
  struct Case {
    const char* what;
    DWORD style;
    UINT columns;
    bool append;
    UINT fromRow, fromColumn;
    UINT key;
    DWORD page;
    UINT row, column;
  } cases[] = {
      {"up from row 0", 0, 4, true, 0, 1, VK_UP, 5, 0, 1},
      {"up from row 0, whole columns", KVSPS_COLUMNUNIT | KVSPS_HEADERROW, 4, true, 0, 1, VK_UP, 5, H, 1},
      {"down on the last row", 0, 4, false, 19, 1, VK_DOWN, 5, 19, 1},
      {"down onto the append row", 0, 4, true, 19, 1, VK_DOWN, 5, 20, 1},
      {"tab wraps to the next row", 0, 4, true, 3, 3, VK_TAB, 5, 4, 0},
      {"tab on the last row stays", 0, 4, true, 19, 3, VK_TAB, 5, 19, 0},
      {"tab in one column goes down", 0, 1, true, 3, 0, VK_TAB, 5, 4, 0},
      {"page down, page 0", 0, 4, true, 3, 0, VK_NEXT, 0, 4, 0},
      {"page down, page 1", 0, 4, true, 3, 0, VK_NEXT, 1, 4, 0},
      {"page up", 0, 4, true, 9, 0, VK_PRIOR, 5, 4, 0},
      {"left from column 0", 0, 4, true, 3, 0, VK_LEFT, 5, 3, 0},
      {"right past the last column", 0, 4, true, 3, 3, VK_RIGHT, 5, 3, 3},
      {"home", 0, 4, true, 9, 2, VK_HOME, 5, 0, 0},
      {"end", 0, 4, true, 2, 0, VK_END, 5, 19, 3},
  };
  for (const Case& c : cases) {
    tKVSPREAD* sp = Make(c.style, c.columns, c.append);
    ASSERT_TRUE(sp);
    Spread_SetFocusCell(sp, c.fromRow, c.fromColumn, TRUE);
    // Set after the focus is placed and right before the key, so the key sees the case's page and
    // not one taken from the window's size.
    sp->rowScroll.page = c.page;
    SendMessageW(grid_, WM_KEYDOWN, c.key, 0);
    EXPECT_EQ(sp->focusRow, c.row) << c.what;
    EXPECT_EQ(sp->focusColumn, c.column) << c.what;
    DestroyWindow(grid_);
  }
}

TEST_F(SpreadKeys, TypingGoesToTheFilterAndOpensNothingOnACheckBoxColumn) {
  tKVSPREAD* sp = Make(KVSPS_EDIT, 4, true);
  ASSERT_TRUE(sp);
  // The record points at cols_, so the flag takes effect although the columns are already
  // installed.
  cols_[1].flags = KVSPC_NOTYPING;
  Spread_SetFocusCell(sp, 2, 1, TRUE);
  g_keysFiltered.clear();
  SendMessageW(grid_, WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(g_keysFiltered, std::vector<UINT>{'A'});
  EXPECT_FALSE(IsWindowVisible(sp->editWindow));
  EXPECT_EQ(sp->focusRow, 2u);
}

TEST_F(SpreadKeys, ScrollBarCodesStopAtTheEnds) {
  // Range 0 to 50, position 10, page 8: a page up gives 2 and a page down 18.
  const tKVSPREADSCROLL m{0, 50, 10, 8};
  struct Case {
    WPARAM code;
    DWORD want;
  } cases[] = {
      {SB_LINEUP, 9},   {SB_LINEDOWN, 11}, {SB_PAGEUP, 2},  {SB_PAGEDOWN, 18},
      {MAKELONG(SB_THUMBTRACK, 70), 50},   {MAKELONG(SB_THUMBPOSITION, 30), 30},
      {SB_ENDSCROLL, 10},
  };
  for (const Case& c : cases) EXPECT_EQ(Spread_ScrollPosFromCode(c.code, m), c.want) << LOWORD(c.code);
  // Position 3 less a page of 8 would wrap around in unsigned arithmetic, so the lower end has to
  // be caught before subtracting.
  EXPECT_EQ(Spread_ScrollPosFromCode(SB_PAGEUP, tKVSPREADSCROLL{0, 50, 3, 8}), 0u);
  EXPECT_EQ(Spread_ScrollPosFromCode(SB_PAGEDOWN, tKVSPREADSCROLL{0, 50, 45, 8}), 50u);
  EXPECT_EQ(Spread_ScrollPosFromCode(SB_LINEDOWN, tKVSPREADSCROLL{0, 50, 50, 8}), 50u);
  // Through the window: a thumb dragged past the end stops there.
  tKVSPREAD* sp = Make(0, 4, true);
  ASSERT_TRUE(sp);
  SendMessageW(grid_, WM_VSCROLL, MAKELONG(SB_THUMBTRACK, 5000), 0);
  EXPECT_EQ(sp->rowScroll.position, sp->rowScroll.maximum);
  // Guards the check above, which would also hold if nothing could scroll and both values were 0.
  EXPECT_GT(sp->rowScroll.position, 0u);
}

TEST_F(SpreadKeys, DragTimerExtendsWholeRowsAndStopsInside) {
  constexpr UINT H = KVSPREAD_HEADER;
  tKVSPREAD* sp = Make(KVSPS_ROWUNIT | KVSPS_HEADERROW, 4, false);
  ASSERT_TRUE(sp);
  Spread_SetFocusCell(sp, 3, 1, TRUE);
  // Column 1 was asked for, but in whole-row style the focus goes to the row header.
  ASSERT_EQ(sp->focusColumn, H);
  // Sets up a drag in progress by hand. The timer number must match the one in the WM_TIMER
  // messages, which the test sends itself so that each tick is counted.
  sp->dragRect = sp->cellArea;
  sp->dragTimer = 2;
  // Below the cells: one more whole row, the column header kept.
  const POINT below = Screen(grid_, sp->cellArea.left + 20, sp->cellArea.bottom + 10);
  SetCursorPos(below.x, below.y);
  Pump();
  SendMessageW(grid_, WM_TIMER, 2, 0);
  ASSERT_TRUE(sp->currentRange);
  // Each tick outside adds one row: the selection starts at row 3, then ends at 4 and at 5.
  EXPECT_EQ(sp->currentRange->row2, 4u);
  EXPECT_EQ(sp->currentRange->column2, H);
  SendMessageW(grid_, WM_TIMER, 2, 0);
  EXPECT_EQ(sp->currentRange->row2, 5u);
  // Back inside: the timer ends.
  const POINT inside = Screen(grid_, sp->cellArea.left + 20, sp->cellArea.top + 5);
  SetCursorPos(inside.x, inside.y);
  Pump();
  SendMessageW(grid_, WM_TIMER, 2, 0);
  EXPECT_EQ(sp->dragTimer, 0u);
  // The tick that ends the timer must leave the selection as the last tick outside made it.
  EXPECT_EQ(sp->currentRange->row2, 5u);
}

}  // namespace
}  // namespace ctl_test
