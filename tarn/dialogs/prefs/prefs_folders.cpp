// The Folders page: two default folders, the media folders in editable
// combos with "<Project>" offered, the single/separate switch, and the
// temporary-files root checked against this run's folder and free space.
#include "dialogs/prefs/prefs_folders.h"

#include <cstring>
#include <string>

#include "dialogs/prefsheet.h"
#include "platform/files/pathmap.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "prefs/prefs_temp.h"
#include "shell/strings.h"
#include "tarnk/browse/folderdlg.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/text/messagebox.h"

namespace {

// Shows and edits the folder fields of the sheet's working copy. Two row tables tie each path
// control to its browse button, dialog title and field, so filling, browsing and resetting walk
// the same rows. Commands that arrive while fInitializing is set are dropped, which keeps the
// page's own filling from counting as edits. The temporary-files root stands outside the tables: a
// browsed folder must pass the run-folder and free-space checks before it is stored. PSN_APPLY
// hands the working copy to the live preferences, and PSN_RESET copies them back.
constexpr UINT kFoldersProjectToken = 2266;  // "<Project>"
constexpr UINT kFoldersTempTitle = 1353;
constexpr UINT kFoldersRunFolderRefused = 1372;
constexpr UINT kFoldersTempChanged = 1373;
constexpr UINT kFoldersNoSpace = 1995;
constexpr DWORD kFoldersLeastFreeKb = 999;
// Counts the terminator, so the longest path has 259 characters.
constexpr int kFoldersPathChars = 260;

// The field is a pointer to member, so one row serves both the working copy and g_kvPrefsDefaults.
struct tKVFOLDERROW {
  UINT comboId;
  UINT buttonId;
  UINT titleId;
  WCHAR (tKVPREFS::*field)[KVPREFS_PATHCHARS];
};
// The rows shown as editable combos. A further separate folder also needs its combo and button ids
// in kFoldersSeparateRows, or they would stay enabled while the single folder is in use.
constexpr tKVFOLDERROW kFoldersMedia[] = {
    {IDC_FOLDERS_SINGLE_PATH, IDC_FOLDERS_SINGLE_BROWSE, 2857, &tKVPREFS::singleMediaPath},
    {IDC_FOLDERS_RECORD, IDC_FOLDERS_RECORD_BROWSE, 2417, &tKVPREFS::recordedMediaPath},
    {IDC_FOLDERS_MIXTONEW, 1083, 2419, &tKVPREFS::mixToNewPath},
    {IDC_FOLDERS_CHOPTONEW, 1084, 2418, &tKVPREFS::chopToNewPath},
    {IDC_FOLDERS_MIDI, 1085, 2420, &tKVPREFS::newMidiPath},
    {IDC_FOLDERS_CDEXTRACT, 1086, 2421, &tKVPREFS::cdExtractionPath},
    {IDC_FOLDERS_RENDER, 1088, 2422, &tKVPREFS::renderedMediaPath},
};
// In these rows comboId names a control that is only given text. Its notifications are ignored, so
// these folders change by browsing or by the reset.
constexpr tKVFOLDERROW kFoldersDefaults[] = {
    {IDC_FOLDERS_PROJECT, IDC_FOLDERS_PROJECT_BROWSE, 2857, &tKVPREFS::defaultProjectFolder},
    {IDC_FOLDERS_GROOVE, IDC_FOLDERS_GROOVE_BROWSE, 2857, &tKVPREFS::groovePath},
};
// The separate folders' rows: labels, combos and buttons.
constexpr UINT kFoldersSeparateRows[] = {1776, 1777, 1778, 1779, 1780, 1781, IDC_FOLDERS_RECORD, IDC_FOLDERS_MIXTONEW,
                                         IDC_FOLDERS_CHOPTONEW, IDC_FOLDERS_MIDI, IDC_FOLDERS_CDEXTRACT,
                                         IDC_FOLDERS_RENDER, IDC_FOLDERS_RECORD_BROWSE, 1083, 1084, 1085, 1086, 1088};

// Each null member falls back to the program's own function separately, so a test may replace just
// one of them.
tKVFOLDERSPAGESERVICES g_foldersServices{};

// `folder` goes in as the starting folder and comes out as the choice. The callers take S_OK alone
// as a choice, so S_FALSE counts as none.
HRESULT Folders_Pick(HWND owner, LPCWSTR title, LPWSTR folder, UINT capacity) {
  if (g_foldersServices.pick) return g_foldersServices.pick(owner, title, folder, capacity);
  return KvSelectDirectoryDlgEx(owner, title, folder, capacity, 1, 0);
}
void Folders_Message(HWND owner, UINT id) {
  if (g_foldersServices.message) g_foldersServices.message(owner, id);
  else KvMessageBox(owner, App_String(id), nullptr, MB_OK | MB_ICONEXCLAMATION);
}
DWORD Folders_FreeKb(LPCWSTR folder) {
  return g_foldersServices.freeKb ? g_foldersServices.freeKb(folder) : KvGetDiskFreeSpace(folder, 1024);
}
LPCWSTR Folders_RunFolder() { return g_foldersServices.runFolder ? g_foldersServices.runFolder() : Prefs_RunFolder(); }

// Finds a row by either of its two ids, or null. The pointer leads into the static tables, which
// Folders_IsMedia depends on.
const tKVFOLDERROW* Folders_RowOf(UINT id) {
  for (const tKVFOLDERROW& r : kFoldersMedia)
    if (r.comboId == id || r.buttonId == id) return &r;
  for (const tKVFOLDERROW& r : kFoldersDefaults)
    if (r.comboId == id || r.buttonId == id) return &r;
  return nullptr;
}
// Decides by address, so it must be given the table's own entry; a copy of a media row would not
// be recognised.
bool Folders_IsMedia(const tKVFOLDERROW* row) { return row >= kFoldersMedia && row < kFoldersMedia + std::size(kFoldersMedia); }

void Folders_FillCombo(HWND page, const tKVFOLDERROW& row, const tKVPREFS* prefs) {
  HWND combo = GetDlgItem(page, static_cast<int>(row.comboId));
  const WCHAR* stored = prefs->*row.field;
  LPCWSTR project = App_String(kFoldersProjectToken);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(project));
  // An empty path, or one that is the project token itself, adds no second item.
  if (stored[0] && lstrcmpW(stored, project) != 0) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(stored));
  const LRESULT at = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(stored));
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  // With no matching item, CB_SETCURSEL has just been given -1, which empties the edit field, so
  // the stored text is written there directly.
  if (at == CB_ERR) SetWindowTextW(combo, stored);
}

