// The Spread's cell controls, column sets, metrics and cell tips.
#include <cstring>
#include <string>
#include <vector>

#include "ctl_support.h"
#include "platform/window/commctrl.h"
#include "platform/window/scrollbar.h"
#include "tarnk/controls/spread.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/controls/spread_internal.h"
#include "tarnk/controls/fader.h"
#include "tarnk/controls/trackbar.h"
#include "platform/window/input.h"

namespace ctl_test {
namespace {

// Exercises a Spread window over a small data source whose row count and cell text are globals and
// whose stores are logged in g_cellStores. The fixture resets those globals, installs the source,
// then a set of four columns of which one carries a trackbar and one a spinner. The tests send
// window messages or call the internal functions directly, and check the result in the record sp_,
// in the control instances or in the log. The Spread works on the caller's column array itself, so
// some tests change a column in place and then ask for a refresh.
struct CellStore {
  UINT row, column, kind;
  std::u16string text;
};
std::vector<CellStore> g_cellStores;
// A new value has to be announced with message 0x041A, which makes the Spread rebuild its cell
// controls for the new row count.
UINT g_cellRows = 5;
std::u16string g_cellText = u"short";

UINT CALLBACK CellRows(tKVSPREADSOURCE*) { return g_cellRows; }
// Takes data as a terminated string and copies it, so the log stays valid after the caller's
// buffer is reused. Data must not be null; a control without a text callback is expected to store
// an empty string.
UINT CALLBACK CellSet(tKVSPREADSOURCE*, UINT row, UINT column, UINT kind, LPARAM data) {
  g_cellStores.push_back({row, column, kind, reinterpret_cast<LPCWSTR>(data)});
  return 1;
}
// Copies the text with its terminator but reports the length without it: "short" copies six
// characters and gives length 5. The cell record belongs to the source and is reused, so format
// and image width are cleared on each call.
tKVSPREADCELL* CALLBACK CellGet(tKVSPREADSOURCE* src, UINT, UINT, UINT) {
  std::memcpy(src->textBuffer, g_cellText.c_str(), (g_cellText.size() + 1) * sizeof(WCHAR));
  src->cell.text = src->textBuffer;
  src->cell.length = static_cast<DWORD>(g_cellText.size());
  src->cell.format = 0;
  src->cell.imageWidth = 0;
  return &src->cell;
}
// Widens the decimal digits one by one behind a "v", so the value 40 becomes "v40" and the log
// shows which position was stored.
void CALLBACK CellValueText(tKVSPREADSOURCE*, UINT, int value, LPWSTR buffer, UINT) {
  std::u16string t = u"v";
  for (char c : std::to_string(value)) t += static_cast<char16_t>(c);
  std::memcpy(buffer, t.c_str(), (t.size() + 1) * sizeof(WCHAR));
}

class SpreadCells : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    g_cellStores.clear();
    g_cellRows = 5;
    g_cellText = u"short";
    grid_ = Child(KVSPREAD_CLASS, u"", KVSPS_HEADERROW | KVSPS_HEADERCOLUMN | KVSPS_CELLTIPS, 0, 0, 400, 200);
    ASSERT_TRUE(grid_);
    tKVSPREADSOURCE src{};
    src.getRowCount = CellRows;
    src.setCell = CellSet;
    src.getCell = CellGet;
    SendMessageW(grid_, 0x0419, 0, reinterpret_cast<LPARAM>(&src));
    sp_ = Spread_Record(grid_);
    trackbar_.kind = KVSPCTL_TRACKBAR;
    // The 30 is the width kept for the value text; with the fixed 20 pixels it gives the control
    // width of 50 that the instance test expects.
    trackbar_.trackbar = tKVSPREADTRACKBARDESC{0, 100, 50, 0, 30, 0, CellValueText};
    spinner_.kind = KVSPCTL_SPINNER;
    // 16 is the control's width, 2 its line step and 5 its page step. The null at the end is the
    // value-to-text callback, left out on purpose for the empty text case.
    spinner_.spinner = tKVSPREADSPINNERDESC{0, 10, 0, 16, 2, 5, nullptr};
    // Each id equals the column's starting position, so a later move can be read off the order of
    // the ids.
    for (UINT i = 0; i < 4; ++i) cols_[i] = _spreadcol{80, 0, 0, 0, i, nullptr};
    cols_[1].control = &trackbar_;
    cols_[2].control = &spinner_;
    tKVSPREADCOLUMNS set{4, 4, 0, cols_, titles_};
    Send(0x040B, 0, reinterpret_cast<LPARAM>(&set));
    Spread_RecalcLayout(sp_);
    Pump();
    Clear();
  }
  LRESULT Send(UINT msg, WPARAM w, LPARAM l) { return SendMessageW(grid_, msg, w, l); }
  HWND grid_ = nullptr;
  tKVSPREAD* sp_ = nullptr;
  tKVSPREADCONTROL trackbar_{}, spinner_{};
  // The Spread keeps this array's address, and 0x040B returns it when another set replaces it. It
  // is therefore a member and not a local of SetUp.
  _spreadcol cols_[4]{};
  WCHAR titles_[2]{};
};

