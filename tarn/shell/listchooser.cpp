/*
 * Runs one modal list dialog at a time and hands the picked rows back as indices in the caller's
 * own selection list. ListChooser_Run stores the request in g_chooser and creates the dialog,
 * whose WM_INITDIALOG leads to Init; that measures the template, replaces the list box, has Fill
 * pull the rows from the item callback and has Layout place everything. ListChooserProc then
 * routes the clicks: Choose rewrites the selection and ends the modal run with IDOK, while
 * cancelling ends it with the selection left as it came.
 */
#include "shell/listchooser.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/text.h"
#include "platform/memory.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"
#include "platform/window/listbox.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/sysmessages.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "platform/unicode.h"
#include "playback/previewctl.h"
#include "shell/appstate.h"
#include "shell/toolbar.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/dlgtemplate.h"

namespace {

struct ListChooserState {
  tKVLISTCHOOSER* request = nullptr;
  HWND dialog = nullptr;
  // Distances kept from the template: list to the buttons' top, buttons to
  // the border.
  int listBottomGap = 0;
  // Margins from the rightmost button to the client area's right and bottom edges; Layout applies
  // them to the list as well, even when the buttons are gone.
  int buttonRight = 0;
  int buttonBottom = 0;
  HWND toolbar = nullptr;  // the preview buttons' wrapper (flag LISTCHOOSER_PREVIEW)
  bool previewing = false;  // a preview this chooser started may still run
};

// Shared by all the functions here, because the dialog is created with a zero parameter and its
// procedure has no other way to reach the request.
ListChooserState g_chooser;

// The selection list's slots may be wider than the 32-bit index they hold.
LONG SelectionAt(const tKVLIST* list, LONG i) {
  LONG index = 0;
  std::memcpy(&index, static_cast<const BYTE*>(list->items) + static_cast<size_t>(i) * list->itemSize, sizeof index);
  return index;
}

// The zeroed slot fills the bytes above the index when slots are wider than a LONG; SelectionAt
// reads back only the LONG, so -1 survives the trip. Slot sizes under 4 or over 16 bytes add
// nothing.
void SelectionAppend(tKVLIST* list, LONG index) {
  BYTE slot[16] = {};
  if (list->itemSize < sizeof index || list->itemSize > sizeof slot) return;
  std::memcpy(slot, &index, sizeof index);
  KvList_InsertOne(list, -1, slot);
}

// The built-in dialog, for when no language module supplies one. The caller owns the returned
// template and releases it with GlobalFree.
LPDLGTEMPLATEW ListChooserLayout() {
  static const tKVDLGCTLDESC c[] = {
      {WS_CHILD | WS_VISIBLE, 0, 7, 7, 180, 8, LISTCHOOSER_LABEL, KVDLG_STATIC,
       reinterpret_cast<UINT_PTR>(u"Select one:")},
      {WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 0, 7, 18, 180, 100, LISTCHOOSER_LIST,
       KVDLG_LISTBOX, 0},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 83, 124, 50, 14, IDOK, KVDLG_BUTTON,
       reinterpret_cast<UINT_PTR>(u"OK")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 137, 124, 50, 14, IDCANCEL, KVDLG_BUTTON,
       reinterpret_cast<UINT_PTR>(u"Cancel")},
  };
  // WS_VISIBLE is left out so that the dialog can be centred and titled before ListChooser_Run
  // shows it.
  const tKVDLGDESC d{WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT, 0, 4, 0, 0, 194, 145, 0, 0, 0, 0,
                     0};
  return KvCreateDialogTemplate(KVLANG_KERNEL, &d, c);
}

// Gives the child's rectangle in the dialog's client coordinates, or all zeros when there is no
// such child.
RECT ChildRect(HWND dialog, int id) {
  RECT r{};
  if (HWND c = GetDlgItem(dialog, id)) {
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  }
  return r;
}

