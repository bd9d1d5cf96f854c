// The history list: a list box of step names, newest first, whose items from
// the top down to the caret are the steps a confirmation moves.
#include "shell/undohistory.h"

#include <algorithm>
#include <string>

#include "host/services.h"
#include "mixer/undobuttons.h"
#include "platform/gdi/text.h"
#include "platform/memory.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"
#include "platform/window/listbox.h"
#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/sysmessages.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "project/projcurrent.h"
#include "project/undo/undocmd.h"
#include "project/undo/undojournal.h"
#include "res/commandids.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/dlgtemplate.h"

namespace {

// The drop-down list runs (a second press of its arrow closes it).
BOOL g_historyDropDownOpen = FALSE;

// The timer moves the caret one row a tick, so a drag held outside the list runs through five rows
// a second.
constexpr UINT kHistoryScrollMs = 200;

// State of the one history window that can exist at a time. A non-null dialog marks it as open,
// and the dialog's WM_DESTROY resets the whole struct.
struct HistoryState {
  HWND dialog = nullptr;
  tKVPROJECT* project = nullptr;
  BOOL redo = FALSE;
  bool dragging = false;
  int scrollBy = 0;  // -1 up, 1 down while the timer runs
  tKVUNDOHISTORYLIST list;
};

HistoryState g_history;
// The list box's own procedure; kept apart because the list is destroyed
// after its dialog.
WNDPROC g_historyListProc = nullptr;

// Built-in layout for when the language module yields no dialog. The caller frees the returned
// block with GlobalFree.
LPDLGTEMPLATEW History_Layout() {
  static const tKVDLGCTLDESC c[] = {
      {WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_MULTIPLESEL | LBS_NOINTEGRALHEIGHT, 0, 0, 0,
       160, 120, KVUNDOHISTORY_LIST, KVDLG_LISTBOX, 0},
      {WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, 122, 160, 10, KVUNDOHISTORY_LABEL, KVDLG_STATIC,
       reinterpret_cast<UINT_PTR>(u"")},
  };
  const tKVDLGDESC d{WS_POPUP | WS_BORDER | DS_SETFONT, 0, 2, 0, 0, 160, 133, 0, 0, 0, 0, 0};
  return KvCreateDialogTemplate(KVLANG_KERNEL, &d, c);
}

HWND History_List() { return GetDlgItem(g_history.dialog, KVUNDOHISTORY_LIST); }

LONG History_Count() { return static_cast<LONG>(SendMessageW(History_List(), LB_GETCOUNT, 0, 0)); }

LONG History_Caret() { return static_cast<LONG>(SendMessageW(History_List(), LB_GETCARETINDEX, 0, 0)); }

// "Undo 1 Action", "Redo 3 Actions".
void History_SetLabel(LONG steps) {
  std::u16string text = g_history.redo ? u"Redo " : u"Undo ";
  const std::string n = std::to_string(steps);
  text += std::u16string(n.begin(), n.end());
  text += steps == 1 ? u" Action" : u" Actions";
  SetDlgItemTextW(g_history.dialog, KVUNDOHISTORY_LABEL, text.c_str());
}

// Items 0..caret are selected, the others not.
void History_Select(LONG caret) {
  HWND list = History_List();
  const LONG count = History_Count();
  if (count <= 0) return;
  // The clamp lets callers pass -1 or a row past the end; the nearest row is taken.
  caret = std::clamp<LONG>(caret, 0, count - 1);
  // Redrawing is off while the rows change one by one, to avoid flicker. Turning it on again does
  // not repaint by itself, hence the InvalidateRect.
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  for (LONG i = 0; i < count; ++i) SendMessageW(list, LB_SETSEL, i <= caret, i);
  SendMessageW(list, LB_SETCARETINDEX, caret, FALSE);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  // Rows count from 0, steps from 1: a caret on row 2 selects three rows and reads "3 Actions".
  History_SetLabel(caret + 1);
}

// Ends the modal run with a value shaped like the wParam of WM_COMMAND: command in the low word,
// steps in the high word. A caret on row 2 gives 3 << 16 = 196608 plus the command. A caret of -1
// counts as row 0.
void History_Confirm() {
  const DWORD command = g_history.redo ? KVCMD_EDIT_UNDO_HISTORY_REDO : KVCMD_EDIT_UNDO_HISTORY_UNDO;
  const LONG steps = std::max<LONG>(History_Caret(), 0) + 1;
  Host_EndModalWindow(g_history.dialog, static_cast<LONG>((static_cast<DWORD>(steps) << 16) | command));
}

// Ends a drag from whichever path gets here first; calling it again does no harm. Capture is
// released only if the list still holds it, so another window's capture is left alone.
void History_StopDrag(HWND list) {
  KillTimer(list, KVUNDOHISTORY_TIMER);
  g_history.scrollBy = 0;
  if (g_history.dragging) {
    g_history.dragging = false;
    if (GetCapture() == list) ReleaseCapture();
  }
}

// The item under a point of the list's client area, -1 outside the items.
LONG History_ItemAt(HWND list, LPARAM point) {
  // The low word of the answer is the row, and a non-zero high word says the point lies outside
  // the client area.
  const LRESULT r = SendMessageW(list, LB_ITEMFROMPOINT, 0, point);
  return HIWORD(r) ? -1 : static_cast<LONG>(LOWORD(r));
}

// Loads the step names of the chosen side, with depth 0 as the top row, then widens the window to
// the longest name and selects the first row. Fails without a project or journal, or when a name
// cannot be read; the caller then destroys the dialog.
HRESULT History_Fill(HWND dialog) {
  tKVUNDOJOURNAL* j = g_history.project ? Project_GetUndoManager(g_history.project) : nullptr;
  if (!j) return E_FAIL;
  tKVUNDOFILE* side = g_history.redo ? &j->redo : &j->undo;
  HWND list = History_List();
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  HDC dc = GetDC(list);
  const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0));
  // A fresh device context holds the system font, so the list's own font is needed for widths that
  // match what it draws.
  HGDIOBJ oldFont = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  LONG widest = 0;
  HRESULT hr = S_OK;
  const DWORD steps = UndoFile_GetStepCount(side);
  for (DWORD depth = 0; depth < steps && SUCCEEDED(hr); ++depth) {
    WCHAR name[KVUNDO_NAMECHARS] = {};
    hr = UndoFile_GetStepName(side, depth, name, KVUNDO_NAMECHARS);
    // Leaves the loop rather than the function, so that the font and device context below are
    // still given back before the error box opens.
    if (FAILED(hr)) break;
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    SIZE extent{};
    if (GetTextExtentPoint32W(dc, name, lstrlenW(name), &extent)) widest = std::max(widest, extent.cx);
  }
  SelectObject(dc, oldFont);
  ReleaseDC(list, dc);
  if (FAILED(hr)) {
    const LONG context = Undo_ReportBufferError(g_history.project, hr);
    Host_ErrorBox(dialog, MB_ICONEXCLAMATION, static_cast<DWORD_PTR>(context), hr, nullptr, FALSE);
    return hr;
  }
  // Wider names widen the list, the window and the label alike.
  const LONG wanted =
      widest + metrics.tmHeight + 2 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL);
  RECT listRect{};
  GetWindowRect(list, &listRect);
  // The window grows but does not shrink. With a widest name of 300, text height 13, edges of 2
  // and a scroll bar of 17, wanted is 334; a list 280 wide then grows by 54.
  const LONG grow = wanted - (listRect.right - listRect.left);
  if (grow > 0) {
    RECT windowRect{}, labelRect{};
    GetWindowRect(dialog, &windowRect);
    HWND label = GetDlgItem(dialog, KVUNDOHISTORY_LABEL);
    GetWindowRect(label, &labelRect);
    // Dialog, list and label get the same growth, which keeps the margins between them. SWP_NOMOVE
    // makes the zero position ignored.
    SetWindowPos(dialog, nullptr, 0, 0, windowRect.right - windowRect.left + grow, windowRect.bottom - windowRect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(list, nullptr, 0, 0, listRect.right - listRect.left + grow, listRect.bottom - listRect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(label, nullptr, 0, 0, labelRect.right - labelRect.left + grow, labelRect.bottom - labelRect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  History_Select(0);
  // Must match the row just selected, because History_MoveCaret ignores a move to the highlighted
  // row.
  g_history.list.highlighted = 0;
  return S_OK;
}

// A new highlighted row: the drop-down selects the rows down to it.
void History_MoveCaret(HWND list, LONG row) {
  // Mouse moves arrive in streams; the test drops those that stay on the same row.
  if (row != g_history.list.highlighted) UndoHistory_SetCaret(g_history.dialog, list, &g_history.list, row);
}

// Offers to clear the history. The item is greyed when both undo and redo are empty, not just the
// side on show. A choice ends the modal run with the bare command, its steps word zero.
void History_ContextMenu(HWND list, LPARAM point) {
  tKVUNDOJOURNAL* j = g_history.project ? Project_GetUndoManager(g_history.project) : nullptr;
  const bool empty = !j || (!UndoFile_GetStepCount(&j->undo) && !UndoFile_GetStepCount(&j->redo));
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING | (empty ? MF_GRAYED : 0), KVCMD_EDIT_CLEAR_EDIT_HISTORY, u"Clear Undo &History...");
  // The casts to short keep coordinates signed, as they can be negative in client space.
  // TrackPopupMenu wants screen coordinates, hence the conversion.
  POINT at{static_cast<short>(LOWORD(point)), static_cast<short>(HIWORD(point))};
  ClientToScreen(list, &at);
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, g_history.dialog, nullptr));
  DestroyMenu(menu);
  // TPM_RETURNCMD makes the menu return the chosen id, or 0 when it was dismissed, in which case
  // the list stays open.
  if (chosen) Host_EndModalWindow(g_history.dialog, static_cast<LONG>(chosen));
}

