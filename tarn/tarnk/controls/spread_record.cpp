// The Spread's record, data source, window class, window procedure and the
// in-place edit's class.
#include <algorithm>
#include <cstring>

#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "platform/window/scrollbar.h"
#include "tarnk/controls/spread_internal.h"
#include "tarnk/core/language/langimages.h"
#include "tarnk/core/ui/uicursor.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/skins/kvwheel.h"

namespace {

// Creates and runs the grid window. SpreadInitialize registers the grid's class and an edit class
// built on EDIT, and must run before a grid is created. WM_CREATE allocates the record and stores
// its pointer in the window's user data, where SpreadWndProc finds it for later messages until
// WM_DESTROY frees it. Data comes through the callbacks of the record's source, with defaults for
// those left null. Hit testing picks the handler that receives mouse messages, and the in-place
// edit sends navigation, Enter and Escape back to the grid. The cursors, EDIT's procedure and the
// auto-scroll record are shared by all grids.
constexpr UINT kSpreadFirstPrivate = 0x0400;
// The range ends right before the redo command: 0x07E8 is 2024 and kSpreadCmdRedo is 2025, so the
// edit commands never count as private messages.
constexpr UINT kSpreadLastPrivate = 0x07E8;
constexpr int kDividerCursor = 9;
constexpr LRESULT kSpreadWheelHandled = 105;
// Bit 24 of a key message's lParam marks an extended key. The keypad's Enter sets it, the main
// Enter does not.
constexpr LPARAM kSpreadExtendedKey = 0x1000000;
// Lets the wheel routines use their own defaults.
constexpr UINT kSpreadWheelChoose = 9191;
tKVAUTOSCROLL g_spreadAutoScroll{};
constexpr UINT kSpreadCmdRedo = 2025;
constexpr UINT kSpreadCmdSelectAll = 32521;

// Cursors of the mouse zones, loaded once for every Spread.
HCURSOR g_spreadArrow = nullptr;
HCURSOR g_spreadDivider = nullptr;
// Set by SpreadInitialize when it registers the edit class; SpreadEditProc passes on to it
// whatever it does not handle itself.
WNDPROC g_editProc = nullptr;

// Default data-source callbacks.
UINT CALLBACK SpreadDefGetRowCount(tKVSPREADSOURCE* src) { return static_cast<UINT>(src->context[KVSPREAD_CTX_ROWCOUNT]); }

// Needs src->textBuffer to be set, as Spread_SetSource does. The caller gets a pointer into the
// source, valid only until the next call resets it.
tKVSPREADCELL* SpreadEmptyCell(tKVSPREADSOURCE* src) {
  // The record is shared with the owner's cells: nothing of the last one
  // (its image, flags, value) may show through.
  src->cell = tKVSPREADCELL{};
  src->textBuffer[0] = 0;
  src->cell.text = src->textBuffer;
  src->cell.length = 0;
  src->cell.capacity = KVSPREAD_TEXTMAX;
  return &src->cell;
}

tKVSPREADCELL* CALLBACK SpreadDefGetCell(tKVSPREADSOURCE* src, UINT, UINT, UINT) { return SpreadEmptyCell(src); }
int CALLBACK SpreadDefMayEdit(tKVSPREADSOURCE*, UINT, UINT, UINT) { return 0; }
UINT CALLBACK SpreadDefSetCell(tKVSPREADSOURCE*, UINT, UINT, UINT, LPARAM) { return 0; }

// The first pointer is not null, so Spread_Paint does paint the rows of a source that has no
// getRow of its own.
tKVSPREADROW* CALLBACK SpreadDefGetRow(tKVSPREADSOURCE*, UINT) {
  static const WCHAR kEmpty[1] = {0};
  static tKVSPREADROW row{const_cast<WCHAR*>(kEmpty), nullptr};
  return &row;
}

UINT CALLBACK SpreadDefGetFormats(tKVSPREADSOURCE*, const tKVSPREADRANGE*, UINT*, UINT, UINT) { return 0; }
LRESULT CALLBACK SpreadDefCommand(tKVSPREADSOURCE*, const tKVSPREADRANGE*, UINT*, void*, UINT) { return 0; }

tKVSPREADCELL* CALLBACK SpreadDefGetHeaderCell(tKVSPREADSOURCE* src, UINT row, UINT, UINT) {
  tKVSPREADCELL* cell = SpreadEmptyCell(src);
  if (row < src->context[KVSPREAD_CTX_ROWCOUNT]) {
    // The row number, counted from 1.
    WCHAR digits[12];
    int n = 0;
    // Digits come out lowest first and are reversed by the next loop: row 41 gives '2', '4' and
    // then "42". The wider type keeps the highest UINT from wrapping to 0, and its ten digits fit
    // the array.
    for (unsigned long long v = static_cast<unsigned long long>(row) + 1; v; v /= 10) digits[n++] = static_cast<WCHAR>(u'0' + v % 10);
    for (int i = 0; i < n; ++i) src->textBuffer[i] = digits[n - 1 - i];
    src->textBuffer[n] = 0;
    cell->length = static_cast<DWORD>(n);
  }
  return cell;
}

int CALLBACK SpreadDefFilter(tKVSPREADSOURCE*, const tKVSPREADRANGE* range, UINT, WPARAM, LPARAM) {
  // Handled (nothing to do) unless the range lies inside one column of data
  // rows.
  if (!range) return 1;
  // Normalizing first turns a reversed range round and widens one on the header column to columns
  // 0 through KVSPREAD_END, which then fails the one-column test.
  const tKVSPREADRANGE r = Spread_NormalizeRange(*range);
  const bool oneColumn = r.row1 < 0xFF01 && r.column1 < 0xFF01 && r.column1 == r.column2;
  return oneColumn ? 0 : 1;
}

UINT CALLBACK SpreadDefCellRepaint(tKVSPREADSOURCE*, UINT, UINT) { return 2; }
int CALLBACK SpreadDefAutoWidth(tKVSPREADSOURCE*, UINT) { return 0; }

// Replaces only null callbacks, so the painting and editing code can call any of them without a
// test.
void SpreadFillDefaults(tKVSPREADSOURCE* s) {
  if (!s->getRowCount) s->getRowCount = SpreadDefGetRowCount;
  if (!s->getCell) s->getCell = SpreadDefGetCell;
  if (!s->mayEdit) s->mayEdit = SpreadDefMayEdit;
  if (!s->setCell) s->setCell = SpreadDefSetCell;
  if (!s->getRow) s->getRow = SpreadDefGetRow;
  if (!s->getFormats) s->getFormats = SpreadDefGetFormats;
  if (!s->command) s->command = SpreadDefCommand;
  if (!s->getHeaderCell) s->getHeaderCell = SpreadDefGetHeaderCell;
  if (!s->filter) s->filter = SpreadDefFilter;
  if (!s->cellRepaint) s->cellRepaint = SpreadDefCellRepaint;
  if (!s->autoWidth) s->autoWidth = SpreadDefAutoWidth;
}

// Stands in until Spread_TrackMouseZone picks a handler for the zone under the pointer.
LRESULT SpreadDefaultMouseHandler(tKVSPREAD* sp, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(sp->hwnd, msg, wParam, lParam);
}

// The template of a new record.
void SpreadFillTemplate(tKVSPREAD* sp) {
  // The record arrives zeroed, so fields not set here start at 0, columnCount among them.
  sp->editState = KVSPE_UNCONNECTED;
  sp->tipRow = sp->tipColumn = KVSPREAD_HEADER;
  sp->dropRow = KVSPREAD_HEADER;
  sp->maxRowNumber = 10000;
  sp->columnCapacity = KVSPREAD_INLINECOLUMNS;
  sp->sortColumn = KVSPREAD_HEADER;
  sp->sortDescending = 1;
  sp->rowHeaderWidth = 48;
  sp->columnHeaderHeight = 36;
  sp->columnScroll = tKVSPREADSCROLL{0, 4, 0, 1};
  sp->rowScroll = tKVSPREADSCROLL{0, 4, 0, 1};
  sp->rowNumberDigits = -1;
  sp->layoutDirty = 1;
  sp->backColour = 0xFFFFFF;
  sp->textColour = 0;
  sp->dialogCode = 0x81;
  sp->stateFlags = KVSPF_APPENDROW;
  sp->controlStyle = KVSPS_EDIT;
  sp->rowHeight = 18;
  // Four template columns with one-character titles until the owner
  // installs its own.
  static WCHAR templateTitles[8] = {u'A', 0, u'B', 0, u'C', 0, u'D', 0};
  sp->columnTitles = templateTitles;
  // Each title takes two characters with its terminator, so 2 * i is where title i starts: column
  // 2 gets 4, the 'C'.
  for (WORD i = 0; i < 4; ++i) sp->inlineColumns[i] = _spreadcol{80, 0, 0x8001, static_cast<WORD>(2 * i), i, nullptr};
  // The array lies inside the record itself, so it goes with the record and is no allocation of
  // its own.
  sp->columns = sp->inlineColumns;
}

void SpreadRepaintAll(tKVSPREAD* sp) {
  InvalidateRect(sp->hwnd, nullptr, TRUE);
  UpdateWindow(sp->hwnd);
}

LRESULT SpreadOnCreate(HWND hwnd, const CREATESTRUCTW* cs) {
  tKVSPREAD* sp = Spread_CreateRecord(hwnd, static_cast<DWORD>(cs->style));
  // Returning -1 from WM_CREATE makes the window's creation fail, so no grid stays alive without a
  // record.
  if (!sp) return -1;
  sp->owner = cs->hwndParent;
  if (sp->controlStyle & KVSPS_EDIT) {
    // Created without WS_VISIBLE and with no size, so it stays hidden until an edit begins. A
    // failure here is tolerated, which is why other code tests editWindow before using it.
    sp->editWindow = CreateWindowExW(WS_EX_NOPARENTNOTIFY, KVSPREADEDIT_CLASS, u"",
                                     WS_CHILD | WS_BORDER | ES_AUTOHSCROLL | ES_WANTRETURN, 0, 0, 0, 0, hwnd,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVSPREAD_EDITID)), nullptr, nullptr);
    if (sp->editWindow) SendMessageW(sp->editWindow, WM_SETFONT, reinterpret_cast<WPARAM>(sp->font), 0);
  }
  return 0;
}

