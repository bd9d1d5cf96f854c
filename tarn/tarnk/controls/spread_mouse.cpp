// Spread mouse handlers, one per zone: the column divider (resizing, with
// an automatic fit on double-click), the column header (clicks, column
// selection and moves), the row header (row selection and moves) and the
// cell area (selection, drag announcements, check boxes, push buttons and
// the controls embedded in cells).
#include <algorithm>
#include <climits>

#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window/input.h"
#include "platform/window/metrics.h"
#include "tarnk/controls/fader.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/controls/spread_internal.h"
#include "tarnk/controls/trackbar.h"
#include "tarnk/core/language/langimages.h"
#include "tarnk/core/ui/uicursor.h"

namespace {

// Drag flags.
constexpr DWORD kOnSelected = 0x01, kShift = 0x02, kCtrl = 0x04, kDragging = 0x08, kAnnounced = 0x10,
                kControlMoves = 0x20, kPressedCell = 0x40, kInsidePressed = 0x80;
// The first timer runs while rows or columns are being moved, the second while a selection is
// being extended.
constexpr UINT_PTR kMoveTimer = 1, kSelectTimer = 2;
constexpr UINT kAutoScrollMs = 100;
// Marks that no resize line is on screen. Zero would not do, since it is a real client position.
constexpr int kNoLine = INT_MIN;
constexpr int kCursorOneColumn = 18, kCursorColumns = 19, kCursorOneRow = 20, kCursorRows = 21;

// The column pressed in a column header; one gesture at a time holds the
// mouse, so every grid shares it.
UINT g_spreadPressedColumn = KVSPREAD_HEADER;
// The embedded control that holds the mouse, and its cell.
UINT g_spreadControlCapture = 0;
// These are meaningful only while g_spreadControlCapture is nonzero.
UINT g_spreadCaptureRow = 0, g_spreadCaptureColumn = 0;

// Capture doubles as the sign that a gesture is under way. Moves and releases that arrive without
// it are ignored, which also covers a capture taken away by another window.
bool SpreadMouseCaptured(const tKVSPREAD* sp) { return GetCapture() == sp->hwnd; }
bool SpreadMouseMulti(const tKVSPREAD* sp) { return (sp->controlStyle & (KVSPS_HEADERROW | KVSPS_HEADERCOLUMN)) != 0; }
// The coordinates must be read as signed. While the mouse is captured the pointer can be left of
// or above the window, and LOWORD would turn -5 into 65531.
int SpreadMouseX(LPARAM l) { return GET_X_LPARAM(l); }
int SpreadMouseY(LPARAM l) { return GET_Y_LPARAM(l); }

void SpreadSetThreshold(tKVSPREAD* sp, int x, int y) {
  // Half the system drag size, rounded up, goes to each side of the press. A size of 4 gives (4 +
  // 1) / 2 = 2, so x - 2 to x + 1 counts as still, because PtInRect leaves out the right and
  // bottom edges.
  const int dx = (GetSystemMetrics(SM_CXDRAG) + 1) / 2, dy = (GetSystemMetrics(SM_CYDRAG) + 1) / 2;
  sp->dragThreshold = RECT{x - dx, y - dy, x + dx, y + dy};
}

// A move out of the threshold starts a drag, once.
bool SpreadDragStarts(tKVSPREAD* sp, int x, int y) {
  // An empty threshold means that no drag is armed or that it has already begun. Emptying it below
  // is what makes the function return true once per press.
  if (IsRectEmpty(&sp->dragThreshold)) return false;
  const POINT p{x, y};
  if (PtInRect(&sp->dragThreshold, p)) return false;
  SetRectEmpty(&sp->dragThreshold);
  sp->dragFlags |= kDragging;
  return true;
}

// Starts the timer when the pointer is outside dragRect. An empty dragRect turns auto-scroll off,
// and dragTimer prevents a running timer from being restarted by each move, which would keep
// putting off its tick.
void SpreadStartAutoScroll(tKVSPREAD* sp, UINT_PTR id, int x, int y) {
  const POINT p{x, y};
  if (IsRectEmpty(&sp->dragRect) || PtInRect(&sp->dragRect, p) || sp->dragTimer) return;
  SetTimer(sp->hwnd, id, kAutoScrollMs, nullptr);
  sp->dragTimer = 1;
}

void SpreadStopAutoScroll(tKVSPREAD* sp) {
  if (sp->dragTimer) {
    // dragTimer does not record which timer was started, so both are killed.
    KillTimer(sp->hwnd, kMoveTimer);
    KillTimer(sp->hwnd, kSelectTimer);
  }
  sp->dragTimer = 0;
}

// Abandons the gesture without notifying the owner. It does nothing unless the grid holds the
// mouse, so Escape at other times has no effect here.
void SpreadMouseEscape(tKVSPREAD* sp, bool repaint) {
  if (!SpreadMouseCaptured(sp)) return;
  ReleaseCapture();
  // Undoes the confinement set by the divider handler; for the other zones this changes nothing.
  ClipCursor(nullptr);
  SetRectEmpty(&sp->dragThreshold);
  sp->dragFlags = 0;
  sp->dropRow = KVSPREAD_HEADER;
  SpreadStopAutoScroll(sp);
  if (repaint) InvalidateRect(sp->hwnd, nullptr, TRUE);
}

HCURSOR SpreadNoDropCursor() {
  static HCURSOR no = KvLoadCursor(nullptr, IDC_NO);
  return no;
}

// Tells whether some selected range covers more than one row, or more than one column, which
// decides between the cursors for one and for several.
bool SpreadSomeRangeSpans(const tKVSPREAD* sp, bool rows) {
  for (LONG i = 0; i < sp->ranges->count; ++i) {
    const auto* r = static_cast<tKVSPREADRANGE**>(sp->ranges->items)[i];
    if (rows ? r->row1 != r->row2 : r->column1 != r->column2) return true;
  }
  return false;
}

// Arms a column move without starting it: SpreadDragStarts sets kDragging once the pointer leaves
// the threshold. The drop area begins at 0, 0 and so takes in the headers as well as the cells.
void SpreadPrepareColumnMove(tKVSPREAD* sp, int x, int y) {
  sp->moveCursor = KvGetUICursor(SpreadSomeRangeSpans(sp, false) ? kCursorColumns : kCursorOneColumn);
  SpreadSetThreshold(sp, x, y);
  sp->dropArea = RECT{0, 0, sp->cellArea.right, sp->cellArea.bottom};
  sp->dragFlags &= ~kDragging;
}

void SpreadRepaintDropRow(tKVSPREAD* sp) {
  // The drop mark sits between two rows, so the rows on both sides are repainted: for drop row 5
  // these are 5 and 4, for drop row 0 just 0. Call this before changing dropRow to clear the old
  // mark and again after it to show the new one.
  if (sp->dropRow != KVSPREAD_HEADER) Spread_InvalidateCell(sp, sp->dropRow, 0, 0x02);
  if (sp->dropRow != KVSPREAD_HEADER && sp->dropRow > 0) Spread_InvalidateCell(sp, sp->dropRow - 1, 0, 0x02);
}

// The cell's rectangle on screen; false when it is not shown.
bool SpreadCellRect(const tKVSPREAD* sp, UINT row, UINT column, RECT* r) {
  RECT c{}, b{};
  // The column band supplies left and right, the row band top and bottom. The caller's rectangle
  // is left alone when either is missing.
  if (!Spread_GetColumnBand(sp, column, &c) || !Spread_GetRowBand(sp, row, &b)) return false;
  *r = RECT{c.left, b.top, c.right, b.bottom};
  return true;
}

const tKVSPREADCONTROL* SpreadMouseDescriptor(const tKVSPREAD* sp, UINT column) {
  // This also catches KVSPREAD_HEADER, which the hit test can return and which must not index the
  // column array.
  if (column >= sp->columnCount) return nullptr;
  return static_cast<const tKVSPREADCONTROL*>(sp->columns[column].control);
}

}  // namespace

