// Placement, z-order, visibility and enabling of windows, and coordinates.
#include <algorithm>
#include <vector>

#include "platform/lasterror.h"
#include "platform/threads/thread.h"
#include "platform/window/backend.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"

namespace {

// The screen position of the parent's client area. A parent that has no parent itself counts as
// origin (0, 0), so a top-level window's rectangles are already in screen coordinates. For deeper
// windows this and PlatClientToScreenOrigin call each other up the chain, adding one client offset
// per level.
POINT ParentClientOrigin(const PlatWnd& w) {
  PlatWndRef p = PlatWndGet(w.parent);
  if (!p || !p->parent) return POINT{0, 0};
  return PlatClientToScreenOrigin(*p);
}

bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// A child of the calling thread that answers HTTRANSPARENT lets the point
// through to the windows beneath it (its later siblings, then its parent).
bool TransparentAt(const PlatWnd& w, POINT screen) {
  // The hit test goes only to windows of the calling thread. The callers hold the window lock
  // here, and since it is recursive, a handler running on this thread can take it again.
  if (w.tid != GetCurrentThreadId() || !(w.style & WS_CHILD)) return false;
  return SendMessageW(w.handle, WM_NCHITTEST, 0,
                      MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y))) == HTTRANSPARENT;
}

// Returns the deepest window under the point, or h itself when no child takes it. Children in
// `skip` are passed over together with everything inside them.
HWND Descend(HWND h, POINT screen, bool skipDisabled, const std::vector<HWND>* skip = nullptr) {
  PlatWndRef w = PlatWndGet(h);
  POINT o = PlatClientToScreenOrigin(*w);
  // `local` is relative to the parent's client area, the space in which w->client is kept;
  // `inClient` below is relative to this window's own client corner, the space of its children's
  // rectangles. For a top-level window with client corner (104, 130) and the screen point (150,
  // 150), they are (150, 150) and (46, 20).
  POINT local{screen.x - o.x + w->client.left, screen.y - o.y + w->client.top};
  // Children lie in the client area.
  RECT c = w->client;
  if (!Contains(c, local)) return h;
  POINT inClient{screen.x - o.x, screen.y - o.y};
  // A copy: the hit test sent to a child may change the list.
  std::vector<HWND> children = w->children;
  for (HWND ch : children) {
    PlatWndRef cw = PlatWndGet(ch);
    if (!cw || !(cw->style & WS_VISIBLE) || !Contains(cw->rect, inClient)) continue;
    if (!PlatInShape(*cw, inClient.x - cw->rect.left, inClient.y - cw->rect.top)) continue;
    // A disabled child is passed over, so the point goes to a sibling behind it or to the parent.
    if (skipDisabled && (cw->style & WS_DISABLED)) continue;
    if (skip && std::find(skip->begin(), skip->end(), ch) != skip->end()) continue;
    HWND found = Descend(ch, screen, skipDisabled, skip);
    // Only a child that is itself the answer is asked. A deeper window was already asked one level
    // down, and asking ch again would wrongly discard it.
    if (found == ch && TransparentAt(*cw, screen)) continue;
    return found;
  }
  return h;
}

// The top-level windows `owner` owns move just above it, and theirs above
// them: an owned window never falls behind its owner.
void RaiseOwned(std::vector<HWND>& c, HWND owner, int depth) {
  // Stops the recursion if ownership links form a loop or a very long chain.
  if (depth > 8) return;
  std::vector<HWND> owned;
  for (HWND h : c) {
    PlatWndRef x = PlatWndGet(h);
    // Topmost windows keep their place in front. The owner link may name a child window, so it is
    // resolved to its top-level window before comparing.
    if (h != owner && x && x->owner && !(x->exStyle & WS_EX_TOPMOST) && PlatTopLevelOf(x->owner) == owner)
      owned.push_back(h);
  }
  if (owned.empty()) return;
  // Everything is taken out first and then put back directly before the owner, in the same
  // relative order. With A as owner of D1 and D2, the list [A, D1, B, D2] becomes [D1, D2, A, B].
  for (HWND h : owned) c.erase(std::remove(c.begin(), c.end(), h), c.end());
  c.insert(std::find(c.begin(), c.end(), owner), owned.begin(), owned.end());
  for (HWND h : owned) RaiseOwned(c, h, depth + 1);
}

