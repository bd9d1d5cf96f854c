// The General page: the check list over 26 on/off settings (two shown as
// their inverse), the recent-project list's switch and length, Default All.
#include "dialogs/prefs/prefs_general.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "dialogs/prefsheet.h"
#include "platform/unicode.h"
#include "platform/window/edit.h"
#include "platform/window/wnd.h"
#include "prefs/prefids.h"
#include "prefs/prefs_fileio.h"
#include "shell/strings.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/controls/spread.h"
#include "tarnk/core/text/format.h"

namespace {

// Lets the user edit on/off settings and the recent-list length in the sheet's working copy,
// sheet->pPrefs; on Apply the copy goes to the live settings through Prefs_Apply. A constant table
// describes the list's rows, GeneralPage_BuildLabels joins them with their label texts, and the
// list made in General_Init uses the result, so the labels must exist before the list. Clicks,
// typing and spinner steps arrive at GeneralPage_DlgProc and mark the sheet changed.
// sheet->fInitializing tells the page's own writes to the length box from typing.
constexpr int kGeneralSpinLine = 1;
constexpr int kGeneralSpinPage = 2;
constexpr LONG kGeneralRecentLowest = 1;
constexpr LONG kGeneralRecentHighest = 9;
constexpr int kGeneralBuddyChars = 9;
constexpr int kGeneralTextRoom = 16;

// One row before its label is loaded. The texts come from App_String at run time, so this constant
// table holds string ids and byte offsets into tKVPREFS instead of pointers.
struct tKVGENERALROWDEF {
  UINT labelId;
  DWORD offset;
  WORD type;
  LONG id;
};

#define GENERAL_ROW(label, member, type, id) \
  { label, static_cast<DWORD>(offsetof(tKVPREFS, member)), type, id }

// "Close audio and MIDI ports ..." is the inverse of "Keep Audio Ports
// Open", as the engine reads that setting.
constexpr tKVGENERALROWDEF kGeneralRowDefs[KVGENERAL_ROWS] = {
    GENERAL_ROW(1355, reopenLastProject, KVPREFGRID_BOOL, kPrefReopenLastProject),
    GENERAL_ROW(1356, hideSplash, KVPREFGRID_NOTBOOL, kPrefHideSplash),
    GENERAL_ROW(1354, newsbell, KVPREFGRID_BOOL, kPrefNewsbell),
    GENERAL_ROW(1358, drawEventContents, KVPREFGRID_BOOL, kPrefDrawEventContents),
    GENERAL_ROW(1360, fxParamUndos, KVPREFGRID_BOOL, kPrefFxParamUndos),
    GENERAL_ROW(1339, confirmMediaDelete, KVPREFGRID_BOOL, kPrefConfirmMediaDelete),
    GENERAL_ROW(1336, closeMediaInBackground, KVPREFGRID_BOOL, kPrefCloseMediaInBackground),
    GENERAL_ROW(1881, keepAudioPortsOpen, KVPREFGRID_NOTBOOL, kPrefKeepAudioPortsOpen),
    GENERAL_ROW(1337, multimediaKeys, KVPREFGRID_BOOL, kPrefMultimediaKeys),
    GENERAL_ROW(1338, renderLargeWaveAsW64, KVPREFGRID_BOOL, kPrefRenderLargeWaveAsW64),
    GENERAL_ROW(1361, nameMarkersOnInsert, KVPREFGRID_BOOL, kPrefNameMarkersOnInsert),
    GENERAL_ROW(1362, createBackups, KVPREFGRID_BOOL, kPrefCreateBackups),
    GENERAL_ROW(1368, keepPitchForNewTracks, KVPREFGRID_BOOL, kPrefKeepPitchForNewTracks),
    GENERAL_ROW(1369, autoMeterloomWizard, KVPREFGRID_BOOL, kPrefAutoMeterloomWizard),
    GENERAL_ROW(1370, slowerEditUpdates, KVPREFGRID_BOOL, kPrefSlowerEditUpdates),
    GENERAL_ROW(1375, autosaveEnabled, KVPREFGRID_BOOL, kPrefAutosaveEnabled),
    GENERAL_ROW(2358, cdUseAspi, KVPREFGRID_BOOL, kPrefCdUseAspi),
    GENERAL_ROW(2359, cdUseSpti, KVPREFGRID_BOOL, kPrefCdUseSpti),
    GENERAL_ROW(2360, allowWideSCSICDDevices, KVPREFGRID_BOOL, kPrefAllowWideSCSICDDevices),
    GENERAL_ROW(2369, autoNameMidiTracks, KVPREFGRID_BOOL, kPrefAutoNameMidiTracks),
    GENERAL_ROW(1072, keepBypassedFxRunning, KVPREFGRID_BOOL, kPrefKeepBypassedFxRunning),
    GENERAL_ROW(3756, confirmGrooveDelete, KVPREFGRID_BOOL, kPrefConfirmGrooveDelete),
    GENERAL_ROW(16473, themeSupport, KVPREFGRID_BOOL, kPrefThemeSupport),
    GENERAL_ROW(16474, mediaLibraryUsage, KVPREFGRID_BOOL, kPrefMediaLibraryUsage),
    GENERAL_ROW(16475, cratelog, KVPREFGRID_BOOL, kPrefCratelog),
    GENERAL_ROW(61242, postGrooveSnapping, KVPREFGRID_BOOL, kPrefPostGrooveSnapping),
};

#undef GENERAL_ROW

// What Default All puts back: the rows' settings and the ones of this
// page's earlier forms.
constexpr KvPrefId kGeneralDefaultIds[] = {
    kPrefReopenLastProject, kPrefNewsbell, kPrefMaxAlerts, kPrefHideSplash, kPrefGeneralFlag149,
    kPrefDrawEventContents, kPrefGeneralFlag194, kPrefGeneralFlag183, kPrefWaveformShadow, kPrefFxParamUndos,
    kPrefConfirmMediaDelete, kPrefCloseMediaInBackground, kPrefMaxRecentFiles, kPrefEnableRecentFilesMenu,
    kPrefMultimediaKeys, kPrefRenderLargeWaveAsW64, kPrefNameMarkersOnInsert, kPrefShellChangeRefresh,
    kPrefCreateBackups, kPrefZipLevel, kPrefKeepPitchForNewTracks, kPrefAutoMeterloomWizard, kPrefSlowerEditUpdates,
    kPrefPreviewNotify, kPrefAutosaveEnabled, kPrefGeneralFlag469, kPrefKeepAudioPortsOpen, kPrefGeneralFlag468,
    kPrefEnvVolumeCurve, kPrefEnvPanCurve, kPrefEnvFxCurve, kPrefCdUseAspi, kPrefCdUseSpti,
    kPrefAllowWideSCSICDDevices, kPrefAutoNameMidiTracks, kPrefKeepBypassedFxRunning, kPrefConfirmGrooveDelete,
    kPrefThemeSupport, kPrefMediaLibraryUsage, kPrefCratelog, kPrefPostGrooveSnapping};

// The labels' texts live as long as the run (the rows point into them).
struct tKVGENERALLABELS {
  WCHAR* texts[KVGENERAL_ROWS];
  tKVPREFGRIDROW rows[KVGENERAL_ROWS];
  // Set after the last row is filled, so a half-built table is not handed out.
  bool built;
};
tKVGENERALLABELS g_generalLabels{};

// Returns a copy to be freed with delete[]. A null text becomes an empty copy, so a null result
// means that the allocation failed. The count given to lstrcpynW includes the terminator: for a
// text of 5 characters, room and count are both 6.
WCHAR* General_CopyText(LPCWSTR text) {
  if (!text) text = u"";
  const int n = lstrlenW(text);
  auto* copy = new (std::nothrow) WCHAR[static_cast<size_t>(n) + 1];
  if (copy) lstrcpynW(copy, text, n + 1);
  return copy;
}

struct tKVGENERALPAGE {
  HWND list;
  BOOL commitPending;  // the recent-list box holds typed text not stored yet
};

tKVGENERALPAGE* General_State(HWND page) {
  return reinterpret_cast<tKVGENERALPAGE*>(GetPropW(page, u"KvGeneralPage"));
}

// Writes the recent-list controls without it counting as typing.
void General_ShowRecent(HWND page, tKVPREFSHEET* sheet) {
  // Setting the box's text raises EN_CHANGE at once, and General_OnCommand ignores it while the
  // flag is set. The old value is put back at the end instead of FALSE, so a call made during
  // initialization would not end it early.
  const BOOL was = sheet->fInitializing;
  sheet->fInitializing = TRUE;
  const BOOL on = sheet->pPrefs->enableRecentFilesMenu != 0;
  CheckDlgButton(page, IDC_GENERAL_RECENT, on ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemInt(page, IDC_GENERAL_RECENT_COUNT, sheet->pPrefs->maxRecentFiles, FALSE);
  SendDlgItemMessageW(page, IDC_GENERAL_RECENT_SPIN, KVVM_SETPOS, TRUE, static_cast<LPARAM>(sheet->pPrefs->maxRecentFiles));
  EnableWindow(GetDlgItem(page, IDC_GENERAL_RECENT_COUNT), on);
  EnableWindow(GetDlgItem(page, IDC_GENERAL_RECENT_SPIN), on);
  sheet->fInitializing = was;
}

// The typed length is stored as typed; validation holds it to 1..9 when
// the sheet applies.
void General_CommitRecent(HWND page, tKVPREFSHEET* sheet, tKVGENERALPAGE* state) {
  if (state) state->commitPending = FALSE;
  BOOL ok = FALSE;
  const UINT typed = GetDlgItemInt(page, IDC_GENERAL_RECENT_COUNT, &ok, FALSE);
  // An empty or unreadable box leaves the stored length alone, and an equal number does not mark
  // the sheet changed, so focus loss, PSN_KILLACTIVE and PSN_APPLY can call this one after the
  // other.
  if (!ok || typed == sheet->pPrefs->maxRecentFiles) return;
  sheet->pPrefs->maxRecentFiles = typed;
  PrefsPage_MarkChanged(page, sheet);
}

// A row the user acted on turns over; the grid is told to draw it again.
void General_Toggle(HWND page, tKVPREFSHEET* sheet, HWND list, UINT row) {
  if (row >= KVGENERAL_ROWS) return;
  const tKVPREFGRIDROW* r = &g_generalLabels.rows[row];
  WCHAR text[kGeneralTextRoom];
  PrefGrid_GetText(text, kGeneralTextRoom, sheet->pPrefs, r);
  // Flips the setting through the grid's text form: a text starting with T is written back as F,
  // anything else as T. Both calls get the same row with its type, so the two inverse rows need no
  // case here. When the write is refused, nothing is redrawn or marked.
  if (!PrefGrid_SetText(sheet->pPrefs, r, text[0] == u'T' ? u"F" : u"T")) return;
  SendMessageW(list, KVPREFGRID_REDRAWROW, row, 0);
  PrefsPage_MarkChanged(page, sheet);
}

void General_DefaultAll(HWND page, tKVPREFSHEET* sheet, tKVGENERALPAGE* state) {
  // Copies row->size bytes per listed field from the defaults to the same field of the working
  // copy; an id without a table row is skipped. Settings not listed keep their edited values, so
  // the mix is validated afterwards.
  for (LONG id : kGeneralDefaultIds)
    if (const _kvviewfield* row = Prefs_FindRow(id))
      memcpy(Prefs_FieldOf(sheet->pPrefs, row), Prefs_FieldOf(&g_kvPrefsDefaults, row), row->size);
  Prefs_Validate(sheet->pPrefs);
  if (state && state->list) InvalidateRect(state->list, nullptr, TRUE);
  General_ShowRecent(page, sheet);
  PrefsPage_MarkChanged(page, sheet);
}

// The group box's place and tab position go to the check list.
HWND General_MakeList(HWND page, tKVPREFSHEET* sheet) {
  HWND box = GetDlgItem(page, IDC_GENERAL_LIST);
  if (!box) return nullptr;
  // The rectangle comes in screen coordinates and is turned into the page's as two points. It must
  // be read before the box is destroyed, and the box goes before the list is made because both use
  // IDC_GENERAL_LIST.
  RECT r{};
  GetWindowRect(box, &r);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
  DestroyWindow(box);
  HWND list = PrefGrid_CreateCheckList(page, &r, IDC_GENERAL_LIST, sheet->pPrefs, g_generalLabels.rows, KVGENERAL_ROWS);
  // Tab order follows the z-order of the children, so the top place makes the list the page's
  // first stop; the zeros are ignored under the NOMOVE and NOSIZE flags.
  if (list) SetWindowPos(list, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return list;
}

void General_Init(HWND page, const PROPSHEETPAGEW* sheetPage) {
  tKVPREFSHEET* sheet = PrefsPage_Init(page, sheetPage);
  auto* state = new (std::nothrow) tKVGENERALPAGE{};
  if (!state) return;
  SetPropW(page, u"KvGeneralPage", state);
  sheet->fInitializing = TRUE;
  Prefs_ReadFileIoSettings(sheet->pPrefs);  // row 10 is the file-format manager's
  GeneralPage_BuildLabels();
  if (g_generalLabels.built) state->list = General_MakeList(page, sheet);
  HWND edit = GetDlgItem(page, IDC_GENERAL_RECENT_COUNT);
  HWND spin = GetDlgItem(page, IDC_GENERAL_RECENT_SPIN);
  SendMessageW(spin, KVSPM_SETBUDDY, reinterpret_cast<WPARAM>(edit), kGeneralBuddyChars);
  SendMessageW(spin, KVVM_SETMIN, FALSE, kGeneralRecentLowest);
  SendMessageW(spin, KVVM_SETMAX, FALSE, kGeneralRecentHighest);
  SendMessageW(spin, KVVM_SETDEFAULT, FALSE, static_cast<LPARAM>(g_kvPrefsDefaults.maxRecentFiles));
  sheet->fInitializing = FALSE;
  General_ShowRecent(page, sheet);
}

void General_OnCommand(HWND page, tKVPREFSHEET* sheet, tKVGENERALPAGE* state, UINT id, UINT code) {
  switch (id) {
    case IDC_GENERAL_DEFAULT_ALL:
      if (code == BN_CLICKED) General_DefaultAll(page, sheet, state);
      return;
    case IDC_GENERAL_RECENT:
      if (code != BN_CLICKED) return;
      sheet->pPrefs->enableRecentFilesMenu = IsDlgButtonChecked(page, IDC_GENERAL_RECENT) == BST_CHECKED;
      General_ShowRecent(page, sheet);
      PrefsPage_MarkChanged(page, sheet);
      return;
    case IDC_GENERAL_RECENT_COUNT:
      if (sheet->fInitializing) return;
      if (code == EN_CHANGE) {
        BOOL ok = FALSE;
        const UINT typed = GetDlgItemInt(page, IDC_GENERAL_RECENT_COUNT, &ok, FALSE);
        // Typing marks the sheet changed but is not stored yet: with 4 stored and 7 typed,
        // maxRecentFiles stays 4 until General_CommitRecent runs on focus loss, page change or
        // Apply.
        if (ok && typed != sheet->pPrefs->maxRecentFiles) {
          if (state) state->commitPending = TRUE;
          PrefsPage_MarkChanged(page, sheet);
        }
      } else if (code == EN_KILLFOCUS) {
        General_CommitRecent(page, sheet, state);
      }
      return;
    default: return;
  }
}

void General_OnSpin(HWND page, tKVPREFSHEET* sheet, UINT msg, WPARAM wParam, HWND spinner) {
  if (GetDlgCtrlID(spinner) != IDC_GENERAL_RECENT_SPIN) return;
  const LONG now = static_cast<LONG>(sheet->pPrefs->maxRecentFiles);
  // The step starts from the stored length, which may lie outside 1..9 after typing. From 9, a
  // result of 10 is held to 9, equals the old value and changes nothing; from a stored 25, a
  // result of 26 becomes 9 and is stored.
  LONG value = Spinner_DefScrollProc(msg, wParam, spinner, kGeneralSpinLine, kGeneralSpinPage, now);
  value = value < kGeneralRecentLowest ? kGeneralRecentLowest : value > kGeneralRecentHighest ? kGeneralRecentHighest : value;
  if (value == now) return;
  sheet->pPrefs->maxRecentFiles = static_cast<DWORD>(value);
  General_ShowRecent(page, sheet);
  PrefsPage_MarkChanged(page, sheet);
}

LRESULT General_OnNotify(HWND page, tKVPREFSHEET* sheet, tKVGENERALPAGE* state, const NMHDR* hdr) {
  // The second test matters when no list was made: a null hwndFrom would otherwise match the null
  // state->list.
  if (state && hdr->hwndFrom == state->list && hdr->hwndFrom) {
    if (hdr->code == KVPREFGRID_NOTIFY_CHOSEN || hdr->code == KVPREFGRID_NOTIFY_TOGGLE ||
        hdr->code == KVPREFGRID_NOTIFY_TOGGLE2)
      General_Toggle(page, sheet, state->list, reinterpret_cast<const tKVSPREADNOTIFY*>(hdr)->row);
    return 0;
  }
  switch (hdr->code) {
    case PSN_SETACTIVE:
      Prefs_SetLastPage(KVPREFPAGE_GENERAL);
      // The sheet's pages share the working copy, so the length may have changed elsewhere since
      // this page was last shown.
      General_ShowRecent(page, sheet);
      return 0;
    case PSN_KILLACTIVE:
      General_CommitRecent(page, sheet, state);
      return 0;
    case PSN_APPLY:
      // The commit comes before the test because it can itself mark the sheet changed. fDirty
      // belongs to the sheet: the first page to apply clears it, and pages notified later skip the
      // work.
      General_CommitRecent(page, sheet, state);
      if (sheet->fDirty) {
        Prefs_Apply(sheet->pPrefs, sheet->pPrefsLive);
        sheet->fDirty = FALSE;
        sheet->fApplied = TRUE;
        General_ShowRecent(page, sheet);  // the length as validation held it
      }
      return PSNRET_NOERROR;
    case PSN_RESET:
      memcpy(static_cast<void*>(sheet->pPrefs), sheet->pPrefsLive, sizeof(tKVPREFS));
      Prefs_Validate(sheet->pPrefs);
      sheet->fDirty = FALSE;
      General_ShowRecent(page, sheet);
      return 0;
    default: return 0;
  }
}

}  // namespace

HRESULT GeneralPage_BuildLabels() {
  if (g_generalLabels.built) return S_OK;
  for (int i = 0; i < KVGENERAL_ROWS; ++i) {
    const tKVGENERALROWDEF& def = kGeneralRowDefs[i];
    WCHAR* text = General_CopyText(App_String(def.labelId));
    // Frees the copies made so far, so a later call can start again from the first row.
    if (!text) {
      GeneralPage_FreeLabels();
      return E_OUTOFMEMORY;
    }
    g_generalLabels.texts[i] = text;
    // Each row is described as one BOOL wide, so a setting added to the table must be a member of
    // that size.
    g_generalLabels.rows[i] = tKVPREFGRIDROW{text, def.offset, sizeof(BOOL), def.type, nullptr,
                                              static_cast<DWORD>(def.id)};
  }
  g_generalLabels.built = true;
  return S_OK;
}

// Leaves the rows pointing at freed texts and relies on the cleared flag to keep them from use, so
// it must not run while a page's list still shows them. delete[] accepts null, so this also works
// on a half-built table.
void GeneralPage_FreeLabels() {
  for (WCHAR*& text : g_generalLabels.texts) {
    delete[] text;
    text = nullptr;
  }
  g_generalLabels.built = false;
}

const tKVPREFGRIDROW* GeneralPage_Rows() {
  GeneralPage_BuildLabels();
  return g_generalLabels.built ? g_generalLabels.rows : nullptr;
}

INT_PTR CALLBACK GeneralPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    General_Init(page, reinterpret_cast<const PROPSHEETPAGEW*>(lParam));
    return TRUE;
  }
  tKVPREFSHEET* sheet = PrefsPage_Sheet(page);
  if (!sheet) return FALSE;
  tKVGENERALPAGE* state = General_State(page);
  switch (msg) {
    case WM_COMMAND:
      General_OnCommand(page, sheet, state, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_VSCROLL:
      General_OnSpin(page, sheet, msg, wParam, reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_NOTIFY:
      // A dialog procedure hands back a notification's result through DWLP_MSGRESULT; returning
      // TRUE makes it count.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, General_OnNotify(page, sheet, state, reinterpret_cast<const NMHDR*>(lParam)));
      return TRUE;
    case WM_DESTROY:
      // The property goes first, so a message arriving later finds null and not a deleted state.
      RemovePropW(page, u"KvGeneralPage");
      delete state;
      return FALSE;
    default: return FALSE;
  }
}
