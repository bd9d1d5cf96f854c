// The keyboard page's dialog: the context list, the bindings and commands
// grids, the key-capture control, and the buttons over the working tables.
#include <cwctype>
#include <new>
#include <string_view>
#include <vector>

#include "platform/gdi.h"
#include "platform/shell/help.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/edit.h"
#include "platform/window/filedlg.h"
#include "platform/window/sysmessages.h"
#include "shell/appstate.h"
#include "shell/hotkey2.h"
#include "shell/keyspage.h"
#include "shell/strings.h"
#include "tarnk/controls/spread.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"

namespace {

constexpr int kKeysDlgConflictBox = 1769;
constexpr DWORD kKeysDlgHotkeyStyle = 0x500120E1;
constexpr DWORD kKeysDlgBindingsStyle = 0x50A3F014;
constexpr DWORD kKeysDlgCommandsStyle = 0x50A38011;
// Counted without the terminator; buffers for the filter are one longer, and the edit control is
// limited to the same number.
constexpr int kKeysDlgFilterMax = 64;
constexpr int kKeysDlgTextRoom = 256;
constexpr int kKeysDlgPathRoom = 520;
constexpr UINT kKeysDlgImportFilter = 2545, kKeysDlgExportFilter = 2546;
constexpr UINT kKeysDlgImportTitle = 2547, kKeysDlgExportTitle = 2548;

// Grid messages and notifications the page uses.
constexpr UINT kKeysDlgGridSuspend = 0x0438;
constexpr UINT kKeysDlgGridColumns = 0x040B;
constexpr UINT kKeysDlgGridDialogCode = 0x042E;
constexpr UINT kKeysDlgGridMetrics = 0x0437;
constexpr UINT kKeysDlgGridSource = 0x0419;
constexpr UINT kKeysDlgGridSelect = 0x040F;
constexpr UINT kKeysDlgGridPicked = 1, kKeysDlgGridSelChanged = 11;
constexpr LPARAM kKeysDlgGridCode = 0x10000001;
constexpr DWORD kKeysDlgGridNoAppendRow = 0x1, kKeysDlgGridNoColumnHeader = 0x8;
constexpr DWORD kKeysDlgCellOwnColour = 0x2;
constexpr DWORD kKeysDlgAlignLeft = 1;
constexpr int kKeysDlgUiFont = 100;

// The page and what its two grids show: the working table's rows that have
// a command name, and the context's command names that pass the filter.
struct KeysDlgState {
  tKVKEYSPAGE page;
  // The indices hold only for the table they were taken from. Inserting or deleting an entry
  // shifts them, and another context has another table, so KeysDlgFillBindings must run after
  // either.
  std::vector<LONG> bindingRows;  // indices into the working table
  std::vector<WORD> commandRows;  // commands
  // KeysDlgSetupGrid hands the grids pointers to these arrays, so they live in the state and not
  // on a stack.
  _spreadcol bindingColumns[2];
  WCHAR bindingTitles[16];
  _spreadcol commandColumns[1];
  WCHAR commandTitles[2];
  HWND bindings = nullptr, commands = nullptr;
};

// Gives null before KeysDlgInit has stored the state and again once WM_DESTROY has cleared it.
KeysDlgState* KeysDlgStateOf(HWND dialog) {
  return reinterpret_cast<KeysDlgState*>(GetWindowLongPtrW(dialog, DWLP_USER));
}
// The grid's callbacks receive only the source, so KeysDlgReload puts the state's address into its
// first context value.
KeysDlgState* KeysDlgStateOf(const tKVSPREADSOURCE* src) { return reinterpret_cast<KeysDlgState*>(src->context[0]); }

const tKVKEYSPAGEROW& KeysDlgRow(const tKVKEYSPAGE* page) { return page->rows[page->current]; }

// Names are looked up in the group of the current context, so the same command number can read
// differently after a switch. A null result marks a command without a name, which
// KeysDlgFillBindings uses to leave it out.
LPCWSTR KeysDlgCommandName(const tKVKEYSPAGE* page, WORD command) {
  return Keys_CommandName(Keys_ContextGroup(KeysDlgRow(page).context), command);
}

// Tells the property sheet that the page has unsaved changes, which enables its Apply button.
void KeysDlgChanged(tKVKEYSPAGE* page) { SendMessageW(GetParent(page->dialog), PSM_CHANGED, reinterpret_cast<WPARAM>(page->dialog), 0); }

// Lower-cases into `out` (at most `room` characters).
void KeysDlgLower(LPCWSTR text, LPWSTR out, int room) {
  // Null counts as empty, and `room` includes the terminator. Each character is lowered in place,
  // so the length stays the same.
  lstrcpynW(out, text ? text : u"", room);
  for (LPWSTR c = out; *c; ++c) *c = static_cast<WCHAR>(std::towlower(*c));
}

// The grid's ready cell holding `text`.
tKVSPREADCELL* KeysDlgTextCell(tKVSPREADSOURCE* src, LPCWSTR text) {
  tKVSPREADCELL* c = KvSpread_EmptyCell(src);
  lstrcpynW(c->text, text ? text : u"", KVSPREAD_TEXTMAX);
  // Measured on the copy, since a long text is cut to the cell's room.
  c->length = static_cast<DWORD>(lstrlenW(c->text));
  return c;
}

UINT CALLBACK KeysDlgBindingCount(tKVSPREADSOURCE* src) {
  return static_cast<UINT>(KeysDlgStateOf(src)->bindingRows.size());
}

// Keys, then the command's name; built-in bindings in grey.
tKVSPREADCELL* CALLBACK KeysDlgBindingCell(tKVSPREADSOURCE* src, UINT row, UINT column, UINT) {
  KeysDlgState* st = KeysDlgStateOf(src);
  tKVLIST* table = KeysDlgRow(&st->page).working;
  // The grid may ask for a cell after the table has shrunk but before the rows are refilled. Such
  // a row gets an empty cell instead of a read past the items.
  if (row >= st->bindingRows.size() || !table || st->bindingRows[row] >= table->count)
    return KeysDlgTextCell(src, nullptr);
  const tKVKEYBIND& b = static_cast<const tKVKEYBIND*>(table->items)[st->bindingRows[row]];
  WCHAR keys[kKeysDlgTextRoom];
  Hotkey2_GetKeyName(keys, kKeysDlgTextRoom, b.key, b.chord, b.flags);
  tKVSPREADCELL* c = KeysDlgTextCell(src, column == 0 ? keys : KeysDlgCommandName(&st->page, b.command));
  if (b.flags & KVKEY_BUILTIN) {
    // The colour flag sits in the high word and the alignment in the low one: (2 << 16) | 1 =
    // 0x20001. Without the flag the colour set below would have no request to go with it.
    c->format = (kKeysDlgCellOwnColour << 16) | kKeysDlgAlignLeft;
    c->colour = GetSysColor(COLOR_GRAYTEXT);
  }
  return c;
}

UINT CALLBACK KeysDlgCommandCount(tKVSPREADSOURCE* src) {
  return static_cast<UINT>(KeysDlgStateOf(src)->commandRows.size());
}

tKVSPREADCELL* CALLBACK KeysDlgCommandCell(tKVSPREADSOURCE* src, UINT row, UINT, UINT) {
  KeysDlgState* st = KeysDlgStateOf(src);
  return KeysDlgTextCell(src, row < st->commandRows.size() ? KeysDlgCommandName(&st->page, st->commandRows[row]) : nullptr);
}

// Cells are not edited in place; bindings change through the capture control and the buttons.
int CALLBACK KeysDlgNoEdit(tKVSPREADSOURCE*, UINT, UINT, UINT) { return 0; }

// Hands the grid its source again, so that it reads the new row count.
void KeysDlgReload(KeysDlgState* st, HWND grid, bool bindings) {
  // A grid is null if its control could not be created; the rest of the page then works without
  // it.
  if (!grid) return;
  tKVSPREADSOURCE src{};
  src.context[0] = reinterpret_cast<ULONG_PTR>(st);
  src.getRowCount = bindings ? KeysDlgBindingCount : KeysDlgCommandCount;
  src.getCell = bindings ? KeysDlgBindingCell : KeysDlgCommandCell;
  src.mayEdit = KeysDlgNoEdit;
  SendMessageW(grid, kKeysDlgGridSource, 0, reinterpret_cast<LPARAM>(&src));
}

void KeysDlgSetupGrid(KeysDlgState* st, HWND grid, bool bindings) {
  // Paired with the same message and 0 at the end, so a return added between the two would leave
  // the grid suspended.
  SendMessageW(grid, kKeysDlgGridSuspend, 1, 0);
  tKVSPREADCOLUMNS columns = bindings ? tKVSPREADCOLUMNS{2u, 2u, 0u, st->bindingColumns, st->bindingTitles}
                                      : tKVSPREADCOLUMNS{1u, 1u, 0u, st->commandColumns, st->commandTitles};
  SendMessageW(grid, kKeysDlgGridColumns, 0, reinterpret_cast<LPARAM>(&columns));
  SendMessageW(grid, kKeysDlgGridDialogCode, 0, kKeysDlgGridCode);
  tKVSPREADMETRICS m{kKeysDlgGridNoAppendRow | kKeysDlgGridNoColumnHeader, static_cast<DWORD>(-1), -1, -1, 0, 0, 0};
  SendMessageW(grid, kKeysDlgGridMetrics, 0, reinterpret_cast<LPARAM>(&m));
  KeysDlgReload(st, grid, bindings);
  SendMessageW(grid, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kKeysDlgUiFont)), 0);
  SendMessageW(grid, kKeysDlgGridSuspend, 0, 0);
}

