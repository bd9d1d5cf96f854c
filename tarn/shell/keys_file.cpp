/*
 * Turns the keyboard file into one binding table per context and back. Loading starts each table
 * from the built-in defaults, reads the context's section into separate records and merges those
 * over the defaults. Keys_SaveAll writes only the differences, namely the user's own bindings and
 * numbered Null lines for defaults that are gone. The parser and the text builder must agree on
 * key names, separators and the VK_ number form, or saved bindings would not read back. The
 * g_keysTables array owns the live tables, and Keys_SaveAll also frees them, so bindings must be
 * loaded again before further use.
 */
#include <memory>
#include <string>
#include <vector>

#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "platform/files/profile.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "shell/appstate.h"
#include "shell/keys.h"
#include "shell/keys_internal.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/numbers.h"

namespace {

// Counts characters, not bytes, for the list of all key names in one section; names that do not
// fit are left unread.
constexpr int kKeysNamesBuffer = 32000;
constexpr int kKeysKeyNameMax = 259;

struct KeysContext {
  LPCWSTR name;
  int group;
  const tKVKEYBIND* defaults;
};

// A context's number is its position here and in g_keysTables. Trackview and TrackList share name
// group 1. KVKEYS_CONTEXTS must match the number of rows: a spare slot would have a null name,
// which KeysContextOfName dereferences.
const KeysContext kKeysContexts[KVKEYS_CONTEXTS] = {
    {u"Global", 0, kKeysDefaultGlobal},         {u"Trackview", 1, kKeysDefaultTrackview},
    {u"TrackList", 1, kKeysDefaultTrackList},   {u"", 0, kKeysDefaultUnnamed},
    {u"Chopper", 2, kKeysDefaultChopper},       {u"Mixer", 3, kKeysDefaultMixer},
    {u"Track Properties", 4, kKeysDefaultTrackProps},
};

tKVLIST* g_keysTables[KVKEYS_CONTEXTS];

bool KeysIsSeparator(WCHAR c) { return c == u',' || c == u':' || c == u';'; }
bool KeysIsBlank(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Gives -1 for a null, empty or unknown name; a context with an empty name can never be found by
// name.
int KeysContextOfName(LPCWSTR name) {
  if (!name || !*name) return -1;
  for (int c = 0; c < KVKEYS_CONTEXTS; ++c)
    if (*kKeysContexts[c].name && lstrcmpiW(kKeysContexts[c].name, name) == 0) return c;
  return -1;
}

// The display names of every key code and the modifier prefixes, made once
// per section read (they follow the interface language).
struct KeysNames {
  WCHAR names[256][40];
  WCHAR prefixes[3][32];
  KeysNames() {
    for (int code = 0; code < 256; ++code) Hotkey2_GetKeyName(names[code], 40, static_cast<WORD>(code), 0, 0);
    const WORD bits[3] = {KVKEY_SHIFT, KVKEY_CTRL, KVKEY_ALT};
    for (int i = 0; i < 3; ++i) Hotkey2_GetKeyName(prefixes[i], 32, 0, 0, bits[i]);
  }
};

// Reads one key name (after any modifier prefixes) into a key code; 0 when
// it cannot be read.
WORD KeysCodeOfName(const KeysNames& table, LPWSTR name) {
  KvStripWhiteSpace(name);
  LPCWSTR n = name;
  // Accepts VK_188, vk188 and 188 alike. A single character is taken as the key it prints, so VK_5
  // gives 53, the digit key, and not code 5.
  if ((n[0] == u'v' || n[0] == u'V') && (n[1] == u'k' || n[1] == u'K')) {
    n += 2;
    if (*n == u'_') ++n;
  }
  int len = lstrlenW(n);
  if (len == 0) return 0;
  if (len == 1) {
    WCHAR c = n[0];
    if (c >= u'0' && c <= u'9') return c;
    if (c >= u'a' && c <= u'z') return static_cast<WORD>(c - u'a' + u'A');
    if (c >= u'A' && c <= u'Z') return c;
    return 0;
  }
  if (n[0] >= u'0' && n[0] <= u'9') {
    DWORD value = 0;
    for (; *n >= u'0' && *n <= u'9'; ++n) value = value * 10 + static_cast<DWORD>(*n - u'0');
    return static_cast<WORD>(value & 0xFFFF);
  }
  for (WORD code = 0; code <= 255; ++code) {
    // Digits and letters were handled by the one-character case above, so their codes are passed
    // over here.
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) continue;
    if (table.names[code][0] && lstrcmpiW(table.names[code], n) == 0) return code;
  }
  return 0;
}

// Skips one leading separator, so a caller can pass the cursor back just as it was left. The
// cursor ends on the next separator or the terminator even when the name is unknown, and the
// modifiers are set then too.
HRESULT KeysParseKey(const KeysNames& table, LPCWSTR* cursor, WORD* key, WORD* modifiers) {
  LPCWSTR p = *cursor;
  *key = 0;
  if (KeysIsSeparator(*p)) ++p;
  while (KeysIsBlank(*p)) ++p;
  // The modifier prefixes as the key names show them, in any order.
  const WORD bits[3] = {KVKEY_SHIFT, KVKEY_CTRL, KVKEY_ALT};
  WORD mods = 0;
  // Runs again after each hit, so Ctrl before Shift and Shift before Ctrl give the same bits. A
  // prefix with empty text is passed over, since matching zero characters would keep the loop
  // going for ever.
  for (bool more = true; more;) {
    more = false;
    for (int i = 0; i < 3; ++i) {
      int n = lstrlenW(table.prefixes[i]);
      if (n && Plat_CompareNoCase(p, table.prefixes[i], n) == 0) {
        mods |= bits[i];
        p += n;
        more = true;
      }
    }
  }
  WCHAR name[kKeysKeyNameMax + 1];
  int len = 0;
  while (*p && !KeysIsSeparator(*p)) {
    // Overlong text is cut at 259 characters but still consumed, so the cursor reaches the
    // separator.
    if (len < kKeysKeyNameMax) name[len++] = *p;
    ++p;
  }
  name[len] = 0;
  *cursor = p;
  *modifiers = mods;
  *key = KeysCodeOfName(table, name);
  return *key ? S_OK : E_INVALIDARG;
}

// The text of one binding as the file holds it: punctuation keys by number
// so that they read back.
std::u16string KeysSpecText(WORD key, WORD flags) {
  if (key == 0) return {};
  WCHAR text[96];
  Hotkey2_GetKeyName(text, 96, 0, 0, flags & KVKEY_MODIFIERS);
  std::u16string s = text;
  if (key >= 184 && key <= 226) {
    // Three digits, so key 188 becomes VK_188: 188 / 100 = 1, 188 / 10 % 10 = 8, 188 % 10 = 8.
    // Written as its own character, a comma or semicolon would be read as a separator.
    char16_t num[8] = {u'V', u'K', u'_', char16_t(u'0' + key / 100), char16_t(u'0' + key / 10 % 10),
                       char16_t(u'0' + key % 10), 0};
    s += num;
  } else {
    Hotkey2_GetKeyName(text, 96, key, 0, 0);
    s += text;
  }
  return s;
}

std::u16string KeysBindingText(const tKVKEYBIND& b) {
  std::u16string s = KeysSpecText(b.key, b.flags);
  // The second key is written without modifiers, and Keys_ReadIniSection ignores any that it
  // parses there.
  if (!s.empty() && b.chord) s += u"," + KeysSpecText(b.chord, 0);
  return s;
}

struct KeysValue {
  std::u16string key, value;
};

// Adds a binding to the key's value, or starts the key; a binding that
// would take the value past the capacity is dropped.
void KeysAddValue(std::vector<KeysValue>& values, const std::u16string& key, const std::u16string& text) {
  if (text.empty()) return;
  for (KeysValue& v : values)
    if (v.key == key) {
      // The 1 is for the semicolon: a value of 10 characters and a text of 6 are checked as 17
      // against KVKEYS_VALUE_MAX. Staying within that limit means the reader's buffer takes the
      // whole value.
      if (v.value.size() + 1 + text.size() <= KVKEYS_VALUE_MAX) v.value += u";" + text;
      return;
    }
  if (text.size() <= KVKEYS_VALUE_MAX) values.push_back({key, text});
}

HRESULT KeysWriteValues(LPCWSTR section, const std::vector<KeysValue>& values, LPCWSTR path) {
  for (const KeysValue& v : values)
    if (!WritePrivateProfileStringW(section, v.key.c_str(), v.value.c_str(), path)) return E_FAIL;
  return S_OK;
}

}  // namespace