void SpreadOnSize(tKVSPREAD* sp, WPARAM type, LPARAM size) {
  // A minimized or empty window keeps the layout of its last real size.
  if (size == 0 || type == SIZE_MINIMIZED) return;
  if (Spread_LayoutColumns(sp)) InvalidateRect(sp->hwnd, nullptr, TRUE);
  Spread_UpdateAreas(sp);
  Spread_UpdateScrollBars(sp);
  sp->layoutDirty = 1;
}

LRESULT SpreadOnEraseBackground(tKVSPREAD* sp, HDC dc) {
  // With a current layout Spread_Paint covers the area itself, and erasing first would only make
  // it flicker.
  if (!sp->layoutDirty && sp->editState < KVSPE_SUSPENDED) return 1;
  SendMessageW(GetParent(sp->hwnd), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(sp->hwnd));
  RECT client;
  GetClientRect(sp->hwnd, &client);
  // With no text and ETO_OPAQUE this just fills the rectangle in the background colour, which the
  // parent could set in the message before.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
  return 1;
}

LRESULT SpreadOnGetDlgCode(tKVSPREAD* sp, WPARAM key) {
  LRESULT code = LOWORD(sp->dialogCode);
  // While the mouse is captured the grid claims Escape, so that a dialog does not take the key and
  // close in the middle of a drag.
  if (key == VK_ESCAPE) {
    if (GetCapture() == sp->hwnd)
      code |= DLGC_WANTALLKEYS;
    else if (sp->dialogCode & 0x10000000)
      code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS);
  } else if (key == VK_RETURN && sp->editState != KVSPE_EDITING) {
    code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS);
  }
  return code;
}

