// The Spread's engine shared by its files: record, data source, layout and
// geometry, scrolling.
#pragma once

#include <cstdint>

#include "tarnk/controls/spread.h"

// Mouse zones.
enum { KVSPZ_CELLS, KVSPZ_DIVIDER, KVSPZ_COLUMNHEADER, KVSPZ_ROWHEADER };

// a x b / c rounded to the nearest, -1 when c is 0 or the result does not
// fit (as the system's MulDiv).
inline int Spread_MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const int64_t p = static_cast<int64_t>(a) * b;
  const bool negative = (p < 0) != (c < 0);
  const int64_t ap = p < 0 ? -p : p, ac = c < 0 ? -static_cast<int64_t>(c) : c;
  int64_t q = (ap + ac / 2) / ac;
  if (negative) q = -q;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int>(q);
}

// Record and data source.
tKVSPREAD* Spread_Record(HWND hwnd);
// Makes the record of a new window; null when something cannot be
// allocated (nothing is left behind).
tKVSPREAD* Spread_CreateRecord(HWND hwnd, DWORD style);
void Spread_DestroyRecord(tKVSPREAD* sp);
// Installs the owner's data source (null: the defaults, painting
// suspended).
void Spread_SetSource(tKVSPREAD* sp, const tKVSPREADSOURCE* src);
// Reads the row count from the data source.
UINT Spread_ReadRowCount(tKVSPREAD* sp);
int Spread_CountTitleLines(const tKVSPREAD* sp);
// Sends a notification to the owner; its answer.
LRESULT Spread_Notify(tKVSPREAD* sp, UINT code, DWORD row, DWORD column, int x, int y);
// The normalised copy of a range: both pairs ordered, a header pair turned
// into 0..KVSPREAD_END.
tKVSPREADRANGE Spread_NormalizeRange(const tKVSPREADRANGE& r);
// Zone and handler of a client point (WM_NCHITTEST).
void Spread_TrackMouseZone(tKVSPREAD* sp, int x, int y);

// Layout and geometry.
UINT Spread_ColumnFromX(const tKVSPREAD* sp, int x);
UINT Spread_RowFromY(const tKVSPREAD* sp, int y);
UINT Spread_InsertRowFromY(const tKVSPREAD* sp, int y);
BOOL Spread_GetColumnBand(const tKVSPREAD* sp, UINT column, RECT* r);
BOOL Spread_GetRowBand(const tKVSPREAD* sp, UINT row, RECT* r);
int Spread_ColumnScrollDelta(const tKVSPREAD* sp, UINT from, UINT to);
UINT Spread_CountFittingColumns(const tKVSPREAD* sp, int available, int* rest);
BOOL Spread_LayoutColumns(tKVSPREAD* sp);
void Spread_SetColumnPixelWidth(tKVSPREAD* sp, _spreadcol* column, int width);
void Spread_UpdateAreas(tKVSPREAD* sp);
BOOL Spread_RecalcLayout(tKVSPREAD* sp);
void Spread_MoveColumns(_spreadcol* columns, UINT count, UINT first, UINT n, UINT target);
int Spread_CountDigits(UINT value);

// Scrolling.
int Spread_CalcColumnScroll(tKVSPREAD* sp, tKVSPREADSCROLL* model, UINT column, int width);
int Spread_CalcRowScroll(tKVSPREAD* sp, tKVSPREADSCROLL* model, UINT row, int height);
int Spread_RowScrollDelta(const tKVSPREAD* sp, UINT from, UINT to);
void Spread_ApplyScrollInfo(tKVSPREAD* sp, int bar, const tKVSPREADSCROLL& model);
void Spread_UpdateScrollBars(tKVSPREAD* sp);
void Spread_ScrollTo(tKVSPREAD* sp, UINT row, UINT column, BOOL keepFrozen);
void Spread_EnsureVisible(tKVSPREAD* sp, UINT row, UINT column);