tKVLIST*& Keys_Table(int context) {
  // Outside the contexts: a scratch variable that holds no table.
  static tKVLIST* none;
  // Cleared on each call, because a caller may have stored a pointer through the reference
  // returned earlier.
  none = nullptr;
  return context >= 0 && context < KVKEYS_CONTEXTS ? g_keysTables[context] : none;
}

LPCWSTR Keys_ContextName(int context) {
  return context >= 0 && context < KVKEYS_CONTEXTS ? kKeysContexts[context].name : u"";
}

int Keys_ContextGroup(int context) {
  return context >= 0 && context < KVKEYS_CONTEXTS ? kKeysContexts[context].group : 0;
}

const tKVKEYBIND* Keys_ContextDefaults(int context) {
  return context >= 0 && context < KVKEYS_CONTEXTS ? kKeysContexts[context].defaults : nullptr;
}

const tKVKEYBIND* Keys_GetDefaultTable(LPCWSTR contextName) {
  int c = KeysContextOfName(contextName);
  return c < 0 ? nullptr : kKeysContexts[c].defaults;
}

const tKVKEYNAME* const* Keys_FindContextList(LPCWSTR contextName, int* count) {
  int c = KeysContextOfName(contextName);
  return Keys_ContextCommandList(c < 0 ? 0 : kKeysContexts[c].group, count);
}

