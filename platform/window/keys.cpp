// The keyboard layout (US English): virtual keys, scan codes, key names and
// the characters keys type.
#include "platform/window/keys_internal.h"

#include <cstring>

#include "platform/window/input.h"
#include "platform/window/wnd_internal.h"

namespace {

// Answers key lookups from one constant table: each row ties a virtual key to its scan code,
// extended bit, display name and characters. ByVk and ByScan search the table linearly, and the
// public functions turn the row they find into a scan code, a character, a mapped code or a name.
// No state is kept, and the modifier keys come in as arguments, so the calls may come in any
// order. A key without a row is answered with 0 or an empty name.
struct KeyInfo {
  UINT vk;
  UINT scan;
  // Tells apart keys that share a scan code: 0x47 is Num 7 when this is false and Home when it is
  // true.
  bool extended;
  const char16_t* name;
  // 0 marks a key that types nothing. Lookups test this field alone, so a row with 0 here never
  // has its shifted character read.
  char16_t plain;
  char16_t shifted;
};

// Both searches return the first match, so a new row must not repeat a virtual key or a pair of
// scan code and extended bit, or the later row is never found that way.
const KeyInfo kKeys[] = {
    {VK_ESCAPE, 0x01, false, u"Esc", 27, 27},
    {'1', 0x02, false, u"1", u'1', u'!'},
    {'2', 0x03, false, u"2", u'2', u'@'},
    {'3', 0x04, false, u"3", u'3', u'#'},
    {'4', 0x05, false, u"4", u'4', u'$'},
    {'5', 0x06, false, u"5", u'5', u'%'},
    {'6', 0x07, false, u"6", u'6', u'^'},
    {'7', 0x08, false, u"7", u'7', u'&'},
    {'8', 0x09, false, u"8", u'8', u'*'},
    {'9', 0x0A, false, u"9", u'9', u'('},
    {'0', 0x0B, false, u"0", u'0', u')'},
    {VK_OEM_MINUS, 0x0C, false, u"-", u'-', u'_'},
    {VK_OEM_PLUS, 0x0D, false, u"=", u'=', u'+'},
    {VK_BACK, 0x0E, false, u"Backspace", 8, 8},
    {VK_TAB, 0x0F, false, u"Tab", 9, 9},
    {'Q', 0x10, false, u"Q", u'q', u'Q'},
    {'W', 0x11, false, u"W", u'w', u'W'},
    {'E', 0x12, false, u"E", u'e', u'E'},
    {'R', 0x13, false, u"R", u'r', u'R'},
    {'T', 0x14, false, u"T", u't', u'T'},
    {'Y', 0x15, false, u"Y", u'y', u'Y'},
    {'U', 0x16, false, u"U", u'u', u'U'},
    {'I', 0x17, false, u"I", u'i', u'I'},
    {'O', 0x18, false, u"O", u'o', u'O'},
    {'P', 0x19, false, u"P", u'p', u'P'},
    {VK_OEM_4, 0x1A, false, u"[", u'[', u'{'},
    {VK_OEM_6, 0x1B, false, u"]", u']', u'}'},
    {VK_RETURN, 0x1C, false, u"Enter", 13, 13},
    {VK_CONTROL, 0x1D, false, u"Ctrl", 0, 0},
    {'A', 0x1E, false, u"A", u'a', u'A'},
    {'S', 0x1F, false, u"S", u's', u'S'},
    {'D', 0x20, false, u"D", u'd', u'D'},
    {'F', 0x21, false, u"F", u'f', u'F'},
    {'G', 0x22, false, u"G", u'g', u'G'},
    {'H', 0x23, false, u"H", u'h', u'H'},
    {'J', 0x24, false, u"J", u'j', u'J'},
    {'K', 0x25, false, u"K", u'k', u'K'},
    {'L', 0x26, false, u"L", u'l', u'L'},
    {VK_OEM_1, 0x27, false, u";", u';', u':'},
    {VK_OEM_7, 0x28, false, u"'", u'\'', u'"'},
    {VK_OEM_3, 0x29, false, u"`", u'`', u'~'},
    {VK_SHIFT, 0x2A, false, u"Shift", 0, 0},
    {VK_OEM_5, 0x2B, false, u"\\", u'\\', u'|'},
    {'Z', 0x2C, false, u"Z", u'z', u'Z'},
    {'X', 0x2D, false, u"X", u'x', u'X'},
    {'C', 0x2E, false, u"C", u'c', u'C'},
    {'V', 0x2F, false, u"V", u'v', u'V'},
    {'B', 0x30, false, u"B", u'b', u'B'},
    {'N', 0x31, false, u"N", u'n', u'N'},
    {'M', 0x32, false, u"M", u'm', u'M'},
    {VK_OEM_COMMA, 0x33, false, u",", u',', u'<'},
    {VK_OEM_PERIOD, 0x34, false, u".", u'.', u'>'},
    {VK_OEM_2, 0x35, false, u"/", u'/', u'?'},
    {VK_RSHIFT, 0x36, false, u"Right Shift", 0, 0},
    {VK_MULTIPLY, 0x37, false, u"Num *", u'*', u'*'},
    {VK_MENU, 0x38, false, u"Alt", 0, 0},
    {VK_SPACE, 0x39, false, u"Space", u' ', u' '},
    {VK_CAPITAL, 0x3A, false, u"Caps Lock", 0, 0},
    {VK_F1, 0x3B, false, u"F1", 0, 0},
    {VK_F1 + 1, 0x3C, false, u"F2", 0, 0},
    {VK_F1 + 2, 0x3D, false, u"F3", 0, 0},
    {VK_F1 + 3, 0x3E, false, u"F4", 0, 0},
    {VK_F1 + 4, 0x3F, false, u"F5", 0, 0},
    {VK_F1 + 5, 0x40, false, u"F6", 0, 0},
    {VK_F1 + 6, 0x41, false, u"F7", 0, 0},
    {VK_F1 + 7, 0x42, false, u"F8", 0, 0},
    {VK_F1 + 8, 0x43, false, u"F9", 0, 0},
    {VK_F1 + 9, 0x44, false, u"F10", 0, 0},
    {VK_PAUSE, 0x45, false, u"Pause", 0, 0},
    {VK_SCROLL, 0x46, false, u"Scroll Lock", 0, 0},
    {VK_NUMPAD0 + 7, 0x47, false, u"Num 7", u'7', u'7'},
    {VK_NUMPAD0 + 8, 0x48, false, u"Num 8", u'8', u'8'},
    {VK_NUMPAD0 + 9, 0x49, false, u"Num 9", u'9', u'9'},
    {VK_SUBTRACT, 0x4A, false, u"Num -", u'-', u'-'},
    {VK_NUMPAD0 + 4, 0x4B, false, u"Num 4", u'4', u'4'},
    {VK_NUMPAD0 + 5, 0x4C, false, u"Num 5", u'5', u'5'},
    {VK_NUMPAD0 + 6, 0x4D, false, u"Num 6", u'6', u'6'},
    {VK_ADD, 0x4E, false, u"Num +", u'+', u'+'},
    {VK_NUMPAD0 + 1, 0x4F, false, u"Num 1", u'1', u'1'},
    {VK_NUMPAD0 + 2, 0x50, false, u"Num 2", u'2', u'2'},
    {VK_NUMPAD0 + 3, 0x51, false, u"Num 3", u'3', u'3'},
    {VK_NUMPAD0, 0x52, false, u"Num 0", u'0', u'0'},
    {VK_DECIMAL, 0x53, false, u"Num Del", u'.', u'.'},
    {VK_F1 + 10, 0x57, false, u"F11", 0, 0},
    {VK_F1 + 11, 0x58, false, u"F12", 0, 0},
    // Extended keys share scan codes with the keypad.
    {VK_DIVIDE, 0x35, true, u"Num /", u'/', u'/'},
    {VK_RCONTROL, 0x1D, true, u"Right Ctrl", 0, 0},
    {VK_RMENU, 0x38, true, u"Right Alt", 0, 0},
    {VK_NUMLOCK, 0x45, true, u"Num Lock", 0, 0},
    {VK_HOME, 0x47, true, u"Home", 0, 0},
    {VK_UP, 0x48, true, u"Up", 0, 0},
    {VK_PRIOR, 0x49, true, u"Page Up", 0, 0},
    {VK_LEFT, 0x4B, true, u"Left", 0, 0},
    {VK_RIGHT, 0x4D, true, u"Right", 0, 0},
    {VK_END, 0x4F, true, u"End", 0, 0},
    {VK_DOWN, 0x50, true, u"Down", 0, 0},
    {VK_NEXT, 0x51, true, u"Page Down", 0, 0},
    {VK_INSERT, 0x52, true, u"Insert", 0, 0},
    {VK_DELETE, 0x53, true, u"Delete", 0, 0},
    {VK_LWIN, 0x5B, true, u"Left Windows", 0, 0},
    {VK_RWIN, 0x5C, true, u"Right Windows", 0, 0},
    {VK_APPS, 0x5D, true, u"Application", 0, 0},
};

const KeyInfo* ByVk(UINT vk) {
  // The left-hand modifiers have no rows of their own and share the generic ones, so VK_LSHIFT
  // finds scan code 0x2A. The right-hand ones have rows and pass through unchanged.
  switch (vk) {
    case VK_LSHIFT: vk = VK_SHIFT; break;
    case VK_LCONTROL: vk = VK_CONTROL; break;
    case VK_LMENU: vk = VK_MENU; break;
    default: break;
  }
  for (const KeyInfo& k : kKeys)
    if (k.vk == vk) return &k;
  return nullptr;
}

// Both parts must match; a caller that wants to fall back to the plain key has to search again
// with false, as GetKeyNameTextW does.
const KeyInfo* ByScan(UINT scan, bool extended) {
  for (const KeyInfo& k : kKeys)
    if (k.scan == scan && k.extended == extended) return &k;
  return nullptr;
}

}  // namespace

