// The Tempo/Key/Time Signature Change dialog and the Custom Time Signature
// dialog. The change dialog is modeless but runs its own loop, so a second
// call while it is open closes it instead of stacking another.
#include <algorithm>
#include <cmath>

#include "host/services.h"
#include "platform/memory.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/scrollbar.h"
#include "platform/window/sysmessages.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "project/project_edits.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/dlgtemplate.h"
#include "tracks/keytext.h"
#include "tracks/tempomap.h"
#include "trackview/tempobar.h"
#include "trackview/timedlgs.h"
#include "trackview/trackview.h"

namespace {

constexpr DWORD kTempoDlgSpinStyle = 0x0001;  // a vertical scroll bar as the spinner
// Steps in thousandths of BPM: an arrow click moves the tempo by 1 BPM, a page click by 4.
constexpr LONG kTempoDlgTempoLine = 1000, kTempoDlgTempoPage = 4000;
constexpr LONG kTempoDlgBeatsLine = 1, kTempoDlgBeatsPage = 4;
constexpr int kTempoDlgTextChars = 64;
// The order matters: TempoDlg_FillSignature preselects row 2, which is the 4, before it looks for
// a match.
constexpr WORD kTempoDlgBeatValues[] = {1, 2, 4, 8, 16, 32};
constexpr LPCWSTR kTempoDlgReWired = u"ReWired";
constexpr WORD kTempoDlgHelp = 9;  // the Help button's standard id

// State of the change dialog, reset by TempoDlg_Run at each start. The start values are what the
// event held when the dialog opened; result is written on OK and compared with them after the
// window is gone.
struct TempoDlgState {
  HWND dialog = nullptr;
  tKVTRACKVIEW* view = nullptr;
  int index = -1;
  BOOL undo = FALSE;
  KvTarn_TempoEvent change{};
  DWORD startTempo = 0, startKey = 0, startSig = 0;
  LONG spinLow = 0, spinHigh = 0;  // thousandths of BPM
  // Covers more than the window's life: set before the window is created and cleared after the new
  // values are applied, while dialog turns null as soon as the window is destroyed.
  bool open = false;
  bool rewired = false;
  tKVTEMPOEDIT result{};
};
TempoDlgState g_tempoDlg;

// The signature is both the starting value and, after OK, the result. When rewired is set it stays
// as it was given.
struct TimeSigDlgState {
  HWND dialog = nullptr;
  DWORD signature = 0;
  bool rewired = false;
};
TimeSigDlgState g_timeSigDlg;

HWND g_timeDlgOpen = nullptr;  // the signature dialog while it runs

bool TempoDlg_ReWired() { return Host_HasMode(APPMODE_REWIRE_DEVICE); }

#define TEMPODLG_TEXT(s) reinterpret_cast<UINT_PTR>(s)

// The 13 in the descriptor counts the entries of the control table. The beat value label stands
// right before its list so that its mnemonic leads there.
LPDLGTEMPLATEW TempoDlg_Layout() {
  static const tKVDLGCTLDESC c[] = {
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 7, 100, 10, KVTEMPODLG_HASKEY, KVDLG_BUTTON,
       TEMPODLG_TEXT(u"&Key change:")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 110, 6, 60, 120, KVTEMPODLG_KEYLIST,
       KVDLG_COMBOBOX, 0},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 25, 100, 10, KVTEMPODLG_HASTEMPO, KVDLG_BUTTON,
       TEMPODLG_TEXT(u"&Tempo change (BPM):")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 110, 24, 50, 12, KVTEMPODLG_TEMPO,
       KVDLG_EDIT, 0},
      {WS_CHILD | WS_VISIBLE | kTempoDlgSpinStyle, 0, 160, 24, 10, 12, KVTEMPODLG_TEMPOSPIN, KVDLG_SCROLLBAR, 0},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 43, 100, 10, KVTEMPODLG_HASSIG, KVDLG_BUTTON,
       TEMPODLG_TEXT(u"Time &Signature change:")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 110, 42, 50, 12, KVTEMPODLG_BEATS,
       KVDLG_EDIT, 0},
      {WS_CHILD | WS_VISIBLE | kTempoDlgSpinStyle, 0, 160, 42, 10, 12, KVTEMPODLG_BEATSSPIN, KVDLG_SCROLLBAR, 0},
      {WS_CHILD | WS_VISIBLE, 0, 17, 61, 90, 8, 0xFFFF, KVDLG_STATIC, TEMPODLG_TEXT(u"Beat &value:")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 110, 60, 60, 100,
       KVTEMPODLG_BEATVALUE, KVDLG_COMBOBOX, 0},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 7, 82, 50, 14, IDOK, KVDLG_BUTTON,
       TEMPODLG_TEXT(u"OK")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 63, 82, 50, 14, IDCANCEL, KVDLG_BUTTON, TEMPODLG_TEXT(u"Cancel")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 119, 82, 50, 14, kTempoDlgHelp, KVDLG_BUTTON, TEMPODLG_TEXT(u"Help")},
  };
  const tKVDLGDESC d{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 13, 0, 0, 177, 103, 0, 0, 0, 0, 0};
  return KvCreateDialogTemplate(KVLANG_KERNEL, &d, c);
}

