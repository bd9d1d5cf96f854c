// Docked-window records and their containers.
#include <cstring>
#include <new>

#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"

namespace {

tKVDOCKWND* DockOf(HWND hwnd) { return reinterpret_cast<tKVDOCKWND*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

tKVDOCKWND* AllocDock(tKVFRAME* frame, int id, DWORD privateSize) {
  size_t bytes = sizeof(tKVDOCKWND) + privateSize;
  void* mem = ::operator new(bytes, std::nothrow);
  if (!mem) return nullptr;
  std::memset(mem, 0, bytes);
  auto* dock = static_cast<tKVDOCKWND*>(mem);
  dock->frame = frame;
  dock->id = id;
  dock->headerState = static_cast<int>(0x80000000u);
  dock->privateSize = privateSize;
  return dock;
}

}  // namespace

BOOL Dock_RegisterClass(HINSTANCE instance) {
  WNDCLASSW wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = Doc_WndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = KVFRAME_DOC_CLASS;
  return RegisterClassW(&wc) != 0;
}

tKVDOCKWND* Dock_CreateMainArea(tKVFRAME* frame) {
  tKVDOCKWND* dock = AllocDock(frame, KVDOCK_ID_MAIN_AREA, 0);
  if (!dock) return nullptr;
  dock->state = KVDOCK_STATE_DOCKED | KVDOCK_IS_GROUP;
  dock->container = CreateWindowExW(0, KVFRAME_DOC_CLASS, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0,
                                    0, frame->frameWindow,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVDOCK_ID_MAIN_AREA)),
                                    App_State().instance, dock);
  if (!dock->container) {
    ::operator delete(dock);
    return nullptr;
  }
  return dock;
}

void Dock_DestroyWindow(tKVDOCKWND* dock) {
  if (!dock) return;
  if (dock->ops && dock->ops->tearOff) dock->ops->tearOff(dock, 0, 1);
  if (dock->container && IsWindow(dock->container)) {
    SetWindowLongPtrW(dock->container, GWLP_USERDATA, 0);
    DestroyWindow(dock->container);
  }
  if (dock->ops && dock->ops->destroy) dock->ops->destroy(dock);
  if (dock->frame && dock->id >= 0 && dock->id < KVDOCK_FIXED_SLOTS && dock->frame->slots[dock->id] == dock)
    dock->frame->slots[dock->id] = nullptr;
  ::operator delete(dock);
}

void Dock_EscapeToActive(MSG* msg) {
  tKVFRAME* frame = Frame_Context();
  if (!frame) return;
  tKVDOCKWND* active = Frame_FindDockedWindow(frame, frame->activeViewId);
  if (!active || !active->container) return;
  if (msg->hwnd == active->container) return;  // already meant for it
  SendMessageW(active->container, WM_COMMAND, IDCANCEL, 0);
}

LRESULT CALLBACK Doc_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* dock = static_cast<tKVDOCKWND*>(create->lpCreateParams);
    if (dock) {
      dock->container = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(dock));
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  tKVDOCKWND* dock = DockOf(hwnd);
  if (!dock) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_MOUSEACTIVATE:
      if (dock->state & KVDOCK_TOOLBAR) return MA_NOACTIVATE;
      if (dock->frame) Frame_SetActiveView(dock->frame, dock->id);
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && dock->frame) Frame_SetActiveView(dock->frame, dock->id);
      break;
    default:
      break;
  }
  if (dock->ops && dock->ops->wndProc) return dock->ops->wndProc(dock, msg, wParam, lParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
