/*
 * Thin wrappers over the Win32 class and subclassing calls, in which a null class description or
 * class name fails before the system is asked.
 */
#include "tarnk/core/ui/wndclass.h"

#include "platform/window/wnd.h"

extern "C" ATOM KvRegisterClass(const WNDCLASSW* wc) { return wc ? RegisterClassW(wc) : 0; }

extern "C" BOOL KvUnregisterClass(LPCWSTR name, HINSTANCE instance) {
  if (!name) return FALSE;
  WNDCLASSW wc{};
  if (!GetClassInfoW(instance, name, &wc)) return FALSE;
  return UnregisterClassW(name, instance);
}

WNDPROC KvSetWindowProc(HWND window, WNDPROC proc) {
  return reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}
