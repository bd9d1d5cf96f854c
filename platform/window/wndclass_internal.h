// Class lookup for the window layer's own files.
#pragma once

#include "platform/lasterror.h"
#include "platform/window/wnd_internal.h"

// With the window lock: the class a window of `instance` gets by `name`.
PlatWndClassRef PlatFindClass(LPCWSTR name, HINSTANCE instance);
void PlatRegisterSystemClass(LPCWSTR name, WNDPROC proc, UINT style, int wndExtra, HCURSOR cursor, HBRUSH background);
