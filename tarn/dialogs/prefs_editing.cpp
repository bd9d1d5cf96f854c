// The Editing page: two typed tempo bounds with spinners, held to 40..300
// with the minimum never above the maximum once a box is left; the
// editing-application controls are handled by their own code.
#include "dialogs/prefs_editing.h"

#include <cstring>

#include "dialogs/editorapps_page.h"
#include "dialogs/prefsheet.h"
#include "platform/unicode.h"
#include "platform/window/edit.h"
#include "prefs/prefids.h"
#include "shell/strings.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/core/text/format.h"

namespace {

// Edits the tempo range in the sheet's working copy, from typed text or from spinner steps, and
// leaves the live record alone until Apply. Both bounds run through the same code, told apart by a
// small descriptor naming the box, the spinner and the field. Filling a box raises the same change
// notice as typing, so code that rewrites the boxes sets the sheet's fInitializing flag around it
// and the command handler ignores notices meanwhile. Apply stores both boxes before handing the
// copy to Prefs_Apply; Cancel copies the live record back over it.
constexpr UINT kEditingLabelTextId = 2088;
constexpr int kEditingSpinLine = 1;
constexpr int kEditingSpinPage = 10;
constexpr WORD kEditingScrollEnd = 8;
constexpr WORD kEditingScrollThumb = 9;

struct tKVEDITINGBOUND {
  UINT editId;
  UINT spinId;
  LONG tKVPREFS::*field;
};
// The address of this object matters: EditingPage_Adjust recognises the minimum by comparing
// against it. Hand these two descriptors on by reference or pointer, since a copy would be taken
// for the maximum.
constexpr tKVEDITINGBOUND kEditingMin{IDC_EDITING_TEMPO_MIN, IDC_EDITING_SPIN_MIN, &tKVPREFS::tempoRangeLow};
constexpr tKVEDITINGBOUND kEditingMax{IDC_EDITING_TEMPO_MAX, IDC_EDITING_SPIN_MAX, &tKVPREFS::tempoRangeHigh};

// 39 becomes 40, 301 becomes 300, and 120 stays.
LONG EditingPage_Clamp(LONG value) {
  return value < KVTEMPORANGE_LOWEST ? KVTEMPORANGE_LOWEST : value > KVTEMPORANGE_HIGHEST ? KVTEMPORANGE_HIGHEST : value;
}

// Setting the text sends EN_CHANGE before the call returns, so callers set fInitializing first or
// the rewrite would be handled as typing.
void EditingPage_Show(HWND page, const tKVEDITINGBOUND& bound, LONG value) {
  SetDlgItemInt(page, bound.editId, static_cast<UINT>(value), TRUE);
  SendDlgItemMessageW(page, bound.spinId, KVVM_SETPOS, TRUE, value);
}

// The typed number, clamped; the stored one when the box holds none.
LONG EditingPage_Typed(HWND page, const tKVEDITINGBOUND& bound, const tKVPREFS* prefs) {
  BOOL ok = FALSE;
  const LONG typed = static_cast<LONG>(GetDlgItemInt(page, bound.editId, &ok, TRUE));
  // An empty box or text that is no number clears ok, so with 90 stored the result is 90. A typed
  // 500 is a number and comes back as 300.
  return EditingPage_Clamp(ok ? typed : prefs->*bound.field);
}

// Leaving one bound moves the other so that minimum <= maximum.
void EditingPage_Adjust(HWND page, tKVPREFS* prefs, const tKVEDITINGBOUND& left) {
  // The bound just left wins. Leaving the minimum at 150 with a maximum of 120 raises the maximum
  // to 150; leaving the maximum at 80 with a minimum of 100 lowers the minimum to 80.
  if (&left == &kEditingMin) {
    LONG high = prefs->tempoRangeHigh > prefs->tempoRangeLow ? prefs->tempoRangeHigh : prefs->tempoRangeLow;
    prefs->tempoRangeHigh = high > KVTEMPORANGE_HIGHEST ? KVTEMPORANGE_HIGHEST : high;
    EditingPage_Show(page, kEditingMax, prefs->tempoRangeHigh);
  } else {
    LONG low = prefs->tempoRangeLow;
    prefs->tempoRangeLow = low < KVTEMPORANGE_LOWEST ? KVTEMPORANGE_LOWEST
                                                     : (low < prefs->tempoRangeHigh ? low : prefs->tempoRangeHigh);
    EditingPage_Show(page, kEditingMin, prefs->tempoRangeLow);
  }
}

// Stores the typed bound; on leaving the box also rewrites it and the other bound.
void EditingPage_Commit(HWND page, tKVPREFSHEET* sheet, const tKVEDITINGBOUND& bound, bool leaving) {
  // Runs on each keystroke as well as on leaving. Typing 1, 2, 0 stores 40, 40, then 120, while
  // the box keeps the raw text. The other bound must wait until the box is left: adjusting it at
  // the first "1" in the maximum box would pull the minimum down to 40.
  tKVPREFS* prefs = sheet->pPrefs;
  const LONG value = EditingPage_Typed(page, bound, prefs);
  // Saved and put back instead of simply cleared, so a caller that has already set the flag stays
  // protected.
  const BOOL wasInitializing = sheet->fInitializing;
  sheet->fInitializing = TRUE;  // our own rewrites are no typing
  if (value != prefs->*bound.field) {
    prefs->*bound.field = value;
    PrefsPage_MarkChanged(page, sheet);
  }
  if (leaving) {
    EditingPage_Show(page, bound, value);
    EditingPage_Adjust(page, prefs, bound);
  }
  sheet->fInitializing = wasInitializing;
}

// Both boxes at once (Apply): each typed number is stored before either
// moves the other, then a minimum above the maximum raises the maximum.
void EditingPage_CommitBoth(HWND page, tKVPREFSHEET* sheet) {
  // Neither call may count as leaving. With 60..120 stored and 150 and 200 typed, leaving the
  // minimum would rewrite the maximum box to 150 before the 200 was read.
  EditingPage_Commit(page, sheet, kEditingMin, false);
  EditingPage_Commit(page, sheet, kEditingMax, false);
  const BOOL wasInitializing = sheet->fInitializing;
  sheet->fInitializing = TRUE;
  // EditingPage_Adjust rewrites just the maximum here, so the minimum's clamped value is shown
  // separately.
  EditingPage_Show(page, kEditingMin, sheet->pPrefs->tempoRangeLow);
  EditingPage_Adjust(page, sheet->pPrefs, kEditingMin);
  sheet->fInitializing = wasInitializing;
}

// Used on opening and again after Default All, so it has to be repeatable. It fills the boxes from
// the working copy and does not mark the sheet changed.
void EditingPage_InitTempo(HWND page, tKVPREFSHEET* sheet) {
  const BOOL wasInitializing = sheet->fInitializing;
  sheet->fInitializing = TRUE;
  for (const tKVEDITINGBOUND* bound : {&kEditingMin, &kEditingMax}) {
    HWND edit = GetDlgItem(page, bound->editId);
    HWND spin = GetDlgItem(page, bound->spinId);
    EnableWindow(edit, TRUE);
    EnableWindow(spin, TRUE);
    SendMessageW(spin, KVSPM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 3);
    SendMessageW(spin, KVVM_SETMIN, FALSE, KVTEMPORANGE_LOWEST);
    SendMessageW(spin, KVVM_SETMAX, FALSE, KVTEMPORANGE_HIGHEST);
    SendMessageW(spin, KVVM_SETDEFAULT, FALSE, g_kvPrefsDefaults.*(bound->field));
    EditingPage_Show(page, *bound, sheet->pPrefs->*(bound->field));
  }
  sheet->fInitializing = wasInitializing;
}

void EditingPage_CopyDefault(tKVPREFS* prefs, LONG id) {
  // One row locates the field in both records, as they share a layout. An id without a row is
  // passed over.
  if (const _kvviewfield* row = Prefs_FindRow(id))
    memcpy(Prefs_FieldOf(prefs, row), Prefs_FieldOf(&g_kvPrefsDefaults, row), row->size);
}

// Resets just the settings on this page, in the working copy; Cancel can still undo it.
void EditingPage_DefaultAll(HWND page, tKVPREFSHEET* sheet) {
  tKVPREFS* prefs = sheet->pPrefs;
  for (LONG id : {kPrefShowSnapMarks, kPrefDrawVideoFrameNums, kPrefTempoRangeLow, kPrefTempoRangeHigh})
    EditingPage_CopyDefault(prefs, id);
  prefs->autodetectKVEditors = TRUE;
  // Setting the check by code sends no click notice, so field and checkbox are each set here to
  // stay in step.
  CheckDlgButton(page, IDC_EDITAPP_AUTODETECT, BST_CHECKED);
  // Comes before EditingPage_InitTempo so that the boxes show the values as validated.
  Prefs_Validate(prefs);
  InvalidateRect(page, nullptr, TRUE);
  EditingPage_InitTempo(page, sheet);
  sheet->fCommitPending = TRUE;
  PrefsPage_MarkChanged(page, sheet);
}

const tKVEDITINGBOUND* EditingPage_BoundOf(UINT id) {
  if (id == kEditingMin.editId || id == kEditingMin.spinId) return &kEditingMin;
  if (id == kEditingMax.editId || id == kEditingMax.spinId) return &kEditingMax;
  return nullptr;
}

void EditingPage_OnCommand(HWND page, tKVPREFSHEET* sheet, UINT id, UINT code, HWND control) {
  // The editing-application code sees each command first, and what it handles goes no further.
  if (EditorApps_OnCommand(page, id, control, code, sheet)) return;
  if (id == IDC_EDITING_DEFAULT_ALL) {
    EditingPage_DefaultAll(page, sheet);
    return;
  }
  // Drops the notices caused by our own rewrites. Default All is tested above this line, so it
  // works whatever the flag says.
  if (sheet->fInitializing) return;
  // An edit box other than the two tempo ones also marks the sheet here; storing its text is not
  // done below.
  if (code == EN_CHANGE) {
    sheet->fCommitPending = TRUE;
    PrefsPage_MarkChanged(page, sheet);
  }
  const tKVEDITINGBOUND* bound = EditingPage_BoundOf(id);
  if (bound && id == bound->editId && (code == EN_CHANGE || code == EN_KILLFOCUS))
    EditingPage_Commit(page, sheet, *bound, code == EN_KILLFOCUS);
}

void EditingPage_OnSpin(HWND page, tKVPREFSHEET* sheet, UINT msg, WPARAM wParam, HWND spinner) {
  // The sender's control id picks the bound. A scroll message with no control behind it gets id 0,
  // matches neither, and is ignored.
  const tKVEDITINGBOUND* bound = EditingPage_BoundOf(static_cast<UINT>(GetDlgCtrlID(spinner)));
  if (!bound) return;
  tKVPREFS* prefs = sheet->pPrefs;
  LONG value = prefs->*bound->field;
  const WORD code = LOWORD(wParam);
  // For these two codes the text in the box is the starting point, so a number typed there is not
  // lost to the older stored one.
  if (code == kEditingScrollEnd || code == kEditingScrollThumb) {
    value = EditingPage_Typed(page, *bound, prefs);
    SetDlgItemInt(page, bound->editId, static_cast<UINT>(value), TRUE);
  }
  const LONG stepped = Spinner_DefScrollProc(msg, wParam, spinner, kEditingSpinLine, kEditingSpinPage, value);
  // Nothing moved, so the sheet is not marked changed.
  if (stepped == prefs->*bound->field) return;
  const BOOL wasInitializing = sheet->fInitializing;
  sheet->fInitializing = TRUE;
  // Clamped here whatever the scroll procedure returns: a page step of 10 from 295 that came back
  // as 305 would be stored as 300.
  prefs->*bound->field = EditingPage_Clamp(stepped);
  EditingPage_Show(page, *bound, prefs->*bound->field);
  // A spinner step counts as leaving the box, so the other bound follows at once.
  EditingPage_Adjust(page, prefs, *bound);
  sheet->fInitializing = wasInitializing;
  PrefsPage_MarkChanged(page, sheet);
}

// The result is what the property sheet gets as the page's answer; EditingPage_DlgProc passes it
// on.
LRESULT EditingPage_OnNotify(HWND page, tKVPREFSHEET* sheet, const NMHDR* hdr) {
  switch (hdr->code) {
    case PSN_APPLY:
      // A number typed but not yet left counts; committing an unchanged box does nothing.
      EditingPage_CommitBoth(page, sheet);
      sheet->fCommitPending = FALSE;
      Prefs_Apply(sheet->pPrefs, sheet->pPrefsLive);
      // Comes after Prefs_Apply, which validates the working copy and may run the editor detection
      // again, so the controls have to be refreshed.
      EditorApps_InitControls(page, sheet);
      sheet->fApplied = TRUE;
      sheet->fDirty = FALSE;
      return PSNRET_NOERROR;
    case PSN_RESET:
      // The pages share one working copy, so this drops unapplied edits from all of them, not just
      // from this page.
      memcpy(static_cast<void*>(sheet->pPrefs), sheet->pPrefsLive, sizeof(tKVPREFS));
      Prefs_Validate(sheet->pPrefs);
      sheet->fDirty = FALSE;
      return 0;
    case PSN_SETACTIVE:
      Prefs_SetLastPage(KVPREFPAGE_EDITING);
      return 0;
    default:
      return 0;
  }
}

void EditingPage_OnInit(HWND page, const PROPSHEETPAGEW* sheetPage) {
  // Has to come first: it attaches the sheet block to the page, and the later messages depend on
  // finding it there. It also leaves fInitializing off, so EditingPage_InitTempo sets its own
  // guard.
  tKVPREFSHEET* sheet = PrefsPage_Init(page, sheetPage);
  WCHAR label[128];
  KvPrintF(label, 128, App_String(kEditingLabelTextId), KVTEMPORANGE_LOWEST, KVTEMPORANGE_HIGHEST);
  SetDlgItemTextW(page, IDC_EDITING_TEMPO_LABEL, label);
  EditorApps_InitControls(page, sheet);
  EditingPage_InitTempo(page, sheet);
}

}  // namespace

INT_PTR CALLBACK EditingPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    EditingPage_OnInit(page, reinterpret_cast<const PROPSHEETPAGEW*>(lParam));
    return TRUE;
  }
  tKVPREFSHEET* sheet = PrefsPage_Sheet(page);
  // Some messages, WM_SETFONT among them, arrive before WM_INITDIALOG, when no sheet is attached
  // yet.
  if (!sheet) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      EditingPage_OnCommand(page, sheet, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_VSCROLL:
      EditingPage_OnSpin(page, sheet, msg, wParam, reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_NOTIFY:
      // A dialog procedure's own return value just says that the message was handled; the property
      // sheet reads the real answer from DWLP_MSGRESULT.
      SetWindowLongPtrW(page, DWLP_MSGRESULT,
                        EditingPage_OnNotify(page, sheet, reinterpret_cast<const NMHDR*>(lParam)));
      return TRUE;
    default:
      return FALSE;
  }
}
