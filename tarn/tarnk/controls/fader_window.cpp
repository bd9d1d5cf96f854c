// The fader window class over the shared record.
#include <new>

#include "platform/win32.h"
#include "tarnk/controls/fader_internal.h"

namespace {

// Runs the fader as a window class and ties each window to one heap record. The record is created
// at WM_CREATE, kept in the window's extra bytes and freed at WM_DESTROY. Other messages go first
// to the window's own cases, then to Fd_FaderMessage, then to Fd_Input, and last to the default
// procedure.
tKVFADER* FwRecord(HWND hwnd) { return reinterpret_cast<tKVFADER*>(GetWindowLongPtrW(hwnd, 0)); }

LRESULT CALLBACK FaderWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVFADER* f = FwRecord(hwnd);
  if (msg == WM_CREATE) {
    auto* rec = new (std::nothrow) tKVFADER();
    // Returning -1 from WM_CREATE makes the window creation fail.
    if (!rec) return -1;
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(rec));
    Fd_InitWindow(rec, hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
    return 0;
  }
  // Some messages arrive before WM_CREATE or after WM_DESTROY, when there is no record.
  if (!f) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY:
      // Releasing capture sends WM_CAPTURECHANGED at once, so it must happen while the record
      // still exists.
      if (GetCapture() == hwnd) ReleaseCapture();
      Fd_ControllerForget(f);
      Fd_DeleteBitmaps(f);
      Fd_Release();
      // Cleared before the delete so that later messages such as WM_NCDESTROY find no record.
      SetWindowLongPtrW(hwnd, 0, 0);
      delete f;
      return 0;
    case WM_SIZE:
      GetClientRect(hwnd, &f->rect);
      Fd_Layout(f);
      return 0;
    case WM_PAINT: Fd_PaintWindow(f); return 0;
    case WM_ERASEBKGND: return 0;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE: {
      HDC screen = GetDC(nullptr);
      if (GetDeviceCaps(screen, NUMCOLORS) == -1) f->state |= KVFST_TRUECOLOUR;
      else f->state &= ~static_cast<DWORD>(KVFST_TRUECOLOUR);
      ReleaseDC(nullptr, screen);
      Fd_RebuildCache(f);
      Fd_PlaceThumbs(f);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    // During a drag all keys come here, so a dialog does not act on them.
    case WM_GETDLGCODE: return GetCapture() == hwnd ? DLGC_WANTALLKEYS : (DLGC_WANTARROWS | DLGC_WANTCHARS);
    case WM_CONTEXTMENU:
      if (f->gesture != -1) return 0;
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_CAPTURECHANGED:
      // Losing capture to another window cancels the gesture.
      if (f->gesture != -1 && reinterpret_cast<HWND>(lParam) != hwnd) Fd_Input(f, WM_CANCELMODE, 0, 0, nullptr);
      return 0;
    default: break;
  }
  bool handled = false;
  LRESULT r = Fd_FaderMessage(f, msg, wParam, lParam, &handled);
  if (handled) return r;
  r = Fd_Input(f, msg, wParam, lParam, &handled);
  if (handled) return r;
  if (msg >= 0x400 && msg <= 0x7FFF) return 0;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

extern "C" BOOL FaderInitialize(HINSTANCE instance, LPCWSTR className) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = FaderWndProc;
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = instance;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_3DFACE + 1));
  wc.lpszClassName = className ? className : KVFADER_CLASS;
  return RegisterClassExW(&wc) != 0;
}

extern "C" BOOL FaderTerminate(HINSTANCE instance, LPCWSTR className) {
  return UnregisterClassW(className ? className : KVFADER_CLASS, instance);
}
