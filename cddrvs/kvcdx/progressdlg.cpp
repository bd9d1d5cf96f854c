// The progress window of long CD operations.
#include "cddrvs/kvcdx/progressdlg.h"

#include <cstdlib>

#include "cddrvs/kvcdx/cdxstrings.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "platform/msgbox.h"
#include "platform/window/animate.h"
#include "platform/window/dialog.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "platform/window/winuser.h"
#include "tarnk/controls/donebar.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

// Heap state for one window. Its pointer sits in the dialog's DWLP_USER slot from
// ProgressDlg_Create until ProgressDlg_Destroy.
struct ProgressDlgState {
  HWND dialog;
  LONG position;
  LONG range;
  LONG bufferPosition;
  LONG bufferRange;
  BOOL cancel;
  BOOL showRemaining;  // never set here: the time text keeps its own meaning
  UINT cancelQuestion;  // string asked before Cancel counts, or 0
};

// Answers null for a null window and for one whose state isn't attached yet or is already
// detached, so callers must check.
ProgressDlgState* ProgDlgState(HWND dialog) {
  return dialog ? reinterpret_cast<ProgressDlgState*>(GetWindowLongPtrW(dialog, DWLP_USER)) : nullptr;
}

void ProgDlgShowBar(HWND dialog, int id, LONG position, LONG range) {
  DoneBar_ShowProgress(GetDlgItem(dialog, id), position, range);
}

// Runs WM_INITDIALOG before the state is attached, so that case works from its parameters alone.
INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      HFONT font = KvGetUIFont(100);
      SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
      SendMessageW(GetDlgItem(dialog, KVCDXPROG_BAR), WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
      ShowWindow(GetDlgItem(dialog, KVCDXPROG_TIMELABEL), SW_SHOW);
      ShowWindow(GetDlgItem(dialog, KVCDXPROG_TIME), SW_SHOW);
      // The creation parameter is the caller's showCancel value, handed through unchanged.
      ShowWindow(GetDlgItem(dialog, IDCANCEL), lParam ? SW_SHOW : SW_HIDE);
      KvWndCenter(dialog, GetParent(dialog), nullptr, 0x8001);
      return 1;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        ProgressDlgState* s = ProgDlgState(dialog);
        if (!s || s->cancel) return 1;
        if (s->cancelQuestion) {
          WCHAR question[256];
          CdxString(s->cancelQuestion, question, 256);
          if (KvMessageBox(nullptr, question, KvCdx_Caption(), 0x114) != IDYES) return 1;
        }
        // Only the flag changes here. The window stays open until the operation notices the flag
        // and destroys it.
        s->cancel = TRUE;
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace

HWND ProgressDlg_Create(HWND owner, LPCWSTR title, LONG range, BOOL showCancel) {
  HKVLANG lang = KvCdx_Lang();
  // Uses the template of the language library when one is loaded, and otherwise the module's own;
  // both paths share the dialog procedure.
  HWND dialog = lang ? KvCreateDialogParam(lang, MAKEINTRESOURCEW(KVCDX_DLG_PROGRESS), owner, ProgressDlgProc, showCancel)
                     : CreateDialogParamW(KvCdx_Instance(), MAKEINTRESOURCEW(KVCDX_DLG_PROGRESS), owner,
                                          ProgressDlgProc, showCancel);
  if (!dialog) return nullptr;
  // Zeroed memory means no cancel, no question and positions at 0.
  auto* s = static_cast<ProgressDlgState*>(calloc(1, sizeof(ProgressDlgState)));
  if (!s) {
    // A window without state would report itself cancelled from the start, so it isn't handed out.
    DestroyWindow(dialog);
    return nullptr;
  }
  s->dialog = dialog;
  s->range = range;
  // The buffer bar counts in percent until ProgressDlg_SetBufferRange gives it another range.
  s->bufferRange = 100;
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
  SetDlgItemTextW(dialog, KVCDXPROG_TITLE, title ? title : u"");
  HWND bar = GetDlgItem(dialog, KVCDXPROG_BAR);
  SetWindowTextW(bar, u"");
  SendMessageW(bar, KVDBM_SETMAX, 1, range);
  return dialog;
}

BOOL ProgressDlg_SetPos(HWND dialog, LONG position) {
  ProgressDlgState* s = ProgDlgState(dialog);
  // A missing state counts as cancelled, so an operation polling this result ends instead of
  // running on without its window.
  if (!s) return TRUE;
  s->position = position;
  ProgDlgShowBar(dialog, KVCDXPROG_BAR, position, s->range);
  if (s->showRemaining) {
    WCHAR text[16];
    KvPrintF(text, 16, u"%u", static_cast<unsigned>(s->range - position));
    SetDlgItemTextW(dialog, KVCDXPROG_TIME, text);
  }
  return s->cancel;
}

// Starts a new count in the same window. A cancel already requested survives and is returned.
BOOL ProgressDlg_SetRange(HWND dialog, LONG range) {
  ProgressDlgState* s = ProgDlgState(dialog);
  if (!s) return TRUE;
  s->position = 0;
  s->range = range;
  HWND bar = GetDlgItem(dialog, KVCDXPROG_BAR);
  // The position goes back first, so the bar never holds an old position beyond a smaller new
  // maximum, such as 80 when the range drops from 100 to 50.
  SendMessageW(bar, KVDBM_SETPOS, 0, 0);
  SendMessageW(bar, KVDBM_SETMAX, 1, range);
  return ProgressDlg_SetPos(dialog, 0);
}

// Returns the same flag as ProgressDlg_SetPos, so a loop that updates only the buffer bar still
// learns of Cancel.
BOOL ProgressDlg_SetBufferPos(HWND dialog, LONG position) {
  ProgressDlgState* s = ProgDlgState(dialog);
  if (!s) return TRUE;
  s->bufferPosition = position;
  ProgDlgShowBar(dialog, KVCDXPROG_BUFFER, position, s->bufferRange);
  return s->cancel;
}

// Works as ProgressDlg_SetRange does, on the buffer bar alone; the main bar keeps its position and
// range.
BOOL ProgressDlg_SetBufferRange(HWND dialog, LONG range) {
  ProgressDlgState* s = ProgDlgState(dialog);
  if (!s) return TRUE;
  s->bufferPosition = 0;
  s->bufferRange = range;
  HWND bar = GetDlgItem(dialog, KVCDXPROG_BUFFER);
  SendMessageW(bar, KVDBM_SETPOS, 0, 0);
  SendMessageW(bar, KVDBM_SETMAX, 1, range);
  return ProgressDlg_SetBufferPos(dialog, 0);
}

void ProgressDlg_ShowBuffer(HWND dialog, BOOL show) {
  ShowWindow(GetDlgItem(dialog, KVCDXPROG_BUFFERLABEL), show ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, KVCDXPROG_BUFFER), show ? SW_SHOW : SW_HIDE);
}

