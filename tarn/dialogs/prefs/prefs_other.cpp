// The Other page: the preview switch and three typed counts, each with a
// spinner, held to 1..999.
#include "dialogs/prefs/prefs_other.h"

#include <cstring>

#include "dialogs/prefsheet.h"
#include "platform/unicode.h"
#include "platform/window/edit.h"
#include "prefs/prefids.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/core/text/numbers.h"

namespace {

// Edits a few preview settings in the sheet's working preferences, using one table that ties each
// count's edit box and spinner to its field. Typing only marks the sheet; the text is parsed, held
// to the range and stored when the box loses focus, the page is left or the sheet applies, while a
// spinner step is stored at once. Code that writes to the boxes sets fInitializing meanwhile, so
// that the EN_CHANGE it causes is not taken for typing. Apply copies the working preferences to
// the live ones, and reset copies them back.
constexpr int kOtherSpinLine = 1;
constexpr int kOtherSpinPage = 2;
constexpr int kOtherTextChars = 30;
constexpr int kOtherBuddyChars = 3;

struct tKVOTHERCOUNT {
  UINT editId;
  UINT spinId;
  // A member pointer lets the same row read and write both the working preferences and the
  // defaults; the field has to be a LONG.
  LONG tKVPREFS::*field;
};
constexpr tKVOTHERCOUNT kOtherCounts[] = {
    {IDC_OTHER_LOOPS, IDC_OTHER_LOOPS_SPIN, &tKVPREFS::previewLoopRepeats},
    {IDC_OTHER_ONESHOT, IDC_OTHER_ONESHOT_SPIN, &tKVPREFS::previewOneShotSeconds},
    {IDC_OTHER_MEASURES, IDC_OTHER_MEASURES_SPIN, &tKVPREFS::previewMeterloomMeasures},
};
// The rows the switch enables: labels, boxes and spinners.
constexpr UINT kOtherSwitched[] = {1678, IDC_OTHER_ONESHOT, IDC_OTHER_ONESHOT_SPIN, 1679, IDC_OTHER_MEASURES,
                                   IDC_OTHER_MEASURES_SPIN, 1680, IDC_OTHER_LOOPS, IDC_OTHER_LOOPS_SPIN};

LONG Other_Clamp(LONG v) { return v < KVOTHER_LOWEST ? KVOTHER_LOWEST : v > KVOTHER_HIGHEST ? KVOTHER_HIGHEST : v; }

const tKVOTHERCOUNT* Other_CountOf(UINT id) {
  // Either control finds the row. A caller that means only the edit box compares the id once more.
  for (const tKVOTHERCOUNT& c : kOtherCounts)
    if (c.editId == id || c.spinId == id) return &c;
  return nullptr;
}

void Other_ShowCount(HWND page, const tKVOTHERCOUNT& c, LONG value) {
  // Setting the text raises EN_CHANGE before the call returns, so callers set fInitializing first.
  SetDlgItemInt(page, c.editId, static_cast<UINT>(value), TRUE);
  SendDlgItemMessageW(page, c.spinId, KVVM_SETPOS, TRUE, value);
}

void Other_Show(HWND page, tKVPREFSHEET* sheet) {
  // Saved and restored instead of simply cleared, so that a call made while the flag is already
  // set doesn't end the outer guard early.
  const BOOL was = sheet->fInitializing;
  sheet->fInitializing = TRUE;
  const BOOL on = sheet->pPrefs->previewNotify != 0;
  CheckDlgButton(page, IDC_OTHER_PREVIEW, on ? BST_CHECKED : BST_UNCHECKED);
  for (UINT id : kOtherSwitched) EnableWindow(GetDlgItem(page, id), on);
  for (const tKVOTHERCOUNT& c : kOtherCounts) Other_ShowCount(page, c, sheet->pPrefs->*c.field);
  sheet->fInitializing = was;
}

// The typed count, parsed and held; stored and written back when it differs.
void Other_Commit(HWND page, tKVPREFSHEET* sheet, const tKVOTHERCOUNT& c) {
  WCHAR text[kOtherTextChars + 1] = {};
  GetDlgItemTextW(page, c.editId, text, kOtherTextChars + 1);
  LPCWSTR end = text;
  const double typed = KvTextToDoubleToken(text, &end, TRUE);
  // Nothing numeric was read, as with an empty box: the stored count and the text both stay as
  // they are.
  if (!end || end == text) return;
  // Held as a number first, so that no typed size overflows the word.
  const LONG value = typed < KVOTHER_LOWEST ? KVOTHER_LOWEST
                     : typed > KVOTHER_HIGHEST ? KVOTHER_HIGHEST
                                                : Other_Clamp(static_cast<LONG>(typed));
  const BOOL was = sheet->fInitializing;
  sheet->fInitializing = TRUE;
  // The box is rewritten even when the stored count stays the same: 12.7 over a stored 12 turns
  // into 12 and marks nothing.
  Other_ShowCount(page, c, value);
  sheet->fInitializing = was;
  if (value == sheet->pPrefs->*c.field) return;
  sheet->pPrefs->*c.field = value;
  PrefsPage_MarkChanged(page, sheet);
}

void Other_CommitAll(HWND page, tKVPREFSHEET* sheet) {
  for (const tKVOTHERCOUNT& c : kOtherCounts) Other_Commit(page, sheet, c);
}

void Other_Init(HWND page, const PROPSHEETPAGEW* sheetPage) {
  tKVPREFSHEET* sheet = PrefsPage_Init(page, sheetPage);
  // Set while the spinners get their buddies and limits, so that text changes this may cause are
  // ignored.
  sheet->fInitializing = TRUE;
  for (const tKVOTHERCOUNT& c : kOtherCounts) {
    HWND spin = GetDlgItem(page, c.spinId);
    SendMessageW(spin, KVSPM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page, c.editId)), kOtherBuddyChars);
    SendMessageW(spin, KVVM_SETMIN, FALSE, KVOTHER_LOWEST);
    SendMessageW(spin, KVVM_SETMAX, FALSE, KVOTHER_HIGHEST);
    SendMessageW(spin, KVVM_SETDEFAULT, FALSE, g_kvPrefsDefaults.*c.field);
  }
  sheet->fInitializing = FALSE;
  Other_Show(page, sheet);
}

