// The kernel's toolbar helpers: an empty common toolbar for a module's
// window, and the room a toolbar's buttons take.
#pragma once

#include "platform/types.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/kvapi.h"

extern "C" {
// An empty "ToolbarWindow32" child at 0,0 with no size, in the module of the
// language handle, taking 20-byte button records. Null on failure.
KVAPI HWND KvCreateToolbarEmpty(HKVLANG lang, HWND parent, DWORD style, UINT id);
// The sum of the widths and the largest height of the buttons that are not
// hidden (separators count); 0, 0 for an empty toolbar. FALSE when an
// argument is missing.
KVAPI BOOL KvGetToolbarSize(HWND toolbar, SIZE* size);
}