TEST_F(SpreadCells, ControlColumnsGetOneInstancePerRowAndRebuildWithTheRows) {
  const SpreadCellControls* tb = Spread_CellControlsOf(sp_, 1);
  ASSERT_TRUE(tb);
  EXPECT_TRUE(tb->trackbars);
  EXPECT_EQ(tb->rows, 5u);
  EXPECT_EQ(tb->width, 50);  // the value text's width + 20
  // An instance id holds the column in the high word and the row in the low word: column 1, row 3
  // gives 65539.
  EXPECT_EQ(tb->trackbars[3].id, (1u << 16) | 3u);
  const SpreadCellControls* sn = Spread_CellControlsOf(sp_, 2);
  EXPECT_TRUE(sn->spinners);
  // A column without a control still has an entry; its instance pointer is just null.
  EXPECT_EQ(Spread_CellControlsOf(sp_, 0)->trackbars, nullptr);
  // No rows: no instances, yet the spinner's width and steps are taken.
  g_cellRows = 0;
  Send(0x041A, 0, 0);
  // Fetched again, because the refresh has rebuilt the controls since the first lookup.
  sn = Spread_CellControlsOf(sp_, 2);
  EXPECT_EQ(sn->spinners, nullptr);
  EXPECT_EQ(sn->width, 16);
  EXPECT_EQ(sn->lineStep, 2);
  EXPECT_EQ(sn->pageStep, 5);
  g_cellRows = 7;
  Send(0x041A, 0, 0);
  EXPECT_EQ(Spread_CellControlsOf(sp_, 1)->rows, 7u);
  // 0x444 frees the instances and keeps the array.
  Send(0x0444, 0, 0);
  ASSERT_TRUE(Spread_CellControlsOf(sp_, 1));
  EXPECT_EQ(Spread_CellControlsOf(sp_, 1)->trackbars, nullptr);
}

TEST_F(SpreadCells, MovedControlsWriteTheirValuesBackAsText) {
  const SpreadCellControls* tb = Spread_CellControlsOf(sp_, 1);
  // Column 1, row 2: the log must show the same pair, which proves that the callback unpacks the
  // id correctly.
  const UINT id = (1u << 16) | 2u;
  // A drag: each tracked value is stored, the release stores nothing.
  Spread_CellTrackbarProc(&tb->trackbars[2], id, reinterpret_cast<LPARAM>(sp_), SB_THUMBTRACK, 40);
  Spread_CellTrackbarProc(&tb->trackbars[2], id, reinterpret_cast<LPARAM>(sp_), SB_THUMBTRACK, 45);
  Spread_CellTrackbarProc(&tb->trackbars[2], id, reinterpret_cast<LPARAM>(sp_), SB_ENDSCROLL, 45);
  Spread_CellTrackbarProc(&tb->trackbars[2], id, reinterpret_cast<LPARAM>(sp_), SB_ENDSCROLL + 1, 45);
  ASSERT_EQ(g_cellStores.size(), 2u);
  EXPECT_EQ(g_cellStores[0].row, 2u);
  EXPECT_EQ(g_cellStores[0].column, 1u);
  EXPECT_EQ(g_cellStores[0].kind, 3u);
  EXPECT_EQ(g_cellStores[0].text, u"v40");
  EXPECT_EQ(g_cellStores[1].text, u"v45");
  // A line step is computed by the trackbar from its own position.
  TrackbarInst_Message(&tb->trackbars[2], 0x0610, 1, 20);
  // The position passed here is 0, yet 21 is stored: the instance was set to 20 just before and
  // the step adds 1 to that.
  Spread_CellTrackbarProc(&tb->trackbars[2], id, reinterpret_cast<LPARAM>(sp_), SB_LINEDOWN, 0);
  ASSERT_EQ(g_cellStores.size(), 3u);
  EXPECT_EQ(g_cellStores[2].text, u"v21");
  // The spinner has no value-to-text callback: an empty text.
  const SpreadCellControls* sn = Spread_CellControlsOf(sp_, 2);
  Spread_CellSpinnerProc(&sn->spinners[0], (2u << 16), reinterpret_cast<LPARAM>(sp_), SB_THUMBTRACK, 3);
  ASSERT_EQ(g_cellStores.size(), 4u);
  EXPECT_EQ(g_cellStores[3].column, 2u);
  EXPECT_EQ(g_cellStores[3].text, u"");
}