LRESULT SpreadOnContextMenu(tKVSPREAD* sp) {
  RECT band{};
  Spread_GetColumnBand(sp, sp->focusColumn, &band);
  Spread_GetRowBand(sp, sp->focusRow, &band);
  // Clamping to the cell area keeps the point visible when the focus cell is scrolled away: a left
  // of -40 with the area starting at 49 gives x 52. The comma drops the owner's answer, so the
  // result is 0.
  return Spread_Notify(sp, 15, sp->focusRow, sp->focusColumn, std::max<int>(band.left, sp->cellArea.left) + 3,
                       std::max<int>(band.top, sp->cellArea.top) + 3), 0;
}

LRESULT CALLBACK SpreadWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVSPREAD* sp = Spread_Record(hwnd);
  // Messages such as WM_NCCREATE come before WM_CREATE, and WM_NCDESTROY comes after WM_DESTROY,
  // so having no record is a normal state here.
  if (!sp) {
    if (msg == WM_CREATE) return SpreadOnCreate(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  switch (msg) {
    case WM_CREATE: return 0;
    case WM_DESTROY:
      Spread_DestroyRecord(sp);
      // With the pointer cleared, messages that follow WM_DESTROY take the path without a record
      // instead of reaching freed memory.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      return 0;
    case WM_SIZE: SpreadOnSize(sp, wParam, lParam); return 0;
    case WM_SETFOCUS:
      if (sp->editWindow && IsWindowVisible(sp->editWindow)) {
        SetFocus(sp->editWindow);
        return 0;
      }
      // Focus coming back from the edit is no gain for the grid: WM_KILLFOCUS ignored the move
      // into the edit, so KVSPF_FOCUS is still set and the owner was told nothing.
      if (reinterpret_cast<HWND>(wParam) == sp->editWindow && sp->editWindow) return 0;
      Spread_Notify(sp, 5, sp->focusRow, sp->focusColumn, -1, -1);
      sp->stateFlags |= KVSPF_FOCUS;
      InvalidateRect(hwnd, &sp->cellArea, FALSE);
      return 0;
    case WM_KILLFOCUS:
      if (sp->editWindow && reinterpret_cast<HWND>(wParam) == sp->editWindow) return 0;
      // Selection colours and the focus frame depend on KVSPF_FOCUS, so the cells need a repaint.
      // The owner is notified while the flag is still set.
      InvalidateRect(hwnd, &sp->cellArea, FALSE);
      Spread_Notify(sp, 6, sp->focusRow, sp->focusColumn, -1, -1);
      sp->stateFlags &= ~KVSPF_FOCUS;
      return 0;
    case WM_ENABLE: SpreadRepaintAll(sp); return 0;
    case WM_SETTEXT:
      if (!lParam) return 0;
      break;
    case WM_PAINT: Spread_Paint(sp); return 0;
    case WM_ERASEBKGND: return SpreadOnEraseBackground(sp, reinterpret_cast<HDC>(wParam));
    case WM_SYSCOLORCHANGE:
      sp->layoutDirty = 1;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_CANCELMODE:
      // The current mouse handler is told of the cancellation as an Escape key press, before the
      // default processing.
      if (sp->mouseHandler) sp->mouseHandler(sp, WM_KEYDOWN, VK_ESCAPE, 0);
      break;
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wParam) == hwnd && LOWORD(lParam) == HTCLIENT) {
        // The zone is fresh, as Windows sends WM_NCHITTEST, which tracks it, before WM_SETCURSOR.
        SetCursor(sp->mouseZone == KVSPZ_DIVIDER ? g_spreadDivider : g_spreadArrow);
        return 0;
      }
      break;
    case WM_MOUSEACTIVATE: {
      const LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      if (!(sp->extendedFlags & KVSPX_ACTIVATE) && reinterpret_cast<HWND>(wParam) != GetActiveWindow())
        return MA_NOACTIVATE;
      return r;
    }
    case WM_SETFONT:
      // The font belongs to whoever supplied it; Spread_DestroyRecord does not delete it.
      sp->font = wParam ? reinterpret_cast<HFONT>(wParam) : KvGetUIFont(100);
      if (sp->editWindow) SendMessageW(sp->editWindow, WM_SETFONT, reinterpret_cast<WPARAM>(sp->font), 0);
      sp->layoutDirty = 1;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(sp->font);
    case WM_CONTEXTMENU: return SpreadOnContextMenu(sp);
    case WM_NCCALCSIZE: {
      const LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      // lParam points to a RECT or to a structure that begins with one, so the cast holds for both
      // forms of the message. The client area grows one pixel to the left, over the border.
      if ((sp->stateFlags & KVSPF_BORDER) && lParam) reinterpret_cast<RECT*>(lParam)->left -= 1;
      return r;
    }
    case WM_NCHITTEST: {
      const LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      // Zone and handler are chosen here, before the mouse message itself arrives. Under capture
      // they stay as they are, so a drag keeps its handler wherever the pointer goes.
      if (r == HTCLIENT && GetCapture() != hwnd) {
        // The signed macros matter: screen coordinates are negative on a monitor left of or above
        // the primary one.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(hwnd, &pt);
        Spread_TrackMouseZone(sp, pt.x, pt.y);
      }
      return r;
    }
    case WM_GETDLGCODE: return SpreadOnGetDlgCode(sp, wParam);
    case WM_KEYDOWN: return Spread_OnKeyDown(sp, static_cast<UINT>(wParam), lParam);
    case WM_KEYUP: return 0;
    case WM_TIMER:
      if (wParam == 1 || wParam == 2) {
        Spread_OnDragTimer(sp, wParam);
        return 0;
      }
      if (wParam == 3) {
        Spread_OnTipTimer(sp);
        return 0;
      }
      break;
    case WM_SHOWWINDOW:
      if (wParam) {
        Spread_CommitEdit(sp);
        Spread_SetFocusCell(sp, sp->focusRow, sp->focusColumn, FALSE);
      }
      return 0;
    case WM_VSCROLL: Spread_OnScroll(sp, SB_VERT, wParam); return 0;
    case WM_HSCROLL: Spread_OnScroll(sp, SB_HORZ, wParam); return 0;
    case WM_CHAR:
      // Only printable characters go on, and only during an edit; control characters such as Tab
      // and Enter stop here.
      if (sp->editState == KVSPE_EDITING && wParam >= 0x20 && sp->editWindow)
        SendMessageW(sp->editWindow, WM_CHAR, wParam, lParam);
      return 0;
    case WM_COMMAND:
      // IDOK and IDCANCEL come from SpreadEditProc, which passes the key's lParam along so that
      // the extended bit can be tested below.
      if (LOWORD(wParam) == KVSPREAD_EDITID && HIWORD(wParam) == EN_CHANGE) {
        sp->editChanged = 1;
      } else if (wParam == IDOK) {
        Spread_CommitEdit(sp);
        // The keypad's Enter moves on to the next row.
        if (lParam & kSpreadExtendedKey) PostMessageW(hwnd, WM_KEYDOWN, VK_DOWN, lParam);
      } else if (wParam == IDCANCEL) {
        Spread_CancelEdit(sp);
      }
      return 0;
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE:
    case WM_CLEAR:
    case WM_UNDO:
    case WM_DESTROYCLIPBOARD:
    case kSpreadCmdRedo:
    case kSpreadCmdSelectAll: return Spread_OnEditCommand(sp, msg);
    case WM_MOUSEWHEEL:
      if (KvWheel_AutoScrollInProgress(&g_spreadAutoScroll)) KvWheel_AutoScrollTerminate(&g_spreadAutoScroll);
      // Only the sign of the wheel delta counts, not its size.
      KvWheel_ScrollWindow(hwnd, kSpreadWheelChoose, GET_WHEEL_DELTA_WPARAM(wParam) < 0 ? 2 : 1, kSpreadWheelChoose);
      return kSpreadWheelHandled;
    case WM_MBUTTONDOWN: {
      // One auto-scroll record serves every grid; a second grid takes it over.
      if (KvWheel_AutoScrollInProgress(&g_spreadAutoScroll)) KvWheel_AutoScrollTerminate(&g_spreadAutoScroll);
      g_spreadAutoScroll = tKVAUTOSCROLL{};
      g_spreadAutoScroll.target = hwnd;
      g_spreadAutoScroll.module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE));
      g_spreadAutoScroll.originX = static_cast<SHORT>(LOWORD(lParam));
      g_spreadAutoScroll.originY = static_cast<SHORT>(HIWORD(lParam));
      g_spreadAutoScroll.active = 1;
      g_spreadAutoScroll.halfSize = kSpreadWheelChoose;
      g_spreadAutoScroll.periodMs = kSpreadWheelChoose;
      g_spreadAutoScroll.divisor = kSpreadWheelChoose;
      g_spreadAutoScroll.hTickDivider = kSpreadWheelChoose;
      g_spreadAutoScroll.invalidateOrigin = 1;
      KvWheel_AutoScrollInit(&g_spreadAutoScroll);
      const LRESULT r = sp->mouseHandler ? sp->mouseHandler(sp, msg, wParam, lParam) : 0;
      // Only the pointer value is compared: if the handler destroyed the window, sp is freed and
      // must not be read.
      if (Spread_Record(hwnd) == sp) Spread_UpdateCellTip(sp);
      return r;
    }
    case WM_MBUTTONUP: {
      if (KvWheel_AutoScrollInProgress(&g_spreadAutoScroll)) KvWheel_AutoScrollTerminate(&g_spreadAutoScroll);
      const LRESULT r = sp->mouseHandler ? sp->mouseHandler(sp, msg, wParam, lParam) : 0;
      if (Spread_Record(hwnd) == sp) Spread_UpdateCellTip(sp);
      return r;
    }
    case WM_DROPFILES:
      PostMessageW(GetParent(hwnd), msg, wParam, lParam);
      return 0;
    default:
      if (msg >= WM_MOUSEFIRST && msg <= WM_XBUTTONDBLCLK && msg != WM_MOUSEWHEEL) {
        const LRESULT r = sp->mouseHandler ? sp->mouseHandler(sp, msg, wParam, lParam) : 0;
        // The handler may have destroyed the window.
        if (Spread_Record(hwnd) == sp) Spread_UpdateCellTip(sp);
        return r;
      }
      if (msg >= kSpreadFirstPrivate && msg <= kSpreadLastPrivate) return Spread_OnPrivateMessage(sp, msg, wParam, lParam);
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The in-place edit: EDIT with the grid's navigation keys handed over.
LRESULT CALLBACK SpreadEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND grid = GetParent(hwnd);
  // The edit can receive keys while hidden. The grid then gets Home, End, Left and Right for cell
  // navigation, whereas in a visible edit they move the caret.
  const bool hidden = !IsWindowVisible(hwnd);
  switch (msg) {
    // Without this a dialog would take Tab, Enter and Escape before they arrived here.
    case WM_GETDLGCODE: return CallWindowProcW(g_editProc, hwnd, msg, wParam, lParam) | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_TAB:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_UP:
        case VK_DOWN: return SendMessageW(grid, WM_KEYDOWN, wParam, lParam);
        case VK_RETURN: return SendMessageW(grid, WM_COMMAND, IDOK, lParam);
        case VK_ESCAPE: return SendMessageW(grid, WM_COMMAND, IDCANCEL, lParam);
        case VK_END:
        case VK_HOME:
        case VK_LEFT:
        case VK_RIGHT:
          if (hidden) return SendMessageW(grid, WM_KEYDOWN, wParam, lParam);
          break;
        default: break;
      }
      break;
    case WM_KEYUP:
      switch (wParam) {
        case VK_TAB:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_UP:
        case VK_DOWN:
        case VK_RETURN:
        // EDIT never saw these keys go down, so it does not get their release either.
        case VK_ESCAPE: return 0;
        case VK_END:
        case VK_HOME:
        case VK_LEFT:
        case VK_RIGHT:
          if (hidden) return 0;
          break;
        default: break;
      }
      break;
    case WM_CHAR:
      if (hidden) return 0;
      break;
    default: break;
  }
  return CallWindowProcW(g_editProc, hwnd, msg, wParam, lParam);
}

}  // namespace

