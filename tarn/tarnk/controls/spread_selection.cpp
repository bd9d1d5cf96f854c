// Spread selection: the range list, anchor and focus cell, what to repaint
// when they change, the owner's notifications and writing cell values.
#include <algorithm>

#include "platform/window.h"
#include "platform/window/message.h"
#include "tarnk/controls/spread_internal.h"

namespace {

// Message the control posts to its own window from Spread_InvalidateCell.
constexpr UINT kSpreadRefreshRows = 1050;

// The list stores pointers to ranges, so a range keeps its address while others are added or
// removed. The index must be below the count.
tKVSPREADRANGE* SpreadRangeAt(const tKVSPREAD* sp, LONG i) {
  return static_cast<tKVSPREADRANGE**>(sp->ranges->items)[i];
}

bool SpreadMultiSelect(const tKVSPREAD* sp) { return (sp->controlStyle & 0x300) != 0; }

// A cell's rectangle; a row or column that is off screen falls back to the
// cell area's top or left edge. False when either was off screen.
bool SpreadSelCellRect(const tKVSPREAD* sp, UINT row, UINT column, RECT* r) {
  RECT band{};
  bool shown = true;
  if (Spread_GetColumnBand(sp, column, &band)) {
    r->left = band.left;
    r->right = band.right;
  } else {
    // A zero-width rectangle at the edge still marks where the hidden part begins, so a union with
    // a visible corner stretches from there.
    r->left = r->right = sp->cellArea.left;
    shown = false;
  }
  if (Spread_GetRowBand(sp, row, &band)) {
    r->top = band.top;
    r->bottom = band.bottom;
  } else {
    r->top = r->bottom = sp->cellArea.top;
    shown = false;
  }
  return shown;
}

// Bounds the visible part of a range from its two corners, whichever way round they are stored.
RECT SpreadCornerUnion(const tKVSPREAD* sp, const tKVSPREADRANGE& range) {
  RECT a{}, b{}, u{};
  SpreadSelCellRect(sp, range.row1, range.column1, &a);
  SpreadSelCellRect(sp, range.row2, range.column2, &b);
  // UnionRect ignores empty rectangles, and an off-screen corner is one. Inflating first makes it
  // count: left and right both 40 become 39 and 41.
  InflateRect(&a, 1, 1);
  InflateRect(&b, 1, 1);
  UnionRect(&u, &a, &b);
  return u;
}

// The header strips above and beside a rectangle.
void SpreadInvalidateHeaderStrips(const tKVSPREAD* sp, const RECT& u) {
  RECT above{u.left, 0, u.right, sp->columnHeaderHeight + 1};
  RECT beside{0, u.top, sp->rowHeaderWidth + 1, u.bottom};
  InvalidateRect(sp->hwnd, &above, TRUE);
  InvalidateRect(sp->hwnd, &beside, TRUE);
}

// Repaints everything from the window's origin through the cell, so both header strips up to it
// are included.
void SpreadInvalidateToOrigin(const tKVSPREAD* sp, UINT row, UINT column) {
  RECT cell{};
  SpreadSelCellRect(sp, row, column, &cell);
  RECT r{0, 0, cell.right + 2, cell.bottom + 2};
  InvalidateRect(sp->hwnd, &r, TRUE);
}

// A range grown beyond one cell closes the in-place editor.
void SpreadLeaveSingleCell(tKVSPREAD* sp) {
  // States from KVSPE_SUSPENDED upward are left as they are.
  if (sp->editState >= KVSPE_SUSPENDED) return;
  // Text typed before the selection grew is kept, not dropped with the editor.
  if (sp->editState == KVSPE_EDITING) Spread_CommitEdit(sp);
  Spread_SetEditState(sp, KVSPE_MULTI);
}

// The current range points into the list, so it must be cleared together with it.
void SpreadDeleteAllRanges(tKVSPREAD* sp) {
  if (sp->ranges->count) KvList_DeleteList(sp->ranges, 0, -1, FALSE);
  sp->currentRange = nullptr;
}

// Returns the list's own copy, which callers may edit in place, or null when the insertion fails.
tKVSPREADRANGE* SpreadAppendRange(tKVSPREAD* sp, const tKVSPREADRANGE& r) {
  LONG index = -1;
  if (FAILED(KvList_AllocAndInsertItem(sp->ranges, &r, sizeof r, -1, &index)) || index < 0) return nullptr;
  return SpreadRangeAt(sp, index);
}

// With the append row on, the last row is one past the data: 10 rows give 10 instead of 9. An
// empty sheet without it gives 0.
UINT SpreadLastRow(const tKVSPREAD* sp) {
  if (sp->stateFlags & KVSPF_APPENDROW) return sp->rowCount;
  return sp->rowCount ? sp->rowCount - 1 : 0;
}

}  // namespace

