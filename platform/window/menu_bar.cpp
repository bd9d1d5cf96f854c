// The menu bar of a top-level window: where it sits in the non-client
// area, its height, its drawing, and the window menu.
#include <algorithm>

#include "platform/gdi/dc.h"
#include "platform/gdi/object.h"
#include "platform/gdi/shapes.h"
#include "platform/gdi/syscolor.h"
#include "platform/lasterror.h"
#include "platform/window/menu_internal.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/rect.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"

namespace {

// Window menus, made on first request.
std::map<HWND, HMENU>& SystemMenus() {
  // The map is allocated once and never freed, so it can still be used while static objects are
  // destroyed at exit. Its users in this file hold PlatMenuLock while they touch it.
  static auto* menus = new std::map<HWND, HMENU>;
  return *menus;
}

// The bar menu of a window and its frame insets (without client edges);
// false when the window has no bar. Window lock taken.
bool BarOf(HWND hwnd, HMENU* menu, RECT* frame, RECT* window, RECT* client) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndGet(hwnd);
  // For a window without WS_CHILD the id field holds the menu handle; for a child it is no menu,
  // so children are turned away before the cast.
  if (!w || (w->style & WS_CHILD) || !w->id) return false;
  *menu = reinterpret_cast<HMENU>(w->id);
  *frame = PlatNcInsets(w->style, w->exStyle & ~static_cast<DWORD>(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), false);
  *window = w->rect;
  *client = w->client;
  // A stored handle whose menu has since been destroyed counts as no bar. The outputs are already
  // written by then, so callers may use them only after true.
  return IsMenu(*menu) != FALSE;
}

}  // namespace

// Takes the width as a parameter, so the height can be asked for a size the window does not have
// yet. With side insets of 4, a width of 200 lays the items out in 192; a narrower window may need
// more rows.
int PlatMenuBarHeight(HWND hwnd, int windowWidth) {
  HMENU menu;
  RECT frame, window, client;
  if (!BarOf(hwnd, &menu, &frame, &window, &client)) return 0;
  return PlatLayoutBar(hwnd, menu, windowWidth - frame.left - frame.right).size.cy;
}

RECT PlatMenuBarRect(HWND hwnd) {
  HMENU menu;
  RECT frame, window, client;
  if (!BarOf(hwnd, &menu, &frame, &window, &client)) return RECT{0, 0, 0, 0};
  // Between the caption and the client area (with its edge), as tall as
  // WM_NCCALCSIZE left it.
  int width = window.right - window.left;
  int height = PlatLayoutBar(hwnd, menu, width - frame.left - frame.right).size.cy;
  RECT r{frame.left, frame.top, width - frame.right, frame.top + height};
  // Cuts the bar off where the client area starts: with top 22 and height 38 the bottom would be
  // 60, but a client area starting at 41 makes it 41. The max keeps the rectangle empty, not
  // inverted, if the client area starts above the bar.
  if (r.bottom > client.top - window.top) r.bottom = std::max<LONG>(r.top, client.top - window.top);
  return r;
}

// Item rectangles count from the bar's own corner, and the origin moves them to the screen.
// Without a bar the layout is empty and the origin is left as the caller set it.
PlatMenuLayout PlatMenuBarLayout(HWND hwnd, POINT* screenOrigin) {
  HMENU menu;
  RECT frame, window, client;
  if (!BarOf(hwnd, &menu, &frame, &window, &client)) return PlatMenuLayout{};
  RECT bar = PlatMenuBarRect(hwnd);
  RECT wr;
  GetWindowRect(hwnd, &wr);
  *screenOrigin = POINT{wr.left + bar.left, wr.top + bar.top};
  return PlatLayoutBar(hwnd, menu, bar.right - bar.left);
}