void KeysDlgSelectRow(HWND grid, size_t row) { SendMessageW(grid, kKeysDlgGridSelect, row, 0); }

void KeysDlgFillBindings(KeysDlgState* st) {
  st->bindingRows.clear();
  tKVLIST* table = KeysDlgRow(&st->page).working;
  // A null table skips the loop, and the grid is still reloaded with no rows.
  for (LONG i = 0; table && i < table->count; ++i) {
    const tKVKEYBIND& b = static_cast<const tKVKEYBIND*>(table->items)[i];
    if (KeysDlgCommandName(&st->page, b.command)) st->bindingRows.push_back(i);  // nameless ones cannot be shown
  }
  KeysDlgReload(st, st->bindings, true);
}

void KeysDlgFillCommands(KeysDlgState* st) {
  // `name` holds 255 characters and the terminator, so the filter looks no further into a longer
  // name.
  WCHAR filter[kKeysDlgFilterMax + 1] = {}, lowered[kKeysDlgFilterMax + 1], name[kKeysDlgTextRoom];
  GetDlgItemTextW(st->page.dialog, IDC_KEYS_FILTER, filter, kKeysDlgFilterMax + 1);
  KeysDlgLower(filter, lowered, kKeysDlgFilterMax + 1);
  st->commandRows.clear();
  const tKVKEYSPAGEROW& row = KeysDlgRow(&st->page);
  for (int i = 0; i < row.nameCount; ++i) {
    KeysDlgLower(row.names[i]->name, name, kKeysDlgTextRoom);
    // Both sides are lowered, so "Pas" finds "Paste" as well as "Repaste". An empty filter lets
    // each command through.
    if (lowered[0] && std::u16string_view(name).find(lowered) == std::u16string_view::npos) continue;
    st->commandRows.push_back(row.names[i]->command);
  }
  KeysDlgReload(st, st->commands, false);
  // The grid always shows a row selected, so the chosen command is the
  // selected one: the current command where it is listed, else the first.
  size_t at = 0;
  while (at < st->commandRows.size() && st->commandRows[at] != st->page.command) ++at;
  // If command 40 is chosen and the filter leaves {12, 31}, the search ends at 2, the size, and
  // the choice moves to 12. With no commands left it becomes 0, which disables Assign in
  // KeysDlgRefresh.
  if (at == st->commandRows.size()) at = 0;
  st->page.command = st->commandRows.empty() ? 0 : st->commandRows[at];
  if (!st->commandRows.empty()) KeysDlgSelectRow(st->commands, at);
}

