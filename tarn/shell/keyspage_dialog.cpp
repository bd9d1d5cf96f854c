// The keyboard page's dialog: the context list, the bindings and commands
// lists, the key-capture control, and the buttons over the working tables.
#include <cwctype>
#include <new>
#include <string_view>

#include "platform/gdi.h"
#include "platform/shell/help.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/edit.h"
#include "platform/window/filedlg.h"
#include "platform/window/listbox.h"
#include "platform/window/sysmessages.h"
#include "shell/appstate.h"
#include "shell/hotkey2.h"
#include "shell/keyspage.h"
#include "shell/strings.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/text/format.h"

namespace {

constexpr int kKeysDlgConflictBox = 1769;
constexpr DWORD kKeysDlgHotkeyStyle = 0x500120E1;
constexpr int kKeysDlgFilterMax = 64;
constexpr int kKeysDlgTextRoom = 256;
constexpr int kKeysDlgPathRoom = 520;
constexpr UINT kKeysDlgImportFilter = 2545, kKeysDlgExportFilter = 2546;
constexpr UINT kKeysDlgImportTitle = 2547, kKeysDlgExportTitle = 2548;

tKVKEYSPAGE* KeysDlgPage(HWND dialog) { return reinterpret_cast<tKVKEYSPAGE*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

const tKVKEYSPAGEROW& KeysDlgRow(const tKVKEYSPAGE* page) { return page->rows[page->current]; }

LPCWSTR KeysDlgCommandName(const tKVKEYSPAGE* page, WORD command) {
  return Keys_CommandName(Keys_ContextGroup(KeysDlgRow(page).context), command);
}

void KeysDlgChanged(tKVKEYSPAGE* page) { SendMessageW(GetParent(page->dialog), PSM_CHANGED, reinterpret_cast<WPARAM>(page->dialog), 0); }

// Lower-cases into `out` (at most `room` characters).
void KeysDlgLower(LPCWSTR text, LPWSTR out, int room) {
  lstrcpynW(out, text ? text : u"", room);
  for (LPWSTR c = out; *c; ++c) *c = static_cast<WCHAR>(std::towlower(*c));
}

void KeysDlgFillBindings(tKVKEYSPAGE* page) {
  HWND list = GetDlgItem(page->dialog, IDC_KEYS_BINDINGS);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  tKVLIST* table = KeysDlgRow(page).working;
  for (LONG i = 0; table && i < table->count; ++i) {
    const tKVKEYBIND& b = static_cast<const tKVKEYBIND*>(table->items)[i];
    LPCWSTR name = KeysDlgCommandName(page, b.command);
    if (!name) continue;  // a command without a name cannot be shown
    WCHAR keys[kKeysDlgTextRoom], line[kKeysDlgTextRoom];
    Hotkey2_GetKeyName(keys, kKeysDlgTextRoom, b.key, b.chord, b.flags);
    KvPrintF(line, kKeysDlgTextRoom, u"%s\t%s", keys, name);
    const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), i);
  }
}

void KeysDlgFillCommands(tKVKEYSPAGE* page) {
  HWND list = GetDlgItem(page->dialog, IDC_KEYS_COMMANDS);
  WCHAR filter[kKeysDlgFilterMax + 1] = {}, lowered[kKeysDlgFilterMax + 1], name[kKeysDlgTextRoom];
  GetDlgItemTextW(page->dialog, IDC_KEYS_FILTER, filter, kKeysDlgFilterMax + 1);
  KeysDlgLower(filter, lowered, kKeysDlgFilterMax + 1);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  const tKVKEYSPAGEROW& row = KeysDlgRow(page);
  for (int i = 0; i < row.nameCount; ++i) {
    KeysDlgLower(row.names[i]->name, name, kKeysDlgTextRoom);
    if (lowered[0] && std::u16string_view(name).find(lowered) == std::u16string_view::npos) continue;
    const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.names[i]->name));
    SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), row.names[i]->command);
  }
}

void KeysDlgSelectData(HWND list, LRESULT data) {
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i)
    if (SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) {
      SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return;
    }
}

// The conflict box, the buttons, and the lists' selection after a change of
// key (`keyChanged`) or of command.
void KeysDlgRefresh(tKVKEYSPAGE* page, bool keyChanged) {
  WCHAR conflicts[1024];
  const WORD runs = KeysPage_Conflicts(page, conflicts, 1024);
  SetDlgItemTextW(page->dialog, kKeysDlgConflictBox, conflicts);
  EnableWindow(GetDlgItem(page->dialog, IDC_KEYS_ASSIGN), page->key && page->command);
  EnableWindow(GetDlgItem(page->dialog, IDC_KEYS_REMOVE), runs != 0);
  tKVLIST* table = KeysDlgRow(page).working;
  HWND bindings = GetDlgItem(page->dialog, IDC_KEYS_BINDINGS);
  for (LONG i = 0; table && i < table->count; ++i) {
    const tKVKEYBIND& b = static_cast<const tKVKEYBIND*>(table->items)[i];
    const bool match = keyChanged ? b.key == page->key && b.chord == page->chord : b.command == page->command;
    if (match) {
      KeysDlgSelectData(bindings, i);
      break;
    }
  }
}

