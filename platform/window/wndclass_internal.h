// Class lookup for the window layer's own files.
#pragma once

#include "platform/window/wnd_internal.h"

#ifndef ERROR_INVALID_INDEX
#define ERROR_INVALID_INDEX 1413L
#endif

// With the window lock: the class a window of `instance` gets by `name`.
PlatWndClassRef PlatFindClass(LPCWSTR name, HINSTANCE instance);
void PlatRegisterSystemClass(LPCWSTR name, WNDPROC proc, UINT style, int wndExtra, HCURSOR cursor, HBRUSH background);
