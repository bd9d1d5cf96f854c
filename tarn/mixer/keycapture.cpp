// The key-capture control's input: modifiers follow the live keyboard until
// a key completes a combination, a second key makes a chord where allowed,
// and every proposal may be refused by the owner before it is stored.
#include "mixer/keycapture.h"

#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window/input.h"
#include "shell/hotkey2.h"
#include "shell/keys.h"

namespace {

constexpr DWORD kKcDisabled = 0x01, kKcFocus = 0x02, kKcWindowless = 0x04, kKcChords = 0x10;
constexpr DWORD kKcReportKeys = 0x20, kKcFocusCommands = 0x40, kKcNoRepaint = 0x80;
// The held bits tell a combination still being pressed from a finished one, which decides whether
// a new modifier starts over.
constexpr DWORD kKcKeyHeld = 0x100, kKcChordHeld = 0x200;
constexpr UINT kKcKillFocusCommand = 2;

// Without an explicit notify window, the parent receives the messages.
HWND KeyCapture_NotifyWindow(const tKVHOTKEY2INST* hk) { return hk->notify ? hk->notify : GetParent(hk->window); }

// GetKeyState gives the state as of the message being handled, so the result fits the key event
// even if the keyboard has moved on; a negative value means down.
WORD KeyCapture_LiveModifiers() {
  WORD m = 0;
  if (GetKeyState(VK_SHIFT) < 0) m |= KVKEY_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) m |= KVKEY_CTRL;
  if (GetKeyState(VK_MENU) < 0) m |= KVKEY_ALT;
  return m;
}

bool KeyCapture_IsModifier(WORD vk) { return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU; }

// Zero stands for an empty slot and never counts as down.
bool KeyCapture_IsDown(WORD vk) { return vk != 0 && GetKeyState(vk) < 0; }

// Offers the proposal to the owner; TRUE when it may be stored.
bool KeyCapture_Offer(tKVHOTKEY2INST* hk, WORD key, WORD chord, WORD modifiers) {
  if (!(hk->flags & kKcReportKeys)) return true;
  tKVHOTKEY2NOTIFY n{};
  n.hdr.hwndFrom = hk->window;
  n.hdr.idFrom = hk->id;
  n.hdr.code = static_cast<UINT>(KVHKN_KEY);
  // The first key is in the low word and the chord in the high word: 0x41 followed by 0x42 gives
  // 0x00420041.
  n.keys = static_cast<DWORD>(key) | (static_cast<DWORD>(chord) << 16);
  n.modifiers = modifiers;
  // Set to accept beforehand, so an owner that ignores the notification allows the change; it has
  // to clear the field to refuse.
  n.accept = 1;
  SendMessageW(KeyCapture_NotifyWindow(hk), WM_NOTIFY, hk->id, reinterpret_cast<LPARAM>(&n));
  return n.accept != 0;
}

}  // namespace

void Hotkey2_Redraw(tKVHOTKEY2INST* hk) {
  if (!hk || (hk->flags & kKcNoRepaint)) return;
  InvalidateRect(hk->window, &hk->rect, FALSE);
  // A windowless control shares its window with others, so it waits for the normal paint instead
  // of forcing one.
  if (!(hk->flags & kKcWindowless)) UpdateWindow(hk->window);
}

void Hotkey2_OnKillFocus(tKVHOTKEY2INST* hk) {
  if (!hk) return;
  hk->flags &= ~kKcFocus;
  HWND notify = KeyCapture_NotifyWindow(hk);
  // A windowless control reports lost focus with WM_COMMAND, and only when asked to; one with its
  // own window sends NM_KILLFOCUS.
  if (hk->flags & kKcWindowless) {
    if (hk->flags & kKcFocusCommands)
      SendMessageW(notify, WM_COMMAND, MAKEWPARAM(hk->id & 0xFFFF, kKcKillFocusCommand),
                   reinterpret_cast<LPARAM>(hk->window));
  } else {
    NMHDR n{hk->window, hk->id, static_cast<UINT>(NM_KILLFOCUS)};
    SendMessageW(notify, WM_NOTIFY, hk->id, reinterpret_cast<LPARAM>(&n));
  }
  DestroyCaret();
  // The key-up messages will go to another window, so the held bits would otherwise stay set.
  hk->flags &= ~(kKcKeyHeld | kKcChordHeld);
  if (hk->key) return;
  // Modifiers pressed without a key do not outlive the focus.
  hk->modifiers = 0;
  Hotkey2_Redraw(hk);
}

