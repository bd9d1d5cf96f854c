// The Insert Time and Fit to Time dialogs: an amount of time to insert in
// the view's time format, and a new project length turned into a tempo
// scale factor the project's tempo range allows.
#include <algorithm>
#include <cmath>

#include "host/services.h"
#include "platform/memory.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "platform/window/message.h"
#include "platform/window/sysmessages.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "project/project.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/timetext.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/dlgtemplate.h"
#include "tracks/tempomap.h"
#include "trackview/timedlgs.h"
#include "trackview/trackview.h"

namespace {

// Capacity, in characters, of each time text in these two dialogs. The larger label and question
// buffers below are sized as multiples of it, so they grow with it.
constexpr int kTimeDlgLengthChars = 96;
constexpr LONG kTimeDlgLengthTimeFormat = 1;  // hours, minutes, seconds and milliseconds

// Carries the amount into the dialog and back out. InsertTimeDlg_Run fills it before the window
// exists, since WM_INITDIALOG already shows it, and reads it again once the loop has ended with
// OK.
struct InsertTimeDlgState {
  tKVTRACKVIEW* view = nullptr;
  LONGLONG amount = 0;
};
InsertTimeDlgState g_insertTimeDlg;

// Same role for Fit to Time: the allowed bounds, the length being edited and the format that both
// shows and parses it. It is still needed after the window is gone, when the clamped question is
// worded.
struct FitToTimeDlgState {
  tKVTRACKVIEW* view = nullptr;
  tKVFITTOTIME fit{};
  LONGLONG length = 0;
  _kvposfmt format{};
};
FitToTimeDlgState g_fitToTimeDlg;

// Set while either dialog of this file runs. Both Run functions refuse to start when it is set,
// because the state above has room for one dialog at a time.
HWND g_timeDlgLengthWindow = nullptr;

#define TIMEDLGLEN_TEXT(s) reinterpret_cast<UINT_PTR>(s)

// The label comes right before the edit field so that its Alt+A mnemonic moves the focus there.
// The 4 in the descriptor is the number of entries in the control table and must change with it.
LPDLGTEMPLATEW InsertTimeDlg_Layout() {
  static const tKVDLGCTLDESC c[] = {
      {WS_CHILD | WS_VISIBLE, 0, 7, 9, 100, 8, 0xFFFF, KVDLG_STATIC, TIMEDLGLEN_TEXT(u"&Amount of time to insert:")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 110, 7, 80, 12, KVINSERTTIMEDLG_AMOUNT,
       KVDLG_EDIT, 0},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 86, 27, 50, 14, IDOK, KVDLG_BUTTON,
       TIMEDLGLEN_TEXT(u"OK")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 140, 27, 50, 14, IDCANCEL, KVDLG_BUTTON, TIMEDLGLEN_TEXT(u"Cancel")},
  };
  const tKVDLGDESC d{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 4, 0, 0, 197, 48, 0, 0, 0, 0, 0};
  return KvCreateDialogTemplate(KVLANG_KERNEL, &d, c);
}

// The label has an id and no text here because it names the allowed range, which FitToTimeDlg_Init
// writes once the bounds are known.
LPDLGTEMPLATEW FitToTimeDlg_Layout() {
  static const tKVDLGCTLDESC c[] = {
      {WS_CHILD | WS_VISIBLE, 0, 7, 7, 200, 8, KVFITTOTIMEDLG_LABEL, KVDLG_STATIC, 0},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 7, 18, 200, 12, KVFITTOTIMEDLG_LENGTH,
       KVDLG_EDIT, 0},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 103, 38, 50, 14, IDOK, KVDLG_BUTTON,
       TIMEDLGLEN_TEXT(u"OK")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 157, 38, 50, 14, IDCANCEL, KVDLG_BUTTON, TIMEDLGLEN_TEXT(u"Cancel")},
  };
  const tKVDLGDESC d{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 4, 0, 0, 214, 59, 0, 0, 0, 0, 0};
  return KvCreateDialogTemplate(KVLANG_KERNEL, &d, c);
}

// A program string, or the text it stands for when the language has none.
LPCWSTR TimeDlgLength_String(UINT id, LPCWSTR fallback) {
  LPCWSTR s = Host_String(id);
  return s && *s ? s : fallback;
}

