// The Spread's mouse handlers with injected input on the headless backend.
#include <cstring>
#include <string>
#include <vector>

#include "ctl_support.h"
#include "platform/window/input.h"
#include "tarnk/controls/spread.h"
#include "tarnk/controls/spread_internal.h"

namespace ctl_test {
namespace {

UINT CALLBACK MouseRows(tKVSPREADSOURCE*) { return 20; }
tKVSPREADCELL* CALLBACK MouseCell(tKVSPREADSOURCE* src, UINT, UINT, UINT) {
  src->textBuffer[0] = 0;
  src->cell.text = src->textBuffer;
  src->cell.length = 0;
  return &src->cell;
}

class SpreadMouse : public ControlTest {
 protected:
  void Make(DWORD style) {
    grid_ = Child(KVSPREAD_CLASS, u"", style, 0, 0, 400, 300);
    ASSERT_TRUE(grid_);
    tKVSPREADSOURCE src{};
    src.getRowCount = MouseRows;
    src.getCell = MouseCell;
    SendMessageW(grid_, 0x0419, 0, reinterpret_cast<LPARAM>(&src));
    sp_ = Spread_Record(grid_);
    static const char16_t kTitles[] = u"Nm\0B\0C\0D";
    std::memcpy(titles_, kTitles, sizeof kTitles);
    for (UINT i = 0; i < 4; ++i) cols_[i] = _spreadcol{40, 0, 0, static_cast<WORD>(i == 0 ? 0 : 1 + 2 * i), i, nullptr};
    tKVSPREADCOLUMNS set{4, 4, 0, cols_, titles_};
    SendMessageW(grid_, 0x040B, 0, reinterpret_cast<LPARAM>(&set));
    Spread_RecalcLayout(sp_);
    SetActiveWindow(parent);
    Pump();
    Clear();
  }
  void TearDown() override {
    Plat_InjectKey(VK_CONTROL, false);
    Plat_InjectKey(VK_SHIFT, false);
    Pump();
    ControlTest::TearDown();
  }
  void Move(int x, int y) {
    const POINT p = Screen(grid_, x, y);
    Plat_InjectMouseMove(p.x, p.y);
    Pump();
  }
  void Button(bool down) {
    Plat_InjectMouseButton(0, down);
    Pump();
  }
  void Click(int x, int y) {
    Move(x, y);
    Button(true);
    Button(false);
  }
  POINT CellCentre(UINT row, UINT column) {
    RECT c{}, b{};
    Spread_GetColumnBand(sp_, column, &c);
    Spread_GetRowBand(sp_, row, &b);
    return POINT{(c.left + c.right) / 2, (b.top + b.bottom) / 2};
  }
  std::vector<int> Codes() {
    std::vector<int> v;
    for (const Heard& h : Of(WM_NOTIFY))
      if (h.code != 1 && h.code != 11 && h.code != 5 && h.code != 6) v.push_back(h.code);
    return v;
  }
  std::vector<tKVSPREADRANGE> Ranges() {
    std::vector<tKVSPREADRANGE> r(static_cast<size_t>(sp_->ranges->count));
    SendMessageW(grid_, 0x043D, r.size(), reinterpret_cast<LPARAM>(r.data()));
    return r;
  }
  HWND grid_ = nullptr;
  tKVSPREAD* sp_ = nullptr;
  _spreadcol cols_[4]{};
  WCHAR titles_[16]{};
};

TEST_F(SpreadMouse, CtrlClickSplitsARangeAndTheCornerSelectsAll) {
  Make(KVSPS_ROWUNIT | KVSPS_HEADERROW);
  SendMessageW(grid_, 0x043C, KVSPX_OWNERRANGES, 0);
  SendMessageW(grid_, 0x040F, 3, 0);
  SendMessageW(grid_, 0x0429, 8, 0);
  const POINT c = CellCentre(5, 1);
  Plat_InjectKey(VK_CONTROL, true);
  Click(c.x, c.y);
  Plat_InjectKey(VK_CONTROL, false);
  Pump();
  const std::vector<tKVSPREADRANGE> r = Ranges();
  ASSERT_EQ(r.size(), 2u);
  const tKVSPREADRANGE a = Spread_NormalizeRange(r[0]), b = Spread_NormalizeRange(r[1]);
  EXPECT_EQ(a.row1, 3u);
  EXPECT_EQ(a.row2, 4u);
  EXPECT_EQ(b.row1, 6u);
  EXPECT_EQ(b.row2, 8u);
  // The corner above the row numbers selects everything.
  Click(2, 2);
  EXPECT_TRUE(Spread_IsSelected(sp_, 15, 3));
  EXPECT_TRUE(Spread_IsSelected(sp_, 0, 0));
}

TEST_F(SpreadMouse, DividerDragIsConfinedAndDoubleClickFits) {
  Make(KVSPS_RESIZECOLUMNS);
  const int w = sp_->columns[0].width;
  const int edge = sp_->rowHeaderWidth + w;
  const int y = sp_->columnHeaderHeight / 2;
  // Dragged far left: the column keeps 4 pixels.
  Move(edge, y);
  Button(true);
  ASSERT_EQ(GetCapture(), grid_);
  Move(edge - w - 10, y);
  Button(false);
  EXPECT_NEAR(sp_->columns[0].width, 4, 1);
  EXPECT_EQ(GetCapture(), nullptr);
  RECT clip{};
  GetClipCursor(&clip);
  EXPECT_GT(clip.right - clip.left, 1000);  // released again
  // With Shift it may reach 0.
  Spread_RecalcLayout(sp_);
  const int w1 = sp_->columns[1].width;
  const int edge1 = sp_->rowHeaderWidth + sp_->columns[0].width + w1;
  Plat_InjectKey(VK_SHIFT, true);
  Move(edge1, y);
  Button(true);
  Move(edge1 - w1 - 10, y);
  Button(false);
  Plat_InjectKey(VK_SHIFT, false);
  Pump();
  EXPECT_EQ(sp_->columns[1].width, 0);
  // A double-click on column 2's divider fits it to its title (+19); the
  // cells are empty.
  Spread_RecalcLayout(sp_);
  const int edge2 = sp_->rowHeaderWidth + sp_->columns[0].width + sp_->columns[2].width;
  HDC dc = GetDC(grid_);
  SelectObject(dc, sp_->font);
  SIZE title{};
  GetTextExtentPoint32W(dc, u"C", 1, &title);
  ReleaseDC(grid_, dc);
  Click(edge2, y);
  Click(edge2, y);
  Spread_RecalcLayout(sp_);
  EXPECT_NEAR(sp_->columns[2].width, std::max<int>(title.cx + 19, 8), sp_->digitSize.cx / 8 + 1);
}

TEST_F(SpreadMouse, HeaderClicksAndRowDrops) {
  Make(KVSPS_ROWUNIT | KVSPS_HEADERROW | KVSPS_DRAGROWS);
  const int y = sp_->columnHeaderHeight / 2;
  RECT c0{}, c2{};
  Spread_GetColumnBand(sp_, 0, &c0);
  Spread_GetColumnBand(sp_, 2, &c2);
  Click((c0.left + c0.right) / 2, y);
  EXPECT_EQ(Codes(), std::vector<int>{17});
  Clear();
  // Pressed on one header, released on another: nothing. (Each gesture
  // starts a few pixels from the last so that no double-click comes of it.)
  Move((c0.left + c0.right) / 2 + 5, y);
  Button(true);
  Move((c2.left + c2.right) / 2, y);
  Button(false);
  EXPECT_TRUE(Codes().empty());

  // Row 5 selected as a whole row; dragging it by its number announces the
  // drag (22), and a drop on its own place moves nothing.
  SendMessageW(grid_, 0x040F, 5, 0);
  Clear();
  RECT b5{}, b9{};
  Spread_GetRowBand(sp_, 5, &b5);
  Spread_GetRowBand(sp_, 9, &b9);
  const int x = sp_->rowHeaderWidth / 2;
  Move(x, b5.top + 2);
  Button(true);
  Move(x + 6, b5.top + 2 + 1);
  Move(x + 6, b5.top + 3);
  Button(false);
  EXPECT_EQ(Codes(), std::vector<int>{22});
  Clear();
  Move(x - 4, b5.top + 2);
  Button(true);
  Move(x - 4, b9.top + 2);
  Button(false);
  EXPECT_EQ(Codes(), (std::vector<int>{22, 13}));
}

TEST_F(SpreadMouse, ACheckBoxPressFollowsThePointerOutAndBackIn) {
  Make(0);
  cols_[1].flags = KVSPC_NOTYPING | 1;
  const POINT in = CellCentre(2, 1), out = CellCentre(6, 1);
  Move(in.x, in.y);
  Button(true);
  Move(out.x, out.y);
  Move(in.x, in.y);
  Button(false);
  EXPECT_EQ(Codes(), (std::vector<int>{18, 19, 18, 21}));
  // A plain press and release on it: 18 then 20.
  Clear();
  Click(in.x + 5, in.y);
  EXPECT_EQ(Codes(), (std::vector<int>{18, 20}));
  EXPECT_EQ(GetCapture(), nullptr);
}

// The simple handlers (extended flag 4) against the full ones: a drag over
// the cells or the row numbers does not extend the selection as it goes,
// and a Ctrl toggle with owner ranges moves the focus to the toggled cell.
TEST_F(SpreadMouse, TheSimpleVariantNeitherExtendsWhileDraggingNorKeepsTheFocusOnCtrl) {
  struct Case {
    DWORD ext;
    UINT rowsWhileDragging;  // rows the range spans before the release
    UINT focusAfterToggle;
  };
  const Case cases[] = {{0, 5, 2}, {KVSPX_SIMPLEMOUSE, 1, 7}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ext);
    Make(KVSPS_ROWUNIT | KVSPS_HEADERROW | KVSPS_HEADERCOLUMN);
    SendMessageW(grid_, 0x043C, k.ext | KVSPX_OWNERRANGES, 0);
    for (const bool header : {false, true}) {
      SCOPED_TRACE(header);
      const POINT a = CellCentre(2, 1), b = CellCentre(6, 1);
      const int ax = header ? sp_->rowHeaderWidth / 2 : a.x;
      Move(ax + (header ? 1 : 3), a.y);
      Button(true);
      Move(ax, b.y);
      ASSERT_EQ(sp_->ranges->count, 1);
      const tKVSPREADRANGE r = Spread_NormalizeRange(Ranges()[0]);
      EXPECT_EQ(r.row2 - r.row1 + 1, k.rowsWhileDragging);
      EXPECT_EQ(sp_->dragTimer, 0u);
      Button(false);
      // The simple row header extends at the release; the simple cells
      // only with Shift.
      const bool extends = header || !k.ext;
      EXPECT_EQ(Spread_NormalizeRange(Ranges()[0]).row2, extends ? 6u : 2u);
    }
    SendMessageW(grid_, 0x040F, 2, 1);
    const POINT t = CellCentre(7, 1);
    Plat_InjectKey(VK_CONTROL, true);
    Click(t.x, t.y);
    Plat_InjectKey(VK_CONTROL, false);
    Pump();
    EXPECT_TRUE(Spread_FindRange(sp_, 7, 1) != nullptr);
    EXPECT_EQ(sp_->focusRow, k.focusAfterToggle);
    DestroyWindow(grid_);
    Pump();
  }
}

// Escape during an announced drag the owner carries out asks the filter
// first; only when it declines does the drag end.
int g_spreadEscapeAnswer = 0;
std::vector<WPARAM> g_spreadEscapeKeys;
int CALLBACK SpreadEscapeFilter(tKVSPREADSOURCE*, const tKVSPREADRANGE*, UINT msg, WPARAM key, LPARAM) {
  if (msg == WM_KEYDOWN) g_spreadEscapeKeys.push_back(key);
  return g_spreadEscapeAnswer;
}

TEST_F(SpreadMouse, EscapeDuringAnOwnersDragAsksTheFilterFirst) {
  struct Case {
    DWORD flags;
    int answer;
    bool asked, keepsCapture;
  };
  const Case cases[] = {
      {0x18, 1, true, true},    // owner's drag, owner takes the key
      {0x18, 0, true, false},   // owner declines: the drag ends
      {0x38, 1, false, false},  // the grid moves the rows itself
      {0x08, 1, false, false},  // not announced
  };
  Make(0);
  sp_->source.filter = SpreadEscapeFilter;
  const POINT c = CellCentre(3, 1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flags);
    Move(c.x, c.y);
    SetCapture(grid_);
    sp_->dragFlags = k.flags;
    g_spreadEscapeAnswer = k.answer;
    g_spreadEscapeKeys.clear();
    SendMessageW(grid_, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(!g_spreadEscapeKeys.empty(), k.asked);
    EXPECT_EQ(GetCapture() == grid_, k.keepsCapture);
    ReleaseCapture();
    sp_->dragFlags = 0;
  }
}

}  // namespace
}  // namespace ctl_test