// Measures the working copy's root, so the figure follows a newly browsed folder before it is
// applied.
void Folders_ShowFree(HWND page, const tKVPREFS* prefs) {
  WCHAR text[64] = {};
  KvFormatDiskFreeSpace(prefs->tempFilesRoot, text);
  SetDlgItemTextW(page, IDC_FOLDERS_FREE, text);
}

// Sets both radio buttons and both groups of controls from the one flag, so that exactly one group
// is enabled. The disabled group keeps its stored paths.
void Folders_Enable(HWND page, const tKVPREFS* prefs) {
  const BOOL single = prefs->useSingleMediaPath != 0;
  CheckDlgButton(page, IDC_FOLDERS_SINGLE, single ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, IDC_FOLDERS_SEPARATE, single ? BST_UNCHECKED : BST_CHECKED);
  EnableWindow(GetDlgItem(page, IDC_FOLDERS_SINGLE_PATH), single);
  EnableWindow(GetDlgItem(page, IDC_FOLDERS_SINGLE_BROWSE), single);
  for (UINT id : kFoldersSeparateRows) EnableWindow(GetDlgItem(page, static_cast<int>(id)), !single);
}

void Folders_Fill(HWND page, tKVPREFSHEET* sheet) {
  // The former value is put back at the end instead of FALSE, so a caller that is itself
  // initialising stays guarded.
  const BOOL was = sheet->fInitializing;
  sheet->fInitializing = TRUE;
  const tKVPREFS* prefs = sheet->pPrefs;
  for (const tKVFOLDERROW& r : kFoldersDefaults) SetDlgItemTextW(page, static_cast<int>(r.comboId), prefs->*r.field);
  for (const tKVFOLDERROW& r : kFoldersMedia) Folders_FillCombo(page, r, prefs);
  SetDlgItemTextW(page, IDC_FOLDERS_TEMP, prefs->tempFilesRoot);
  Folders_ShowFree(page, prefs);
  Folders_Enable(page, prefs);
  sheet->fInitializing = was;
}

// A combo's text becomes its folder: the chosen item's on a new choice
// (the window text follows only later), the typed text when it is left.
void Folders_TakeCombo(HWND page, tKVPREFSHEET* sheet, const tKVFOLDERROW& row, bool chosen) {
  // Holds 260 characters and the terminator, which matches the length test on the list item below.
  WCHAR text[kFoldersPathChars + 1] = {};
  HWND combo = GetDlgItem(page, static_cast<int>(row.comboId));
  const LRESULT sel = chosen ? SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
  // CB_GETLBTEXT takes no buffer size, so the length is asked first. A longer item goes through
  // GetWindowTextW, which cuts the text to fit.
  if (sel != CB_ERR && SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0) <= kFoldersPathChars)
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
  else
    GetWindowTextW(combo, text, kFoldersPathChars + 1);
  lstrcpynW(sheet->pPrefs->*row.field, text, KVPREFS_PATHCHARS);
  PrefsPage_MarkChanged(page, sheet);
}

