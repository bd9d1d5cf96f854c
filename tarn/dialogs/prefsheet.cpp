// Prefs_Show: the page table, the block the pages share, the working copy
// and the sheet's modal run with playback stopped around it.
#include "dialogs/prefsheet.h"

#include <cstring>
#include <new>

#include "dialogs/prefs/prefs_audio.h"
#include "dialogs/prefs/prefs_display.h"
#include "dialogs/prefs/prefs_folders.h"
#include "dialogs/prefs/prefs_general.h"
#include "dialogs/prefs/prefs_internal.h"
#include "dialogs/prefs/prefs_keyboard.h"
#include "dialogs/prefs/prefs_midi.h"
#include "dialogs/prefs/prefs_other.h"
#include "dialogs/prefs/prefs_plugins.h"
#include "dialogs/prefs/prefs_sync.h"
#include "dialogs/prefs/prefs_video.h"
#include "dialogs/prefs_editing.h"
#include "host/services.h"
#include "platform/modules/module.h"
#include "platform/modules/resource.h"
#include "platform/unicode.h"
#include "platform/window/input.h"
#include "playback/enginehost.h"
#include "playback/playctl.h"
#include "prefs/prefs_fileio.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "shell/tutorial.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

// Builds and runs the sheet around one heap block that holds the working copy, the page handles
// and the state the pages share. Prefs_BeginSheet fills the block and creates the window,
// Prefs_Show runs it modally with the audio engine stopped, and Prefs_EndSheet frees it. A page
// receives the block through its creation parameter, edits the working copy and reports changes
// through PrefsPage_MarkChanged. The block must outlive the window, because the pages keep a raw
// pointer to it. Texts, the last page and the open window's handle are kept in file-level
// variables between calls.
constexpr UINT kPrefSheetCaptionId = 1344;
constexpr UINT kPrefSheetClosedEvent = 65641;
constexpr DWORD kPrefSheetCentreFlags = KVWNDCENTER_PARENT | 1;

// Pages without a procedure are not built yet and are left out.
constexpr tKVPREFPAGEROW kPrefSheetRows[KVPREFS_PAGES] = {
    {1341, KVPREFPAGE_GENERAL, GeneralPage_DlgProc},  {1342, KVPREFPAGE_AUDIO, AudioPage_DlgProc},
    {2659, KVPREFPAGE_MIDI, MidiPage_DlgProc},     {2734, KVPREFPAGE_VSTFX, VstFxPage_DlgProc},
    {2335, KVPREFPAGE_VSTI, VstiPage_DlgProc},     {2385, KVPREFPAGE_REWIRE, ReWirePage_DlgProc},
    {1346, KVPREFPAGE_VIDEO, VideoPage_DlgProc},    {1347, KVPREFPAGE_EDITING, EditingPage_DlgProc},
    {1022, KVPREFPAGE_SYNC, SyncPage_DlgProc},     {1348, KVPREFPAGE_KEYBOARD, KeyboardPage_DlgProc},
    {16023, KVPREFPAGE_DISPLAY, DisplayPage_DlgProc}, {2314, KVPREFPAGE_OTHER, OtherPage_DlgProc},
    {2864, KVPREFPAGE_FOLDERS, FoldersPage_DlgProc},  {1343, KVPREFPAGE_INTERNAL, InternalPage_DlgProc},
};

// Filled once and reused by later sheets, so the caption and titles stay as they were first
// loaded.
struct tKVPREFSHEETTEXTS {
  bool loaded;
  WCHAR caption[KVPREFS_TITLECHARS];
  WCHAR titles[KVPREFS_PAGES][KVPREFS_TITLECHARS];
};
tKVPREFSHEETTEXTS g_prefSheetTexts{};
UINT g_prefSheetLastPage = 0;
// Set just while Prefs_Show runs its modal loop; a sheet made directly through Prefs_BeginSheet
// does not appear here.
HWND g_prefSheetOpen = nullptr;
PROPSHEETPAGEW g_prefSheetPageRecords[KVPREFS_PAGES];

void PrefSheet_Copy(LPWSTR out, LPCWSTR text) {
  // Longer text is cut to KVPREFS_TITLECHARS - 1 characters plus the terminator, and a null text
  // becomes an empty one.
  lstrcpynW(out, text ? text : u"", KVPREFS_TITLECHARS);
}

void PrefSheet_LoadTexts() {
  if (g_prefSheetTexts.loaded) return;
  PrefSheet_Copy(g_prefSheetTexts.caption, App_String(kPrefSheetCaptionId));
  for (int i = 0; i < KVPREFS_PAGES; ++i) PrefSheet_Copy(g_prefSheetTexts.titles[i], App_String(kPrefSheetRows[i].titleId));
  g_prefSheetTexts.loaded = true;
}

