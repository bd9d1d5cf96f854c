// Tracking menus: popup menus and the menu bar in a modal loop. A hidden
// tracker window holds the mouse capture and, for the loop's length, the
// keyboard; popup windows on the screen only show the levels that are open.
#include <algorithm>
#include <mutex>

#include "platform/gdi/dc.h"
#include "platform/lasterror.h"
#include "platform/window/backend.h"
#include "platform/window/input.h"
#include "platform/window/input_state.h"
#include "platform/window/menu_internal.h"
#include "platform/window/message.h"
#include "platform/window/modal.h"
#include "platform/window/paint.h"
#include "platform/window/rect.h"
#include "platform/window/wnd.h"

namespace {

const WCHAR kPopupClass[] = u"PlatMenuPopup";
const WCHAR kTrackerClass[] = u"PlatMenuTracker";

// One open level: the bar (no window) or a popup.
struct Level {
  HMENU menu = nullptr;
  HWND wnd = nullptr;
  POINT origin{0, 0};  // screen position of the layout's (0, 0)
  PlatMenuLayout layout;
  int sel = -1;
};

struct Session {
  HWND owner = nullptr;   // notifications and the command go here
  HWND barWnd = nullptr;  // the window whose bar is tracked
  bool notify = true;
  bool system = false;  // the window menu: commands are WM_SYSCOMMAND
  UINT flags = 0;
  std::vector<Level> levels;
  HWND tracker = nullptr;
  // Alt went down with nothing else yet: its release leaves the menu, a
  // letter typed with it is a mnemonic.
  bool altAlone = false;
  bool done = false;
  UINT chosen = 0;
  bool bar() const { return barWnd != nullptr; }
};

thread_local Session* t_session = nullptr;
// Alt went down with nothing else yet: its release enters the menu bar.
thread_local bool t_altAlone = false;

LRESULT CALLBACK PopupProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TrackerProc(HWND, UINT, WPARAM, LPARAM);

void RegisterClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_GLOBALCLASS | CS_SAVEBITS;
    wc.lpfnWndProc = PopupProc;
    wc.lpszClassName = kPopupClass;
    RegisterClassExW(&wc);
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = TrackerProc;
    wc.lpszClassName = kTrackerClass;
    RegisterClassExW(&wc);
  });
}

// An item's place on the screen; empty for one the layout has not seen
// (the owner added it while the level was open).
RECT ItemOnScreen(const Level& l, int i) {
  if (i < 0 || static_cast<size_t>(i) >= l.layout.items.size()) return RECT{0, 0, 0, 0};
  RECT r = l.layout.items[static_cast<size_t>(i)];
  OffsetRect(&r, l.origin.x, l.origin.y);
  return r;
}

PlatMenuItem ItemAt(const Level& l, int i) {
  std::vector<PlatMenuItem> items = PlatMenuItems(l.menu);
  return (i >= 0 && static_cast<size_t>(i) < items.size()) ? items[static_cast<size_t>(i)] : PlatMenuItem{};
}

void Redraw(Session& s, const Level& l) {
  if (!l.wnd) {
    if (HDC dc = GetWindowDC(s.barWnd)) {
      PlatMenuBarPaint(s.barWnd, dc);
      ReleaseDC(s.barWnd, dc);
    }
    return;
  }
  if (HDC dc = GetDC(l.wnd)) {
    PlatDrawPopup(dc, s.owner, l.menu, l.layout, l.sel);
    ReleaseDC(l.wnd, dc);
  }
}

void Select(Session& s, size_t level, int index, bool mouse) {
  Level& l = s.levels[level];
  if (l.sel == index) return;
  l.sel = index;
  Redraw(s, l);
  if (!s.notify || index < 0) return;
  PlatMenuItem it = ItemAt(l, index);
  UINT flags = MF_HILITE | (it.sub ? MF_POPUP : 0) | (mouse ? MF_MOUSESELECT : 0) | (s.system ? MF_SYSMENU : 0) |
               (it.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)) | (it.type & (MF_SEPARATOR | MF_OWNERDRAW));
  UINT id = it.sub ? static_cast<UINT>(index) : it.id;
  SendMessageW(s.owner, WM_MENUSELECT, MAKEWPARAM(id, flags), reinterpret_cast<LPARAM>(l.menu));
}

