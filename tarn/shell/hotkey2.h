// "KvHotkey2": the key-capture control of the keyboard page. It shows a key
// with its modifiers and an optional chord key, and captures the keys
// pressed while it has the focus.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "platform/window/commctrl.h"

#define KVHOTKEY2_CLASS u"KvHotkey2"

// Style bits: the keys the control claims from the dialog manager, chord
// entry, and what it reports.
#define KVHKS_CHORDS 0x0001
#define KVHKS_TAB 0x0010
#define KVHKS_ESC 0x0020
#define KVHKS_ENTER 0x0040
#define KVHKS_SYSKEYS 0x0080
#define KVHKS_REPORTKEYS 0x2000
#define KVHKS_NOINVALIDATE 0x4000
#define KVHKS_FOCUSCOMMANDS 0x8000

// Messages: get (wParam unused, lParam the record; returns the key) and set.
#define KVHKM_GETKEY 0x60A
#define KVHKM_SETKEY 0x60B

// The key record of KVHKM_GETKEY and KVHKM_SETKEY.
struct tKVHOTKEY2KEY {
  DWORD keys;  // key | chord << 16
  WORD modifiers;
};

// WM_NOTIFY code -15: a proposed change, before it is stored; the receiver
// clears `accept` to refuse it.
#define KVHKN_KEY (-15)
struct tKVHOTKEY2NOTIFY {
  NMHDR hdr;
  DWORD keys;  // key | chord << 16
  WORD modifiers;
  int accept;
};

// WM_COMMAND code after a stored change.
#define KVHKN_CHANGED 3

struct tKVHOTKEY2INST {
  DWORD style;
  DWORD flags;
  HWND window;
  UINT id;
  HWND notify;
  RECT rect;
  HFONT font;
  HANDLE theme;
  UINT dialogCode;
  int textWidth;
  void* userData;
  WORD key, chord, modifiers;
};

BOOL Hotkey2Class_Initialize(HINSTANCE module, LPCWSTR className);
BOOL Hotkey2Class_Terminate(HINSTANCE module, LPCWSTR className);
BOOL Hotkey2Inst_Init(tKVHOTKEY2INST* instance, DWORD style, const RECT* rect, HWND owner, UINT id, void* userData);