// Selection, focus cell and notifications.
BOOL Spread_RangeContains(UINT row, UINT column, const tKVSPREADRANGE* range);
tKVSPREADRANGE* Spread_FindRange(const tKVSPREAD* sp, UINT row, UINT column);
// The range that holds the focus cell, or the focus cell alone when none
// does.
tKVSPREADRANGE Spread_FocusRange(const tKVSPREAD* sp);
BOOL Spread_IsSelected(const tKVSPREAD* sp, UINT row, UINT column);
BOOL Spread_IsWholeColumnSelected(const tKVSPREAD* sp, UINT column);
void Spread_GetRangeBounds(const tKVSPREADRANGE* range, UINT* row1, UINT* column1, UINT* row2, UINT* column2);
BOOL Spread_IsColumnHeaderSelected(UINT column, const tKVSPREAD* sp);
BOOL Spread_IsRowHeaderSelected(UINT row, const tKVSPREAD* sp);
void Spread_RemoveCellFromRange(tKVSPREAD* sp, tKVSPREADRANGE* range, UINT row, UINT column);
void Spread_KeepOnlyRange(tKVSPREAD* sp, const tKVSPREADRANGE* range);
void Spread_ExtendSelection(tKVSPREAD* sp, UINT row, UINT column);
void Spread_ExtendSelectionToPoint(tKVSPREAD* sp, int x, int y);
void Spread_SetFocusCell(tKVSPREAD* sp, UINT row, UINT column, BOOL select);
void Spread_SetFocusCellAtPoint(tKVSPREAD* sp, int x, int y, BOOL select);
// Repaint flags as a data source's setCell answers them.
void Spread_InvalidateCell(tKVSPREAD* sp, UINT row, UINT column, UINT flags);
void Spread_InvalidateRangeChange(tKVSPREAD* sp, const tKVSPREADRANGE* range, UINT row2, UINT column2);
void Spread_InvalidateRanges(tKVSPREAD* sp);
void Spread_InvalidateRangesAndHeaders(tKVSPREAD* sp);
BOOL Spread_InvalidateFocusFrame(tKVSPREAD* sp);
LRESULT Spread_NotifyFocus(tKVSPREAD* sp, UINT code);
LRESULT Spread_NotifyAtPoint(tKVSPREAD* sp, UINT code, int x, int y);
LRESULT Spread_NotifyColumnMove(tKVSPREAD* sp, UINT code, int x, int y, UINT source, UINT target);
LRESULT Spread_QueryRowGridLine(tKVSPREAD* sp, UINT row);
BOOL Spread_SetCellValue(tKVSPREAD* sp, UINT row, UINT column, LPARAM data, UINT kind);
BOOL Spread_SetFocusCellValue(tKVSPREAD* sp, LPARAM data, UINT kind);
// Repaints the union of a range's two corner cells.
void Spread_InvalidateRange(tKVSPREAD* sp, const tKVSPREADRANGE* range);
// Re-reads the row count; from `fromRow` down only when it is not
// KVSPREAD_HEADER. The previous count.
UINT Spread_RefreshRows(tKVSPREAD* sp, UINT fromRow);

// Private messages 0x400..0x7E8.
LRESULT Spread_OnPrivateMessage(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam);

// Keyboard and scroll bars.
UINT Spread_StepBack(UINT value, UINT step, UINT floor, BOOL allowHeader);
UINT Spread_StepForward(UINT value, UINT step, UINT count, BOOL allowAppend);
DWORD Spread_ScrollPosFromCode(WPARAM code, const tKVSPREADSCROLL& model);
void Spread_OnScroll(tKVSPREAD* sp, int bar, WPARAM code);
LRESULT Spread_OnKeyDown(tKVSPREAD* sp, UINT vk, LPARAM lParam);
// WM_TIMER 1 (a drag) and 2 (the mouse extending the selection) while the
// pointer is outside dragRect.
void Spread_OnDragTimer(tKVSPREAD* sp, UINT_PTR id);

// In-place editor (editState requests: KVSPE_IDLE closes, KVSPE_EDITING
// opens over the focus cell, KVSPE_MULTI is range mode).
// The row the editor works on: 0 when a single whole column is selected.
UINT Spread_EditRow(const tKVSPREAD* sp);
void Spread_SetEditState(tKVSPREAD* sp, DWORD request);
// Stores a changed text through setCell (kind 3), then closes.
void Spread_CommitEdit(tKVSPREAD* sp);
void Spread_CancelEdit(tKVSPREAD* sp);
// Asks the filter about a key and, unless it takes it or the column is a
// check-box column, opens the editor (typing: only with an edit window).
// TRUE when the editor is open.
BOOL Spread_KeyOpensEditor(tKVSPREAD* sp, UINT vk, LPARAM lParam, BOOL typing);

// Cell tips.
void Spread_UpdateCellTip(tKVSPREAD* sp);
void Spread_OnTipTimer(tKVSPREAD* sp);
void Spread_DestroyCellTip(tKVSPREAD* sp);

// Edit commands (WM_CUT, WM_COPY, WM_PASTE, WM_CLEAR, WM_UNDO,
// WM_DESTROYCLIPBOARD, 2025 redo, 32521 select all) and their availability.
LRESULT Spread_OnEditCommand(tKVSPREAD* sp, UINT msg);
LRESULT Spread_GetEditCaps(tKVSPREAD* sp);
LRESULT Spread_CanUndo(tKVSPREAD* sp);
LRESULT Spread_Undo(tKVSPREAD* sp);