// Corners may come in either order. A header value as column stands for whole rows, as row for
// whole columns, and as both for everything. The maximum finds it on either corner, which relies
// on KVSPREAD_HEADER comparing above real indexes. Corners (header, 3) and (header, 5) contain
// cell (7, 4).
BOOL Spread_RangeContains(UINT row, UINT column, const tKVSPREADRANGE* range) {
  const tKVSPREADRANGE& g = *range;
  if ((g.row1 == KVSPREAD_HEADER && g.column1 == KVSPREAD_HEADER) ||
      (g.row2 == KVSPREAD_HEADER && g.column2 == KVSPREAD_HEADER))
    return TRUE;
  const UINT rmin = std::min(g.row1, g.row2), rmax = std::max(g.row1, g.row2);
  const UINT cmin = std::min(g.column1, g.column2), cmax = std::max(g.column1, g.column2);
  if (cmax == KVSPREAD_HEADER) return rmin <= row && row <= rmax;
  if (rmax != KVSPREAD_HEADER && (row < rmin || row > rmax)) return FALSE;
  return cmin <= column && column <= cmax;
}

// When ranges overlap, the earliest in the list wins. The pointer is good until that range is
// deleted.
tKVSPREADRANGE* Spread_FindRange(const tKVSPREAD* sp, UINT row, UINT column) {
  for (LONG i = 0; i < sp->ranges->count; ++i)
    if (Spread_RangeContains(row, column, SpreadRangeAt(sp, i))) return SpreadRangeAt(sp, i);
  return nullptr;
}

// Returned by value because the fallback is not in the list; changing the result does not change
// the selection.
tKVSPREADRANGE Spread_FocusRange(const tKVSPREAD* sp) {
  if (const tKVSPREADRANGE* r = Spread_FindRange(sp, sp->focusRow, sp->focusColumn)) return *r;
  // Ctrl with an arrow key, or ranges the owner installed, can leave the
  // focus cell outside every range: it then stands alone.
  return tKVSPREADRANGE{sp->focusRow, sp->focusColumn, sp->focusRow, sp->focusColumn};
}

BOOL Spread_IsSelected(const tKVSPREAD* sp, UINT row, UINT column) {
  return Spread_FindRange(sp, row, column) != nullptr;
}

// Asks each range about the header row, which a range of ordinary cells does not contain. A range
// whose first corner is the header pair ends the search with FALSE, even if a later one would
// match.
BOOL Spread_IsWholeColumnSelected(const tKVSPREAD* sp, UINT column) {
  for (LONG i = 0; i < sp->ranges->count; ++i) {
    const tKVSPREADRANGE* r = SpreadRangeAt(sp, i);
    if (r->row1 == KVSPREAD_HEADER && r->column1 == KVSPREAD_HEADER) return FALSE;
    if (Spread_RangeContains(KVSPREAD_HEADER, column, r)) return TRUE;
  }
  return FALSE;
}

void Spread_GetRangeBounds(const tKVSPREADRANGE* range, UINT* row1, UINT* column1, UINT* row2, UINT* column2) {
  const tKVSPREADRANGE n = Spread_NormalizeRange(*range);
  *row1 = n.row1;
  *row2 = n.row2;
  *column1 = n.column1;
  *column2 = n.column2;
}