// The conflict box, the buttons, and the grids' selection after a change of
// key (`keyChanged`) or of command.
void KeysDlgRefresh(KeysDlgState* st, bool keyChanged) {
  tKVKEYSPAGE* page = &st->page;
  WCHAR conflicts[1024];
  const WORD runs = KeysPage_Conflicts(page, conflicts, 1024);
  SetDlgItemTextW(page->dialog, kKeysDlgConflictBox, conflicts);
  // Assign needs both a key and a command. Remove depends on the key alone: it must run something
  // in the current context.
  EnableWindow(GetDlgItem(page->dialog, IDC_KEYS_ASSIGN), page->key && page->command);
  EnableWindow(GetDlgItem(page->dialog, IDC_KEYS_REMOVE), runs != 0);
  tKVLIST* table = KeysDlgRow(page).working;
  for (size_t r = 0; table && r < st->bindingRows.size(); ++r) {
    const tKVKEYBIND& b = static_cast<const tKVKEYBIND*>(table->items)[st->bindingRows[r]];
    // After a change of key the row is looked up by key, otherwise by command. The first match is
    // selected; without one the grid's selection stays.
    const bool match = keyChanged ? b.key == page->key && b.chord == page->chord : b.command == page->command;
    if (match) {
      KeysDlgSelectRow(st->bindings, r);
      break;
    }
  }
}

