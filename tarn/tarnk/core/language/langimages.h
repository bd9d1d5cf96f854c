// Images, cursors and accelerators of a language handle's owner module (the
// system's own with a NULL handle).
#pragma once

#include "platform/gdi/imagelist.h"
#include "platform/types.h"
#include "platform/window/accel.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/kvapi.h"

extern "C" {
KVAPI HBITMAP KvLoadBitmap(HKVLANG lang, LPCWSTR name);
KVAPI HICON KvLoadIcon(HKVLANG lang, LPCWSTR name);
KVAPI HANDLE KvLoadImage(HKVLANG lang, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
KVAPI HIMAGELIST KvImageList_LoadImage(HKVLANG lang, LPCWSTR name, int cx, int grow, COLORREF mask, UINT type,
                                       UINT flags);
// NULL handle: ids 32512..65535 are the system's cursors, all others the
// kernel library's own.
KVAPI HCURSOR KvLoadCursor(HKVLANG lang, LPCWSTR id);
KVAPI HACCEL KvLoadAccelerators(HKVLANG lang, LPCWSTR id);
}