HRESULT Keys_ParseKey(LPCWSTR* cursor, WORD* key, WORD* modifiers) {
  const KeysNames table;
  return KeysParseKey(table, cursor, key, modifiers);
}

HRESULT Keys_ReadIniSection(LPCWSTR section, LPCWSTR path, tKVLIST** records) {
  *records = nullptr;
  if (!section || !*section) return E_INVALIDARG;
  int group = 0;
  if (int c = KeysContextOfName(section); c >= 0) group = kKeysContexts[c].group;
  KV_RETURN_IF_FAILED(Keys_CreateTable(records));
  // Names are made once per language.
  static std::unique_ptr<KeysNames> cachedNames;
  static HKVLANG cachedLang;
  // Building the names takes 259 calls of Hotkey2_GetKeyName, so they are kept until the language
  // changes.
  if (!cachedNames || cachedLang != App_State().lang) {
    cachedNames = std::make_unique<KeysNames>();
    cachedLang = App_State().lang;
  }
  const KeysNames* names = cachedNames.get();
  std::vector<WCHAR> keyNames(kKeysNamesBuffer);
  // With a null key name the call lists the section's key names, each ended by a NUL. A name of 8
  // characters such as Edit.Cut moves the index on by 9.
  DWORD got = GetPrivateProfileStringW(section, nullptr, u"", keyNames.data(), kKeysNamesBuffer, path);
  for (DWORD at = 0; at < got && keyNames[at];) {
    LPCWSTR keyName = &keyNames[at];
    at += static_cast<DWORD>(lstrlenW(keyName)) + 1;
    // Stays all zero for a Null line, so its record has a key but command 0, the mark of a removed
    // default.
    tKVKEYBIND proto{};
    if (const tKVKEYNAME* entry = Keys_FindCommandName(group, keyName)) {
      proto.flags = entry->flags;
      proto.command = entry->command;
    } else if (Plat_CompareNoCase(keyName, u"Null.", 5) != 0) {
      continue;
    }
    // Values are read up to the length the writer allows.
    WCHAR value[KVKEYS_VALUE_MAX + 1];
    GetPrivateProfileStringW(section, keyName, u"", value, KVKEYS_VALUE_MAX + 1, path);
    LPCWSTR p = value;
    for (;;) {
      tKVKEYBIND b = proto;
      WORD mods = 0;
      if (FAILED(KeysParseKey(*names, &p, &b.key, &mods))) break;
      // Any modifier bits in the name row's flags give way to those in the text; the other flag
      // bits stay.
      b.flags = static_cast<WORD>((b.flags & ~KVKEY_MODIFIERS) | mods);
      // A comma leads to the chord's second key; if that cannot be read, the binding is kept
      // without a chord.
      if (*p == u',') {
        WORD chord = 0, chordMods = 0;
        if (SUCCEEDED(KeysParseKey(*names, &p, &chord, &chordMods))) b.chord = chord;
      }
      if (FAILED(KvList_InsertOne(*records, -1, &b))) {
        KvList_Destroy(*records);
        *records = nullptr;
        return E_OUTOFMEMORY;
      }
      // Anything other than a semicolon or colon ends the value, for example a second comma.
      if (*p != u';' && *p != u':') break;
    }
  }
  return S_OK;
}

