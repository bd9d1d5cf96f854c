// Creating and destroying windows, with the messages each step sends.
#include <algorithm>

#include "platform/lasterror.h"
#include "platform/threads/thread.h"
#include "platform/window/backend.h"
#include "platform/window/clipboard.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/remote.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"
#include "platform/window/wndclass_internal.h"

namespace {

// Default placement of top-level windows that ask for it: a cascade.
POINT NextCascade() {
  // The offset runs from 0 to 168 pixels in steps of 24 and starts over after eight windows. The
  // counter has no guard of its own; CreateWindowExW calls this with the window lock held.
  static int step = 0;
  SIZE s = Plat_ScreenSize();
  int off = 24 * (step++ % 8);
  // Each axis is capped by itself at a quarter of the screen: on 640 x 480 an offset of 120 gives
  // x = 160 but y = 120.
  return POINT{std::min<LONG>(40 + off, s.cx / 4), std::min<LONG>(40 + off, s.cy / 4)};
}

// Call with the window lock held. w.parent keeps its value, and a parent that has already left the
// table is skipped.
void Unlink(PlatWnd& w) {
  if (PlatWndRef p = PlatWndGet(w.parent)) {
    auto& c = p->children;
    c.erase(std::remove(c.begin(), c.end(), w.handle), c.end());
  }
}

// WM_PARENTNOTIFY travels up the chain of child windows that allow it.
void NotifyParents(HWND hwnd, UINT event) {
  // `child` climbs while `hwnd` stays the subject, so every ancestor is told the id and handle of
  // the window the event is about, not of the link below it.
  HWND child = hwnd;
  for (;;) {
    HWND parent;
    UINT_PTR id;
    {
      // The lock ends before the send, so a parent's procedure runs without it. That procedure may
      // destroy windows, which is why each round looks the link up again.
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      PlatWndRef w = PlatWndGet(child);
      if (!w || !(w->style & WS_CHILD) || (w->exStyle & WS_EX_NOPARENTNOTIFY)) return;
      parent = w->parent;
      id = PlatWndGet(hwnd)->id;
    }
    SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(event, id), reinterpret_cast<LPARAM>(hwnd));
    child = parent;
  }
}

// Parents hear WM_DESTROY before their children. The child list is copied only after the send, so
// children the handler has already destroyed are left out.
void SendDestroy(HWND hwnd) {
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> kids;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    if (PlatWndRef w = PlatWndGet(hwnd)) kids = w->children;
  }
  for (HWND c : kids) {
    // The mark makes a DestroyWindow call on this child from some handler return at once instead
    // of starting a second teardown.
    if (PlatWndRef cw = PlatWndGet(c)) cw->destroying = true;
    SendDestroy(c);
  }
}

// The reverse order of SendDestroy: children go first, and a window stays in the table until its
// own WM_NCDESTROY has returned, so its procedure can still reach its data.
void SendNcDestroy(HWND hwnd) {
  std::vector<HWND> kids;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    if (PlatWndRef w = PlatWndGet(hwnd)) kids = w->children;
  }
  for (HWND c : kids) SendNcDestroy(c);
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  PlatWndRef w;
  bool top = false;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    w = PlatWndGet(hwnd);
    // A handler may have removed the window meanwhile; going on would lower the class's window
    // count twice.
    if (!w) return;
    top = w->parent == PlatDesktop();
    Unlink(*w);
    PlatPaintForget(*w);
    w->cls->windows--;
    PlatWndTable().erase(hwnd);
  }
  // The local reference keeps the record alive after the erase. The record holds its queue weakly,
  // so the pointer passed here is null once that queue is gone.
  PlatTimersDropWindow(hwnd, w->queue.lock().get());
  if (top) {
    Plat_WindowBackend()->WindowDestroyed(hwnd);
    Plat_RemotePublish();
  }
}

}  // namespace

// The menu a class names, loaded for a window of it that is given none.
static HMENU ClassMenu(LPCWSTR className, HINSTANCE instance) {
  // The class data is copied under the lock, and the menu is loaded after it is released. A
  // numeric id wins over a name.
  HINSTANCE module;
  std::u16string named;
  LPCWSTR id;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndClassRef cls = PlatFindClass(className, instance);
    if (!cls || (!cls->menuId && cls->menuName.empty())) return nullptr;
    module = cls->instance;
    named = cls->menuName;
    id = cls->menuId;
  }
  return LoadMenuW(module, id ? id : named.c_str());
}