// Works upward from the bottom edge. With a 400 by 300 client, margins of 10, buttons of 80 by 24
// and a list gap of 6, Cancel starts at x 310 and OK at 226, both at y 266, and the list ends at
// 260. A preview bar 26 high then takes 234 to 260 and the list ends at 234.
void Layout(HWND dialog) {
  RECT client{};
  GetClientRect(dialog, &client);
  const RECT list = ChildRect(dialog, LISTCHOOSER_LIST);
  // This value stands when both buttons were destroyed, so the list then reaches down to the
  // bottom margin.
  int listBottom = client.bottom - g_chooser.buttonBottom;
  int right = client.right - g_chooser.buttonRight;
  // Cancel goes first because placement runs from right to left, with 4 pixels between the
  // buttons.
  for (int id : {int{IDCANCEL}, int{IDOK}}) {
    HWND button = GetDlgItem(dialog, id);
    if (!button) continue;
    RECT b = ChildRect(dialog, id);
    const int w = b.right - b.left, h = b.bottom - b.top;
    SetWindowPos(button, nullptr, right - w, client.bottom - g_chooser.buttonBottom - h, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    right -= w + 4;
    listBottom = client.bottom - g_chooser.buttonBottom - h - g_chooser.listBottomGap;
  }
  const int width = client.right - g_chooser.buttonRight - list.left;
  if (g_chooser.toolbar) {
    // The preview buttons sit right below the list, which gives up their height.
    RECT bar{};
    GetWindowRect(g_chooser.toolbar, &bar);
    const int barHeight = bar.bottom - bar.top;
    listBottom -= barHeight;
    SetWindowPos(g_chooser.toolbar, nullptr, list.left, std::max(int{list.top}, listBottom), width, barHeight,
                 SWP_NOZORDER);
  }
  // The top left corner stays put and only the size follows the window; the height stops at 0 when
  // the window is too low to hold a list.
  SetWindowPos(GetDlgItem(dialog, LISTCHOOSER_LIST), nullptr, 0, 0, width, std::max(0, listBottom - int{list.top}),
               SWP_NOMOVE | SWP_NOZORDER);
  const RECT label = ChildRect(dialog, LISTCHOOSER_LABEL);
  SetWindowPos(GetDlgItem(dialog, LISTCHOOSER_LABEL), nullptr, 0, 0, width, label.bottom - label.top,
               SWP_NOMOVE | SWP_NOZORDER);
}

void Choose(HWND dialog) {
  tKVLISTCHOOSER* request = g_chooser.request;
  HWND list = GetDlgItem(dialog, LISTCHOOSER_LIST);
  if (request && request->selection) {
    // The initial selection goes first, so that afterwards the list holds nothing but the new
    // choice.
    KvList_DeleteList(request->selection, 0, request->selection->count, FALSE);
    if (request->flags & LISTCHOOSER_SINGLE) {
      // Nothing chosen gives -1, as the list box reports it.
      SelectionAppend(request->selection, static_cast<LONG>(SendMessageW(list, LB_GETCURSEL, 0, 0)));
    } else {
      // At most kListChooserMaxChosen rows are returned. An error result is negative, so the loop
      // then adds nothing.
      int chosen[kListChooserMaxChosen];
      const LRESULT n = SendMessageW(list, LB_GETSELITEMS, kListChooserMaxChosen, reinterpret_cast<LPARAM>(chosen));
      for (LRESULT i = 0; i < n; ++i) SelectionAppend(request->selection, chosen[i]);
    }
  }
  App_EndModalWindow(dialog, IDOK);
}

void Fill(HWND list) {
  tKVLISTCHOOSER* request = g_chooser.request;
  if (!request->item) return;
  const LONG count = static_cast<LONG>(request->item(request->itemUser, LISTCHOOSER_COUNT, 0, nullptr));
  HDC dc = GetDC(list);
  // Text is measured in the list's own font, otherwise the horizontal extent below would not match
  // what is drawn. That is why Init sets the font before calling Fill.
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
  LONG widest = 0;
  for (LONG i = 0; i < count; ++i) {
    WCHAR text[kListChooserTextChars] = {};
    const LONG_PTR noData = request->item(request->itemUser, LISTCHOOSER_ITEMTEXT, i, text);
    // Ends the text even if the callback filled the whole buffer.
    text[kListChooserTextChars - 1] = 0;
    const LRESULT row = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (row < 0) continue;
    // An answer of 1 to the text request means the item has no data, so the callback is not asked
    // for any.
    if (noData != 1)
      SendMessageW(list, LB_SETITEMDATA, row, request->item(request->itemUser, LISTCHOOSER_ITEMDATA, i, nullptr));
    SIZE extent{};
    if (GetTextExtentPoint32W(dc, text, lstrlenW(text), &extent)) widest = std::max(widest, extent.cx);
  }
  SelectObject(dc, oldFont);
  ReleaseDC(list, dc);
  // A list box starts with a horizontal extent of 0 and would not scroll sideways to long rows
  // without this.
  SendMessageW(list, LB_SETHORIZONTALEXTENT, widest, 0);
  if (request->selection) {
    for (LONG i = 0; i < request->selection->count; ++i) {
      // A single-selection list takes just the first index given; -1 there leaves no row selected.
      if (request->flags & LISTCHOOSER_SINGLE) {
        SendMessageW(list, LB_SETCURSEL, SelectionAt(request->selection, i), 0);
        break;
      }
      SendMessageW(list, LB_SETSEL, TRUE, SelectionAt(request->selection, i));
    }
  }
}

void Init(HWND dialog) {
  g_chooser.dialog = dialog;
  tKVLISTCHOOSER* request = g_chooser.request;
  KvDlgInitFont(dialog, nullptr);
  RECT client{};
  GetClientRect(dialog, &client);
  // Measured before the list and the buttons are destroyed further down. Cancel serves as the
  // reference because it is the rightmost button; in the built-in template the gap is 124 - 118 =
  // 6 and both margins are 7, in dialog units.
  const RECT list = ChildRect(dialog, LISTCHOOSER_LIST), ok = ChildRect(dialog, IDCANCEL);
  g_chooser.listBottomGap = ok.top - list.bottom;
  g_chooser.buttonRight = client.right - ok.right;
  g_chooser.buttonBottom = client.bottom - ok.bottom;
  if (request->label) SetDlgItemTextW(dialog, LISTCHOOSER_LABEL, request->label);
  // A list box of our own styles in the template's place.
  HWND old = GetDlgItem(dialog, LISTCHOOSER_LIST);
  const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(old, WM_GETFONT, 0, 0));
  DestroyWindow(old);
  // LBS_SORT must stay out: Choose returns row numbers as the callback's item indices, and sorting
  // would break that match.
  DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | LBS_NOTIFY | LBS_HASSTRINGS |
                LBS_NOINTEGRALHEIGHT;
  // The selection mode is fixed when a list box is created, which is why the template's list is
  // replaced rather than restyled.
  if (!(request->flags & LISTCHOOSER_SINGLE)) style |= LBS_EXTENDEDSEL;
  // Reusing the template's control id lets GetDlgItem and WM_COMMAND go on working with the new
  // box.
  HWND box = CreateWindowExW(WS_EX_CLIENTEDGE, u"LISTBOX", u"", style, list.left, list.top, list.right - list.left,
                             list.bottom - list.top, dialog,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(LISTCHOOSER_LIST)), nullptr, nullptr);
  if (box) SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (request->flags & LISTCHOOSER_NOBUTTONS) {
    DestroyWindow(GetDlgItem(dialog, IDOK));
    DestroyWindow(GetDlgItem(dialog, IDCANCEL));
    g_chooser.listBottomGap = 0;
  }
  if (request->flags & LISTCHOOSER_PREVIEW) {
    const TBBUTTON* master = nullptr;
    int masterCount = 0;
    Toolbar_GetMasterTable(&master, &masterCount);
    TBBUTTON buttons[2] = {};
    int count = 0;
    // The buttons are copied from the main table; a command not found there is left out, and
    // `count` keeps the rest packed together.
    for (int command : {LISTCHOOSER_PREVIEWPLAY, LISTCHOOSER_PREVIEWSTOP}) {
      const int at = Toolbar_FindMasterIndex(command);
      if (master && at >= 0 && at < masterCount) buttons[count++] = master[at];
    }
    g_chooser.toolbar = Toolbar_CreateWrapper(dialog, 0, buttons, count, nullptr);
  }
  if (box) Fill(box);
  Layout(dialog);
  if (box) SetFocus(box);
}