tKVSPREAD* Spread_Record(HWND hwnd) { return reinterpret_cast<tKVSPREAD*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

tKVSPREAD* Spread_CreateRecord(HWND hwnd, DWORD style) {
  auto* sp = static_cast<tKVSPREAD*>(LocalAlloc(LPTR, sizeof(tKVSPREAD)));
  if (!sp) return nullptr;
  SpreadFillTemplate(sp);
  sp->hwnd = hwnd;
  // The range list starts with one item, cell 0,0. If the list or the item cannot be made,
  // everything is freed and the window never gets a record pointer.
  const tKVSPREADRANGE zero{};
  if (FAILED(KvList_CreateExZ(&sp->ranges, sizeof(tKVSPREADRANGE), 0, 0, KVLIST_OWNSITEMS | KVLIST_ANYTHREAD, 0, 0,
                              0)) ||
      FAILED(KvList_AllocAndInsertItem(sp->ranges, &zero, sizeof zero, -1, nullptr))) {
    if (sp->ranges) KvList_Destroy(sp->ranges);
    LocalFree(sp);
    return nullptr;
  }
  // The low word holds the control's own styles and replaces the template's value, so an in-place
  // edit exists only if the creator asked for KVSPS_EDIT.
  sp->controlStyle = LOWORD(style);
  if (!(sp->controlStyle & KVSPS_NOFORCEDFOCUS)) sp->stateFlags |= KVSPF_FOCUSRECT;
  if ((sp->controlStyle & (KVSPS_ROWUNIT | 0x10 | KVSPS_COLUMNUNIT)) == KVSPS_ROWUNIT) sp->stateFlags |= KVSPF_ROWSONLY;
  if ((sp->controlStyle & (KVSPS_HGRID | KVSPS_VGRID)) || (sp->extendedFlags & KVSPX_ROWGRID))
    sp->stateFlags |= KVSPF_GRID;
  if (style & WS_BORDER) sp->stateFlags |= KVSPF_BORDER;
  sp->mouseHandler = SpreadDefaultMouseHandler;
  Spread_SetSource(sp, nullptr);
  // Spread_SetSource with null leaves the state at KVSPE_SUSPENDED; a new record has to start as
  // unconnected.
  sp->editState = KVSPE_UNCONNECTED;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(sp));
  return sp;
}

