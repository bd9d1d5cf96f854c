// The Custom Length dialog and the note-length units it shares with Paste
// Repeat.
#include "dialogs/customlength.h"

#include <cmath>
#include <cstdio>

#include "host/services.h"
#include "platform/unicode.h"
#include "platform/win32.h"
#include "platform/window/dialog.h"
#include "trackview/trackview.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/wndcenter.h"
#include "tracks/tempomap.h"

namespace {

struct NoteUnit {
  UINT string;
  LONGLONG ticks;  // 0: a measure
};
constexpr LONGLONG kQuarter = KVTEMPO_TICKSPERQUARTER;
// After the measure the units run from longest to shortest, and CustomLength_Pick needs that order
// to find the closest shorter one. The index is also the position in the combo box.
constexpr NoteUnit kNoteUnits[KVNOTEUNITS] = {
    {1292, 0},                {61240, 2 * kQuarter},    {1293, kQuarter},         {1294, kQuarter * 2 / 3},
    {1295, kQuarter / 2},     {1296, kQuarter / 3},     {1297, kQuarter / 4},     {1298, kQuarter / 6},
    {1299, kQuarter / 8},     {1300, kQuarter / 12},    {2352, kQuarter / 16},    {2353, kQuarter / 24},
};
constexpr double kCustomMaxCount = 100.0;

// Lives on CustomLength_Show's stack while the dialog runs. `length` and `result` are in ticks;
// `result` is not yet rounded and is set only on OK.
struct CustomLengthDlg {
  LONGLONG length;
  double count;
  int unit;
  double result;
};

// An empty field keeps the fallback; other text is parsed and clamped to 0..100.
double CustomLength_ReadCount(HWND dialog, double fallback) {
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, KVCUSTOMLENGTH_EDIT, text, 64);
  if (!text[0]) return fallback;
  return CustomLength_ClampCount(KvTextToDoubleToken(text, nullptr, FALSE));
}

void CustomLength_ShowCount(HWND dialog, double count) {
  char narrow[64];
  std::snprintf(narrow, sizeof narrow, "%.3f", count);
  WCHAR text[64];
  int i = 0;
  for (; narrow[i] && i < 63; ++i) text[i] = static_cast<WCHAR>(narrow[i]);
  text[i] = 0;
  SetDlgItemTextW(dialog, KVCUSTOMLENGTH_EDIT, text);
}

void CustomLength_Init(HWND dialog, CustomLengthDlg* d) {
  // Stored before the controls are filled, so that messages they send meanwhile already find the
  // state.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(d));
  KvDlgInitFont(dialog, nullptr);
  KvWndCenter(dialog, GetParent(dialog), nullptr, 32769);
  HWND spin = GetDlgItem(dialog, KVCUSTOMLENGTH_SPIN);
  SendMessageW(spin, KVSPM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, KVCUSTOMLENGTH_EDIT)), 16);
  SendMessageW(spin, KVVM_SETMIN, FALSE, 0);
  // The spinner works in whole thousandths: 100000 stands for a count of 100 and the default 1000
  // for 1.
  SendMessageW(spin, KVVM_SETMAX, FALSE, 100000);
  SendMessageW(spin, KVVM_SETDEFAULT, FALSE, 1000);
  HWND combo = GetDlgItem(dialog, KVCUSTOMLENGTH_UNIT);
  // Items must stay in the order they are added, because the selection index is used directly as
  // the unit index, both when setting it below and when reading it on OK.
  for (int i = 0; i < KVNOTEUNITS; ++i) {
    const LRESULT item = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(App_String(NoteUnit_StringId(i))));
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(item), i);
  }
  CustomLength_Pick(d->length, NoteUnit_CurrentBeats(), &d->unit, &d->count);
  CustomLength_ShowCount(dialog, d->count);
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(d->unit), 0);
}

void CustomLength_OnSpin(HWND dialog, CustomLengthDlg* d, WPARAM wParam, HWND spinner) {
  const int code = LOWORD(wParam);
  // For these two codes the typed text is taken over first, so the step starts from what the field
  // shows; for other codes it starts from the stored count.
  if (code == 8 || code == 9) {
    d->count = CustomLength_ReadCount(dialog, d->count);
    CustomLength_ShowCount(dialog, d->count);
  }
  // Rounding, not cutting, keeps a count such as 1.001 from losing a thousandth to binary
  // fractions. A count of 1.5 becomes 1500, and a spinner answer of 2000 comes back as 2.0.
  const int now = static_cast<int>(std::lround(d->count * 1000.0));
  const int stepped = Spinner_DefScrollProc(WM_VSCROLL, wParam, spinner, 500, 1000, now);
  // No step means the field is not rewritten, so typed text stays as it is.
  if (stepped == now) return;
  d->count = CustomLength_ClampCount(stepped / 1000.0);
  CustomLength_ShowCount(dialog, d->count);
}

