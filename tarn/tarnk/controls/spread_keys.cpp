// Spread keyboard navigation and the scroll bars.
#include <algorithm>

#include "platform/window.h"
#include "platform/window/input.h"
#include "platform/window/scrollbar.h"
#include "tarnk/controls/spread_internal.h"

namespace {

constexpr UINT kSpreadSelectAll = 32521;
constexpr UINT kSpreadRedo = 2025;
constexpr UINT kSpreadVkF2 = 0x71;
constexpr UINT kSpreadVkF10 = 0x79;

// The high bit means held down; the low bit is only the toggle state.
bool SpreadKeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// Keys that type into a cell: the editor opens and gets the key.
bool SpreadTypingKey(UINT vk) { return (vk >= 0x30 && vk <= 0x6F) || (vk >= 0x80 && vk <= 0xEF); }

void SpreadKeyToFilter(tKVSPREAD* sp, UINT vk, LPARAM lParam) {
  // Other keys go straight to the filter. Typing keys reach it through Spread_KeyOpensEditor, so
  // either way the filter is asked once per key.
  if (!SpreadTypingKey(vk)) {
    const tKVSPREADRANGE r = Spread_FocusRange(sp);
    sp->source.filter(&sp->source, &r, WM_KEYDOWN, vk, lParam);
    return;
  }
  // The editor can count as open without an edit window, as Spread_SetEditState then only records
  // the state; there is nothing to forward the key to.
  if (Spread_KeyOpensEditor(sp, vk, lParam, TRUE) && sp->editWindow)
    SendMessageW(sp->editWindow, WM_KEYDOWN, vk, lParam);
}

}  // namespace

// Stops at the floor first and enters the header only on a further step: with floor 0, row 3 and a
// page of 10 give 0, and the next press gives the header if allowed, otherwise 0 again. The header
// value lies above KVSPREAD_END, so it is caught before the subtraction; by then step is at most
// value and cannot wrap.
UINT Spread_StepBack(UINT value, UINT step, UINT floor, BOOL allowHeader) {
  if (step > value && value != floor) return floor;
  if (value > KVSPREAD_END || step > value) return allowHeader ? KVSPREAD_HEADER : floor;
  return value - step > floor ? value - step : floor;
}

// Moves towards the last index, or to count itself when appending is allowed or nothing exists.
UINT Spread_StepForward(UINT value, UINT step, UINT count, BOOL allowAppend) {
  const UINT last = (allowAppend || count == 0) ? count : count - 1;
  // Leaving the header uses up one step: a step of 1 lands on index 0, a page of 10 on index 9.
  if (value >= KVSPREAD_END) {
    value = 0;
    step = step ? step - 1 : 0;
  }
  if (value >= last || step >= last) return last;
  return std::min(value + step, last);
}

DWORD Spread_ScrollPosFromCode(WPARAM code, const tKVSPREADSCROLL& m) {
  // A page of 0 would make the page commands stand still.
  const DWORD page = std::max<DWORD>(m.page, 1);
  switch (LOWORD(code)) {
    case SB_LINEUP: return m.position > m.minimum ? m.position - 1 : m.position;
    case SB_LINEDOWN: return m.position < m.maximum ? m.position + 1 : m.position;
    case SB_PAGEUP:
      if (m.position <= m.minimum) return m.position;
      // Position 3 with a page of 10 gives 0, where the unsigned subtraction would wrap.
      return page > m.position ? 0 : m.position - page;
    case SB_PAGEDOWN:
      if (m.position >= m.maximum) return m.position;
      return std::min<DWORD>(m.position + page, m.maximum);
    case SB_THUMBPOSITION:
    // The inner max keeps clamp's bounds in order when the maximum is below the minimum.
    case SB_THUMBTRACK: return std::clamp<DWORD>(HIWORD(code), m.minimum, std::max(m.minimum, m.maximum));
    default: return m.position;
  }
}

