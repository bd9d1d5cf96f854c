// The Spread's in-place editor: opened over the focus cell with the cell's
// edit text, stored back through the data source, closed.
#include "platform/window.h"
#include "platform/window/edit.h"
#include "tarnk/controls/spread_internal.h"

namespace {

constexpr UINT kSpreadEditKind = 3;
constexpr int kSpreadEditOpenNotify = 16;
constexpr int kSpreadEditStoredNotify = 7;

// Header row is let through even though it lies beyond rowCount, because Spread_EditRow can turn
// it into row 0 for a whole selected column. An ask flag on the column or the control outranks
// KVSPC_EDITABLE, and then only the answer 1 permits editing.
bool SpreadFocusCellEditable(tKVSPREAD* sp) {
  if (sp->focusColumn >= sp->columnCount) return false;
  if (sp->focusRow >= sp->rowCount && sp->focusRow != KVSPREAD_HEADER) return false;
  const WORD flags = sp->columns[sp->focusColumn].flags;
  if ((flags & KVSPC_ASKEDIT) || (sp->controlStyle & KVSPS_ASKEDIT))
    return sp->source.mayEdit(&sp->source, sp->focusRow, sp->focusColumn, 0) == 1;
  return (flags & KVSPC_EDITABLE) != 0;
}

void SpreadEditGiveUp(tKVSPREAD* sp) {
  sp->editState = KVSPE_IDLE;
  Spread_UpdateCellTip(sp);
}

}  // namespace

UINT Spread_EditRow(const tKVSPREAD* sp) {
  // A single whole column selected: its cells are edited from the first row.
  if (const tKVSPREADRANGE* r = Spread_FindRange(sp, sp->focusRow, sp->focusColumn)) {
    // FindRange looks up the range holding the focus cell; a range two columns wide, or one that
    // starts at a real row, keeps the focus row.
    if (r->column1 == r->column2 && r->column1 != KVSPREAD_HEADER && r->row1 == KVSPREAD_HEADER) return 0;
  }
  return sp->focusRow;
}

void Spread_SetEditState(tKVSPREAD* sp, DWORD request) {
  if (request != KVSPE_MULTI) {
    if (sp->editState == KVSPE_MULTI) {
      Spread_InvalidateRanges(sp);
      sp->editState = KVSPE_IDLE;
    }
    // A refused cell turns the request into a close, so callers learn the outcome from editState,
    // not from a return value.
    if (request == KVSPE_EDITING && !SpreadFocusCellEditable(sp)) request = KVSPE_IDLE;
  }
  if (!sp->editWindow) {
    sp->editState = request;
    Spread_UpdateCellTip(sp);
    return;
  }
  if (request == KVSPE_EDITING) {
    const UINT row = Spread_EditRow(sp);
    // Scrolling comes before measuring, since both bands depend on the scroll positions.
    // GetRowBand does not test the lower edge, hence the comparison with cellArea below.
    Spread_EnsureVisible(sp, row, sp->focusColumn);
    RECT column{}, band{};
    if (!Spread_GetColumnBand(sp, sp->focusColumn, &column) || !Spread_GetRowBand(sp, row, &band) ||
        column.left >= sp->cellArea.right || band.top >= sp->cellArea.bottom) {
      SpreadEditGiveUp(sp);
      return;
    }
    RECT r{column.left, band.top, column.right, band.bottom};
    // With a band of 20..37 the editor spans 19..38. The result is kept in editRect for the
    // repaint on closing.
    InflateRect(&r, 1, 1);
    sp->editRect = r;
    SetWindowPos(sp->editWindow, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The owner can refuse with -1, before any text is fetched or shown.
    if (Spread_NotifyFocus(sp, kSpreadEditOpenNotify) == -1) {
      SpreadEditGiveUp(sp);
      return;
    }
    const tKVSPREADCELL* cell = sp->source.getCell(&sp->source, row, sp->focusColumn, kSpreadEditKind);
    SetWindowTextW(sp->editWindow, cell && cell->text ? cell->text : u"");
    SendMessageW(sp->editWindow, EM_SETSEL, 0, 32767);
    if (!IsWindowVisible(sp->editWindow)) ShowWindow(sp->editWindow, SW_SHOW);
    if (GetFocus() != sp->editWindow) SetFocus(sp->editWindow);
    // Cleared after the text is set, so filling the editor does not count as a change.
    sp->editChanged = 0;
    sp->editState = KVSPE_EDITING;
    Spread_UpdateCellTip(sp);
    return;
  }
  // Hidden first: the grid hands its focus on to a visible editor.
  const bool focused = GetFocus() == sp->editWindow;
  if (IsWindowVisible(sp->editWindow)) {
    ShowWindow(sp->editWindow, SW_HIDE);
    InvalidateRect(sp->hwnd, &sp->editRect, TRUE);
  }
  // Focus returns to the grid only if the editor held it; closing must not take it from another
  // window.
  if (focused) SetFocus(sp->hwnd);
  sp->editState = request;
  Spread_UpdateCellTip(sp);
}

void Spread_CommitEdit(tKVSPREAD* sp) {
  if (sp->editState == KVSPE_EDITING && sp->editChanged && sp->editWindow) {
    WCHAR text[KVSPREAD_TEXTMAX];
    text[0] = 0;
    GetWindowTextW(sp->editWindow, text, KVSPREAD_TEXTMAX);
    // The text goes to the row the editor was opened on, which is row 0
    // rather than the header when a whole column is selected.
    const UINT row = Spread_EditRow(sp);
    // Cleared before setCell and the notification, so a commit nested in either does not store the
    // text twice.
    sp->editChanged = 0;
    const UINT flags = sp->source.setCell(&sp->source, row, sp->focusColumn, kSpreadEditKind,
                                          reinterpret_cast<LPARAM>(text));
    Spread_InvalidateCell(sp, row, sp->focusColumn, flags);
    if (flags) Spread_NotifyFocus(sp, kSpreadEditStoredNotify);
  }
  // An unchanged text is not stored but still closes the editor; states from KVSPE_SUSPENDED up
  // are left alone.
  if (sp->editState < KVSPE_SUSPENDED) Spread_SetEditState(sp, KVSPE_IDLE);
}

void Spread_CancelEdit(tKVSPREAD* sp) { Spread_SetEditState(sp, KVSPE_IDLE); }

BOOL Spread_KeyOpensEditor(tKVSPREAD* sp, UINT vk, LPARAM lParam, BOOL typing) {
  const tKVSPREADRANGE r = Spread_FocusRange(sp);
  if (sp->source.filter(&sp->source, &r, WM_KEYDOWN, vk, lParam)) return FALSE;
  if (sp->focusColumn < sp->columnCount && (sp->columns[sp->focusColumn].flags & KVSPC_NOTYPING)) return FALSE;
  if (typing && !(sp->controlStyle & KVSPS_EDIT)) return FALSE;
  Spread_SetEditState(sp, KVSPE_EDITING);
  // Read back because the cell, its position or the owner may have refused.
  return sp->editState == KVSPE_EDITING;
}
