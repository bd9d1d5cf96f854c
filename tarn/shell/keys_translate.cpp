/*
 * Turns key messages into commands by way of the binding tables, remembering the first key of a
 * chord until the second arrives. Keys_TranslateMessage asks the pending chord's table, the active
 * dock's and the global one in turn, and KeysCarryOut then either starts a chord or runs the
 * command. Keys_ResolveBinding makes a similar lookup for callers that keep their own pending
 * value, and Keys_OnAppCommand only tells whether a binding exists.
 */
#include "platform/window/input.h"
#include "project/appupdate.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/keys.h"

namespace {

// The chord's first key: its code is in the low word of `pending`, its modifiers in the high word.
// Zero means that none waits.
tKVKEYCHORD g_keysChord;

WORD KeysHeldModifiers() {
  WORD m = 0;
  if (GetKeyState(VK_SHIFT) < 0) m |= KVKEY_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) m |= KVKEY_CTRL;
  if (GetKeyState(VK_MENU) < 0) m |= KVKEY_ALT;
  return m;
}

bool KeysIsModifierKey(WPARAM key) { return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU; }

tKVLIST* KeysDockTable(tKVDOCKWND* dock) { return dock && dock->keys ? *dock->keys : nullptr; }

int KeysCarryOut(const tKVKEYBIND* binding, tKVDOCKWND* dock, WORD key, WORD chord, WORD mods, const MSG* msg) {
  // The caller returns this 0 at once, so the global table is not tried for such a dock either.
  if (dock && (dock->state & KVDOCK_KEYS_OWN) && chord == 0) return 0;
  // A lookup without a chord also finds chord entries. A differing chord thus means that only the
  // first key has been pressed.
  if (binding->chord != chord) {
    Keys_SetChord(key | (static_cast<DWORD>(mods) << 16), dock ? KeysDockTable(dock) : Keys_Table(KVKEYS_GLOBAL),
                  msg->hwnd, dock);
    return 1;
  }
  // Cleared before the command runs, so keys handled inside it, as in a modal loop, do not meet a
  // finished chord.
  Keys_ClearChord();
  // The high word is never zero; 1 is what WM_COMMAND carries there for accelerators.
  WPARAM wParam = (static_cast<WPARAM>(mods | 1) << 16) | binding->command;
  if (dock && dock->ops && dock->ops->keyCommand)
    dock->ops->keyCommand(dock, binding->command, mods, msg->lParam);
  else if (dock && dock->ops && dock->ops->wndProc)
    dock->ops->wndProc(dock, WM_COMMAND, wParam, 0);
  else if (!dock && App_State().frameWindow)
    SendMessageW(App_State().frameWindow, WM_COMMAND, wParam, 0);
  return 1;
}

}  // namespace

tKVKEYCHORD& Keys_Chord() { return g_keysChord; }

void Keys_SetChord(DWORD pending, tKVLIST* table, HWND window, tKVDOCKWND* dock) {
  g_keysChord = {pending, table, window, dock};
  App_PostAppUpdate(KVAPPUPDATE_KEYCHORD);
}

void Keys_ClearChord() {
  bool was = g_keysChord.pending != 0;
  g_keysChord = {};
  // Ordinary keys clear the chord too, so an update is posted only if one was pending.
  if (was) App_PostAppUpdate(KVAPPUPDATE_KEYCHORD);
}