void KeysDlgShowContext(tKVKEYSPAGE* page) {
  KeysDlgFillBindings(page);
  KeysDlgFillCommands(page);
  SendMessageW(GetDlgItem(page->dialog, IDC_KEYS_BINDINGS), LB_SETCURSEL, 0, 0);
  KeysDlgRefresh(page, true);
}

// The placeholder's place and z-order go to the key-capture control.
HWND KeysDlgReplaceHotkey(HWND dialog) {
  HWND placeholder = GetDlgItem(dialog, IDC_KEYS_HOTKEY);
  RECT r{};
  GetWindowRect(placeholder, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  HWND hotkey = CreateWindowExW(WS_EX_CLIENTEDGE, KVHOTKEY2_CLASS, nullptr, kKeysDlgHotkeyStyle, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, dialog,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_KEYS_HOTKEY)), nullptr, nullptr);
  if (!hotkey) return placeholder;
  SetWindowPos(hotkey, placeholder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  DestroyWindow(placeholder);
  SendMessageW(hotkey, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_VAR_FONT)), FALSE);
  return hotkey;
}

BOOL KeysDlgInit(HWND dialog) {
  auto* page = new (std::nothrow) tKVKEYSPAGE();
  if (!page) return FALSE;
  Hotkey2Class_Initialize(nullptr, KVHOTKEY2_CLASS);
  KeysPage_Init(page);
  page->dialog = dialog;
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
  HWND combo = GetDlgItem(dialog, IDC_KEYS_CONTEXT);
  for (int r = 0; r < KVKEYSPAGE_ROWS; ++r) {
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(page->rows[r].name));
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), r);
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(page->current), 0);
  page->hotkey = KeysDlgReplaceHotkey(dialog);
  SendDlgItemMessageW(dialog, IDC_KEYS_FILTER, EM_LIMITTEXT, kKeysDlgFilterMax, 0);
  KeysDlgShowContext(page);
  return TRUE;
}

// "desc\tpattern\t" with the tabs made terminators.
void KeysDlgFilter(UINT id, LPWSTR out, int room) {
  lstrcpynW(out, App_String(id), room - 1);
  const int n = lstrlenW(out);
  out[n + 1] = 0;
  for (int i = 0; i < n; ++i)
    if (out[i] == u'\t') out[i] = 0;
}

bool KeysDlgAskFile(HWND dialog, bool save, LPWSTR path, int room) {
  WCHAR filter[kKeysDlgTextRoom];
  KeysDlgFilter(save ? kKeysDlgExportFilter : kKeysDlgImportFilter, filter, kKeysDlgTextRoom);
  // Keyboard maps start beside the help file.
  WCHAR help[kKeysDlgPathRoom] = {}, folder[kKeysDlgPathRoom] = {};
  if (KvHelp_GetHelpFilePath(KVHELP_HTMLHELP, help, kKeysDlgPathRoom) && help[0])
    KvGetPathNameFromFilePath(help, folder, kKeysDlgPathRoom);
  path[0] = 0;
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = path;
  ofn.nMaxFile = static_cast<DWORD>(room);
  ofn.lpstrInitialDir = folder[0] ? folder : nullptr;
  ofn.lpstrTitle = App_String(save ? kKeysDlgExportTitle : kKeysDlgImportTitle);
  ofn.lpstrDefExt = u"ini";
  ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  if (!(save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn))) return false;
  // The extension goes on unless the name has it.
  const int n = lstrlenW(path);
  if (save && (n < 4 || Plat_CompareNoCase(path + n - 4, u".ini") != 0) && n + 4 < room) lstrcpynW(path + n, u".ini", 5);
  return true;
}