// Unlike the whole-column test, a range that merely crosses the column is enough: (2, 1) to (5, 3)
// marks columns 1 to 3. A whole-row range marks every column.
BOOL Spread_IsColumnHeaderSelected(UINT column, const tKVSPREAD* sp) {
  for (LONG i = 0; i < sp->ranges->count; ++i) {
    const tKVSPREADRANGE* r = SpreadRangeAt(sp, i);
    UINT r1, c1, r2, c2;
    Spread_GetRangeBounds(r, &r1, &c1, &r2, &c2);
    if (r->column2 == KVSPREAD_HEADER || (c1 <= column && column <= c2)) return TRUE;
  }
  return FALSE;
}

BOOL Spread_IsRowHeaderSelected(UINT row, const tKVSPREAD* sp) {
  for (LONG i = 0; i < sp->ranges->count; ++i) {
    const tKVSPREADRANGE* r = SpreadRangeAt(sp, i);
    UINT r1, c1, r2, c2;
    Spread_GetRangeBounds(r, &r1, &c1, &r2, &c2);
    if (r->row1 == KVSPREAD_HEADER || r->row2 == KVSPREAD_HEADER || (r1 <= row && row <= r2)) return TRUE;
  }
  return FALSE;
}

// Shortens, splits or deletes a range so that it no longer covers the row. The cell must lie
// inside the range, and a split-off part covers just the given column. Removing 5 from rows 2 to 8
// leaves 2 to 4 and adds 6 to 8; the upward range 8 to 2 leaves 8 to 6 and adds 4 to 2.
void Spread_RemoveCellFromRange(tKVSPREAD* sp, tKVSPREADRANGE* range, UINT row, UINT column) {
  if (range->row1 == range->row2) {
    const LONG i = KvList_FindSpecificItemRange(sp->ranges, 0, sp->ranges->count, range);
    if (i >= 0) {
      if (sp->currentRange == range) sp->currentRange = nullptr;
      KvList_DeleteList(sp->ranges, i, 1, FALSE);
    }
    return;
  }
  const bool down = range->row1 < range->row2;
  if (row == range->row1) {
    range->row1 = down ? row + 1 : row - 1;
    return;
  }
  if (row == range->row2) {
    range->row2 = down ? row - 1 : row + 1;
    return;
  }
  // Split: the rows past the removed one become a range of their own. The
  // append may move nothing else: ranges are separate blocks.
  const tKVSPREADRANGE rest{down ? row + 1 : row - 1, column, range->row2, column};
  // Appending comes before shortening, so a failed insertion leaves the range whole.
  if (!SpreadAppendRange(sp, rest)) return;
  range->row2 = down ? row - 1 : row + 1;
}

// Deletes from the front until the range is first, then everything behind it. A range that is not
// in the list empties it. A null current range stays null.
void Spread_KeepOnlyRange(tKVSPREAD* sp, const tKVSPREADRANGE* range) {
  while (sp->ranges->count && SpreadRangeAt(sp, 0) != range) KvList_DeleteList(sp->ranges, 0, 1, FALSE);
  if (sp->ranges->count > 1) KvList_DeleteList(sp->ranges, 1, -1, FALSE);
  if (sp->currentRange && sp->currentRange != range) sp->currentRange = sp->ranges->count ? SpreadRangeAt(sp, 0) : nullptr;
}