int Keys_TranslateMessage(int activeViewId, MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return 0;
  // Pressing Ctrl, Shift or Alt for the second key must not end the chord.
  if (KeysIsModifierKey(msg->wParam)) return 0;
  WORD key = static_cast<WORD>(msg->wParam);
  WORD chord = 0;
  WORD mods = KeysHeldModifiers();
  tKVKEYCHORD& pending = g_keysChord;
  if (pending.pending) {
    if (msg->hwnd == pending.window) {
      // The new key becomes the second, and the first returns with its own modifiers. Those held
      // now play no part.
      chord = key;
      key = static_cast<WORD>(pending.pending & 0xFFFF);
      mods = static_cast<WORD>(pending.pending >> 16);
      if (const tKVKEYBIND* b = Keys_FindBinding(pending.table, key, chord, mods))
        return KeysCarryOut(b, pending.dock, key, chord, mods, msg);
    } else {
      Keys_ClearChord();
    }
  }
  // An unfinished pair keeps its key and chord here, so the dock's or the global table may still
  // complete it.
  tKVFRAME* frame = App_State().frame;
  if (frame && activeViewId >= 0 && activeViewId < KVFRAME_SLOTS) {
    tKVDOCKWND* dock = frame->slots[activeViewId];
    if (dock && (dock->state & KVDOCK_KEYS_TO_TRACKVIEW)) dock = frame->slots[0];
    if (dock) {
      if (dock->ops && dock->ops->keyFilter && dock->ops->keyFilter(dock, msg)) return 1;
      if (const tKVKEYBIND* b = Keys_FindBinding(KeysDockTable(dock), key, chord, mods))
        return KeysCarryOut(b, dock, key, chord, mods, msg);
    }
  }
  if (const tKVKEYBIND* b = Keys_FindBinding(Keys_Table(KVKEYS_GLOBAL), key, chord, mods))
    return KeysCarryOut(b, nullptr, key, chord, mods, msg);
  Keys_ClearChord();
  // The second key of a chord that is not bound goes nowhere.
  return chord ? 1 : 0;
}

void Keys_ResolveBinding(tKVLIST* table, WORD key, LPARAM lParam, DWORD* pending, WORD* command, BOOL* shift,
                         BOOL* ctrl, BOOL* alt, BOOL* repeat) {
  WORD held = KeysHeldModifiers();
  *shift = (held & KVKEY_SHIFT) != 0;
  *ctrl = (held & KVKEY_CTRL) != 0;
  *alt = (held & KVKEY_ALT) != 0;
  *command = key;
  *repeat = (lParam >> 30) & 1;
  WORD lookup = key, chord = 0, mods = held;
  if (*pending) {
    lookup = static_cast<WORD>(*pending & 0xFFFF);
    mods = static_cast<WORD>(*pending >> 16);
    chord = key;
  }
  const tKVKEYBIND* b = Keys_FindBinding(table, lookup, chord, mods);
  if (!b) {
    // A modifier key alone leaves the pending chord waiting.
    if (!KeysIsModifierKey(key)) *pending = 0;
    return;
  }
  if (b->chord == chord) {
    *command = b->command;
    *pending = 0;
    // A modifier the binding does not pass through counts as used up and is reported as not held.
    if (!(b->flags & KVKEY_PASS_SHIFT)) *shift = FALSE;
    if (!(b->flags & KVKEY_PASS_CTRL)) *ctrl = FALSE;
    if (!(b->flags & KVKEY_PASS_ALT)) *alt = FALSE;
    if (!(b->flags & KVKEY_REPEAT)) *repeat = FALSE;
    return;
  }
  *command = 0;
  *pending = key | (static_cast<DWORD>(mods) << 16);
}

BOOL Keys_OnAppCommand(tKVLIST* table, LPARAM lParam) {
  DWORD command = (static_cast<DWORD>(lParam) >> 16) & 0x0FFF;
  if (command < 1 || command > 18) return FALSE;
  WORD keyState = static_cast<WORD>(lParam & 0xFFFF);
  WORD mods = 0;
  if (keyState & MK_SHIFT) mods |= KVKEY_SHIFT;
  if (keyState & MK_CONTROL) mods |= KVKEY_CTRL;
  if (GetKeyState(VK_MENU) < 0) mods |= KVKEY_ALT;
  // Application commands 1 to 18 run parallel to virtual keys 166 to 183, hence the 165. The
  // command itself is not run here.
  return Keys_FindBinding(table, static_cast<WORD>(command + 165), 0, mods) != nullptr;
}