// Replaces the list box's mouse and keyboard handling, whose multiple selection would toggle
// single rows. Here hover, drag and arrow keys move one caret, and releasing the button or Return
// confirms. Messages that break out of the switch go on to the list box's own procedure.
LRESULT CALLBACK History_ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  // Copied first because WM_DESTROY clears the global, while the call at the end still needs the
  // procedure.
  WNDPROC own = g_historyListProc;
  switch (message) {
    case WM_MOUSEMOVE: {
      const LONG item = History_ItemAt(list, lParam);
      if (item >= 0) History_MoveCaret(list, item);
      if (g_history.dragging) {
        RECT client{};
        GetClientRect(list, &client);
        // Capture delivers points above the list as negative values: a high word of 0xFFFB is -5,
        // which scrolls up.
        const int y = static_cast<short>(HIWORD(lParam));
        const int by = y < client.top ? -1 : y >= client.bottom ? 1 : 0;
        // The timer is set just when scrolling starts. Setting it on every move would restart the
        // interval and hold back the ticks while the mouse keeps moving.
        if (by && !g_history.scrollBy) SetTimer(list, KVUNDOHISTORY_TIMER, kHistoryScrollMs, nullptr);
        if (!by) KillTimer(list, KVUNDOHISTORY_TIMER);
        g_history.scrollBy = by;
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      g_history.dragging = true;
      // With the capture, the release reaches this list even when the button comes up outside it.
      SetCapture(list);
      const LONG item = History_ItemAt(list, lParam);
      if (item >= 0) History_MoveCaret(list, item);
      return 0;
    }
    case WM_LBUTTONUP:
      // A release whose press did not begin in this list must not confirm anything.
      if (!g_history.dragging) return 0;
      History_StopDrag(list);
      // Taken by the dialog as its OK button; History_Confirm then reads the caret for the number
      // of steps.
      SendMessageW(g_history.dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return 0;
    case WM_TIMER:
      if (wParam != KVUNDOHISTORY_TIMER) break;
      if (g_history.scrollBy) {
        // Stops at the ends: with 10 rows and the caret on 9, a downward tick gives 10, clamped to
        // 9. An empty list gives 0.
        const LONG caret = std::clamp<LONG>(History_Caret() + g_history.scrollBy, 0, std::max<LONG>(History_Count() - 1, 0));
        History_MoveCaret(list, caret);
        const LONG top = static_cast<LONG>(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
        // Going up, the view follows once the caret passes its top row; going down, it shifts one
        // row a tick.
        if (caret < top || g_history.scrollBy > 0) SendMessageW(list, LB_SETTOPINDEX, g_history.scrollBy < 0 ? caret : top + 1, 0);
      }
      return 0;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_RETURN:
        case VK_ESCAPE:
          History_StopDrag(list);
          SendMessageW(g_history.dialog, WM_COMMAND, MAKEWPARAM(wParam == VK_RETURN ? IDOK : IDCANCEL, BN_CLICKED), 0);
          return 0;
        case VK_UP:
        case VK_DOWN: {
          const LONG caret = History_Caret() + (wParam == VK_UP ? -1 : 1);
          // At either end the key does nothing; the caret does not wrap round.
          if (caret >= 0 && caret < History_Count()) History_MoveCaret(list, caret);
          return 0;
        }
        // Other keys are swallowed, so the list box's own Home, End and paging do not change the
        // selection.
        default: return 0;
      }
    // Swallowed too, so that typed letters do not make the list box jump to a matching name and
    // double clicks do not toggle a row.
    case WM_KEYUP:
    case WM_CHAR:
    case WM_RBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
      return 0;
    case WM_GETDLGCODE:
      // Without this, the dialog's keyboard handling could take Return, Escape and the arrows
      // before the list sees them.
      return DLGC_WANTALLKEYS;
    case WM_RBUTTONDOWN:
      // No menu during a drag, since the menu would take the mouse capture from it.
      if (!g_history.dragging) History_ContextMenu(list, lParam);
      return 0;
    // Windows cancels a capture this way, for instance when another window is disabled or opened
    // over it; the drag ends without confirming.
    case WM_CANCELMODE:
      History_StopDrag(list);
      break;
    case WM_DESTROY:
      History_StopDrag(list);
      // The original procedure goes back in place before the window is gone, and still receives
      // this message below.
      SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
      g_historyListProc = nullptr;
      break;
    default: break;
  }
  return own ? CallWindowProcW(own, list, message, wParam, lParam) : DefWindowProcW(list, message, wParam, lParam);
}

INT_PTR CALLBACK History_DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      // Sent while the dialog is still being created, so the helpers that use g_history.dialog
      // work before UndoHistory_Create has the handle.
      g_history.dialog = dialog;
      KvDlgInitFont(dialog, nullptr);
      // FALSE keeps the dialog manager from setting the focus; UndoHistory_Create gives it to the
      // list.
      return FALSE;
    case WM_ACTIVATE:
      Host_SetModalHookWindow(LOWORD(wParam) == WA_INACTIVE ? nullptr : dialog);
      return FALSE;
    case WM_HELP:  // F1: the dialog's own help topic
      KvHelp_ContextHelp(KVHELP_HTMLHELP, dialog, 779, HH_HELP_CONTEXT, nullptr);
      return TRUE;
    case WM_COMMAND: {
      const WORD id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == KVUNDOHISTORY_LIST && code == LBN_SELCHANGE) {
        // Whatever row the list box reports, the selection is rebuilt as an unbroken run from the
        // top to the caret.
        History_Select(History_Caret());
        return TRUE;
      }
      if (id == IDOK) {
        History_Confirm();
        return TRUE;
      }
      if (id == IDCANCEL) {
        Host_EndModalWindow(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      // Clearing the state also clears the handle, which lets UndoHistory_Create open a new
      // window.
      if (g_history.dialog == dialog) g_history = HistoryState{};
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

HWND UndoHistory_Window() { return g_history.dialog; }

// Returns the window shown and filled, or null without a project, while another history window
// exists, or when creating or filling fails. It does not wait for a choice; UndoHistory_RunWindow
// does.
HWND UndoHistory_Create(HWND owner, tKVPROJECT* project, BOOL redo) {
  if (!project || g_history.dialog) return nullptr;
  g_history = HistoryState{};
  g_history.project = project;
  g_history.redo = redo;
  HWND dialog = nullptr;
  if (HINSTANCE inst = KvLang_InstFromLang(Host_Language()))
    dialog = CreateDialogParamW(inst, MAKEINTRESOURCEW(KVUNDOHISTORY_DIALOG), owner, History_DialogProc, 0);
  if (!dialog) {
    if (LPDLGTEMPLATEW tmpl = History_Layout()) {
      dialog = CreateDialogIndirectParamW(nullptr, tmpl, owner, History_DialogProc, 0);
      GlobalFree(tmpl);
    }
  }
  // A dialog that lacks the list control is as useless as none, so both cases end here.
  if (!dialog || !History_List()) {
    if (dialog) DestroyWindow(dialog);
    g_history = HistoryState{};
    return nullptr;
  }
  // Set again because a failed first attempt may have gone through WM_DESTROY, which blanks the
  // state, and History_Fill depends on project and redo.
  g_history.dialog = dialog;
  g_history.project = project;
  g_history.redo = redo;
  if (FAILED(History_Fill(dialog))) {
    DestroyWindow(dialog);
    g_history = HistoryState{};
    return nullptr;
  }
  HWND list = History_List();
  // The list is taken over after it is filled; the returned procedure is kept so that unhandled
  // messages can reach it.
  g_historyListProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&History_ListProc)));
  ShowWindow(dialog, SW_SHOW);
  SetFocus(list);
  return dialog;
}

