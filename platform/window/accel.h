// Keyboard accelerators: tables of keys and the commands they send, made
// from arrays or loaded from a module's ACCELERATORS resources, and their
// translation into WM_COMMAND (or WM_SYSCOMMAND for the window menu).
#pragma once

#include "platform/types.h"
#include "platform/window/winuser.h"

PLAT_DECLARE_HANDLE(HACCEL);

#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// In memory: key flags, the key (a virtual key with FVIRTKEY, else a
// character) and the command id.
struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
typedef ACCEL* LPACCEL;

extern "C" {
PLATAPI HACCEL CreateAcceleratorTableW(LPACCEL accels, int count);
// A module's table (resource form: 8-byte entries of flags, key, id and
// padding; 0x80 in the flags of the last). Loading the same resource again
// gives the same table, which belongs to the module: it is not destroyed.
PLATAPI HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
// Without a buffer: the number of entries; with one, the entries copied.
PLATAPI int CopyAcceleratorTableW(HACCEL table, LPACCEL accels, int count);
PLATAPI BOOL DestroyAcceleratorTable(HACCEL table);
// A key message (WM_KEYDOWN, WM_SYSKEYDOWN, WM_CHAR, WM_SYSCHAR) that is in
// the table is sent to `hwnd` as WM_COMMAND with 1 in the high word (after
// WM_INITMENU and WM_INITMENUPOPUP when a menu item has the command; a
// grayed item's command is not sent) and TRUE returned.
PLATAPI int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg);
}
