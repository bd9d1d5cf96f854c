// Drag and drop: the table of drop targets, the drag loop and the delivery
// of files dropped from the desktop.
#include "platform/shell/dragdrop.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/memory.h"
#include "platform/window/clipboard.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"

namespace {

// The table holds a reference on each target, given back when the window is revoked or found
// destroyed.
struct Registration {
  IDropTarget* target = nullptr;
  HWND router = nullptr;  // runs desktop drops on the window's own thread
};

std::mutex& TableLock() {
  static std::mutex m;
  return m;
}

std::map<HWND, Registration>& Table() {
  static std::map<HWND, Registration> t;
  return t;
}

// A registered message number cannot clash with the WM_USER or WM_APP messages of a window.
UINT RouteMessage() {
  static const UINT m = RegisterWindowMessageW(u"PlatDesktopDrop");
  return m;
}

// The registered target of a window or its nearest registered ancestor.
HWND RegisteredAt(HWND w, IDropTarget** target, HWND* router) {
  // The reference is taken while the lock is held, so a revoke on another thread cannot free the
  // target first. A caller that asks for the target must release it.
  std::lock_guard<std::mutex> lock(TableLock());
  for (; w; w = GetParent(w)) {
    auto it = Table().find(w);
    if (it == Table().end()) continue;
    if (!IsWindow(w)) return nullptr;
    if (target) {
      *target = it->second.target;
      (*target)->AddRef();
    }
    if (router) *router = it->second.router;
    return w;
  }
  return nullptr;
}

DWORD KeyState() {
  DWORD keys = 0;
  // GetKeyState reports a pressed key in the top bit, which makes the value negative.
  if (GetKeyState(VK_LBUTTON) < 0) keys |= MK_LBUTTON;
  if (GetKeyState(VK_RBUTTON) < 0) keys |= MK_RBUTTON;
  if (GetKeyState(VK_MBUTTON) < 0) keys |= MK_MBUTTON;
  if (GetKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
  if (GetKeyState(VK_MENU) < 0) keys |= MK_ALT;
  return keys;
}

// Plays a whole drag at one point, since the desktop reports just the final drop. The effect goes
// in as what is allowed and comes back as the target's choice, so it is set again before DragOver.
// If copy and move are allowed and the target answers link, nothing remains after masking and it
// gets DragLeave instead of Drop.
void DeliverTo(IDropTarget* target, IDataObject* data, DWORD keys, POINT screen, DWORD ok) {
  POINTL pt{screen.x, screen.y};
  DWORD effect = ok;
  if (FAILED(target->DragEnter(data, keys, pt, &effect)) || (effect & ok) == DROPEFFECT_NONE) {
    target->DragLeave();
    return;
  }
  effect = ok;
  target->DragOver(keys, pt, &effect);
  if ((effect & ok) == DROPEFFECT_NONE) {
    target->DragLeave();
    return;
  }
  effect &= ok;
  target->Drop(data, keys, pt, &effect);
}

// Receives a drop posted by Plat_DeliverDesktopDrop: wParam carries the drop block, which this
// procedure now owns, and lParam the registered window.
LRESULT CALLBACK RouterProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != RouteMessage()) return DefWindowProcW(h, m, w, l);
  auto block = reinterpret_cast<HDROP>(w);
  HWND window = reinterpret_cast<HWND>(l);
  IDropTarget* target = nullptr;
  if (!IsWindow(window) || RegisteredAt(window, &target, nullptr) != window) {
    DragFinish(block);
    return 0;
  }
  // The block stores its point in the window's client coordinates, while IDropTarget expects
  // screen coordinates.
  POINT pt{};
  DragQueryPoint(block, &pt);
  ClientToScreen(window, &pt);
  IDataObject* data = nullptr;
  if (SUCCEEDED(Plat_CreateDataObject(&data))) {
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = reinterpret_cast<HGLOBAL>(block);
    if (SUCCEEDED(data->SetData(&format, &medium, TRUE))) block = nullptr;  // the data object owns it now
    // The desktop's file manager offers copying, moving and linking; the target chooses.
    DeliverTo(target, data, MK_LBUTTON, pt, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
    data->Release();
  }
  // Still set only when the data object could not be made or did not take the block.
  if (block) DragFinish(block);
  target->Release();
  return 0;
}

HWND RouterOfThisThread() {
  thread_local HWND router = nullptr;
  // One router serves all registrations made on a thread; it is made again if the old one has been
  // destroyed.
  if (router && IsWindow(router)) return router;
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RouterProc;
    wc.lpszClassName = u"PlatDropRouter";
    return RegisterClassW(&wc);
  }();
  (void)atom;
  // A message-only window is never shown, yet it receives posted messages on the thread that
  // created it.
  router = CreateWindowExW(0, u"PlatDropRouter", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  return router;
}

// The drag loop's state: the target under the cursor and what it last answered.
struct DragLoop {
  // The data object and source are borrowed from the caller of DoDragDrop, while target is a
  // counted reference.
  IDataObject* data;
  IDropSource* source;
  DWORD ok;
  HWND over = nullptr;
  IDropTarget* target = nullptr;
  DWORD effect = DROPEFFECT_NONE;