// The caller owns *table on success and gets null on failure. A section that cannot be read leaves
// the defaults in force, but a failed merge discards the table.
HRESULT Keys_LoadContextBindings(tKVLIST** table, const tKVKEYBIND* defaults, LPCWSTR section, LPCWSTR path) {
  *table = nullptr;
  tKVLIST* made = nullptr;
  KV_RETURN_IF_FAILED(Keys_CreateTable(&made));
  HRESULT hr = Keys_InsertDefaults(made, defaults);
  if (SUCCEEDED(hr) && section && *section && path) {
    tKVLIST* records = nullptr;
    if (SUCCEEDED(Keys_ReadIniSection(section, path, &records))) {
      hr = Keys_MergeBindings(made, records);
      KvList_Destroy(records);
    }
  }
  if (FAILED(hr)) {
    KvList_Destroy(made);
    return hr;
  }
  *table = made;
  return S_OK;
}

HRESULT Keys_WriteIniSection(tKVLIST* table, const tKVKEYBIND* defaults, LPCWSTR section, LPCWSTR path,
                             int mode) {
  if (!table || table->count == 0 || !section || !*section) return S_OK;
  int group = 0;
  if (int c = KeysContextOfName(section); c >= 0) group = kKeysContexts[c].group;
  std::u16string defaultSection = std::u16string(section) + u".Default";
  // Deletes the whole section first, so that lines for bindings that are gone do not survive.
  WritePrivateProfileStringW(section, nullptr, nullptr, path);
  if (mode == 1) WritePrivateProfileStringW(defaultSection.c_str(), nullptr, nullptr, path);
  std::vector<KeysValue> own, builtIn;
  const tKVKEYBIND* items = static_cast<const tKVKEYBIND*>(table->items);
  for (LONG i = 0; i < table->count; ++i) {
    const tKVKEYBIND& b = items[i];
    bool isBuiltIn = (b.flags & KVKEY_BUILTIN) != 0;
    // Mode 0 leaves built-in bindings out, mode 1 puts them in the .Default section, and other
    // values write them beside the user's own.
    if (isBuiltIn && mode == 0) continue;
    LPCWSTR name = Keys_CommandName(group, b.command);
    if (!name) continue;
    KeysAddValue(isBuiltIn && mode == 1 ? builtIn : own, name, KeysBindingText(b));
  }
  // Defaults the user removed, so that they stay removed.
  unsigned nulls = 0;
  for (const tKVKEYBIND* d = defaults; d && d->key != KVKEY_END; ++d) {
    if (d->key == 0) continue;
    bool held = false;
    // The command is not compared: a default whose stroke now runs something else counts as held
    // and gets no Null line.
    for (LONG i = 0; i < table->count && !held; ++i)
      held = items[i].key == d->key && (items[i].flags & KVKEY_MODIFIERS) == (d->flags & KVKEY_MODIFIERS) &&
             items[i].chord == d->chord;
    if (held) continue;
    std::u16string key = u"Null.";
    std::string digits = std::to_string(nulls++);
    key.append(digits.begin(), digits.end());
    KeysAddValue(own, key, KeysBindingText(*d));
  }
  KV_RETURN_IF_FAILED(KeysWriteValues(section, own, path));
  if (mode == 1) KV_RETURN_IF_FAILED(KeysWriteValues(defaultSection.c_str(), builtIn, path));
  return S_OK;
}

