// The Spread's private messages over a fake source of 1,000 rows whose
// cells read "r<row>c<column>".
#include <cstring>
#include <string>
#include <vector>

#include "ctl_support.h"
#include "tarnk/controls/spread.h"
#include "tarnk/controls/spread_internal.h"

namespace ctl_test {
namespace {

UINT g_msgRows = 1000;
UINT CALLBACK MsgRowCount(tKVSPREADSOURCE*) { return g_msgRows; }

tKVSPREADCELL* CALLBACK MsgGetCell(tKVSPREADSOURCE* src, UINT row, UINT column, UINT) {
  std::u16string t = u"r";
  for (char c : std::to_string(row)) t += static_cast<char16_t>(c);
  t += u'c';
  for (char c : std::to_string(column)) t += static_cast<char16_t>(c);
  std::memcpy(src->textBuffer, t.c_str(), (t.size() + 1) * sizeof(WCHAR));
  src->cell.text = src->textBuffer;
  src->cell.length = static_cast<DWORD>(t.size());
  return &src->cell;
}

tKVSPREADROW g_msgRow{reinterpret_cast<void*>(0x1234), nullptr};
tKVSPREADROW* CALLBACK MsgGetRow(tKVSPREADSOURCE*, UINT) { return &g_msgRow; }

class SpreadMessages : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    g_msgRows = 1000;
    grid_ = Child(KVSPREAD_CLASS, u"", KVSPS_HEADERROW | KVSPS_HEADERCOLUMN, 0, 0, 400, 300);
    ASSERT_TRUE(grid_);
    tKVSPREADSOURCE src{};
    src.getRowCount = MsgRowCount;
    src.getCell = MsgGetCell;
    src.getRow = MsgGetRow;
    Send(0x0419, 0, reinterpret_cast<LPARAM>(&src));
    sp_ = Spread_Record(grid_);
    for (UINT i = 0; i < 6; ++i) cols_[i] = _spreadcol{80, 0, 0, 0, i, nullptr};
    sp_->columns = cols_;
    sp_->columnTitles = titles_;
    sp_->columnCount = 6;
    Spread_RecalcLayout(sp_);
    Pump();
    Clear();
  }
  LRESULT Send(UINT msg, WPARAM w, LPARAM l) { return SendMessageW(grid_, msg, w, l); }
  void OwnerRanges(std::vector<tKVSPREADRANGE> ranges) {
    Send(0x043C, KVSPX_OWNERRANGES, 0);
    ASSERT_EQ(Send(0x043F, ranges.size(), reinterpret_cast<LPARAM>(ranges.data())), 1);
  }
  HWND grid_ = nullptr;
  tKVSPREAD* sp_ = nullptr;
  _spreadcol cols_[6]{};
  WCHAR titles_[2]{};
};

TEST_F(SpreadMessages, FocusCellClampsAndReadsBack) {
  constexpr UINT H = KVSPREAD_HEADER;
  struct Case {
    WPARAM row;
    LPARAM column;
    UINT wantRow, wantColumn;
  } cases[] = {
      {7, 2, 7, 2},
      {5000, 2, 1000, 2},   // past the count: the append row
      {0xFF10, 9, 0, 6},    // reserved values are 0, columns past the count the count
      {H, 1, 0, 1},         // a column header alone: the top row
  };
  for (const Case& c : cases) {
    const LRESULT r = Send(0x040F, c.row, c.column);
    EXPECT_EQ(LOWORD(r), c.wantRow) << c.row;
    EXPECT_EQ(HIWORD(r), c.wantColumn) << c.row;
    EXPECT_EQ(Send(0x040E, 0, 0), MAKELONG(c.wantRow, c.wantColumn));
  }
  // Whole columns need multi-row ranges to reach the header.
  Send(0x0436, KVSPS_HEADERROW | KVSPS_COLUMNUNIT, 0);
  EXPECT_EQ(Send(0x040F, H, 1), MAKELONG(H, 1));
  Send(0x0436, KVSPS_HEADERCOLUMN, 0);
  EXPECT_EQ(Send(0x040F, H, 1), MAKELONG(0, 1));
}

