// The progress dialog (template 255) and the wait popup (a template built
// here).
#include "dialogs/progressdlg.h"

#include <cstdlib>

#include "host/services.h"
#include "platform/memory.h"
#include "platform/window/dialog.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/wnd.h"
#include "platform/window/winuser.h"
#include "platform/modules/module.h"
#include "shell/appstate.h"
#include "tarnk/controls/donebar.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/dlgtemplate.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

// Shows the progress of long work in a modeless dialog with up to two bars, and short waits in a
// plain popup. The dialog's state is a heap record held in its user word, attached after creation
// and freed by the close function. The Cancel button only sets a flag there; the window stays up,
// and the working code learns of it from the result of each position or range call or by asking.
// The popup keeps no state, and its handle is simply returned to the caller.
constexpr int kProgressUiFont = 100;
constexpr DWORD kProgressCentreFlags = 0x8001;

struct tKVPROGRESS {
  HWND dialog;
  LONG position, range;
  LONG position2, range2;
  BOOL cancelled;
  BOOL remainingShown;  // set to 0 and never changed
};

// Null for a null or dead window, and also while the dialog is still being created, since the
// record is attached only after the create call returns.
tKVPROGRESS* Progress_State(HWND dialog) {
  return dialog && IsWindow(dialog) ? reinterpret_cast<tKVPROGRESS*>(GetWindowLongPtrW(dialog, DWLP_USER)) : nullptr;
}

void Progress_ShowBar(HWND dialog, int id, LONG position, LONG range) {
  DoneBar_ShowProgress(GetDlgItem(dialog, id), position, range);
}

// The member pointers let one function serve both bars. A new range always restarts the bar: at 50
// of 100, a range of 200 shows 0 of 200.
BOOL Progress_Range(HWND dialog, int barId, LONG tKVPROGRESS::* position, LONG tKVPROGRESS::* range, LONG value) {
  tKVPROGRESS* s = Progress_State(dialog);
  if (!s) return TRUE;
  s->*position = 0;
  s->*range = value;
  HWND bar = GetDlgItem(dialog, barId);
  SendMessageW(bar, KVDBM_SETPOS, 0, 0);
  SendMessageW(bar, KVDBM_SETMAX, 1, value);
  Progress_ShowBar(dialog, barId, 0, value);
  return s->cancelled;
}

BOOL Progress_Pos(HWND dialog, int barId, LONG tKVPROGRESS::* position, LONG tKVPROGRESS::* range, LONG value) {
  tKVPROGRESS* s = Progress_State(dialog);
  // A missing dialog reads as cancelled, so a loop that checks this result ends.
  // Progress_IsCancelled answers FALSE in the same case.
  if (!s) return TRUE;
  s->*position = value;
  // The value is passed on unclamped with the range stored last, so 50 after a range of 200 is
  // drawn as 50 of 200.
  Progress_ShowBar(dialog, barId, value, s->*range);
  return s->cancelled;
}

void Progress_Show(HWND dialog, int first, int second, BOOL show) {
  ShowWindow(GetDlgItem(dialog, first), show ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, second), show ? SW_SHOW : SW_HIDE);
}

INT_PTR CALLBACK Progress_DlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      HFONT font = KvGetUIFont(kProgressUiFont);
      SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
      SendMessageW(GetDlgItem(dialog, IDC_PROGRESS_BAR), WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
      // The remaining-time pair starts hidden until Progress_ShowRemaining turns it on.
      Progress_Show(dialog, IDC_PROGRESS_REMAINING_LABEL, IDC_PROGRESS_REMAINING, FALSE);
      // The creation parameter is the caller's withCancel value, so zero hides the button.
      ShowWindow(GetDlgItem(dialog, IDCANCEL), lParam ? SW_SHOW : SW_HIDE);
      KvWndCenter(dialog, GetParent(dialog), nullptr, kProgressCentreFlags);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        // Nothing is destroyed here, because the working code still uses the window and must reach
        // its own stopping point before closing it.
        if (tKVPROGRESS* s = Progress_State(dialog)) s->cancelled = TRUE;
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK WaitPopup_DlgProc(HWND dialog, UINT msg, WPARAM, LPARAM lParam) {
  if (msg != WM_INITDIALOG) return FALSE;
  KvWndCenter(dialog, GetParent(dialog), nullptr, kProgressCentreFlags);
  SetDlgItemTextW(dialog, IDC_WAITPOPUP_TEXT, reinterpret_cast<LPCWSTR>(lParam));
  return FALSE;  // no focus is taken
}

}  // namespace