TEST_F(SpreadCells, ColumnSetsAndMoves) {
  // Reads the live record on each call. The moves build on one another, so each expected order
  // starts from the one before it.
  auto ids = [&] {
    std::vector<DWORD> v;
    for (UINT i = 0; i < sp_->columnCount; ++i) v.push_back(sp_->columns[i].id);
    return v;
  };
  // Move columns 2..3 to the front; a target inside the block does nothing.
  tKVSPREADRANGE block{0, 2, 0, 3};
  Send(0x0407, 0, reinterpret_cast<LPARAM>(&block));
  EXPECT_EQ(ids(), (std::vector<DWORD>{2, 3, 0, 1}));
  tKVSPREADRANGE inside{0, 1, 0, 2};
  Send(0x0407, 2, reinterpret_cast<LPARAM>(&inside));
  EXPECT_EQ(ids(), (std::vector<DWORD>{2, 3, 0, 1}));
  // Null: the selection, which must be whole columns.
  Send(0x040F, 1, 3);
  Send(0x0407, 0, 0);
  EXPECT_EQ(ids(), (std::vector<DWORD>{2, 3, 0, 1}));
  Send(0x0436, KVSPS_HEADERROW | KVSPS_HEADERCOLUMN | KVSPS_COLUMNUNIT, 0);
  // Focusing the header row in column unit style selects the whole column at position 3. That is
  // id 1 in the order 2, 3, 0, 1, so moving it to the front gives 1, 2, 3, 0.
  Send(0x040F, KVSPREAD_HEADER, 3);
  Send(0x0407, 0, 0);
  EXPECT_EQ(ids(), (std::vector<DWORD>{1, 2, 3, 0}));
  // A smaller set moves the focus to column 0 and hands the old array back.
  Send(0x0436, KVSPS_HEADERROW | KVSPS_HEADERCOLUMN, 0);
  Send(0x040F, 2, 3);
  _spreadcol two[2] = {{80, 0, 0, 0, 10, nullptr}, {80, 0, 0, 0, 11, nullptr}};
  tKVSPREADCOLUMNS set{2, 2, 0, two, titles_};
  EXPECT_EQ(Send(0x040B, 0, reinterpret_cast<LPARAM>(&set)), reinterpret_cast<LRESULT>(cols_));
  EXPECT_EQ(sp_->focusColumn, 0u);
  EXPECT_EQ(sp_->focusRow, 2u);
  EXPECT_EQ(Send(0x0408, 0, 0), 2);
  // Fitting a set computes its widths without installing it.
  _spreadcol fit[2] = {{-500, 0, 0, 0, 0, nullptr}, {-500, 0, 0, 0, 1, nullptr}};
  tKVSPREADCOLUMNS fitSet{2, 2, 0, fit, titles_};
  Send(0x042C, 0, reinterpret_cast<LPARAM>(&fitSet));
  // Both widths went in as -500, so a value above 100 shows that the message wrote its result into
  // the caller's array.
  EXPECT_GT(fit[0].width, 100);
  EXPECT_EQ(sp_->columns, two);
}