// Moves a window within its parent's child list, where index 0 is the front. The caller holds the
// window lock. The handle is erased before the new place is looked up, so it is in the list just
// once and the iterators used for inserting are fresh.
void Restack(PlatWnd& w, HWND after) {
  PlatWndRef p = PlatWndGet(w.parent);
  if (!p) return;
  auto& c = p->children;
  c.erase(std::remove(c.begin(), c.end(), w.handle), c.end());
  auto topmost = [](HWND h) {
    PlatWndRef x = PlatWndGet(h);
    return x && (x->exStyle & WS_EX_TOPMOST);
  };
  if (after == HWND_TOPMOST) {
    w.exStyle |= WS_EX_TOPMOST;
    c.insert(c.begin(), w.handle);
    return;
  }
  if (after == HWND_NOTOPMOST) {
    w.exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    // With the topmost bit gone, the HWND_TOP case below puts the window behind the windows that
    // are still topmost.
    after = HWND_TOP;
  }
  if (after == HWND_BOTTOM) {
    c.push_back(w.handle);
    return;
  }
  if (after == HWND_TOP) {
    // Topmost windows stay above the others.
    auto it = c.begin();
    // Raising B in [T1, T2, A, B], with T1 and T2 topmost, gives [T1, T2, B, A]. A window that is
    // topmost itself goes straight to the front.
    if (!(w.exStyle & WS_EX_TOPMOST))
      while (it != c.end() && topmost(*it)) ++it;
    c.insert(it, w.handle);
    if (w.parent == PlatDesktop()) RaiseOwned(c, w.handle, 0);
    return;
  }
  auto it = std::find(c.begin(), c.end(), after);
  // Placed directly behind `after`, or at the front if `after` is not in this parent's list.
  c.insert(it == c.end() ? c.begin() : it + 1, w.handle);
}

}  // namespace

// Changes only the list order: unlike SetWindowPos it sends no messages, repaints nothing and does
// not activate.
void PlatRaiseWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  if (PlatWndRef w = PlatWndGet(hwnd)) Restack(*w, HWND_TOP);
}

// The client rectangle is kept relative to the parent's client area, not to the window's own
// corner, so the frame is already included and must not be added again.
POINT PlatClientToScreenOrigin(const PlatWnd& w) {
  if (!w.parent) return POINT{w.client.left, w.client.top};
  POINT p = ParentClientOrigin(w);
  return POINT{p.x + w.client.left, p.y + w.client.top};
}

POINT PlatWindowToScreenOrigin(const PlatWnd& w) {
  if (!w.parent) return POINT{w.rect.left, w.rect.top};
  POINT p = ParentClientOrigin(w);
  return POINT{p.x + w.rect.left, p.y + w.rect.top};
}

HWND PlatWindowAtPoint(POINT screen) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef d = PlatWndGet(PlatDesktop());
  // Front to back, so the first window that accepts the point hides those behind it. A disabled
  // top-level window still accepts it; only disabled children are passed over.
  for (HWND h : d->children) {
    PlatWndRef w = PlatWndGet(h);
    if (!w || !(w->style & WS_VISIBLE) || w->minimized || !Contains(w->rect, screen)) continue;
    if (!PlatInShape(*w, screen.x - w->rect.left, screen.y - w->rect.top)) continue;
    return Descend(h, screen, true);
  }
  return nullptr;
}

HWND PlatWindowAtPointBeneath(POINT screen, const std::vector<HWND>& skip) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef d = PlatWndGet(PlatDesktop());
  for (HWND h : d->children) {
    PlatWndRef w = PlatWndGet(h);
    if (!w || !(w->style & WS_VISIBLE) || w->minimized || !Contains(w->rect, screen)) continue;
    if (std::find(skip.begin(), skip.end(), h) != skip.end()) continue;
    if (!PlatInShape(*w, screen.x - w->rect.left, screen.y - w->rect.top)) continue;
    // The list goes along so that skipped windows are also ignored further down the tree.
    return Descend(h, screen, true, &skip);
  }
  return nullptr;
}

extern "C" HWND WindowFromPoint(POINT pt) { return PlatWindowAtPoint(pt); }

// The point is in the parent's client coordinates. Only direct children are tried, and by
// rectangle alone: hidden, disabled and transparent ones count too.
extern "C" HWND ChildWindowFromPoint(HWND parent, POINT pt) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef p = PlatWndCheck(parent);
  if (!p) return nullptr;
  for (HWND c : p->children) {
    PlatWndRef w = PlatWndGet(c);
    if (w && Contains(w->rect, pt)) return c;
  }
  RECT client{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
  return Contains(client, pt) ? parent : nullptr;
}