void KeysDlgCommand(tKVKEYSPAGE* page, int id, int code, HWND control) {
  switch (id) {
    case IDC_KEYS_CONTEXT:
      if (code == CBN_SELCHANGE) {
        const LRESULT sel = SendMessageW(control, CB_GETCURSEL, 0, 0);
        page->current = static_cast<int>(SendMessageW(control, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
        if (page->current < 0 || page->current >= KVKEYSPAGE_ROWS) page->current = 0;
        KeysPage_SetKeptContext(page->current);
        KeysDlgShowContext(page);
      }
      return;
    case IDC_KEYS_HOTKEY:
      if (code == KVHKN_CHANGED) {
        tKVHOTKEY2KEY shown{};
        SendMessageW(page->hotkey, KVHKM_GETKEY, 0, reinterpret_cast<LPARAM>(&shown));
        page->key = LOWORD(shown.keys);
        page->chord = HIWORD(shown.keys);
        page->modifiers = shown.modifiers;
        KeysDlgRefresh(page, true);
      }
      return;
    case IDC_KEYS_COMMANDS:
      if (code == LBN_SELCHANGE) {
        const LRESULT sel = SendMessageW(control, LB_GETCURSEL, 0, 0);
        page->command = sel < 0 ? 0 : static_cast<WORD>(SendMessageW(control, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
        KeysDlgRefresh(page, false);
      }
      return;
    case IDC_KEYS_BINDINGS:
      if (code == LBN_SELCHANGE) {
        const LRESULT sel = SendMessageW(control, LB_GETCURSEL, 0, 0);
        tKVLIST* table = KeysDlgRow(page).working;
        const LRESULT index = sel < 0 ? -1 : SendMessageW(control, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0);
        if (!table || index < 0 || index >= table->count) return;
        const tKVKEYBIND b = static_cast<const tKVKEYBIND*>(table->items)[index];
        const tKVHOTKEY2KEY shown{static_cast<DWORD>(b.key) | (static_cast<DWORD>(b.chord) << 16),
                                  static_cast<WORD>(b.flags & KVKEY_MODIFIERS)};
        SendMessageW(page->hotkey, KVHKM_SETKEY, 0, reinterpret_cast<LPARAM>(&shown));
        page->key = b.key;
        page->chord = b.chord;
        page->modifiers = b.flags & KVKEY_MODIFIERS;
        page->command = b.command;
        KeysDlgSelectData(GetDlgItem(page->dialog, IDC_KEYS_COMMANDS), b.command);
        KeysDlgRefresh(page, false);
      }
      return;
    case IDC_KEYS_FILTER:
      if (code == EN_CHANGE) KeysDlgFillCommands(page);
      return;
    default: break;
  }
  if (code != BN_CLICKED) return;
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
      return;
    default: return;
  }
  if (hr != S_OK) return;
  KeysDlgFillBindings(page);
  KeysDlgRefresh(page, true);
  KeysDlgChanged(page);
}

LRESULT KeysDlgNotify(tKVKEYSPAGE* page, NMHDR* n) {
  if (n->idFrom == IDC_KEYS_HOTKEY && static_cast<int>(n->code) == KVHKN_KEY) {
    auto* report = reinterpret_cast<tKVHOTKEY2NOTIFY*>(n);
    report->accept = KeysPage_AcceptsKey(page, LOWORD(report->keys), report->modifiers) ? 1 : 0;
    return 0;
  }
  switch (n->code) {
    case PSN_SETACTIVE: App_SetModalKeyWindow(page->hotkey); return 0;
    case PSN_KILLACTIVE: App_SetModalKeyWindow(nullptr); return 0;
    case PSN_APPLY:
      SetWindowLongPtrW(page->dialog, DWLP_MSGRESULT,
                        SUCCEEDED(KeysPage_Apply(page)) ? PSNRET_NOERROR : PSNRET_INVALID);
      return TRUE;
    case PSN_RESET: KeysPage_Discard(page); return 0;
    default: return 0;
  }
}

}  // namespace

INT_PTR CALLBACK KeysPage_DlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) return KeysDlgInit(dialog);
  tKVKEYSPAGE* page = KeysDlgPage(dialog);
  if (!page) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      KeysDlgCommand(page, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_NOTIFY: return KeysDlgNotify(page, reinterpret_cast<NMHDR*>(lParam));
    case WM_HELP: {
      const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      const tKVHELPMAP map[] = {{static_cast<DWORD>(info ? info->iCtrlId : 0), KVKEYSPAGE_HELP_ID}, {0, 0}};
      if (info) KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, dialog, KVKEYSPAGE_HELP_ID, info->iCtrlId, map, nullptr);
      return TRUE;
    }
    case WM_DESTROY:
      if (App_State().keyWindow == page->hotkey) App_SetModalKeyWindow(nullptr);
      KeysPage_Discard(page);
      SetWindowLongPtrW(dialog, DWLP_USER, 0);
      delete page;
      return TRUE;
    default: return FALSE;
  }
}

void KeysPage_FillSheetPage(PROPSHEETPAGEW* sheetPage, HINSTANCE module) {
  Hotkey2Class_Initialize(nullptr, KVHOTKEY2_CLASS);
  *sheetPage = PROPSHEETPAGEW{};
  sheetPage->dwSize = sizeof *sheetPage;
  sheetPage->hInstance = module;
  sheetPage->pszTemplate = MAKEINTRESOURCEW(KVKEYSPAGE_DIALOG);
  sheetPage->pfnDlgProc = KeysPage_DlgProc;
}
