// The Paste Repeat dialog: the count, the spacing (end to end or every so
// many units) and the unit, handed back to the track view's command.
#include "dialogs/pasterepeat.h"

#include <cmath>
#include <cstdio>

#include "dialogs/customlength.h"
#include "host/services.h"
#include "platform/win32.h"
#include "platform/window/dialog.h"
#include "platform/window/sysmessages.h"
#include "prefs/prefs.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/wndcenter.h"
#include "trackview/clipboard.h"

namespace {

// Runs the modal dialog that asks for a repeat count and a spacing, turning the spacing from ticks
// into a number of note units and back. PasteRepeat_Ask copies the stored values to locals,
// PasteRepeat_Dialog puts them in a PasteRepeatDlg on its stack, and the dialog procedure reaches
// that struct through DWLP_USER. Opening fills the controls from it, the spinners update it, and
// OK reads the fields once more. The caller's values change only after the dialog ends with IDOK.
struct PasteRepeatDlg {
  LONG count;
  // In ticks; the user sees it only as every, and OK computes it anew from every and unit.
  double spacing;
  BOOL even;
  int unit;
  double every;
};

// A preference below 1 is taken as 1, so the spinner's range is never reversed and
// PasteRepeat_ClampCount can't return 0.
LONG PasteRepeat_Maximum() {
  const LONG m = static_cast<LONG>(g_kvPrefs.pasteRepeatMaximumCount);
  return m >= 1 ? m : 1;
}

// The format must take exactly one double; the count goes through here too, since a LONG fits a
// double without loss.
void PasteRepeat_SetText(HWND dialog, int id, const char* format, double value) {
  char narrow[64];
  std::snprintf(narrow, sizeof narrow, format, value);
  WCHAR text[64];
  int i = 0;
  // Stopping at 63 leaves room for the terminator written after the loop.
  for (; narrow[i] && i < 63; ++i) text[i] = static_cast<WCHAR>(narrow[i]);
  text[i] = 0;
  SetDlgItemTextW(dialog, id, text);
}

void PasteRepeat_ShowCount(HWND dialog, LONG count) { PasteRepeat_SetText(dialog, KVPASTEREPEAT_COUNT, "%.0f", count); }
void PasteRepeat_ShowEvery(HWND dialog, double every) { PasteRepeat_SetText(dialog, KVPASTEREPEAT_EVERY, "%.3f", every); }

LONG PasteRepeat_ReadCount(HWND dialog) {
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, KVPASTEREPEAT_COUNT, text, 64);
  return PasteRepeat_ClampCount(KvTextToLongToken(text, nullptr), PasteRepeat_Maximum());
}

double PasteRepeat_ReadEvery(HWND dialog) {
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, KVPASTEREPEAT_EVERY, text, 64);
  return PasteRepeat_ClampEvery(KvTextToDoubleToken(text, nullptr, FALSE));
}

// Reads the button itself, so it must run after the check state is set, both at opening and on a
// click.
void PasteRepeat_EnableSpacing(HWND dialog) {
  const BOOL even = IsDlgButtonChecked(dialog, KVPASTEREPEAT_EVEN) == BST_CHECKED;
  for (int id : {KVPASTEREPEAT_EVERY, KVPASTEREPEAT_EVERYSPIN, KVPASTEREPEAT_UNIT})
    EnableWindow(GetDlgItem(dialog, id), even);
}

