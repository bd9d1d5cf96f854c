// The Spread's setup messages from its owner: installing and moving column
// sets, fitting widths, metrics, visible rows and the ideal size.
#include <algorithm>

#include "platform/window.h"
#include "platform/window/metrics.h"
#include "tarnk/controls/spread_internal.h"

namespace {

void SpreadSetupRepaint(tKVSPREAD* sp) { InvalidateRect(sp->hwnd, nullptr, TRUE); }

}  // namespace

// Moves the given columns, or the selected ones when no range is passed. The result is 0 whether
// or not anything moved.
LRESULT Spread_MoveColumnsMessage(tKVSPREAD* sp, UINT target, const tKVSPREADRANGE* range) {
  tKVSPREADRANGE r{};
  if (range) {
    r = *range;
  } else {
    // Whole columns only: the selection must run from row 0 past the rows.
    r = Spread_NormalizeRange(Spread_FocusRange(sp));
    if (r.row1 != 0 || r.row2 < sp->rowCount) return 0;
  }
  if (r.column1 >= KVSPREAD_END || r.column2 < r.column1) return 0;
  const UINT first = r.column1;
  // One past the last column to move, cut to the columns that exist.
  const UINT end = std::min<UINT>(r.column2 + 1, sp->columnCount);
  if (first >= end) return 0;
  // A target inside the block or at either edge would leave the order as it is. For columns 2 to
  // 4, first is 2 and end is 5, so targets 2 to 5 do nothing.
  if (target >= first && target <= end) return 0;
  Spread_MoveColumns(sp->columns, sp->columnCount, first, end - first, target);
  SpreadSetupRepaint(sp);
  return 0;
}

// Installs the caller's arrays by pointer, so they must outlive their use here. The previous
// column array is returned, not freed.
LRESULT Spread_SetColumnsMessage(tKVSPREAD* sp, const tKVSPREADCOLUMNS* set) {
  if (!set) return 0;
  _spreadcol* previous = sp->columns;
  // Scroll position and focus go back to column 0 while the old columns are still installed, so
  // neither is left beyond a shorter set.
  if (set->count < sp->columnCount) {
    Spread_ScrollTo(sp, 0, 0, FALSE);
    Spread_SetFocusCell(sp, sp->focusRow, 0, TRUE);
  }
  const bool grows = set->count > sp->columnCount;
  sp->columnCount = set->count;
  sp->columnCapacity = set->capacity;
  sp->frozenColumns = set->frozen;
  sp->columns = set->columns;
  sp->columnTitles = set->titles;
  // The controls are made from the new columns' descriptors.
  if (grows && Spread_GrowCellControls(sp, set->count)) Spread_UpdateCellControls(sp);
  sp->layoutDirty = 1;
  SpreadSetupRepaint(sp);
  return reinterpret_cast<LRESULT>(previous);
}

LRESULT Spread_FitColumnsMessage(tKVSPREAD* sp, tKVSPREADCOLUMNS* set) {
  if (!set || !set->columns) return 0;
  _spreadcol* columns = sp->columns;
  const DWORD count = sp->columnCount;
  // The caller's set is swapped in just for the layout, which then works on it with this control's
  // measurements. Both fields must be put back before returning, or the control would keep using
  // the caller's array.
  sp->columns = set->columns;
  sp->columnCount = set->count;
  Spread_LayoutColumns(sp);
  sp->columns = columns;
  sp->columnCount = count;
  return 0;
}