// The selected item's data word names the audio stream to preview; items
// without one preview nothing.
void PreviewSelected(HWND dialog) {
  HWND list = GetDlgItem(dialog, LISTCHOOSER_LIST);
  LRESULT row = LB_ERR;
  if (g_chooser.request && (g_chooser.request->flags & LISTCHOOSER_SINGLE)) {
    row = SendMessageW(list, LB_GETCURSEL, 0, 0);
  } else {
    int first = LB_ERR;
    // With several rows selected the first one is previewed, since there is room for just one
    // index.
    if (SendMessageW(list, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(&first)) == 1) row = first;
  }
  if (row == LB_ERR) return;
  const LRESULT data = SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(row), 0);
  // Zero means no stream, and LB_ERR must not be taken for a pointer.
  if (!data || data == LB_ERR) return;
  PlayCtl_StopPreview(0);
  auto* stream = reinterpret_cast<tKVMEDIASTREAM*>(data);
  // Set only after a successful start, so that WM_DESTROY stops a preview when this chooser has
  // started one.
  if (SUCCEEDED(PlayCtl_StartPreview(stream, dialog, 0, -1, -1, -1, 0, 1.0, 0, 0))) g_chooser.previewing = true;
}

void StopPreview() {
  PlayCtl_StopPreview(0);
  g_chooser.previewing = false;
}