// --- column divider -------------------------------------------------------

void Spread_DrawResizeLine(tKVSPREAD* sp, const int* x) {
  // Moves the resize line to *x, or just removes it when x is null. It draws straight to the
  // window, outside WM_PAINT, and remembers the position in resizeLine for the next call.
  HDC dc = GetDC(sp->hwnd);
  RECT client;
  GetClientRect(sp->hwnd, &client);
  HGDIOBJ old = SelectObject(dc, GetStockObject(GRAY_BRUSH));
  // PATINVERT inverts the pixels, so drawing the same strip again restores them. This first call
  // removes the old line and the next draws the new one. The strip is 3 pixels wide, so a line at
  // 100 covers 99 to 101.
  if (sp->resizeLine != kNoLine) PatBlt(dc, sp->resizeLine - 1, 0, 3, client.bottom, PATINVERT);
  if (x) PatBlt(dc, *x - 1, 0, 3, client.bottom, PATINVERT);
  SelectObject(dc, old);
  ReleaseDC(sp->hwnd, dc);
  sp->resizeLine = x ? *x : kNoLine;
}

// Resizes a column by dragging a line. The press captures the mouse and draws the line, moves
// shift it, and the width changes only at the release. A double-click fits the width to the
// contents instead.
LRESULT Spread_DividerMouse(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam) {
  const int x = SpreadMouseX(lParam), y = SpreadMouseY(lParam);
  switch (msg) {
    case WM_LBUTTONDOWN: {
      // An open edit is committed before the column geometry can change beneath it.
      if (sp->editState == KVSPE_EDITING) Spread_CommitEdit(sp);
      if (sp->mouseZone == KVSPZ_DIVIDER && sp->mouseColumn < sp->columnCount) {
        SetCapture(sp->hwnd);
        const bool shift = (wParam & MK_SHIFT) != 0;
        if (shift) {
          // Shift reaches the hidden columns right of the divider.
          for (UINT c = sp->mouseColumn + 1; c < sp->columnCount && sp->columns[c].width < 2; ++c) sp->mouseColumn = c;
        }
        RECT clip;
        GetClientRect(sp->hwnd, &clip);
        // The cursor is confined so that the column cannot be dragged far past its own left edge.
        // For x 200 and width 80 the limit is 124, which leaves a few pixels; with Shift it is
        // 120, so the column can be closed.
        clip.left = x - sp->columns[sp->mouseColumn].width + (shift ? 0 : 4);
        POINT corners[2] = {{clip.left, clip.top}, {clip.right, clip.bottom}};
        // ClipCursor expects screen coordinates, so both corners are converted.
        ClientToScreen(sp->hwnd, &corners[0]);
        ClientToScreen(sp->hwnd, &corners[1]);
        const RECT screen{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        ClipCursor(&screen);
        // pressPoint holds the position of the divider, not of the pointer. Pressing at 202 with a
        // grab offset of 2 stores 200, and the release must subtract the same offset.
        sp->pressPoint = POINT{x - sp->grabOffset, y};
        // A position left from an earlier gesture would make the first draw invert a strip where
        // there is no line.
        sp->resizeLine = kNoLine;
        Spread_DrawResizeLine(sp, &sp->pressPoint.x);
      }
      SetFocus(sp->hwnd);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (SpreadMouseCaptured(sp)) {
        const int line = x - sp->grabOffset;
        Spread_DrawResizeLine(sp, &line);
      }
      return 0;
    case WM_LBUTTONUP:
      if (!SpreadMouseCaptured(sp)) return 0;
      // The line is taken off while the pixels under it are still the ones it inverted, before the
      // new width causes a repaint.
      Spread_DrawResizeLine(sp, nullptr);
      // With the press stored as 200 and a release at 232 with offset 2, delta is 30 and a width
      // of 80 becomes 110. A delta of 0 skips the new layout, and the width never goes below 0.
      if (const int delta = (x - sp->grabOffset) - sp->pressPoint.x; delta && sp->mouseColumn < sp->columnCount) {
        _spreadcol* c = &sp->columns[sp->mouseColumn];
        Spread_SetColumnPixelWidth(sp, c, std::max(0, c->width + delta));
        sp->layoutDirty = 1;
        InvalidateRect(sp->hwnd, nullptr, TRUE);
      }
      ClipCursor(nullptr);
      ReleaseCapture();
      return 0;
    case WM_LBUTTONDBLCLK: {
      if (sp->mouseZone != KVSPZ_DIVIDER || sp->mouseColumn >= sp->columnCount) return 0;
      // The source may name a width itself; 0 means it has none, and the column is measured. If
      // that gives 0 too, the column stays as it is. The fitted width is at least 8.
      int width = sp->source.autoWidth(&sp->source, sp->mouseColumn);
      if (!width) {
        HDC dc = GetDC(sp->hwnd);
        width = Spread_MeasureColumn(dc, sp->mouseColumn, sp);
        ReleaseDC(sp->hwnd, dc);
      }
      if (!width) return 0;
      Spread_SetColumnPixelWidth(sp, &sp->columns[sp->mouseColumn], std::max(width, 8));
      Spread_LayoutColumns(sp);
      sp->layoutDirty = 1;
      InvalidateRect(sp->hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE && SpreadMouseCaptured(sp)) {
        // The line is forgotten without being erased, because the full repaint requested next
        // covers it.
        sp->resizeLine = kNoLine;
        SpreadMouseEscape(sp, true);
      }
      return 0;
    default: return 0;
  }
}

// --- column header --------------------------------------------------------

LRESULT Spread_ColumnHeaderMouse(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Handles header presses in two modes. With KVSPS_COLUMNUNIT a press selects columns, and
  // dragging extends the selection or moves selected columns. Without it the selection is not
  // touched: a press can become a click or, with KVSPS_DRAGCOLUMNS, the move of that single
  // column.
  const int x = SpreadMouseX(lParam), y = SpreadMouseY(lParam);
  const DWORD style = sp->controlStyle;
  const bool multi = SpreadMouseMulti(sp);
  // The rectangle runs from the top of the window through the cells. It is shrunk by one pixel so
  // that a pointer on the very edge already counts as outside and scrolls.
  auto headerArea = [&] {
    RECT a = sp->cellArea;
    a.top = 0;
    InflateRect(&a, -1, -1);
    sp->dragRect = a;
  };
  switch (msg) {
    case WM_LBUTTONDOWN: {
      SetFocus(sp->hwnd);
      g_spreadPressedColumn = Spread_ColumnFromX(sp, x);
      sp->pressPoint = POINT{x, y};
      if (!(style & KVSPS_COLUMNUNIT)) {
        if (style & KVSPS_DRAGCOLUMNS) {
          SpreadPrepareColumnMove(sp, x, y);
          headerArea();
        } else {
          // With an empty threshold SpreadDragStarts cannot succeed, so this press can end only as
          // a click.
          SetRectEmpty(&sp->dragThreshold);
          SetRectEmpty(&sp->dropArea);
          sp->dragFlags &= ~kDragging;
        }
      } else {
        // The order matters: Shift extends first, then a press on a wholly selected column
        // prepares a move and keeps the selection, and other presses select anew. Only the move
        // arms the threshold, so after the other two pointer moves extend the selection.
        if ((wParam & MK_SHIFT) && multi)
          Spread_ExtendSelectionToPoint(sp, x, y);
        else if ((style & KVSPS_DRAGCOLUMNS) && Spread_IsWholeColumnSelected(sp, g_spreadPressedColumn))
          SpreadPrepareColumnMove(sp, x, y);
        else
          Spread_SetFocusCellAtPoint(sp, x, y, TRUE);
        headerArea();
      }
      SetCapture(sp->hwnd);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (!SpreadMouseCaptured(sp) || (wParam & MK_RBUTTON)) return 0;
      SpreadDragStarts(sp, x, y);
      if (sp->dragFlags & kDragging) {
        const POINT p{x, y};
        // The cursor shows whether a release at this point would count as a drop.
        SetCursor(PtInRect(&sp->dropArea, p) ? sp->moveCursor : SpreadNoDropCursor());
        SpreadStartAutoScroll(sp, kMoveTimer, x, y);
      } else if (multi && (style & KVSPS_COLUMNUNIT)) {
        Spread_ExtendSelectionToPoint(sp, x, y);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!SpreadMouseCaptured(sp)) return 0;
      // The mouse is released before the owner is notified, so the owner's handler runs without
      // the grid's capture.
      ReleaseCapture();
      if (sp->dragFlags & kDragging) {
        if (style & KVSPS_DRAGCOLUMNS) {
          const POINT p{x, y};
          if (PtInRect(&sp->dropArea, p)) {
            UINT target = Spread_ColumnFromX(sp, x);
            // A drop on the row header counts as a drop on the first column.
            if (target == KVSPREAD_HEADER) target = 0;
            if (style & KVSPS_COLUMNUNIT) {
              // In column mode a drop inside the selection moves nothing and is not reported. In
              // the other mode the same holds for a drop on the pressed column.
              if (!Spread_IsWholeColumnSelected(sp, target)) Spread_NotifyAtPoint(sp, 14, x, y);
            } else if (target != g_spreadPressedColumn) {
              Spread_NotifyColumnMove(sp, 14, x, y, g_spreadPressedColumn, target);
            }
          } else if (!(style & KVSPS_COLUMNUNIT)) {
            // A single column dropped outside the area is reported with KVSPREAD_HEADER as target,
            // which tells the owner it was dragged away. Column mode stays silent here.
            Spread_NotifyColumnMove(sp, 14, x, y, g_spreadPressedColumn, KVSPREAD_HEADER);
          }
        }
        sp->dragFlags &= ~kDragging;
      } else if (Spread_ColumnFromX(sp, x) == g_spreadPressedColumn) {
        Spread_NotifyAtPoint(sp, 17, x, y);
      } else if (multi && (style & KVSPS_COLUMNUNIT)) {
        Spread_ExtendSelectionToPoint(sp, x, y);
      }
      SpreadStopAutoScroll(sp);
      SetRectEmpty(&sp->dragThreshold);
      return 0;
    }
    case WM_LBUTTONDBLCLK: Spread_NotifyAtPoint(sp, 10, x, y); return 0;
    case WM_RBUTTONDOWN:
      // The right button is ignored while the left one is down, so it cannot end or disturb that
      // gesture.
      if ((wParam & MK_LBUTTON) || (sp->dragFlags & kDragging)) return 0;
      SetFocus(sp->hwnd);
      SetCapture(sp->hwnd);
      sp->pressPoint = POINT{x, y};
      SetRectEmpty(&sp->dragThreshold);
      // A press on an already selected column keeps the selection, so notification 3 at the
      // release concerns all of it.
      if (!Spread_IsColumnHeaderSelected(Spread_ColumnFromX(sp, x), sp)) Spread_SetFocusCellAtPoint(sp, x, y, TRUE);
      return 0;
    case WM_RBUTTONUP:
      if ((wParam & MK_LBUTTON) || (sp->dragFlags & kDragging) || !SpreadMouseCaptured(sp)) return 0;
      ReleaseCapture();
      // The position of the press is reported, not that of the release, because the press decided
      // the selection.
      Spread_NotifyAtPoint(sp, 3, sp->pressPoint.x, sp->pressPoint.y);
      return 0;
    case WM_KEYDOWN:
      // No repaint is requested, since this handler draws no mark of its own over the grid.
      if (wParam == VK_ESCAPE) SpreadMouseEscape(sp, false);
      return 0;
    default: return 0;
  }
}

namespace {

// Ctrl with owner ranges toggles the pressed cell in or out of the
// selection; the simple variant also moves the focus there.
void SpreadCtrlToggle(tKVSPREAD* sp, bool simple) {
  // The cell comes from the press position, not from where the button was released.
  UINT row = Spread_RowFromY(sp, sp->pressPoint.y), column = Spread_ColumnFromX(sp, sp->pressPoint.x);
  // Index rowCount is allowed only with the append row: for 10 rows the last is 10 with it and 9
  // without. The header index passes the check below separately.
  const UINT last = (sp->stateFlags & KVSPF_APPENDROW) ? sp->rowCount : (sp->rowCount ? sp->rowCount - 1 : 0);
  if (row != KVSPREAD_HEADER && row > last) return;
  const auto* firstRange = sp->ranges->count ? static_cast<tKVSPREADRANGE**>(sp->ranges->items)[0] : nullptr;
  // Without the style for an axis the selection may not span it, so the new cell takes the row or
  // column of the first range. The anchor then follows the adjusted cell, not the pressed one.
  if (firstRange && !(sp->controlStyle & KVSPS_HEADERROW)) row = firstRange->row1;
  if (firstRange && !(sp->controlStyle & KVSPS_HEADERCOLUMN)) column = firstRange->column1;
  sp->anchorRow = row;
  sp->anchorColumn = column;
  if (tKVSPREADRANGE* r = Spread_FindRange(sp, row, column)) {
    Spread_RemoveCellFromRange(sp, r, row, column);
    // The removal may have changed or dropped the range that currentRange pointed to, so no range
    // is current afterwards.
    sp->currentRange = nullptr;
  } else {
    const tKVSPREADRANGE one{row, column, row, column};
    LONG index = -1;
    // The list keeps its own item, so currentRange must point at the stored entry and not at the
    // local variable. If the insertion fails, currentRange is left alone.
    if (SUCCEEDED(KvList_AllocAndInsertItem(sp->ranges, &one, sizeof one, -1, &index)) && index >= 0)
      sp->currentRange = static_cast<tKVSPREADRANGE**>(sp->ranges->items)[index];
  }
  Spread_InvalidateCell(sp, row, column, 0x61);
  if (simple) Spread_SetFocusCellAtPoint(sp, sp->pressPoint.x, sp->pressPoint.y, FALSE);
  // Both notifications come last, so an owner that reads the ranges in its handler sees the
  // finished selection.
  Spread_NotifyFocus(sp, 1);
  Spread_NotifyFocus(sp, 11);
}

// --- row header -----------------------------------------------------------

LRESULT SpreadAnnounceDrag(tKVSPREAD* sp, bool right) {
  // Asks the owner what to do with a drag of the selection, using 22 for the left button and 23
  // for the right. An answer of 0 lets the grid carry out the move itself. After another answer
  // kAnnounced stays set alone, which stops both drop tracking and extension of the selection.
  sp->dragFlags |= kAnnounced;
  const LRESULT r = Spread_NotifyAtPoint(sp, right ? 23 : 22, sp->pressPoint.x, sp->pressPoint.y);
  if (r == 0) sp->dragFlags |= kControlMoves;
  return r;
}

}  // namespace

namespace {

// Serves both row header variants. dragFlags carries what the press found, such as the modifiers
// and whether the row was selected, to the moves and the release. With simple set, dragging does
// not extend the selection.
LRESULT SpreadRowHeaderMouse(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam, bool simple) {
  const int x = SpreadMouseX(lParam), y = SpreadMouseY(lParam);
  const DWORD style = sp->controlStyle;
  const bool multi = SpreadMouseMulti(sp);
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      SetFocus(sp->hwnd);
      sp->dragFlags = 0;
      sp->pressPoint = POINT{x, y};
      // Without row selection the mouse is not captured, so the moves and the release of this
      // press are ignored as well.
      if (!(style & KVSPS_ROWUNIT)) return 0;
      SetCapture(sp->hwnd);
      if (wParam & MK_CONTROL) sp->dragFlags |= kCtrl;
      const bool shift = (wParam & MK_SHIFT) != 0;
      if (shift) sp->dragFlags |= kShift;
      if (shift && multi) {
        // The old ranges are invalidated while they are still listed. The others are then dropped,
        // and the current one is stretched to the pointer.
        Spread_InvalidateRangesAndHeaders(sp);
        if (sp->currentRange) Spread_KeepOnlyRange(sp, sp->currentRange);
        Spread_ExtendSelectionToPoint(sp, x, y);
      }
      const UINT row = Spread_RowFromY(sp, y);
      bool reselect = true;
      // Looking up the header column finds the ranges that include the row's header.
      if (Spread_FindRange(sp, row, KVSPREAD_HEADER)) {
        sp->dragFlags |= kOnSelected;
        // A press on a selection that may be dragged leaves it in place. If no drag follows, the
        // release selects the row.
        if (sp->extendedFlags & KVSPX_DRAGSELECTION) reselect = false;
      }
      const bool ownerCtrl = (wParam & MK_CONTROL) && (sp->extendedFlags & KVSPX_OWNERRANGES);
      if (simple && shift && multi)
        Spread_SetFocusCellAtPoint(sp, x, y, FALSE);
      else if (reselect && !ownerCtrl && (!shift || !(style & KVSPS_HEADERROW)))
        Spread_SetFocusCellAtPoint(sp, x, y, TRUE);
      if (style & KVSPS_DRAGROWS) {
        // The drop row starts at the pressed position, so a mark can exist before the drag does.
        // The release has to clear it even if nothing was moved.
        sp->dropRow = Spread_InsertRowFromY(sp, y);
        SpreadRepaintDropRow(sp);
        sp->moveCursor = KvGetUICursor(SpreadSomeRangeSpans(sp, true) ? kCursorRows : kCursorOneRow);
      }
      SpreadSetThreshold(sp, x, y);
      RECT a = sp->cellArea;
      // Starting at 0 takes in the row header, where this gesture begins; otherwise each press
      // there would count as outside and scroll.
      a.left = 0;
      InflateRect(&a, -1, -1);
      sp->dragRect = a;
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!SpreadMouseCaptured(sp)) return 0;
      // SpreadDragStarts stands before the selection tests because it also sets kDragging. Behind
      // them, a drag from an unselected row would never begin and could not extend the selection.
      if (wParam && SpreadDragStarts(sp, x, y) && (sp->dragFlags & kOnSelected) &&
          ((style & KVSPS_DRAGROWS) || (sp->extendedFlags & KVSPX_DRAGSELECTION))) {
        if (SpreadAnnounceDrag(sp, (wParam & MK_RBUTTON) != 0) == 0)
          sp->dropArea = RECT{0, 0, sp->cellArea.right, sp->cellArea.bottom};
      }
      // A move is under way only with all three flags: the pointer has left the threshold, the
      // owner was asked, and it left the move to the grid.
      const DWORD moving = kDragging | kAnnounced | kControlMoves;
      if ((sp->dragFlags & moving) == moving) {
        const UINT drop = Spread_InsertRowFromY(sp, y);
        // Rows are repainted only when the drop row changes, first around the old mark and then
        // around the new one.
        if (drop != sp->dropRow) {
          SpreadRepaintDropRow(sp);
          sp->dropRow = drop;
          SpreadRepaintDropRow(sp);
        }
        const POINT p{x, y};
        SetCursor(PtInRect(&sp->dropArea, p) ? sp->moveCursor : SpreadNoDropCursor());
        SpreadStartAutoScroll(sp, kMoveTimer, x, y);
      } else if ((sp->dragFlags & kDragging) && !(sp->dragFlags & kAnnounced) && multi && !simple) {
        const POINT p{x, y};
        if (!IsRectEmpty(&sp->dragRect) && !PtInRect(&sp->dragRect, p))
          SpreadStartAutoScroll(sp, kSelectTimer, x, y);
        else
          Spread_ExtendSelectionToPoint(sp, x, y);
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK: Spread_NotifyAtPoint(sp, 9, x, y); return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      if (!SpreadMouseCaptured(sp)) return 0;
      const DWORD moving = kDragging | kAnnounced | kControlMoves;
      if (sp->dragFlags & kDragging) {
        const POINT p{x, y};
        if ((sp->dragFlags & moving) == moving && (style & KVSPS_DRAGROWS) && PtInRect(&sp->dropArea, p)) {
          // The mark is invalidated while dropRow still names it. dropRow is then cleared, so a
          // repaint during the notification shows no mark; the local copy serves the comparison.
          const UINT drop = sp->dropRow;
          SpreadRepaintDropRow(sp);
          sp->dropRow = KVSPREAD_HEADER;
          // A drop on the pressed row's own place moves nothing.
          const UINT pressed = Spread_InsertRowFromY(sp, sp->pressPoint.y);
          if (drop != pressed) Spread_NotifyAtPoint(sp, 13, x, y);
        }
        // The final position is applied too, since the last move may have come before the
        // pointer's end point.
        if (!(sp->dragFlags & kAnnounced)) Spread_ExtendSelectionToPoint(sp, x, y);
      } else if ((sp->dragFlags & kCtrl) && (sp->extendedFlags & KVSPX_OWNERRANGES)) {
        SpreadCtrlToggle(sp, simple);
      } else if ((sp->dragFlags & kOnSelected) && (sp->extendedFlags & KVSPX_DRAGSELECTION) &&
                 !(sp->dragFlags & kShift)) {
        // This is the selection put off at the press: the row was already selected and no drag
        // came of it.
        Spread_SetFocusCellAtPoint(sp, x, y, TRUE);
      }
      ReleaseCapture();
      sp->dragFlags = 0;
      SpreadStopAutoScroll(sp);
      SetRectEmpty(&sp->dragThreshold);
      // This catches marks that the drop above did not clear, from a plain click or a release
      // outside the drop area.
      if (sp->dropRow != KVSPREAD_HEADER) {
        SpreadRepaintDropRow(sp);
        sp->dropRow = KVSPREAD_HEADER;
      }
      // The gesture's state is already reset here, so the owner's handler may start something new.
      if (msg == WM_RBUTTONUP) Spread_NotifyAtPoint(sp, 3, sp->pressPoint.x, sp->pressPoint.y);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) SpreadMouseEscape(sp, true);
      return 0;
    default: return 0;
  }
}

}  // namespace

LRESULT Spread_RowHeaderMouse(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SpreadRowHeaderMouse(sp, msg, wParam, lParam, false);
}
LRESULT Spread_RowHeaderMouseSimple(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SpreadRowHeaderMouse(sp, msg, wParam, lParam, true);
}

namespace {

// --- cells ----------------------------------------------------------------

// Passes the message to the control embedded in the cell; true when one
// took it.
bool SpreadForwardToControl(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const int x = SpreadMouseX(lParam), y = SpreadMouseY(lParam);
  UINT row = Spread_RowFromY(sp, y), column = Spread_ColumnFromX(sp, x);
  UINT kind = g_spreadControlCapture;
  // While a control holds the mouse, its own cell is used instead of the one under the pointer. A
  // drag that leaves the cell therefore still reaches the control it began in.
  if (kind) {
    row = g_spreadCaptureRow;
    column = g_spreadCaptureColumn;
  } else {
    const tKVSPREADCONTROL* d = SpreadMouseDescriptor(sp, column);
    if (!d || (d->kind != KVSPCTL_FADER && d->kind != KVSPCTL_SPINNER && d->kind != KVSPCTL_TRACKBAR)) return false;
    kind = d->kind;
  }
  const SpreadCellControls* ctl = Spread_CellControlsOf(sp, column);
  // A right press does not start a gesture on a spinner, though the message is still passed on to
  // it.
  const bool press = msg == WM_LBUTTONDOWN || (kind != KVSPCTL_SPINNER && msg == WM_RBUTTONDOWN);
  const bool release = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_CANCELMODE;
  if (kind == KVSPCTL_TRACKBAR && msg == WM_LBUTTONDBLCLK && (sp->controlStyle & KVSPS_EDIT) &&
      (sp->columns[column].flags & KVSPC_EDITABLE) && ctl) {
    // Beside the trackbar, on its value text, a double-click is the cell's.
    RECT cell{};
    if (SpreadCellRect(sp, row, column, &cell)) {
      // For a cell from 100 to 200 and a control width of 60, the part left to the cell is 100 to
      // 163 in the first case and 141 to 200 otherwise.
      const bool left = (sp->columns[column].flags & 3) == 1;
      const int a = left ? cell.left : cell.right - ctl->width + 1;
      const int b = left ? cell.left + ctl->width + 3 : cell.right;
      if (x >= a && x <= b) return false;
    }
  }
  if (press) {
    SetFocus(sp->hwnd);
    Spread_SetFocusCellAtPoint(sp, x, y, TRUE);
    sp->dragFlags = 0;
    // The capture is recorded before the message is passed on, so the moves that follow find it.
    g_spreadControlCapture = kind;
    g_spreadCaptureRow = row;
    g_spreadCaptureColumn = column;
  } else if (release) {
    // Only the shared state is cleared. The local kind, row and column still name the control, so
    // it receives its own release.
    g_spreadControlCapture = 0;
  }
  // The arrays of controls hold ctl->rows entries, and that number is checked apart from the row
  // count. A row outside either is treated as an ordinary cell.
  if (!ctl || row >= sp->rowCount || row >= ctl->rows) return false;
  // Each row has its own control in the column's array, so the row number is the index.
  if (kind == KVSPCTL_FADER && ctl->faders) {
    *result = FaderInst_Message(&static_cast<tKVFADER*>(ctl->faders)[row], msg, wParam, lParam);
    return true;
  }
  if (kind == KVSPCTL_SPINNER && ctl->spinners) {
    *result = SpinnerInst_Message(&ctl->spinners[row], msg, wParam, lParam);
    return true;
  }
  if (kind == KVSPCTL_TRACKBAR && ctl->trackbars) {
    *result = TrackbarInst_Message(&ctl->trackbars[row], msg, wParam, lParam);
    return true;
  }
  return false;
}

void SpreadRepaintCell(tKVSPREAD* sp, UINT row, UINT column) { Spread_InvalidateCell(sp, row, column, 0x01); }

// The simple variant has no embedded controls or push buttons, no
// auto-scroll and no extension while dragging.
LRESULT SpreadCellsMouse(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam, bool simple) {
  LRESULT forwarded = 0;
  // Embedded controls come first. A message one of them takes never reaches the selection code
  // below.
  if (!simple && SpreadForwardToControl(sp, msg, wParam, lParam, &forwarded)) return forwarded;
  const int x = SpreadMouseX(lParam), y = SpreadMouseY(lParam);
  const bool multi = SpreadMouseMulti(sp);
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      const bool right = msg == WM_RBUTTONDOWN;
      SetFocus(sp->hwnd);
      SetCapture(sp->hwnd);
      sp->dragFlags = 0;
      sp->pressPoint = POINT{x, y};
      const UINT row = Spread_RowFromY(sp, y), column = Spread_ColumnFromX(sp, x);
      // This is looked up before the press changes any range; afterwards the pressed cell would
      // often count as selected.
      const bool onSelected = Spread_FindRange(sp, row, column) != nullptr;
      if (onSelected) sp->dragFlags |= kOnSelected;
      const bool ctrl = (wParam & MK_CONTROL) != 0, shift = (wParam & MK_SHIFT) != 0;
      if (ctrl) sp->dragFlags |= kCtrl;
      bool select = true, extended = false;
      if (shift) {
        sp->dragFlags |= kShift;
        if (multi) {
          Spread_InvalidateRangesAndHeaders(sp);
          // Shift keeps just the current range and extends it. With no current range the whole
          // list is emptied, so old ranges do not remain beside the new one.
          if (sp->currentRange)
            Spread_KeepOnlyRange(sp, sp->currentRange);
          else if (sp->ranges->count)
            KvList_DeleteList(sp->ranges, 0, -1, FALSE);
          Spread_ExtendSelectionToPoint(sp, x, y);
          extended = true;
          select = false;
        }
      }
      // A plain press on the selection keeps the ranges if they may be dragged, and a right press
      // keeps them in any case so that notification 3 concerns them all.
      if (onSelected && !shift && !ctrl && ((sp->extendedFlags & KVSPX_DRAGSELECTION) || right)) select = false;
      const bool ownerCtrl = ctrl && (sp->extendedFlags & KVSPX_OWNERRANGES);
      // A press on a selection that may be dragged moves the focus at the
      // release, when no drag came of it.
      const bool focusMoves = !extended && !(onSelected && (sp->extendedFlags & KVSPX_DRAGSELECTION));
      // Moving the focus and selecting are separate. A right press on a selected cell without
      // KVSPX_DRAGSELECTION moves the focus with select false, which leaves the ranges alone.
      if (!ownerCtrl && focusMoves) Spread_SetFocusCellAtPoint(sp, x, y, select);
      SpreadSetThreshold(sp, x, y);
      if (!right && column < sp->columnCount && row < sp->rowCount) {
        const tKVSPREADCONTROL* d = SpreadMouseDescriptor(sp, column);
        RECT cell{};
        const bool shown = SpreadCellRect(sp, row, column, &cell);
        if (d && d->kind == KVSPCTL_BUTTON && shown && !simple) {
          sp->dragFlags |= kPressedCell | kInsidePressed;
          sp->mouseColumn = column;
          RECT button = cell;
          // Here only the button part reacts to the press: for a right edge of 200 and a button
          // width of 16 it starts at 180. The rest of the cell shows text.
          if (d->button.flags & KVSPB_TEXTANDBUTTON) button.left = cell.right - d->button.width - 4;
          // Unlike other presses, a push button is dealt with within this message, so the mouse is
          // let go before the owner is called.
          ReleaseCapture();
          const POINT p{x, y};
          if (PtInRect(&button, p) && Spread_NotifyAtPoint(sp, 18, cell.left + 3, cell.bottom - 2)) return 0;
          Spread_NotifyAtPoint(sp, (sp->dragFlags & kDragging) ? 21 : 20, x, y);
          sp->dragFlags = 0;
          SpreadRepaintCell(sp, row, column);
          return 0;
        }
        // In these columns a press acts on the cell. 18 reports the press or a return into the
        // cell, 19 leaving it, and 20 or 21 the release.
        if (sp->columns[column].flags & KVSPC_NOTYPING) {
          sp->dragFlags |= kPressedCell | kInsidePressed;
          sp->mouseColumn = column;
          SpreadRepaintCell(sp, row, column);
          // With an image list the owner gets the cell's lower left corner instead of the pointer
          // position.
          if ((sp->columns[column].flags & KVSPC_IMAGELIST) && shown && !simple)
            Spread_NotifyAtPoint(sp, 18, cell.left, cell.bottom);
          else
            Spread_NotifyAtPoint(sp, 18, x, y);
        }
      }
      const POINT p{x, y};
      RECT area{};
      // dragRect is the region the pointer must leave before the grid scrolls. A press in the
      // scrolling part uses that part, and one elsewhere in the cells uses the whole cell area.
      // The simple variant leaves it empty, which disables auto-scroll.
      if (!simple && PtInRect(&sp->scrollArea, p)) {
        area = sp->scrollArea;
        InflateRect(&area, -1, -1);
      } else if (!simple && PtInRect(&sp->cellArea, p)) {
        area = sp->cellArea;
        InflateRect(&area, -1, -1);
      }
      sp->dragRect = area;
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!SpreadMouseCaptured(sp)) return 0;
      if ((wParam & (MK_LBUTTON | MK_RBUTTON)) && SpreadDragStarts(sp, x, y) &&
          (sp->extendedFlags & KVSPX_DRAGSELECTION) && (sp->dragFlags & kOnSelected))
        SpreadAnnounceDrag(sp, (wParam & MK_RBUTTON) != 0);
      const POINT p{x, y};
      // Outside the rectangle the timer does the work, so neither the pressed cell nor the
      // selection is updated by this move.
      if (!IsRectEmpty(&sp->dragRect) && !PtInRect(&sp->dragRect, p)) {
        SpreadStartAutoScroll(sp, kSelectTimer, x, y);
        return 0;
      }
      if ((sp->dragFlags & (kPressedCell | kDragging)) == (kPressedCell | kDragging)) {
        const UINT pressedRow = Spread_RowFromY(sp, sp->pressPoint.y);
        const bool inside = Spread_ColumnFromX(sp, x) == sp->mouseColumn && Spread_RowFromY(sp, y) == pressedRow;
        // The owner hears of crossings, not of each move: the flag flips and the cell is repainted
        // only when the pointer enters or leaves the pressed cell.
        if (inside != ((sp->dragFlags & kInsidePressed) != 0)) {
          sp->dragFlags ^= kInsidePressed;
          SpreadRepaintCell(sp, pressedRow, sp->mouseColumn);
          Spread_NotifyAtPoint(sp, inside ? 18 : 19, x, y);
        }
      }
      // A drag extends the selection unless it was announced to the owner or belongs to a pressed
      // cell.
      if (multi && !simple && (sp->dragFlags & kDragging) && !(sp->dragFlags & (kAnnounced | kPressedCell)))
        Spread_ExtendSelectionToPoint(sp, x, y);
      return 0;
    }
    case WM_LBUTTONDBLCLK: Spread_NotifyAtPoint(sp, 4, x, y); return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      if (!SpreadMouseCaptured(sp)) return 0;
      if (!(sp->dragFlags & kDragging)) {
        if ((sp->dragFlags & kCtrl) && (sp->extendedFlags & KVSPX_OWNERRANGES)) {
          SpreadCtrlToggle(sp, simple);
        } else if ((sp->extendedFlags & KVSPX_DRAGSELECTION) && (sp->dragFlags & kOnSelected) &&
                   !(sp->dragFlags & kShift) && (!simple || msg == WM_LBUTTONUP)) {
          Spread_SetFocusCellAtPoint(sp, x, y, TRUE);
        }
      }
      if (msg == WM_RBUTTONUP) {
        Spread_NotifyAtPoint(sp, 3, sp->pressPoint.x, sp->pressPoint.y);
      } else if ((sp->dragFlags & (kPressedCell | kInsidePressed)) == (kPressedCell | kInsidePressed)) {
        Spread_NotifyAtPoint(sp, (sp->dragFlags & kDragging) ? 21 : 20, x, y);
        if (!simple) SpreadRepaintCell(sp, Spread_RowFromY(sp, y), Spread_ColumnFromX(sp, x));
      }
      sp->dragFlags = 0;
      SpreadStopAutoScroll(sp);
      ReleaseCapture();
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) SpreadMouseEscape(sp, true);
      return 0;
    default: return 0;
  }
}

}  // namespace

