// The scroll-bar shell's window: a position and a maximum, a black client
// area, transparent to the mouse.
#include "tarnk/controls/scrollbar.h"

#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/win32.h"

namespace {

// Registers a window class that stores a position, a maximum and a font, and paints its client
// area solid black. ScrollShellProc allocates the record on WM_CREATE, keeps it in the window's
// user data, and frees it on WM_DESTROY. The set messages change the record first and then redraw
// through ScrollShellRedraw if asked.
tKVSCROLLBARSHELL* ScrollShellOf(HWND hwnd) {
  return reinterpret_cast<tKVSCROLLBARSHELL*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void ScrollShellRedraw(HWND hwnd, WPARAM now) {
  // With zero nothing is even invalidated; otherwise UpdateWindow paints before the message
  // returns.
  if (!now) return;
  InvalidateRect(hwnd, nullptr, TRUE);
  UpdateWindow(hwnd);
}

void ScrollShellPaint(HWND hwnd, HDC given) {
  RECT r;
  GetClientRect(hwnd, &r);
  // A context passed with WM_PAINT is drawn on directly and stays the sender's; BeginPaint is
  // skipped, so the window's update region is left as it was.
  if (given) {
    PatBlt(given, 0, 0, r.right, r.bottom, BLACKNESS);
    return;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  PatBlt(dc, 0, 0, r.right, r.bottom, BLACKNESS);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ScrollShellProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    auto* s = static_cast<tKVSCROLLBARSHELL*>(LocalAlloc(LPTR, sizeof(tKVSCROLLBARSHELL)));
    if (!s) return -1;
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    s->hwnd = hwnd;
    s->styleFlag = (cs->style & 0x8000) ? 1 : 0;
    s->maximum = 100;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
    return DefWindowProcW(hwnd, msg, wParam, lParam);  // takes the window text from the creation name
  }
  tKVSCROLLBARSHELL* s = ScrollShellOf(hwnd);
  // Covers messages that arrive before WM_CREATE or after WM_DESTROY, when there is no record.
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY:
      // Cleared before the free, so later messages such as WM_NCDESTROY take the default path.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      LocalFree(s);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case KVSBM_GETPOS: return s->position;
    case KVSBM_GETMAX: return s->maximum;
    case KVSBM_SETPOS:
      // Negative positions become 0, and the reply is the stored value, not the requested one.
      s->position = lParam < 0 ? 0 : static_cast<INT>(lParam);
      ScrollShellRedraw(hwnd, wParam);
      return s->position;
    case KVSBM_SETMAX:
      // The maximum is at least 1: both 0 and -5 are stored as 1.
      s->maximum = lParam < 2 ? 1 : static_cast<INT>(lParam);
      ScrollShellRedraw(hwnd, wParam);
      return s->maximum;
    case WM_SETTEXT: {
      // The default procedure stores the new text before the repaint is requested.
      const LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_SETFONT: s->font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_PAINT: ScrollShellPaint(hwnd, reinterpret_cast<HDC>(wParam)); return 0;
    // Nothing is erased here because ScrollShellPaint covers the whole client area.
    case WM_ERASEBKGND: return 0;
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_GETDLGCODE: return DLGC_STATIC;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

extern "C" BOOL ScrollBarInitialize(HINSTANCE instance, LPCWSTR className) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ScrollShellProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = className ? className : KVSCROLLBAR_CLASS;
  return RegisterClassExW(&wc) != 0 ? TRUE : FALSE;
}

extern "C" BOOL ScrollBarTerminate(HINSTANCE instance, LPCWSTR className) {
  return UnregisterClassW(className ? className : KVSCROLLBAR_CLASS, instance);
}