// Reuses the control ids of the change dialog for beats, spinner and beat value, which is what
// lets the TempoDlg_ helpers for the signature serve both windows.
LPDLGTEMPLATEW TimeSigDlg_Layout() {
  static const tKVDLGCTLDESC c[] = {
      {WS_CHILD | WS_VISIBLE, 0, 7, 9, 90, 8, 0xFFFF, KVDLG_STATIC, TEMPODLG_TEXT(u"&Beats per measure:")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 100, 7, 40, 12, KVTEMPODLG_BEATS,
       KVDLG_EDIT, 0},
      {WS_CHILD | WS_VISIBLE | kTempoDlgSpinStyle, 0, 140, 7, 10, 12, KVTEMPODLG_BEATSSPIN, KVDLG_SCROLLBAR, 0},
      {WS_CHILD | WS_VISIBLE, 0, 7, 27, 90, 8, 0xFFFF, KVDLG_STATIC, TEMPODLG_TEXT(u"Beat &value:")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 100, 25, 50, 100,
       KVTEMPODLG_BEATVALUE, KVDLG_COMBOBOX, 0},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 46, 46, 50, 14, IDOK, KVDLG_BUTTON,
       TEMPODLG_TEXT(u"OK")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 100, 46, 50, 14, IDCANCEL, KVDLG_BUTTON, TEMPODLG_TEXT(u"Cancel")},
  };
  const tKVDLGDESC d{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 7, 0, 0, 157, 67, 0, 0, 0, 0, 0};
  return KvCreateDialogTemplate(KVLANG_KERNEL, &d, c);
}

// The window comes back hidden, as the templates lack WS_VISIBLE, so the callers can centre it
// before showing it. WM_INITDIALOG has already run by the time this returns. Null means that the
// template or the window failed.
HWND TempoDlg_Create(LPDLGTEMPLATEW (*layout)(), HWND owner, DLGPROC proc) {
  LPDLGTEMPLATEW tmpl = layout();
  if (!tmpl) return nullptr;
  HWND dialog = CreateDialogIndirectParamW(nullptr, tmpl, owner, proc, 0);
  GlobalFree(tmpl);
  return dialog;
}

