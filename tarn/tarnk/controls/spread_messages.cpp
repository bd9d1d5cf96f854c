// The Spread's private messages: what the owner reads and sets through
// 0x405..0x448 and 0x7E8.
#include <algorithm>
#include <cstring>

#include "platform/window.h"
#include "platform/window/scrollbar.h"
#include "tarnk/controls/spread_internal.h"

namespace {

// The ranges list stores one pointer per item, so the result points into the list itself: writing
// through it changes the selection, and it goes stale once that item is deleted. There is no
// bounds check, so i must be below ranges->count.
tKVSPREADRANGE* SpreadMsgRangeAt(const tKVSPREAD* sp, LONG i) {
  return static_cast<tKVSPREADRANGE**>(sp->ranges->items)[i];
}

// 0xFF00 and up become 0 (0xFFFF kept where the header is allowed); past the
// count becomes the count.
UINT SpreadClampIndex(UINT value, UINT count, bool headerAllowed) {
  // The header test must come before the KVSPREAD_END test, since 0xFFFF lies in the range that
  // becomes 0. The count itself is a legal result: with 10 rows, 10 stays 10, 500 becomes 10, and
  // 0xFF05 becomes 0.
  if (value == KVSPREAD_HEADER && headerAllowed) return value;
  if (value >= KVSPREAD_END) return 0;
  return std::min(value, count);
}

void SpreadMsgRepaint(tKVSPREAD* sp) { InvalidateRect(sp->hwnd, nullptr, TRUE); }

// With no output pointer the answer is the focus cell, row in the low word and column in the high
// one. Otherwise how picks the form: 0 gives the focus range as stored, 1 the normalized range cut
// to existing cells, other values an extent with focus, first cell and size. The result then says
// whether more than one cell is selected.
LRESULT SpreadGetSelection(tKVSPREAD* sp, WPARAM how, LPARAM out) {
  if (!out) return MAKELONG(sp->focusRow, sp->focusColumn);
  const tKVSPREADRANGE r = Spread_FocusRange(sp);
  if (how == 0) {
    *reinterpret_cast<tKVSPREADRANGE*>(out) = r;
  } else {
    tKVSPREADRANGE n = Spread_NormalizeRange(r);
    // The last index is count - 1. The test for a zero count keeps the unsigned subtraction from
    // wrapping to a huge row.
    n.row2 = std::min<UINT>(n.row2, sp->rowCount ? sp->rowCount - 1 : 0);
    n.column2 = std::min<UINT>(n.column2, sp->columnCount ? sp->columnCount - 1 : 0);
    if (how == 1) {
      *reinterpret_cast<tKVSPREADRANGE*>(out) = n;
    } else {
      auto* e = reinterpret_cast<tKVSPREADEXTENT*>(out);
      e->focusRow = sp->focusRow;
      e->focusColumn = sp->focusColumn;
      e->firstRow = n.row1;
      e->firstColumn = n.column1;
      // The first row is not clamped, so it can lie past the clamped last one. With 10 rows and a
      // range on row 10, row2 becomes 9 and the extent is 0 rows; rows 3 to 5 give 5 - 3 + 1 = 3.
      e->rows = n.row2 >= n.row1 ? n.row2 - n.row1 + 1 : 0;
      e->columns = n.column2 >= n.column1 ? n.column2 - n.column1 + 1 : 0;
    }
  }
  // The stored range r is tested here, not the clamped copy, so the answer does not depend on how.
  const bool many = sp->ranges->count > 1 || r.row1 != r.row2 || r.column1 != r.column2;
  return many ? 1 : 0;
}

// Copies the text of the focus range's first cell and returns its full length, which can exceed
// what was copied. An owner can therefore pass no buffer to learn the length, then ask again with
// length + 1 characters.
LRESULT SpreadGetCellText(tKVSPREAD* sp, UINT size, LPWSTR buffer) {
  const tKVSPREADRANGE n = Spread_NormalizeRange(Spread_FocusRange(sp));
  const tKVSPREADCELL* cell = sp->source.getCell(&sp->source, n.row1, n.column1, 0);
  if (!cell || !cell->text) {
    if (buffer && size) buffer[0] = 0;
    return 0;
  }
  const UINT length = cell->length;
  if (buffer && size) {
    // One character is held back for the terminator, which is written separately because the copy
    // goes by cell->length. With size 8 and a text of 20, 7 characters are copied, buffer[7] is 0
    // and 20 is returned.
    const UINT n2 = std::min(length, size - 1);
    std::memcpy(buffer, cell->text, n2 * sizeof(WCHAR));
    buffer[n2] = 0;
  }
  return length;
}

// Copies at most size bytes and returns the full structure size, so a null pointer serves to ask
// how much room is needed. SpreadSetViewState takes the same block back.
LRESULT SpreadGetViewState(tKVSPREAD* sp, WPARAM size, void* out) {
  const tKVSPREADRANGE r = Spread_FocusRange(sp);
  // The far corner is row2 or column2 only where the style lets the selection span that axis;
  // otherwise the near edge is reported.
  tKVSPREADVIEWSTATE v{sp->focusRow,
                       sp->focusColumn,
                       (sp->controlStyle & KVSPS_HEADERROW) ? r.row2 : r.row1,
                       (sp->controlStyle & KVSPS_HEADERCOLUMN) ? r.column2 : r.column1,
                       sp->rowScroll.position,
                       sp->columnScroll.position};
  if (out) std::memcpy(out, &v, std::min<size_t>(size, sizeof v));
  return sizeof v;
}

// Restores a block from SpreadGetViewState. A short or null block leaves the remaining fields
// zero, which means the first row or column. Indexes are clamped against the present counts,
// because the grid may have shrunk since the block was taken.
LRESULT SpreadSetViewState(tKVSPREAD* sp, WPARAM size, const void* in) {
  tKVSPREADVIEWSTATE v{};
  if (in) std::memcpy(&v, in, std::min<size_t>(size, sizeof v));
  v.focusRow = SpreadClampIndex(v.focusRow, sp->rowCount, true);
  v.focusColumn = SpreadClampIndex(v.focusColumn, sp->columnCount, true);
  v.farRow = SpreadClampIndex(v.farRow, sp->rowCount, true);
  v.farColumn = SpreadClampIndex(v.farColumn, sp->columnCount, true);
  v.topRow = SpreadClampIndex(v.topRow, sp->rowCount, false);
  v.firstColumn = SpreadClampIndex(v.firstColumn, sp->columnCount, false);
  // The focus goes first because the far corner extends the selection from it. The scroll comes
  // last so that the stored position decides the view, whatever the two steps before did to it.
  Spread_SetFocusCell(sp, v.focusRow, v.focusColumn, TRUE);
  if (sp->controlStyle & (KVSPS_HEADERROW | KVSPS_HEADERCOLUMN)) Spread_ExtendSelection(sp, v.farRow, v.farColumn);
  Spread_ScrollTo(sp, v.topRow, v.firstColumn, FALSE);
  return sizeof v;
}

// Fails without writing when capacity is below the number of ranges; message 0x043E gives that
// number. A null output pointer is accepted only while there are no ranges.
LRESULT SpreadGetRanges(tKVSPREAD* sp, UINT capacity, tKVSPREADRANGE* out) {
  if (capacity < static_cast<UINT>(sp->ranges->count) || (!out && sp->ranges->count)) return 0;
  for (LONG i = 0; i < sp->ranges->count; ++i) out[i] = *SpreadMsgRangeAt(sp, i);
  return 1;
}

// Resizes the list to count entries, then overwrites each one with the owner's values. This needs
// KVSPX_OWNERRANGES. On success the first range becomes the current one and its first cell the
// anchor.
LRESULT SpreadSetRanges(tKVSPREAD* sp, UINT count, const tKVSPREADRANGE* in) {
  SpreadMsgRepaint(sp);
  if (!(sp->extendedFlags & KVSPX_OWNERRANGES)) return 0;
  if (count && !in) return 0;
  // currentRange may point at an item that is about to be deleted, so it is dropped before the
  // list changes. It stays null on the failure paths.
  sp->currentRange = nullptr;
  const LONG had = sp->ranges->count;
  const tKVSPREADRANGE zero{};
  if (static_cast<LONG>(count) > had) {
    for (LONG i = had; i < static_cast<LONG>(count); ++i) {
      // New entries start as zero ranges and get their values in the loop further down. Going from
      // 2 ranges to 5 appends three, then writes all five.
      if (FAILED(KvList_AllocAndInsertItem(sp->ranges, &zero, sizeof zero, -1, nullptr))) {
        // A failed insertion takes back the entries added so far, from index had on. If that fails
        // too, the list is emptied rather than left with zero ranges in it.
        if (sp->ranges->count > had && FAILED(KvList_DeleteList(sp->ranges, had, -1, FALSE)))
          KvList_DeleteList(sp->ranges, 0, -1, FALSE);
        return 0;
      }
    }
  } else if (static_cast<LONG>(count) < had) {
    if (FAILED(KvList_DeleteList(sp->ranges, static_cast<LONG>(count), -1, FALSE))) {
      KvList_DeleteList(sp->ranges, 0, -1, FALSE);
      return 0;
    }
  }
  for (UINT i = 0; i < count; ++i) *SpreadMsgRangeAt(sp, static_cast<LONG>(i)) = in[i];
  if (count) {
    sp->currentRange = SpreadMsgRangeAt(sp, 0);
    sp->anchorRow = in[0].row1;
    sp->anchorColumn = in[0].column1;
  } else {
    // With no ranges left, the anchor falls back to the focus cell.
    sp->anchorRow = sp->focusRow;
    sp->anchorColumn = sp->focusColumn;
  }
  return 1;
}

// Meant to be called twice. With ranges null it reports only rangeCount; the caller then supplies
// an array and its capacity in rangeCount. Too small a capacity returns 0 with the structure
// untouched, and on success rangeCount becomes the number written.
LRESULT SpreadGetSelState(tKVSPREAD* sp, tKVSPREADSELSTATE* s) {
  if (!s) return 0;
  const UINT count = static_cast<UINT>(sp->ranges->count);
  if (!s->ranges) {
    s->rangeCount = count;
    return 1;
  }
  if (s->rangeCount < count) return 0;
  s->topRow = sp->rowScroll.position;
  s->firstColumn = sp->columnScroll.position;
  s->anchorRow = sp->anchorRow;
  s->anchorColumn = sp->anchorColumn;
  s->focusRow = sp->focusRow;
  s->focusColumn = sp->focusColumn;
  s->rangeCount = count;
  for (UINT i = 0; i < count; ++i) s->ranges[i] = *SpreadMsgRangeAt(sp, static_cast<LONG>(i));
  return 1;
}

// Rebuilds the selection from a block filled by SpreadGetSelState, cutting indexes to the present
// counts. The result is 0 in every case, so it tells the owner nothing.
LRESULT SpreadSetSelState(tKVSPREAD* sp, const tKVSPREADSELSTATE* s) {
  if (!s) return 0;
  if (sp->ranges->count) KvList_DeleteList(sp->ranges, 0, -1, FALSE);
  sp->currentRange = nullptr;
  // A header index marks a whole row or column and must survive the cut. With 10 rows, 0xFFFF
  // stays while 40 becomes 10.
  auto row = [&](UINT v) { return v == KVSPREAD_HEADER ? v : std::min(v, sp->rowCount); };
  auto column = [&](UINT v) { return v == KVSPREAD_HEADER ? v : std::min(v, sp->columnCount); };
  for (UINT i = 0; s->ranges && i < s->rangeCount; ++i) {
    const tKVSPREADRANGE& in = s->ranges[i];
    const tKVSPREADRANGE r{row(in.row1), column(in.column1), row(in.row2), column(in.column2)};
    // A failed insertion ends the loop but keeps the ranges already added, and the focus and
    // scroll position are still restored.
    if (FAILED(KvList_AllocAndInsertItem(sp->ranges, &r, sizeof r, -1, nullptr))) break;
  }
  sp->anchorRow = std::min(s->anchorRow, sp->rowCount);
  sp->anchorColumn = std::min(s->anchorColumn, sp->columnCount);
  Spread_SetFocusCell(sp, std::min(s->focusRow, sp->rowCount), std::min(s->focusColumn, sp->columnCount), FALSE);
  Spread_ScrollTo(sp, std::min(s->topRow, sp->rowCount), std::min(s->firstColumn, sp->columnCount), FALSE);
  SpreadMsgRepaint(sp);
  return 0;
}

// Serves three messages with one structure: 0x042B writes a value, 0x0432 asks the source whether
// the cell may be edited, and 0x042A fills in row and cell data.
LRESULT SpreadCellInfo(tKVSPREAD* sp, UINT msg, tKVSPREADCELLINFO* c) {
  if (!c) return 0;
  if (msg == 0x042B) {
    Spread_SetCellValue(sp, c->row, c->column, c->data, c->kind);
    return 0;
  }
  if (msg == 0x0432) return sp->source.mayEdit(&sp->source, c->row, c->column, c->kind);
  if (const tKVSPREADROW* rec = sp->source.getRow(&sp->source, c->row)) {
    c->rowFirst = rec->first;
    c->rowSecond = rec->second;
  }
  if (const tKVSPREADCELL* cell = sp->source.getCell(&sp->source, c->row, c->column, c->kind)) {
    // This hands out the source's own text pointer, not a copy, so the receiver must not free it
    // and can use it only while the source keeps that text.
    c->data = reinterpret_cast<LPARAM>(cell->text);
    c->length = cell->length;
  }
  // filled is set even when the source had neither a row nor a cell. Fields that were not found
  // keep the caller's values, so the caller should preset them.
  c->filled = 1;
  return 0;
}

// A band is copied only while it lies on screen.
LRESULT SpreadGetBand(tKVSPREAD* sp, bool row, UINT index, RECT* out) {
  // The result is 0 whether or not a band was found, and only the two edges along the asked axis
  // are written. An owner that needs to know presets the rectangle and looks for a change.
  if (!out) return 0;
  RECT band{};
  if (row) {
    if (Spread_GetRowBand(sp, index, &band) && band.top < sp->cellArea.bottom) {
      out->top = band.top;
      out->bottom = band.bottom;
    }
  } else if (Spread_GetColumnBand(sp, index, &band) && band.left < sp->cellArea.right) {
    out->left = band.left;
    out->right = band.right;
  }
  return 0;
}

// Message 0x0412 answers with this zeroed record for a row past the end. It has static lifetime,
// so the owner may hold the pointer.
const tKVSPREADROW kSpreadNoRow{};

}  // namespace