// Works in phases: copy the old state under the lock, let the window adjust the request, compute
// the new rectangles, commit them under the lock, then repaint, activate and report. Messages are
// sent with this function's lock released, because handlers may call back into the window
// functions or wait for other threads.
extern "C" BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w || hwnd == PlatDesktop()) return FALSE;
  WINDOWPOS wp{hwnd, after, x, y, cx, cy, flags};
  bool wasVisible;
  RECT oldRect, oldClient;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    wasVisible = (w->style & WS_VISIBLE) != 0;
    oldRect = w->rect;
    oldClient = w->client;
    // Ignored coordinates are replaced by the current ones, so the steps below and the message
    // handlers work on a complete rectangle.
    if (flags & SWP_NOMOVE) {
      wp.x = oldRect.left;
      wp.y = oldRect.top;
    }
    if (flags & SWP_NOSIZE) {
      wp.cx = oldRect.right - oldRect.left;
      wp.cy = oldRect.bottom - oldRect.top;
    }
  }
  if (!(flags & SWP_NOSENDCHANGING)) SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  // The handler may have destroyed the window. Its changes to position, size and insert-after are
  // read back from wp below.
  if (!IsWindow(hwnd)) return FALSE;
  // A negative size becomes zero, so right and bottom never lie before left and top.
  RECT newRect{wp.x, wp.y, wp.x + std::max(wp.cx, 0), wp.y + std::max(wp.cy, 0)};
  const bool moved = newRect.left != oldRect.left || newRect.top != oldRect.top;
  const bool sized = (newRect.right - newRect.left) != (oldRect.right - oldRect.left) ||
                     (newRect.bottom - newRect.top) != (oldRect.bottom - oldRect.top);
  // The flags are set from what really changes, so WM_WINDOWPOSCHANGED reports no move or resize
  // when the window is placed where it already was.
  if (moved) wp.flags &= ~static_cast<UINT>(SWP_NOMOVE);
  else wp.flags |= SWP_NOMOVE;
  if (sized) wp.flags &= ~static_cast<UINT>(SWP_NOSIZE);
  else wp.flags |= SWP_NOSIZE;
  RECT client = oldClient;
  if (moved || sized || (flags & SWP_FRAMECHANGED)) {
    // With wParam FALSE the message carries a single rectangle: it enters as the whole window and
    // the handler shrinks it in place to the client area.
    client = newRect;
    SendMessageW(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
  }
  bool top;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    // WM_NCCALCSIZE also ran foreign code, so the window is looked up again before anything is
    // stored.
    if (!PlatWndGet(hwnd)) return FALSE;
    top = w->parent == PlatDesktop();
    w->rect = newRect;
    w->client = client;
    if (!(flags & SWP_NOZORDER)) Restack(*w, wp.hwndInsertAfter);
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    if (wasVisible && !(w->style & WS_VISIBLE)) PlatPaintDropHidden(*w);
    if (top && sized) PlatSurfaceResize(*w);
  }
  const bool visible = (w->style & WS_VISIBLE) != 0;
  if (!(flags & SWP_NOREDRAW)) {
    // `whole` decides whether the children are repainted too. A child window that is resized
    // without the redraw class styles is still invalidated, but its children are not.
    const bool whole = (sized && (w->cls->style & (CS_HREDRAW | CS_VREDRAW))) || (visible && !wasVisible) ||
                       (flags & SWP_FRAMECHANGED) || (top && sized);
    if (visible && (whole || sized)) {
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | (whole ? RDW_ALLCHILDREN : 0));
    }
    // What the window uncovered in its parent is painted again.
    if (!top && (wasVisible && (!visible || moved || sized))) {
      // The old rectangle is already in the parent's client coordinates, so it needs no
      // conversion.
      RECT r = oldRect;
      if (HWND p = GetParent(hwnd)) InvalidateRect(p, &r, TRUE);
    }
  }
  // Activation comes before the change is reported.
  if (top && visible && !(flags & SWP_NOACTIVATE) && (!wasVisible || !(flags & SWP_NOZORDER)))
    PlatActivate(hwnd, WA_ACTIVE);
  SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  // A hidden active window hands the activation on, as a destroyed one does:
  // keys typed next reach its owner instead of nothing.
  if (top && !visible && wasVisible && PlatActiveWindow() == hwnd) PlatActivate(PlatNextActive(hwnd), WA_ACTIVE);
  if (top) Plat_WindowBackend()->WindowChanged(hwnd);
  return TRUE;
}