// Frees the record but leaves the window's user data pointing at it; the caller must clear that.
void Spread_DestroyRecord(tKVSPREAD* sp) {
  Spread_DestroyCellTip(sp);
  if (sp->memoryDC) {
    // The bitmap can be found only while the DC exists and deleted only once it is no longer
    // selected, so it is fetched first and deleted last.
    HGDIOBJ bitmap = GetCurrentObject(sp->memoryDC, OBJ_BITMAP);
    DeleteDC(sp->memoryDC);
    if (bitmap) DeleteObject(bitmap);
  }
  if (sp->cellClip) DeleteObject(sp->cellClip);
  if (sp->gridBrush) DeleteObject(sp->gridBrush);
  if (sp->ranges) {
    KvList_DeleteList(sp->ranges, 0, -1, FALSE);
    KvList_Destroy(sp->ranges);
  }
  Spread_FreeCellControls(sp, FALSE);
  LocalFree(sp);
}

// Copies the caller's structure, which therefore need not outlive the call. Null disconnects the
// grid: an edit under way is cancelled, the edit window hidden, and painting suspended until a
// source is set.
void Spread_SetSource(tKVSPREAD* sp, const tKVSPREADSOURCE* src) {
  if (src)
    sp->source = *src;
  else
    std::memset(&sp->source, 0, sizeof sp->source);
  tKVSPREADSOURCE& s = sp->source;
  s.context[KVSPREAD_CTX_WINDOW] = reinterpret_cast<ULONG_PTR>(sp->hwnd);
  SpreadFillDefaults(&s);
  // The copy brought the caller's buffer pointers along; here they are turned to the record's own
  // buffer.
  s.textBuffer = sp->textBuffer;
  s.cell.text = sp->textBuffer;
  s.cell.capacity = KVSPREAD_TEXTMAX;
  if (!src) {
    s.cell.format = 1;
    s.cell.colour = 0xFF000008;
    if (sp->editState == KVSPE_EDITING) Spread_CancelEdit(sp);
    if (sp->editWindow) ShowWindow(sp->editWindow, SW_HIDE);
    sp->editState = KVSPE_SUSPENDED;
    return;
  }
  Spread_ReadRowCount(sp);
  sp->editState = KVSPE_IDLE;
  sp->layoutDirty = 1;
  InvalidateRect(sp->hwnd, nullptr, TRUE);
}

