// The Internal page: the sheet's list of named settings in the kernel's
// field grid over the working copy, the defaults beside them, and the
// filter that narrows the list.
#include "dialogs/prefs/prefs_internal.h"

#include <cstring>
#include <cwctype>
#include <new>
#include <string_view>

#include "dialogs/prefs/prefgrid.h"
#include "dialogs/prefsheet.h"
#include "platform/unicode.h"
#include "platform/window/edit.h"
#include "platform/window/wnd.h"
#include "tarnk/controls/spread.h"

namespace {

// Shows the sheet's settings rows in an editable grid over the working copy and narrows them by
// typed text. Two pairs of parallel arrays carry this: sheet->pRows with state->all, and
// sheet->pFiltered with state->shown, where the same index means the same setting. A change in the
// filter box rebuilds the second pair, hands the grid the right one and puts the current row back.
// Grid edits mark the sheet dirty, and PSN_APPLY passes the working copy to Prefs_Apply. The grid
// reads the row arrays in place, so they must outlive it.
constexpr LPCWSTR kInternalProp = u"KvInternalPage";

// The grid's rows for the sheet's list and for the filtered one, in the
// same order as the sheet's pointers.
struct tKVINTERNALPAGE {
  HWND grid;
  tKVPREFGRIDROW* all;
  tKVPREFGRIDROW* shown;
  int cShown;
  bool filtered;
};

tKVINTERNALPAGE* Internal_State(HWND page) { return reinterpret_cast<tKVINTERNALPAGE*>(GetPropW(page, kInternalProp)); }

// The settings table's row as the grid's: rows always written or held by
// the file-format manager are shown greyed and refuse edits.
tKVPREFGRIDROW Internal_GridRow(const _kvviewfield* row) {
  const DWORD kind = row->typeFlags & KVPF_TYPEMASK;
  WORD type = static_cast<WORD>(kind);
  if (row->typeFlags & (KVPF_KEEP | KVPF_FILEIO)) type |= KVPREFGRID_READONLY;
  // Replaces the type bits as well, where the line above only adds the read-only flag to them.
  if (row->name && !row->name[0]) type = KVPREFGRID_READONLY;  // a separator shows nothing
  return tKVPREFGRIDROW{row->name, row->field, row->size, type, nullptr, static_cast<DWORD>(row->id)};
}

void Internal_Lower(LPCWSTR text, LPWSTR out, int room) {
  lstrcpynW(out, text ? text : u"", room);
  for (LPWSTR c = out; *c; ++c) *c = static_cast<WCHAR>(std::towlower(*c));
}

bool Internal_Contains(LPCWSTR name, LPCWSTR lowered) {
  // The room is 260 + 64 = 324, so a longer name is searched in its first 323 characters. The
  // filter must be in lower case already; the caller does that once for the whole list.
  WCHAR lower[KVINTERNAL_FILTERCHARS + 64];
  Internal_Lower(name, lower, KVINTERNAL_FILTERCHARS + 64);
  return std::u16string_view(lower).find(lowered) != std::u16string_view::npos;
}

// The settings row shown at a grid row, or null.
const _kvviewfield* Internal_RowAt(const tKVPREFSHEET* sheet, const tKVINTERNALPAGE* state, UINT at) {
  if (state->filtered) return static_cast<int>(at) < sheet->cFiltered ? sheet->pFiltered[at] : nullptr;
  return static_cast<int>(at) < sheet->cRows ? sheet->pRows[at] : nullptr;
}

void Internal_Show(tKVPREFSHEET* sheet, tKVINTERNALPAGE* state) {
  if (!state->grid) return;
  const tKVPREFGRIDROW* rows = state->filtered ? state->shown : state->all;
  const int count = state->filtered ? state->cShown : sheet->cRows;
  PrefGrid_SetFieldRows(state->grid, sheet->pPrefs, &g_kvPrefsDefaults, rows, static_cast<UINT>(count));
}

void Internal_Init(HWND page, const PROPSHEETPAGEW* sheetPage) {
  tKVPREFSHEET* sheet = PrefsPage_Init(page, sheetPage);
  auto* state = new (std::nothrow) tKVINTERNALPAGE{};
  if (!state) return;
  SetPropW(page, kInternalProp, state);
  sheet->fInitializing = TRUE;
  // Both arrays get the full size because a filter may keep the whole list. At least one element
  // is allocated, while the loop and the grid still use the true cRows.
  const int n = sheet->cRows > 0 ? sheet->cRows : 1;
  state->all = new (std::nothrow) tKVPREFGRIDROW[n];
  state->shown = new (std::nothrow) tKVPREFGRIDROW[n];
  if (state->all && state->shown) {
    for (int i = 0; i < sheet->cRows; ++i) state->all[i] = Internal_GridRow(sheet->pRows[i]);
    HWND box = GetDlgItem(page, IDC_INTERNAL_GRID);
    RECT r{};
    GetWindowRect(box, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    DestroyWindow(box);
    state->grid = PrefGrid_CreateFieldGrid(page, &r, IDC_INTERNAL_GRID, sheet->pPrefs, &g_kvPrefsDefaults, state->all,
                                           static_cast<UINT>(sheet->cRows));
  }
  SendDlgItemMessageW(page, IDC_INTERNAL_FILTER, EM_LIMITTEXT, KVINTERNAL_FILTERCHARS, 0);
  // Setting the text raises EN_CHANGE, which InternalPage_Filter ignores because fInitializing is
  // still set.
  SetDlgItemTextW(page, IDC_INTERNAL_FILTER, u"");
  sheet->fInitializing = FALSE;
}

void Internal_Repaint(const tKVINTERNALPAGE* state) {
  if (state && state->grid) InvalidateRect(state->grid, nullptr, TRUE);
}

LRESULT Internal_OnNotify(HWND page, tKVPREFSHEET* sheet, tKVINTERNALPAGE* state, const NMHDR* hdr) {
  if (state && state->grid && hdr->hwndFrom == state->grid) {
    if (hdr->code == KVPREFGRID_NOTIFY_CHANGED) {
      sheet->fDirty = TRUE;
      Prefs_Validate(sheet->pPrefs);
      PrefsPage_MarkChanged(page, sheet);
    } else if (hdr->code == KVPREFGRID_NOTIFY_CHOSEN) {
      SendMessageW(state->grid, KVPREFGRID_BEGINEDIT, 0, 0);
    }
    return 0;
  }
  switch (hdr->code) {
    case PSN_SETACTIVE:
      Prefs_SetLastPage(KVPREFPAGE_INTERNAL);
      Internal_Repaint(state);
      return 0;
    case PSN_KILLACTIVE:
      if (state && state->grid) SendMessageW(state->grid, KVPREFGRID_ENDEDIT, 0, 0);
      return 0;
    case PSN_APPLY:
      // Closing an open edit can report a change that sets fDirty, so it comes before the test.
      if (state && state->grid) SendMessageW(state->grid, KVPREFGRID_ENDEDIT, 0, 0);
      if (sheet->fDirty) {
        Prefs_Apply(sheet->pPrefs, sheet->pPrefsLive);
        sheet->fDirty = FALSE;
        sheet->fApplied = TRUE;
      }
      return PSNRET_NOERROR;
    case PSN_RESET:
      memcpy(static_cast<void*>(sheet->pPrefs), sheet->pPrefsLive, sizeof(tKVPREFS));
      Prefs_Validate(sheet->pPrefs);
      Internal_Repaint(state);
      sheet->fDirty = FALSE;
      return 0;
    default: return 0;
  }
}

// WM_DESTROY reaches the page before its children are destroyed, so the grid would still be alive
// when the arrays are freed if it were not destroyed here. With the property gone, messages sent
// meanwhile find no state.
void Internal_Free(HWND page, tKVINTERNALPAGE* state) {
  RemovePropW(page, kInternalProp);
  if (!state) return;
  // The grid reads the rows: it goes first.
  if (state->grid) DestroyWindow(state->grid);
  delete[] state->all;
  delete[] state->shown;
  delete state;
}

}  // namespace

void InternalPage_Filter(HWND page, tKVPREFSHEET* sheet, LPCWSTR filter) {
  tKVINTERNALPAGE* state = Internal_State(page);
  if (!sheet || !state || sheet->fInitializing) return;
  const UINT current = state->grid ? LOWORD(SendMessageW(state->grid, KVPREFGRID_GETCURRENT, 0, 0)) : 0;
  // Remembers the setting by its row pointer, since its grid index changes with the list; it must
  // be looked up before the arrays are rebuilt.
  const _kvviewfield* was = Internal_RowAt(sheet, state, current);
  if (!filter || !filter[0]) {
    state->filtered = false;
  } else {
    if (!sheet->pFiltered) sheet->pFiltered = new (std::nothrow) const _kvviewfield*[sheet->cRows > 0 ? sheet->cRows : 1];
    // On failure the grid keeps the list it had.
    if (!sheet->pFiltered || !state->shown) return;
    WCHAR lowered[KVINTERNAL_FILTERCHARS + 1];
    Internal_Lower(filter, lowered, KVINTERNAL_FILTERCHARS + 1);
    sheet->cFiltered = 0;
    bool lastNamed = false;
    for (int i = 0; i < sheet->cRows; ++i) {
      const _kvviewfield* row = sheet->pRows[i];
      const bool separator = !row->name[0];
      // A separator is taken only after a named row, so separators never pile up or come first.
      // With rows AutoSave, Backup, separator, Cd, separator, ZipAuto and the filter "auto", the
      // result is AutoSave, separator, ZipAuto: the second separator finds lastNamed false. If
      // ZipAuto were absent, the trailing separator would be cut and cFiltered would go from 2 to
      // 1; with no match it stays 0.
      const bool take = separator ? lastNamed : Internal_Contains(row->name, lowered);
      if (!take) continue;
      sheet->pFiltered[sheet->cFiltered] = row;
      state->shown[sheet->cFiltered++] = state->all[i];
      lastNamed = !separator;
    }
    // Separators stand between groups only.
    if (sheet->cFiltered > 0 && !lastNamed) --sheet->cFiltered;
    state->cShown = sheet->cFiltered;
    state->filtered = true;
  }
  Internal_Show(sheet, state);
  UINT again = 0;
  // Searches the list now shown; a setting that was filtered out, or no setting before, leaves row
  // 0 as the current one.
  for (UINT i = 0; was && Internal_RowAt(sheet, state, i); ++i)
    if (Internal_RowAt(sheet, state, i) == was) {
      again = i;
      break;
    }
  if (state->grid) SendMessageW(state->grid, KVPREFGRID_SETCURRENT, again, 1);
}

INT_PTR CALLBACK InternalPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    Internal_Init(page, reinterpret_cast<const PROPSHEETPAGEW*>(lParam));
    return TRUE;
  }
  tKVPREFSHEET* sheet = PrefsPage_Sheet(page);
  if (!sheet) return FALSE;
  tKVINTERNALPAGE* state = Internal_State(page);
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_INTERNAL_FILTER && HIWORD(wParam) == EN_CHANGE) {
        // Holds the 260 characters the box is limited to, plus the terminator; an empty box gives
        // an empty filter, which brings the whole list back.
        WCHAR filter[KVINTERNAL_FILTERCHARS + 1] = {};
        GetDlgItemTextW(page, IDC_INTERNAL_FILTER, filter, KVINTERNAL_FILTERCHARS + 1);
        InternalPage_Filter(page, sheet, filter);
      }
      return TRUE;
    case WM_NOTIFY:
      SetWindowLongPtrW(page, DWLP_MSGRESULT,
                        Internal_OnNotify(page, sheet, state, reinterpret_cast<const NMHDR*>(lParam)));
      return TRUE;
    case WM_DESTROY:
      Internal_Free(page, state);
      return FALSE;
    default: return FALSE;
  }
}