// The Internal page's rows: named rows, and a separator only after a named
// row and never two in a row.
void PrefSheet_BuildInternalRows(tKVPREFSHEET* sheet) {
  int count = 0;
  const _kvviewfield* rows = Prefs_Rows(&count);
  // Sized for the whole table, since filtering can just shorten it. If the allocation fails, cRows
  // stays 0 and PrefSheet_MakePages leaves the Internal page out. The array holds pointers into
  // the table and does not own the rows.
  sheet->pRows = new (std::nothrow) const _kvviewfield*[count > 0 ? count : 1];
  if (!sheet->pRows) return;
  bool named = false, lastSeparator = false;
  for (int i = 0; i < count; ++i) {
    if (!rows[i].name) continue;
    // A null name hides a row, while an empty one makes it a separator. The names "", "A", "", "",
    // "B" give A, separator, B: the first is dropped because no named row came before it, the
    // fourth because it follows a separator.
    const bool separator = rows[i].name[0] == 0;
    if (separator && (lastSeparator || !named)) continue;
    sheet->pRows[sheet->cRows++] = &rows[i];
    named = named || !separator;
    lastSeparator = separator;
  }
  if (!named) sheet->cRows = 0;
}

// The language module's template is preferred; without a language, or when it lacks this dialog,
// the program's own module supplies it.
HINSTANCE PrefSheet_Templates(UINT dialogId) {
  HKVLANG lang = Host_Language();
  if (lang)
    if (HINSTANCE found = KvFindResInstance(lang, MAKEINTRESOURCEW(dialogId), RT_DIALOG)) return found;
  return GetModuleHandleW(nullptr);
}

// Makes the pages of the rows shown; returns the sheet index of the start page.
int PrefSheet_MakePages(tKVPREFSHEET* sheet, UINT startId) {
  // The Internal page is the last row of the table, so one row fewer hides it. It needs Shift held
  // and at least one row to show.
  const int rows = sheet->fShiftHeld && sheet->cRows > 0 ? KVPREFS_PAGES : KVPREFS_PAGES - 1;
  int start = 0;
  for (int i = 0; i < rows; ++i) {
    const tKVPREFPAGEROW& row = kPrefSheetRows[i];
    if (!row.proc) continue;
    PROPSHEETPAGEW& page = g_prefSheetPageRecords[i];
    page = PROPSHEETPAGEW{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_USETITLE;
    page.hInstance = PrefSheet_Templates(row.dialogId);
    page.pszTemplate = MAKEINTRESOURCEW(row.dialogId);
    page.pszTitle = g_prefSheetTexts.titles[i];
    page.pfnDlgProc = row.proc;
    page.lParam = reinterpret_cast<LPARAM>(sheet);
    HPROPSHEETPAGE made = CreatePropertySheetPageW(&page);
    if (!made) continue;
    // The start page is an index among the pages made, not among the table rows. If the second
    // row's page fails, the third row's page has index 1, not 2. An id that matches no page, such
    // as 0, leaves the first page as the start.
    if (row.dialogId == startId) start = sheet->cPages;
    sheet->pageIds[sheet->cPages] = row.dialogId;
    sheet->pages[sheet->cPages++] = made;
  }
  return start;
}

// Frees what the block owns; the live record belongs to the caller and is left alone. Members not
// yet allocated are null, which delete accepts.
void PrefSheet_Free(tKVPREFSHEET* sheet) {
  delete[] sheet->pRows;
  delete[] sheet->pFiltered;
  delete sheet->pPrefs;
  delete sheet;
}

}  // namespace

const tKVPREFPAGEROW* Prefs_PageTable() { return kPrefSheetRows; }
UINT Prefs_LastPage() { return g_prefSheetLastPage; }
void Prefs_SetLastPage(UINT dialogId) { g_prefSheetLastPage = dialogId; }
HWND Prefs_OpenSheet() { return g_prefSheetOpen; }

