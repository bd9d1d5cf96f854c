// Spread scrolling: the scroll models, the scroll bars, scrolling to a
// top-left cell and bringing a cell into view.
#include <algorithm>

#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window/scrollbar.h"
#include "tarnk/controls/spread_internal.h"

namespace {

// A jump further than this scrolls everything out, so the whole area is
// repainted.
constexpr int kSpreadMaxScroll = 8192;

// Pulls the requested position back by as much as the page has grown when the view would reach the
// end of the list. The caller's model must still hold the old page here. Old page 10, new page 13,
// count 100, request 88: 13 >= 100 - 88, so the request becomes 85.
void KeepEnd(const tKVSPREAD* sp, const tKVSPREADSCROLL* model, DWORD page, UINT count, UINT* requested) {
  if (!(sp->extendedFlags & KVSPX_KEEPEND)) return;
  if (page > model->page && *requested != 0 && page >= count - std::min(count, *requested)) {
    const UINT back = page - model->page;
    *requested = *requested > back ? *requested - back : 0;
  }
}

}  // namespace

// Rebuilds the column model for a width and returns the pixel shift from the old position to the
// new. KeepEnd and the delta both read the old model, so it is overwritten last.
int Spread_CalcColumnScroll(tKVSPREAD* sp, tKVSPREADSCROLL* model, UINT column, int width) {
  if (sp->stateFlags & KVSPF_NOCOLUMNSCROLL) {
    *model = tKVSPREADSCROLL{};
    return 0;
  }
  UINT last = sp->columnCount;
  // Index of the last column, or one past it when the append column is on.
  if (last && !(sp->stateFlags & KVSPF_APPENDCOLUMN)) --last;
  const DWORD minimum = sp->frozenColumns;
  if (column <= minimum) column = minimum;
  int rest = 0;
  DWORD page = Spread_CountFittingColumns(sp, width + 1, &rest);
  if (rest < 0 && page > 0) --page;
  KeepEnd(sp, model, page, sp->columnCount, &column);
  DWORD maximum;
  if (last > page) {
    maximum = last - page;
  } else {
    maximum = minimum;
    column = minimum;
  }
  if (last == 1 && page == 0) page = 1;
  const int delta = Spread_ColumnScrollDelta(sp, model->position, column);
  *model = tKVSPREADSCROLL{minimum, maximum, column, page};
  return delta;
}

// Rows share one height, so the page is a division. Height 200, rows of 20 and 100 rows: 10 fit,
// page is 9, last is 99 and maximum is 90, which shows rows 90 to 99.
int Spread_CalcRowScroll(tKVSPREAD* sp, tKVSPREADSCROLL* model, UINT row, int height) {
  if (sp->stateFlags & KVSPF_NOROWSCROLL) {
    *model = tKVSPREADSCROLL{};
    return 0;
  }
  if (sp->rowHeight < 1) sp->rowHeight = 1;
  UINT last = sp->rowCount;
  if (last && !(sp->stateFlags & KVSPF_APPENDROW)) --last;
  DWORD page = height > 0 ? static_cast<DWORD>(height / sp->rowHeight) : 0;
  if (page > 0) --page;
  KeepEnd(sp, model, page, sp->rowCount, &row);
  DWORD maximum;
  if (last > page) {
    maximum = last - page;
  } else {
    maximum = 0;
    row = 0;
  }
  if (last == 1 && page == 0) page = 1;
  const int delta = Spread_RowScrollDelta(sp, model->position, row);
  *model = tKVSPREADSCROLL{0, maximum, row, page};
  return delta;
}

// Moving to a later row gives a negative shift, which moves the content up. The distance is
// compared in rows, before multiplying, so the product cannot overflow. With rows of 20 the limit
// is 409: 0 to 5 gives -100, 0 to 500 gives -8192.
int Spread_RowScrollDelta(const tKVSPREAD* sp, UINT from, UINT to) {
  const int h = std::max(sp->rowHeight, 1);
  const long long limit = kSpreadMaxScroll / h;
  const long long diff = static_cast<long long>(from) - to;
  if (from < to) return -diff > limit ? -kSpreadMaxScroll : static_cast<int>(diff * h);
  return diff > limit ? kSpreadMaxScroll : static_cast<int>(diff * h);
}