void PasteRepeat_Init(HWND dialog, PasteRepeatDlg* d) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(d));
  KvDlgInitFont(dialog, nullptr);
  KvWndCenter(dialog, GetParent(dialog), nullptr, 32769);
  HWND countSpin = GetDlgItem(dialog, KVPASTEREPEAT_COUNTSPIN);
  SendMessageW(countSpin, KVSPM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, KVPASTEREPEAT_COUNT)), 9);
  SendMessageW(countSpin, KVVM_SETMIN, FALSE, 1);
  SendMessageW(countSpin, KVVM_SETMAX, FALSE, PasteRepeat_Maximum());
  HWND everySpin = GetDlgItem(dialog, KVPASTEREPEAT_EVERYSPIN);
  SendMessageW(everySpin, KVSPM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, KVPASTEREPEAT_EVERY)), 15);
  SendMessageW(everySpin, KVVM_SETMIN, FALSE, 1);
  SendMessageW(everySpin, KVVM_SETMAX, FALSE, 100);
  HWND combo = GetDlgItem(dialog, KVPASTEREPEAT_UNIT);
  for (int i = 0; i < KVNOTEUNITS; ++i) {
    // The unit's number doubles as its list position, both when selecting here and when OK reads
    // the selection, so the list must keep the order in which items are added.
    const LRESULT item = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(App_String(NoteUnit_StringId(i))));
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(item), i);
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(d->unit), 0);
  PasteRepeat_ShowCount(dialog, d->count);
  // With a unit of 960 ticks, a spacing of 1440 shows as 1.500. A spacing of 0 shows as 0.000,
  // which PasteRepeat_ReadEvery later raises to 1.
  d->every = d->spacing / static_cast<double>(NoteUnit_Ticks(d->unit, NoteUnit_CurrentBeats()));
  PasteRepeat_ShowEvery(dialog, d->every);
  // CheckDlgButton changes one button and leaves its partner alone, so both are set here.
  CheckDlgButton(dialog, KVPASTEREPEAT_ENDTOEND, d->even ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(dialog, KVPASTEREPEAT_EVEN, d->even ? BST_CHECKED : BST_UNCHECKED);
  PasteRepeat_EnableSpacing(dialog);
}

void PasteRepeat_OnSpin(HWND dialog, PasteRepeatDlg* d, WPARAM wParam, HWND spinner) {
  const int code = LOWORD(wParam);
  if (GetDlgCtrlID(spinner) == KVPASTEREPEAT_COUNTSPIN) {
    // On these codes the typed text is read first; otherwise the step would start from the old
    // d->count and overwrite what the user typed.
    if (code == 8 || code == 9) {
      d->count = PasteRepeat_ReadCount(dialog);
      PasteRepeat_ShowCount(dialog, d->count);
    }
    // 277 is WM_VSCROLL, the message that led here.
    const LONG stepped = Spinner_DefScrollProc(277, wParam, spinner, 1, 2, d->count);
    d->count = PasteRepeat_ClampCount(stepped, PasteRepeat_Maximum());
    PasteRepeat_ShowCount(dialog, d->count);
    return;
  }
  if (GetDlgCtrlID(spinner) != KVPASTEREPEAT_EVERYSPIN) return;
  if (code == 8 || code == 9) {
    d->every = PasteRepeat_ReadEvery(dialog);
    PasteRepeat_ShowEvery(dialog, d->every);
  }
  // The spinner steps the whole part and keeps the fraction.
  const double whole = std::floor(d->every);
  const int stepped = Spinner_DefScrollProc(277, wParam, spinner, 1, 2, static_cast<int>(whole));
  // From 2.75 the whole part is 2; if the spinner returns 3, the result is 3 + 0.75 = 3.75. The
  // clamp comes last because adding the fraction can pass the upper limit.
  d->every = PasteRepeat_ClampEvery(static_cast<double>(stepped) + (d->every - whole));
  PasteRepeat_ShowEvery(dialog, d->every);
}