void Folders_Browse(HWND page, tKVPREFSHEET* sheet, const tKVFOLDERROW& row) {
  WCHAR folder[kFoldersPathChars] = {};
  // Takes at most 258 characters, which leaves room in the 260 for a backslash and the terminator.
  lstrcpynW(folder, sheet->pPrefs->*row.field, kFoldersPathChars - 1);
  const int n = lstrlenW(folder);
  // For "C:\Music" n is 8 and the last character is 'c', so the backslash goes to index 8 and the
  // terminator to index 9. A folder that already ends in a backslash, or is empty, stays as it is.
  if (n > 0 && folder[n - 1] != u'\\' && n < kFoldersPathChars - 1) lstrcpynW(folder + n, u"\\", 2);
  if (Folders_Pick(page, App_String(row.titleId), folder, kFoldersPathChars) != S_OK) return;
  lstrcpynW(sheet->pPrefs->*row.field, folder, KVPREFS_PATHCHARS);
  const BOOL was = sheet->fInitializing;
  // Raised because refilling the control is not an edit by the user; the one change is marked
  // explicitly afterwards.
  sheet->fInitializing = TRUE;
  // A media combo is rebuilt so that the new path becomes one of its items and is selected.
  if (Folders_IsMedia(&row)) Folders_FillCombo(page, row, sheet->pPrefs);
  else SetDlgItemTextW(page, static_cast<int>(row.comboId), sheet->pPrefs->*row.field);
  sheet->fInitializing = was;
  PrefsPage_MarkChanged(page, sheet);
}

void Folders_BrowseTemp(HWND page, tKVPREFSHEET* sheet) {
  WCHAR folder[kFoldersPathChars] = {};
  lstrcpynW(folder, sheet->pPrefs->tempFilesRoot, kFoldersPathChars);
  if (Folders_Pick(page, App_String(kFoldersTempTitle), folder, kFoldersPathChars) != S_OK) return;
  // Choosing the present folder again, in whatever case, ends here without checks or messages.
  if (Plat_CompareNoCase(folder, sheet->pPrefs->tempFilesRoot) == 0) return;
  // Tested before anything is stored, so a refused folder leaves the working copy and the page as
  // they were.
  if (FoldersPage_IsInside(folder, Folders_RunFolder())) {
    Folders_Message(page, kFoldersRunFolderRefused);
    return;
  }
  // The limit itself is refused: 999 is too little and 1000 is the least accepted.
  if (Folders_FreeKb(folder) <= kFoldersLeastFreeKb) {
    Folders_Message(page, kFoldersNoSpace);
    return;
  }
  lstrcpynW(sheet->pPrefs->tempFilesRoot, folder, KVPREFS_PATHCHARS);
  SetDlgItemTextW(page, IDC_FOLDERS_TEMP, folder);
  Folders_ShowFree(page, sheet->pPrefs);
  PrefsPage_MarkChanged(page, sheet);
  Folders_Message(page, kFoldersTempChanged);
}

void Folders_DefaultAll(HWND page, tKVPREFSHEET* sheet) {
  tKVPREFS* p = sheet->pPrefs;
  p->useSingleMediaPath = g_kvPrefsDefaults.useSingleMediaPath;
  // Both sides are the same array type, so the whole array is copied, terminator included.
  for (const tKVFOLDERROW& r : kFoldersDefaults) memcpy(p->*r.field, g_kvPrefsDefaults.*r.field, sizeof(p->*r.field));
  for (const tKVFOLDERROW& r : kFoldersMedia) memcpy(p->*r.field, g_kvPrefsDefaults.*r.field, sizeof(p->*r.field));
  memcpy(p->tempFilesRoot, g_kvPrefsDefaults.tempFilesRoot, sizeof p->tempFilesRoot);
  // Runs before Folders_Fill, so the page shows the folders as validated. Only the working copy
  // has changed so far, and PSN_RESET can still undo it.
  Prefs_Validate(p);
  Folders_Fill(page, sheet);
  PrefsPage_MarkChanged(page, sheet);
}