// Moves the second corner of the current range and leaves the first as the fixed end. Without a
// current range, one is started at the anchor cell.
void Spread_ExtendSelection(tKVSPREAD* sp, UINT row, UINT column) {
  if (!sp->currentRange) {
    sp->currentRange = SpreadAppendRange(sp, {sp->anchorRow, sp->anchorColumn, sp->anchorRow, sp->anchorColumn});
    if (!sp->currentRange) return;
  }
  tKVSPREADRANGE* r = sp->currentRange;
  UINT targetRow = row, targetColumn = column;
  // Without this style the range cannot grow over rows, so its second row is tied to the first.
  // Columns follow the same pattern next.
  if (!(sp->controlStyle & KVSPS_HEADERROW)) targetRow = r->row2 = r->row1;
  if (!(sp->controlStyle & KVSPS_HEADERCOLUMN) || (sp->extendedFlags & KVSPX_OWNERRANGES))
    targetColumn = r->column2 = r->column1;
  // Over the column headers the target becomes the first scrolled row, unless whole columns may be
  // selected.
  if (targetRow == KVSPREAD_HEADER && targetColumn != KVSPREAD_HEADER && !(sp->controlStyle & KVSPS_COLUMNUNIT))
    targetRow = sp->rowScroll.position;
  if (targetColumn == KVSPREAD_HEADER && targetRow != KVSPREAD_HEADER && !(sp->controlStyle & KVSPS_ROWUNIT))
    targetColumn = sp->columnScroll.position;
  // Dragging within the same cell stops here, with no repaint and no notification.
  if (r->row2 == targetRow && r->column2 == targetColumn) return;
  // Must run before the new corner is stored, because it reads the old one from the range.
  Spread_InvalidateRangeChange(sp, r, targetRow, targetColumn);
  r->row2 = targetRow;
  r->column2 = targetColumn;
  if (r->row2 != r->row1 || r->column2 != r->column1) SpreadLeaveSingleCell(sp);
  Spread_NotifyFocus(sp, 11);
}

// Points below the last row are ignored; the append row counts as a row when it is on.
void Spread_ExtendSelectionToPoint(tKVSPREAD* sp, int x, int y) {
  const UINT column = Spread_ColumnFromX(sp, x), row = Spread_RowFromY(sp, y);
  if (row != KVSPREAD_HEADER && row > SpreadLastRow(sp)) return;
  Spread_ExtendSelection(sp, row, column);
}

void Spread_SetFocusCellAtPoint(tKVSPREAD* sp, int x, int y, BOOL select) {
  const UINT column = Spread_ColumnFromX(sp, x), row = Spread_RowFromY(sp, y);
  if (row != KVSPREAD_HEADER && row > SpreadLastRow(sp)) return;
  Spread_SetFocusCell(sp, row, column, select);
}

// Moves the focus cell and, with select, replaces the selection by that one cell, row or column.
// Old places are invalidated before the fields change and new ones after. Code 1 reports a focus
// move and code 11 a changed selection, in that order, once the fields are up to date.
void Spread_SetFocusCell(tKVSPREAD* sp, UINT row, UINT column, BOOL select) {
  // Done while the focus fields still name the cell being left.
  if (sp->editState == KVSPE_EDITING) Spread_CommitEdit(sp);
  const UINT unit = sp->controlStyle & KVSPS_UNITMASK;
  if (row == KVSPREAD_HEADER && column == KVSPREAD_HEADER) {
    const bool everything = Spread_IsSelected(sp, KVSPREAD_HEADER, KVSPREAD_HEADER);
    // The corner selects everything only when multiple selection or dragging allows it. Outside a
    // drag, choosing it again when everything is selected goes back to the top-left scrolled cell.
    if (!(sp->extendedFlags & KVSPX_DRAGSELECTION) && (!SpreadMultiSelect(sp) || everything)) {
      row = sp->rowScroll.position;
      column = sp->columnScroll.position;
    }
  } else if (row == KVSPREAD_HEADER) {
    if (!(sp->controlStyle & KVSPS_COLUMNUNIT)) row = sp->rowScroll.position;
  } else if (column == KVSPREAD_HEADER) {
    if (!(sp->controlStyle & KVSPS_ROWUNIT)) column = sp->columnScroll.position;
  }
  // Unit styles come after the redirects above and override them: in row units, cell (4, 2)
  // becomes row 4 with the header as column.
  if (unit == KVSPS_ROWUNIT) column = KVSPREAD_HEADER;
  if (unit == KVSPS_COLUMNUNIT) row = KVSPREAD_HEADER;

  bool selectionChanged = false;
  const tKVSPREADRANGE single{row, column, row, column};
  if (select) {
    const bool same = sp->ranges->count == 1 && SpreadRangeAt(sp, 0)->row1 == row &&
                      SpreadRangeAt(sp, 0)->column1 == column && SpreadRangeAt(sp, 0)->row2 == row &&
                      SpreadRangeAt(sp, 0)->column2 == column;
    if (!same) {
      Spread_InvalidateRangesAndHeaders(sp);
      // A sole range is reused in place. Otherwise the list is emptied and refilled, and if that
      // insertion fails the anchor stays and no selection change is reported.
      tKVSPREADRANGE* only = sp->ranges->count == 1 ? SpreadRangeAt(sp, 0) : nullptr;
      if (!only) {
        SpreadDeleteAllRanges(sp);
        only = SpreadAppendRange(sp, single);
      }
      if (only) {
        *only = single;
        sp->anchorRow = row;
        sp->anchorColumn = column;
        sp->currentRange = only;
        selectionChanged = true;
      }
    }
  }
  if (sp->focusRow != row || sp->focusColumn != column) {
    // Both calls read or repaint the old focus cell, so they come before the assignment and are
    // repeated after it.
    Spread_InvalidateFocusFrame(sp);
    SpreadInvalidateToOrigin(sp, sp->focusRow, sp->focusColumn);
    sp->focusRow = row;
    sp->focusColumn = column;
    if (select && sp->currentRange) {
      sp->currentRange->row2 = row;
      sp->currentRange->column2 = column;
    }
    Spread_InvalidateFocusFrame(sp);
    SpreadInvalidateToOrigin(sp, row, column);
    Spread_NotifyFocus(sp, 1);
  }
  if (select && selectionChanged) Spread_NotifyFocus(sp, 11);
}

