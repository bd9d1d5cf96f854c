// The Spread's record and data source, its geometry and its scrolling, over
// a fake source of 1,000 rows.
#include <cstring>
#include <string>

#include "ctl_support.h"
#include "tarnk/controls/spread.h"
#include "tarnk/controls/spread_internal.h"
#include "tarnk/core/ui/uifont.h"

namespace ctl_test {
namespace {

// Sent with a source record's address in lParam, or 0 there to suspend painting. The reply to a
// record is its size in bytes.
constexpr UINT kSetSource = 0x0419;

UINT CALLBACK ThousandRows(tKVSPREADSOURCE*) { return 1000; }

// Holds the column and title arrays that the records point into. Most tests then overwrite the
// record's metrics by hand, so the expected pixels don't depend on a font.
class Spread : public ControlTest {
 protected:
  // A grid over the fake source; `h` high (client), columns as given.
  HWND Make(int w, int h, DWORD style = KVSPS_HGRID) {
    // A failed creation comes back as null for the caller to assert on, since ASSERT macros only
    // work in functions returning void.
    HWND grid = Child(KVSPREAD_CLASS, u"", style, 0, 0, w, h);
    if (!grid) return nullptr;
    // Every callback but getRowCount stays null, so the control's defaults answer for cells and
    // headers. A local record is enough because SendMessageW returns only after the control has
    // handled it.
    tKVSPREADSOURCE src{};
    src.getRowCount = ThousandRows;
    SendMessageW(grid, kSetSource, 0, reinterpret_cast<LPARAM>(&src));
    return grid;
  }
  // Installs columns of the given specs (titles "a".."z").
  void Columns(tKVSPREAD* sp, std::initializer_list<SHORT> specs, WORD flags = 0) {
    // Each title is one letter and a terminator, so column i's title starts at offset 2 * i:
    // column 1 finds "b" at offset 2. Nothing is laid out here; callers run Spread_LayoutColumns
    // or Spread_RecalcLayout afterwards.
    UINT i = 0;
    for (SHORT spec : specs) {
      cols_[i] = _spreadcol{spec, 0, flags, static_cast<WORD>(2 * i), i, nullptr};
      titles_[2 * i] = static_cast<WCHAR>(u'a' + i);
      titles_[2 * i + 1] = 0;
      ++i;
    }
    // The record borrows the fixture's arrays, so a second call replaces the columns of the first.
    sp->columns = cols_;
    sp->columnTitles = titles_;
    sp->columnCount = i;
  }
  // Room for eight columns at most; Columns doesn't check the count.
  _spreadcol cols_[8]{};
  WCHAR titles_[64]{};
};

TEST_F(Spread, ASourceIsInstalledWithItsDefaults) {
  HWND grid = Child(KVSPREAD_CLASS, u"", 0, 0, 0, 200, 100);
  ASSERT_TRUE(grid);
  tKVSPREAD* sp = Spread_Record(grid);
  EXPECT_EQ(sp->editState, static_cast<DWORD>(KVSPE_UNCONNECTED));
  EXPECT_EQ(sp->columns, sp->inlineColumns);
  EXPECT_EQ(sp->inlineColumns[3].widthSpec, 80);
  EXPECT_EQ(sp->ranges->count, 1);
  tKVSPREADSOURCE src{};
  src.getRowCount = ThousandRows;
  src.context[0] = 77;
  // Installing moves the record from unconnected to idle and asks for the row count. The caller's
  // context[0] survives, while the control fills its own context slots and points the cell text at
  // its own buffer.
  EXPECT_EQ(SendMessageW(grid, kSetSource, 0, reinterpret_cast<LPARAM>(&src)), static_cast<LRESULT>(sizeof src));
  EXPECT_EQ(sp->editState, static_cast<DWORD>(KVSPE_IDLE));
  EXPECT_EQ(sp->rowCount, 1000u);
  EXPECT_EQ(sp->source.context[0], 77u);
  EXPECT_EQ(sp->source.context[KVSPREAD_CTX_ROWCOUNT], 1000u);
  EXPECT_EQ(sp->source.context[KVSPREAD_CTX_WINDOW], reinterpret_cast<ULONG_PTR>(grid));
  EXPECT_EQ(sp->source.cell.text, sp->textBuffer);
  EXPECT_EQ(sp->source.cell.capacity, static_cast<DWORD>(KVSPREAD_TEXTMAX));
  // Defaults stand in for null callbacks: row numbers count from 1.
  const tKVSPREADCELL* head = sp->source.getHeaderCell(&sp->source, 41, KVSPREAD_HEADER, 0);
  EXPECT_EQ(std::u16string(head->text), u"42");
  // Row 1000 is one past the last of the zero-based rows, so its header is empty instead of
  // "1001".
  EXPECT_EQ(sp->source.getHeaderCell(&sp->source, 1000, KVSPREAD_HEADER, 0)->length, 0u);
  EXPECT_EQ(sp->source.getCell(&sp->source, 3, 1, 0)->length, 0u);
  // The ranges differ only in their last column. The default filter answers WM_COPY with 0 for the
  // single column and 1 for the wider range.
  const tKVSPREADRANGE oneColumn{2, 1, 9, 1}, twoColumns{2, 1, 9, 2};
  EXPECT_EQ(sp->source.filter(&sp->source, &oneColumn, WM_COPY, 0, 0), 0);
  EXPECT_EQ(sp->source.filter(&sp->source, &twoColumns, WM_COPY, 0, 0), 1);
  // A null record suspends painting.
  SendMessageW(grid, kSetSource, 0, 0);
  EXPECT_EQ(sp->editState, static_cast<DWORD>(KVSPE_SUSPENDED));
  EXPECT_EQ(SendMessageW(grid, WM_SETTEXT, 0, 0), 0);
  // The in-place edit exists (style 0x4 by default off here) only when asked.
  EXPECT_EQ(sp->editWindow, nullptr);
  HWND editing = Child(KVSPREAD_CLASS, u"", KVSPS_EDIT, 0, 0, 200, 100);
  ASSERT_TRUE(editing);
  HWND edit = Spread_Record(editing)->editWindow;
  ASSERT_TRUE(edit);
  EXPECT_EQ(GetDlgCtrlID(edit), KVSPREAD_EDITID);
  // DLGC_WANTALLKEYS keeps a dialog from taking keys such as Enter, Escape and Tab away from the
  // edit.
  EXPECT_TRUE(SendMessageW(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS);
}

// A positive spec counts eighths of a digit's width; a negative one is a share, in thousandths, of
// what the fixed columns leave over.
TEST_F(Spread, WidthSpecsShareTheWidth) {
  HWND grid = Make(448, 200);
  ASSERT_TRUE(grid);
  tKVSPREAD* sp = Spread_Record(grid);
  // 400 pixels for the columns, whatever the scroll bars take.
  RECT client;
  GetClientRect(grid, &client);
  sp->rowHeaderWidth = client.right - 400;
  // With digits 8 pixels wide, one eighth is one pixel, so a spec of 80 gives 80 pixels.
  sp->digitSize.cx = 8;
  struct Case {
    std::initializer_list<SHORT> specs;
    WORD flags;
    DWORD style;
    std::vector<int> widths;
  } cases[] = {
      {{80, 80, 80, 80}, 0, 0, {80, 80, 80, 80}},                       // 320 of 400: the rest stays empty
      {{80, 80, -500}, 0, 0, {80, 80, 120}},                            // half of the 240 left
      {{80, -250, -750}, 0, 0, {80, 80, 240}},                          // shares of 320
      {{80, 80}, KVSPC_STRETCH, 0, {80, 320}},                          // the last stretch column takes it all
      {{80, 80}, 0, KVSPS_LASTCOLUMNSTRETCH, {80, 320}},
      {{240, 240, -500}, 0, 0, {240, 240, 0}},                          // fixed ones overflow
      {{240, 240, 80}, KVSPC_STRETCH, 0, {240, 240, 160}},              // overflow: the tail fills the view
  };
  // One record serves all cases, so columns, flags and style must be set before each layout. In
  // the last case 240 + 240 already exceeds 400, and the final column grows from 80 to 160 so that
  // it and its neighbour fill 240 + 160 = 400.
  for (const Case& c : cases) {
    Columns(sp, c.specs, c.flags);
    sp->controlStyle = c.style;
    Spread_LayoutColumns(sp);
    for (size_t i = 0; i < c.widths.size(); ++i) EXPECT_EQ(sp->columns[i].width, c.widths[i]) << i;
  }
  // A divider drag snaps to whole eighths of a digit.
  Columns(sp, {80, -500});
  sp->controlStyle = 0;
  sp->digitSize.cx = 7;
  Spread_LayoutColumns(sp);
  // 37 pixels are 37 * 8 / 7 = 42.3 eighths, stored as 42; going back, 42 * 7 / 8 = 36.75 rounds
  // to 37.
  Spread_SetColumnPixelWidth(sp, &sp->columns[0], 37);
  EXPECT_EQ(sp->columns[0].widthSpec, 42);
  EXPECT_EQ(sp->columns[0].width, 37);
  // A share column scales its spec by new width over old width, so the old width has to be read
  // before the drag.
  const int before = sp->columns[1].width;
  Spread_SetColumnPixelWidth(sp, &sp->columns[1], before / 2);
  EXPECT_EQ(sp->columns[1].widthSpec, Spread_MulDiv(-500, before / 2, before));  // about -250
  // A drag to zero stops at -1, because a spec of 0 would no longer mark the column as a share.
  Spread_SetColumnPixelWidth(sp, &sp->columns[1], 0);
  EXPECT_EQ(sp->columns[1].widthSpec, -1);
}

TEST_F(Spread, PointsMapToCellsAndCellsToBands) {
  HWND grid = Make(448, 200);
  tKVSPREAD* sp = Spread_Record(grid);
  Columns(sp, {80, 80, 80, 80});
  sp->rowHeaderWidth = 48;
  sp->columnHeaderHeight = 20;
  sp->rowHeight = 18;
  sp->digitSize.cx = 8;
  Spread_LayoutColumns(sp);
  Spread_UpdateAreas(sp);
  // Column 0 starts one pixel after the 48-pixel header and covers 49 to 128, column 1 covers 129
  // to 208. Past the last column the result is the column count, 4.
  struct X {
    int x;
    UINT column;
  } xs[] = {{48, KVSPREAD_HEADER}, {49, 0}, {128, 0}, {129, 1}, {368, 3}, {369, 4}};
  for (const X& c : xs) EXPECT_EQ(Spread_ColumnFromX(sp, c.x), c.column) << c.x;
  EXPECT_EQ(Spread_RowFromY(sp, 20), KVSPREAD_HEADER);
  EXPECT_EQ(Spread_RowFromY(sp, 21), 0u);
  EXPECT_EQ(Spread_RowFromY(sp, 20 + 18 * 1200), 1200u);  // past the last row: callers check
  // The point lies 28 pixels below the header, 10 into row 1. That is past the middle of its 18
  // pixels, so the insertion goes before row 2.
  EXPECT_EQ(Spread_InsertRowFromY(sp, 20 + 18 + 10), 2u);
  RECT band{};
  EXPECT_TRUE(Spread_GetColumnBand(sp, 1, &band));
  // A band's edges lie one less than the full size apart: 208 - 129 = 79 for a width of 80, and 73
  // - 56 = 17 for a row height of 18.
  EXPECT_EQ(band.left, 129);
  EXPECT_EQ(band.right, 208);
  EXPECT_TRUE(Spread_GetRowBand(sp, 2, &band));
  EXPECT_EQ(band.top, 56);
  EXPECT_EQ(band.bottom, 73);
  // A frozen column stays; scrolled columns before the first one vanish.
  sp->frozenColumns = 1;
  sp->columnScroll.position = 2;
  EXPECT_EQ(Spread_ColumnFromX(sp, 129), 2u);
  EXPECT_FALSE(Spread_GetColumnBand(sp, 1, &band));
  // The delta is how far the content moves. Going back from column 2 to 1 shifts it right by
  // column 1's 80 pixels; going from 1 to 3 shifts it left by two columns.
  EXPECT_EQ(Spread_ColumnScrollDelta(sp, 2, 1), 80);
  EXPECT_EQ(Spread_ColumnScrollDelta(sp, 1, 3), -160);
  sp->rowScroll.position = 5;
  EXPECT_FALSE(Spread_GetRowBand(sp, 4, &band));
}

TEST_F(Spread, MetricsFollowTheFont) {
  HWND grid = Make(400, 200);
  tKVSPREAD* sp = Spread_Record(grid);
  Columns(sp, {80, 80});
  titles_[2] = u'b';
  // Overwrites column 1's title at offset 2. The 20 bytes are nine characters and the terminator,
  // and the line break makes the header two lines high.
  std::memcpy(titles_ + 2, u"two\nlines", 20);
  SendMessageW(grid, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(100)), 0);
  ASSERT_TRUE(Spread_RecalcLayout(sp));
  SIZE zero{};
  KvGetTextExtent(KvGetUIFont(100), u"0", 1, &zero);
  EXPECT_EQ(sp->digitSize.cx, zero.cx);
  EXPECT_EQ(sp->rowHeight, zero.cy + 3);
  EXPECT_EQ(sp->columnHeaderHeight, 2 * zero.cy + 4);
  EXPECT_EQ(sp->rowHeaderWidth, 5 * zero.cx + 8);  // 10000 has five digits
  EXPECT_EQ(sp->layoutDirty, 0u);
  sp->rowNumberDigits = 0;
  sp->stateFlags |= KVSPF_NOCOLUMNHEADER;
  Spread_RecalcLayout(sp);
  EXPECT_EQ(sp->rowHeaderWidth, 0);
  EXPECT_EQ(sp->columnHeaderHeight, 0);
  struct D {
    // Zero still takes one digit. The ten-digit values catch a count that multiplies a 32-bit
    // power of ten once too often.
    UINT v;
    int digits;
  } ds[] = {{0, 1}, {9, 1}, {10, 2}, {99999, 5}, {999999999, 9}, {1000000000, 10}, {0xFFFFFFFF, 10}};
  for (const D& d : ds) EXPECT_EQ(Spread_CountDigits(d.v), d.digits) << d.v;
  _spreadcol moved[5];
  for (UINT i = 0; i < 5; ++i) moved[i] = _spreadcol{0, 0, 0, 0, i, nullptr};
  // Moves two columns starting at index 3 to the front, giving 3, 4, 0, 1, 2. The target index
  // counts positions before the move, so 5 in the second call means the end and restores the
  // order.
  Spread_MoveColumns(moved, 5, 3, 2, 0);
  EXPECT_EQ(moved[0].id, 3u);
  EXPECT_EQ(moved[1].id, 4u);
  EXPECT_EQ(moved[2].id, 0u);
  Spread_MoveColumns(moved, 5, 0, 2, 5);
  EXPECT_EQ(moved[3].id, 3u);
  EXPECT_EQ(moved[4].id, 4u);
}

TEST_F(Spread, ScrollModelsAndTheScrollBars) {
  HWND grid = Make(448, 200, KVSPS_HGRID | WS_VSCROLL | WS_HSCROLL);
  tKVSPREAD* sp = Spread_Record(grid);
  sp->rowCount = 100;
  sp->stateFlags &= ~KVSPF_APPENDROW;
  sp->rowHeight = 18;
  tKVSPREADSCROLL rows{};
  // 180 pixels hold ten rows of 18, so the last top row is 100 - 10 = 90, while a page advances by
  // nine.
  EXPECT_EQ(Spread_CalcRowScroll(sp, &rows, 0, 180), 0);
  EXPECT_EQ(rows.page, 9u);
  EXPECT_EQ(rows.maximum, 90u);
  sp->rowScroll = rows;
  Spread_ApplyScrollInfo(sp, SB_VERT, sp->rowScroll);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(grid, SB_VERT, &si);
  // Windows lets a thumb reach nMax - nPage + 1, so a maximum of 90 with a page of 9 needs nMax
  // 98.
  EXPECT_EQ(si.nMax, 98);
  EXPECT_EQ(si.nPage, 9u);
  // Pixel distances, clamped to 8192.
  EXPECT_EQ(Spread_RowScrollDelta(sp, 0, 10), -180);
  EXPECT_EQ(Spread_RowScrollDelta(sp, 10, 0), 180);
  // 1,000 rows of 18 pixels would be 18,000, well past the clamp.
  EXPECT_EQ(Spread_RowScrollDelta(sp, 0, 1000), -8192);
  EXPECT_EQ(Spread_RowScrollDelta(sp, 1000, 0), 8192);
  // Small grids.
  struct Small {
    UINT rows;
    int height;
    DWORD page, maximum;
  } smalls[] = {{1, 180, 9, 0}, {2, 10, 1, 1}, {1, 10, 0, 0}};
  // A single row never scrolls, even when it is taller than the view. With two rows in 10 pixels
  // the page is still 1, so the second row can be reached.
  for (const Small& s : smalls) {
    sp->rowCount = s.rows;
    tKVSPREADSCROLL m{};
    Spread_CalcRowScroll(sp, &m, 0, s.height);
    EXPECT_EQ(m.page, s.page) << s.rows << " " << s.height;
    EXPECT_EQ(m.maximum, s.maximum) << s.rows << " " << s.height;
  }
  // A row height of zero is raised to 1 in the record itself, not just for this calculation.
  sp->rowHeight = 0;
  tKVSPREADSCROLL m{};
  Spread_CalcRowScroll(sp, &m, 0, 10);
  EXPECT_EQ(sp->rowHeight, 1);
}

TEST_F(Spread, ScrollingToACellAndIntoView) {
  HWND grid = Make(448, 200, KVSPS_HGRID | WS_VSCROLL);
  tKVSPREAD* sp = Spread_Record(grid);
  Columns(sp, {80, 80, 80, 80, 80, 80});
  sp->digitSize.cx = 8;
  sp->rowHeight = 18;
  sp->rowHeaderWidth = 48;
  sp->columnHeaderHeight = 20;
  sp->frozenColumns = 1;
  // Spread_RecalcLayout leaves this field at 0, so clearing it presents the hand-set sizes as the
  // finished layout.
  sp->layoutDirty = 0;
  Spread_LayoutColumns(sp);
  Spread_UpdateAreas(sp);
  Spread_UpdateScrollBars(sp);
  const DWORD page = sp->rowScroll.page;
  ASSERT_GT(page, 0u);
  // KVSPREAD_HEADER as the column leaves the columns alone. A row below the view scrolls just far
  // enough to be the last one of the page; row 10, then above the view, becomes the top row.
  Spread_EnsureVisible(sp, 50, KVSPREAD_HEADER);
  EXPECT_EQ(sp->rowScroll.position, 50 - page);
  Spread_EnsureVisible(sp, 10, KVSPREAD_HEADER);
  EXPECT_EQ(sp->rowScroll.position, 10u);
  Spread_EnsureVisible(sp, 5000, KVSPREAD_HEADER);  // clamped to the last row
  EXPECT_EQ(sp->rowScroll.position, sp->rowScroll.maximum);
  // A frozen column never moves the first scrolled column.
  const DWORD first = sp->columnScroll.position;
  Spread_EnsureVisible(sp, KVSPREAD_HEADER, 0);
  EXPECT_EQ(sp->columnScroll.position, first);
  // Six columns of 80 need 480 pixels, more than the 448-pixel window has, so the last one must be
  // scrolled to.
  Spread_EnsureVisible(sp, KVSPREAD_HEADER, 5);
  EXPECT_GT(sp->columnScroll.position, first);
  // Scrolling to where the view is already touches nothing.
  SCROLLINFO before{};
  before.cbSize = sizeof before;
  before.fMask = SIF_ALL;
  GetScrollInfo(grid, SB_VERT, &before);
  const tKVSPREADSCROLL rows = sp->rowScroll;
  Spread_ScrollTo(sp, sp->rowScroll.position, sp->columnScroll.position, TRUE);
  EXPECT_EQ(std::memcmp(&rows, &sp->rowScroll, sizeof rows), 0);
  Spread_ScrollTo(sp, 3, KVSPREAD_END, TRUE);
  EXPECT_EQ(sp->rowScroll.position, 3u);
  // The bar is read back from Windows to show that the thumb moved along with the record's
  // position.
  SCROLLINFO after{};
  after.cbSize = sizeof after;
  after.fMask = SIF_ALL;
  GetScrollInfo(grid, SB_VERT, &after);
  EXPECT_EQ(after.nPos, 3);
}

}  // namespace
}  // namespace ctl_test