// The owner learns a popup it was told of is gone.
void Uninit(const Session& s, HMENU menu) {
  if (s.notify)
    SendMessageW(s.owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                 MAKELPARAM(0, s.system ? MF_SYSMENU : 0));
}

// Closes the levels from `level` on.
void CloseFrom(Session& s, size_t level) {
  while (s.levels.size() > level) {
    Level l = s.levels.back();
    s.levels.pop_back();
    if (l.wnd) {
      DestroyWindow(l.wnd);
      Uninit(s, l.menu);
    }
  }
}

// Where a popup of the given size goes: kept inside the screen, and when
// it must move, to the other side of `avoid` (the item or bar item that
// opened it) rather than over it.
POINT Place(POINT at, SIZE size, const RECT* avoid, bool vertical) {
  SIZE screen = Plat_ScreenSize();
  if (avoid) {
    if (vertical && at.y + size.cy > screen.cy && avoid->top - size.cy >= 0) at.y = avoid->top - size.cy;
    if (!vertical && at.x + size.cx > screen.cx && avoid->left - size.cx >= 0) at.x = avoid->left - size.cx;
  }
  at.x = std::max<LONG>(0, std::min<LONG>(at.x, screen.cx - size.cx));
  at.y = std::max<LONG>(0, std::min<LONG>(at.y, screen.cy - size.cy));
  return at;
}

int FirstSelectable(const Level& l) {
  std::vector<PlatMenuItem> items = PlatMenuItems(l.menu);
  for (size_t i = 0; i < items.size(); ++i)
    if (!(items[i].type & MFT_SEPARATOR)) return static_cast<int>(i);
  return -1;
}

// Shows a popup level: WM_INITMENUPOPUP first (the owner may still change
// the menu), then the window, drawn at once.
void OpenPopup(Session& s, HMENU menu, POINT at, const RECT* avoid, bool vertical, int indexInParent) {
  if (s.notify)
    SendMessageW(s.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                 MAKELPARAM(static_cast<WORD>(indexInParent), s.system ? 1 : 0));
  Level l;
  l.menu = menu;
  l.layout = PlatLayoutPopup(s.owner, menu);
  l.origin = Place(at, l.layout.size, avoid, vertical);
  l.wnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kPopupClass, nullptr, WS_POPUP, l.origin.x, l.origin.y,
                          l.layout.size.cx, l.layout.size.cy, nullptr, nullptr, nullptr, nullptr);
  s.levels.push_back(l);
  if (l.wnd) {
    SetWindowPos(l.wnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    Redraw(s, s.levels.back());
  }
}

// Opens the submenu of the selected item of a level (closing deeper ones).
void OpenSub(Session& s, size_t level, bool selectFirst) {
  CloseFrom(s, level + 1);
  Level& l = s.levels[level];
  if (l.sel < 0) return;
  PlatMenuItem it = ItemAt(l, l.sel);
  if (!it.sub || !IsMenu(it.sub) || (it.state & MFS_GRAYED)) return;
  RECT r = ItemOnScreen(l, l.sel);
  if (l.wnd) {
    OpenPopup(s, it.sub, POINT{r.right - 3, r.top - 3}, &r, false, l.sel);
  } else {
    OpenPopup(s, it.sub, POINT{r.left, r.bottom}, &r, true, l.sel);
  }
  if (selectFirst && s.levels.size() > level + 1) Select(s, level + 1, FirstSelectable(s.levels.back()), false);
}

void Choose(Session& s, const PlatMenuItem& it) {
  if (it.sub || !PlatMenuItemEnabled(it)) return;
  s.chosen = it.id;
  s.done = true;
}

void Dismiss(Session& s) {
  s.chosen = 0;
  s.done = true;
}