// Turns repaint flags into invalid rectangles: 0x02 widens to the whole row, 0x04 to the whole
// column, 0x20 and 0x40 on to the window's left and top edges. Zero repaints nothing.
void Spread_InvalidateCell(tKVSPREAD* sp, UINT row, UINT column, UINT flags) {
  if (!flags) return;
  if (flags & 0x08) {
    MSG queued;
    // Peeking without removing keeps a burst of cell changes from queuing the same message again.
    if (!PeekMessageW(&queued, sp->hwnd, kSpreadRefreshRows, kSpreadRefreshRows, PM_NOREMOVE))
      PostMessageW(sp->hwnd, kSpreadRefreshRows, 0, 0);
  }
  RECT r{};
  SpreadSelCellRect(sp, row, column, &r);
  InflateRect(&r, 2, 2);
  // Here the data source decides, column by column, what else in the row needs repainting. This is
  // pointless if the whole row is already due.
  if ((flags & 0x80) && !(flags & 0x02)) {
    flags &= ~0x80u;
    const UINT first = sp->columnScroll.position;
    for (UINT i = 0; i < sp->columnCount; ++i) {
      // Jumps over columns scrolled out behind the frozen ones. With 2 frozen and position 10 the
      // loop visits 0, 1, 10, 11 and so on; the jump may pass the end, hence the second bound
      // check.
      if (i == sp->frozenColumns && first > i) i = first;
      if (i >= sp->columnCount) break;
      const UINT answer = sp->source.cellRepaint(&sp->source, row, i);
      // Bit 0x01 reflects the latest answer alone, while other bits add up and widen the rectangle
      // after the loop.
      flags = (flags & ~0x01u) | answer;
      if (answer & 0x02) break;
      if (answer & 0x01) {
        RECT cell{};
        if (SpreadSelCellRect(sp, row, i, &cell)) InvalidateRect(sp->hwnd, &cell, TRUE);
      }
    }
  }
  if (flags & 0x02) {
    r.left = sp->cellArea.left;
    r.right = sp->cellArea.right;
  }
  if (flags & 0x04) {
    r.top = sp->cellArea.top;
    r.bottom = sp->cellArea.bottom;
  }
  // These follow the row and column widening, which would otherwise set left and top back to the
  // cell area.
  if (flags & 0x20) r.left = 0;
  if (flags & 0x40) r.top = 0;
  InvalidateRect(sp->hwnd, &r, TRUE);
}

