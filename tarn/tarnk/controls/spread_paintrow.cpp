// Spread data rows: each cell's text, image, check box, push button or
// embedded control, in the selection colours, with the focus frame and the
// insertion marks.
#include <algorithm>

#include "platform/gdi.h"
#include "platform/window.h"
#include "tarnk/controls/fader.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/controls/spread_internal.h"
#include "tarnk/controls/trackbar.h"

namespace {

// Paints the grid. Spread_Paint answers WM_PAINT by drawing the headers and grid lines the update
// touches, then the rows that meet it; Spread_PaintRow walks one row's visible columns from left
// to right. For a cell it fetches the record through the source's getCell, settles colours, font
// and alignment, and picks a branch by the column's control and flags. Colours travel in the
// device context: Spread_Paint sets them, and Spread_PaintRow takes them as the normal pair,
// changes them per cell and puts them back. A dirty layout is recalculated before any row is
// placed.
constexpr DWORD kCellOwnAlign = 0x1, kCellOwnColour = 0x2, kCellOwnFont = 0x4, kCellCheck = 0x8;
constexpr DWORD kCellMarkAbove = 0x10, kCellMarkBelow = 0x20;
constexpr DWORD kCellChecked = 0x400;
constexpr UINT kCtlSetPos = 0x0610;

UINT SpreadRowAlign(UINT a) {
  switch (a & 3) {
    case 3: return TA_CENTER;
    case 1: return TA_LEFT;
    default: return TA_RIGHT;
  }
}

// A cell without text still has its rectangle filled, so pixels of an earlier paint do not show
// through.
void SpreadRowText(HDC dc, const tKVSPREADCELL* cell, const RECT& r, int x, int offset) {
  if (!cell->text) {
    Spread_FillRectBk(dc, &r);
    return;
  }
  Spread_DrawTextEllipsis(cell->text, static_cast<int>(cell->length), &r, x, offset, dc);
}

// True while the mouse holds this cell down (pressed, pointer still inside).
bool SpreadRowHeldDown(const tKVSPREAD* sp, UINT row, UINT column) {
  // Both bits of 0xC0 must be set. The row comes from the point where the press began, the column
  // from the mouse zone tracked last.
  return (sp->dragFlags & 0xC0) == 0xC0 && sp->mouseColumn == column && Spread_RowFromY(sp, sp->pressPoint.y) == row;
}

void SpreadRowCheck(HDC dc, const RECT& box, DWORD cellFlags, bool held) {
  RECT r = box;
  Spread_FillRect(dc, &r, GetSysColor(COLOR_WINDOW));
  // The 0x700 bits pass straight through as DFCS_INACTIVE, DFCS_PUSHED and DFCS_CHECKED. The kind
  // bits move down by 11, so 0x2000 becomes 4, DFCS_BUTTONRADIO, and no kind bits leave a plain
  // check box.
  UINT state = (cellFlags & 0x700) | ((cellFlags & 0xF000) >> 11);
  // A held box previews its next state: a check box toggles, a radio button
  // shows checked. An inactive one does not react.
  if (held && !(cellFlags & 0x100)) {
    state |= DFCS_PUSHED;
    state = (cellFlags & 0xF000) ? (state | DFCS_CHECKED) : (state ^ DFCS_CHECKED);
  }
  if (FAILED(Spread_DrawThemedCheck(dc, &r, state))) DrawFrameControl(dc, &r, DFC_BUTTON, state);
}

void SpreadRowMark(HDC dc, const RECT& cell, bool above) {
  // With horizontal grid lines both cases meet on one line: at row height 18 a row spans 36 to 53
  // and the next starts at 54, so below the first and above the second both give y 53.
  const int y = above ? cell.top - 1 : cell.bottom;
  POINT a{cell.left - 1, y}, b{cell.right + 1, y};
  Spread_DrawStrokeLine(dc, &a, &b, 2);
}

}  // namespace