// Asks the source for its row count again and brings display, scroll bars and focus into line.
// fromRow limits the repainting to that row and those below; KVSPREAD_HEADER repaints the whole
// cell area. Returns the count from before the call.
UINT Spread_RefreshRows(tKVSPREAD* sp, UINT fromRow) {
  RECT repaint = sp->cellArea;
  bool some = true;
  if (fromRow != KVSPREAD_HEADER) {
    RECT band{};
    if (fromRow < sp->rowScroll.position) {
      // above the top row: the whole cell area
    } else if (Spread_GetRowBand(sp, fromRow, &band) && band.top < sp->cellArea.bottom) {
      repaint.top = band.top;
    } else {
      // The row lies below the visible part, so nothing on screen changes unless the count does.
      some = false;
    }
  }
  const UINT old = sp->rowCount;
  const UINT count = sp->source.getRowCount(&sp->source);
  // A negative rowNumberDigits makes the row number width follow the count, so a step such as 99
  // to 100 needs a new layout. The test compares with the count kept in the context and must run
  // before that is overwritten.
  if ((sp->stateFlags & KVSPF_DIGITSFROMROWS) && sp->rowNumberDigits < 0 &&
      Spread_CountDigits(static_cast<UINT>(sp->source.context[KVSPREAD_CTX_ROWCOUNT])) != Spread_CountDigits(count)) {
    sp->layoutDirty = 1;
    SpreadMsgRepaint(sp);
  }
  sp->source.context[KVSPREAD_CTX_ROWCOUNT] = count;
  if (some) InvalidateRect(sp->hwnd, &repaint, TRUE);
  if (count != old) {
    // The new count is stored before the calls below, which take only sp and so have to find it
    // there.
    sp->rowCount = count;
    Spread_UpdateScrollBars(sp);
    UINT last = count;
    // The append row makes index count a valid focus. With 10 rows and the focus on 12, it moves
    // to 10 with the append row and to 9 without. A count of 0 gives 0, and a focus on the header
    // stays there.
    if (!(sp->stateFlags & KVSPF_APPENDROW) && count) last = count - 1;
    const UINT row = sp->focusRow == KVSPREAD_HEADER ? sp->focusRow : std::min(sp->focusRow, last);
    Spread_SetFocusCell(sp, row, sp->focusColumn, TRUE);
    Spread_EnsureVisible(sp, sp->focusRow, sp->focusColumn);
    SpreadMsgRepaint(sp);
  }
  // This runs even when the count is unchanged.
  Spread_UpdateCellControls(sp);
  return old;
}

