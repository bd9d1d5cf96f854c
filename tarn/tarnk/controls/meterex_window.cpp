// The extended meter window class and the windowless entry points over the
// shared record.
#include <new>

#include "platform/win32.h"
#include "tarnk/controls/meterex_internal.h"
#include "tarnk/core/language/langimages.h"

namespace {

// Kept for the class's users; the extended meter loads nothing through it.
HKVLANG g_mxLanguage = nullptr;

// Null until WM_CREATE has stored the record and again once WM_DESTROY has cleared it.
tKVMETEREX* MxwRecord(HWND hwnd) { return reinterpret_cast<tKVMETEREX*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// One colour table serves every display: a colour or setting change only
// asks for new images.
void MxwRebuild(tKVMETEREX* m) {
  Mx_DeleteImages(m);
  Mx_Layout(m);
}

LRESULT CALLBACK MeterExWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVMETEREX* m = MxwRecord(hwnd);
  if (msg == WM_CREATE) {
    auto* rec = new (std::nothrow) tKVMETEREX();
    // Answering -1 to WM_CREATE makes the window creation fail.
    if (!rec) return -1;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(rec));
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // For a child window hMenu carries the control id, not a menu.
    Mx_InitRecord(rec, static_cast<DWORD>(cs->style), hwnd, cs->hwndParent,
                  static_cast<UINT>(reinterpret_cast<UINT_PTR>(cs->hMenu)), false);
    return 0;
  }
  // Windows sends messages before WM_CREATE and after WM_DESTROY, when there is no record to use.
  if (!m) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY:
      // Images go before the release, which may delete the shared DC. The window's pointer is
      // cleared before the record is deleted, so a later message finds null instead of freed
      // memory.
      Mx_DeleteImages(m);
      Mx_Release();
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      delete m;
      return 0;
    case WM_SIZE:
      GetClientRect(hwnd, &m->rect);
      Mx_Layout(m);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      Mx_Paint(m, dc, nullptr, nullptr);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE: MxwRebuild(m); return 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    default: break;
  }
  bool handled = false;
  LRESULT r = Mx_Message(m, msg, wParam, lParam, &handled);
  if (handled) return r;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

extern "C" BOOL MeterExInitialize(HINSTANCE instance, HKVLANG lang, LPCWSTR className) {
  g_mxLanguage = lang;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  // CS_GLOBALCLASS lets other modules of the process create this window class.
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = MeterExWndProc;
  wc.hInstance = instance;
  wc.hCursor = KvLoadCursor(nullptr, IDC_ARROW);
  // MeterExTerminate must be given the same name, or null both times.
  wc.lpszClassName = className ? className : KVMETEREX_CLASS;
  return RegisterClassExW(&wc) != 0;
}

extern "C" BOOL MeterExTerminate(HINSTANCE instance, LPCWSTR className) {
  return UnregisterClassW(className ? className : KVMETEREX_CLASS, instance);
}

extern "C" UINT MeterExInst_GetSize() { return sizeof(tKVMETEREX); }

// The caller supplies memory of MeterExInst_GetSize bytes. The rectangle argument is not used, so
// MeterExInst_Move has to place the meter before it is drawn or hit-tested.
extern "C" BOOL MeterExInst_Init(tKVMETEREX* m, DWORD style, const RECT*, HWND host, UINT id) {
  Mx_InitRecord(m, style, host, host, id, true);
  return TRUE;
}

// Frees the images and the share in the DC; the record's memory stays with the caller.
extern "C" void MeterExInst_Deinit(tKVMETEREX* m) {
  if (!m) return;
  Mx_DeleteImages(m);
  Mx_Release();
}

extern "C" void MeterExInst_SetOwnerHwnd(tKVMETEREX* m, HWND owner) {
  // A windowed meter is left alone, since its hwnd is its own window and not a host.
  if (!m || !(m->state & KVMXST_WINDOWLESS)) return;
  m->hwnd = owner;
  m->owner = owner;
}

extern "C" void MeterExInst_Draw(tKVMETEREX* m, HDC dc, KVMETEREXBKPROC proc, void* context) {
  if (m) Mx_Paint(m, dc, proc, context);
}

extern "C" LRESULT MeterExInst_Message(tKVMETEREX* m, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!m) return 0;
  switch (msg) {
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE: MxwRebuild(m); return 0;
    case WM_GETDLGCODE: return 0;
    default: break;
  }
  bool handled = false;
  LRESULT r = Mx_Message(m, msg, wParam, lParam, &handled);
  // There is no default window procedure here, so a message the meter doesn't handle answers 0.
  return handled ? r : 0;
}

extern "C" void MeterExInst_Move(tKVMETEREX* m, const RECT* rect) {
  if (!m || !rect) return;
  // The rectangle is in the host's client coordinates and must be stored before the layout works
  // from it.
  m->rect = *rect;
  Mx_Layout(m);
}
