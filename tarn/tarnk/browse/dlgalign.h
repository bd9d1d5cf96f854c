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
}