void Other_DefaultAll(HWND page, tKVPREFSHEET* sheet) {
  sheet->pPrefs->previewNotify = g_kvPrefsDefaults.previewNotify;
  for (const tKVOTHERCOUNT& c : kOtherCounts) sheet->pPrefs->*c.field = g_kvPrefsDefaults.*c.field;
  // Validated before being shown, so the boxes show the values that will be kept.
  Prefs_Validate(sheet->pPrefs);
  Other_Show(page, sheet);
  PrefsPage_MarkChanged(page, sheet);
}

void Other_OnCommand(HWND page, tKVPREFSHEET* sheet, UINT id, UINT code) {
  if (id == IDC_OTHER_DEFAULT_ALL) {
    if (code == BN_CLICKED) Other_DefaultAll(page, sheet);
    return;
  }
  if (id == IDC_OTHER_PREVIEW) {
    if (code != BN_CLICKED) return;
    sheet->pPrefs->previewNotify = IsDlgButtonChecked(page, IDC_OTHER_PREVIEW) == BST_CHECKED;
    // Redraws the page so that the count rows are enabled or disabled with the switch.
    Other_Show(page, sheet);
    PrefsPage_MarkChanged(page, sheet);
    return;
  }
  const tKVOTHERCOUNT* c = Other_CountOf(id);
  // Leaves out the spinners' own commands and the page's own writes to the boxes.
  if (!c || id != c->editId || sheet->fInitializing) return;
  if (code == EN_CHANGE) {
    BOOL ok = FALSE;
    const LONG typed = static_cast<LONG>(GetDlgItemInt(page, id, &ok, TRUE));
    // Only marked, not stored or corrected, because the number may be half typed: 1 and 12 on the
    // way to 120. Text that doesn't parse as an integer marks nothing here.
    if (ok && typed != sheet->pPrefs->*c->field) PrefsPage_MarkChanged(page, sheet);
  } else if (code == EN_KILLFOCUS) {
    Other_Commit(page, sheet, *c);
  }
}

void Other_OnSpin(HWND page, tKVPREFSHEET* sheet, UINT msg, WPARAM wParam, HWND spinner) {
  const tKVOTHERCOUNT* c = Other_CountOf(static_cast<UINT>(GetDlgCtrlID(spinner)));
  if (!c) return;
  const LONG now = sheet->pPrefs->*c->field;
  // The step starts from the stored count, and the result is held to the range. At 999 a further
  // step up gives 999 again, which returns below without marking the sheet.
  const LONG value = Other_Clamp(Spinner_DefScrollProc(msg, wParam, spinner, kOtherSpinLine, kOtherSpinPage, now));
  if (value == now) return;
  sheet->pPrefs->*c->field = value;
  const BOOL was = sheet->fInitializing;
  sheet->fInitializing = TRUE;
  Other_ShowCount(page, *c, value);
  sheet->fInitializing = was;
  PrefsPage_MarkChanged(page, sheet);
}

LRESULT Other_OnNotify(HWND page, tKVPREFSHEET* sheet, const NMHDR* hdr) {
  switch (hdr->code) {
    case PSN_SETACTIVE:
      Prefs_SetLastPage(KVPREFPAGE_OTHER);
      return 0;
    case PSN_KILLACTIVE:
      // Catches a box that still has the focus and so has not had its EN_KILLFOCUS. Returning 0
      // lets the sheet leave the page.
      Other_CommitAll(page, sheet);
      return 0;
    case PSN_APPLY:
      // This page applies whether or not anything is marked.
      Other_CommitAll(page, sheet);
      // Follows the commit so that the last typed counts are included; the dirty flag is cleared
      // after both, since a commit may mark the sheet again.
      Prefs_Apply(sheet->pPrefs, sheet->pPrefsLive);
      sheet->fDirty = FALSE;
      sheet->fApplied = TRUE;
      return PSNRET_NOERROR;
    case PSN_RESET:
      // Restores every preference in the working copy, not just the ones on this page.
      memcpy(static_cast<void*>(sheet->pPrefs), sheet->pPrefsLive, sizeof(tKVPREFS));
      Prefs_Validate(sheet->pPrefs);
      sheet->fDirty = FALSE;
      return 0;
    default: return 0;
  }
}

}  // namespace

INT_PTR CALLBACK OtherPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    Other_Init(page, reinterpret_cast<const PROPSHEETPAGEW*>(lParam));
    return TRUE;
  }
  tKVPREFSHEET* sheet = PrefsPage_Sheet(page);
  // Controls can send commands before WM_INITDIALOG has attached the sheet; those are left
  // unhandled.
  if (!sheet) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      Other_OnCommand(page, sheet, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_VSCROLL:
      // For a control's scroll message lParam is its window handle, from which the row is found.
      Other_OnSpin(page, sheet, msg, wParam, reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_NOTIFY:
      // The sheet reads the answer to a notification from DWLP_MSGRESULT; the TRUE below only says
      // it was handled.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, Other_OnNotify(page, sheet, reinterpret_cast<const NMHDR*>(lParam)));
      return TRUE;
    default: return FALSE;
  }
}