void KeysDlgShowContext(KeysDlgState* st) {
  // The order matters: filling the commands may change the chosen command, which KeysDlgRefresh
  // reads for the buttons. Row 0 is selected first, so the grid has a selection even if the
  // refresh finds no matching row.
  KeysDlgFillBindings(st);
  KeysDlgFillCommands(st);
  if (!st->bindingRows.empty()) KeysDlgSelectRow(st->bindings, 0);
  KeysDlgRefresh(st, true);
}

// The placeholder's place and z-order go to a control of `className`.
HWND KeysDlgReplace(HWND dialog, int id, LPCWSTR className, DWORD style) {
  HWND placeholder = GetDlgItem(dialog, id);
  if (!placeholder) return nullptr;
  RECT r{};
  GetWindowRect(placeholder, &r);
  // GetWindowRect gives screen coordinates, while a child window is placed in its parent's. Both
  // corners are converted in one call.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  // The control takes over the placeholder's id, so GetDlgItem and the ids in notifications work
  // as before. If creation fails, the placeholder stays in the dialog.
  HWND control = CreateWindowExW(WS_EX_CLIENTEDGE, className, nullptr, style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 nullptr, nullptr);
  if (!control) return nullptr;
  // Tab order follows z-order, so the control is put behind the placeholder while that still
  // exists, and takes its turn once it is gone.
  SetWindowPos(control, placeholder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  DestroyWindow(placeholder);
  return control;
}

// Keys take an eighth of the width's worth of digits; the name the rest.
void KeysDlgInitColumns(KeysDlgState* st) {
  st->bindingColumns[0] = _spreadcol{96, 0, kKeysDlgAlignLeft | KVSPC_NOTYPING, 0, 0, nullptr};
  st->bindingColumns[1] = _spreadcol{-1000, 0, kKeysDlgAlignLeft | KVSPC_NOTYPING, 5, 1, nullptr};
  lstrcpynW(st->bindingTitles, u"Keys", 5);
  // The titles lie one behind the other: "Keys" and its terminator fill places 0 to 4, so
  // "Command" starts at 5 and ends with its terminator at 12.
  lstrcpynW(st->bindingTitles + 5, u"Command", 8);
  st->commandColumns[0] = _spreadcol{-1000, 0, kKeysDlgAlignLeft | KVSPC_NOTYPING, 0, 0, nullptr};
  st->commandTitles[0] = 0;
}

BOOL KeysDlgInit(HWND dialog) {
  auto* st = new (std::nothrow) KeysDlgState();
  // Without a state DWLP_USER stays zero, and KeysPage_DlgProc then leaves later messages to the
  // dialog manager.
  if (!st) return FALSE;
  tKVKEYSPAGE* page = &st->page;
  // The class has to be registered before KeysDlgReplace can create the capture control.
  Hotkey2Class_Initialize(nullptr, KVHOTKEY2_CLASS);
  KeysPage_Init(page);
  page->dialog = dialog;
  // Stored before the controls are set up, because they can notify the dialog while that happens,
  // and the handlers need the state.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(st));
  HWND combo = GetDlgItem(dialog, IDC_KEYS_CONTEXT);
  for (int r = 0; r < KVKEYSPAGE_ROWS; ++r) {
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(page->rows[r].name));
    // Each item carries its row number, which KeysDlgCommand reads back when the selection
    // changes.
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), r);
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(page->current), 0);
  page->hotkey = KeysDlgReplace(dialog, IDC_KEYS_HOTKEY, KVHOTKEY2_CLASS, kKeysDlgHotkeyStyle);
  if (page->hotkey)
    SendMessageW(page->hotkey, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_VAR_FONT)), FALSE);
  // The columns have to be filled in before KeysDlgSetupGrid passes them on.
  KeysDlgInitColumns(st);
  st->bindings = KeysDlgReplace(dialog, IDC_KEYS_BINDINGS, KVSPREAD_CLASS, kKeysDlgBindingsStyle);
  st->commands = KeysDlgReplace(dialog, IDC_KEYS_COMMANDS, KVSPREAD_CLASS, kKeysDlgCommandsStyle);
  if (st->bindings) KeysDlgSetupGrid(st, st->bindings, true);
  if (st->commands) KeysDlgSetupGrid(st, st->commands, false);
  SendDlgItemMessageW(dialog, IDC_KEYS_FILTER, EM_LIMITTEXT, kKeysDlgFilterMax, 0);
  KeysDlgShowContext(st);
  return TRUE;
}