void Spread_ApplyScrollInfo(tKVSPREAD* sp, int bar, const tKVSPREADSCROLL& model) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  GetScrollInfo(sp->hwnd, bar, &si);
  // A scroll bar's furthest position is nMax - nPage + 1. Maximum 90 with page 9 gives nMax 98,
  // and 98 - 9 + 1 is 90 again.
  const int nMax = static_cast<int>(model.maximum + model.page) - 1;
  if (si.nMin == static_cast<int>(model.minimum) && si.nMax == nMax && si.nPage == model.page &&
      si.nPos == static_cast<int>(model.position))
    return;
  si.nMin = static_cast<int>(model.minimum);
  si.nMax = nMax;
  si.nPage = model.page;
  si.nPos = static_cast<int>(model.position);
  SetScrollInfo(sp->hwnd, bar, &si, TRUE);
}

// Refits both models to the current area while asking for the positions they already hold. The
// returned shifts are dropped, so no pixels move here.
void Spread_UpdateScrollBars(tKVSPREAD* sp) {
  const RECT& a = sp->scrollArea;
  Spread_CalcColumnScroll(sp, &sp->columnScroll, sp->columnScroll.position, a.right - a.left);
  Spread_CalcRowScroll(sp, &sp->rowScroll, sp->rowScroll.position, a.bottom - a.top);
  Spread_ApplyScrollInfo(sp, SB_HORZ, sp->columnScroll);
  Spread_ApplyScrollInfo(sp, SB_VERT, sp->rowScroll);
}

void Spread_ScrollTo(tKVSPREAD* sp, UINT row, UINT column, BOOL keepFrozen) {
  RECT area = sp->scrollArea;
  // Work on copies: the control keeps its old models until a shift is known to be needed.
  tKVSPREADSCROLL columns = sp->columnScroll, rows = sp->rowScroll;
  int dx = 0, dy = 0;
  if (row >= KVSPREAD_END) row = sp->rowScroll.position;
  if (column >= KVSPREAD_END) column = sp->columnScroll.position;
  if (sp->editWindow) ShowWindow(sp->editWindow, SW_HIDE);
  if (!(keepFrozen && column < sp->frozenColumns) && column != sp->columnScroll.position) {
    dx = Spread_CalcColumnScroll(sp, &columns, column, sp->scrollArea.right - sp->scrollArea.left);
    // Column headers move sideways with their columns, so the scrolled area reaches up to the
    // window's top; row headers get the same treatment below.
    area.top = 0;
  }
  if (row != sp->rowScroll.position) {
    dy = Spread_CalcRowScroll(sp, &rows, row, sp->scrollArea.bottom - sp->scrollArea.top);
    area.left = 0;
  }
  if (dx == 0 && dy == 0) return;
  RECT update{};
  // Without flags this call invalidates nothing itself; it reports the uncovered part, which is
  // then invalidated by hand.
  ScrollWindowEx(sp->hwnd, dx, dy, &area, &area, nullptr, &update, 0);
  InflateRect(&update, 1, 1);
  InvalidateRect(sp->hwnd, &update, TRUE);
  sp->columnScroll = columns;
  sp->rowScroll = rows;
  Spread_ApplyScrollInfo(sp, SB_VERT, sp->rowScroll);
  Spread_ApplyScrollInfo(sp, SB_HORZ, sp->columnScroll);
}

void Spread_EnsureVisible(tKVSPREAD* sp, UINT row, UINT column) {
  UINT top = sp->rowScroll.position;
  if (row != KVSPREAD_HEADER) {
    const tKVSPREADSCROLL& m = sp->rowScroll;
    row = std::clamp<UINT>(row, m.minimum, std::max<UINT>(m.minimum, m.maximum + m.page));
    // Row top + page is still fully shown, as page is one less than the rows that fit. Top 0, page
    // 9: row 9 leaves top at 0, row 12 makes it 3.
    if (row >= top + m.page)
      top = row - m.page;
    else if (row < top)
      top = row;
  }
  UINT first = sp->columnScroll.position;
  if (column != KVSPREAD_HEADER && column >= sp->frozenColumns) {
    const tKVSPREADSCROLL& m = sp->columnScroll;
    column = std::clamp<UINT>(column, m.minimum, std::max<UINT>(m.minimum, m.maximum + m.page));
    if (column >= first + m.page)
      first = column - m.page;
    else if (column < first)
      first = column;
  } else if (column != KVSPREAD_HEADER) {
    first = column;  // frozen: with keep-frozen it does not scroll
  }
  Spread_ScrollTo(sp, top, first, TRUE);
}