LRESULT Spread_CellsMouse(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SpreadCellsMouse(sp, msg, wParam, lParam, false);
}
LRESULT Spread_CellsMouseSimple(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SpreadCellsMouse(sp, msg, wParam, lParam, true);
}

namespace {

// Used for zones without a handler of their own, so the system's standard treatment applies.
LRESULT SpreadDefaultMouse(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(sp->hwnd, msg, wParam, lParam);
}

}  // namespace

// Finds the width that fits the title and the widest cell, capped to the visible area. Returns 0
// for a column that is missing or has no width, and the divider's double-click then leaves it
// alone. The font selected into dc is restored before returning.
int Spread_MeasureColumn(HDC dc, UINT column, tKVSPREAD* sp) {
  const int areaWidth = sp->cellArea.right - sp->cellArea.left;
  // Two pixels are kept free when there is room: an area of 300 allows 298, while one of 4 or less
  // is used whole.
  const int usable = areaWidth > 4 ? areaWidth - 2 : areaWidth;
  if (column >= sp->columnCount || sp->columns[column].width == 0) return 0;
  HGDIOBJ oldFont = sp->font ? SelectObject(dc, sp->font) : nullptr;
  const _spreadcol& col = sp->columns[column];
  int width = 19;
  if (sp->columnTitles) {
    LPCWSTR title = sp->columnTitles + col.titleOffset;
    int n = 0;
    while (title[n]) ++n;
    SIZE s{};
    GetTextExtentPoint32W(dc, title, n, &s);
    width += s.cx;
  }
  const SpreadCellControls* ctl = Spread_CellControlsOf(sp, column);
  const tKVSPREADCONTROL* d = SpreadMouseDescriptor(sp, column);
  // The loop asks the source for one row after another, so it stops once the width reaches the
  // cap, where further rows could not change the result.
  for (UINT row = 0; row < sp->rowCount && width < usable; ++row) {
    const tKVSPREADCELL* cell = sp->source.getCell(&sp->source, row, column, 0);
    if (!cell) continue;
    // A cell's own font counts only when its format flag is set as well. It is selected for this
    // row alone and put back below, so the next row is measured in the grid's font.
    HGDIOBJ cellFont = ((cell->format >> 16) & 0x4) && cell->font ? SelectObject(dc, cell->font) : nullptr;
    int w = 0;
    if (col.flags & KVSPC_IMAGESTRIP) {
      BITMAP bm{};
      if (cell->image && GetObjectW(cell->image, sizeof bm, &bm)) {
        w = bm.bmWidth + 5;
        // The strip adds two pixels for each image in it. A bitmap 64 wide with images of 16 needs
        // 64 + 5 + 2 * 4 = 77; the test for a zero imageWidth prevents a division by zero.
        if (cell->imageWidth) w += 2 * (bm.bmWidth / cell->imageWidth);
      }
    } else if (col.flags & KVSPC_IMAGELIST) {
      w = cell->imageWidth;
    } else if (d && ctl) {
      // The first row's control stands for the whole column, so at least one must exist.
      if (d->kind == KVSPCTL_FADER && ctl->faders && ctl->rows) {
        SIZE s{};
        FaderInst_GetMinSize(static_cast<tKVFADER*>(ctl->faders), &s);
        w = s.cx;
      } else if (d->kind == KVSPCTL_SPINNER) {
        w = ctl->width;
      } else if (d->kind == KVSPCTL_TRACKBAR && ctl->trackbars && ctl->rows) {
        SIZE s{};
        TrackbarInst_GetMinSize(&ctl->trackbars[0], &s);
        w = s.cx;
      }
    }
    if (cell->text && cell->length) {
      SIZE s{};
      GetTextExtentPoint32W(dc, cell->text, static_cast<int>(cell->length), &s);
      // The text is added to the width of the image or control, because both share the cell. An
      // image of 16 with text of 40 needs 16 + 40 + 6 = 62.
      w += s.cx + 6;
    }
    if (cellFont) SelectObject(dc, cellFont);
    width = std::max(width, w);
  }
  if (oldFont) SelectObject(dc, oldFont);
  return std::min(width, usable);
}

// Maps a mouse zone to its handler. The divider and the column header have no simple variant and
// behave the same with either setting.
KVSPREAD_MOUSEHANDLER Spread_ZoneHandler(const tKVSPREAD* sp, WORD zone) {
  // Extended flag 4 picks the simple variants of the row headers and cells.
  const bool simple = (sp->extendedFlags & KVSPX_SIMPLEMOUSE) != 0;
  switch (zone) {
    case KVSPZ_CELLS: return simple ? Spread_CellsMouseSimple : Spread_CellsMouse;
    case KVSPZ_DIVIDER: return Spread_DividerMouse;
    case KVSPZ_COLUMNHEADER: return Spread_ColumnHeaderMouse;
    case KVSPZ_ROWHEADER: return simple ? Spread_RowHeaderMouseSimple : Spread_RowHeaderMouse;
    default: return SpreadDefaultMouse;
  }
}