TEST_F(SpreadMessages, SelectionReadersAndTheFocusRangeFallback) {
  Send(0x040F, 3, 1);
  EXPECT_EQ(Send(0x0429, 6, 4), MAKELONG(6, 4));
  tKVSPREADRANGE raw{};
  EXPECT_EQ(Send(0x040E, 0, reinterpret_cast<LPARAM>(&raw)), 1);
  EXPECT_EQ(raw.row2, 6u);
  tKVSPREADEXTENT e{};
  Send(0x040E, 2, reinterpret_cast<LPARAM>(&e));
  EXPECT_EQ(e.rows, 4u);
  EXPECT_EQ(e.columns, 4u);
  tKVSPREADVIEWSTATE v{};
  EXPECT_EQ(Send(0x0426, sizeof v, reinterpret_cast<LPARAM>(&v)), 24);
  EXPECT_EQ(v.farRow, 6u);
  EXPECT_EQ(v.farColumn, 4u);
  // Owner ranges that miss the focus cell: every reader answers from the
  // focus cell alone.
  OwnerRanges({{10, 0, 12, 0}});
  EXPECT_EQ(Send(0x0428, 0, 0), MAKELONG(3, 1));
  EXPECT_EQ(Send(0x040E, 1, reinterpret_cast<LPARAM>(&raw)), 0);
  EXPECT_EQ(raw.row1, 3u);
  EXPECT_EQ(raw.column2, 1u);
  Send(0x0426, sizeof v, reinterpret_cast<LPARAM>(&v));
  EXPECT_EQ(v.farRow, 3u);
  WCHAR text[16];
  EXPECT_EQ(Send(0x0410, 16, reinterpret_cast<LPARAM>(text)), 4);
  EXPECT_EQ(std::u16string(text), u"r3c1");
  // A short view-state record gets only what fits.
  std::memset(&v, 0xEE, sizeof v);
  Send(0x0426, 8, reinterpret_cast<LPARAM>(&v));
  EXPECT_EQ(v.focusColumn, 1u);
  EXPECT_EQ(v.farRow, 0xEEEEEEEEu);
}

TEST_F(SpreadMessages, CapacityEdges) {
  Send(0x040F, 12, 3);
  // 0x410 truncates and always terminates, answering the full length.
  WCHAR text[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(Send(0x0410, 3, reinterpret_cast<LPARAM>(text)), 5);
  EXPECT_EQ(std::u16string(text), u"r1");
  EXPECT_EQ(Send(0x0410, 1, reinterpret_cast<LPARAM>(text)), 5);
  EXPECT_EQ(text[0], 0);
  OwnerRanges({{12, 3, 12, 3}, {1, 1, 2, 2}, {5, 0, 5, 5}});
  EXPECT_EQ(Send(0x043E, 0, 0), 3);
  tKVSPREADRANGE out[3]{};
  EXPECT_EQ(Send(0x043D, 2, reinterpret_cast<LPARAM>(out)), 0);
  EXPECT_EQ(out[0].row1, 0u);
  EXPECT_EQ(Send(0x043D, 3, reinterpret_cast<LPARAM>(out)), 1);
  EXPECT_EQ(out[2].column2, 5u);
  // 0x440: exact capacity fits, one short writes nothing.
  tKVSPREADRANGE got[3]{};
  tKVSPREADSELSTATE s{};
  s.rangeCount = 2;
  s.ranges = got;
  EXPECT_EQ(Send(0x0440, 0, reinterpret_cast<LPARAM>(&s)), 0);
  EXPECT_EQ(s.focusRow, 0u);
  EXPECT_EQ(got[0].row1, 0u);
  s.rangeCount = 3;
  EXPECT_EQ(Send(0x0440, 0, reinterpret_cast<LPARAM>(&s)), 1);
  EXPECT_EQ(s.focusRow, 12u);
  EXPECT_EQ(got[1].row2, 2u);
  s.ranges = nullptr;
  s.rangeCount = 0;
  EXPECT_EQ(Send(0x0440, 0, reinterpret_cast<LPARAM>(&s)), 1);
  EXPECT_EQ(s.rangeCount, 3u);
  // Without extended flag 8 the owner's ranges are refused.
  Send(0x043C, 0, 0);
  EXPECT_EQ(Send(0x043F, 1, reinterpret_cast<LPARAM>(out)), 0);
  EXPECT_EQ(Send(0x043E, 0, 0), 3);
}

TEST_F(SpreadMessages, SelectionStateRoundTripsAndClamps) {
  tKVSPREADRANGE ranges[2] = {{4, 1, 6, 2}, {KVSPREAD_HEADER, 9, KVSPREAD_HEADER, 9}};
  tKVSPREADSELSTATE s{20, 0, 4, 1, 5, 2, 2, ranges};
  Send(0x0441, 0, reinterpret_cast<LPARAM>(&s));
  EXPECT_EQ(sp_->focusRow, 5u);
  EXPECT_EQ(sp_->anchorRow, 4u);
  EXPECT_EQ(sp_->rowScroll.position, 20u);
  EXPECT_EQ(Send(0x043E, 0, 0), 2);
  tKVSPREADRANGE back[2]{};
  Send(0x043D, 2, reinterpret_cast<LPARAM>(back));
  EXPECT_EQ(back[1].row1, KVSPREAD_HEADER);  // a header stays
  EXPECT_EQ(back[1].column1, 6u);            // past the count: the count
}

TEST_F(SpreadMessages, OwnerRowsCellsAndHitTests) {
  // 0x425 keeps the owner for something that is not a window.
  const HWND owner = sp_->owner;
  EXPECT_EQ(Send(0x0425, 0xDEAD, 0), reinterpret_cast<LRESULT>(owner));
  EXPECT_EQ(Send(0x0424, 0, 0), reinterpret_cast<LRESULT>(owner));
  // Rows from the count on read as all zero.
  EXPECT_EQ(reinterpret_cast<tKVSPREADROW*>(Send(0x0412, 5, 0))->first, g_msgRow.first);
  EXPECT_EQ(reinterpret_cast<tKVSPREADROW*>(Send(0x0412, 1000, 0))->first, nullptr);
  tKVSPREADCELLINFO info{};
  info.row = 8;
  info.column = 2;
  Send(0x042A, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(info.data)), u"r8c2");
  EXPECT_EQ(info.length, 4u);
  EXPECT_EQ(info.rowFirst, g_msgRow.first);
  EXPECT_EQ(info.filled, 1);
  // Hit tests: a point in a cell, in the headers, near a row boundary.
  RECT col{}, row{};
  Spread_GetColumnBand(sp_, 2, &col);
  Spread_GetRowBand(sp_, 4, &row);
  EXPECT_EQ(Send(0x0433, col.left + 2, row.top + 2), MAKELONG(4, 2));
  EXPECT_EQ(Send(0x0433, 2, 2), MAKELONG(KVSPREAD_HEADER, KVSPREAD_HEADER));
  EXPECT_EQ(LOWORD(Send(0x0446, col.left + 2, row.top + 2)), 4);
  // Bands: copied while on screen, untouched off it.
  RECT r{-7, -7, -7, -7};
  EXPECT_EQ(Send(0x0447, 4, reinterpret_cast<LPARAM>(&r)), 0);
  EXPECT_EQ(r.top, row.top);
  EXPECT_EQ(r.left, -7);
  RECT off{-7, -7, -7, -7};
  Send(0x0447, 900, reinterpret_cast<LPARAM>(&off));
  Send(0x0421, 0, 0);
  sp_->columnScroll.position = 3;
  Send(0x0448, 1, reinterpret_cast<LPARAM>(&off));
  EXPECT_EQ(off.top, -7);
  EXPECT_EQ(off.left, -7);
}