// On success both the window and *out are set, and the caller frees the block with Prefs_EndSheet
// once the window is gone. On failure both are null and nothing is left to free.
HWND Prefs_BeginSheet(HWND owner, tKVPREFS* live, UINT dialogId, BOOL shiftHeld, tKVPREFSHEET** out) {
  *out = nullptr;
  PrefSheet_LoadTexts();
  // Runs before the copy below, so the working copy starts from the live record as this call
  // leaves it.
  Prefs_ReadFileIoSettings(live);
  auto* sheet = new (std::nothrow) tKVPREFSHEET{};
  if (!sheet) return nullptr;
  sheet->pPrefs = new (std::nothrow) tKVPREFS{};
  if (!sheet->pPrefs) {
    delete sheet;
    return nullptr;
  }
  memcpy(static_cast<void*>(sheet->pPrefs), live, sizeof(tKVPREFS));
  // Just the copy is validated. A value corrected here differs from the live record and reaches it
  // on the next Apply.
  Prefs_Validate(sheet->pPrefs);
  sheet->pPrefsLive = live;
  sheet->fCenter = TRUE;
  sheet->fShiftHeld = shiftHeld;
  // Has to come before PrefSheet_MakePages, which looks at the row count to decide on the Internal
  // page.
  if (shiftHeld) PrefSheet_BuildInternalRows(sheet);
  const int start = PrefSheet_MakePages(sheet, dialogId);
  PROPSHEETHEADERW& h = sheet->header;
  h.dwSize = sizeof h;
  // Modeless, so PropertySheetW returns the window at once and Prefs_Show can run its own loop.
  h.dwFlags = PSH_MODELESS;
  h.hwndParent = owner;
  h.hInstance = GetModuleHandleW(nullptr);
  h.pszCaption = g_prefSheetTexts.caption;
  h.nPages = static_cast<UINT>(sheet->cPages);
  h.nStartPage = static_cast<UINT>(start);
  h.phpage = sheet->pages;
  // The sheet owns the pages from here on, and frees them when it cannot be made.
  HWND window = sheet->cPages > 0 ? reinterpret_cast<HWND>(PropertySheetW(&h)) : nullptr;
  if (!window) {
    PrefSheet_Free(sheet);
    return nullptr;
  }
  *out = sheet;
  return window;
}

void Prefs_EndSheet(tKVPREFSHEET* sheet) {
  if (sheet) PrefSheet_Free(sheet);
}

int Prefs_Show(HWND owner, tKVPREFS* live, UINT dialogId) {
  const BOOL shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  // Playback stops before the sheet exists and is brought back at the end on both paths, including
  // the one where no sheet could be made.
  PlayCtl_StopAll(1);
  Engine_ResetPlayback();
  Engine_StopMixer();
  HWND focus = GetFocus();
  tKVPREFSHEET* sheet = nullptr;
  HWND window = Prefs_BeginSheet(owner, live, dialogId, shift, &sheet);
  if (window) {
    g_prefSheetOpen = window;
    // The modal loop's question whether to go on is the sheet's own
    // PSM_GETCURRENTPAGEHWND: it ends once OK or Cancel leave no page.
    App_RunModalWindow(window, FALSE, TRUE, nullptr, nullptr, focus);
    // A modeless sheet does not destroy itself on OK or Cancel, so it is done here, unless the
    // window is already gone.
    if (IsWindow(window)) DestroyWindow(window);
    g_prefSheetOpen = nullptr;
    if (Tutorial_IsLoaded()) Tutorial_SendEvent(kPrefSheetClosedEvent);
    // After DestroyWindow, since messages sent to the pages during destruction can still reach the
    // block.
    Prefs_EndSheet(sheet);
  }
  Engine_ActivateDevice(TRUE);
  Engine_StartMixer();
  // Tells whether a sheet was made, not whether the user chose OK or Cancel.
  return sheet ? 1 : 0;
}

// Called from a page's WM_INITDIALOG, before anything that needs the block. It stores the pointer
// in the page window so that later messages can find it.
tKVPREFSHEET* PrefsPage_Init(HWND page, const PROPSHEETPAGEW* sheetPage) {
  auto* sheet = reinterpret_cast<tKVPREFSHEET*>(sheetPage->lParam);
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet));
  sheet->fInitializing = TRUE;
  KvDlgInitFont(page, nullptr);
  // The first page to be initialised centres the whole sheet and clears the flag. Other pages are
  // created when first visited, and without this the sheet would jump back to the centre after the
  // user had moved it.
  if (sheet->fCenter) {
    HWND frame = GetParent(page);
    KvWndCenter(frame, GetParent(frame), nullptr, kPrefSheetCentreFlags);
    sheet->fCenter = FALSE;
  }
  // Cleared outright, not restored: a page that fills its controls afterwards has to set the flag
  // again itself.
  sheet->fInitializing = FALSE;
  return sheet;
}

// PSM_CHANGED enables the sheet's Apply button. A null block is tolerated, and the message is sent
// all the same.
void PrefsPage_MarkChanged(HWND page, tKVPREFSHEET* sheet) {
  if (sheet) sheet->fDirty = TRUE;
  SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
}
