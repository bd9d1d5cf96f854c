// Window classes of the kernel's callers, and replacing a window's procedure.
#pragma once

#include "platform/types.h"
#include "platform/window/winuser.h"
#include "tarnk/kvapi.h"

extern "C" {
// The class's atom, 0 on failure.
KVAPI ATOM KvRegisterClass(const WNDCLASSW* wc);
// Unregisters the class only when it is registered for that instance;
// 0 for a NULL name or a class the instance does not have.
KVAPI BOOL KvUnregisterClass(LPCWSTR name, HINSTANCE instance);
}

// Sets the window's procedure and returns the one it replaced (the kernel's
// controls subclass their parts with it).
WNDPROC KvSetWindowProc(HWND window, WNDPROC proc);