void Folders_OnCommand(HWND page, tKVPREFSHEET* sheet, UINT id, UINT code) {
  if (sheet->fInitializing) return;
  switch (id) {
    case IDC_FOLDERS_DEFAULT_ALL:
      if (code == BN_CLICKED) Folders_DefaultAll(page, sheet);
      return;
    case IDC_FOLDERS_TEMP_BROWSE:
      if (code == BN_CLICKED) Folders_BrowseTemp(page, sheet);
      return;
    case IDC_FOLDERS_SINGLE:
    case IDC_FOLDERS_SEPARATE:
      if (code != BN_CLICKED) return;
      // The clicked id alone decides the flag, and Folders_Enable then redraws both radio buttons
      // from it.
      sheet->pPrefs->useSingleMediaPath = id == IDC_FOLDERS_SINGLE;
      Folders_Enable(page, sheet->pPrefs);
      PrefsPage_MarkChanged(page, sheet);
      return;
    default: break;
  }
  const tKVFOLDERROW* row = Folders_RowOf(id);
  if (!row) return;
  // Typed text reaches the working copy only when the combo loses focus, and a list choice at
  // once. Other notifications from a row's controls have no effect.
  if (id == row->buttonId && code == BN_CLICKED) Folders_Browse(page, sheet, *row);
  else if (id == row->comboId && Folders_IsMedia(row) && (code == CBN_SELCHANGE || code == CBN_KILLFOCUS))
    Folders_TakeCombo(page, sheet, *row, code == CBN_SELCHANGE);
}

LRESULT Folders_OnNotify(tKVPREFSHEET* sheet, const NMHDR* hdr) {
  switch (hdr->code) {
    case PSN_SETACTIVE:
      Prefs_SetLastPage(KVPREFPAGE_FOLDERS);
      return 0;
    case PSN_APPLY:
      // This page applies whether or not anything is marked.
      Prefs_Apply(sheet->pPrefs, sheet->pPrefsLive);
      sheet->fApplied = TRUE;
      sheet->fDirty = FALSE;
      return PSNRET_NOERROR;
    case PSN_RESET:
      // A plain byte copy that discards all edits to the working copy, including those to fields
      // this page does not show.
      memcpy(static_cast<void*>(sheet->pPrefs), sheet->pPrefsLive, sizeof(tKVPREFS));
      Prefs_Validate(sheet->pPrefs);
      sheet->fDirty = FALSE;
      return 0;
    default: return 0;
  }
}

// The path as the file system names it, without trailing separators.
std::string Folders_Native(LPCWSTR path) {
  std::string native;
  // An empty result stands for a path that is missing or cannot be mapped; FoldersPage_IsInside
  // answers false for it.
  if (!path || !path[0] || !Plat_WinToLinuxPath(path, &native)) return {};
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return native;
}

}  // namespace

void FoldersPage_SetServices(const tKVFOLDERSPAGESERVICES* services) {
  // The struct is copied, so the caller's need not outlive the call, though its functions must
  // stay callable. Null clears all members and brings the program's own functions back.
  g_foldersServices = services ? *services : tKVFOLDERSPAGESERVICES{};
}

bool FoldersPage_IsInside(LPCWSTR path, LPCWSTR folder) {
  const std::string p = Folders_Native(path), f = Folders_Native(folder);
  if (p.empty() || f.empty()) return false;
  if (p.compare(0, f.size(), f) != 0) return false;
  // A matching prefix is not enough; it must end at a whole folder name. Against "/tmp/run",
  // "/tmp/run/a" has '/' at index 8 and is inside, while "/tmp/run2" has '2' there and is not. The
  // folder itself counts as inside. "/" needs its own test, because it already ends in the
  // separator.
  return p.size() == f.size() || p[f.size()] == '/' || f == "/";
}

INT_PTR CALLBACK FoldersPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    tKVPREFSHEET* sheet = PrefsPage_Init(page, reinterpret_cast<const PROPSHEETPAGEW*>(lParam));
    // CB_LIMITTEXT bounds what the user can type to 259 characters, so typed text and its
    // terminator fit in 260.
    for (const tKVFOLDERROW& r : kFoldersMedia)
      SendDlgItemMessageW(page, static_cast<int>(r.comboId), CB_LIMITTEXT, kFoldersPathChars - 1, 0);
    Folders_Fill(page, sheet);
    return TRUE;
  }
  tKVPREFSHEET* sheet = PrefsPage_Sheet(page);
  if (!sheet) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      Folders_OnCommand(page, sheet, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY:
      // The value reaches the property sheet through DWLP_MSGRESULT, and TRUE tells the dialog
      // manager to use it.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, Folders_OnNotify(sheet, reinterpret_cast<const NMHDR*>(lParam)));
      return TRUE;
    default: return FALSE;
  }
}