UINT Spread_ReadRowCount(tKVSPREAD* sp) {
  sp->rowCount = sp->source.getRowCount(&sp->source);
  // The copy in the context is what the default getRowCount returns and what limits the default
  // row numbers.
  sp->source.context[KVSPREAD_CTX_ROWCOUNT] = sp->rowCount;
  return sp->rowCount;
}

// Gives at least 1, also without titles; "Net\nprice" counts as 2. The result is the highest count
// among the columns, hidden ones included.
int Spread_CountTitleLines(const tKVSPREAD* sp) {
  int most = 1;
  for (UINT i = 0; i < sp->columnCount && sp->columnTitles; ++i) {
    int lines = 1;
    for (LPCWSTR t = sp->columnTitles + sp->columns[i].titleOffset; *t; ++t) lines += *t == u'\n';
    most = std::max(most, lines);
  }
  return most;
}

// Fills the one notification record of this grid and returns the owner's answer. The send is
// synchronous, but a notification raised while the owner handles this one overwrites the fields.
LRESULT Spread_Notify(tKVSPREAD* sp, UINT code, DWORD row, DWORD column, int x, int y) {
  tKVSPREADNOTIFY& n = sp->notifyRecord;
  n.hdr.hwndFrom = sp->hwnd;
  n.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(sp->hwnd));
  n.hdr.code = code;
  n.row = row;
  n.column = column;
  n.x = x;
  n.y = y;
  return SendMessageW(sp->owner, WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
}

