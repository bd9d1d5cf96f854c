/*
 * Builds the readable names of key bindings and attaches them to labels and menu items.
 * Hotkey2_GetKeyName renders one binding, KvApp_GetKeyNamesForCommand joins those of a command by
 * asking Keys_FindBindingForCommand for one after the other, and the remaining functions put that
 * joined text behind a label, after a character 8 or in parentheses. Text is appended through
 * KeysPut, which carries the running length and cuts at the capacity. Capacities count the
 * terminator, while returned lengths leave it out.
 */
#include "platform/unicode.h"
#include "platform/window/menu.h"
#include "shell/keys.h"
#include "shell/strings.h"

namespace {

// String ids of the key names that follow the interface language.
constexpr UINT kKeysIdCtrl = 2509, kKeysIdShift = 2510, kKeysIdAlt = 2511;

// Both ends of the run are inclusive. Key 37 falls into {32, 40, 2497} and gets id 2497 + 5 =
// 2502.
struct KeysNamedCode {
  WORD first, last;
  UINT firstId;  // ids run with the codes
};

constexpr KeysNamedCode kKeysNamed[] = {
    {3, 3, 2492},     {8, 8, 2493},     {9, 9, 2494},     {12, 12, 2480},   {13, 13, 2495},
    {19, 19, 2514},   {20, 20, 2512},   {27, 27, 2496},   {32, 40, 2497},   {41, 44, 2515},
    {45, 45, 2507},   {46, 46, 2508},   {47, 47, 2519},   {91, 93, 2520},   {95, 95, 2523},
    {96, 111, 2475},  {144, 144, 2491}, {145, 145, 2513}, {166, 183, 2524},
};

// Appends as much of `s` as fits; the text stays terminated.
void KeysPut(LPWSTR text, int capacity, int& len, LPCWSTR s) {
  while (*s && len + 1 < capacity) text[len++] = *s++;
  // If `len` comes in at or past the capacity, nothing was copied and the last character becomes
  // the terminator.
  if (capacity > 0) text[len < capacity ? len : capacity - 1] = 0;
}

// Collects the digits from the lowest up, then writes them out reversed, padded with zeros to
// `minDigits`: 7 with three digits becomes "007". The do loop gives 0 one digit.
void KeysPutNumber(WCHAR* out, unsigned value, int minDigits) {
  WCHAR digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<WCHAR>(u'0' + value % 10);
    value /= 10;
  } while (value || n < minDigits);
  while (n) *out++ = digits[--n];
  *out = 0;
}

// The name of one key without modifiers.
void KeysNameOf(WORD key, WCHAR (&out)[40]) {
  out[0] = 0;
  if (key == 0) return;
  for (const KeysNamedCode& r : kKeysNamed)
    if (key >= r.first && key <= r.last) {
      lstrcpynW(out, App_String(r.firstId + (key - r.first)), 40);
      return;
    }
  // Virtual-key codes of digits and letters equal their character codes, so 65 is simply "A".
  if (key >= 48 && key <= 90) {
    out[0] = static_cast<WCHAR>(key);
    out[1] = 0;
    return;
  }
  // 112 - 111 = 1 gives "F1", and 135 gives "F24".
  if (key >= 112 && key <= 135) {
    out[0] = u'F';
    KeysPutNumber(out + 1, key - 111u, 1);
    return;
  }
  // Indexed by the code's distance from 186, so 188 gives the comma. The characters are those of
  // the US layout.
  static constexpr char16_t kPunct1[] = u";=,-./`";
  if (key >= 186 && key <= 192) {
    out[0] = kPunct1[key - 186];
    out[1] = 0;
    return;
  }
  static constexpr char16_t kPunct2[] = u"[\\]'";
  if (key >= 219 && key <= 222) {
    out[0] = kPunct2[key - 219];
    out[1] = 0;
    return;
  }
  out[0] = u'V', out[1] = u'K', out[2] = u'_';
  KeysPutNumber(out + 3, key, 3);
}

}  // namespace

// The modifiers belong to the first key only, and the chord's second key follows after a comma.
// Text that does not fit is cut, not refused.
int Hotkey2_GetKeyName(LPWSTR text, int capacity, WORD key, WORD chord, WORD flags) {
  if (!text || capacity <= 0) return 0;
  int len = 0;
  text[0] = 0;
  if (flags & KVKEY_CTRL) KeysPut(text, capacity, len, App_String(kKeysIdCtrl));
  if (flags & KVKEY_SHIFT) KeysPut(text, capacity, len, App_String(kKeysIdShift));
  if (flags & KVKEY_ALT) KeysPut(text, capacity, len, App_String(kKeysIdAlt));
  WCHAR name[40];
  KeysNameOf(key, name);
  KeysPut(text, capacity, len, name);
  if (chord) {
    KeysPut(text, capacity, len, u", ");
    KeysNameOf(chord, name);
    KeysPut(text, capacity, len, name);
  }
  return len;
}