LONG UndoHistory_RunWindow(HWND dialog) {
  // A null dialog reads as cancelled.
  if (!dialog) return IDCANCEL;
  return Host_RunModalWindow(dialog);
}

namespace {

// The list drops down just below the arrow that was pressed (the pointer),
// kept on the screen; under the pointer its hover would pick a row at once.
void History_PlaceBelowPointer(HWND dialog) {
  POINT at{};
  RECT r{};
  if (!GetCursorPos(&at) || !GetWindowRect(dialog, &r)) return;
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  int x = at.x - 8, y = at.y + 12;
  if (x + w > screenW) x = screenW - w;
  // Flips above the pointer, because sliding up could put a row under it. On a screen 1080 high
  // with the pointer at 1000 and a height of 250, 1012 + 250 is too low, so y becomes 738 and the
  // bottom ends 12 above the pointer.
  if (y + h > screenH) y = at.y - 12 - h;
  SetWindowPos(dialog, nullptr, x < 0 ? 0 : x, y < 0 ? 0 : y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// Runs the list for the undo or redo arrow. S_FALSE means another command or no choice, E_FAIL
// that the window could not be made, and S_OK that a choice was passed on or an open list was told
// to close.
HRESULT UndoHistory_DropDown(UINT command, HWND owner) {
  if (command != KVCMD_EDIT_UNDO && command != KVCMD_EDIT_REDO) return S_FALSE;
  // A second press of the arrow closes the list without a choice.
  if (g_historyDropDownOpen) {
    // This call comes in while the first one is still inside its modal run; that one then ends
    // with IDCANCEL and resets the flag itself.
    if (HWND open = UndoHistory_Window()) Host_EndModalWindow(open, IDCANCEL);
    return S_OK;
  }
  HWND dialog = UndoHistory_Create(owner, Project_GetCurrent(), command == KVCMD_EDIT_REDO);
  if (!dialog) return E_FAIL;
  History_PlaceBelowPointer(dialog);
  g_historyDropDownOpen = TRUE;
  const LONG ended = UndoHistory_RunWindow(dialog);
  g_historyDropDownOpen = FALSE;
  // The keyboard goes back to the owner, not to the list that is gone.
  if (owner && IsWindow(owner)) {
    HWND focus = GetFocus();
    // Focus that already sits in a living window is left where it is.
    if (!focus || !IsWindow(focus)) SetFocus(owner);
  }
  // These values carry no command, so nothing is sent to the frame.
  if (ended == IDOK || ended == IDCANCEL || ended == -1) return S_FALSE;
  // The frame carries the pick out: (steps << 16) | 51116 or 51117, or the
  // context menu's command.
  if (HWND frame = Host_FrameWindow()) SendMessageW(frame, WM_COMMAND, static_cast<WPARAM>(static_cast<DWORD>(ended)), 0);
  return S_OK;
}