INT_PTR CALLBACK CustomLength_DlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has been handled, hence the tests of `d` below.
  auto* d = reinterpret_cast<CustomLengthDlg*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: CustomLength_Init(dialog, reinterpret_cast<CustomLengthDlg*>(lParam)); return TRUE;
    case WM_VSCROLL:
      if (d && GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == KVCUSTOMLENGTH_SPIN)
        CustomLength_OnSpin(dialog, d, wParam, reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (!d) return FALSE;
      if (LOWORD(wParam) == IDOK) {
        // What is typed counts, clamped as the spinner clamps.
        d->count = CustomLength_ReadCount(dialog, d->count);
        const LRESULT sel = SendDlgItemMessageW(dialog, KVCUSTOMLENGTH_UNIT, CB_GETCURSEL, 0, 0);
        // With nothing selected the message answers -1, and the earlier unit stays.
        d->unit = sel >= 0 && sel < KVNOTEUNITS ? static_cast<int>(sel) : d->unit;
        // The beats are read again here, so a measure has the length that is current when OK is
        // pressed. A count of 1.5 half notes gives 1.5 * 2 = 3 quarters.
        d->result = d->count * static_cast<double>(NoteUnit_Ticks(d->unit, NoteUnit_CurrentBeats()));
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

UINT NoteUnit_StringId(int index) { return index >= 0 && index < KVNOTEUNITS ? kNoteUnits[index].string : 0; }

// An index outside the table gives 0 ticks, so a length computed from it is 0.
LONGLONG NoteUnit_Ticks(int index, int beatsPerMeasure) {
  if (index < 0 || index >= KVNOTEUNITS) return 0;
  if (kNoteUnits[index].ticks) return kNoteUnits[index].ticks;
  // A signature of no beats would make a measure of nothing.
  return static_cast<LONGLONG>(beatsPerMeasure > 0 ? beatsPerMeasure : 4) * kQuarter;
}

int NoteUnit_CurrentBeats() {
  const tKVTRACKVIEW* main = TrackView_Main();
  return main ? main->posFormat.beatsPerMeasure : 4;
}

// In 4 beats, three quarters are shorter than a measure but longer than a half note, so they show
// as 1.5 half notes. Because the unit must be strictly shorter, a full measure of four quarters
// shows as 2 half notes, not as 1 measure.
void CustomLength_Pick(LONGLONG length, int beatsPerMeasure, int* unit, double* count) {
  if (length == 0) {
    *unit = 0;
    *count = 1.0;
    return;
  }
  for (int i = 0; i < KVNOTEUNITS; ++i) {
    const LONGLONG ticks = NoteUnit_Ticks(i, beatsPerMeasure);
    if (ticks < length) {
      *unit = i;
      *count = static_cast<double>(length) / static_cast<double>(ticks);
      return;
    }
  }
  *unit = KVNOTEUNITS - 1;
  *count = static_cast<double>(length) / 1024.0;
}

double CustomLength_ClampCount(double count) {
  if (!(count >= 0.0)) return 0.0;  // NaN too
  return count > kCustomMaxCount ? kCustomMaxCount : count;
}

// Adding 0.5 and cutting rounds properly only for values of 0 or more, so the count should have
// passed CustomLength_ClampCount. A product of 10.5 becomes 11.
LONGLONG CustomLength_Result(double count, int unit, int beatsPerMeasure) {
  return static_cast<LONGLONG>(count * static_cast<double>(NoteUnit_Ticks(unit, beatsPerMeasure)) + 0.5);
}

// The dialog is modal, so the pointer to the local state stays valid until the call returns. The
// template comes from the language module when there is one, else from the program itself.
int CustomLength_Show(HWND owner, LONGLONG* length) {
  if (!length) return 1;
  CustomLengthDlg d{};
  d.length = *length;
  const LPARAM param = reinterpret_cast<LPARAM>(&d);
  INT_PTR result;
  if (HKVLANG lang = Host_Language())
    result = KvDialogBoxParam(lang, MAKEINTRESOURCEW(KVCUSTOMLENGTH_DIALOG), owner, CustomLength_DlgProc, param);
  else
    result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(KVCUSTOMLENGTH_DIALOG), owner,
                             CustomLength_DlgProc, param);
  if (owner) SetFocus(owner);
  // A dialog that could not be created also ends here, since its result is not IDOK either, and
  // the caller's length stays untouched.
  if (result != IDOK) return 1;
  *length = static_cast<LONGLONG>(d.result + 0.5);
  return 0;
}
