// The "Customize Keyboard" page: working copies of the six named contexts'
// binding tables, edited through a key-capture control ("KvHotkey2") and
// committed when the preferences are applied.
//
// keyspage_model.cpp holds the working tables and their edits (tested
// without a window), keyspage_dialog.cpp the page's dialog (resource 237).
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "platform/window/propsheet.h"
#include "shell/keys.h"

#define KVKEYSPAGE_DIALOG 237
#define KVKEYSPAGE_HELP_ID 237
#define KVKEYSPAGE_ROWS 6

// Controls of dialog 237.
#define IDC_KEYS_CONTEXT 1758
#define IDC_KEYS_BINDINGS 1759
#define IDC_KEYS_HOTKEY 1760
#define IDC_KEYS_CONFLICTS 1761
#define IDC_KEYS_FILTER 1762
#define IDC_KEYS_COMMANDS 1763
#define IDC_KEYS_ASSIGN 1764
#define IDC_KEYS_REMOVE 1765
#define IDC_KEYS_DEFAULTS 1766
#define IDC_KEYS_IMPORT 1767
#define IDC_KEYS_EXPORT 1768

struct tKVKEYSPAGEROW {
  LPCWSTR name;      // shown and used as the file's section
  int context;       // KVKEYS_*
  int rowFlag;       // 0 for Global, 1 for the others
  tKVLIST* working;  // the live table until the first change, then a copy
  BOOL copied;
  const tKVKEYNAME* const* names;
  int nameCount;
};

struct tKVKEYSPAGE {
  tKVKEYSPAGEROW rows[KVKEYSPAGE_ROWS];
  int current;
  // The entry being edited: the shown key and the chosen command.
  WORD key, chord, modifiers;
  WORD command;
  HWND dialog;
  HWND hotkey;
};

// The page's rows over the live tables; the kept context selection.
void KeysPage_Init(tKVKEYSPAGE* page);
// Frees the copies (Cancel, or the page going without Apply).
void KeysPage_Discard(tKVKEYSPAGE* page);
// Copies replace the live tables' contents; the frame's menu shows the new keys.
HRESULT KeysPage_Apply(tKVKEYSPAGE* page);
// Whether the current context takes the proposed key: Global refuses the
// typing keys (3-95) without Ctrl or Alt.
BOOL KeysPage_AcceptsKey(const tKVKEYSPAGE* page, WORD key, WORD modifiers);
// The entry's binding {key, chord, modifiers with the command's pass-through
// flags, command}.
tKVKEYBIND KeysPage_Entry(const tKVKEYSPAGE* page);
// The command the key runs in the current context (0: none), and the lines
// "(Context) Command" of the other contexts' bindings of the same key.
WORD KeysPage_Conflicts(const tKVKEYSPAGE* page, LPWSTR text, int capacity);
HRESULT KeysPage_Assign(tKVKEYSPAGE* page);
HRESULT KeysPage_Remove(tKVKEYSPAGE* page);
HRESULT KeysPage_DefaultAll(tKVKEYSPAGE* page);
HRESULT KeysPage_Import(tKVKEYSPAGE* page, LPCWSTR path);
HRESULT KeysPage_Export(tKVKEYSPAGE* page, LPCWSTR path);
tKVLIST* KeysPage_Working(const tKVKEYSPAGE* page, int row);
int KeysPage_KeptContext();
void KeysPage_SetKeptContext(int row);

// The page for a property sheet: its template is dialog 237 of `module`.
void KeysPage_FillSheetPage(PROPSHEETPAGEW* sheetPage, HINSTANCE module);
INT_PTR CALLBACK KeysPage_DlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