// The structure is read and then filled with the resulting sizes. A maxRowNumber of -1 keeps the
// stored number; on return it holds the real one, so passing the same structure again counts as
// setting it.
LRESULT Spread_SetMetrics(tKVSPREAD* sp, tKVSPREADMETRICS* m) {
  if (!m) return 0;
  bool took = false;
  if (m->rowHeaderExtra != sp->rowHeaderExtra || m->maxRowNumber != static_cast<DWORD>(-1)) {
    if (m->maxRowNumber != static_cast<DWORD>(-1)) sp->maxRowNumber = m->maxRowNumber;
    sp->rowNumberDigits = m->rowNumberDigits;
    sp->rowHeaderExtra = m->rowHeaderExtra;
    sp->rowHeightExtra = m->rowHeightExtra;
    sp->layoutDirty = 1;
    took = true;
  }
  const DWORD was = sp->stateFlags;
  // Set comes after clear, so with both bits given the append row ends up on. The two bits below
  // can only switch their flags on.
  if (m->flags & 0x1) sp->stateFlags &= ~KVSPF_APPENDROW;
  if (m->flags & 0x2) sp->stateFlags |= KVSPF_APPENDROW;
  if (m->flags & 0x4) sp->stateFlags |= KVSPF_DIGITSFROMROWS;
  if (m->flags & 0x8) sp->stateFlags |= KVSPF_NOCOLUMNHEADER;
  // The caller reads the header sizes back at once, so a change that moves
  // them is laid out now rather than at the next paint.
  if (took || ((was ^ sp->stateFlags) & (KVSPF_DIGITSFROMROWS | KVSPF_NOCOLUMNHEADER))) Spread_RecalcLayout(sp);
  else {
    // The append row changes the scroll range but not the header sizes, so the lighter update is
    // enough.
    Spread_UpdateAreas(sp);
    Spread_LayoutColumns(sp);
    Spread_UpdateScrollBars(sp);
  }
  SpreadSetupRepaint(sp);
  m->rowHeaderWidth = sp->rowHeaderWidth;
  m->columnHeaderHeight = sp->columnHeaderHeight;
  m->maxRowNumber = sp->maxRowNumber;
  return 0;
}

// Sizes the window to a whole number of rows; 0 means as many as fit now. Client height 200,
// header 24 and rows of 20: (200 - 24 - 1) / 20 is 8, so the client becomes 8 * 20 + 24 + 1 = 185.
LRESULT Spread_SetVisibleRows(tKVSPREAD* sp, UINT rows, tKVSPREADMETRICS* m) {
  if (sp->layoutDirty) Spread_RecalcLayout(sp);
  RECT client{}, window{};
  GetClientRect(sp->hwnd, &client);
  GetWindowRect(sp->hwnd, &window);
  if (rows == 0 && sp->rowHeight > 0)
    rows = static_cast<UINT>(std::max(0, client.bottom - sp->columnHeaderHeight - 1) / sp->rowHeight);
  // The window keeps its frame: only the client height is set.
  const int frame = (window.bottom - window.top) - client.bottom;
  const int height = static_cast<int>(rows) * sp->rowHeight + sp->columnHeaderHeight + 1 + frame;
  SetWindowPos(sp->hwnd, nullptr, 0, 0, window.right - window.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (m) Spread_SetMetrics(sp, m);
  return 0;
}

// Returns which scroll bars are needed, 0x1 horizontal and 0x2 vertical, and the size through out
// if given. Columns with a negative widthSpec add no width. Without an available size the room is
// unlimited, so no bars are needed.
LRESULT Spread_GetIdealSize(tKVSPREAD* sp, const SIZE* available, SIZE* out) {
  if (sp->layoutDirty) Spread_RecalcLayout(sp);
  int width = sp->rowHeaderWidth;
  for (UINT c = 0; c < sp->columnCount; ++c)
    if (sp->columns[c].widthSpec >= 0) width += Spread_MulDiv(sp->columns[c].widthSpec, sp->digitSize.cx, 8);
  int height = sp->rowHeight * static_cast<int>(sp->rowCount) + sp->columnHeaderHeight;
  if (sp->rowHeaderWidth || sp->columnHeaderHeight) {
    width += 4;
    height += 4;
  }
  const SIZE room = available ? *available : SIZE{INT32_MAX, INT32_MAX};
  const int plain = height;
  int withBar = height;
  // The horizontal bar's height can itself make the rows overflow. Content 300 by 200 in room 280
  // by 210 with bars of 17: 217 exceeds 210, so both bars are reported.
  if (room.cx < width && sp->columnCount > 1) withBar += GetSystemMetrics(SM_CYHSCROLL);
  LRESULT bars = 0;
  if (room.cy < withBar && sp->rowCount > 1) {
    width += GetSystemMetrics(SM_CXVSCROLL);
    bars = 0x2;
  }
  if (room.cx < width && sp->columnCount > 1) {
    height = withBar;
    bars |= 0x1;
  } else {
    height = plain;
  }
  if (out) *out = SIZE{width, height};
  return bars;
}