int KvApp_GetKeyNamesForCommand(LPWSTR text, int capacity, tKVLIST* const* tables, int count, WORD command) {
  if (!text || capacity <= 0) return 0;
  text[0] = 0;
  int len = 0;
  for (int n = 0;; ++n) {
    const tKVKEYBIND* b = Keys_FindBindingForCommand(tables, count, command, n);
    if (!b) break;
    WCHAR name[96];
    int nameLen = Hotkey2_GetKeyName(name, 96, b->key, b->chord, b->flags);
    int sep = len ? 2 : 0;
    // The >= keeps room for the terminator: with capacity 10 and 4 characters in use, another 4
    // need 4 + 2 + 4 = 10 and are left out. The loop ends there, so later, shorter names are not
    // tried.
    if (len + sep + nameLen >= capacity) break;  // only whole names
    if (sep) KeysPut(text, capacity, len, u"; ");
    KeysPut(text, capacity, len, name);
  }
  return len;
}

// An existing character 8 and all behind it are replaced, so repeated calls do not pile up names.
int Keys_AppendKeyNames(LPWSTR text, int capacity, WORD command, tKVLIST* const* tables, int count) {
  if (!text || capacity <= 0) return 0;
  int len = 0;
  while (len < capacity && text[len] && text[len] != 8) ++len;
  if (len >= capacity - 1) {
    text[capacity - 1] = 0;
    return capacity - 1;
  }
  text[len] = 0;
  if (!Keys_FindBindingForCommand(tables, count, command, 0)) return len;
  // The names are written one place behind the label's terminator. Only when some came out does
  // the 8 replace that terminator and join the two parts.
  int names = KvApp_GetKeyNamesForCommand(text + len + 1, capacity - len - 1, tables, count, command);
  if (names == 0) return len;
  text[len] = 8;
  return len + 1 + names;
}

int Keys_AppendKeyNamesParen(LPWSTR text, int capacity, WORD command, tKVLIST* const* tables, int count) {
  if (!text || capacity <= 0) return 0;
  int len = lstrlenW(text);
  if (!Keys_FindBindingForCommand(tables, count, command, 0) || len + 3 >= capacity) return len;
  int open = len ? 2 : 1;
  // Room for the opening, the names and the closing parenthesis.
  WCHAR names[KVKEYS_VALUE_MAX];
  // With capacity 20, length 5 and " (", room is 12: 11 characters of names and their terminator.
  // The full text is then 5 + 2 + 11 + 1 = 19 characters.
  int room = capacity - len - open - 1;
  if (room > KVKEYS_VALUE_MAX) room = KVKEYS_VALUE_MAX;
  if (room <= 1 || !KvApp_GetKeyNamesForCommand(names, room, tables, count, command)) return len;
  KeysPut(text, capacity, len, len ? u" (" : u"(");
  KeysPut(text, capacity, len, names);
  KeysPut(text, capacity, len, u")");
  return len;
}

void Keys_AppendKeyNamesToMenu(HMENU menu, tKVLIST* const* tables, int count, BOOL recurse) {
  int items = GetMenuItemCount(menu);
  for (int i = 0; i < items; ++i) {
    WCHAR text[KVKEYS_VALUE_MAX + 1];
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = KVKEYS_VALUE_MAX;
    text[0] = 0;
    if (!GetMenuItemInfoW(menu, i, TRUE, &info) || (info.fType & MFT_SEPARATOR)) continue;
    // An item that opens a submenu gets no key names itself.
    if (info.hSubMenu) {
      if (recurse) Keys_AppendKeyNamesToMenu(info.hSubMenu, tables, count, TRUE);
      continue;
    }
    WCHAR names[130];
    if (!KvApp_GetKeyNamesForCommand(names, 130, tables, count, static_cast<WORD>(info.wID))) continue;
    int len = 0;
    while (text[len] && text[len] != 8) ++len;
    text[len] = 0;
    if (len + 1 < KVKEYS_VALUE_MAX) {
      text[len++] = 8;
      text[len] = 0;
      KeysPut(text, KVKEYS_VALUE_MAX + 1, len, names);
    }
    MENUITEMINFOW set{};
    set.cbSize = sizeof set;
    // Only the string is set, so the item's id, state and type stay as they were.
    set.fMask = MIIM_STRING;
    set.dwTypeData = text;
    SetMenuItemInfoW(menu, i, TRUE, &set);
  }
}