UINT PlatScanOf(UINT vk, bool* extended) {
  const KeyInfo* k = ByVk(vk);
  // Written even when the key is unknown, so the caller's flag is never left unset. MapVirtualKeyW
  // passes null because it needs just the scan code.
  if (extended) *extended = k && k->extended;
  return k ? k->scan : 0;
}

WCHAR PlatCharOf(UINT vk, bool shift, bool caps, bool ctrl) {
  const KeyInfo* k = ByVk(vk);
  if (!k || !k->plain) return 0;
  bool letter = vk >= 'A' && vk <= 'Z';
  // Ctrl overrides Shift and Caps Lock. Letters become control codes counted from 1, so Ctrl+C
  // gives 'C' - 'A' + 1 = 3; Ctrl+Enter gives 10 instead of 13, and other keys give nothing.
  if (ctrl) return letter ? static_cast<WCHAR>(vk - 'A' + 1) : (vk == VK_RETURN ? 10 : 0);
  // Caps Lock affects letters only, and Shift cancels it: with both on, A types 'a'. With Caps
  // Lock alone the 1 key still types '1', not '!'.
  bool upper = letter ? (shift != caps) : shift;
  return upper ? k->shifted : k->plain;
}

extern "C" UINT MapVirtualKeyW(UINT code, UINT type) {
  switch (type) {
    case MAPVK_VK_TO_VSC: return PlatScanOf(code, nullptr);
    case MAPVK_VSC_TO_VK: {
      // Only rows that are not extended are searched, so 0x47 yields the keypad 7 and never Home,
      // and 0x5B, which has just an extended row, yields 0.
      const KeyInfo* k = ByScan(code, false);
      return k ? k->vk : 0;
    }
    case MAPVK_VK_TO_CHAR: {
      const KeyInfo* k = ByVk(code);
      if (!k || !k->plain) return 0;
      // Letters answer with their capital, which is the virtual key itself, although the row's
      // plain character is lower case: 'A' gives 65, not 97. Other keys give their unshifted
      // character.
      return (code >= 'A' && code <= 'Z') ? code : k->plain;
    }
    default: return 0;
  }
}

extern "C" int GetKeyNameTextW(LONG lParam, LPWSTR name, int max) {
  if (!name || max <= 0) return 0;
  // The key is packed as in a keystroke message: scan code in bits 16 to 23, extended bit in bit
  // 24. 0x01470000 therefore splits into 0x47 and true, which names Home.
  UINT scan = (static_cast<DWORD>(lParam) >> 16) & 0xFF;
  bool extended = (static_cast<DWORD>(lParam) >> 24) & 1;
  const KeyInfo* k = ByScan(scan, extended);
  // Keys without an extended twin answer with their plain name.
  if (!k && extended) k = ByScan(scan, false);
  // Ends the string before the lookup result is checked, so an unknown key leaves an empty name,
  // not the buffer's old contents.
  name[0] = 0;
  if (!k) return 0;
  int n = 0;
  // max counts the terminator too. With max 4, "Backspace" is cut to "Bac" and 3 is returned; with
  // max 1 just the terminator is written.
  while (k->name[n] && n < max - 1) {
    name[n] = k->name[n];
    ++n;
  }
  name[n] = 0;
  return n;
}