  // May be called repeatedly: without a target it just resets the fields, which lets DoDragDrop
  // call it on every way out.
  void Leave() {
    if (target) {
      target->DragLeave();
      target->Release();
    }
    target = nullptr;
    over = nullptr;
    effect = DROPEFFECT_NONE;
  }

  void Track(POINT screen, DWORD keys) {
    HWND under = WindowFromPoint(screen);
    // Carries the reference taken by RegisteredAt. It either moves into target or is released near
    // the end of this method.
    IDropTarget* now = nullptr;
    HWND registered = under ? RegisteredAt(under, &now, nullptr) : nullptr;
    const POINTL pt{screen.x, screen.y};
    if (registered != over) {
      // The old target hears DragLeave before the new one hears DragEnter.
      Leave();
      if (registered) {
        over = registered;
        target = now;
        now = nullptr;
        effect = ok;
        if (FAILED(target->DragEnter(data, keys, pt, &effect))) effect = DROPEFFECT_NONE;
        // Drops any answer the source did not allow: with only copy (1) allowed, an answer of move
        // (2) becomes 0, no drop.
        effect &= ok;
      }
    } else if (target) {
      effect = ok;
      if (FAILED(target->DragOver(keys, pt, &effect))) effect = DROPEFFECT_NONE;
      effect &= ok;
    }
    if (now) now->Release();
    if (source->GiveFeedback(effect) == DRAGDROP_S_USEDEFAULTCURSORS)
      SetCursor(LoadCursorW(nullptr, effect == DROPEFFECT_NONE ? IDC_NO : IDC_ARROW));
  }
};

}  // namespace

extern "C" HRESULT RegisterDragDrop(HWND window, IDropTarget* target) {
  if (!target) return E_INVALIDARG;
  if (!IsWindow(window)) return DRAGDROP_E_INVALIDHWND;
  // Belongs to the calling thread, so this must be called on the window's own thread for desktop
  // drops to arrive there.
  HWND router = RouterOfThisThread();
  std::lock_guard<std::mutex> lock(TableLock());
  // A handle of a window destroyed without revoking may be registered still.
  for (auto it = Table().begin(); it != Table().end();) {
    if (!IsWindow(it->first)) {
      it->second.target->Release();
      it = Table().erase(it);
    } else {
      ++it;
    }
  }
  // Tested after dead windows are cleared out, so a reused handle value is not mistaken for a
  // second registration.
  if (Table().count(window)) return DRAGDROP_E_ALREADYREGISTERED;
  target->AddRef();
  Table()[window] = Registration{target, router};
  return S_OK;
}

extern "C" HRESULT RevokeDragDrop(HWND window) {
  IDropTarget* target = nullptr;
  {
    std::lock_guard<std::mutex> lock(TableLock());
    auto it = Table().find(window);
    if (it == Table().end()) return DRAGDROP_E_NOTREGISTERED;
    target = it->second.target;
    Table().erase(it);
  }
  // Done after the lock is released: the last Release may run the target's destructor, and the
  // mutex cannot be taken twice by one thread.
  target->Release();
  return S_OK;
}

