// Registration of the kernel's control window classes for the whole
// process (global classes of the kernel library's module).
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// Resets the kernel's default theme record with `themesEnabled`, then
// registers the control classes; always 1.
KVAPI BOOL KvControls_Initialize(HINSTANCE module, BOOL themesEnabled);
// Unregisters the control classes; always 1.
KVAPI BOOL KvControls_Terminate(HINSTANCE module);
// For a host to pass its window messages: a system colour change rebuilds
// the spinner's glyph picture. The window is not read.
KVAPI BOOL KvControls_UserPrefChanges(HWND window, UINT msg);
}