void Spread_DrawStrokeLine(HDC dc, const POINT* a, const POINT* b, int width) {
  if (!a || !b) return;
  LOGBRUSH lb{BS_SOLID, GetSysColor(COLOR_BTNTEXT), 0};
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER, static_cast<DWORD>(width), &lb, 0, nullptr);
  if (!pen) return;
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, a->x, a->y, nullptr);
  LineTo(dc, b->x, b->y);
  // GDI cannot delete a pen that is still selected, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Expects the normal text and background colours and the grid's font to be selected in dc. Colours
// and font are restored on return, the text alignment is not.
void Spread_PaintRow(HDC dc, const RECT* rowRect, UINT row, tKVSPREAD* sp) {
  const COLORREF normalText = GetTextColor(dc), normalBack = GetBkColor(dc);
  const bool focused = (sp->stateFlags & KVSPF_FOCUS) != 0;
  const bool both = (sp->controlStyle & (KVSPS_HGRID | KVSPS_VGRID)) == (KVSPS_HGRID | KVSPS_VGRID);
  const int raise = (sp->rowHeightExtra + 1) / 2;
  const COLORREF selBack = GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
  const COLORREF selText = GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT);
  const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
  const bool rowsMoving = (sp->dragFlags & 0x38) == 0x38;
  int x = sp->rowHeaderWidth + 1;
  const UINT first = sp->columnScroll.position;
  for (UINT c = 0; c < sp->columnCount && x < rowRect->right; ++c) {
    // The frozen columns are drawn first, then the walk jumps to the scroll position: with 2
    // frozen and position 5 the order is 0, 1, 5, 6. The jump can pass the last column, hence the
    // second range test.
    if (c == sp->frozenColumns && first > c) c = first;
    if (c >= sp->columnCount) break;
    const _spreadcol& col = sp->columns[c];
    if (col.width <= 0) continue;
    RECT cell{x, rowRect->top, x + col.width, rowRect->bottom};
    if (both) cell.right -= 1;
    if (x + col.width > rowRect->right && c + 1 == sp->columnCount) cell.right -= 1;
    // Kept before the focus code changes cell, so button parts, insertion marks and the focus
    // rectangle do not shift when the cell gains focus.
    const RECT whole = cell;
    // x is 1 only when the row header has no width and no column has been drawn yet; the grid's
    // left edge then needs its own line.
    if (x == 1) {
      RECT edge{0, rowRect->top, 1, rowRect->bottom + ((sp->controlStyle & KVSPS_VGRID) ? 1 : 0)};
      Spread_FillRect(dc, &edge, frame);
    }
    const bool isFocus = focused && row == sp->focusRow && c == sp->focusColumn;
    // In rows-only mode the cell at the focus position counts as selected even without keyboard
    // focus, which only changes its colours. Otherwise the focus cell is left out of the selection
    // colours unless KVSPX_SHIFTMOVESFOCUS is set.
    bool selected;
    if (sp->stateFlags & KVSPF_ROWSONLY)
      selected = row == sp->focusRow && c == sp->focusColumn;
    else
      selected = (!isFocus || (sp->extendedFlags & KVSPX_SHIFTMOVESFOCUS)) && Spread_FindRange(sp, row, c);
    int offset = raise + 1;
    if (isFocus && !(sp->stateFlags & KVSPF_ROWSONLY)) {
      if (both) {
        InflateRect(&cell, 1, 1);
        Spread_Draw3DFrame(dc, &cell, frame, frame);
      }
      Spread_Draw3DFrame(dc, &cell, frame, frame);
      offset = raise;
    }
    // The default source returns one shared record that the next call overwrites, so everything
    // taken from rec must be used within this pass of the loop.
    const tKVSPREADCELL* rec = sp->source.getCell(&sp->source, row, c, 0);
    static const tKVSPREADCELL kEmpty{};
    if (!rec) rec = &kEmpty;
    // The high word holds the flags, the low two bits the alignment: 0x00010003 sets kCellOwnAlign
    // and centres the cell, whatever the column says.
    const DWORD flags = rec->format >> 16;
    const UINT align = (flags & kCellOwnAlign) ? (rec->format & 3) : (col.flags & 3);
    // A cell's own colour wins over the selection's text colour, but the background still follows
    // the selection.
    SetTextColor(dc, (flags & kCellOwnColour) ? rec->colour : selected ? selText : normalText);
    SetBkColor(dc, selected ? selBack : normalBack);
    HGDIOBJ oldFont = nullptr;
    if ((flags & kCellOwnFont) && rec->font) oldFont = SelectObject(dc, rec->font);

    const auto* d = static_cast<const tKVSPREADCONTROL*>(col.control);
    const SpreadCellControls* ctl = Spread_CellControlsOf(sp, c);
    const int reserved = ctl ? ctl->width : 0;
    // The controls are arrays indexed by row, so a row at or past ctl->rows must not reach them;
    // it falls through to the image and text branches.
    const bool fader = d && d->kind == KVSPCTL_FADER && ctl && ctl->faders && row < ctl->rows;
    const bool trackbar = d && d->kind == KVSPCTL_TRACKBAR && ctl && ctl->trackbars && row < ctl->rows;
    if (fader || trackbar) {
      Spread_FillRectBk(dc, &cell);
      RECT place, text = cell;
      // Left alignment puts the text first and the control after it. For a cell from 100 to 200
      // with 30 reserved, the text gets 100 to 130 and the control 132 to 199; otherwise the
      // control gets 101 to 170 and the text 170 to 200.
      if (align == 1) {
        text.right = std::min<LONG>(cell.right, cell.left + reserved);
        place = RECT{cell.left + reserved + 2, cell.top + 1, cell.right - 1, cell.bottom - 1};
      } else {
        place = RECT{cell.left + 1, cell.top + 1, cell.right - reserved, cell.bottom - 1};
        text.left = std::max<LONG>(cell.left, cell.right - reserved);
      }
      SetTextAlign(dc, TA_RIGHT | TA_BOTTOM);
      SpreadRowText(dc, rec, text, text.right - 2, offset);
      if (fader) {
        tKVFADER* f = &static_cast<tKVFADER*>(ctl->faders)[row];
        // The instance is moved and given the cell's value before it draws, so it shows this
        // cell's state at this place.
        FaderInst_Move(f, &place);
        FaderInst_Message(f, kCtlSetPos, 0, static_cast<LPARAM>(LOWORD(rec->value)));
        FaderInst_Draw(f, dc);
      } else {
        tKVTRACKBAR* tb = &ctl->trackbars[row];
        TrackbarInst_Move(tb, &place);
        TrackbarInst_Message(tb, kCtlSetPos, 0, static_cast<LPARAM>(LOWORD(rec->value)));
        TrackbarInst_Draw(tb, dc);
      }
    } else if (d && d->kind == KVSPCTL_SPINNER && isFocus && ctl && ctl->spinners && row < ctl->rows) {
      // Reached only for the focus cell; other cells of a spinner column are painted as plain or
      // image cells.
      Spread_FillRectBk(dc, &cell);
      RECT place{cell.right - reserved, cell.top + 1, cell.right - 1, cell.bottom - 1};
      RECT text = cell;
      text.right = place.left;
      if (align == 0) {
        SetTextAlign(dc, TA_RIGHT | TA_BOTTOM);
        SpreadRowText(dc, rec, text, text.right - 2, offset);
      } else {
        SetTextAlign(dc, TA_LEFT | TA_BOTTOM);
        SpreadRowText(dc, rec, text, text.left + 2, offset);
      }
      tKVSPINNER* sn = &ctl->spinners[row];
      SpinnerInst_Move(sn, &place);
      SpinnerInst_Message(sn, kCtlSetPos, 1, static_cast<LPARAM>(LOWORD(rec->value)));
      SpinnerInst_Draw(sn, dc);
    } else if (d && d->kind == KVSPCTL_BUTTON) {
      const tKVSPREADBUTTONDESC& b = d->button;
      SetTextAlign(dc, TA_LEFT | TA_BOTTOM);
      Spread_FillRectBk(dc, &cell);
      // KVSPB_ALWAYSTEXT wins. Without it, text needs KVSPB_TEXTANDBUTTON and disappears in the
      // focus cell if KVSPB_NOTEXTINFOCUS is set.
      const bool text = (b.flags & KVSPB_ALWAYSTEXT) ||
                        ((b.flags & KVSPB_TEXTANDBUTTON) && !(isFocus && (b.flags & KVSPB_NOTEXTINFOCUS)));
      // The text comes before the image because drawing it may fill the whole cell.
      if (text) SpreadRowText(dc, rec, whole, whole.left + 5, offset);
      if (b.images)
        ImageList_Draw(b.images, b.image, dc, whole.right - b.width - 1 + (raise > 2 ? 1 : 0), whole.top + raise,
                       ILD_NORMAL);
      // Where text and button share a cell, only a press near the right edge sinks the button:
      // with the edge at 200 and a width of 16, from x 180 on.
      const bool inButton = !(b.flags & KVSPB_TEXTANDBUTTON) || sp->pressPoint.x >= whole.right - b.width - 4;
      if (SpreadRowHeldDown(sp, row, c) && inButton) {
        RECT edge{whole.left + 3, whole.top + raise - (raise > 2 ? 1 : 0), whole.right - 1, whole.bottom - 1};
        DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
      }
    } else if (col.flags & KVSPC_IMAGESTRIP) {
      Spread_FillRectBk(dc, &cell);
      if ((col.flags & KVSPC_NOTYPING) && (flags & kCellCheck)) {
        const int w = 2 * sp->rowHeight;
        RECT box{(cell.left + cell.right - w) / 2, cell.top, (cell.left + cell.right + w) / 2, cell.bottom};
        if (!(flags & 0xF000)) InflateRect(&box, 0, -1);
        SpreadRowCheck(dc, box, flags, SpreadRowHeldDown(sp, row, c));
      } else {
        Spread_DrawImageStrip(dc, &cell, 0, 0, static_cast<int>(align), 0, rec);
        if (align == 1 && rec->text && rec->length) {
          SetTextAlign(dc, TA_LEFT | TA_BOTTOM);
          RECT after = cell;
          after.left = std::min<LONG>(cell.right, cell.left + rec->imageWidth + 4);
          SpreadRowText(dc, rec, after, after.left, offset);
        }
      }
    } else if (col.flags & KVSPC_IMAGELIST) {
      SetTextAlign(dc, TA_LEFT | TA_BOTTOM);
      Spread_FillRectBk(dc, &cell);
      const bool checked = (flags & kCellChecked) != 0;
      // The value carries two image indexes, the high word for checked and the low word for
      // unchecked: 0x00050004 shows image 5 or 4. When both are equal the sunken look is used in
      // either state.
      const int index = checked ? HIWORD(rec->value) : LOWORD(rec->value);
      const int iw = rec->imageWidth;
      int ix = align == 0 ? cell.right - iw - 4 : align == 3 ? (cell.left + cell.right - iw) / 2 : cell.left;
      const bool sunk = checked || HIWORD(rec->value) == LOWORD(rec->value);
      if (sunk && !(flags & 0xF000)) {
        RECT edge{ix, cell.top, ix + iw + 2, cell.bottom};
        DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
        ++ix;
      }
      if (rec->image)
        ImageList_Draw(static_cast<HIMAGELIST>(rec->image), index, dc, ix, cell.top + (sunk ? 1 : 0), ILD_NORMAL);
      RECT text = cell;
      if (align != 0) text.left = std::min<LONG>(cell.right, cell.left + iw + 4);
      SpreadRowText(dc, rec, text, text.left, offset);
    } else {
      RECT text = cell;
      if ((col.flags & KVSPC_NOTYPING) && (flags & kCellCheck) && align == 1) {
        const int w = 2 * sp->rowHeight;
        Spread_FillRectBk(dc, &cell);
        // At row height 18, w is 36, the box takes 9 to 27 from the cell's left, and the text
        // starts at 36.
        RECT box{cell.left + w / 4, cell.top, cell.left + 3 * w / 4, cell.bottom};
        SpreadRowCheck(dc, box, flags, SpreadRowHeldDown(sp, row, c));
        SetBkColor(dc, selected ? selBack : normalBack);
        text.left = std::min<LONG>(cell.right, cell.left + w);
      }
      const UINT ta = SpreadRowAlign(align);
      SetTextAlign(dc, ta | TA_BOTTOM);
      const int tx = ta == TA_CENTER ? (text.left + text.right) / 2 : ta == TA_LEFT ? text.left + 2 : text.right - 2;
      SpreadRowText(dc, rec, text, tx, offset);
    }
    // Without this the next cell would inherit this cell's font.
    if (oldFont) SelectObject(dc, oldFont);
    if ((sp->stateFlags & KVSPF_ROWSONLY) && isFocus) DrawFocusRect(dc, &whole);
    if (rowsMoving) {
      // A dropRow equal to rowCount means after the last row. No row has that index, so the last
      // one draws the mark on its lower side.
      if (row == sp->dropRow) SpreadRowMark(dc, whole, true);
      else if (sp->dropRow == sp->rowCount && row + 1 == sp->rowCount) SpreadRowMark(dc, whole, false);
    } else if (flags & kCellMarkAbove) {
      SpreadRowMark(dc, whole, true);
    } else if (flags & kCellMarkBelow) {
      SpreadRowMark(dc, whole, false);
    }
    // Advances by the full column width, not by the cell's, which may have given up a pixel to the
    // grid line.
    x += col.width;
  }
  SetTextColor(dc, normalText);
  SetBkColor(dc, normalBack);
  if (x < rowRect->right) {
    RECT rest{x, rowRect->top, rowRect->right, rowRect->bottom};
    Spread_FillRect(dc, &rest, normalBack);
  }
}