tKVSPREADRANGE Spread_NormalizeRange(const tKVSPREADRANGE& r) {
  tKVSPREADRANGE n = r;
  if (n.row1 > n.row2) std::swap(n.row1, n.row2);
  if (n.column1 > n.column2) std::swap(n.column1, n.column2);
  // The original range is tested, since the swap may have moved the header value. A header at
  // either end means all rows, so 7 to 3 becomes 3 to 7, but a header and 3 become 0 to
  // KVSPREAD_END.
  if (r.row1 == KVSPREAD_HEADER || r.row2 == KVSPREAD_HEADER) {
    n.row1 = 0;
    n.row2 = KVSPREAD_END;
  }
  if (r.column1 == KVSPREAD_HEADER || r.column2 == KVSPREAD_HEADER) {
    n.column1 = 0;
    n.column2 = KVSPREAD_END;
  }
  return n;
}

void Spread_TrackMouseZone(tKVSPREAD* sp, int x, int y) {
  sp->mouseColumn = 0;
  if (x < sp->rowHeaderWidth) {
    sp->mouseZone = KVSPZ_ROWHEADER;
  } else {
    // The 2 added lets the divider be caught on both sides of a column's edge. With a header of 48
    // and a first column of 80 the edge is at 128; x 129 gives 83, minus 80 leaves 3, a divider
    // with grabOffset 1.
    int d = x - sp->rowHeaderWidth + ((sp->controlStyle & KVSPS_RESIZECOLUMNS) ? 2 : 0);
    sp->mouseZone = y < sp->columnHeaderHeight + 1 ? KVSPZ_COLUMNHEADER : KVSPZ_CELLS;
    const UINT first = sp->columnScroll.position;
    for (UINT i = 0; i < sp->columnCount; ++i) {
      // The same jump over scrolled columns as in Spread_PaintRow; the two must agree, or the
      // mouse would hit another column than the one drawn.
      if (i == sp->frozenColumns && first > i) i = first;
      if (i >= sp->columnCount) break;
      if (sp->columns[i].width <= 0) continue;
      // Set before the distance test, so a divider belongs to the column on its left, and a
      // pointer past the last column keeps the last visible one.
      sp->mouseColumn = i;
      d -= sp->columns[i].width;
      if (sp->mouseZone == KVSPZ_COLUMNHEADER && (sp->controlStyle & KVSPS_RESIZECOLUMNS) && d >= 1 && d <= 4) {
        sp->mouseZone = KVSPZ_DIVIDER;
        sp->grabOffset = d - 2;
        break;
      }
      if (d <= 0) break;
    }
  }
  sp->mouseHandler = Spread_ZoneHandler(sp, sp->mouseZone);
}