TEST_F(SpreadCells, MetricsVisibleRowsAndIdealSize) {
  // The -1 in the second field asks for the Spread's own highest row number, which comes back in
  // maxRowNumber.
  tKVSPREADMETRICS m{0x8, static_cast<DWORD>(-1), 0, 0, -1, sp_->rowHeaderExtra, 0};
  Send(0x0437, 0, reinterpret_cast<LPARAM>(&m));
  EXPECT_EQ(m.columnHeaderHeight, 0);
  EXPECT_EQ(m.rowHeaderWidth, sp_->rowHeaderWidth);
  EXPECT_EQ(m.maxRowNumber, sp_->maxRowNumber);
  tKVSPREADMETRICS more{0, 999999, 0, 0, -1, 10, 0};
  const int before = sp_->rowHeaderWidth;
  Send(0x0437, 0, reinterpret_cast<LPARAM>(&more));
  EXPECT_EQ(more.rowHeaderWidth, before + 10 + sp_->digitSize.cx);  // one more digit, 10 more pixels
  // Three visible rows: the window is cut to them.
  Send(0x042D, 3, 0);
  RECT client{};
  GetClientRect(grid_, &client);
  // With rows of 20 pixels and a header of 22, for example, the client height would be 3 * 20 + 22
  // + 1 = 83.
  EXPECT_EQ(client.bottom, 3 * sp_->rowHeight + sp_->columnHeaderHeight + 1);
  // The ideal size of 4 fixed columns of 5 rows.
  SIZE room{10000, 10000}, ideal{};
  EXPECT_EQ(Send(0x0442, reinterpret_cast<WPARAM>(&room), reinterpret_cast<LPARAM>(&ideal)), 0);
  // A column width of 8 stands for one digit's width, so 80 is ten digits: 70 pixels with a 7
  // pixel digit, 280 for the four columns.
  const int columns = 4 * Spread_MulDiv(80, sp_->digitSize.cx, 8);
  EXPECT_EQ(ideal.cx, sp_->rowHeaderWidth + columns + 4);
  EXPECT_EQ(ideal.cy, 5 * sp_->rowHeight + sp_->columnHeaderHeight + 4);
  SIZE tight{100, 20};
  // The room is too small both ways, and both low bits of the answer are set; ample room gave 0
  // above.
  EXPECT_EQ(Send(0x0442, reinterpret_cast<WPARAM>(&tight), reinterpret_cast<LPARAM>(&ideal)), 0x3);
}

TEST_F(SpreadCells, TipsOnlyForTextsThatDoNotFitAndNotWhileBusy) {
  SetActiveWindow(parent);
  RECT column{}, band{};
  ASSERT_TRUE(Spread_GetColumnBand(sp_, 0, &column));
  ASSERT_TRUE(Spread_GetRowBand(sp_, 1, &band));
  const POINT at = Screen(grid_, column.left + 5, band.top + 3);
  Plat_InjectMouseMove(at.x, at.y);
  Pump();
  // Lengthened after the pointer has arrived, so the move itself is handled while the cell still
  // reads "short".
  g_cellText = u"a text much too long for its column";
  HDC dc = GetDC(grid_);
  // Measured in the Spread's own font, since the cases below differ by a single pixel.
  SelectObject(dc, sp_->font);
  SIZE text{};
  GetTextExtentPoint32W(dc, g_cellText.c_str(), static_cast<int>(g_cellText.size()), &text);
  ReleaseDC(grid_, dc);
  // A text needs 6 pixels more than its own width. If it measures 200, a column of 206 shows no
  // tip and one of 205 does.
  struct Case {
    const char* what;
    int width;  // of column 0
    bool capture, editing;
    bool tip;
  } cases[] = {
      {"fits exactly", text.cx + 6, false, false, false},
      {"one pixel short", text.cx + 5, false, false, true},
      {"captured", text.cx + 5, true, false, false},
      {"editing", text.cx + 5, false, true, false},
  };
  for (const Case& c : cases) {
    // A tip or refusal is remembered for the cell, so without this reset one case would decide the
    // next.
    sp_->tipShown = 0;
    sp_->columns[0].width = static_cast<SHORT>(c.width);
    if (c.capture) SetCapture(grid_);
    if (c.editing) sp_->editState = KVSPE_EDITING;
    Spread_UpdateCellTip(sp_);
    // The order of the cases counts: "captured" follows the case that opened a tip, so the update
    // must also take an existing tip down.
    EXPECT_EQ(sp_->tipWindow != nullptr, c.tip) << c.what;
    if (c.tip) {
      EXPECT_TRUE(IsWindowVisible(sp_->tipWindow)) << c.what;
      RECT r{};
      GetWindowRect(sp_->tipWindow, &r);
      // The tip lies exactly over the cell's text, whose top is reckoned from the bottom of the
      // row: with band.bottom 39 and a digit height of 13 it is 24.
      const POINT text0 = Screen(grid_, sp_->rowHeaderWidth + 1, band.bottom + 1 - sp_->digitSize.cy - 3);
      EXPECT_EQ(r.left, text0.x) << c.what;
      EXPECT_EQ(r.top, text0.y) << c.what;
    }
    if (c.capture) ReleaseCapture();
    sp_->editState = KVSPE_IDLE;
  }
  // After a refusal no tip over the same cell until the pointer was away.
  sp_->tipShown = 0;
  // The column is still one pixel too narrow from the last case, so the capture alone causes this
  // refusal.
  SetCapture(grid_);
  Spread_UpdateCellTip(sp_);
  ReleaseCapture();
  Spread_UpdateCellTip(sp_);
  EXPECT_EQ(sp_->tipWindow, nullptr);
  const POINT away = Screen(grid_, column.left + 5, band.bottom + 3);
  Plat_InjectMouseMove(away.x, away.y);
  Pump();
  // This update must run while the pointer is over the next row; it makes the Spread forget the
  // refused cell, so coming back can open a tip.
  Spread_UpdateCellTip(sp_);
  Plat_InjectMouseMove(at.x, at.y);
  Pump();
  Spread_UpdateCellTip(sp_);
  EXPECT_NE(sp_->tipWindow, nullptr);
}