// Covers the old corners and the new one together, so cells that leave the selection are repainted
// as well as those that join it.
void Spread_InvalidateRangeChange(tKVSPREAD* sp, const tKVSPREADRANGE* range, UINT row2, UINT column2) {
  RECT a = SpreadCornerUnion(sp, *range), b{}, u{};
  SpreadSelCellRect(sp, row2, column2, &b);
  InflateRect(&b, 1, 1);
  UnionRect(&u, &a, &b);
  InvalidateRect(sp->hwnd, &u, TRUE);
  SpreadInvalidateHeaderStrips(sp, u);
}

void Spread_InvalidateRanges(tKVSPREAD* sp) {
  for (LONG i = 0; i < sp->ranges->count; ++i) {
    const RECT u = SpreadCornerUnion(sp, *SpreadRangeAt(sp, i));
    InvalidateRect(sp->hwnd, &u, TRUE);
  }
}

void Spread_InvalidateRange(tKVSPREAD* sp, const tKVSPREADRANGE* range) {
  const RECT u = SpreadCornerUnion(sp, *range);
  InvalidateRect(sp->hwnd, &u, TRUE);
}

void Spread_InvalidateRangesAndHeaders(tKVSPREAD* sp) {
  for (LONG i = 0; i < sp->ranges->count; ++i) {
    const RECT u = SpreadCornerUnion(sp, *SpreadRangeAt(sp, i));
    InvalidateRect(sp->hwnd, &u, TRUE);
    SpreadInvalidateHeaderStrips(sp, u);
  }
}

// With either focus flag set, the stored rectangle is refreshed from the focus cell; otherwise the
// last stored one is repainted. An off-screen focus cell gives FALSE and leaves the stored
// rectangle alone.
BOOL Spread_InvalidateFocusFrame(tKVSPREAD* sp) {
  if (sp->stateFlags & (KVSPF_FOCUSRECT | KVSPF_FOCUS)) {
    RECT r{};
    if (!SpreadSelCellRect(sp, sp->focusRow, sp->focusColumn, &r)) return FALSE;
    InflateRect(&r, 1, 1);
    sp->editRect = r;
  }
  return InvalidateRect(sp->hwnd, &sp->editRect, TRUE);
}

LRESULT Spread_NotifyFocus(tKVSPREAD* sp, UINT code) {
  return Spread_Notify(sp, code, sp->focusRow, sp->focusColumn, -1, -1);
}

// Code 13 finds its row through Spread_InsertRowFromY, other codes through the ordinary lookup.
LRESULT Spread_NotifyAtPoint(tKVSPREAD* sp, UINT code, int x, int y) {
  const UINT row = code == 13 ? Spread_InsertRowFromY(sp, y) : Spread_RowFromY(sp, y);
  return Spread_Notify(sp, code, row, Spread_ColumnFromX(sp, x), x, y);
}

// The target travels as the notification's column and the source in its own field. SendMessageW
// returns after the owner has handled it, so a structure on the stack is enough.
LRESULT Spread_NotifyColumnMove(tKVSPREAD* sp, UINT code, int x, int y, UINT source, UINT target) {
  tKVSPREADNOTIFYMOVE n{};
  n.hdr.hwndFrom = sp->hwnd;
  n.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(sp->hwnd));
  n.hdr.code = code;
  n.row = KVSPREAD_HEADER;
  n.column = target;
  n.x = x;
  n.y = y;
  n.sourceColumn = source;
  n.one = 1;
  return SendMessageW(sp->owner, WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
}

LRESULT Spread_QueryRowGridLine(tKVSPREAD* sp, UINT row) { return Spread_Notify(sp, 24, row, 0, -1, -1); }

// The data source stores the value and answers with the flags Spread_InvalidateCell understands.
// Zero means no repaint and is returned as FALSE.
BOOL Spread_SetCellValue(tKVSPREAD* sp, UINT row, UINT column, LPARAM data, UINT kind) {
  const UINT flags = sp->source.setCell(&sp->source, row, column, kind, data);
  Spread_InvalidateCell(sp, row, column, flags);
  return flags != 0;
}

BOOL Spread_SetFocusCellValue(tKVSPREAD* sp, LPARAM data, UINT kind) {
  return Spread_SetCellValue(sp, sp->focusRow, sp->focusColumn, data, kind);
}
