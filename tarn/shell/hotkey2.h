// "KvHotkey2": the key-capture control. It shows a key with its modifiers
// and an optional chord key (named by Hotkey2_GetKeyName, shell/keys.h),
// and captures the keys pressed while it has the focus.
//
// Use: register the class once (Hotkey2Class_Initialize), create a child
// window of KVHOTKEY2_CLASS with the KVHKS_ style bits, read and set the
// shown key with KVHKM_GETKEY / KVHKM_SETKEY, and listen for
//   - WM_COMMAND code KVHKN_CHANGED after the shown key changed;
//   - WM_NOTIFY code KVHKN_KEY (style KVHKS_REPORTKEYS) on every key press and
//     release before its value is stored, to refuse keys the caller cannot bind;
//   - WM_NOTIFY NM_SETFOCUS / NM_KILLFOCUS when the focus comes and goes.
// Notifications go to the window given as the creation's parent when that
// is not the real parent, else to the parent. The control asks the same
// window for its background brush (WM_CTLCOLOREDIT).
//
// Modifiers everywhere are the key bindings' bits: KVKEY_SHIFT 0x02,
// KVKEY_CTRL 0x04, KVKEY_ALT 0x08 (shell/keys.h).
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "platform/window/commctrl.h"

#define KVHOTKEY2_CLASS u"KvHotkey2"

// Style bits (low word of the window style). The first four claim keys
// from the dialog manager, so that they are captured instead of moving the
// focus or ending the dialog.
#define KVHKS_CHORDS 0x0001         // a second key after the first makes a chord
#define KVHKS_TAB 0x0010            // Tab
#define KVHKS_ESC 0x0020            // Esc
#define KVHKS_ENTER 0x0040          // Enter
#define KVHKS_SYSKEYS 0x0080        // Alt combinations (WM_SYSKEYDOWN / WM_SYSKEYUP)
#define KVHKS_REPORTKEYS 0x2000     // send KVHKN_KEY before each change
#define KVHKS_NOINVALIDATE 0x4000   // the owner repaints
#define KVHKS_FOCUSCOMMANDS 0x8000  // windowless: focus changes as WM_COMMAND codes 1 and 2

// Messages; both return the shown key.
#define KVHKM_GETKEY 0x60A  // lParam: tKVHOTKEY2KEY* filled with what is shown
#define KVHKM_SETKEY 0x60B  // lParam: const tKVHOTKEY2KEY* to show (no notification)

// The key record of KVHKM_GETKEY and KVHKM_SETKEY.
struct tKVHOTKEY2KEY {
  DWORD keys;  // virtual key | chord key << 16; 0 = none
  WORD modifiers;
};

// WM_NOTIFY code -15: a proposed change, before it is stored; the receiver
// clears `accept` to refuse it.
#define KVHKN_KEY (-15)
struct tKVHOTKEY2NOTIFY {
  NMHDR hdr;
  DWORD keys;  // proposed key | chord << 16
  WORD modifiers;
  int accept;  // 1 on entry
};

// WM_COMMAND code after a stored change.
#define KVHKN_CHANGED 3

// The control's record (one per window, in its user data; a windowless
// instance lives in its owner's storage). Callers read and change the key
// through the messages, never through these fields.
struct tKVHOTKEY2INST {
  DWORD style;
  DWORD flags;
  HWND window;  // a windowless instance's owner
  UINT id;
  HWND notify;  // null: the parent
  RECT rect;
  HFONT font;  // null: the kernel's user-interface font
  HANDLE theme;
  UINT dialogCode;
  int textWidth;  // of the shown text + 1, where the caret goes
  void* userData;
  WORD key, chord, modifiers;
};

// Registers the class under `className` (null: KVHOTKEY2_CLASS); TRUE when
// it exists or was registered.
BOOL Hotkey2Class_Initialize(HINSTANCE module, LPCWSTR className);
BOOL Hotkey2Class_Terminate(HINSTANCE module, LPCWSTR className);
// A windowless instance drawn inside `owner`: its rectangle becomes
// (0, 0, width, height) of `rect`.
BOOL Hotkey2Inst_Init(tKVHOTKEY2INST* instance, DWORD style, const RECT* rect, HWND owner, UINT id, void* userData);