// "desc\tpattern\t" with the tabs made terminators.
void KeysDlgFilter(UINT id, LPWSTR out, int room) {
  // The file dialog wants strings that each end in a zero, with an additional zero after the last.
  // One character less is copied so that place n + 1 is still inside the buffer.
  lstrcpynW(out, App_String(id), room - 1);
  // Measured before the tabs are replaced, as the length would afterwards end at the first of
  // them. "Maps\t*.ini\t" has 11 characters: the tabs at 4 and 10 become zeros, as do places 11
  // and 12.
  const int n = lstrlenW(out);
  out[n + 1] = 0;
  for (int i = 0; i < n; ++i)
    if (out[i] == u'\t') out[i] = 0;
}

// False means that the user cancelled or the dialog failed; `path` is then not to be used.
bool KeysDlgAskFile(HWND dialog, bool save, LPWSTR path, int room) {
  WCHAR filter[kKeysDlgTextRoom];
  KeysDlgFilter(save ? kKeysDlgExportFilter : kKeysDlgImportFilter, filter, kKeysDlgTextRoom);
  // Keyboard maps start beside the help file.
  WCHAR help[kKeysDlgPathRoom] = {}, folder[kKeysDlgPathRoom] = {};
  if (KvHelp_GetHelpFilePath(KVHELP_HTMLHELP, help, kKeysDlgPathRoom) && help[0])
    KvGetPathNameFromFilePath(help, folder, kKeysDlgPathRoom);
  // The dialog would take existing contents as its initial file name, so the uninitialised buffer
  // is emptied.
  path[0] = 0;
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = path;
  ofn.nMaxFile = static_cast<DWORD>(room);
  // With null the system picks the starting folder.
  ofn.lpstrInitialDir = folder[0] ? folder : nullptr;
  ofn.lpstrTitle = App_String(save ? kKeysDlgExportTitle : kKeysDlgImportTitle);
  ofn.lpstrDefExt = u"ini";
  // OFN_NOCHANGEDIR puts back the process's current directory, which browsing would otherwise
  // change.
  ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  if (!(save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn))) return false;
  // The extension goes on unless the name has it.
  const int n = lstrlenW(path);
  // "keys.txt" becomes "keys.txt.ini". The test of n < 4 comes first, so the comparison never
  // starts before the buffer, and n + 4 < room leaves space for the terminator. If the ending does
  // not fit, the name stays as chosen.
  if (save && (n < 4 || Plat_CompareNoCase(path + n - 4, u".ini") != 0) && n + 4 < room) lstrcpynW(path + n, u".ini", 5);
  return true;
}

// A binding picked in the bindings grid goes into the capture control, and
// its command is selected in the commands grid.
void KeysDlgPickBinding(KeysDlgState* st, DWORD row) {
  tKVKEYSPAGE* page = &st->page;
  tKVLIST* table = KeysDlgRow(page).working;
  if (!table || row >= st->bindingRows.size() || st->bindingRows[row] >= table->count) return;
  const tKVKEYBIND b = static_cast<const tKVKEYBIND*>(table->items)[st->bindingRows[row]];
  // The control's format packs both keys into one value, the first in the low word and the second
  // in the high word. KVHKN_CHANGED unpacks the same layout.
  const tKVHOTKEY2KEY shown{static_cast<DWORD>(b.key) | (static_cast<DWORD>(b.chord) << 16),
                            static_cast<WORD>(b.flags & KVKEY_MODIFIERS)};
  SendMessageW(page->hotkey, KVHKM_SETKEY, 0, reinterpret_cast<LPARAM>(&shown));
  // The page's entry is set here directly, without relying on a notification from the control.
  page->key = b.key;
  page->chord = b.chord;
  page->modifiers = b.flags & KVKEY_MODIFIERS;
  page->command = b.command;
  for (size_t r = 0; r < st->commandRows.size(); ++r)
    if (st->commandRows[r] == b.command) {
      KeysDlgSelectRow(st->commands, r);
      break;
    }
  KeysDlgRefresh(st, false);
}