void Hotkey2_OnEnable(BOOL enable, tKVHOTKEY2INST* hk) {
  if (!hk) return;
  if (enable)
    hk->flags &= ~kKcDisabled;
  else
    hk->flags |= kKcDisabled;
  Hotkey2_Redraw(hk);
}

// Works out a proposal in local copies, offers it to the owner, and stores it only if accepted.
// Typing Ctrl and then K first shows Ctrl alone, then Ctrl+K.
void Hotkey2_OnKey(UINT message, WORD vk, tKVHOTKEY2INST* hk) {
  if (!hk || (message != WM_KEYDOWN && message != WM_KEYUP)) return;
  const bool down = message == WM_KEYDOWN;
  WORD key = hk->key, chord = hk->chord, modifiers = hk->modifiers;
  if (KeyCapture_IsModifier(vk)) {
    // Without a key the field follows the modifiers; a modifier pressed
    // after a finished combination starts a new one.
    if (!hk->key || (down && !(hk->flags & (kKcKeyHeld | kKcChordHeld)))) {
      modifiers = static_cast<WORD>((modifiers & ~KVKEY_MODIFIERS) | KeyCapture_LiveModifiers());
      key = chord = 0;
      hk->flags &= ~(kKcKeyHeld | kKcChordHeld);
    }
  } else if (down) {
    // With chords allowed, the second key fills the chord and leaves the modifiers alone; a third
    // key starts a new combination.
    if ((hk->flags & kKcChords) && hk->key && !hk->chord) {
      chord = vk;
      hk->flags |= kKcChordHeld;
    } else {
      modifiers = static_cast<WORD>((modifiers & ~KVKEY_MODIFIERS) | KeyCapture_LiveModifiers());
      key = vk;
      chord = 0;
      hk->flags = (hk->flags & ~kKcChordHeld) | kKcKeyHeld;
    }
  } else {
    if (vk == hk->key) hk->flags &= ~kKcKeyHeld;
    if (vk == hk->chord) hk->flags &= ~kKcChordHeld;
  }
  if (!KeyCapture_Offer(hk, key, chord, modifiers)) {
    // Refused: the stored value stays, and only keys still down count as held.
    if (!KeyCapture_IsDown(hk->key)) hk->flags &= ~kKcKeyHeld;
    if (!KeyCapture_IsDown(hk->chord)) hk->flags &= ~kKcChordHeld;
    return;
  }
  // Key releases and repeats often propose what is already stored; stopping here spares the owner
  // a false change message.
  if (key == hk->key && chord == hk->chord && modifiers == hk->modifiers) return;
  // The values are stored before the message goes out, so an owner that reads the control while
  // handling it gets the new combination.
  hk->key = key;
  hk->chord = chord;
  hk->modifiers = modifiers;
  SendMessageW(KeyCapture_NotifyWindow(hk), WM_COMMAND, MAKEWPARAM(hk->id & 0xFFFF, KVHKN_CHANGED),
               reinterpret_cast<LPARAM>(hk->window));
  Hotkey2_Redraw(hk);
}

WORD Hotkey2_OnValueMessage(UINT message, void* value, tKVHOTKEY2INST* hk) {
  if (!hk) return 0;
  if (message == KVHKM_GETKEY) {
    // A null pointer is allowed: the caller then gets only the first key, as the return value.
    if (auto* out = static_cast<tKVHOTKEY2KEY*>(value))
      *out = tKVHOTKEY2KEY{static_cast<DWORD>(hk->key) | (static_cast<DWORD>(hk->chord) << 16), hk->modifiers};
    return hk->key;
  }
  if (message == KVHKM_SETKEY) {
    if (const auto* in = static_cast<const tKVHOTKEY2KEY*>(value)) {
      hk->key = LOWORD(in->keys);
      hk->chord = HIWORD(in->keys);
      // Bits other than modifiers are masked off. A value set this way is neither offered to the
      // owner nor reported as a change.
      hk->modifiers = static_cast<WORD>(in->modifiers & KVKEY_MODIFIERS);
      Hotkey2_Redraw(hk);
    }
    return hk->key;
  }
  return 0;
}
