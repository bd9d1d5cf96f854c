// Key bindings: per-context binding tables with two-key chords, the
// "keyboard.ini" file beside the program, translation of key presses in the
// message loop, resolution for views that take their own keys, and the key
// names shown in menus and tips.
//
// keys_table.cpp holds the tables (order, lookup, merging), keys_names.cpp
// the key names and menu texts, keys_file.cpp reading and writing the file,
// keys_translate.cpp the loop's translation and the chord state,
// keys_map.cpp the built-in map and command names.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "project/appupdate.h"
#include "tarnk/core/containers/list.h"

struct tKVDOCKWND;

// One binding (8 bytes).
struct tKVKEYBIND {
  WORD key;    // virtual key (first key of a chord); 0xFFFF ends a default array
  WORD chord;  // second key of a chord, 0 for none
  WORD flags;  // KVKEY_*
  WORD command;  // WM_COMMAND id; 0 in a file record removes the binding
};
static_assert(sizeof(tKVKEYBIND) == 8);

#define KVKEY_SHIFT 0x02
#define KVKEY_CTRL 0x04
#define KVKEY_ALT 0x08
#define KVKEY_MODIFIERS 0x0E
#define KVKEY_REPEAT 0x10
#define KVKEY_PASS_SHIFT 0x20
#define KVKEY_PASS_CTRL 0x40
#define KVKEY_PASS_ALT 0x80
#define KVKEY_BUILTIN 0x100
#define KVKEY_END 0xFFFF

// The application update bit set whenever a pending chord starts or ends.

// Contexts in their fixed order.
enum {
  KVKEYS_GLOBAL = 0,
  KVKEYS_TRACKVIEW,
  KVKEYS_TRACKLIST,
  KVKEYS_EDIT,  // the unnamed context: standard edit keys, never in the file
  KVKEYS_CHOPPER,
  KVKEYS_MIXER,
  KVKEYS_TRACKPROPS,
  KVKEYS_CONTEXTS
};

// A command name: {name, starting flags of bindings read for it, command}.
struct tKVKEYNAME {
  LPCWSTR name;
  WORD flags;
  WORD command;
};

// The file's capacity per value, in characters.
#define KVKEYS_VALUE_MAX 520

// Each context's table variable (null before Keys_LoadAll and after
// Keys_SaveAll); views read them when they resolve keys.
tKVLIST*& Keys_Table(int context);
LPCWSTR Keys_ContextName(int context);
int Keys_ContextGroup(int context);

// Effective modifiers: the modifier bits without the ones passed through.
inline WORD Keys_EffectiveModifiers(WORD flags) {
  return static_cast<WORD>((flags & KVKEY_MODIFIERS) & ~((flags >> 4) & KVKEY_MODIFIERS));
}

// Tables.
HRESULT Keys_CreateTable(tKVLIST** table);
int Keys_CompareBindings(const tKVKEYBIND& a, const tKVKEYBIND& b);
const tKVKEYBIND* Keys_FindBinding(tKVLIST* table, WORD key, WORD chord, WORD modifiers);
const tKVKEYBIND* Keys_FindBindingForCommand(tKVLIST* const* tables, int count, WORD command, int n);
HRESULT Keys_InsertDefaults(tKVLIST* table, const tKVKEYBIND* defaults);
HRESULT Keys_MergeBindings(tKVLIST* table, tKVLIST* records);

// Names.
int Hotkey2_GetKeyName(LPWSTR text, int capacity, WORD key, WORD chord, WORD flags);
int KvApp_GetKeyNamesForCommand(LPWSTR text, int capacity, tKVLIST* const* tables, int count, WORD command);
int Keys_AppendKeyNames(LPWSTR text, int capacity, WORD command, tKVLIST* const* tables, int count);
int Keys_AppendKeyNamesParen(LPWSTR text, int capacity, WORD command, tKVLIST* const* tables, int count);
void Keys_AppendKeyNamesToMenu(HMENU menu, tKVLIST* const* tables, int count, BOOL recurse);

// Command names.
const tKVKEYBIND* Keys_GetDefaultTable(LPCWSTR contextName);
// The group's entries sorted by name (null outside 0..4); *count set.
const tKVKEYNAME* const* Keys_ContextCommandList(int group, int* count);
const tKVKEYNAME* const* Keys_FindContextList(LPCWSTR contextName, int* count);
const tKVKEYNAME* Keys_FindCommandName(int group, LPCWSTR name);
LPCWSTR Keys_CommandName(int group, WORD command);
void Keys_FreeCommandLists();

// The file.
HRESULT Keys_ParseKey(LPCWSTR* cursor, WORD* key, WORD* modifiers);
HRESULT Keys_ReadIniSection(LPCWSTR section, LPCWSTR path, tKVLIST** records);
HRESULT Keys_LoadContextBindings(tKVLIST** table, const tKVKEYBIND* defaults, LPCWSTR section, LPCWSTR path);
// mode 0: the user's changes; 1: built-ins also into "<section>.Default";
// 2: built-ins into the same section.
HRESULT Keys_WriteIniSection(tKVLIST* table, const tKVKEYBIND* defaults, LPCWSTR section, LPCWSTR path, int mode);
// "keyboard.ini" in the program's folder.
int Keys_FilePath(LPWSTR path, int capacity);
HRESULT Keys_LoadAll();
HRESULT Keys_SaveAll();
HRESULT Keys_LoadAllFrom(LPCWSTR path);
HRESULT Keys_SaveAllTo(LPCWSTR path);
void Keys_FreeAll();

// Translation.
struct tKVKEYCHORD {
  DWORD pending;  // first key | its modifiers << 16; 0 when none
  tKVLIST* table;
  HWND window;
  tKVDOCKWND* dock;
};
tKVKEYCHORD& Keys_Chord();
void Keys_SetChord(DWORD pending, tKVLIST* table, HWND window, tKVDOCKWND* dock);
void Keys_ClearChord();
int Keys_TranslateMessage(int activeViewId, MSG* msg);
void Keys_ResolveBinding(tKVLIST* table, WORD key, LPARAM lParam, DWORD* pending, WORD* command, BOOL* shift,
                         BOOL* ctrl, BOOL* alt, BOOL* repeat);
BOOL Keys_OnAppCommand(tKVLIST* table, LPARAM lParam);
