// The recent-projects list: kept in the program's registry root and shown as
// numbered items after a separator at the end of the File menu.
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "platform/window/menu.h"
#include "project/projprefs.h"
#include "project/recent.h"
#include "shell/appstate.h"
#include "shell/openlist.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/core/text/beep.h"
#include "tarnk/core/text/format.h"
#include "res/commandids.h"

namespace {

// Keeps an ordered list of project paths in memory and mirrors it in menu items and registry
// values. Mru_AttachFrame reads the settings, loads the entries and sets the hook through which
// projects join; Mru_DetachFrame removes the hook and stores the list. Changes in between reach
// memory and the menu, while the registry is written when Mru_Save runs. Mru_Save also frees the
// entries, so the list needs another Mru_Load before it can be used again.
constexpr LONG kMruPathValue = 1000;
// Bounds the command ids, the menu items cleared and the registry slots blanked, which have to
// agree.
constexpr LONG kMruMaxSlots = 9;
constexpr int kMruTextChars = 270;
// The settings that govern the list.

tKVMRU g_programMru{};
bool g_programMruAttached = false;

void Mru_AddProgramEntry(LPCWSTR path) { Mru_Add(&g_programMru, path); }

HKVMETRIC Mru_Root(const tKVMRU* mru) { return static_cast<HKVMETRIC>(mru->root); }

LONG Mru_Find(const tKVMRU* mru, LPCWSTR path) {
  for (LONG i = 0; i < mru->count; ++i)
    if (lstrcmpiW(mru->entries[i].path, path) == 0) return i;
  return -1;
}

// Drops every recent item and the separator before them.
void Mru_ClearMenu(tKVMRU* mru) {
  if (!mru->menu) return;
  for (LONG i = 0; i < kMruMaxSlots; ++i) DeleteMenu(mru->menu, KVCMD_FILE_RECENT_FIRST + i, MF_BYCOMMAND);
  const int n = GetMenuItemCount(mru->menu);
  // A separator reports id 0. It is the last item only once the recent items are gone, so this has
  // to follow the loop above.
  if (n > 0 && GetMenuItemID(mru->menu, n - 1) == 0) DeleteMenu(mru->menu, n - 1, MF_BYPOSITION);
}

void Mru_FillMenu(tKVMRU* mru) {
  if (!mru->menu) return;
  Mru_ClearMenu(mru);
  bool separator = false;
  for (LONG i = 0; i < mru->count; ++i) {
    if (!mru->entries[i].path[0]) continue;
    if (!separator) AppendMenuW(mru->menu, MF_SEPARATOR, 0, nullptr);
    separator = true;
    WCHAR text[kMruTextChars + 8];
    Mru_ItemText(mru, i, text, kMruTextChars + 8);
    AppendMenuW(mru->menu, MF_STRING, KVCMD_FILE_RECENT_FIRST + i, text);
  }
}

HRESULT Mru_Allocate(tKVMRU* mru) {
  // A setting of 0 gives room for 1 entry and 20 gives room for 9.
  LONG maximum = mru->maximum < 1 ? 1 : (mru->maximum > kMruMaxSlots ? kMruMaxSlots : mru->maximum);
  mru->maximum = maximum;
  mru->entries = static_cast<tKVMRUENTRY*>(KvGlobalAllocPtr(sizeof(tKVMRUENTRY) * maximum));
  mru->count = 0;
  mru->capacity = mru->entries ? maximum : 0;
  return mru->entries ? S_OK : E_OUTOFMEMORY;
}

void Mru_Free(tKVMRU* mru) {
  KvGlobalFreePtr(mru->entries);
  mru->entries = nullptr;
  mru->count = mru->capacity = 0;
}

}  // namespace