TEST_F(SpreadCells, AFaderCellFollowsADragOutsideItsCellAndStoresItsValues) {
  tKVSPREADCONTROL fader{};
  fader.kind = KVSPCTL_FADER;
  fader.fader = tKVSPREADFADERDESC{0, 100, 50, 0, 20, CellValueText};
  // Changes the installed array in place, so no new column set is sent; the refresh picks up the
  // control.
  cols_[3] = _spreadcol{160, 0, 1, 0, 3, &fader};
  Send(0x041A, 0, 0);  // the row refresh rebuilds the controls
  const SpreadCellControls* ctl = Spread_CellControlsOf(sp_, 3);
  ASSERT_TRUE(ctl && ctl->faders);
  Spread_RecalcLayout(sp_);
  InvalidateRect(grid_, nullptr, TRUE);
  UpdateWindow(grid_);  // painting places the row's fader in its cell
  const tKVFADER* f = &static_cast<tKVFADER*>(ctl->faders)[1];
  // A copy, because the thumb moves during the drag while the pointer positions are reckoned from
  // where it started.
  const RECT thumb = f->channels[0].thumb;
  ASSERT_FALSE(IsRectEmpty(&thumb));
  const int tx = (thumb.left + thumb.right) / 2, ty = (thumb.top + thumb.bottom) / 2;
  auto move = [&](int x, int y) {
    const POINT p = Screen(grid_, x, y);
    Plat_InjectMouseMove(p.x, p.y);
    Pump();
  };
  move(tx, ty);
  Plat_InjectMouseButton(0, true);
  Pump();
  EXPECT_EQ(sp_->focusRow, 1u);
  EXPECT_EQ(sp_->focusColumn, 3u);
  // Far below and to the left of the cell: the fader keeps tracking.
  move(tx - 30, ty + 60);
  // This point is far outside the window as well, so the moves arrive only if the press has
  // captured the mouse.
  move(tx - 1000, ty + 80);
  Plat_InjectMouseButton(0, false);
  Pump();
  // A lower bound, as the number of stores depends on how many moves are tracked; the row, column
  // and final text are what must be exact.
  ASSERT_GE(g_cellStores.size(), 2u);
  for (const CellStore& st : g_cellStores) {
    EXPECT_EQ(st.row, 1u);
    EXPECT_EQ(st.column, 3u);
  }
  EXPECT_EQ(g_cellStores.back().text, u"v0");  // dragged to the end of its travel
}

}  // namespace
}  // namespace ctl_test