// Runs its own message loop until the source ends the drag, the capture is lost or the program
// quits. The reported effect stays none unless a target's Drop succeeds.
extern "C" HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) {
  if (!data || !source || !effect) return E_INVALIDARG;
  *effect = DROPEFFECT_NONE;
  // A hidden window holds the capture, so every mouse message of the drag comes here.
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"PlatDragTracker";
    return RegisterClassW(&wc);
  }();
  (void)atom;
  HWND tracker = CreateWindowExW(0, u"PlatDragTracker", u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!tracker) return E_OUTOFMEMORY;
  SetCapture(tracker);
  DragLoop loop{data, source, okEffects};
  POINT at{};
  GetCursorPos(&at);
  // Gives the window already under the cursor its DragEnter before the first message arrives.
  loop.Track(at, KeyState());
  HRESULT result = DRAGDROP_S_CANCEL;
  MSG msg;
  for (;;) {
    bool escape = false;
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
      // GetMessageW has consumed the quit message, so it is posted again for the caller's own
      // loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    const bool mouse = msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST;
    const bool key = msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_SYSKEYDOWN ||
                     msg.message == WM_SYSKEYUP;
    if (!mouse && !key) {
      // Other messages are dispatched so that windows go on painting during the drag. Mouse and
      // key messages stop here and do not reach the windows.
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      if (GetCapture() != tracker) break;  // someone took the mouse away: give up
      continue;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) escape = true;
    const DWORD keys = KeyState();
    // The source decides how the drag goes on: S_OK continues, DRAGDROP_S_DROP drops, and other
    // answers cancel.
    const HRESULT go = source->QueryContinueDrag(escape, keys);
    if (go == DRAGDROP_S_DROP) {
      if (loop.target && loop.effect != DROPEFFECT_NONE) {
        GetCursorPos(&at);
        DWORD done = loop.effect;
        IDropTarget* target = loop.target;
        // Cleared before the drop so that the final Leave neither sends DragLeave after Drop nor
        // releases the target a second time.
        loop.target = nullptr;
        if (SUCCEEDED(target->Drop(data, keys, POINTL{at.x, at.y}, &done))) *effect = done & okEffects;
        target->Release();
        result = DRAGDROP_S_DROP;
      } else {
        // Letting go where nothing accepts the data leaves the result as cancelled.
        loop.Leave();
      }
      break;
    }
    if (go != S_OK) {
      loop.Leave();
      break;
    }
    if (mouse || key) {
      GetCursorPos(&at);
      // Key messages count too, so pressing Ctrl without moving the mouse lets the target change
      // its answer.
      loop.Track(at, keys);
    }
  }
  loop.Leave();
  if (GetCapture() == tracker) ReleaseCapture();
  DestroyWindow(tracker);
  return result;
}

extern "C" void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  // When this is set, the provider looks after the storage, so releasing the object replaces
  // freeing the handle or stream.
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal) {
    GlobalFree(medium->hGlobal);
  } else if (medium->tymed == TYMED_ISTREAM && medium->pstm) {
    medium->pstm->Release();
  }
  *medium = STGMEDIUM{};
}

extern "C" void DragAcceptFiles(HWND window, BOOL accept) {
  if (!IsWindow(window)) return;
  LONG ex = GetWindowLongW(window, GWL_EXSTYLE);
  // Changes the one style bit and keeps the others; Plat_DeliverDesktopDrop looks for it.
  SetWindowLongW(window, GWL_EXSTYLE, accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~WS_EX_ACCEPTFILES));
}

// True means that the drop was posted, not that the target accepted it.
bool Plat_DeliverDesktopDrop(HWND top, const std::vector<std::u16string>& names, POINT screen) {
  if (!IsWindow(top) || names.empty()) return false;
  HWND under = WindowFromPoint(screen);
  // If the window found lies outside the given top-level window, the drop goes to the top-level
  // window itself.
  if (!under || GetAncestor(under, GA_ROOT) != top) under = top;
  HWND router = nullptr;
  // A registered drop target anywhere up the parent chain is preferred to a window that merely
  // accepts files, even a nearer one.
  if (HWND registered = RegisteredAt(under, nullptr, &router)) {
    POINT client = screen;
    ScreenToClient(registered, &client);
    HDROP block = Plat_CreateDropBlock(names, client);
    if (!block) return false;
    if (!PostMessageW(router, RouteMessage(), reinterpret_cast<WPARAM>(block), reinterpret_cast<LPARAM>(registered))) {
      // A posted block belongs to the receiver; when posting fails it is still ours to free.
      DragFinish(block);
      return false;
    }
    return true;
  }
  // The nearest window with the style gets WM_DROPFILES, starting from the one under the cursor.
  for (HWND w = under; w; w = GetParent(w)) {
    if (!(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) continue;
    POINT client = screen;
    ScreenToClient(w, &client);
    HDROP block = Plat_CreateDropBlock(names, client);
    if (!block) return false;
    if (!PostMessageW(w, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) {
      DragFinish(block);
      return false;
    }
    return true;
  }
  return false;
}