// Shared run of both dialogs: builds the window, then loops in Host_RunModalWindow until the
// dialog procedure calls Host_EndModalWindow. A template or window that can't be created answers
// IDCANCEL, so callers need to test for IDOK alone.
LONG TimeDlgLength_Run(LPDLGTEMPLATEW (*layout)(), HWND parent, DLGPROC proc) {
  LPDLGTEMPLATEW tmpl = layout();
  if (!tmpl) return IDCANCEL;
  HWND dialog = CreateDialogIndirectParamW(nullptr, tmpl, parent, proc, 0);
  // The template is no longer needed once the window has been created, and the layout functions
  // leave freeing it to this one.
  GlobalFree(tmpl);
  if (!dialog) return IDCANCEL;
  g_timeDlgLengthWindow = dialog;
  ShowWindow(dialog, SW_SHOW);
  const LONG answer = Host_RunModalWindow(dialog);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  g_timeDlgLengthWindow = nullptr;
  if (parent && IsWindow(parent)) SetFocus(parent);
  return answer;
}

void InsertTimeDlg_Show(HWND dialog) {
  WCHAR text[kTimeDlgLengthChars];
  tKVTRACKVIEW* view = g_insertTimeDlg.view;
  // The format must be the one InsertTimeDlg_Read parses with, including the 5 used without a
  // view, or the shown text would be read back as another amount.
  TrackView_TicksToText(view, text, g_insertTimeDlg.amount, view ? view->posFormat.format : 5, 0);
  SetDlgItemTextW(dialog, KVINSERTTIMEDLG_AMOUNT, text);
}

// The typed amount, kept and shown again in canonical form when it changed.
void InsertTimeDlg_Read(HWND dialog) {
  WCHAR text[kTimeDlgLengthChars] = {};
  GetDlgItemTextW(dialog, KVINSERTTIMEDLG_AMOUNT, text, kTimeDlgLengthChars);
  tKVTRACKVIEW* view = g_insertTimeDlg.view;
  const LONGLONG typed = TrackView_TextToTicks(view, text, view ? view->posFormat.format : 5);
  // A negative result is not taken: the last accepted amount stays in force, and the field keeps
  // what was typed.
  if (typed < 0) return;
  if (typed != g_insertTimeDlg.amount) {
    g_insertTimeDlg.amount = typed;
    InsertTimeDlg_Show(dialog);
  }
}

INT_PTR CALLBACK InsertTimeDlg_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      KvDlgInitFont(dialog, nullptr);
      SetWindowTextW(dialog, u"Insert Time");
      InsertTimeDlg_Show(dialog);
      return TRUE;
    // The hook window follows activation: set while this dialog is active, cleared when it loses
    // activation. FALSE lets the default handling of the message go on.
    case WM_ACTIVATE: Host_SetModalHookWindow(LOWORD(wParam) == WA_INACTIVE ? nullptr : dialog); return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case KVINSERTTIMEDLG_AMOUNT:
          if (HIWORD(wParam) == EN_KILLFOCUS) InsertTimeDlg_Read(dialog);
          return TRUE;
        case IDOK:
          // Pressing Enter triggers OK without taking the focus from the field, so no EN_KILLFOCUS
          // has stored the typed text yet.
          InsertTimeDlg_Read(dialog);
          Host_EndModalWindow(dialog, IDOK);
          return TRUE;
        case IDCANCEL: Host_EndModalWindow(dialog, IDCANCEL); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

int FitToTimeDlg_Text(LPWSTR out, LONGLONG time) {
  return KvNanoTimeToText(out, kTimeDlgLengthChars, &g_fitToTimeDlg.format, time, FALSE);
}

void FitToTimeDlg_Show(HWND dialog) {
  WCHAR text[kTimeDlgLengthChars];
  FitToTimeDlg_Text(text, g_fitToTimeDlg.length);
  SetDlgItemTextW(dialog, KVFITTOTIMEDLG_LENGTH, text);
}

void FitToTimeDlg_Read(HWND dialog) {
  WCHAR text[kTimeDlgLengthChars] = {};
  GetDlgItemTextW(dialog, KVFITTOTIMEDLG_LENGTH, text, kTimeDlgLengthChars);
  // Nothing is rejected here, unlike in InsertTimeDlg_Read. Whether the length can be reached is
  // decided after OK, by FitToTime_Factor.
  const LONGLONG typed = KvTextToNanoTimeToken(text, &g_fitToTimeDlg.format, FALSE, nullptr);
  if (typed != g_fitToTimeDlg.length) {
    g_fitToTimeDlg.length = typed;
    FitToTimeDlg_Show(dialog);
  }
}

void FitToTimeDlg_Init(HWND dialog) {
  KvDlgInitFont(dialog, nullptr);
  SetWindowTextW(dialog, u"Fit to Time");
  WCHAR low[kTimeDlgLengthChars], high[kTimeDlgLengthChars], label[2 * kTimeDlgLengthChars + 64];
  FitToTimeDlg_Text(low, g_fitToTimeDlg.fit.shortest);
  FitToTimeDlg_Text(high, g_fitToTimeDlg.fit.longest);
  // A translated label must keep two %s, shortest first. The buffer holds two full time texts plus
  // 64 characters for the words around them: 2 * 96 + 64 = 256.
  KvPrintF(label, 2 * kTimeDlgLengthChars + 64,
           TimeDlgLength_String(KVFITTOTIME_STR_LABEL, u"&New length (%s to %s):"), low, high);
  SetDlgItemTextW(dialog, KVFITTOTIMEDLG_LABEL, label);
  FitToTimeDlg_Show(dialog);
}