// The level and item under a screen point; false when outside every level.
bool HitTest(const Session& s, POINT p, size_t* level, int* index) {
  for (size_t k = s.levels.size(); k-- > 0;) {
    const Level& l = s.levels[k];
    *level = k;
    *index = -1;
    for (size_t i = 0; i < l.layout.items.size(); ++i) {
      RECT r = ItemOnScreen(l, static_cast<int>(i));
      if (PtInRect(&r, p)) *index = static_cast<int>(i);
    }
    if (*index >= 0 && (ItemAt(l, *index).type & MFT_SEPARATOR)) *index = -1;
    RECT box{l.origin.x, l.origin.y, l.origin.x + l.layout.size.cx, l.origin.y + l.layout.size.cy};
    if (l.wnd ? PtInRect(&box, p) != FALSE : *index >= 0) return true;
  }
  return false;
}

void MouseMove(Session& s, POINT p) {
  size_t level;
  int index;
  if (!HitTest(s, p, &level, &index)) {
    // Off the menus: the deepest popup forgets its highlight.
    Level& last = s.levels.back();
    if (last.wnd) Select(s, s.levels.size() - 1, -1, true);
    return;
  }
  Level& l = s.levels[level];
  if (!l.wnd) {
    // Along the bar the open popup follows the mouse.
    if (index < 0 || index == l.sel) return;
    bool wasOpen = s.levels.size() > 1;
    CloseFrom(s, 1);
    Select(s, 0, index, true);
    if (wasOpen) OpenSub(s, 0, false);
    return;
  }
  if (index < 0) {
    if (s.levels.size() == level + 1) Select(s, level, -1, true);
    return;
  }
  if (index != l.sel) {
    CloseFrom(s, level + 1);
    Select(s, level, index, true);
  }
  if (s.levels.size() == level + 1) OpenSub(s, level, false);
}

void ButtonDown(Session& s, POINT p) {
  size_t level;
  int index;
  if (!HitTest(s, p, &level, &index)) return Dismiss(s);
  Level& l = s.levels[level];
  if (!l.wnd && index >= 0) {
    // A second click on the open bar item closes the menu.
    if (index == l.sel && s.levels.size() > 1) return Dismiss(s);
    CloseFrom(s, 1);
    Select(s, 0, index, true);
    OpenSub(s, 0, false);
    return;
  }
  if (index >= 0) MouseMove(s, p);
}

void ButtonUp(Session& s, POINT p, bool allowed) {
  size_t level;
  int index;
  if (!allowed || !HitTest(s, p, &level, &index) || index < 0) return;
  Level& l = s.levels[level];
  PlatMenuItem it = ItemAt(l, index);
  if (!it.sub) Choose(s, it);
}

// The next item of a level in a direction, skipping separators, wrapping.
int Step(const Level& l, int from, int dir) {
  std::vector<PlatMenuItem> items = PlatMenuItems(l.menu);
  int n = static_cast<int>(items.size());
  for (int k = 1; k <= n; ++k) {
    int i = ((from < 0 ? (dir > 0 ? -1 : n) : from) + dir * k + 2 * n) % n;
    if (!(items[static_cast<size_t>(i)].type & MFT_SEPARATOR)) return i;
  }
  return -1;
}

// Moves along the bar, reopening the popup when one was open.
void StepBar(Session& s, int dir) {
  bool wasOpen = s.levels.size() > 1;
  CloseFrom(s, 1);
  Select(s, 0, Step(s.levels[0], s.levels[0].sel, dir), false);
  if (wasOpen) OpenSub(s, 0, true);
}

void Enter(Session& s) {
  size_t k = s.levels.size() - 1;
  Level& l = s.levels[k];
  if (l.sel < 0) return;
  PlatMenuItem it = ItemAt(l, l.sel);
  if (it.sub) OpenSub(s, k, true);
  else Choose(s, it);
}