// Dispatches the private messages. Several setters return the previous value so the owner can
// restore it, and unknown messages return 0. Pairs are packed with the row in the low word and the
// column in the high one, which leaves 16 bits for each.
LRESULT Spread_OnPrivateMessage(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam) {
  const UINT w = static_cast<UINT>(wParam);
  switch (msg) {
    case 0x0405: {
      const LRESULT was = (sp->stateFlags & KVSPF_OWNERFLAG) ? 1 : 0;
      if (wParam)
        sp->stateFlags |= KVSPF_OWNERFLAG;
      else
        sp->stateFlags &= ~KVSPF_OWNERFLAG;
      return was;
    }
    case 0x0408: return sp->columnCount;
    case 0x040A:
      if (auto* c = reinterpret_cast<tKVSPREADCOLUMNS*>(lParam))
        *c = tKVSPREADCOLUMNS{sp->columnCount, sp->columnCapacity, sp->frozenColumns, sp->columns, sp->columnTitles};
      return reinterpret_cast<LRESULT>(sp->columns);
    case 0x040E: return SpreadGetSelection(sp, wParam, lParam);
    case 0x040F:
    case 0x0429:
    case 0x043A: {
      // All three scroll the cell into view. 0x043A stops there, 0x040F also moves the focus, and
      // 0x0429 extends the selection. Extension does not accept header indexes, so 0xFFFF becomes
      // 0 there; the others accept one if the style allows it.
      const bool headers = msg != 0x0429;
      const UINT row = SpreadClampIndex(w, sp->rowCount, headers && (sp->controlStyle & KVSPS_HEADERROW));
      const UINT column = SpreadClampIndex(LOWORD(lParam), sp->columnCount,
                                           headers && (sp->controlStyle & KVSPS_HEADERCOLUMN));
      Spread_EnsureVisible(sp, row, column);
      if (msg == 0x043A) return 0;
      if (msg == 0x040F) {
        Spread_SetFocusCell(sp, row, column, TRUE);
        return MAKELONG(sp->focusRow, sp->focusColumn);
      }
      Spread_ExtendSelection(sp, row, column);
      const tKVSPREADRANGE r = Spread_FocusRange(sp);
      return MAKELONG(r.row2, r.column2);
    }
    case 0x0410: return SpreadGetCellText(sp, w, reinterpret_cast<LPWSTR>(lParam));
    case 0x0411: Spread_SetFocusCellValue(sp, lParam, w); return 0;
    case 0x0412: {
      // A wParam of -1 stands for the focus row. A focus on the header, 0xFFFF, then normally
      // fails the row count test and yields the empty record.
      const UINT row = static_cast<int>(wParam) == -1 ? sp->focusRow : w;
      if (row >= sp->rowCount) return reinterpret_cast<LRESULT>(&kSpreadNoRow);
      return reinterpret_cast<LRESULT>(sp->source.getRow(&sp->source, row));
    }
    case 0x0414:
      if (auto* m = reinterpret_cast<tKVSPREADMETRICS*>(lParam)) {
        m->maxRowNumber = sp->maxRowNumber;
        m->rowHeaderWidth = sp->rowHeaderWidth;
        m->columnHeaderHeight = sp->columnHeaderHeight;
      }
      return 0;
    case 0x0415: return Spread_NotifyFocus(sp, w);
    case 0x0418:
      // The size is returned with or without a buffer, so a null lParam asks how large it must be.
      if (lParam) std::memcpy(reinterpret_cast<void*>(lParam), &sp->source, sizeof sp->source);
      return sizeof(tKVSPREADSOURCE);
    case 0x0419:
      Spread_SetSource(sp, reinterpret_cast<const tKVSPREADSOURCE*>(lParam));
      return sizeof(tKVSPREADSOURCE);
    case 0x041A: return Spread_RefreshRows(sp, KVSPREAD_HEADER);
    case 0x0434: return Spread_RefreshRows(sp, w);
    case 0x041B: return sp->rowCount;
    case 0x041C: return sp->rowScroll.position;
    case 0x041D: {
      // m refers to the live scroll data, so the old position is copied before the scroll changes
      // it.
      const UINT was = sp->rowScroll.position;
      const tKVSPREADSCROLL& m = sp->rowScroll;
      // std::clamp requires its lower bound not to exceed the upper one. Raising the maximum to
      // the minimum ensures that: for minimum 2 and maximum 1 the result is 2.
      const UINT row = std::clamp<UINT>(w >= KVSPREAD_END ? 0 : w, m.minimum, std::max(m.minimum, m.maximum));
      Spread_ScrollTo(sp, row, KVSPREAD_HEADER, FALSE);
      return was;
    }
    case 0x0420: return sp->frozenColumns;
    case 0x0421: {
      const UINT was = sp->frozenColumns;
      // A grid that is not scrolled sideways has its position at the first column after the frozen
      // ones. It moves along to stay unscrolled: from 1 frozen column to 2, position 1 becomes 2,
      // while a position of 5 is kept.
      if (sp->columnScroll.position == was) sp->columnScroll.position = w;
      sp->frozenColumns = w;
      Spread_UpdateScrollBars(sp);
      SpreadMsgRepaint(sp);
      return was;
    }
    case 0x0422:
      Spread_InvalidateCell(sp, LOWORD(wParam), LOWORD(lParam), LOWORD(lParam) == KVSPREAD_HEADER ? 0x02 : 0x01);
      // A nonzero high word paints at once instead of waiting for the next WM_PAINT.
      if (HIWORD(lParam)) UpdateWindow(sp->hwnd);
      return 0;
    case 0x0423: return reinterpret_cast<LRESULT>(sp->editWindow);
    case 0x0424: return reinterpret_cast<LRESULT>(sp->owner);
    case 0x0425: {
      HWND was = sp->owner;
      // A handle that is not a window leaves the owner as it was. The old owner is returned either
      // way.
      if (IsWindow(reinterpret_cast<HWND>(wParam))) sp->owner = reinterpret_cast<HWND>(wParam);
      return reinterpret_cast<LRESULT>(was);
    }
    case 0x0426: return SpreadGetViewState(sp, wParam, reinterpret_cast<void*>(lParam));
    case 0x0427: return SpreadSetViewState(sp, wParam, reinterpret_cast<const void*>(lParam));
    case 0x0428: {
      const tKVSPREADRANGE r = Spread_FocusRange(sp);
      return MAKELONG(r.row2, r.column2);
    }
    case 0x042A:
    case 0x042B:
    case 0x0432: return SpreadCellInfo(sp, msg, reinterpret_cast<tKVSPREADCELLINFO*>(lParam));
    case 0x042E: sp->dialogCode = static_cast<DWORD>(lParam); return 0;
    case 0x0431: Spread_InvalidateCell(sp, w, LOWORD(lParam), HIWORD(lParam)); return 0;
    case 0x0433:
      return MAKELONG(Spread_RowFromY(sp, static_cast<int>(lParam)), Spread_ColumnFromX(sp, static_cast<int>(wParam)));
    case 0x0446:
      return MAKELONG(Spread_InsertRowFromY(sp, static_cast<int>(lParam)),
                      Spread_ColumnFromX(sp, static_cast<int>(wParam)));
    case 0x0435: return sp->controlStyle;
    case 0x0436:
      sp->controlStyle = LOWORD(wParam);
      SpreadMsgRepaint(sp);
      return 0;
    case 0x0407: return Spread_MoveColumnsMessage(sp, w, reinterpret_cast<const tKVSPREADRANGE*>(lParam));
    case 0x040B: return Spread_SetColumnsMessage(sp, reinterpret_cast<const tKVSPREADCOLUMNS*>(lParam));
    case 0x042C: return Spread_FitColumnsMessage(sp, reinterpret_cast<tKVSPREADCOLUMNS*>(lParam));
    case 0x042D: return Spread_SetVisibleRows(sp, w, reinterpret_cast<tKVSPREADMETRICS*>(lParam));
    case 0x0437: return Spread_SetMetrics(sp, reinterpret_cast<tKVSPREADMETRICS*>(lParam));
    case 0x0442:
      return Spread_GetIdealSize(sp, reinterpret_cast<const SIZE*>(wParam), reinterpret_cast<SIZE*>(lParam));
    case 0x0444: Spread_FreeCellControls(sp, TRUE); return 0;
    case 0x0413: return Spread_GetEditCaps(sp);
    case 0x041E: return Spread_CanUndo(sp);
    case 0x041F: return Spread_Undo(sp);
    case 0x042F: Spread_SetEditState(sp, KVSPE_EDITING); return 0;
    case 0x0430: Spread_CommitEdit(sp); return 0;
    case 0x0438:
      if (wParam) {
        // The edit is committed before its window is hidden, and the suspended state is set last
        // so that it stands whatever state the commit leaves. Resuming goes to idle, not back to
        // editing, and asks for a new layout.
        Spread_CommitEdit(sp);
        if (sp->editWindow) ShowWindow(sp->editWindow, SW_HIDE);
        sp->editState = KVSPE_SUSPENDED;
      } else {
        sp->editState = KVSPE_IDLE;
        sp->layoutDirty = 1;
        SpreadMsgRepaint(sp);
      }
      return 0;
    case 0x0439:
      if (lParam) Spread_InvalidateRange(sp, reinterpret_cast<const tKVSPREADRANGE*>(lParam));
      if (wParam) UpdateWindow(sp->hwnd);
      return 0;
    case 0x043B:
      sp->sortDescending = w;
      // KVSPREAD_HEADER passes uncut; other columns are limited to the column count.
      sp->sortColumn = lParam == KVSPREAD_HEADER ? KVSPREAD_HEADER : std::min<UINT>(static_cast<UINT>(lParam), sp->columnCount);
      SpreadMsgRepaint(sp);
      return 0;
    case 0x043C:
      sp->extendedFlags = w;
      SpreadMsgRepaint(sp);
      return 0;
    case 0x043D: return SpreadGetRanges(sp, w, reinterpret_cast<tKVSPREADRANGE*>(lParam));
    case 0x043E: return sp->ranges->count;
    case 0x043F: return SpreadSetRanges(sp, w, reinterpret_cast<const tKVSPREADRANGE*>(lParam));
    case 0x0440: return SpreadGetSelState(sp, reinterpret_cast<tKVSPREADSELSTATE*>(lParam));
    case 0x0441: return SpreadSetSelState(sp, reinterpret_cast<const tKVSPREADSELSTATE*>(lParam));
    case 0x0443:
      // The flags are negative, so a nonzero argument clears one and allows scrolling. Both axes
      // are set by each call: wParam governs columns and lParam rows, and an owner changing one
      // must repeat the other.
      sp->stateFlags = wParam ? sp->stateFlags & ~KVSPF_NOCOLUMNSCROLL : sp->stateFlags | KVSPF_NOCOLUMNSCROLL;
      sp->stateFlags = lParam ? sp->stateFlags & ~KVSPF_NOROWSCROLL : sp->stateFlags | KVSPF_NOROWSCROLL;
      return 0;
    case 0x0445: return sp->rowHeight;
    case 0x0447: return SpreadGetBand(sp, true, w, reinterpret_cast<RECT*>(lParam));
    case 0x0448: return SpreadGetBand(sp, false, w, reinterpret_cast<RECT*>(lParam));
    // The low word of wParam selects the scroll bar and lParam the arrows, as EnableScrollBar
    // defines them.
    case 0x07E8: EnableScrollBar(sp->hwnd, LOWORD(wParam), static_cast<UINT>(lParam)); return 0;
    default: return 0;
  }
}