extern "C" BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Because SWP_NOZORDER is absent, a visible top-level window is also activated, not just
// restacked.
extern "C" BOOL BringWindowToTop(HWND hwnd) {
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Returns whether the window was visible before, not whether the call succeeded.
extern "C" BOOL ShowWindow(HWND hwnd, int cmd) {
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return FALSE;
  const bool was = (w->style & WS_VISIBLE) != 0;
  const bool top = w->parent == PlatDesktop();
  if (cmd == SW_HIDE) {
    if (!was) return FALSE;
    SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
  }
  UINT flags = SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE;
  // A child keeps its z-order and is never activated. A top-level window is passed on with a null
  // insert-after, which is HWND_TOP, so even the non-activating commands raise it.
  if (cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWMINNOACTIVE || !top)
    flags |= SWP_NOACTIVATE | (top ? 0 : SWP_NOZORDER);
  RECT target{};
  bool place = false;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    const bool plain = !w->maximized && !w->minimized;
    // The restore rectangle is saved only in the normal state. Otherwise maximizing twice, or
    // minimizing a maximized window, would overwrite it with the maximized size.
    if (plain) w->normal = w->rect;
    switch (cmd) {
      case SW_MAXIMIZE: {
        SIZE s = Plat_ScreenSize();
        RECT in = PlatNcInsets(w->style, w->exStyle, false);
        // The frame is pushed outside the screen so that the client area fills it. With insets 4,
        // 23, 4, 4 on an 800 by 600 screen, the target is (-4, -23, 804, 604).
        target = top ? RECT{-in.left, -in.top, s.cx + in.right, s.cy + in.bottom}
                     : RECT{0, 0, 0, 0};
        if (!top)
          if (PlatWndRef p = PlatWndGet(w->parent))
            target = RECT{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
        w->maximized = true;
        w->minimized = false;
        w->style = (w->style | WS_MAXIMIZE) & ~static_cast<DWORD>(WS_MINIMIZE);
        place = true;
        break;
      }
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
      case SW_SHOWMINNOACTIVE:
        // The rectangle stays as it is; hit testing leaves the window out by this flag.
        // `maximized` is kept, so both flags can be set together.
        w->minimized = true;
        w->style |= WS_MINIMIZE;
        break;
      case SW_RESTORE:
      case SW_SHOWNORMAL:
        if (w->maximized || w->minimized) {
          target = w->normal;
          place = true;
        }
        w->maximized = w->minimized = false;
        w->style &= ~static_cast<DWORD>(WS_MAXIMIZE | WS_MINIMIZE);
        break;
      default: break;
    }
  }
  if (!was) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
  if (place) {
    flags &= ~static_cast<UINT>(SWP_NOMOVE | SWP_NOSIZE);
    // SWP_FRAMECHANGED forces a new client area calculation even if the target equals the current
    // rectangle.
    SetWindowPos(hwnd, nullptr, target.left, target.top, target.right - target.left, target.bottom - target.top,
                 flags | SWP_FRAMECHANGED);
  } else {
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, flags);
  }
  if (w->minimized) SendMessageW(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
  return was ? TRUE : FALSE;
}

// Each ancestor below the root must be visible as well. The root's own style is not tested, and a
// broken parent link gives FALSE.
extern "C" BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndGet(hwnd);
  while (w && w->parent) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    w = PlatWndGet(w->parent);
  }
  return w ? TRUE : FALSE;
}

extern "C" BOOL IsIconic(HWND hwnd) {
  PlatWndRef w = PlatWndGet(hwnd);
  return w && w->minimized ? TRUE : FALSE;
}

extern "C" BOOL IsZoomed(HWND hwnd) {
  PlatWndRef w = PlatWndGet(hwnd);
  return w && w->maximized ? TRUE : FALSE;
}

// Returns whether the window was disabled before the call.
extern "C" BOOL EnableWindow(HWND hwnd, BOOL enable) {
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return FALSE;
  bool wasDisabled;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable) w->style &= ~static_cast<DWORD>(WS_DISABLED);
    else w->style |= WS_DISABLED;
  }
  // Nothing changed, so no message is sent: enabling an enabled window compares false with false
  // and returns FALSE.
  if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
  if (!enable) PlatInputDisabled(hwnd);
  SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