void Key(Session& s, UINT vk, bool repeat) {
  size_t k = s.levels.size() - 1;
  Level& l = s.levels[k];
  if (vk != VK_MENU) s.altAlone = false;
  switch (vk) {
    case VK_ESCAPE:
      if (k == 0) Dismiss(s);
      else CloseFrom(s, k);
      return;
    case VK_MENU:
      // Leaves the menu when it comes up again alone (KeyUp); Alt with a
      // letter picks an item as the letter alone does.
      if (!repeat) s.altAlone = true;
      return;
    case VK_F10:  // leaves the menu as it entered it
      Dismiss(s);
      return;
    case VK_UP:
    case VK_DOWN:
      if (!l.wnd) OpenSub(s, 0, true);
      else Select(s, k, Step(l, l.sel, vk == VK_DOWN ? 1 : -1), false);
      return;
    case VK_RIGHT:
      if (!l.wnd) return StepBar(s, 1);
      if (l.sel >= 0 && ItemAt(l, l.sel).sub && !(ItemAt(l, l.sel).state & MFS_GRAYED)) return OpenSub(s, k, true);
      if (s.bar()) StepBar(s, 1);
      return;
    case VK_LEFT:
      if (!l.wnd) return StepBar(s, -1);
      if (k > (s.bar() ? 1u : 0u)) return CloseFrom(s, k);
      if (s.bar()) StepBar(s, -1);
      return;
    case VK_RETURN: Enter(s); return;
    default: return;
  }
}

// A typed character picks the item whose mnemonic it is; with several,
// each press moves to the next of them.
void Mnemonic(Session& s, WCHAR ch) {
  if (ch >= u'A' && ch <= u'Z') ch = static_cast<WCHAR>(ch - u'A' + u'a');
  size_t k = s.levels.size() - 1;
  Level& l = s.levels[k];
  std::vector<PlatMenuItem> items = PlatMenuItems(l.menu);
  std::vector<int> matches;
  for (size_t i = 0; i < items.size(); ++i)
    if (PlatMenuMnemonic(items[i]) == ch) matches.push_back(static_cast<int>(i));
  if (matches.empty()) return;
  if (matches.size() > 1) {
    auto next = std::upper_bound(matches.begin(), matches.end(), l.sel);
    Select(s, k, next == matches.end() ? matches.front() : *next, false);
    return;
  }
  if (!l.wnd) CloseFrom(s, 1);
  Select(s, k, matches.front(), false);
  Enter(s);
}

POINT MessagePoint() {
  DWORD pos = GetMessagePos();
  return POINT{static_cast<SHORT>(LOWORD(pos)), static_cast<SHORT>(HIWORD(pos))};
}

LRESULT CALLBACK TrackerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Session* s = t_session;
  if (!s || s->tracker != hwnd || s->done) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_MOUSEMOVE: MouseMove(*s, MessagePoint()); return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK: ButtonDown(*s, MessagePoint()); return 0;
    case WM_LBUTTONUP: ButtonUp(*s, MessagePoint(), true); return 0;
    case WM_RBUTTONUP: ButtonUp(*s, MessagePoint(), (s->flags & TPM_RIGHTBUTTON) != 0); return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: Key(*s, static_cast<UINT>(wParam), (lParam & (1 << 30)) != 0); return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (wParam == VK_MENU && s->altAlone) Dismiss(*s);
      return 0;
    case WM_CHAR:
    case WM_SYSCHAR: Mnemonic(*s, static_cast<WCHAR>(wParam)); return 0;
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED: Dismiss(*s); return 0;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK PopupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (Session* s = t_session)
        for (const Level& l : s->levels)
          if (l.wnd == hwnd) PlatDrawPopup(dc, s->owner, l.menu, l.layout, l.sel);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// Runs a session whose first level is open: capture and keyboard go to the
// tracker until an item is chosen or the menu dismissed. Returns the command.
UINT Run(Session& s, bool popupMenu) {
  s.tracker = CreateWindowExW(0, kTrackerClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  HWND savedFocus;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    savedFocus = PlatInput().focus;
    PlatInput().focus = s.tracker;
  }
  SetCapture(s.tracker);
  t_session = &s;
  Plat_RunModalLoopIdle(s.notify ? s.owner : nullptr, MSGF_MENU, 0, &s.done);
  s.done = true;
  t_session = nullptr;
  CloseFrom(s, 0);
  if (GetCapture() == s.tracker) ReleaseCapture();
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatInputState& in = PlatInput();
    if (in.focus == s.tracker || !in.focus) in.focus = (savedFocus && PlatWndGet(savedFocus)) ? savedFocus : nullptr;
  }
  DestroyWindow(s.tracker);
  if (s.bar()) Redraw(s, Level{});  // the bar without its highlight
  if (s.notify) {
    SendMessageW(s.owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessageW(s.owner, WM_EXITMENULOOP, popupMenu ? TRUE : FALSE, 0);
  }
  return s.chosen;
}

