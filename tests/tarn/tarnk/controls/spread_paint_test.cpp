// Spread painting against golden images, over a fake 1,000-row source.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ctl_support.h"
#include "tarnk/controls/spread.h"
#include "tarnk/controls/spread_internal.h"
#include "tarnk/skins/xptheme.h"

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

// A check box held down by the mouse is drawn pushed with its next state;
// the others, and the same box once let go, keep their look.
TEST_F(SpreadPaint, AHeldCheckBoxLooksPushed) {
  Make(KVSPS_HEADERROW | KVSPS_HEADERCOLUMN);
  gdi_test::MemCanvas before(360, 160), held(360, 160), after(360, 160);
  Shot(before);
  RECT column{}, band{};
  Spread_GetColumnBand(sp_, 2, &column);
  Spread_GetRowBand(sp_, 1, &band);
  sp_->pressPoint = POINT{(column.left + column.right) / 2, (band.top + band.bottom) / 2};
  sp_->mouseColumn = 2;
  sp_->dragFlags = 0xC0;
  Shot(held);
  sp_->dragFlags = 0x40;  // pressed, but the pointer has left the cell
  Shot(after);
  sp_->dragFlags = 0;
  auto differs = [&](const gdi_test::MemCanvas& a, const gdi_test::MemCanvas& b, UINT row) {
    RECT r{};
    Spread_GetRowBand(sp_, row, &r);
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = column.left; x < column.right; ++x) n += a.at(x, y) != b.at(x, y);
    return n;
  };
  EXPECT_GT(differs(before, held, 1), 0);
  EXPECT_EQ(differs(before, held, 2), 0);
  EXPECT_EQ(differs(before, after, 1), 0);
}

// A visual style in force: headers and check boxes go through the theme,
// with the pressed and checked states mapped to its parts.
std::vector<std::pair<int, int>> g_spreadThemeDrawn;  // (part, state)
HRESULT WINAPI SpreadThemeDraw(HTHEME, HDC, int part, int state, const RECT*, const RECT*) {
  g_spreadThemeDrawn.emplace_back(part, state);
  return S_OK;
}

TEST_F(SpreadPaint, AVisualStyleDrawsTheHeadersAndCheckBoxes) {
  struct InForce {
    ~InForce() { XPTheme_SetInForce(nullptr); }
  } restore;
  tKVXPTHEME record{};
  record.active = record.enabled = 1;
  record.themes[KVTHEME_HEADER] = reinterpret_cast<HTHEME>(1);
  record.themes[KVTHEME_BUTTON] = reinterpret_cast<HTHEME>(2);
  record.DrawThemeBackground = SpreadThemeDraw;
  XPTheme_SetInForce(&record);
  g_spreadThemeDrawn.clear();
  Make(KVSPS_HEADERROW | KVSPS_HEADERCOLUMN);
  SendMessageW(grid_, 0x040F, 2, 0);
  UpdateWindow(grid_);
  g_spreadThemeDrawn.clear();
  InvalidateRect(grid_, nullptr, TRUE);
  UpdateWindow(grid_);  // one paint
  auto count = [](int part, int state) {
    int n = 0;
    for (const auto& d : g_spreadThemeDrawn) n += d == std::make_pair(part, state);
    return n;
  };
  const int rows = (160 - sp_->columnHeaderHeight) / sp_->rowHeight;
  // Corner, titles and the rows' numbers; column 0's title and row 2's
  // number pressed.
  EXPECT_GE(count(1, 1), 4 + rows - 1);
  EXPECT_EQ(count(1, 3), 2);
  // Odd rows are checked, even ones not.
  EXPECT_GE(count(KVTP_BUTTON_CHECK, 5), rows / 2);
  EXPECT_GE(count(KVTP_BUTTON_CHECK, 1), rows / 2);
  // The state table, inactive and pushed included.
  const std::pair<UINT, int> looks[] = {{0, 1},
                                        {DFCS_PUSHED, 3},
                                        {DFCS_CHECKED, 5},
                                        {DFCS_CHECKED | DFCS_PUSHED, 7},
                                        {DFCS_INACTIVE, 4},
                                        {DFCS_INACTIVE | DFCS_CHECKED, 8}};
  HDC dc = GetDC(grid_);
  const RECT box{0, 0, 13, 13};
  for (const auto& [state, look] : looks) {
    g_spreadThemeDrawn.clear();
    EXPECT_EQ(Spread_DrawThemedCheck(dc, &box, state | DFCS_BUTTONRADIO), S_OK);
    EXPECT_EQ(g_spreadThemeDrawn, (std::vector<std::pair<int, int>>{{KVTP_BUTTON_RADIO, look}}));
  }
  XPTheme_SetInForce(nullptr);
  EXPECT_EQ(Spread_DrawThemedCheck(dc, &box, 0), E_FAIL);
  ReleaseDC(grid_, dc);
}