void PlatMenuBarPaint(HWND hwnd, HDC dc) {
  RECT bar = PlatMenuBarRect(hwnd);
  if (IsRectEmpty(&bar)) return;
  HMENU menu = GetMenu(hwnd);
  FillRect(dc, &bar, GetSysColorBrush(COLOR_MENU));
  PlatMenuLayout layout = PlatLayoutBar(hwnd, menu, bar.right - bar.left);
  std::vector<PlatMenuItem> items = PlatMenuItems(menu);
  int selected = PlatMenuBarSelection(hwnd);
  // Layout and items come from separate copies of the menu, and measuring may run the owner's code
  // in between, so both counts limit the loop.
  for (size_t i = 0; i < items.size() && i < layout.items.size(); ++i) {
    RECT r = layout.items[i];
    OffsetRect(&r, bar.left, bar.top);
    // Rows only go downwards, so once one does not fit whole, no later item can.
    if (r.bottom > bar.bottom) break;
    PlatDrawMenuItem(dc, hwnd, menu, items[i], r, static_cast<int>(i) == selected, true);
  }
}

void PlatMenuWindowGone(HWND hwnd) {
  HMENU bar = nullptr, sys = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef w = PlatWndGet(hwnd);
    if (w && !(w->style & WS_CHILD) && w->id) {
      bar = reinterpret_cast<HMENU>(w->id);
      // Cleared under the lock, so GetMenu stops handing out the menu before it is destroyed
      // below, after both locks are released.
      w->id = 0;
    }
  }
  {
    std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
    auto it = SystemMenus().find(hwnd);
    if (it != SystemMenus().end()) {
      sys = it->second;
      SystemMenus().erase(it);
    }
  }
  // The program may have destroyed the bar menu itself already.
  if (bar && IsMenu(bar)) DestroyMenu(bar);
  if (sys) DestroyMenu(sys);
}

bool PlatIsSystemMenu(HMENU menu, HWND* owner) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  for (const auto& [hwnd, m] : SystemMenus())
    if (m == menu) {
      if (owner) *owner = hwnd;
      return true;
    }
  return false;
}

HMENU PlatExistingSystemMenu(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  auto it = SystemMenus().find(hwnd);
  return it == SystemMenus().end() ? nullptr : it->second;
}

// The handle is returned as stored, even if its menu is gone; callers such as BeginBar check it
// with IsMenu.
extern "C" HMENU GetMenu(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w || (w->style & WS_CHILD)) return nullptr;
  return reinterpret_cast<HMENU>(w->id);
}

// A null menu removes the bar. The menu that was set before is not destroyed here.
extern "C" BOOL SetMenu(HWND hwnd, HMENU menu) {
  if (menu && !IsMenu(menu)) return FALSE;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef w = PlatWndCheck(hwnd);
    if (!w) return FALSE;
    if (w->style & WS_CHILD) {
      SetLastError(ERROR_CHILD_WINDOW_MENU);
      return FALSE;
    }
    w->id = reinterpret_cast<UINT_PTR>(menu);
  }
  // Called after the lock's block has ended, because redrawing sends messages to the window
  // procedure.
  return DrawMenuBar(hwnd);
}

extern "C" BOOL DrawMenuBar(HWND hwnd) {
  if (!PlatWndCheck(hwnd)) return FALSE;
  // Items may have changed the bar's rows: the client area is worked out again.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (IsWindowVisible(hwnd)) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
  return TRUE;
}

extern "C" HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  if (!PlatWndCheck(hwnd)) return nullptr;
  // Held from the lookup to the insertion, so two threads asking at once get the same menu.
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  auto it = SystemMenus().find(hwnd);
  if (revert) {
    if (it != SystemMenus().end()) {
      DestroyMenu(it->second);
      // With the entry gone, the next call without revert builds a fresh default menu.
      SystemMenus().erase(it);
    }
    return nullptr;
  }
  if (it != SystemMenus().end()) return it->second;
  HMENU m = CreatePopupMenu();
  AppendMenuW(m, MF_STRING, SC_RESTORE, u"&Restore");
  AppendMenuW(m, MF_STRING, SC_MOVE, u"&Move");
  AppendMenuW(m, MF_STRING, SC_SIZE, u"&Size");
  AppendMenuW(m, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
  AppendMenuW(m, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING, SC_CLOSE, u"&Close\tAlt+F4");
  SystemMenus()[hwnd] = m;
  return m;
}