bool Begin(Session& s, HMENU first, bool popupMenu) {
  if (t_session) {
    SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
    return false;
  }
  RegisterClasses();
  if (s.notify) {
    SendMessageW(s.owner, WM_ENTERMENULOOP, popupMenu ? TRUE : FALSE, 0);
    SendMessageW(s.owner, WM_INITMENU, reinterpret_cast<WPARAM>(first), 0);
  }
  return true;
}

void Deliver(const Session& s, UINT command) {
  if (!command || !s.notify) return;
  PostMessageW(s.owner, s.system ? WM_SYSCOMMAND : WM_COMMAND, command, 0);
}

// The bar session of a window, with the bar as level 0.
bool BeginBar(Session& s, HWND hwnd) {
  HMENU menu = GetMenu(hwnd);
  if (!menu || !IsMenu(menu)) return false;
  s.owner = hwnd;
  s.barWnd = hwnd;
  Level bar;
  bar.menu = menu;
  bar.layout = PlatMenuBarLayout(hwnd, &bar.origin);
  if (!Begin(s, menu, false)) return false;
  s.levels.push_back(bar);
  return true;
}

UINT TrackSystemMenuAt(HWND hwnd, POINT at) {
  HMENU sys = GetSystemMenu(hwnd, FALSE);
  if (!sys) return 0;
  UINT cmd = static_cast<UINT>(TrackPopupMenuEx(sys, TPM_RETURNCMD, at.x, at.y, hwnd, nullptr));
  if (cmd) PostMessageW(hwnd, WM_SYSCOMMAND, cmd, 0);
  return cmd;
}

UINT TrackSystemMenu(HWND hwnd) {
  RECT wr;
  if (!GetWindowRect(hwnd, &wr)) return 0;
  RECT in = PlatNcInsets(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), 0, false);
  return TrackSystemMenuAt(hwnd, POINT{wr.left + in.left, wr.top + in.top});
}

}  // namespace

void PlatMenuSysKey(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND root = GetAncestor(hwnd, GA_ROOT);
  if (!root) return;
  const bool wasAlone = t_altAlone;
  t_altAlone = msg == WM_SYSKEYDOWN && wParam == VK_MENU && !(lParam & (1 << 30));
  if (msg == WM_SYSKEYDOWN && wParam == VK_F10) SendMessageW(root, WM_SYSCOMMAND, SC_KEYMENU, 0);
  if (msg == WM_SYSKEYUP && wParam == VK_MENU && wasAlone) SendMessageW(root, WM_SYSCOMMAND, SC_KEYMENU, 0);
  if (msg == WM_SYSCHAR && wParam >= 0x20) SendMessageW(root, WM_SYSCOMMAND, SC_KEYMENU, wParam);
}

void PlatMenuKeyTaken(UINT msg, WPARAM wParam) {
  if ((msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) && wParam != VK_MENU) t_altAlone = false;
}

int PlatMenuBarSelection(HWND hwnd) {
  Session* s = t_session;
  return (s && s->barWnd == hwnd && !s->levels.empty()) ? s->levels[0].sel : -1;
}

void PlatMenuBarTrackMouse(HWND hwnd, POINT screen) {
  Session s;
  if (!BeginBar(s, hwnd)) return;
  size_t level;
  int index;
  if (HitTest(s, screen, &level, &index)) {
    t_session = &s;
    Select(s, 0, index, true);
    OpenSub(s, 0, false);
    t_session = nullptr;
  }
  Deliver(s, Run(s, false));
}

void PlatMenuSystemTrackMouse(HWND hwnd, POINT screen) {
  if (GetWindowLongW(hwnd, GWL_STYLE) & WS_SYSMENU) TrackSystemMenuAt(hwnd, screen);
}