int Mru_ItemText(const tKVMRU* mru, LONG index, LPWSTR out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (!mru || index < 0 || index >= mru->count) return 0;
  int n = KvPrintF(out, size, u"&%u ", static_cast<unsigned>(index + 1));
  LPCWSTR path = mru->entries[index].path;
  LPCWSTR shown = mru->fullPaths ? path : KvGetFileNamePtrW(path);
  // One character is kept for the closing null, and a doubled '&' goes in whole or not at all.
  // Entry 0 shown as R&B.trn becomes "&1 R&&B.trn".
  const int limit = size - 1 < kMruTextChars ? size - 1 : kMruTextChars;
  for (int i = 0; shown[i] && n < limit; ++i) {
    // A lone '&' would underline the next letter.
    if (shown[i] == u'&') {
      if (n + 2 > limit) break;
      out[n++] = u'&';
    }
    out[n++] = shown[i];
  }
  out[n] = 0;
  return n;
}

HRESULT Mru_Load(tKVMRU* mru) {
  if (!mru) return E_INVALIDARG;
  Mru_Free(mru);
  if (!mru->enabled) return S_OK;
  if (FAILED(Mru_Allocate(mru))) {
    mru->enabled = FALSE;
    MessageBoxW(nullptr, u"Out of memory.", u"Halvern TARN Pro", MB_OK | MB_ICONSTOP);
    return E_OUTOFMEMORY;
  }
  // Entry 2 sits in values 1004 and 1005. The count grows only after both checks, so the slot that
  // ends the list stays outside it.
  for (LONG i = 0; i < mru->maximum; ++i) {
    tKVMRUENTRY& e = mru->entries[i];
    KvGetMetricStringEx(Mru_Root(mru), kMruPathValue + 2 * i, e.path, KVMRU_PATHCHARS, u"", TRUE);
    e.marker = KvGetMetricEx(Mru_Root(mru), kMruPathValue + 2 * i + 1, 0, 0xFFFFFFFFu, 0);
    // A slot written by another version ends the list.
    if (e.marker != KVMRU_MARKER) break;
    if (!e.path[0]) break;
    mru->count = i + 1;
  }
  Mru_FillMenu(mru);
  return S_OK;
}

HRESULT Mru_Save(tKVMRU* mru) {
  if (!mru) return E_INVALIDARG;
  // All nine strings are blanked first, so a list that became shorter leaves no old path behind:
  // Mru_Load stops at an empty one. A disabled list is therefore stored as empty.
  for (LONG i = 0; i < kMruMaxSlots; ++i) KvSetMetricString(Mru_Root(mru), kMruPathValue + 2 * i, u"");
  if (mru->enabled) {
    for (LONG i = 0; i < mru->count; ++i) {
      KvSetMetricString(Mru_Root(mru), kMruPathValue + 2 * i, mru->entries[i].path);
      KvSetMetric(Mru_Root(mru), kMruPathValue + 2 * i + 1, mru->entries[i].marker);
    }
  }
  Mru_ClearMenu(mru);
  Mru_Free(mru);
  return S_OK;
}

HRESULT Mru_Add(tKVMRU* mru, LPCWSTR path) {
  if (!mru || !path || !path[0]) return E_INVALIDARG;
  if (!mru->enabled || !mru->entries) return S_OK;
  // A path already listed, compared without regard to case, keeps its place; Mru_OpenItem is what
  // moves an entry to the front.
  if (Mru_Find(mru, path) >= 0) return S_OK;
  if (mru->count < mru->capacity) ++mru->count;
  // In a full list the count stays and the last entry is overwritten. Copying runs from the end so
  // that an entry is moved before its slot is reused.
  for (LONG i = mru->count - 1; i > 0; --i) mru->entries[i] = mru->entries[i - 1];
  mru->entries[0] = tKVMRUENTRY{};
  mru->entries[0].marker = KVMRU_MARKER;
  lstrcpynW(mru->entries[0].path, path, KVMRU_PATHCHARS);
  Mru_FillMenu(mru);
  return S_OK;
}

HRESULT Mru_Remove(tKVMRU* mru, LPCWSTR path) {
  if (!mru || !path) return E_INVALIDARG;
  const LONG at = mru->entries ? Mru_Find(mru, path) : -1;
  if (at < 0) return E_FAIL;
  for (LONG i = at; i + 1 < mru->count; ++i) mru->entries[i] = mru->entries[i + 1];
  --mru->count;
  Mru_FillMenu(mru);
  return S_OK;
}

