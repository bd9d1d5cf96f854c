// The Spread's cell tip: a tracking tooltip that shows the whole text of a
// cell too narrow for it, laid exactly over the cell's own text.
#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window/commctrl.h"
#include "platform/window/input.h"
#include "tarnk/controls/spread_internal.h"

namespace {

constexpr UINT_PTR kSpreadTipTimer = 3;
// The timer is armed only when none is running, so going from one cell's tip to the next does not
// restart these five seconds.
constexpr UINT kSpreadTipMs = 5000;
// Tested against cell->format shifted right by 16, so 0x4 here is bit 0x00040000 of the stored
// format and 0x8 is bit 0x00080000.
constexpr DWORD kSpreadCellOwnFont = 0x4;
constexpr DWORD kSpreadCellCheck = 0x8;

void SpreadTipDestroy(tKVSPREAD* sp) {
  // The tip is a popup owned by the Spread's window, and Windows destroys owned windows with their
  // owner, so the handle may already be dead. It is cleared either way, which makes the next show
  // create a new window.
  if (sp->tipWindow) {
    if (IsWindow(sp->tipWindow)) DestroyWindow(sp->tipWindow);
    sp->tipWindow = nullptr;
  }
}

// The left edge of a column on screen: the row header, then the frozen
// columns, then the scrolled ones from the first shown.
int SpreadTipColumnLeft(const tKVSPREAD* sp, UINT column) {
  int x = sp->rowHeaderWidth + 1;
  for (UINT c = 0; c < sp->frozenColumns && c < sp->columnCount; ++c) {
    if (c == column) return x;
    x += sp->columns[c].width;
  }
  // With a row header of 40, one frozen column of 60, a scroll position of 3 and scrolled columns
  // of 50, column 4 starts at 41 + 60 + 50 = 151. A column scrolled out of view matches in neither
  // loop and gets the right edge of the last column.
  for (UINT c = sp->columnScroll.position; c < sp->columnCount; ++c) {
    if (c == column) return x;
    x += sp->columns[c].width;
  }
  return x;
}

// Refuses while an edit state other than idle or multi is on, while the Spread holds the mouse
// capture, or when its window is neither the active window nor inside it. GetActiveWindow sees
// only the calling thread's windows, so null also refuses.
bool SpreadTipRefused(tKVSPREAD* sp) {
  HWND active = GetActiveWindow();
  const bool childOfActive = active && (active == sp->hwnd || IsChild(active, sp->hwnd));
  return (sp->editState != KVSPE_IDLE && sp->editState != KVSPE_MULTI) || GetCapture() == sp->hwnd || !childOfActive;
}

}  // namespace

void Spread_UpdateCellTip(tKVSPREAD* sp) {
  POINT pt{};
  GetCursorPos(&pt);
  ScreenToClient(sp->hwnd, &pt);
  const UINT row = Spread_RowFromY(sp, pt.y), column = Spread_ColumnFromX(sp, pt.x);
  bool show = (sp->controlStyle & KVSPS_CELLTIPS) != 0;
  if (row == sp->tipRow && column == sp->tipColumn && sp->tipShown)
    show = false;
  else
    sp->tipShown = 0;
  // Must come before sp->columns and getCell are used with these indexes, as the pointer may be
  // past the last row or column.
  if (row >= sp->rowCount || column >= sp->columnCount) show = false;
  // A refusal holds for this cell until the pointer has been elsewhere.
  if (show && SpreadTipRefused(sp)) {
    sp->tipRow = row;
    sp->tipColumn = column;
    sp->tipShown = 1;
    show = false;
  }
  if (!show) {
    SpreadTipDestroy(sp);
    return;
  }
  RECT band{};
  Spread_GetRowBand(sp, row, &band);
  const tKVSPREADCELL* cell = sp->source.getCell(&sp->source, row, column, 0);
  if (!cell || !cell->text || !cell->text[0]) {
    SpreadTipDestroy(sp);
    return;
  }
  const DWORD cellFlags = cell->format >> 16;
  HFONT font = ((cellFlags & kSpreadCellOwnFont) && cell->font) ? cell->font : sp->font;
  // For a band ending at 40 and digits 13 high the tip's top is 40 + 1 - 13 - 3 = 25, or 24 when
  // grid lines are drawn.
  POINT at{SpreadTipColumnLeft(sp, column) + cell->imageWidth, band.bottom + 1 - sp->digitSize.cy - 3};
  if ((sp->controlStyle & KVSPS_HGRID) || (sp->extendedFlags & KVSPX_ROWGRID)) at.y -= 1;

  SIZE extent{};
  HDC dc = GetDC(sp->hwnd);
  // Measured in the same font that WM_SETFONT gives the tip below; another font would make the
  // width test disagree with what is shown.
  HGDIOBJ old = SelectObject(dc, font);
  int length = 0;
  while (length < KVSPREAD_TEXTMAX && cell->text[length]) ++length;
  GetTextExtentPoint32W(dc, cell->text, length, &extent);
  SelectObject(dc, old);
  ReleaseDC(sp->hwnd, dc);
  int needed = extent.cx + cell->imageWidth + 6;
  if ((sp->columns[column].flags & KVSPC_NOTYPING) && (cellFlags & kSpreadCellCheck)) needed += 2 * sp->rowHeight;
  // A text of 90 with an image of 16 needs 112, so a column of 112 shows no tip and one of 111
  // does.
  if (needed <= sp->columns[column].width) {
    SpreadTipDestroy(sp);
    return;
  }

  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  // Absolute tracking puts the tip exactly at the given point instead of beside the pointer.
  // Transparent passes mouse messages through to the Spread, which the tip covers.
  ti.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE | TTF_TRANSPARENT;
  ti.hwnd = sp->hwnd;
  // The hwnd and uId pair identifies the tool, so it must be the same in the add, update and
  // activate messages.
  ti.uId = reinterpret_cast<UINT_PTR>(sp->hwnd);
  ti.lpszText = cell->text;
  if (sp->tipWindow) {
    SendMessageW(sp->tipWindow, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti));
  } else {
    auto module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(sp->hwnd, GWLP_HINSTANCE));
    sp->tipWindow = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, sp->hwnd, nullptr, module,
                                    nullptr);
    if (!sp->tipWindow) return;
    SendMessageW(sp->tipWindow, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  // TTM_TRACKPOSITION expects screen coordinates, while the point was worked out in client ones.
  ClientToScreen(sp->hwnd, &at);
  SendMessageW(sp->tipWindow, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  SendMessageW(sp->tipWindow, TTM_TRACKPOSITION, 0, MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
  SendMessageW(sp->tipWindow, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
  if (!sp->tipTimer) {
    SetTimer(sp->hwnd, kSpreadTipTimer, kSpreadTipMs, nullptr);
    sp->tipTimer = 1;
  }
}

void Spread_OnTipTimer(tKVSPREAD* sp) {
  // A window timer repeats until killed. The flag is cleared before the update so that the update
  // can arm a fresh timer if it shows a tip.
  KillTimer(sp->hwnd, kSpreadTipTimer);
  sp->tipTimer = 0;
  Spread_UpdateCellTip(sp);
}

void Spread_DestroyCellTip(tKVSPREAD* sp) {
  if (sp->tipTimer) {
    KillTimer(sp->hwnd, kSpreadTipTimer);
    sp->tipTimer = 0;
  }
  SpreadTipDestroy(sp);
}