void Spread_Paint(tKVSPREAD* sp) {
  Spread_UpdateCellTip(sp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(sp->hwnd, &ps);
  // Even with nothing to draw, BeginPaint and EndPaint must run: they validate the update region,
  // and without that WM_PAINT would keep coming.
  if (sp->editState >= KVSPE_SUSPENDED) {
    EndPaint(sp->hwnd, &ps);
    return;
  }
  if (sp->layoutDirty) Spread_RecalcLayout(sp);
  if (sp->font) SelectObject(dc, sp->font);
  SetTextColor(dc, sp->textColour);
  SetBkColor(dc, sp->backColour);
  // The parent may change the colours in dc. Whatever it leaves there is stored and becomes the
  // starting pair of the next paint.
  SendMessageW(GetParent(sp->hwnd), 0x013F, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(sp->hwnd));
  sp->textColour = GetTextColor(dc);
  sp->backColour = GetBkColor(dc);
  const RECT& u = ps.rcPaint;
  const BOOL disabled = !IsWindowEnabled(sp->hwnd);
  if (u.top < sp->columnHeaderHeight) Spread_PaintColumnHeader(dc, &u, sp, disabled);
  if (u.left < sp->rowHeaderWidth) Spread_PaintRowHeader(dc, &u, sp, disabled);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  Spread_PaintGridLines(dc, &u, sp);
  RECT client;
  GetClientRect(sp->hwnd, &client);
  int height = sp->rowHeight;
  // The row gives up its last pixel to the grid line, while the step to the next row stays the
  // full rowHeight.
  if ((sp->controlStyle & KVSPS_HGRID) || (sp->extendedFlags & KVSPX_ROWGRID)) height -= 1;
  RECT r{sp->rowHeaderWidth, sp->columnHeaderHeight, client.right, sp->columnHeaderHeight + height};
  SetTextColor(dc, sp->textColour);
  SetBkColor(dc, sp->backColour);
  UINT row = sp->rowScroll.position;
  for (; row < sp->rowCount && r.top < u.bottom; ++row) {
    RECT meet{};
    if (IntersectRect(&meet, &r, &u)) {
      const tKVSPREADROW* rec = sp->source.getRow(&sp->source, row);
      // A row whose record or first pointer is null is not painted but still takes up its height.
      if (rec && rec->first) Spread_PaintRow(dc, &r, row, sp);
    }
    OffsetRect(&r, 0, sp->rowHeight);
  }
  // Fills the space below the data, with row counting on past the last one. The height test
  // prevents an endless loop, as r would not move at height 0.
  while (sp->rowHeight > 0 && r.top < u.bottom) {
    Spread_PaintEmptyRow(dc, &r, row++, sp);
    OffsetRect(&r, 0, sp->rowHeight);
  }
  EndPaint(sp->hwnd, &ps);
}