HRESULT Mru_OpenItem(tKVMRU* mru, LONG index) {
  if (!mru || !mru->enabled || !mru->entries || index < 0 || index >= mru->count) {
    KvBeep(1);
    return E_FAIL;
  }
  WCHAR path[KVMRU_PATHCHARS];
  lstrcpynW(path, mru->entries[index].path, KVMRU_PATHCHARS);
  const HRESULT hr = File_OpenPath(path, 0, 0);
  // Any result but S_OK drops the entry, other success codes included.
  if (hr != S_OK) {
    Mru_Remove(mru, path);
    return hr;
  }
  // The index still holds if the open called the hook, because Mru_Add leaves a listed path where
  // it is.
  const tKVMRUENTRY chosen = mru->entries[index];
  for (LONG i = index; i > 0; --i) mru->entries[i] = mru->entries[i - 1];
  mru->entries[0] = chosen;
  Mru_FillMenu(mru);
  return hr;
}

tKVMRU* Mru_Program() { return &g_programMru; }

HRESULT Mru_AttachFrame(HMENU fileMenu) {
  if (g_programMruAttached) Mru_DetachFrame();
  g_programMru = tKVMRU{};
  g_programMru.root = App_State().root;
  g_programMru.menu = fileMenu;
  g_programMru.enabled = ProjPrefs_GetDword(kPrefEnableRecentFilesMenu) != 0;
  g_programMru.fullPaths = ProjPrefs_GetDword(kPrefShowFullPathsForRecentFiles) != 0;
  g_programMru.maximum = static_cast<LONG>(ProjPrefs_GetDword(kPrefMaxRecentFiles));
  if (!g_programMru.root) return E_UNEXPECTED;
  g_programMruAttached = true;
  const HRESULT hr = Mru_Load(&g_programMru);
  Project_SetRecentListHook(Mru_AddProgramEntry);
  return hr;
}

HRESULT Mru_ApplySettings() {
  if (!g_programMruAttached) return S_FALSE;
  tKVMRU& m = g_programMru;
  const BOOL enabled = ProjPrefs_GetDword(kPrefEnableRecentFilesMenu) != 0;
  const BOOL fullPaths = ProjPrefs_GetDword(kPrefShowFullPathsForRecentFiles) != 0;
  const LONG maximum = static_cast<LONG>(ProjPrefs_GetDword(kPrefMaxRecentFiles));
  if (enabled == m.enabled && fullPaths == m.fullPaths && maximum == m.maximum) return S_FALSE;
  // Stored under the old settings, then read back under the new ones.
  Mru_Save(&m);
  // Mru_Save has cleared the menu and freed the entries by now, so when the list was just disabled
  // Mru_Load returns early and the items stay gone.
  m.enabled = enabled;
  m.fullPaths = fullPaths;
  m.maximum = maximum;
  return Mru_Load(&m);
}

void Mru_DetachFrame() {
  if (!g_programMruAttached) return;
  // Unhooked before the save, so that a project opened later does not reach a list that is already
  // stored and freed.
  Project_SetRecentListHook(nullptr);
  Mru_Save(&g_programMru);
  g_programMru = tKVMRU{};
  g_programMruAttached = false;
}

BOOL Mru_OnCommand(UINT id, HRESULT* result) {
  // An id in the range counts as handled even when no entry stands behind it: Mru_OpenItem then
  // beeps and *result receives E_FAIL.
  if (id < KVCMD_FILE_RECENT_FIRST || id >= KVCMD_FILE_RECENT_FIRST + kMruMaxSlots) return FALSE;
  const HRESULT hr = Mru_OpenItem(&g_programMru, static_cast<LONG>(id - KVCMD_FILE_RECENT_FIRST));
  if (result) *result = hr;
  return TRUE;
}