// The flag covers the whole ScrollTo call, so any return added between must clear it. The other
// bar's current position is passed on unchanged, and a command that moves nothing causes no
// scroll.
void Spread_OnScroll(tKVSPREAD* sp, int bar, WPARAM code) {
  sp->inScrollMessage = 1;
  if (bar == SB_VERT) {
    const DWORD row = Spread_ScrollPosFromCode(code, sp->rowScroll);
    if (row != sp->rowScroll.position) Spread_ScrollTo(sp, row, sp->columnScroll.position, FALSE);
  } else {
    const DWORD column = Spread_ScrollPosFromCode(code, sp->columnScroll);
    if (column != sp->columnScroll.position) Spread_ScrollTo(sp, sp->rowScroll.position, column, FALSE);
  }
  sp->inScrollMessage = 0;
}

// Works in three stages: pick the starting cell, let the switch compute a target cell, then apply
// it as a selection or focus move below. Keys that are commands return from inside the switch and
// skip the last stage.
LRESULT Spread_OnKeyDown(tKVSPREAD* sp, UINT vk, LPARAM lParam) {
  const bool shift = SpreadKeyDown(VK_SHIFT), ctrl = SpreadKeyDown(VK_CONTROL);
  const bool multi = (sp->controlStyle & 0x300) != 0;
  UINT row = sp->focusRow, column = sp->focusColumn;
  // Shift extends from the range's far corner while the focus cell stays put: with rows 2 to 4
  // selected, Shift+Down makes row2 5. With KVSPX_SHIFTMOVESFOCUS the focus cell is the starting
  // point.
  if (shift && multi && !(sp->extendedFlags & KVSPX_SHIFTMOVESFOCUS)) {
    if (sp->currentRange) {
      row = sp->currentRange->row2;
      column = sp->currentRange->column2;
    } else {
      row = sp->anchorRow;
      column = sp->anchorColumn;
    }
  }
  const BOOL appendRow = (sp->stateFlags & KVSPF_APPENDROW) != 0;
  const BOOL appendColumn = (sp->stateFlags & KVSPF_APPENDCOLUMN) != 0;
  const UINT page = std::max<UINT>(sp->rowScroll.page, 1);
  bool tab = false;
  switch (vk) {
    case VK_UP:
    case VK_PRIOR:
      row = Spread_StepBack(row, vk == VK_UP ? 1 : page, 0,
                            (sp->controlStyle & KVSPS_COLUMNUNIT) || (multi && column == KVSPREAD_HEADER));
      break;
    case VK_DOWN:
    case VK_NEXT: row = Spread_StepForward(row, vk == VK_DOWN ? 1 : page, sp->rowCount, appendRow); break;
    case VK_LEFT:
      column = Spread_StepBack(column, 1, 0, (sp->controlStyle & KVSPS_ROWUNIT) || (multi && row == KVSPREAD_HEADER));
      break;
    case VK_RIGHT: column = Spread_StepForward(column, 1, sp->columnCount, appendColumn); break;
    case VK_HOME: row = column = 0; break;
    case VK_END:
      // An empty grid keeps its index; count - 1 would wrap.
      if (sp->rowCount) row = sp->rowCount - 1;
      if (sp->columnCount) column = sp->columnCount - 1;
      break;
    case VK_TAB:
      // Keeps Shift+Tab out of the range extension below. Tab in the last column goes to column 0
      // of the next row, or of the same row when it is the last; Shift+Tab stops at column 0
      // without changing rows.
      tab = true;
      if (shift) {
        column = (column == KVSPREAD_HEADER || column == 0) ? 0 : column - 1;
      } else {
        const UINT next = column == KVSPREAD_HEADER ? 0 : column + 1;
        if (next < sp->columnCount) {
          column = next;
        } else {
          column = 0;
          if (row != KVSPREAD_HEADER && row + 1 < sp->rowCount) ++row;
        }
      }
      break;
    case VK_RETURN:
    case VK_SPACE:
    // With typing FALSE these keys work without KVSPS_EDIT, and the key itself is not passed on to
    // the editor.
    case kSpreadVkF2: Spread_KeyOpensEditor(sp, vk, lParam, FALSE); return 0;
    case VK_ESCAPE:
      // An announced drag the owner carries out itself (dragging, announced,
      // not left to the grid) is the owner's to cancel first.
      if ((sp->dragFlags & 0x38) == 0x18) {
        const tKVSPREADRANGE r = sp->currentRange ? *sp->currentRange : Spread_FocusRange(sp);
        if (sp->source.filter(&sp->source, &r, WM_KEYDOWN, VK_ESCAPE, lParam)) return 0;
      }
      // Capture means a mouse operation is running; its zone handler gets the key to end it.
      if (sp->mouseHandler && GetCapture() == sp->hwnd) sp->mouseHandler(sp, WM_KEYDOWN, VK_ESCAPE, 0);
      return 0;
    case VK_INSERT:
      // Shift+Insert, Ctrl+Insert and Shift+Delete are the older clipboard keys. They are sent as
      // messages to the grid itself, taking the same route as the Ctrl+letter commands below.
      if (shift)
        SendMessageW(sp->hwnd, WM_PASTE, 0, 0);
      else if (ctrl)
        SendMessageW(sp->hwnd, WM_COPY, 0, 0);
      return 0;
    case VK_DELETE:
      if (shift)
        SendMessageW(sp->hwnd, WM_CUT, 0, 0);
      else if (!ctrl)
        SendMessageW(sp->hwnd, WM_CLEAR, 0, 0);
      return 0;
    // An lParam of -1 marks the menu as asked for by keyboard, with no pointer position.
    case VK_APPS: SendMessageW(sp->hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(sp->hwnd), -1); return 0;
    case VK_NUMLOCK: return 0;
    default:
      if (vk == kSpreadVkF10 && shift) {
        SendMessageW(sp->hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(sp->hwnd), -1);
        return 0;
      }
      // Ctrl combinations end here, so they neither open the editor nor reach the filter.
      if (ctrl) {
        switch (vk) {
          case 'C': SendMessageW(sp->hwnd, WM_COPY, 0, 0); break;
          case 'X': SendMessageW(sp->hwnd, WM_CUT, 0, 0); break;
          case 'V': SendMessageW(sp->hwnd, WM_PASTE, 0, 0); break;
          case 'Z': SendMessageW(sp->hwnd, shift ? kSpreadRedo : WM_UNDO, 0, 0); break;
          case 'A': SendMessageW(sp->hwnd, kSpreadSelectAll, 0, 0); break;
          default: break;
        }
        return 0;
      }
      SpreadKeyToFilter(sp, vk, lParam);
      return 0;
  }
  if (shift && multi && !tab) {
    const bool flag4 = (sp->extendedFlags & KVSPX_SHIFTMOVESFOCUS) != 0;
    if (flag4 ? (row == sp->focusRow && column == sp->focusColumn)
              : (!sp->currentRange || (sp->currentRange->row2 == row && sp->currentRange->column2 == column)))
      return 0;
    // Must precede the changes to the range list, while the old ranges are still there to be
    // repainted.
    Spread_InvalidateRanges(sp);
    if (flag4) Spread_SetFocusCell(sp, row, column, FALSE);
    if (sp->currentRange)
      Spread_KeepOnlyRange(sp, sp->currentRange);
    else if (sp->ranges->count)
      KvList_DeleteList(sp->ranges, 0, -1, FALSE);
    Spread_ExtendSelection(sp, row, column);
    Spread_EnsureVisible(sp, row, column);
  } else if (ctrl && (sp->extendedFlags & KVSPX_OWNERRANGES)) {
    // Ctrl moves the focus cell without touching the selection, which the owner keeps in this
    // mode.
    if (row == sp->focusRow && column == sp->focusColumn) return 0;
    Spread_SetFocusCell(sp, row, column, FALSE);
    Spread_EnsureVisible(sp, row, column);
  } else if (row != sp->focusRow || column != sp->focusColumn) {
    Spread_SetFocusCell(sp, row, column, TRUE);
    // Uses the focus cell as SetFocusCell left it, not the computed target.
    Spread_EnsureVisible(sp, sp->focusRow, sp->focusColumn);
  }
  return 0;
}

