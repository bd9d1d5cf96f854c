// The meter window class and the windowless entry points over the shared
// record.
#include <new>

#include "platform/win32.h"
#include "tarnk/controls/meter_internal.h"
#include "tarnk/core/language/langimages.h"

namespace {

// The record pointer lives in the window's user data, so this gives null before WM_CREATE stores
// it and again once WM_DESTROY has cleared it.
tKVMETER* MwRecord(HWND hwnd) { return reinterpret_cast<tKVMETER*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

void MwRetestColours(tKVMETER* m) {
  HDC screen = GetDC(nullptr);
  // GetDeviceCaps gives -1 for NUMCOLORS when the device has more than 8 bits per pixel.
  if (GetDeviceCaps(screen, NUMCOLORS) == -1) m->state |= KVMST_TRUECOLOUR;
  else m->state &= ~static_cast<DWORD>(KVMST_TRUECOLOUR);
  ReleaseDC(nullptr, screen);
  Mt_DeleteImages(m);
  Mt_Layout(m);
}

LRESULT CALLBACK MeterWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVMETER* m = MwRecord(hwnd);
  if (msg == WM_CREATE) {
    auto* rec = new (std::nothrow) tKVMETER();
    // Returning -1 makes window creation fail. The WM_DESTROY that follows finds no record and
    // goes to DefWindowProcW.
    if (!rec) return -1;
    // Stored before Mt_InitRecord runs, so a message sent to the window during that call already
    // finds its record.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(rec));
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // For a child window hMenu carries the control id, not a menu, hence the cast to UINT.
    Mt_InitRecord(rec, static_cast<DWORD>(cs->style), hwnd, cs->hwndParent,
                  static_cast<UINT>(reinterpret_cast<UINT_PTR>(cs->hMenu)), false);
    return 0;
  }
  // Messages such as WM_NCCREATE come before the record exists and WM_NCDESTROY comes after it is
  // gone.
  if (!m) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY:
      Mt_DeleteImages(m);
      Mt_Release();
      // Cleared before the delete, so later messages to the dying window see null and not a freed
      // record.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      delete m;
      return 0;
    case WM_SIZE:
      GetClientRect(hwnd, &m->rect);
      Mt_Layout(m);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      Mt_Paint(m, dc, nullptr, nullptr);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE: MwRetestColours(m); return 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    default: break;
  }
  bool handled = false;
  LRESULT r = Mt_Message(m, msg, wParam, lParam, &handled);
  if (handled) return r;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

extern "C" BOOL MeterInitialize(HINSTANCE instance, HKVLANG lang, LPCWSTR className) {
  Mt_SetMenuLanguage(lang);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = MeterWndProc;
  wc.hInstance = instance;
  wc.hCursor = KvLoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = className ? className : KVMETER_CLASS;
  return RegisterClassExW(&wc) != 0;
}

extern "C" BOOL MeterTerminate(HINSTANCE instance, LPCWSTR className) {
  return UnregisterClassW(className ? className : KVMETER_CLASS, instance);
}

extern "C" UINT MeterInst_GetSize() { return sizeof(tKVMETER); }

extern "C" BOOL MeterInst_Init(tKVMETER* m, DWORD style, const RECT*, HWND host, UINT id) {
  // A windowless meter has the host as both its window and its parent. The rect argument is not
  // read here; the area arrives through MeterInst_Move.
  Mt_InitRecord(m, style, host, host, id, true);
  return TRUE;
}

// The record's memory stays with the caller, who sized it by MeterInst_GetSize; the window form
// deletes its own in WM_DESTROY.
extern "C" void MeterInst_Deinit(tKVMETER* m) {
  if (!m) return;
  Mt_DeleteImages(m);
  Mt_Release();
}

extern "C" void MeterInst_SetOwnerHwnd(tKVMETER* m, HWND owner) {
  // In the window form hwnd is the meter's own window, so it must not be replaced by an owner.
  if (!m || !(m->state & KVMST_WINDOWLESS)) return;
  m->hwnd = owner;
  m->owner = owner;
}

extern "C" void MeterInst_SetSkinDib(tKVMETER* m, const BITMAPINFO* dib, const POINT* point) {
  if (!m) return;
  // Only the pointer is kept and compared: the DIB must outlive its use here, and passing the same
  // pointer again changes nothing. A null DIB with a point also leaves the record as it is.
  if (dib && dib != m->skinDib) {
    if (m->barImage) DeleteObject(m->barImage);
    m->barImage = nullptr;
    m->skinDib = dib;
    m->state |= KVMST_HOSTBACKGROUND;
  } else if (!dib && !point) {
    m->skinDib = nullptr;
    m->state &= ~static_cast<DWORD>(KVMST_HOSTBACKGROUND);
  }
}

extern "C" void MeterInst_Draw(tKVMETER* m, HDC dc, KVMETERBKPROC proc, void* context) { Mt_Paint(m, dc, proc, context); }

extern "C" LRESULT MeterInst_Message(tKVMETER* m, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE: MwRetestColours(m); return 0;
    case WM_GETDLGCODE: return 0;
    default: break;
  }
  bool handled = false;
  LRESULT r = Mt_Message(m, msg, wParam, lParam, &handled);
  // With no window there is no DefWindowProcW to fall back on, so an unhandled message gives 0.
  return handled ? r : 0;
}

extern "C" void MeterInst_Move(tKVMETER* m, const RECT* rect) {
  m->rect = *rect;
  Mt_Layout(m);
}