// Cell controls: one record per column, in an array the control owns.
struct tKVSPINNER;
struct tKVTRACKBAR;
struct SpreadCellControls {
  KVSPREAD_VALUETEXT toText;
  INT width;  // the value text's (+20) for trackbars, the spinner's
  INT lineStep, pageStep;
  void* faders;
  tKVSPINNER* spinners;
  tKVTRACKBAR* trackbars;
  tKVSPREADBUTTONDESC button;
  UINT rows;  // instances in each array
};
struct SpreadCellControlArray {
  UINT count;
  SpreadCellControls records[1];
};
SpreadCellControls* Spread_CellControlsOf(const tKVSPREAD* sp, UINT column);
// Grows the array to `count` zeroed records (made when there is none).
BOOL Spread_GrowCellControls(tKVSPREAD* sp, UINT count);
// Rebuilds the instances of every control column for the current rows.
void Spread_UpdateCellControls(tKVSPREAD* sp);
void Spread_FreeCellControls(tKVSPREAD* sp, BOOL keepArray);
// Stores a control's value (id: column << 16 | row) as the cell's text.
void Spread_SetCellFromControl(tKVSPREAD* sp, UINT id, int value);
int CALLBACK Spread_CellValueProc(void* instance, UINT id, UINT context, int code, INT* positions, UINT mask);
int CALLBACK Spread_CellSpinnerProc(void* instance, UINT id, LPARAM context, int code, int value);
int CALLBACK Spread_CellTrackbarProc(void* instance, UINT id, LPARAM context, int code, int value);

// The owner's setup messages: column sets and moves, metrics, ideal size.
LRESULT Spread_MoveColumnsMessage(tKVSPREAD* sp, UINT target, const tKVSPREADRANGE* range);
LRESULT Spread_SetColumnsMessage(tKVSPREAD* sp, const tKVSPREADCOLUMNS* set);
LRESULT Spread_FitColumnsMessage(tKVSPREAD* sp, tKVSPREADCOLUMNS* set);
LRESULT Spread_SetMetrics(tKVSPREAD* sp, tKVSPREADMETRICS* m);
LRESULT Spread_SetVisibleRows(tKVSPREAD* sp, UINT rows, tKVSPREADMETRICS* m);
LRESULT Spread_GetIdealSize(tKVSPREAD* sp, const SIZE* available, SIZE* out);

// Painting.
BOOL Spread_FillRect(HDC dc, const RECT* r, COLORREF colour);
BOOL Spread_FillRectBk(HDC dc, const RECT* r);
// A check box or radio button (DrawFrameControl button state) drawn by the
// visual style; fails when no style with a button theme is active.
HRESULT Spread_DrawThemedCheck(HDC dc, const RECT* r, UINT state);
// A one-pixel frame (right and bottom, then top and left colours); the
// rectangle shrinks inside it. TRUE when something is left inside.
BOOL Spread_Draw3DFrame(HDC dc, RECT* r, COLORREF bottomRight, COLORREF topLeft);
// Text at (x, bottom - offset) in the DC's alignment, cut with "..." when
// it does not fit (centred text is only clipped).
void Spread_DrawTextEllipsis(LPCWSTR text, int length, const RECT* r, int x, int offset, HDC dc);
// Up to three title lines centred at `centre`; the right end of the widest.
int Spread_DrawHeaderText(HDC dc, int centre, const RECT* r, LPCWSTR title, int gap, BOOL opaque);
void Spread_DrawImageStrip(HDC dc, const RECT* r, int dx, int dy, int alignment, int stripRow,
                           const tKVSPREADCELL* cell);
void Spread_DrawStrokeLine(HDC dc, const POINT* a, const POINT* b, int width);
void Spread_PaintColumnHeader(HDC target, const RECT* clip, tKVSPREAD* sp, BOOL disabled);
void Spread_PaintRowHeader(HDC target, const RECT* clip, tKVSPREAD* sp, BOOL disabled);
void Spread_PaintGridLines(HDC dc, const RECT* clip, tKVSPREAD* sp);
void Spread_PaintEmptyRow(HDC dc, const RECT* row, UINT rowIndex, tKVSPREAD* sp);
void Spread_PaintRow(HDC dc, const RECT* rowRect, UINT row, tKVSPREAD* sp);
// WM_PAINT.
void Spread_Paint(tKVSPREAD* sp);

// Mouse: the handler of a zone (KVSPZ_*), and the widest content of a
// column for the divider's automatic fit.
KVSPREAD_MOUSEHANDLER Spread_ZoneHandler(const tKVSPREAD* sp, WORD zone);
// The zones' handlers; the row header and cell zones have simple variants
// (extended flag 4).
LRESULT Spread_CellsMouse(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT Spread_CellsMouseSimple(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT Spread_DividerMouse(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT Spread_ColumnHeaderMouse(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT Spread_RowHeaderMouse(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT Spread_RowHeaderMouseSimple(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam);
// The inverted resize bar: erased at its old x, drawn at *x when x is given.
void Spread_DrawResizeLine(tKVSPREAD* sp, const int* x);
int Spread_MeasureColumn(HDC dc, UINT column, tKVSPREAD* sp);
