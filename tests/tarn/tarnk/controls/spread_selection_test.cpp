// The Spread's selection model: ranges, the focus cell, repaints and the
// owner's notifications.
#include <string>
#include <vector>

#include "ctl_support.h"
#include "tarnk/controls/spread.h"
#include "tarnk/controls/spread_internal.h"

namespace ctl_test {
namespace {

// Checks the selection model by calling the internal Spread_ functions directly on a grid of 20
// rows and 4 columns, then comparing the range list, the focus fields, the update rectangle and
// the WM_NOTIFY codes the parent heard. A windowed test first calls Make, which leaves the heard
// messages empty, may seed the list with SetRanges, acts, and reads back through Ranges and Codes.
// The fixture holds one grid handle and one column array, so tests that build several grids
// destroy each before making the next. The range arithmetic test needs no window.
UINT CALLBACK SelTwentyRows(tKVSPREADSOURCE*) { return 20; }

// What SelSetCell returns. Tests set it before writing a value, because the grid takes both its
// result and its repaint from this answer.
UINT g_selSetCellAnswer = 0;
std::vector<UINT> g_selSetCellKinds;
UINT CALLBACK SelSetCell(tKVSPREADSOURCE*, UINT, UINT, UINT kind, LPARAM) {
  g_selSetCellKinds.push_back(kind);
  return g_selSetCellAnswer;
}

class SpreadSelection : public ControlTest {
 protected:
  // Returns null when the window cannot be created, so callers assert on the result. The columns
  // are stored straight into the record rather than sent by message, which is why the layout has
  // to be recalculated by hand. The record points at the fixture's own arrays.
  tKVSPREAD* Make(DWORD style) {
    grid_ = Child(KVSPREAD_CLASS, u"", style, 0, 0, 400, 300);
    if (!grid_) return nullptr;
    tKVSPREADSOURCE src{};
    src.getRowCount = SelTwentyRows;
    src.setCell = SelSetCell;
    SendMessageW(grid_, 0x0419, 0, reinterpret_cast<LPARAM>(&src));
    tKVSPREAD* sp = Spread_Record(grid_);
    for (UINT i = 0; i < 4; ++i) cols_[i] = _spreadcol{80, 0, 0, 0, i, nullptr};
    sp->columns = cols_;
    sp->columnTitles = titles_;
    sp->columnCount = 4;
    Spread_RecalcLayout(sp);
    // Drains and forgets what creation and setup sent, so that Codes reports only what the test
    // itself causes.
    Pump();
    Clear();
    return sp;
  }
  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const Heard& h : Of(WM_NOTIFY)) codes.push_back(h.code);
    return codes;
  }
  // The list stores pointers to ranges. They are copied out by value, so a result stays usable
  // after the list changes.
  static std::vector<tKVSPREADRANGE> Ranges(const tKVSPREAD* sp) {
    std::vector<tKVSPREADRANGE> out;
    for (LONG i = 0; i < sp->ranges->count; ++i) out.push_back(*static_cast<tKVSPREADRANGE**>(sp->ranges->items)[i]);
    return out;
  }
  // Replaces the list without going through the selection functions, so the focus cell stays where
  // it was. The current range must be reset because it may point at an item just deleted. Index -1
  // appends, keeping the order given.
  static void SetRanges(tKVSPREAD* sp, std::initializer_list<tKVSPREADRANGE> ranges) {
    KvList_DeleteList(sp->ranges, 0, -1, FALSE);
    for (const tKVSPREADRANGE& r : ranges) KvList_AllocAndInsertItem(sp->ranges, &r, sizeof r, -1, nullptr);
    sp->currentRange = nullptr;
  }
  HWND grid_ = nullptr;
  _spreadcol cols_[4]{};
  WCHAR titles_[2]{};
};

// Compares the corners literally: {8,1,3,1} and {3,1,8,1} cover the same cells but are not the
// same here, which lets tests check a range's direction.
bool SameRange(const tKVSPREADRANGE& a, const tKVSPREADRANGE& b) {
  return a.row1 == b.row1 && a.column1 == b.column1 && a.row2 == b.row2 && a.column2 == b.column2;
}