int Keys_FilePath(LPWSTR path, int capacity) {
  WCHAR module[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 0;
  while (n > 0 && module[n - 1] != u'\\' && module[n - 1] != u'/') --n;
  module[n] = 0;
  std::u16string full = module;
  if (full.empty() || (full.back() != u'\\' && full.back() != u'/')) full += u'\\';
  full += u"keyboard.ini";
  // Leaves room for the terminator, so a path of exactly capacity characters is refused.
  if (static_cast<int>(full.size()) >= capacity) return 0;
  lstrcpynW(path, full.c_str(), capacity);
  return static_cast<int>(full.size());
}

HRESULT Keys_LoadAllFrom(LPCWSTR path) {
  Keys_FreeAll();
  for (int c = 0; c < KVKEYS_CONTEXTS; ++c) {
    // A context whose table cannot be made has no bindings; the others
    // still load.
    Keys_LoadContextBindings(&g_keysTables[c], kKeysContexts[c].defaults, kKeysContexts[c].name, path);
  }
  return S_OK;
}

HRESULT Keys_SaveAllTo(LPCWSTR path) {
  // Written aside and renamed over the old file, so that a failed save
  // leaves the previous bindings whole.
  std::u16string aside = std::u16string(path) + u".new";
  // A leftover from an earlier save must go first, or, with no existing file to copy over it, its
  // lines would mix with the new ones.
  DeleteFileW(aside.c_str());
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES && !CopyFileW(path, aside.c_str(), FALSE))
    return E_FAIL;
  HRESULT hr = S_OK;
  for (int c = 0; c < KVKEYS_CONTEXTS && SUCCEEDED(hr); ++c)
    if (g_keysTables[c] && *kKeysContexts[c].name)
      hr = Keys_WriteIniSection(g_keysTables[c], kKeysContexts[c].defaults, kKeysContexts[c].name, aside.c_str(), 0);
  // With no table to write and no file before, the aside file does not exist, and that is no
  // failure.
  if (SUCCEEDED(hr) && GetFileAttributesW(aside.c_str()) != INVALID_FILE_ATTRIBUTES &&
      !MoveFileExW(aside.c_str(), path, MOVEFILE_REPLACE_EXISTING))
    hr = E_FAIL;
  if (FAILED(hr)) DeleteFileW(aside.c_str());
  return hr;
}

void Keys_FreeAll() {
  for (tKVLIST*& t : g_keysTables) {
    if (t) KvList_Destroy(t);
    t = nullptr;
  }
  Keys_ClearChord();
}

HRESULT Keys_LoadAll() {
  WCHAR path[MAX_PATH + 16];
  // A null path makes each context load its defaults alone.
  if (!Keys_FilePath(path, MAX_PATH + 16)) return Keys_LoadAllFrom(nullptr);
  return Keys_LoadAllFrom(path);
}

HRESULT Keys_SaveAll() {
  HRESULT hr = S_OK;
  if (!App_HasMode(APPMODE_NOWINDOW)) {
    WCHAR path[MAX_PATH + 16];
    hr = Keys_FilePath(path, MAX_PATH + 16) ? Keys_SaveAllTo(path) : E_FAIL;
  }
  // Freed only after the save has read the tables, and freed whether or not it succeeded.
  Keys_FreeAll();
  Keys_FreeCommandLists();
  return hr;
}
