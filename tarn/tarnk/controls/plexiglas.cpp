// The plexiglas window: a hollow background erases nothing, so whatever
// lies under it stays visible.
#include "tarnk/controls/plexiglas.h"

#include <new>

#include "platform/gdi.h"
#include "platform/win32.h"
#include "platform/window/input.h"
#include "tarnk/core/ui/uicursor.h"

namespace {

// Registers a window class whose windows each keep a small heap record in their extra bytes, made
// on WM_CREATE and deleted on WM_DESTROY. Other messages end in the default procedure.
// Registration must come before the first window, and unregistering succeeds only once the last
// one is gone.
constexpr int kPlexiglasBusyCursor = 32650;

LRESULT CALLBACK PlexiglasProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      auto* p = new (std::nothrow) tKVPLEXIGLAS{hwnd, static_cast<DWORD>(cs->style), cs->dwExStyle};
      // Returning -1 makes the window's creation fail.
      if (!p) return -1;
      SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(p));
      return 0;
    }
    case WM_DESTROY:
      delete reinterpret_cast<tKVPLEXIGLAS*>(GetWindowLongPtrW(hwnd, 0));
      SetWindowLongPtrW(hwnd, 0, 0);
      break;
    case WM_KEYDOWN:
      // Escape goes on to the default procedure after the parent has handled the command.
      if (wParam == VK_ESCAPE)
        if (HWND parent = GetParent(hwnd)) SendMessageW(parent, WM_COMMAND, IDCANCEL, 0);
      break;
    default: break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

extern "C" BOOL PlexiglasInitialize(HINSTANCE instance, LPCWSTR className) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = PlexiglasProc;
  // Room for the one pointer that PlexiglasProc keeps at offset 0.
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = instance;
  wc.hCursor = KvGetUICursor(kPlexiglasBusyCursor);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
  wc.lpszClassName = className ? className : KVPLEXIGLAS_CLASS;
  return RegisterClassExW(&wc) != 0 ? TRUE : FALSE;
}

extern "C" BOOL PlexiglasTerminate(HINSTANCE instance, LPCWSTR className) {
  return UnregisterClassW(className ? className : KVPLEXIGLAS_CLASS, instance);
}