INT_PTR CALLBACK PasteRepeat_DlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored the struct, hence the checks of d below.
  auto* d = reinterpret_cast<PasteRepeatDlg*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: PasteRepeat_Init(dialog, reinterpret_cast<PasteRepeatDlg*>(lParam)); return TRUE;
    case WM_VSCROLL:
      if (d) PasteRepeat_OnSpin(dialog, d, wParam, reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_HELP: {
      auto* info = reinterpret_cast<HELPINFO*>(lParam);
      if (info) KvHelp_ContextPopupHelp(0, dialog, 0, info->iCtrlId, nullptr, nullptr);
      return TRUE;
    }
    case WM_COMMAND:
      if (!d) return FALSE;
      switch (LOWORD(wParam)) {
        case KVPASTEREPEAT_ENDTOEND:
        case KVPASTEREPEAT_EVEN: PasteRepeat_EnableSpacing(dialog); return TRUE;
        case IDOK: {
          // What is typed counts, clamped as the spinners clamp.
          d->count = PasteRepeat_ReadCount(dialog);
          d->every = PasteRepeat_ReadEvery(dialog);
          const LRESULT sel = SendDlgItemMessageW(dialog, KVPASTEREPEAT_UNIT, CB_GETCURSEL, 0, 0);
          // With nothing selected CB_GETCURSEL gives -1, and the earlier unit stays.
          if (sel >= 0 && sel < KVNOTEUNITS) d->unit = static_cast<int>(sel);
          // Picking another unit doesn't convert the typed number: 2 stays 2 and is multiplied by
          // the new unit's ticks here. This happens for end to end as well, so spacing is filled
          // in either way.
          d->spacing = d->every * static_cast<double>(NoteUnit_Ticks(d->unit, NoteUnit_CurrentBeats()));
          d->even = IsDlgButtonChecked(dialog, KVPASTEREPEAT_EVEN) == BST_CHECKED;
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

}  // namespace

// Expects a maximum of at least 1. With a maximum of 50, 0 gives 1 and 80 gives 50.
LONG PasteRepeat_ClampCount(LONG count, LONG maximum) {
  if (count <= 0) return 1;
  return count > maximum ? maximum : count;
}

double PasteRepeat_ClampEvery(double every) {
  if (!(every >= KVPASTEREPEAT_EVERY_MIN)) return KVPASTEREPEAT_EVERY_MIN;  // NaN too
  return every > KVPASTEREPEAT_EVERY_MAX ? KVPASTEREPEAT_EVERY_MAX : every;
}

int PasteRepeat_Dialog(HWND owner, LONG* count, double* spacing, BOOL* endToEnd, int* unit) {
  if (!count || !spacing || !endToEnd || !unit) return 1;
  PasteRepeatDlg d{};
  // A count, spacing or unit of 0 counts as none given.
  d.count = *count > 0 ? *count : 0;
  d.spacing = *spacing > 0 ? *spacing : 0.0;
  d.unit = *unit > 0 && *unit < KVNOTEUNITS ? *unit : 0;
  // The struct holds the opposite of the caller's flag; it is turned back on the way out.
  d.even = !*endToEnd;
  // The dialog may keep this pointer to a local because the call below returns only once the
  // dialog has closed.
  const LPARAM param = reinterpret_cast<LPARAM>(&d);
  INT_PTR result;
  if (HKVLANG lang = Host_Language())
    result = KvDialogBoxParam(lang, MAKEINTRESOURCEW(KVPASTEREPEAT_DIALOG), owner, PasteRepeat_DlgProc, param);
  else
    result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(KVPASTEREPEAT_DIALOG), owner,
                             PasteRepeat_DlgProc, param);
  // Cancel and a dialog that could not be created both end here, with the caller's four values
  // untouched.
  if (result != IDOK) return 1;
  *count = d.count;
  *spacing = d.spacing;
  *endToEnd = !d.even;
  *unit = d.unit;
  return 0;
}

BOOL PasteRepeat_Ask(HWND owner, tKVPASTEREPEAT* values) {
  if (!values) return FALSE;
  LONG count = static_cast<LONG>(values->count);
  double spacing = values->spacing;
  BOOL endToEnd = values->endToEnd;
  int unit = static_cast<int>(values->format);
  // Zero means OK, so any other result returns FALSE before values is written.
  if (PasteRepeat_Dialog(owner, &count, &spacing, &endToEnd, &unit) != 0) return FALSE;
  values->count = static_cast<DWORD>(count);
  values->spacing = spacing;
  values->endToEnd = endToEnd;
  values->format = unit;
  return TRUE;
}
