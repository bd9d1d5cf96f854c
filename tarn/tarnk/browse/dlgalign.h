// Lining up a dialog control with a control of another dialog (a file
// dialog's hook dialog places its own controls under the common ones), and a
// bounded wide-string append.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

// Alignment flags of KvAlignControlToOtherControl.
#define KVALIGN_LEFT 0x1u
#define KVALIGN_RIGHT 0x2u
#define KVALIGN_TOP 0x4u
#define KVALIGN_BOTTOM 0x8u

extern "C" {
// Moves control `id` of `dialog` onto the extents of control `refId` of
// `refDialog` (null: `dialog`'s parent) that the flags name, then adds
// `adjust` (may be null) to its edges. SetWindowPos's result; 0 when either
// control is missing.
KVAPI int KvAlignControlToOtherControl(HWND refDialog, UINT refId, HWND dialog, UINT id, DWORD flags,
                                       const RECT* adjust);
// Gives control `id` of the hook dialog the left and width of control
// `refId` of `refDialog` (null: the hook's parent), widened by `gap` on each
// side; its own top and height stay. 0 when either control is missing.
KVAPI int KvSetPosHookControl(HWND hook, HWND refDialog, UINT refId, UINT id, int gap);
// Appends as much of `source` as fits in `capacity` characters, terminator
// included; never writes past the capacity. Returns `dest`.
KVAPI LPWSTR KvSafeStrCat(LPWSTR dest, LPCWSTR source, int capacity);

// Small wrappers of the kernel.
// The next token of `string` (null: of the string this thread began);
// null when no token is left. Writes terminators into the string.
KVAPI LPWSTR KvWcsTok(LPWSTR string, LPCWSTR delimiters);
// The first place `find` stands in `string`; null when nowhere.
KVAPI LPWSTR KvWcsStr(LPCWSTR string, LPCWSTR find);
// One character further, unless at the terminator.
KVAPI LPWSTR KvCharNext(LPCWSTR string);
// The window's extended style.
KVAPI LONG KvGetWindowExStyle(HWND window);
// Writes the window's first extra word; its old value.
KVAPI LONG KvSetWindowFirstWord(HWND window, LONG value);
// Whether one of the `count` words equals `number` - 1 (FALSE for no words).
KVAPI BOOL KvIsNumberInArray(const DWORD* values, int count, DWORD number);
}