TEST(SpreadRanges, ContainsWholeRowsColumnsAndEverything) {
  constexpr UINT H = KVSPREAD_HEADER;
  // A header value in place of a column means whole rows, so {2,H,5,H} contains row 5 at column
  // 900. In place of a row it means whole columns, and a corner with both means everything.
  // Corners may come in either order: {8,3,3,1} covers rows 3 to 8 and columns 1 to 3.
  struct Case {
    tKVSPREADRANGE range;
    UINT row, column;
    BOOL in;
  } cases[] = {
      {{2, H, 5, H}, 2, 0, TRUE},      {{2, H, 5, H}, 5, 900, TRUE}, {{2, H, 5, H}, 6, 0, FALSE},
      {{H, 3, H, 3}, 999, 3, TRUE},    {{H, 3, H, 3}, 0, 4, FALSE},  {{H, H, 0, 0}, 77, 88, TRUE},
      {{0, 0, H, H}, 77, 88, TRUE},    {{8, 3, 3, 1}, 5, 2, TRUE},   {{8, 3, 3, 1}, 9, 2, FALSE},
      {{8, 3, 3, 1}, 5, 0, FALSE},     {{4, 1, 4, 1}, 4, 1, TRUE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Spread_RangeContains(c.row, c.column, &c.range), c.in)
        << c.range.row1 << "," << c.range.column1 << "," << c.range.row2 << "," << c.range.column2 << " @ " << c.row
        << "," << c.column;
  UINT r1, c1, r2, c2;
  // One header value is enough to open the columns to 0 through KVSPREAD_END, even though the
  // other corner names column 1. The rows are merely put in order, 7 and 2 becoming 2 and 7.
  const tKVSPREADRANGE whole{7, H, 2, 1};
  Spread_GetRangeBounds(&whole, &r1, &c1, &r2, &c2);
  EXPECT_EQ(r1, 2u);
  EXPECT_EQ(r2, 7u);
  EXPECT_EQ(c1, 0u);
  EXPECT_EQ(c2, KVSPREAD_END);
}

TEST_F(SpreadSelection, CtrlRemovalSplitsShrinksAndDrops) {
  tKVSPREAD* sp = Make(KVSPS_HEADERROW);
  ASSERT_TRUE(sp);
  SetRanges(sp, {{3, 1, 8, 1}, {12, 2, 12, 2}});
  Spread_RemoveCellFromRange(sp, Spread_FindRange(sp, 5, 1), 5, 1);
  std::vector<tKVSPREADRANGE> r = Ranges(sp);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE(SameRange(r[0], {3, 1, 4, 1}));
  // The first piece stays in the split range's place, while the second goes to the end of the
  // list, after the range at row 12.
  EXPECT_TRUE(SameRange(r[2], {6, 1, 8, 1}));
  // Upward ranges shrink and split towards their first row.
  SetRanges(sp, {{8, 1, 3, 1}});
  // Row 8 is where this upward range starts, so it shrinks to 7 through 3. Taking out row 5 next
  // leaves 7 to 6 and 4 to 3, both still upward.
  Spread_RemoveCellFromRange(sp, Spread_FindRange(sp, 8, 1), 8, 1);
  EXPECT_TRUE(SameRange(Ranges(sp)[0], {7, 1, 3, 1}));
  Spread_RemoveCellFromRange(sp, Spread_FindRange(sp, 5, 1), 5, 1);
  r = Ranges(sp);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(SameRange(r[0], {7, 1, 6, 1}));
  EXPECT_TRUE(SameRange(r[1], {4, 1, 3, 1}));
  // A single-row range goes, and the current range with it.
  SetRanges(sp, {{3, 1, 8, 1}, {12, 2, 12, 2}});
  // Made current on purpose: dropping the range must also clear this pointer, or it would refer to
  // a deleted item.
  sp->currentRange = Spread_FindRange(sp, 12, 2);
  Spread_RemoveCellFromRange(sp, sp->currentRange, 12, 2);
  EXPECT_EQ(Ranges(sp).size(), 1u);
  EXPECT_EQ(sp->currentRange, nullptr);
  // Keeping one range drops the others around it.
  SetRanges(sp, {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
  Spread_KeepOnlyRange(sp, Spread_FindRange(sp, 2, 2));
  r = Ranges(sp);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(SameRange(r[0], {2, 2, 2, 2}));
}

TEST_F(SpreadSelection, ExtendingFollowsTheStyleAndNotifies) {
  // Each case extends from cell (1,1). With target (4,3), the header-row style alone moves only
  // the row, the header-column style only the column, and both move both. Owner ranges hold the
  // column at 1 even with both styles.
  struct Case {
    DWORD style, exflags;
    UINT row, column;
    tKVSPREADRANGE want;
  } cases[] = {
      {KVSPS_HEADERROW, 0, 4, 3, {1, 1, 4, 1}},
      {KVSPS_HEADERCOLUMN, 0, 4, 3, {1, 1, 1, 3}},
      {KVSPS_HEADERROW | KVSPS_HEADERCOLUMN, 0, 4, 3, {1, 1, 4, 3}},
      {KVSPS_HEADERROW | KVSPS_HEADERCOLUMN, KVSPX_OWNERRANGES, 4, 3, {1, 1, 4, 1}},
      // A column header target lands on the top row unless whole columns.
      {KVSPS_HEADERROW | KVSPS_HEADERCOLUMN, 0, KVSPREAD_HEADER, 3, {1, 1, 0, 3}},
  };
  for (const Case& c : cases) {
    tKVSPREAD* sp = Make(c.style);
    ASSERT_TRUE(sp);
    sp->extendedFlags = c.exflags;
    Spread_SetFocusCell(sp, 1, 1, TRUE);
    // Setting the focus cell sends notifications of its own, which must not be counted with those
    // of the extension.
    Clear();
    Spread_ExtendSelection(sp, c.row, c.column);
    EXPECT_TRUE(SameRange(*sp->currentRange, c.want)) << c.style;
    EXPECT_EQ(Codes(), std::vector<int>{11});
    EXPECT_EQ(sp->editState, static_cast<DWORD>(KVSPE_MULTI));
    // The same target again changes nothing and says nothing.
    Clear();
    Spread_ExtendSelection(sp, c.row, c.column);
    EXPECT_TRUE(Codes().empty());
    DestroyWindow(grid_);
  }
}

TEST_F(SpreadSelection, FocusCellMovesSelectsAndTellsTheOwner) {
  tKVSPREAD* sp = Make(KVSPS_HEADERROW | KVSPS_HEADERCOLUMN);
  ASSERT_TRUE(sp);
  SetRanges(sp, {{1, 1, 2, 2}, {5, 0, 6, 0}});
  Spread_SetFocusCell(sp, 3, 2, TRUE);
  // Code 1 reports the focus move and code 11 the selection change, in that order.
  EXPECT_EQ(Codes(), (std::vector<int>{1, 11}));
  std::vector<tKVSPREADRANGE> r = Ranges(sp);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(SameRange(r[0], {3, 2, 3, 2}));
  EXPECT_EQ(sp->anchorRow, 3u);
  // Compares pointers: the current range must be the list's own item, not a copy.
  EXPECT_EQ(sp->currentRange, Spread_FindRange(sp, 3, 2));
  // The same cell again: nothing to say.
  Clear();
  Spread_SetFocusCell(sp, 3, 2, TRUE);
  EXPECT_TRUE(Codes().empty());
  // Without selecting, only the focus moves.
  Spread_SetFocusCell(sp, 4, 0, FALSE);
  EXPECT_EQ(Codes(), std::vector<int>{1});
  EXPECT_TRUE(SameRange(Ranges(sp)[0], {3, 2, 3, 2}));
  const tKVSPREADNOTIFY* n = &sp->notifyRecord;
  EXPECT_EQ(n->row, 4u);
  EXPECT_EQ(n->column, 0u);
  EXPECT_EQ(n->x, -1);
  // The focus cell now lies in no range: it stands alone.
  const tKVSPREADRANGE alone = Spread_FocusRange(sp);
  EXPECT_TRUE(SameRange(alone, {4, 0, 4, 0}));
}

TEST_F(SpreadSelection, CornerAndHeadersFollowTheSelectionUnit) {
  constexpr UINT H = KVSPREAD_HEADER;
  // Multiple selection: the corner selects everything, a second click goes
  // back to the top-left cell.
  tKVSPREAD* sp = Make(KVSPS_HEADERROW | KVSPS_HEADERCOLUMN);
  ASSERT_TRUE(sp);
  Spread_SetFocusCell(sp, H, H, TRUE);
  EXPECT_TRUE(Spread_IsSelected(sp, 19, 3));
  EXPECT_TRUE(Spread_IsColumnHeaderSelected(2, sp));
  // The same call gives a different result because everything is already selected, so the two
  // calls must stay in this order.
  Spread_SetFocusCell(sp, H, H, TRUE);
  EXPECT_EQ(sp->focusRow, 0u);
  EXPECT_EQ(sp->focusColumn, 0u);
  // Cell (1,0) was covered by the full selection, so this shows that it really collapsed.
  EXPECT_FALSE(Spread_IsSelected(sp, 1, 0));
  DestroyWindow(grid_);
  struct Case {
    DWORD style;
    UINT row, column, wantRow, wantColumn;
  } cases[] = {
      {0, H, H, 0, 0},                                  // single selection: the corner is the top-left cell
      {0, H, 2, 0, 2},                                  // a column header: the top row
      {KVSPS_COLUMNUNIT, H, 2, H, 2},                   // whole columns
      {KVSPS_ROWUNIT, 7, 2, 7, H},                      // whole rows
      {0, 7, H, 7, 0},                                  // a row header: the first column
  };
  for (const Case& c : cases) {
    sp = Make(c.style);
    ASSERT_TRUE(sp);
    Spread_SetFocusCell(sp, c.row, c.column, TRUE);
    EXPECT_EQ(sp->focusRow, c.wantRow) << c.style;
    EXPECT_EQ(sp->focusColumn, c.wantColumn) << c.style;
    DestroyWindow(grid_);
  }
}

TEST_F(SpreadSelection, HeaderHighlightsAndWholeColumns) {
  constexpr UINT H = KVSPREAD_HEADER;
  tKVSPREAD* sp = Make(KVSPS_HEADERROW | KVSPS_HEADERCOLUMN);
  ASSERT_TRUE(sp);
  // Column 2 is selected whole, column 1 only in rows 4 to 6. That is enough to light column 1's
  // header but not to count as a whole column.
  SetRanges(sp, {{H, 2, H, 2}, {4, 1, 6, 1}});
  EXPECT_TRUE(Spread_IsWholeColumnSelected(sp, 2));
  EXPECT_FALSE(Spread_IsWholeColumnSelected(sp, 1));
  EXPECT_TRUE(Spread_IsRowHeaderSelected(15, sp));  // a whole column lights every row header
  EXPECT_TRUE(Spread_IsColumnHeaderSelected(1, sp));
  EXPECT_FALSE(Spread_IsColumnHeaderSelected(3, sp));
  // Everything first stops the whole-column scan.
  SetRanges(sp, {{H, H, H, H}, {H, 2, H, 2}});
  EXPECT_FALSE(Spread_IsWholeColumnSelected(sp, 2));
}

TEST_F(SpreadSelection, RowRefreshIsQueuedOnceAndValuesRepaint) {
  tKVSPREAD* sp = Make(0);
  ASSERT_TRUE(sp);
  // Flag 0x08 posts message 1050 (0x041A), the row refresh. The second call comes while the first
  // message is still queued and must not add another.
  Spread_InvalidateCell(sp, 2, 1, 0x08);
  Spread_InvalidateCell(sp, 3, 1, 0x08);
  MSG msg;
  int queued = 0;
  while (PeekMessageW(&msg, grid_, 1050, 1050, PM_REMOVE)) ++queued;
  EXPECT_EQ(queued, 1);
  // Flags 0x61 repaint from the origin to the cell.
  ValidateRect(grid_, nullptr);
  Spread_InvalidateCell(sp, 2, 1, 0x61);
  RECT update{};
  ASSERT_TRUE(GetUpdateRect(grid_, &update, FALSE));
  RECT band{};
  Spread_GetColumnBand(sp, 1, &band);
  EXPECT_EQ(update.left, 0);
  EXPECT_EQ(update.top, 0);
  EXPECT_EQ(update.right, band.right + 2);
  // setCell's answer decides the repaint and the result.
  g_selSetCellKinds.clear();
  // An answer of 0 makes the setter return false; 2 makes it return true and repaints the full
  // width of the cell area, not just the changed cell.
  g_selSetCellAnswer = 0;
  EXPECT_FALSE(Spread_SetFocusCellValue(sp, reinterpret_cast<LPARAM>(u"x"), 3));
  g_selSetCellAnswer = 2;
  ValidateRect(grid_, nullptr);
  EXPECT_TRUE(Spread_SetCellValue(sp, 4, 2, reinterpret_cast<LPARAM>(u"x"), 3));
  ASSERT_TRUE(GetUpdateRect(grid_, &update, FALSE));
  EXPECT_EQ(update.left, sp->cellArea.left);
  EXPECT_EQ(update.right, sp->cellArea.right);
  // The callback is asked once per write, the refused one included, and receives the kind
  // unchanged.
  EXPECT_EQ(g_selSetCellKinds, (std::vector<UINT>{3, 3}));
}

TEST_F(SpreadSelection, ColumnMoveNotificationCarriesBothColumns) {
  tKVSPREAD* sp = Make(0);
  ASSERT_TRUE(sp);
  // Static so that the lambda, which captures nothing, can write to it. The record is copied while
  // the message is being handled, since lParam is only a pointer to it.
  static tKVSPREADNOTIFYMOVE seen;
  onHeard = [](const Heard& h) {
    if (h.msg == WM_NOTIFY && h.code == 14) seen = *reinterpret_cast<const tKVSPREADNOTIFYMOVE*>(h.lParam);
  };
  // Source column 3 and target column 1: the target arrives in the ordinary column field, the
  // source in sourceColumn, and the row reads as the header.
  Spread_NotifyColumnMove(sp, 14, 120, 10, 3, 1);
  // Removed before the test ends so that later messages, such as those from teardown, do not reach
  // it.
  onHeard = nullptr;
  EXPECT_EQ(seen.hdr.hwndFrom, grid_);
  EXPECT_EQ(seen.row, KVSPREAD_HEADER);
  EXPECT_EQ(seen.column, 1u);
  EXPECT_EQ(seen.sourceColumn, 3u);
  EXPECT_EQ(seen.one, 1u);
  EXPECT_EQ(seen.x, 120);
}

}  // namespace
}  // namespace ctl_test