TEST_F(SpreadMessages, RowRefreshFollowsTheSource) {
  Send(0x040F, 900, 1);
  g_msgRows = 50;
  EXPECT_EQ(Send(0x041A, 0, 0), 1000);
  EXPECT_EQ(Send(0x041B, 0, 0), 50);
  EXPECT_EQ(sp_->focusRow, 50u);  // the append row is allowed
  EXPECT_EQ(sp_->source.context[KVSPREAD_CTX_ROWCOUNT], 50u);
  // 0x434 on a visible row repaints from there down even with no change.
  ValidateRect(grid_, nullptr);
  Send(0x041D, 0, 0);
  ValidateRect(grid_, nullptr);
  RECT band{};
  Spread_GetRowBand(sp_, 3, &band);
  EXPECT_EQ(Send(0x0434, 3, 0), 50);
  RECT update{};
  ASSERT_TRUE(GetUpdateRect(grid_, &update, FALSE));
  EXPECT_EQ(update.top, band.top);
  EXPECT_EQ(update.bottom, sp_->cellArea.bottom);
  // Below the visible rows: nothing to repaint.
  ValidateRect(grid_, nullptr);
  Send(0x0434, 49, 0);
  EXPECT_FALSE(GetUpdateRect(grid_, &update, FALSE));
}

TEST_F(SpreadMessages, SimpleFieldsAndFlags) {
  EXPECT_EQ(Send(0x0405, 1, 0), 0);
  EXPECT_EQ(Send(0x0405, 0, 0), 1);
  EXPECT_EQ(Send(0x0408, 0, 0), 6);
  tKVSPREADCOLUMNS c{};
  EXPECT_EQ(Send(0x040A, 0, reinterpret_cast<LPARAM>(&c)), reinterpret_cast<LRESULT>(cols_));
  EXPECT_EQ(c.count, 6u);
  EXPECT_EQ(Send(0x0445, 0, 0), sp_->rowHeight);
  Send(0x0443, 0, 1);
  EXPECT_TRUE(sp_->stateFlags & KVSPF_NOCOLUMNSCROLL);
  EXPECT_FALSE(sp_->stateFlags & KVSPF_NOROWSCROLL);
  Send(0x043B, 0, 99);
  EXPECT_EQ(sp_->sortColumn, 6u);
  EXPECT_EQ(Send(0x0421, 2, 0), 0);
  EXPECT_EQ(Send(0x0420, 0, 0), 2);
  tKVSPREADSOURCE copy{};
  EXPECT_EQ(Send(0x0418, 0, reinterpret_cast<LPARAM>(&copy)), static_cast<LRESULT>(sizeof copy));
  EXPECT_EQ(copy.getCell, MsgGetCell);
  EXPECT_EQ(Send(0x0400, 0, 0), 0);
  EXPECT_EQ(Send(0x07E7, 0, 0), 0);
}

}  // namespace
}  // namespace ctl_test