HWND Progress_Create(HWND owner, LPCWSTR text, LONG range, BOOL withCancel) {
  HKVLANG lang = Host_Language();
  // Without a language module the template comes from the program's own resources; both ways use
  // the same dialog procedure and parameter.
  HWND dialog = lang ? KvCreateDialogParam(lang, MAKEINTRESOURCEW(IDD_PROGRESS), owner, Progress_DlgProc, withCancel)
                     : CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS), owner,
                                          Progress_DlgProc, withCancel);
  if (!dialog) return nullptr;
  // Zeroed memory gives both positions 0 and a clear cancel flag. On failure the window is
  // destroyed, so a caller never gets a dialog without state.
  auto* s = static_cast<tKVPROGRESS*>(std::calloc(1, sizeof(tKVPROGRESS)));
  if (!s) {
    DestroyWindow(dialog);
    return nullptr;
  }
  s->dialog = dialog;
  s->range = range;
  // Until Progress_SetRange2 is called, positions of the second bar are therefore percentages.
  s->range2 = 100;
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
  SetDlgItemTextW(dialog, IDC_PROGRESS_TEXT, text ? text : u"");
  HWND bar = GetDlgItem(dialog, IDC_PROGRESS_BAR);
  SetWindowTextW(bar, u"");
  SendMessageW(bar, KVDBM_SETMAX, 1, range);
  return dialog;
}

BOOL Progress_SetPos(HWND dialog, LONG position) {
  return Progress_Pos(dialog, IDC_PROGRESS_BAR, &tKVPROGRESS::position, &tKVPROGRESS::range, position);
}
BOOL Progress_SetRange(HWND dialog, LONG range) {
  return Progress_Range(dialog, IDC_PROGRESS_BAR, &tKVPROGRESS::position, &tKVPROGRESS::range, range);
}
BOOL Progress_SetPos2(HWND dialog, LONG position) {
  return Progress_Pos(dialog, IDC_PROGRESS_BUFFER, &tKVPROGRESS::position2, &tKVPROGRESS::range2, position);
}
BOOL Progress_SetRange2(HWND dialog, LONG range) {
  return Progress_Range(dialog, IDC_PROGRESS_BUFFER, &tKVPROGRESS::position2, &tKVPROGRESS::range2, range);
}

BOOL Progress_IsCancelled(HWND dialog) {
  tKVPROGRESS* s = Progress_State(dialog);
  return s ? s->cancelled : FALSE;
}

// A cancel otherwise stays set for the dialog's whole life, so this is needed before the same
// dialog is used for further work.
void Progress_ResetCancel(HWND dialog) {
  if (tKVPROGRESS* s = Progress_State(dialog)) s->cancelled = FALSE;
}

// The text setters write straight to the control and need no state; a null text clears it.
void Progress_SetText(HWND dialog, LPCWSTR text) { SetDlgItemTextW(dialog, IDC_PROGRESS_TEXT, text ? text : u""); }
void Progress_SetRemainingText(HWND dialog, LPCWSTR text) {
  SetDlgItemTextW(dialog, IDC_PROGRESS_REMAINING, text ? text : u"");
}
void Progress_ShowRemaining(HWND dialog, BOOL show) {
  Progress_Show(dialog, IDC_PROGRESS_REMAINING_LABEL, IDC_PROGRESS_REMAINING, show);
}
void Progress_ShowWriteBuffer(HWND dialog, BOOL show) {
  Progress_Show(dialog, IDC_PROGRESS_BUFFER_LABEL, IDC_PROGRESS_BUFFER, show);
}

void Progress_Close(HWND dialog) {
  if (!dialog) return;
  // The record is fetched while the window still exists, and the user word is cleared before the
  // destroy, so messages sent during destruction find no state. The free comes last; for a handle
  // already dead the pointer is null and freeing it does nothing.
  tKVPROGRESS* s = Progress_State(dialog);
  if (IsWindow(dialog)) {
    SetWindowLongPtrW(dialog, DWLP_USER, 0);
    DestroyWindow(dialog);
  }
  std::free(s);
}

HWND WaitPopup_Show(HWND owner, LPCWSTR text) {
  static const tKVDLGCTLDESC controls[] = {
      {WS_CHILD | WS_VISIBLE, 0, 7, 7, 172, 16, IDC_WAITPOPUP_TEXT, KVDLG_STATIC, 0},
  };
  const tKVDLGDESC layout{WS_POPUP | WS_BORDER | DS_SETFONT, 0, 1, 0, 0, 186, 38, 0, 0, 0, 8,
                          reinterpret_cast<UINT_PTR>(u"MS Shell Dlg")};
  LPDLGTEMPLATEW tmpl = KvCreateDialogTemplate(KVLANG_KERNEL, &layout, controls);
  if (!tmpl) return nullptr;
  // The text is handed to the control during this call, so the caller's string need not outlive
  // it. The template too is needed only for the creation and is freed right after.
  HWND popup = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), tmpl, owner, WaitPopup_DlgProc,
                                          reinterpret_cast<LPARAM>(text ? text : u""));
  GlobalFree(tmpl);
  if (!popup) return nullptr;
  // Shown without activation, so the owner keeps the focus. The immediate update paints the text
  // even if the caller goes on working without handling messages.
  ShowWindow(popup, SW_SHOWNA);
  UpdateWindow(popup);
  return popup;
}