extern "C" BOOL IsWindowEnabled(HWND hwnd) {
  PlatWndRef w = PlatWndGet(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

extern "C" BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w || !rect) return FALSE;
  POINT o = PlatWindowToScreenOrigin(*w);
  *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

// A handler may leave less than nothing of the client area; a width of 6 - 10 is reported as 0.
extern "C" BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, std::max<LONG>(0, w->client.right - w->client.left),
               std::max<LONG>(0, w->client.bottom - w->client.top)};
  return TRUE;
}

extern "C" BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w || !pt) return FALSE;
  POINT o = PlatClientToScreenOrigin(*w);
  pt->x += o.x;
  pt->y += o.y;
  return TRUE;
}

extern "C" BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w || !pt) return FALSE;
  POINT o = PlatClientToScreenOrigin(*w);
  pt->x -= o.x;
  pt->y -= o.y;
  return TRUE;
}

// A null window stands for the screen. Both windows are checked before any point is touched, so a
// failure leaves the array unchanged. With client origins (100, 50) and (30, 20) each point moves
// by (70, 30). A result of 0 can mean failure or a zero offset.
extern "C" int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  POINT a{0, 0}, b{0, 0};
  if (from) {
    PlatWndRef w = PlatWndCheck(from);
    if (!w) return 0;
    a = PlatClientToScreenOrigin(*w);
  }
  if (to) {
    PlatWndRef w = PlatWndCheck(to);
    if (!w) return 0;
    b = PlatClientToScreenOrigin(*w);
  }
  LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; i < count; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// Grows a client rectangle outward to the window that would hold it. With insets 4, 23, 4, 4 and a
// menu, (0, 0, 200, 100) becomes (-4, -42, 204, 104).
extern "C" BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) return FALSE;
  RECT in = PlatNcInsets(style, exStyle, false);
  rect->left -= in.left;
  rect->top -= in.top + (menu ? 19 : 0);
  rect->right += in.right;
  rect->bottom += in.bottom;
  return TRUE;
}

extern "C" BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
  return AdjustWindowRectEx(rect, style, menu, 0);
}

// A null parent means the desktop. Style bits such as WS_CHILD are not converted here.
extern "C" HWND SetParent(HWND hwnd, HWND parent) {
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return nullptr;
  HWND newParent = parent ? parent : PlatDesktop();
  if (parent == HWND_MESSAGE) newParent = PlatMessageRoot();
  PlatWndRef p = PlatWndCheck(newParent);
  // A window placed under itself or its own descendant would make a loop that the walks up the
  // parent chain never leave.
  if (!p || newParent == hwnd || IsChild(hwnd, newParent)) {
    if (p) SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HWND old;
  const bool visible = (w->style & WS_VISIBLE) != 0;
  // Hidden while still in the old parent, so that the area it covered there is repainted; it is
  // shown again without activation once the links are changed.
  if (visible) ShowWindow(hwnd, SW_HIDE);
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    old = w->parent;
    if (PlatWndRef op = PlatWndGet(old)) {
      auto& c = op->children;
      c.erase(std::remove(c.begin(), c.end(), hwnd), c.end());
    }
    w->parent = newParent;
    // A docked window keeps its offset from the new parent's client area;
    // the caller places it with SetWindowPos as it needs.
    p->children.insert(p->children.begin(), hwnd);
    // Only a window directly on the desktop keeps its own surface; elsewhere its pixels are
    // dropped.
    if (newParent == PlatDesktop()) {
      PlatSurfaceResize(*w);
    } else {
      w->pixels.clear();
      w->pixelW = w->pixelH = 0;
    }
  }
  if (old == PlatDesktop()) Plat_WindowBackend()->WindowDestroyed(hwnd);
  if (visible) ShowWindow(hwnd, SW_SHOWNA);
  return old == PlatDesktop() ? GetDesktopWindow() : old;
}

extern "C" BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w || !placement) return FALSE;
  placement->flags = 0;
  // Minimized is tested first, since a window minimized from the maximized state has both flags
  // set.
  placement->showCmd = w->minimized ? SW_SHOWMINIMIZED : w->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  placement->rcNormalPosition = (w->minimized || w->maximized) ? w->normal : w->rect;
  return TRUE;
}

extern "C" BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w || !placement) return FALSE;
  const RECT& r = placement->rcNormalPosition;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    w->normal = r;
  }
  // A window in the normal state is moved right away, because ShowWindow would otherwise replace
  // the stored rectangle with the current one. A minimized or maximized window takes it when it is
  // restored.
  if (!w->minimized && !w->maximized)
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd, static_cast<int>(placement->showCmd));
  return TRUE;
}