void ProgressDlg_ShowTime(HWND dialog, BOOL show) {
  ShowWindow(GetDlgItem(dialog, KVCDXPROG_TIMELABEL), show ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, KVCDXPROG_TIME), show ? SW_SHOW : SW_HIDE);
}

void ProgressDlg_SetTitle(HWND dialog, LPCWSTR text) { SetDlgItemTextW(dialog, KVCDXPROG_TITLE, text); }
void ProgressDlg_SetTimeText(HWND dialog, LPCWSTR text) { SetDlgItemTextW(dialog, KVCDXPROG_TIME, text); }

BOOL ProgressDlg_GetCancel(HWND dialog) {
  ProgressDlgState* s = ProgDlgState(dialog);
  return s ? s->cancel : TRUE;
}

// Lets the same window serve another operation. The cancel question, if set, stays in force.
void ProgressDlg_ResetCancel(HWND dialog) {
  if (ProgressDlgState* s = ProgDlgState(dialog)) s->cancel = FALSE;
}

void ProgressDlg_SetAnimation(HWND dialog, UINT clip) {
  HWND animation = GetDlgItem(dialog, KVCDXPROG_ANIMATION);
  // Opening with a null name closes the clip shown before, so the next open starts from an empty
  // control.
  SendMessageW(animation, ACM_OPENW, 0, 0);
  SendMessageW(animation, ACM_OPENW, reinterpret_cast<WPARAM>(KvCdx_Instance()),
               reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(clip)));
  // A repeat count of -1 loops without end; the low word 0 is the first frame and the high word
  // 0xFFFF means the last.
  SendMessageW(animation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF));
}

// Passing 0 removes the question, and Cancel then counts at once.
void ProgressDlg_SetCancelQuestion(HWND dialog, UINT stringId) {
  if (ProgressDlgState* s = ProgDlgState(dialog)) s->cancelQuestion = stringId;
}

void ProgressDlg_Destroy(HWND dialog) {
  if (!dialog) return;
  // Closes the clip while its control still exists.
  SendMessageW(GetDlgItem(dialog, KVCDXPROG_ANIMATION), ACM_OPENW, 0, 0);
  ProgressDlgState* s = ProgDlgState(dialog);
  // Detached before it is freed: messages sent while the window is being destroyed then find no
  // state instead of freed memory.
  SetWindowLongPtrW(dialog, DWLP_USER, 0);
  free(s);
  DestroyWindow(dialog);
}