void Spread_OnDragTimer(tKVSPREAD* sp, UINT_PTR id) {
  POINT pt{};
  GetCursorPos(&pt);
  ScreenToClient(sp->hwnd, &pt);
  // A dragTimer cleared elsewhere, as at the left limit below, stops the timer on its next tick.
  if (PtInRect(&sp->dragRect, pt) || !sp->dragTimer) {
    KillTimer(sp->hwnd, id);
    sp->dragTimer = 0;
    return;
  }
  const bool selecting = id == 2;
  const DWORD style = sp->controlStyle;
  const BOOL appendRow = (sp->stateFlags & KVSPF_APPENDROW) != 0;
  const BOOL appendColumn = (sp->stateFlags & KVSPF_APPENDCOLUMN) != 0;
  UINT row = sp->rowScroll.position, column = sp->columnScroll.position;
  tKVSPREADRANGE far = Spread_FocusRange(sp);
  // Selecting continues from the range's far corner, one cell per tick; a drag starts from the
  // edge of the view instead.
  if (selecting) {
    row = far.row2;
    column = far.column2;
  }
  const bool rows = (style & (KVSPS_HEADERROW | KVSPS_DRAGROWS)) != 0;
  const bool columns = (style & (KVSPS_HEADERCOLUMN | KVSPS_DRAGCOLUMNS)) != 0;
  if (pt.y >= sp->dragRect.bottom && rows) {
    // With position 10 and page 20 this is row 30, stepped to 31 and then scrolled into view.
    if (!selecting) row = sp->rowScroll.position + sp->rowScroll.page;
    row = Spread_StepForward(row, 1, sp->rowCount, appendRow);
  }
  if (pt.x >= sp->dragRect.right && columns) {
    if (!selecting) column = sp->columnScroll.position + sp->columnScroll.page;
    column = Spread_StepForward(column, 1, sp->columnCount, appendColumn);
  }
  if (pt.y < sp->dragRect.top && rows) {
    if (!selecting) row = sp->rowScroll.position;
    // Row 0 and the header itself both give the header; the rules further down decide whether it
    // may stay.
    row = (row >= 1 && row <= KVSPREAD_END) ? row - 1 : KVSPREAD_HEADER;
  }
  if (pt.x < sp->dragRect.left && columns) {
    if (!selecting) column = sp->columnScroll.position;
    // Frozen columns do not scroll, so there is nothing further left to reveal and the timer is
    // told to end. A selection is extended once more to the column under the pointer.
    if (column <= sp->frozenColumns) {
      sp->dragTimer = 0;
      if (selecting && (style & KVSPS_HEADERCOLUMN)) {
        SetRectEmpty(&sp->dragRect);
        Spread_ExtendSelectionToPoint(sp, pt.x, pt.y);
      }
    } else {
      column = column > KVSPREAD_END ? KVSPREAD_HEADER : std::max<UINT>(column - 1, sp->frozenColumns);
    }
  }
  // A header index survives only where the selection unit keeps it: whole
  // rows (0x20) keep the column header, whole columns (0x40) the row header.
  if (column == KVSPREAD_HEADER) {
    // Both indexes in the header survive only with one of the 0x300 style bits; otherwise the
    // first scrollable cell is used.
    if (row == KVSPREAD_HEADER) {
      if (!(style & 0x300)) {
        row = 0;
        column = sp->frozenColumns;
      }
    } else if (!(style & KVSPS_ROWUNIT)) {
      column = sp->frozenColumns;
    }
  } else if (row == KVSPREAD_HEADER && !(style & KVSPS_COLUMNUNIT)) {
    row = 0;
  }
  if (selecting && (row != far.row2 || column != far.column2)) {
    Spread_EnsureVisible(sp, row, column);
    // Extending needs a 0x300 style bit; without one the tick only scrolls.
    if (style & 0x300) Spread_ExtendSelection(sp, row, column);
  } else {
    Spread_EnsureVisible(sp, row, column);
  }
}