// Control columns over the same 1,000 rows: a trackbar, a spinner shown in
// the focus cell only, push buttons (one held down) and an image strip,
// while rows are being moved (the drop mark above row 3).
HBITMAP g_spreadStrip = nullptr;
tKVSPREADCELL* CALLBACK ControlsGetCell(tKVSPREADSOURCE* src, UINT row, UINT column, UINT) {
  std::u16string t;
  src->cell.format = 0;
  src->cell.image = nullptr;
  src->cell.imageWidth = src->cell.imageHeight = 0;
  src->cell.value = static_cast<DWORD>((row * 17) % 101);
  if (column == 2) {
    t = u"go";
  } else if (column == 3) {
    src->cell.image = g_spreadStrip;
    src->cell.imageWidth = src->cell.imageHeight = 8;
    src->cell.format = (0x100u << (row % 3)) | 1u;
  } else {
    t = u"n";
    for (char c : std::to_string(row)) t += static_cast<char16_t>(c);
  }
  std::memcpy(src->textBuffer, t.c_str(), (t.size() + 1) * sizeof(WCHAR));
  src->cell.text = src->textBuffer;
  src->cell.length = static_cast<DWORD>(t.size());
  return &src->cell;
}
void CALLBACK ControlsValueText(tKVSPREADSOURCE*, UINT, int value, LPWSTR buffer, UINT) {
  std::u16string t;
  for (char c : std::to_string(value)) t += static_cast<char16_t>(c);
  std::memcpy(buffer, t.c_str(), (t.size() + 1) * sizeof(WCHAR));
}

TEST_F(SpreadPaint, ControlColumnsAndTheRowDropMarkLookLikeTheirGolden) {
  HDC screen = GetDC(nullptr);
  g_spreadStrip = CreateCompatibleBitmap(screen, 24, 8);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, g_spreadStrip);
  const COLORREF colours[3] = {RGB(200, 0, 0), RGB(0, 160, 0), RGB(0, 0, 200)};
  for (int i = 0; i < 3; ++i) {
    RECT r{i * 8, 0, i * 8 + 8, 8};
    Spread_FillRect(mem, &r, colours[i]);
  }
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);

  grid_ = Child(KVSPREAD_CLASS, u"", KVSPS_HGRID | KVSPS_VGRID, 0, 0, 360, 160);
  ASSERT_TRUE(grid_);
  tKVSPREADSOURCE src{};
  src.getRowCount = PaintRows;
  src.getCell = ControlsGetCell;
  SendMessageW(grid_, 0x0419, 0, reinterpret_cast<LPARAM>(&src));
  sp_ = Spread_Record(grid_);
  tKVSPREADCONTROL trackbar{}, spinner{}, button{};
  trackbar.kind = KVSPCTL_TRACKBAR;
  trackbar.trackbar = tKVSPREADTRACKBARDESC{0, 100, 50, 0, 30, 0, ControlsValueText};
  spinner.kind = KVSPCTL_SPINNER;
  spinner.spinner = tKVSPREADSPINNERDESC{0, 100, 0, 16, 1, 10, nullptr};
  button.kind = KVSPCTL_BUTTON;
  button.button.flags = KVSPB_ALWAYSTEXT;
  button.button.width = 16;
  static const char16_t kTitles[] = u"Level\0Step\0Do\0Pic";
  std::memcpy(titles_, kTitles, sizeof kTitles);
  cols_[0] = _spreadcol{110, 0, 1, 0, 0, &trackbar};
  cols_[1] = _spreadcol{70, 0, 1, 6, 1, &spinner};
  cols_[2] = _spreadcol{60, 0, 1, 11, 2, &button};
  cols_[3] = _spreadcol{-1000, 0, KVSPC_IMAGESTRIP | 1, 14, 3, nullptr};
  tKVSPREADCOLUMNS set{4, 4, 0, cols_, titles_};
  SendMessageW(grid_, 0x040B, 0, reinterpret_cast<LPARAM>(&set));
  SendMessageW(grid_, 0x040F, 2, 1);
  SetFocus(grid_);
  Pump();
  // Row 4's button held down while rows are moved: drop above row 3.
  RECT column{}, band{};
  Spread_GetColumnBand(sp_, 2, &column);
  Spread_GetRowBand(sp_, 4, &band);
  sp_->pressPoint = POINT{(column.left + column.right) / 2, (band.top + band.bottom) / 2};
  sp_->mouseColumn = 2;
  sp_->dragFlags = 0xF8;
  sp_->dropRow = 3;
  gdi_test::MemCanvas c(360, 160);
  Shot(c);
  sp_->dragFlags = 0;
  sp_->dropRow = KVSPREAD_HEADER;
  gdi_test::ExpectGolden("spread_controls", c);
  DestroyWindow(grid_);
  DeleteObject(g_spreadStrip);
  g_spreadStrip = nullptr;
}

}  // namespace
}  // namespace ctl_test
