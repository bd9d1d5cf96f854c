// Spread painting against golden images, over a fake 1,000-row source.
#include <cstring>
#include <string>

#include "ctl_support.h"
#include "tarnk/controls/spread.h"
#include "tarnk/controls/spread_internal.h"

namespace ctl_test {
namespace {

UINT CALLBACK PaintRows(tKVSPREADSOURCE*) { return 1000; }

tKVSPREADCELL* CALLBACK PaintGetCell(tKVSPREADSOURCE* src, UINT row, UINT column, UINT) {
  std::u16string t;
  src->cell.format = 0;
  if (column == 2) {
    // A check-box column: every other row checked.
    src->cell.format = (0x8u | 0x1u | (row % 2 ? 0x400u : 0u)) << 16 | 1u;
    t = u"on";
  } else if (column == 3) {
    t = u"a long text that cannot fit";
  } else {
    t = u"r";
    for (char c : std::to_string(row)) t += static_cast<char16_t>(c);
    t += u'c';
    for (char c : std::to_string(column)) t += static_cast<char16_t>(c);
  }
  std::memcpy(src->textBuffer, t.c_str(), (t.size() + 1) * sizeof(WCHAR));
  src->cell.text = src->textBuffer;
  src->cell.length = static_cast<DWORD>(t.size());
  src->cell.imageWidth = 0;
  src->cell.image = nullptr;
  return &src->cell;
}

class SpreadPaint : public ControlTest {
 protected:
  void Make(DWORD style) {
    grid_ = Child(KVSPREAD_CLASS, u"", style, 0, 0, 360, 160);
    ASSERT_TRUE(grid_);
    tKVSPREADSOURCE src{};
    src.getRowCount = PaintRows;
    src.getCell = PaintGetCell;
    SendMessageW(grid_, 0x0419, 0, reinterpret_cast<LPARAM>(&src));
    sp_ = Spread_Record(grid_);
    static const char16_t kTitles[] = u"Name\0Level\nof\nthe part\0On\0Notes";
    std::memcpy(titles_, kTitles, sizeof kTitles);
    cols_[0] = _spreadcol{64, 0, 1, 0, 0, nullptr};
    cols_[1] = _spreadcol{56, 0, 3, 5, 1, nullptr};
    cols_[2] = _spreadcol{48, 0, KVSPC_NOTYPING | 1, 23, 2, nullptr};
    cols_[3] = _spreadcol{-1000, 0, 1, 26, 3, nullptr};
    tKVSPREADCOLUMNS set{4, 4, 0, cols_, titles_};
    SendMessageW(grid_, 0x040B, 0, reinterpret_cast<LPARAM>(&set));
    SendMessageW(grid_, 0x043B, 1, 0);  // sorted by "Name", descending
  }
  void Shot(gdi_test::MemCanvas& c) {
    InvalidateRect(grid_, nullptr, TRUE);
    UpdateWindow(grid_);
    Snap(grid_, c);
  }
  HWND grid_ = nullptr;
  tKVSPREAD* sp_ = nullptr;
  _spreadcol cols_[4]{};
  WCHAR titles_[40]{};
};

TEST_F(SpreadPaint, HeadersGridSelectionAndCheckBoxesLookLikeTheirGolden) {
  Make(KVSPS_HEADERROW | KVSPS_HEADERCOLUMN | KVSPS_HGRID | KVSPS_VGRID);
  // Two ranges: rows 1-2 of columns 0-1 and row 4 of column 1; focus on row 4.
  SendMessageW(grid_, 0x043C, KVSPX_OWNERRANGES, 0);
  SendMessageW(grid_, 0x040F, 4, 1);
  tKVSPREADRANGE ranges[2] = {{1, 0, 2, 1}, {4, 1, 4, 1}};
  SendMessageW(grid_, 0x043F, 2, reinterpret_cast<LPARAM>(ranges));
  SetFocus(grid_);
  Pump();
  ASSERT_TRUE(sp_->stateFlags & KVSPF_FOCUS);
  gdi_test::MemCanvas focused(360, 160);
  Shot(focused);
  // Three title lines make the header three text lines high.
  EXPECT_EQ(sp_->columnHeaderHeight, 3 * sp_->digitSize.cy + 4);
  RECT cell{}, band{};
  Spread_GetColumnBand(sp_, 0, &cell);
  Spread_GetRowBand(sp_, 1, &band);
  const int sx = cell.right - 3, sy = band.top + 2;
  EXPECT_EQ(focused.at(sx, sy), GetSysColor(COLOR_HIGHLIGHT));
  gdi_test::ExpectGolden("spread_focused", focused);

  // Without the focus the selection is in the button face.
  SetFocus(parent);
  Pump();
  gdi_test::MemCanvas unfocused(360, 160);
  Shot(unfocused);
  EXPECT_EQ(unfocused.at(sx, sy), GetSysColor(COLOR_BTNFACE));
  gdi_test::ExpectGolden("spread_unfocused", unfocused);
}

TEST_F(SpreadPaint, EmptyRowsBelowTheDataAndNoGridWithoutTheStyles) {
  Make(KVSPS_HEADERROW | KVSPS_HEADERCOLUMN);
  // Three rows scrolled to the end of the data: empty rows below.
  sp_->source.getRowCount = [](tKVSPREADSOURCE*) -> UINT { return 3; };
  SendMessageW(grid_, 0x041A, 0, 0);
  gdi_test::MemCanvas c(360, 160);
  Shot(c);
  RECT band{};
  Spread_GetRowBand(sp_, 5, &band);
  RECT column{};
  Spread_GetColumnBand(sp_, 0, &column);
  // No vertical line at the end of column 0 in an empty row.
  EXPECT_EQ(c.at(column.right, band.top + 2), GetSysColor(COLOR_WINDOW));
  gdi_test::ExpectGolden("spread_empty_rows", c);
}

}  // namespace
}  // namespace ctl_test