extern "C" {

// Can be called again: classes already registered are left alone. Returns 0 on failure, 1 if the
// grid class exists already, and otherwise its atom, so the result only tells success.
ATOM SpreadInitialize(HINSTANCE module, LPCWSTR className) {
  if (!g_spreadArrow) g_spreadArrow = KvLoadCursor(nullptr, IDC_ARROW);
  if (!g_spreadDivider) g_spreadDivider = KvGetUICursor(kDividerCursor);
  WNDCLASSW edit{};
  if (!GetClassInfoW(module, KVSPREADEDIT_CLASS, &edit)) {
    // Starting from EDIT's own class data keeps its extra window bytes, which the original
    // procedure relies on.
    if (!GetClassInfoW(nullptr, u"EDIT", &edit)) return 0;
    g_editProc = edit.lpfnWndProc;
    edit.lpfnWndProc = SpreadEditProc;
    edit.hInstance = module;
    // A global class can be found without naming its module, which SpreadOnCreate depends on when
    // it passes a null instance.
    edit.style |= CS_GLOBALCLASS;
    edit.lpszClassName = KVSPREADEDIT_CLASS;
    if (!RegisterClassW(&edit)) return 0;
  }
  WNDCLASSW existing{};
  if (GetClassInfoW(module, className, &existing)) return 1;
  WNDCLASSW wc{};
  // Without CS_DBLCLKS the mouse handlers would never get double-click messages.
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = SpreadWndProc;
  wc.hInstance = module;
  wc.hCursor = g_spreadArrow;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = className;
  return RegisterClassW(&wc);
}

// Fails while a window of the class still exists. The edit class stays registered, and a later
// SpreadInitialize finds it and goes on using it.
BOOL SpreadTerminate(HINSTANCE module, LPCWSTR className) { return UnregisterClassW(className, module); }

}  // extern "C"