void PlatMenuBarTrackKey(HWND hwnd, WCHAR key) {
  if (key == u' ') {
    if (GetWindowLongW(hwnd, GWL_STYLE) & WS_SYSMENU) TrackSystemMenu(hwnd);
    return;
  }
  HMENU menu = GetMenu(hwnd);
  if (!menu || !IsMenu(menu)) return;
  if (key) {
    // Without a matching bar item nothing opens.
    bool found = false;
    WCHAR lower = (key >= u'A' && key <= u'Z') ? static_cast<WCHAR>(key - u'A' + u'a') : key;
    for (const PlatMenuItem& it : PlatMenuItems(menu)) found = found || PlatMenuMnemonic(it) == lower;
    if (!found) return;
  }
  Session s;
  if (!BeginBar(s, hwnd)) return;
  t_session = &s;
  if (key) Mnemonic(s, key);
  else Select(s, 0, FirstSelectable(s.levels[0]), false);
  t_session = nullptr;
  Deliver(s, Run(s, false));
}

extern "C" BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params) {
  if (!IsMenu(menu)) return FALSE;
  if (!PlatWndCheck(owner)) return FALSE;
  Session s;
  s.owner = owner;
  s.flags = flags;
  s.notify = !(flags & TPM_NONOTIFY);
  HWND sysOwner = nullptr;
  s.system = PlatIsSystemMenu(menu, &sysOwner);
  if (!Begin(s, menu, true)) return FALSE;
  UINT command = 0;
  INT_PTR scripted = 0;
  if (s.notify)
    SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, s.system ? 1 : 0));
  if (Plat_TakeModalAnswer(PlatModalKind::Menu, &scripted)) {
    // A scripted answer: nothing is shown.
    command = static_cast<UINT>(scripted);
    Uninit(s, menu);
    if (s.notify) SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
  } else {
    // WM_INITMENUPOPUP went out above; the level opens without it.
    bool notify = s.notify;
    s.notify = false;
    PlatMenuLayout layout = PlatLayoutPopup(owner, menu);
    POINT at{x, y};
    if (flags & TPM_CENTERALIGN) at.x -= layout.size.cx / 2;
    else if (flags & TPM_RIGHTALIGN) at.x -= layout.size.cx;
    if (flags & TPM_VCENTERALIGN) at.y -= layout.size.cy / 2;
    else if (flags & TPM_BOTTOMALIGN) at.y -= layout.size.cy;
    RECT exclude{0, 0, 0, 0};
    if (params && params->cbSize >= sizeof(TPMPARAMS)) exclude = params->rcExclude;
    if (!IsRectEmpty(&exclude)) {
      RECT box{at.x, at.y, at.x + layout.size.cx, at.y + layout.size.cy}, overlap;
      if (IntersectRect(&overlap, &box, &exclude)) {
        if (flags & TPM_VERTICAL) at.y = exclude.bottom;
        else at.x = exclude.right;
      }
    }
    OpenPopup(s, menu, at, IsRectEmpty(&exclude) ? nullptr : &exclude, (flags & TPM_VERTICAL) != 0, 0);
    s.notify = notify;
    command = Run(s, true);
  }
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(command);
  Deliver(s, command);
  return TRUE;
}

extern "C" BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

extern "C" BOOL EndMenu() {
  Session* s = t_session;
  if (!s) return FALSE;
  Dismiss(*s);
  PostMessageW(s->tracker, WM_NULL, 0, 0);
  return TRUE;
}

extern "C" BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT item, LPRECT rect) {
  if (!rect) return FALSE;
  if (Session* s = t_session)
    for (const Level& l : s->levels)
      if (l.menu == menu && item < l.layout.items.size()) {
        *rect = ItemOnScreen(l, static_cast<int>(item));
        return TRUE;
      }
  if (!hwnd || GetMenu(hwnd) != menu) return FALSE;
  Level bar;
  bar.layout = PlatMenuBarLayout(hwnd, &bar.origin);
  if (item >= bar.layout.items.size()) return FALSE;
  *rect = ItemOnScreen(bar, static_cast<int>(item));
  return TRUE;
}