extern "C" HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR name, DWORD style, int x, int y, int cx,
                                int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // Child windows are left out because their `menu` argument is the control id, stored as w->id
  // below.
  if (!menu && !(style & WS_CHILD) && parent != HWND_MESSAGE) menu = ClassMenu(className, instance);
  PlatMsgQueueRef queue = PlatQueueCurrent();
  PlatWndRef w = std::make_shared<PlatWnd>();
  HWND hwnd;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndClassRef cls = PlatFindClass(className, instance);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    HWND realParent = PlatDesktop();
    HWND owner = nullptr;
    if (parent == HWND_MESSAGE) {
      realParent = PlatMessageRoot();
      style &= ~static_cast<DWORD>(WS_CHILD | WS_VISIBLE);
    } else if (style & WS_CHILD) {
      if (!parent || !PlatWndGet(parent)) {
        SetLastError(parent ? ERROR_INVALID_WINDOW_HANDLE : ERROR_TLW_WITH_WSCHILD);
        return nullptr;
      }
      realParent = parent;
    } else if (parent) {
      if (!PlatWndGet(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      // A control given as parent of a non-child window does not become the owner itself; its
      // top-level window does.
      owner = PlatTopLevelOf(parent);
    }
    const bool top = realParent == PlatDesktop();
    if (top && !(style & WS_POPUP)) style |= WS_CLIPSIBLINGS | WS_CAPTION;  // overlapped windows have a caption
    // Only x is tested: when it is CW_USEDEFAULT, the y passed in is replaced too. The same holds
    // for cx and cy below.
    if (top && x == CW_USEDEFAULT) {
      POINT p = NextCascade();
      x = p.x;
      y = p.y;
    } else if (x == CW_USEDEFAULT) {
      x = y = 0;
    }
    if (cx == CW_USEDEFAULT) {
      SIZE s = Plat_ScreenSize();
      cx = top ? s.cx * 3 / 4 : 0;
      cy = top ? s.cy * 3 / 4 : 0;
    }
    w->cls = cls;
    w->tid = GetCurrentThreadId();
    w->queue = queue;
    w->proc = cls->proc;
    // The window stays hidden through its creation messages. The local `style` keeps WS_VISIBLE
    // for the CREATESTRUCTW and for the ShowWindow call near the end.
    w->style = style & ~static_cast<DWORD>(WS_VISIBLE);
    w->exStyle = exStyle;
    w->instance = instance;
    w->id = reinterpret_cast<UINT_PTR>(menu);
    w->parent = realParent;
    w->owner = owner;
    w->rect = RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
    w->client = w->rect;
    w->text = name ? name : u"";
    w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
    cls->windows++;
    hwnd = PlatNewHandle(w);
    PlatWndRef p = PlatWndGet(realParent);
    if (top) p->children.insert(p->children.begin(), hwnd);
    else p->children.push_back(hwnd);
    if (top) PlatSurfaceResize(*w);
  }

  // Position and size come from the stored rectangle, so the procedure sees resolved numbers and
  // not CW_USEDEFAULT.
  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent == HWND_MESSAGE ? nullptr : parent;
  cs.cx = w->rect.right - w->rect.left;
  cs.cy = w->rect.bottom - w->rect.top;
  cs.x = w->rect.left;
  cs.y = w->rect.top;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = name;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;

  // WS_CAPTION is two bits, and either one is enough here. WM_GETMINMAXINFO arrives before
  // WM_NCCREATE, so a procedure must cope with having no state yet.
  if (!(style & WS_CHILD) && (style & (WS_THICKFRAME | WS_CAPTION))) {
    MINMAXINFO mmi{};
    SIZE s = Plat_ScreenSize();
    mmi.ptMaxSize = POINT{s.cx, s.cy};
    mmi.ptMaxTrackSize = POINT{s.cx + 12, s.cy + 12};
    mmi.ptMinTrackSize = POINT{112, 27};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    // std::clamp needs its upper bound to be no less than the lower, so a maximum below the
    // minimum yields to the minimum. With the defaults a requested width of 50 becomes 112.
    cs.cx = std::clamp<int>(cs.cx, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
    cs.cy = std::clamp<int>(cs.cy, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    w->rect.right = w->rect.left + cs.cx;
    w->rect.bottom = w->rect.top + cs.cy;
    w->client = w->rect;
    PlatSurfaceResize(*w);
  }

  // A window refused at this step gets WM_NCDESTROY without WM_DESTROY; one refused by WM_CREATE
  // goes through the whole of DestroyWindow.
  if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    SendNcDestroy(hwnd);
    return nullptr;
  }
  RECT calc = w->rect;
  SendMessageW(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc));
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    w->client = calc;
  }
  if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // The handler may have destroyed the window and still reported success.
  if (!IsWindow(hwnd)) return nullptr;
  w->created = true;
  RECT client = w->client;
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
               MAKELPARAM(client.right - client.left, client.bottom - client.top));
  SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  if (!IsWindow(hwnd)) return nullptr;
  NotifyParents(hwnd, WM_CREATE);
  if (!(style & WS_CHILD)) Plat_RemotePublish();
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Only the creating thread may destroy a window. Owned windows, hiding and notices come first,
// while the window is still whole; then WM_DESTROY runs down the tree and WM_NCDESTROY runs back
// up.
extern "C" BOOL DestroyWindow(HWND hwnd) {
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w || hwnd == PlatDesktop() || hwnd == PlatMessageRoot()) return FALSE;
  if (w->tid != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (w->destroying) return TRUE;
  w->destroying = true;
  // Owned windows go first.
  std::vector<HWND> owned;
  {
    // The handles are gathered first because destroying a window erases it from the table being
    // walked.
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    for (auto& [h, o] : PlatWndTable())
      if (o->owner == hwnd) owned.push_back(h);
  }
  for (HWND o : owned) DestroyWindow(o);
  if (w->style & WS_VISIBLE)
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  NotifyParents(hwnd, WM_DESTROY);
  PlatClipboardOwnerDying(hwnd);
  PlatInputForget(hwnd);
  SendDestroy(hwnd);
  SendNcDestroy(hwnd);
  return TRUE;
}