void KeysDlgPickCommand(KeysDlgState* st, DWORD row) {
  // A row outside the list chooses no command, and the refresh then disables Assign.
  st->page.command = row < st->commandRows.size() ? st->commandRows[row] : 0;
  KeysDlgRefresh(st, false);
}

// The context list, the capture control and the filter each have their own notification code and
// are dealt with first. What remains is treated as buttons and needs BN_CLICKED.
void KeysDlgCommand(KeysDlgState* st, int id, int code, HWND control) {
  tKVKEYSPAGE* page = &st->page;
  switch (id) {
    case IDC_KEYS_CONTEXT:
      if (code == CBN_SELCHANGE) {
        const LRESULT sel = SendMessageW(control, CB_GETCURSEL, 0, 0);
        page->current = static_cast<int>(SendMessageW(control, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
        // With no selection the combo box answers CB_ERR, which is -1; the check turns this into
        // row 0 before it is used as an index.
        if (page->current < 0 || page->current >= KVKEYSPAGE_ROWS) page->current = 0;
        KeysPage_SetKeptContext(page->current);
        KeysDlgShowContext(st);
      }
      return;
    case IDC_KEYS_HOTKEY:
      if (code == KVHKN_CHANGED) {
        tKVHOTKEY2KEY shown{};
        SendMessageW(page->hotkey, KVHKM_GETKEY, 0, reinterpret_cast<LPARAM>(&shown));
        page->key = LOWORD(shown.keys);
        page->chord = HIWORD(shown.keys);
        page->modifiers = shown.modifiers;
        KeysDlgRefresh(st, true);
      }
      return;
    case IDC_KEYS_FILTER:
      if (code == EN_CHANGE) {
        KeysDlgFillCommands(st);
        // The filter may have moved the choice to another command, so the conflict box, the
        // buttons and the selected binding must follow.
        KeysDlgRefresh(st, false);
      }
      return;
    default: break;
  }
  if (code != BN_CLICKED) return;
  // Stays S_FALSE if the import's file dialog is cancelled, so the check below returns without
  // marking the page as changed.
  HRESULT hr = S_FALSE;
  WCHAR path[kKeysDlgPathRoom];
  switch (id) {
    case IDC_KEYS_ASSIGN: hr = KeysPage_Assign(page); break;
    case IDC_KEYS_REMOVE: hr = KeysPage_Remove(page); break;
    case IDC_KEYS_DEFAULTS: hr = KeysPage_DefaultAll(page); break;
    case IDC_KEYS_IMPORT:
      if (KeysDlgAskFile(page->dialog, false, path, kKeysDlgPathRoom)) hr = KeysPage_Import(page, path);
      break;
    case IDC_KEYS_EXPORT:
      if (KeysDlgAskFile(page->dialog, true, path, kKeysDlgPathRoom)) KeysPage_Export(page, path);
      // Exporting leaves the working tables alone, so there is nothing to refill or to mark.
      return;
    default: return;
  }
  // Only S_OK counts as a change. Errors and S_FALSE leave the lists and the Apply button as they
  // are.
  if (hr != S_OK) return;
  // The rows are collected again before the refresh, because the edit may have shifted the indices
  // it uses.
  KeysDlgFillBindings(st);
  KeysDlgRefresh(st, true);
  KeysDlgChanged(page);
}

LRESULT KeysDlgNotify(KeysDlgState* st, NMHDR* n) {
  tKVKEYSPAGE* page = &st->page;
  // The capture control asks whether it may take a key. The answer goes back in its own structure,
  // not in the return value; for a pair only the first key is put to KeysPage_AcceptsKey.
  if (n->idFrom == IDC_KEYS_HOTKEY && static_cast<int>(n->code) == KVHKN_KEY) {
    auto* report = reinterpret_cast<tKVHOTKEY2NOTIFY*>(n);
    report->accept = KeysPage_AcceptsKey(page, LOWORD(report->keys), report->modifiers) ? 1 : 0;
    return 0;
  }
  // A row chosen in a grid by the user: the page's own selections happen
  // while the grid does not have the focus and change nothing here.
  if ((n->code == kKeysDlgGridPicked || n->code == kKeysDlgGridSelChanged) && n->hwndFrom &&
      n->hwndFrom == GetFocus()) {
    const DWORD row = reinterpret_cast<const tKVSPREADNOTIFY*>(n)->row;
    if (n->hwndFrom == st->bindings) KeysDlgPickBinding(st, row);
    else if (n->hwndFrom == st->commands) KeysDlgPickCommand(st, row);
    return 0;
  }
  switch (n->code) {
    // The capture control is the application's modal key window only while this page is the active
    // one.
    case PSN_SETACTIVE: App_SetModalKeyWindow(page->hotkey); return 0;
    case PSN_KILLACTIVE: App_SetModalKeyWindow(nullptr); return 0;
    case PSN_APPLY:
      // A property sheet reads the outcome from DWLP_MSGRESULT, and returning TRUE says that it
      // was set. PSNRET_INVALID keeps the sheet open when the tables could not be applied.
      SetWindowLongPtrW(page->dialog, DWLP_MSGRESULT,
                        SUCCEEDED(KeysPage_Apply(page)) ? PSNRET_NOERROR : PSNRET_INVALID);
      return TRUE;
    // Sent when the sheet is cancelled; the working copies go and the live tables stay untouched.
    case PSN_RESET: KeysPage_Discard(page); return 0;
    default: return 0;
  }
}

}  // namespace

INT_PTR CALLBACK KeysPage_DlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Handled ahead of the state check, since this message creates the state.
  if (msg == WM_INITDIALOG) return KeysDlgInit(dialog);
  KeysDlgState* st = KeysDlgStateOf(dialog);
  // Some messages, such as WM_SETFONT, come before WM_INITDIALOG, and WM_NCDESTROY comes after
  // WM_DESTROY.
  if (!st) return FALSE;
  tKVKEYSPAGE* page = &st->page;
  switch (msg) {
    case WM_COMMAND:
      KeysDlgCommand(st, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_NOTIFY: return KeysDlgNotify(st, reinterpret_cast<NMHDR*>(lParam));
    case WM_HELP: {
      const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      // Pairs the control in question with the page's help id, so each control leads to the same
      // topic. The zero pair ends the map.
      const tKVHELPMAP map[] = {{static_cast<DWORD>(info ? info->iCtrlId : 0), KVKEYSPAGE_HELP_ID}, {0, 0}};
      if (info) KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, dialog, KVKEYSPAGE_HELP_ID, info->iCtrlId, map, nullptr);
      return TRUE;
    }
    case WM_DESTROY:
      // The sheet can go while this page is active, so the key window is withdrawn here too, but
      // only if it is still this page's control.
      if (App_State().keyWindow == page->hotkey) App_SetModalKeyWindow(nullptr);
      // The grids read the page's rows and columns: they go before it.
      if (st->bindings) DestroyWindow(st->bindings);
      if (st->commands) DestroyWindow(st->commands);
      KeysPage_Discard(page);
      // Cleared before the delete, so a later message finds null and not a freed state.
      SetWindowLongPtrW(dialog, DWLP_USER, 0);
      delete st;
      return TRUE;
    default: return FALSE;
  }
}

void KeysPage_FillSheetPage(PROPSHEETPAGEW* sheetPage, HINSTANCE module) {
  Hotkey2Class_Initialize(nullptr, KVHOTKEY2_CLASS);
  *sheetPage = PROPSHEETPAGEW{};
  // The rest was cleared above, so dwFlags is zero and the optional fields are ignored. No state
  // is passed along; KeysPage_DlgProc makes its own for each dialog.
  sheetPage->dwSize = sizeof *sheetPage;
  sheetPage->hInstance = module;
  sheetPage->pszTemplate = MAKEINTRESOURCEW(KVKEYSPAGE_DIALOG);
  sheetPage->pfnDlgProc = KeysPage_DlgProc;
}
