// The pan window class and the windowless entry points over the shared
// record.
#include <new>

#include "platform/win32.h"
#include "tarnk/controls/pan_internal.h"
#include "tarnk/core/language/langimages.h"

namespace {

// Null before WM_CREATE has stored the record and again once WM_DESTROY has cleared the slot.
tKVPAN* PwRecord(HWND hwnd) { return reinterpret_cast<tKVPAN*>(GetWindowLongPtrW(hwnd, 0)); }

void PwRetestColours(tKVPAN* p) {
  HDC screen = GetDC(nullptr);
  if (GetDeviceCaps(screen, NUMCOLORS) == -1) p->state |= KVPST_TRUECOLOUR;
  else p->state &= ~static_cast<DWORD>(KVPST_TRUECOLOUR);
  ReleaseDC(nullptr, screen);
  // The new layout also drops the background bitmap, which belongs to the old colour settings.
  Pn_Layout(p);
}

LRESULT CALLBACK PanWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVPAN* p = PwRecord(hwnd);
  if (msg == WM_CREATE) {
    auto* rec = new (std::nothrow) tKVPAN();
    // Returning -1 from WM_CREATE makes the window creation fail.
    if (!rec) return -1;
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(rec));
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // For a child window hMenu carries the control id; the creation parameter is taken as the
    // context value, not as a pointer.
    Pn_Init(rec, static_cast<DWORD>(cs->style), hwnd, nullptr, static_cast<UINT>(reinterpret_cast<UINT_PTR>(cs->hMenu)),
            nullptr, static_cast<UINT>(reinterpret_cast<UINT_PTR>(cs->lpCreateParams)), false);
    // This is the outer window size; WM_SIZE replaces it with the client area.
    rec->rect = RECT{0, 0, cs->cx, cs->cy};
    Pn_Layout(rec);
    return 0;
  }
  if (!p) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY:
      // Cleared before the record is freed, so that messages arriving after WM_DESTROY go to
      // DefWindowProcW and not to freed memory.
      SetWindowLongPtrW(hwnd, 0, 0);
      Pn_Deinit(p);
      delete p;
      return 0;
    case WM_SIZE:
      GetClientRect(hwnd, &p->rect);
      Pn_Layout(p);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      Pn_Paint(p, dc);
      EndPaint(hwnd, &ps);
      if (p->state & KVPST_FOCUS) Pn_ShowCaret(p);
      return 0;
    }
    // Claims the erasing as done, which avoids a flash of the class brush before Pn_Paint draws.
    case WM_ERASEBKGND: return 1;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE: PwRetestColours(p); return 0;
    default: break;
  }
  bool handled = false;
  LRESULT r = Pn_Message(p, msg, wParam, lParam, &handled);
  if (handled) return r;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

extern "C" BOOL PanInitialize(HINSTANCE instance, LPCWSTR className) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  // CS_DBLCLKS is needed for double-click messages to arrive at all, and the redraw styles repaint
  // the whole pan after a resize.
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = PanWndProc;
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = instance;
  wc.hCursor = KvLoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_3DFACE + 1));
  wc.lpszClassName = className ? className : KVPAN_CLASS;
  return RegisterClassExW(&wc) != 0;
}

extern "C" BOOL PanTerminate(HINSTANCE instance, LPCWSTR className) {
  return UnregisterClassW(className ? className : KVPAN_CLASS, instance);
}

// Lets callers allocate a windowless record without knowing its layout.
extern "C" UINT PanInst_GetSize() { return sizeof(tKVPAN); }

extern "C" void PanInst_GetMinSize(tKVPAN*, SIZE* out) {
  if (out) *out = SIZE{1, 1};
}

// The caller owns the memory and ends with PanInst_Deinit. The owner window also serves as
// p->hwnd, so rect is in its client coordinates and repaints go to it.
extern "C" BOOL PanInst_Init(tKVPAN* p, DWORD style, const RECT* rect, HWND owner, UINT id, KVPANSCROLLPROC proc,
                             UINT context) {
  Pn_Init(p, style, owner, owner, id, proc, context, true);
  if (rect) p->rect = *rect;
  Pn_Layout(p);
  return TRUE;
}

extern "C" void PanInst_Deinit(tKVPAN* p) {
  if (p) Pn_Deinit(p);
}

extern "C" void PanInst_SetId(tKVPAN* p, UINT id) {
  if (p) p->id = id;
}

extern "C" void PanInst_SetOwnerHwnd(tKVPAN* p, HWND owner) {
  // A real pan window must keep its own handle, so only windowless records change owner.
  if (!p || !(p->state & KVPST_WINDOWLESS)) return;
  p->hwnd = owner;
  p->notifyOwner = owner;
}

// Neither pointer may be null. Nothing is invalidated here, so the caller repaints the old and new
// areas.
extern "C" void PanInst_Move(tKVPAN* p, const RECT* rect) {
  p->rect = *rect;
  Pn_Layout(p);
}

extern "C" void PanInst_Draw(tKVPAN* p, HDC dc) { Pn_Paint(p, dc); }

extern "C" LRESULT PanInst_Message(tKVPAN* p, UINT msg, WPARAM wParam, LPARAM lParam) {
  bool handled = false;
  LRESULT r = Pn_Message(p, msg, wParam, lParam, &handled);
  // There is no default window procedure to fall back on, so unhandled messages yield 0.
  return handled ? r : 0;
}
