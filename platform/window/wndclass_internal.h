// Class lookup for the window layer's own files.
#pragma once

#include <string>

#include "platform/lasterror.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"


// The window's style bits.
inline DWORD PlatStyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }

// A control tells its parent of `code` through WM_COMMAND.
void PlatNotifyParent(HWND h, WORD code);
// The window's text.
std::u16string PlatWindowText(HWND h);

// With the window lock: the class a window of `instance` gets by `name`.
PlatWndClassRef PlatFindClass(LPCWSTR name, HINSTANCE instance);
void PlatRegisterSystemClass(LPCWSTR name, WNDPROC proc, UINT style, int wndExtra, HCURSOR cursor, HBRUSH background);