void TempoDlg_Centre(HWND dialog) {
  HWND frame = Host_FrameWindow();
  RECT outer{}, box{};
  if (!frame || !GetWindowRect(frame, &outer) || !GetWindowRect(dialog, &box)) return;
  // Equal margins on both sides: a frame from x = 100 to 1100 and a dialog 300 wide give (100 +
  // 1100 - 300) / 2 = 450, which leaves 350 left and right.
  const int w = box.right - box.left, h = box.bottom - box.top;
  SetWindowPos(dialog, nullptr, (outer.left + outer.right - w) / 2, (outer.top + outer.bottom - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
}

void TempoDlg_SetInt(HWND dialog, UINT id, LONG value) {
  WCHAR text[kTempoDlgTextChars];
  KvPrintF(text, kTempoDlgTextChars, u"%d", value);
  SetDlgItemTextW(dialog, static_cast<int>(id), text);
}

// The fallback is for text that gives no number. The clamp is applied last, so it covers the
// fallback as well as a typed value.
LONG TempoDlg_ReadBeats(HWND dialog, LONG fallback) {
  WCHAR text[kTempoDlgTextChars] = {};
  GetDlgItemTextW(dialog, KVTEMPODLG_BEATS, text, kTempoDlgTextChars);
  return TimeDlg_ClampBeats(static_cast<LONG>(TimeDlg_ParseNumber(text, fallback)));
}

// Beats, spinner and beat value as both dialogs show them.
void TempoDlg_FillSignature(HWND dialog, DWORD signature, bool rewired) {
  HWND values = GetDlgItem(dialog, KVTEMPODLG_BEATVALUE);
  // The list is a drop-down without an edit part, so it can show the word only as a selected row.
  // That row gets no beat value as item data; callers must not read a signature back in this mode.
  if (rewired) {
    SetDlgItemTextW(dialog, KVTEMPODLG_BEATS, kTempoDlgReWired);
    SendMessageW(values, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kTempoDlgReWired));
    SendMessageW(values, CB_SETCURSEL, 0, 0);
    return;
  }
  // The low word holds the beats and the high word the beat value: 6/8 shows 6 and selects the row
  // of the 8, while a beat value that is not listed leaves the 4 selected.
  TempoDlg_SetInt(dialog, KVTEMPODLG_BEATS, TimeDlg_ClampBeats(LOWORD(signature)));
  LRESULT chosen = 2;  // quarters unless the signature names another value
  for (WORD v : kTempoDlgBeatValues) {
    WCHAR text[8];
    KvPrintF(text, 8, u"%d", static_cast<LONG>(v));
    const LRESULT row = SendMessageW(values, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // The value travels with the row, so TempoDlg_ReadSignature needs neither the row order nor
    // the text.
    SendMessageW(values, CB_SETITEMDATA, static_cast<WPARAM>(row), v);
    if (v == HIWORD(signature)) chosen = row;
  }
  SendMessageW(values, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

DWORD TempoDlg_ReadSignature(HWND dialog, DWORD fallback) {
  const LONG beats = TempoDlg_ReadBeats(dialog, LOWORD(fallback));
  HWND values = GetDlgItem(dialog, KVTEMPODLG_BEATVALUE);
  const LRESULT row = SendMessageW(values, CB_GETCURSEL, 0, 0);
  LRESULT unit = row >= 0 ? SendMessageW(values, CB_GETITEMDATA, static_cast<WPARAM>(row), 0) : 0;
  // Reached when no row is selected or its data can't be read. The fallback's own beat value is
  // used first, then 4: with a fallback of 6/8 the unit is 8.
  if (unit <= 0) unit = HIWORD(fallback) ? HIWORD(fallback) : 4;
  return KVTEMPO_TIMESIG(beats, unit);
}

void TempoDlg_StepBeats(HWND dialog, WORD code, DWORD fallback) {
  // Up raises the count and down lowers it. Other scroll codes, such as the one that ends a
  // scroll, give a delta of 0 and merely rewrite the field with the clamped number.
  const LONG delta = code == SB_LINEUP     ? kTempoDlgBeatsLine
                     : code == SB_LINEDOWN ? -kTempoDlgBeatsLine
                     : code == SB_PAGEUP   ? kTempoDlgBeatsPage
                     : code == SB_PAGEDOWN ? -kTempoDlgBeatsPage
                                           : 0;
  const LONG before = TempoDlg_ReadBeats(dialog, LOWORD(fallback));
  TempoDlg_SetInt(dialog, KVTEMPODLG_BEATS, TimeDlg_Step(before, delta, 1, 99));
}

// Works in whole thousandths so that stepping adds no rounding drift: "120.5" becomes 120500. The
// result is held between spinLow and spinHigh, which TempoDlg_Init must have set first.
LONG TempoDlg_ReadMilliBpm(HWND dialog) {
  WCHAR text[kTempoDlgTextChars] = {};
  GetDlgItemTextW(dialog, KVTEMPODLG_TEMPO, text, kTempoDlgTextChars);
  const double bpm = TimeDlg_ParseNumber(text, Tempo_UsPerQuarterToBpm(g_tempoDlg.startTempo));
  return static_cast<LONG>(std::clamp<LONGLONG>(std::llround(bpm * 1000.0), LONGLONG{g_tempoDlg.spinLow},
                                      LONGLONG{g_tempoDlg.spinHigh}));
}

void TempoDlg_ShowMilliBpm(HWND dialog, LONG milli) {
  WCHAR text[kTempoDlgTextChars];
  // The zero padding carries the value: 120005 has to read "120.005", as without it the text would
  // be "120.5".
  KvPrintF(text, kTempoDlgTextChars, u"%d.%03d", milli / 1000, milli % 1000);
  SetDlgItemTextW(dialog, KVTEMPODLG_TEMPO, text);
}

void TempoDlg_StepTempo(HWND dialog, WORD code) {
  const LONG delta = code == SB_LINEUP     ? kTempoDlgTempoLine
                     : code == SB_LINEDOWN ? -kTempoDlgTempoLine
                     : code == SB_PAGEUP   ? kTempoDlgTempoPage
                     : code == SB_PAGEDOWN ? -kTempoDlgTempoPage
                                           : 0;
  // Steps from the text in the field, so a number just typed is the base: "120.25" and one arrow
  // up show "121.250".
  const LONG now = TempoDlg_ReadMilliBpm(dialog);
  TempoDlg_ShowMilliBpm(dialog, TimeDlg_Step(now, delta, g_tempoDlg.spinLow, g_tempoDlg.spinHigh));
}

// Brings the input fields in line with the check boxes, so it has to run after the boxes are set
// and again on each click. The key list depends on its box alone; tempo and signature fields stay
// disabled in ReWire mode.
void TempoDlg_Enable(HWND dialog) {
  const auto on = [dialog](UINT box) { return IsDlgButtonChecked(dialog, static_cast<int>(box)) == BST_CHECKED; };
  const bool rewired = g_tempoDlg.rewired;
  EnableWindow(GetDlgItem(dialog, KVTEMPODLG_KEYLIST), on(KVTEMPODLG_HASKEY));
  for (UINT id : {KVTEMPODLG_TEMPO, KVTEMPODLG_TEMPOSPIN})
    EnableWindow(GetDlgItem(dialog, static_cast<int>(id)), !rewired && on(KVTEMPODLG_HASTEMPO));
  for (UINT id : {KVTEMPODLG_BEATS, KVTEMPODLG_BEATSSPIN, KVTEMPODLG_BEATVALUE})
    EnableWindow(GetDlgItem(dialog, static_cast<int>(id)), !rewired && on(KVTEMPODLG_HASSIG));
}

// Runs inside window creation, so TempoDlg_Run must have set the view and the event copy before.
// Fills the controls from the event and sets the limits that the tempo helpers use later.
void TempoDlg_Init(HWND dialog) {
  TempoDlgState& s = g_tempoDlg;
  s.dialog = dialog;
  KvDlgInitFont(dialog, nullptr);
  SetWindowTextW(dialog, u"Tempo/Key/Time Signature Change");
  const KvTarn_TempoMap* map = Project_GetTempoMap(s.view->project);
  const KvTarn_TempoEvent& e = s.change;
  // A part the event doesn't carry is 0. The value in force at its tick is shown instead, so that
  // ticking the box starts from the current key, tempo or signature.
  const DWORD key = e.key ? e.key : TempoMapGetKeyAt(map, e.tick);
  const DWORD tempo = e.tempo ? e.tempo : TempoMapGetTempoAt(map, e.tick);
  const DWORD sig = e.timeSignature ? e.timeSignature : TempoMapGetTimeSigAt(map, e.tick, nullptr);
  s.rewired = TempoDlg_ReWired();

  CheckDlgButton(dialog, KVTEMPODLG_HASKEY, e.key ? BST_CHECKED : BST_UNCHECKED);
  HWND keys = GetDlgItem(dialog, KVTEMPODLG_KEYLIST);
  WCHAR text[kTempoDlgTextChars];
  KeyToText(text, kTempoDlgTextChars, KVTEMPO_NOKEY);
  LRESULT row = SendMessageW(keys, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  SendMessageW(keys, CB_SETITEMDATA, static_cast<WPARAM>(row), KVTEMPO_NOKEY);
  // Row 0 is the "no key" entry added above; it stays selected when the key is none of the twelve
  // values 48 to 59.
  LRESULT chosen = 0;
  for (DWORD k = 48; k <= 59; ++k) {
    KeyToText(text, kTempoDlgTextChars, k);
    row = SendMessageW(keys, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(keys, CB_SETITEMDATA, static_cast<WPARAM>(row), k);
    if (k == key) chosen = row;
  }
  SendMessageW(keys, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);

  s.spinLow = static_cast<LONG>(std::llround(Tempo_RangeLow() * 1000.0));
  // The upper limit is kept from falling below the lower one because std::clamp in
  // TempoDlg_ReadMilliBpm requires ordered bounds.
  s.spinHigh = std::max(s.spinLow, static_cast<LONG>(std::llround(Tempo_RangeHigh() * 1000.0)));
  CheckDlgButton(dialog, KVTEMPODLG_HASTEMPO, e.tempo && !s.rewired ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, KVTEMPODLG_HASSIG, e.timeSignature && !s.rewired ? BST_CHECKED : BST_UNCHECKED);
  if (s.rewired) {
    SetDlgItemTextW(dialog, KVTEMPODLG_TEMPO, kTempoDlgReWired);
    EnableWindow(GetDlgItem(dialog, KVTEMPODLG_HASTEMPO), FALSE);
    EnableWindow(GetDlgItem(dialog, KVTEMPODLG_HASSIG), FALSE);
  } else {
    // The map keeps tempo as microseconds per quarter note: 500000 is 120 BPM, hence 120000 here
    // and "120.000" in the field.
    const LONG milli = static_cast<LONG>(std::llround(Tempo_UsPerQuarterToBpm(tempo) * 1000.0));
    TempoDlg_ShowMilliBpm(dialog, milli);
  }
  TempoDlg_FillSignature(dialog, sig, s.rewired);
  TempoDlg_Enable(dialog);
  // The focus goes to the first part the event has, in the order key, tempo, signature.
  const UINT focus = e.key ? KVTEMPODLG_KEYLIST : e.tempo ? KVTEMPODLG_TEMPO : KVTEMPODLG_BEATS;
  SetFocus(GetDlgItem(dialog, static_cast<int>(focus)));
}

// The dialog's values on OK: unchecked parts are no change.
tKVTEMPOEDIT TempoDlg_Read(HWND dialog) {
  const TempoDlgState& s = g_tempoDlg;
  const auto on = [dialog](UINT box) { return IsDlgButtonChecked(dialog, static_cast<int>(box)) == BST_CHECKED; };
  // Starts as all zeros, so a part whose box is unchecked stays 0.
  tKVTEMPOEDIT v{};
  if (on(KVTEMPODLG_HASTEMPO) && !s.rewired)
    v.tempo = TempoDlg_TempoFromBpm(TempoDlg_ReadMilliBpm(dialog) / 1000.0, Tempo_RangeLow(), Tempo_RangeHigh());
  if (on(KVTEMPODLG_HASKEY)) {
    HWND keys = GetDlgItem(dialog, KVTEMPODLG_KEYLIST);
    const LRESULT row = SendMessageW(keys, CB_GETCURSEL, 0, 0);
    // The key is taken from the row's item data, not its position, since the "no key" row shifts
    // the others by one.
    v.key = row >= 0 ? static_cast<DWORD>(SendMessageW(keys, CB_GETITEMDATA, static_cast<WPARAM>(row), 0))
                     : KVTEMPO_NOKEY;
  }
  // An event that had no signature offers no fallback for unreadable fields, so 4/4 stands in.
  if (on(KVTEMPODLG_HASSIG) && !s.rewired) v.timeSignature = TempoDlg_ReadSignature(dialog, s.startSig ? s.startSig : KVTEMPO_TIMESIG(4, 4));
  return v;
}

INT_PTR CALLBACK TempoDlg_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // FALSE tells the dialog manager to keep the focus TempoDlg_Init has chosen; TRUE would move
    // it to the first control.
    case WM_INITDIALOG: TempoDlg_Init(dialog); return FALSE;
    case WM_ACTIVATE: Host_SetModalHookWindow(LOWORD(wParam) == WA_INACTIVE ? nullptr : dialog); return FALSE;
    case WM_VSCROLL:
      // Both spinners send the same message and differ in the handle passed in lParam.
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, KVTEMPODLG_BEATSSPIN))
        TempoDlg_StepBeats(dialog, LOWORD(wParam), g_tempoDlg.startSig);
      else
        TempoDlg_StepTempo(dialog, LOWORD(wParam));
      return TRUE;
    // From here on TempoDlg_Window returns null, and a further TempoDlg_Run has no stale handle to
    // end.
    case WM_DESTROY: g_tempoDlg.dialog = nullptr; return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case KVTEMPODLG_HASKEY:
        case KVTEMPODLG_HASTEMPO:
        // These boxes toggle themselves before the click is reported, so TempoDlg_Enable already
        // sees the new state.
        case KVTEMPODLG_HASSIG: TempoDlg_Enable(dialog); return TRUE;
        case IDOK:
          // The controls have to be read before the loop ends, because TempoDlg_Run destroys the
          // window before it looks at the result.
          g_tempoDlg.result = TempoDlg_Read(dialog);
          Host_EndModalWindow(dialog, IDOK);
          return TRUE;
        case IDCANCEL: Host_EndModalWindow(dialog, IDCANCEL); return TRUE;
        case kTempoDlgHelp: KvHelp_ContextHelp(KVHELP_HTMLHELP, dialog, KVTEMPODLG_ID, HH_HELP_CONTEXT, nullptr); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

INT_PTR CALLBACK TimeSigDlg_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      g_timeSigDlg.dialog = dialog;
      KvDlgInitFont(dialog, nullptr);
      SetWindowTextW(dialog, u"Custom Time Signature");
      TempoDlg_FillSignature(dialog, g_timeSigDlg.signature, g_timeSigDlg.rewired);
      return TRUE;
    case WM_ACTIVATE: Host_SetModalHookWindow(LOWORD(wParam) == WA_INACTIVE ? nullptr : dialog); return FALSE;
    case WM_VSCROLL:
      // In ReWire mode the field holds a word instead of a number, and a step would overwrite it
      // with digits.
      if (!g_timeSigDlg.rewired && reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, KVTEMPODLG_BEATSSPIN))
        TempoDlg_StepBeats(dialog, LOWORD(wParam), g_timeSigDlg.signature);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          if (!g_timeSigDlg.rewired) g_timeSigDlg.signature = TempoDlg_ReadSignature(dialog, g_timeSigDlg.signature);
          Host_EndModalWindow(dialog, IDOK);
          return TRUE;
        case IDCANCEL: Host_EndModalWindow(dialog, IDCANCEL); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

}  // namespace

BOOL TempoDlg_IsOpen() { return g_tempoDlg.open; }
HWND TempoDlg_Window() { return g_tempoDlg.dialog; }

// Edits the tempo event at index. S_OK means that OK was chosen, not that anything changed: equal
// values are not applied. A call during an open dialog ends that dialog, and the earlier call then
// returns from its loop and cleans up.
HRESULT TempoDlg_Run(tKVTRACKVIEW* view, int index, BOOL undo) {
  TempoDlgState& s = g_tempoDlg;
  if (s.open) {
    if (s.dialog) Host_EndModalWindow(s.dialog, IDCANCEL);
    return KVERR_CANCELLED;
  }
  KvTarn_TempoMap* map = view && view->project ? Project_GetTempoMap(view->project) : nullptr;
  if (!map || !map->events || index < 0 || index >= map->events->count) return KVERR_CANCELLED;
  s = TempoDlgState{};
  s.view = view;
  s.index = index;
  s.undo = undo;
  // A copy, so the dialog doesn't point into the event array while its loop lets other messages
  // run.
  s.change = static_cast<const KvTarn_TempoEvent*>(map->events->items)[index];
  s.startTempo = s.change.tempo;
  s.startKey = s.change.key;
  s.startSig = s.change.timeSignature;
  s.open = true;
  // Remembered before the dialog takes the focus, so that it can go back to the exact window that
  // had it.
  HWND focus = GetFocus();
  HWND dialog = TempoDlg_Create(TempoDlg_Layout, Host_FrameWindow(), TempoDlg_Proc);
  if (!dialog) {
    s.open = false;
    return KVERR_WINDOWCREATE;
  }
  TempoDlg_Centre(dialog);
  ShowWindow(dialog, SW_SHOW);
  const LONG answer = Host_RunModalWindow(dialog);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (focus && IsWindow(focus)) SetFocus(focus);
  HRESULT hr = KVERR_CANCELLED;
  if (answer == IDOK) {
    hr = S_OK;
    const tKVTEMPOEDIT& v = s.result;
    // Applied after the window is gone and the focus restored, with open still set, so a call
    // arriving meanwhile is turned away instead of resetting the state in use.
    if (v.tempo != s.startTempo || v.key != s.startKey || v.timeSignature != s.startSig)
      TempoBar_ApplyValues(view, index, v, undo);
  }
  s.open = false;
  s.view = nullptr;
  return hr;
}

// Unlike TempoDlg_Run, a second call is refused and leaves the open dialog alone. A window that
// can't be created is reported as a cancel, and *out is written on OK only.
HRESULT TimeSigDlg_Run(HWND parent, DWORD timeSignature, DWORD* out) {
  if (!out || g_timeDlgOpen) return KVERR_CANCELLED;
  g_timeSigDlg = TimeSigDlgState{};
  // A signature of 0 starts the dialog at 4/4.
  g_timeSigDlg.signature = timeSignature ? timeSignature : KVTEMPO_TIMESIG(4, 4);
  g_timeSigDlg.rewired = TempoDlg_ReWired();
  HWND dialog = TempoDlg_Create(TimeSigDlg_Layout, parent, TimeSigDlg_Proc);
  if (!dialog) return KVERR_CANCELLED;
  g_timeDlgOpen = dialog;
  TempoDlg_Centre(dialog);
  ShowWindow(dialog, SW_SHOW);
  const LONG answer = Host_RunModalWindow(dialog);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  g_timeDlgOpen = nullptr;
  if (parent && IsWindow(parent)) SetFocus(parent);
  if (answer != IDOK) return KVERR_CANCELLED;
  *out = g_timeSigDlg.rewired ? timeSignature : g_timeSigDlg.signature;
  return S_OK;
}