INT_PTR CALLBACK ListChooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      Init(dialog);
      // FALSE keeps the dialog manager from moving the focus away from the list, where Init put
      // it.
      return FALSE;
    case WM_SIZE:
      Layout(dialog);
      return TRUE;
    case WM_ACTIVATE:
      App_SetModalHookWindow(LOWORD(wParam) == WA_INACTIVE ? nullptr : dialog);
      return FALSE;
    case WM_HELP:
      if (g_chooser.request && g_chooser.request->help)
        g_chooser.request->help(g_chooser.request->helpUser, LISTCHOOSER_HELP);
      return TRUE;
    case WM_COMMAND: {
      const WORD id = LOWORD(wParam), code = HIWORD(wParam);
      const DWORD flags = g_chooser.request ? g_chooser.request->flags : 0;
      // Filling in the initial selection cannot trigger a choice here, because list boxes send
      // LBN_SELCHANGE for user actions and not for LB_SETCURSEL or LB_SETSEL.
      if (id == IDOK || (id == LISTCHOOSER_LIST && ((code == LBN_SELCHANGE && (flags & LISTCHOOSER_CHOOSEONSELECT)) ||
                                                   (code == LBN_DBLCLK && (flags & LISTCHOOSER_CHOOSEONDOUBLECLICK))))) {
        Choose(dialog);
        return TRUE;
      }
      // Also reached without a Cancel button: Esc and closing the window produce this id, and
      // ListChooser_Run posts it.
      if (id == IDCANCEL) {
        App_EndModalWindow(dialog, IDCANCEL);
        return TRUE;
      }
      if (id == LISTCHOOSER_PREVIEWPLAY && g_chooser.toolbar) {
        PreviewSelected(dialog);
        return TRUE;
      }
      if (id == LISTCHOOSER_PREVIEWSTOP && g_chooser.toolbar) {
        StopPreview();
        return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      if (g_chooser.toolbar) {
        DestroyWindow(g_chooser.toolbar);
        g_chooser.toolbar = nullptr;
      }
      if (g_chooser.previewing) StopPreview();
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

HWND ListChooser_Window() { return g_chooser.dialog; }

LONG ListChooser_Run(tKVLISTCHOOSER* request) {
  if (!request) return 0;
  // A set dialog means a chooser is already running. The cancel is posted, not sent, so it is
  // handled after this call has returned, and the new request is dropped.
  if (g_chooser.dialog) {
    PostMessageW(g_chooser.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return 0;
  }
  if (App_State().modal) return 0;
  HWND dialog = nullptr;
  // The state must be ready before the dialog is created, since WM_INITDIALOG arrives inside the
  // create call and Init reads the request at once.
  g_chooser = ListChooserState{};
  g_chooser.request = request;
  if (HINSTANCE inst = KvLang_InstFromLang(App_State().lang))
    dialog = CreateDialogParamW(inst, MAKEINTRESOURCEW(LISTCHOOSER_DIALOG), request->owner, ListChooserProc, 0);
  // Reached both when the language has no module and when its dialog could not be created.
  if (!dialog) {
    LPDLGTEMPLATEW tmpl = ListChooserLayout();
    if (tmpl) {
      dialog = CreateDialogIndirectParamW(nullptr, tmpl, request->owner, ListChooserProc, 0);
      GlobalFree(tmpl);
    }
  }
  if (!dialog) {
    g_chooser = ListChooserState{};
    return 0;
  }
  RECT r{};
  GetWindowRect(dialog, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // Centred on the primary screen: a dialog 400 wide on a 1920 wide screen starts at x 760.
  SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0,
               0, SWP_NOSIZE | SWP_NOZORDER);
  if (request->title) SetWindowTextW(dialog, request->title);
  ShowWindow(dialog, SW_SHOW);
  Layout(dialog);
  const LONG result = App_RunModalWindow(dialog, FALSE, FALSE, nullptr, nullptr, nullptr);
  // Clearing the dialog handle is what lets the next request run instead of being taken for a
  // second one.
  g_chooser = ListChooserState{};
  return result == IDOK ? 1 : 0;
}