INT_PTR CALLBACK FitToTimeDlg_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: FitToTimeDlg_Init(dialog); return TRUE;
    case WM_ACTIVATE: Host_SetModalHookWindow(LOWORD(wParam) == WA_INACTIVE ? nullptr : dialog); return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case KVFITTOTIMEDLG_LENGTH:
          if (HIWORD(wParam) == EN_KILLFOCUS) FitToTimeDlg_Read(dialog);
          return TRUE;
        case IDOK:
          FitToTimeDlg_Read(dialog);
          Host_EndModalWindow(dialog, IDOK);
          return TRUE;
        case IDCANCEL: Host_EndModalWindow(dialog, IDCANCEL); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

}  // namespace

// Null when neither dialog of this file runs. The Custom Time Signature dialog keeps its own
// handle and is not reported here.
HWND TimeDlg_Window() { return g_timeDlgLengthWindow; }

// Returns 0 on OK and 1 otherwise, and leaves *ticks alone unless OK was chosen. An OK with zero
// ticks is possible, so the caller has to check the amount too.
int InsertTimeDlg_Run(HWND parent, tKVTRACKVIEW* view, LONGLONG* ticks) {
  if (!ticks || g_timeDlgLengthWindow) return 1;
  g_insertTimeDlg = InsertTimeDlgState{view, std::max<LONGLONG>(0, *ticks)};
  if (TimeDlgLength_Run(InsertTimeDlg_Layout, parent, InsertTimeDlg_Proc) != IDOK) return 1;
  *ticks = g_insertTimeDlg.amount;
  return 0;
}

// Returns 0 with *factor set when the length is accepted, else 1 with *factor untouched. The
// dialog only collects a length; the tempo limits are applied to it after it closes.
int FitToTimeDlg_Run(HWND parent, tKVTRACKVIEW* view, LONGLONG currentLength, double* factor) {
  if (!factor || g_timeDlgLengthWindow) return 1;
  FitToTimeDlgState& s = g_fitToTimeDlg;
  s = FitToTimeDlgState{};
  s.view = view;
  // BPM limits used when there is no project to ask.
  LONG low = 40, high = 300;
  if (view && view->project) TempoMapGetBpmRange(Project_GetTempoMap(view->project), &low, &high);
  FitToTime_Bounds(currentLength, low, high, &s.fit);
  s.length = currentLength;
  if (view) s.format = view->posFormat;
  // The rest of the view's position format is kept, but lengths here are always edited as time,
  // whatever the view itself displays.
  s.format.format = kTimeDlgLengthTimeFormat;
  if (TimeDlgLength_Run(FitToTimeDlg_Layout, parent, FitToTimeDlg_Proc) != IDOK) return 1;
  double chosen = 1.0;
  const int verdict = FitToTime_Factor(s.fit, s.length, &chosen);
  if (verdict == KVFITTOTIME_REFUSED) {
    Host_MessageBox(parent,
                    TimeDlgLength_String(KVFITTOTIME_STR_REFUSED,
                                         u"The project cannot be fit to the specified time as it requires a tempo "
                                         u"out of the allowed range."),
                    Host_DisplayName(), MB_OK | MB_ICONINFORMATION);
    return 1;
  }
  if (verdict == KVFITTOTIME_CLAMPED) {
    WCHAR asked[kTimeDlgLengthChars], given[kTimeDlgLengthChars], question[3 * kTimeDlgLengthChars + 256];
    FitToTimeDlg_Text(asked, s.length);
    // The length the clamped factor really gives: a current length of 1,000,000 with a factor of
    // 0.75 is offered as 750,000.
    FitToTimeDlg_Text(given, std::llround(static_cast<double>(currentLength) * chosen));
    KvPrintF(question, 3 * kTimeDlgLengthChars + 256,
             TimeDlgLength_String(KVFITTOTIME_STR_CLAMPED,
                                  u"The project cannot be fit to %s without exceeding allowed tempo.\n\nIf you "
                                  u"choose to continue, the length will be set to %s.\n\nWould you like to continue?"),
             asked, given);
    // Any answer but Yes ends the command like a cancel; the dialog does not come back for another
    // length.
    if (Host_MessageBox(parent, question, Host_DisplayName(), MB_YESNO | MB_ICONQUESTION) != IDYES) return 1;
  }
  *factor = chosen;
  return 0;
}
