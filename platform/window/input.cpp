// Mouse and keyboard input: injection into the queues, cooking of raw mouse
// messages, key state, the cursor and mouse-leave tracking.
#include "platform/window/input.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/gdi/resimage.h"
#include "platform/lasterror.h"
#include "platform/threads/thread.h"
#include "platform/threads/timeapi.h"
#include "platform/window/backend.h"
#include "platform/window/hover_internal.h"
#include "platform/window/input_state.h"
#include "platform/window/keys_internal.h"
#include "platform/window/menu_internal.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"

// Turns injected mouse and keyboard events into window messages and keeps the state they depend on
// in one object, which is never freed and is guarded by the window lock. The Plat_Inject functions
// update the cursor and asyncKeys at once and queue a raw message for the target window. When its
// thread takes that message, Plat_CookInput brings the second table, keys, up to date and settles
// hit test, activation and double-clicks. So asyncKeys tells what is down now, while keys tells
// what was down as of the last message taken. Where both locks are held, the window lock is taken
// before the dispatch lock.
PlatInputState& PlatInput() {
  static auto* state = new PlatInputState;
  return *state;
}

namespace {

bool Down(const BYTE* keys, int vk) { return (keys[vk] & 0x80) != 0; }

WPARAM MouseKeys(const BYTE* keys) {
  WPARAM w = 0;
  if (Down(keys, VK_LBUTTON)) w |= MK_LBUTTON;
  if (Down(keys, VK_RBUTTON)) w |= MK_RBUTTON;
  if (Down(keys, VK_MBUTTON)) w |= MK_MBUTTON;
  if (Down(keys, VK_XBUTTON1)) w |= MK_XBUTTON1;
  if (Down(keys, VK_XBUTTON2)) w |= MK_XBUTTON2;
  if (Down(keys, VK_SHIFT)) w |= MK_SHIFT;
  if (Down(keys, VK_CONTROL)) w |= MK_CONTROL;
  return w;
}

}  // namespace

// Takes no lock itself, so call it with the window lock held, as the hover timer does.
WPARAM PlatMouseKeys() { return MouseKeys(PlatInput().asyncKeys); }

namespace {

// Bit 0x80 means down and bit 1 is the toggle. From 0x00 a press gives 0x81, the release 0x01, the
// next press 0x80 and its release 0x00. A repeated press while the key is down leaves the toggle
// alone.
void SetKey(BYTE* keys, UINT vk, bool down) {
  if (down) {
    if (!(keys[vk] & 0x80)) keys[vk] ^= 1;  // toggle state flips on each press
    keys[vk] |= 0x80;
  } else {
    keys[vk] &= 0x7F;
  }
  // The generic modifier keys follow their left and right keys.
  auto pair = [&](UINT generic, UINT l, UINT r) {
    // With both Shift keys held, releasing one leaves VK_SHIFT down, because the other still has
    // its 0x80 bit. The generic key's own toggle bit is kept.
    if (vk == l || vk == r) keys[generic] = static_cast<BYTE>((keys[generic] & 1) | ((keys[l] | keys[r]) & 0x80));
  };
  pair(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  pair(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  pair(VK_MENU, VK_LMENU, VK_RMENU);
}

// Right and bottom edges are exclusive: on a screen 800 wide x ends at 799. The std::max keeps the
// upper bound from falling below the lower one, which std::clamp requires, so an empty rectangle
// pins the point to its left or top edge.
void ClipPoint(PlatInputState& s, POINT& p) {
  SIZE screen = Plat_ScreenSize();
  RECT c = s.clipped ? s.clip : RECT{0, 0, screen.cx, screen.cy};
  p.x = std::clamp<LONG>(p.x, c.left, std::max(c.left, c.right - 1));
  p.y = std::clamp<LONG>(p.y, c.top, std::max(c.top, c.bottom - 1));
}

// Both lParam and pt hold screen coordinates here. Plat_CookInput works from pt, which is not cut
// to 16 bits; key and character messages overwrite lParam.
MSG Raw(HWND hwnd, UINT msg, WPARAM wParam, POINT pt) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y));
  m.time = GetTickCount();
  m.pt = pt;
  return m;
}

// The window mouse input goes to: the capture, else the one under the
// cursor. Window lock held.
HWND MouseTarget(PlatInputState& s) { return s.capture ? s.capture : PlatWindowAtPoint(s.cursor); }

// Mouse-leave: the tracked window learns the cursor left its client area.
void CheckLeave(PlatInputState& s, HWND under) {
  if (!s.tracked) return;
  PlatWndRef w = PlatWndGet(s.tracked);
  bool inside = false;
  // Another window under the cursor counts as having left, even if the point lies within the
  // tracked window's client rectangle.
  if (w && under == s.tracked) {
    POINT o = PlatClientToScreenOrigin(*w);
    RECT c{o.x, o.y, o.x + (w->client.right - w->client.left), o.y + (w->client.bottom - w->client.top)};
    inside = s.cursor.x >= c.left && s.cursor.x < c.right && s.cursor.y >= c.top && s.cursor.y < c.bottom;
  }
  if (inside) return;
  HWND left = s.tracked;
  // Tracking is good for one WM_MOUSELEAVE; the window has to ask again. A window that no longer
  // exists is dropped without a message.
  s.tracked = nullptr;
  if (w) PostMessageW(left, WM_MOUSELEAVE, 0, 0);
}

}  // namespace

// Input for a window that is gone, or whose queue has ended, is silently dropped. The queue's
// alive flag is read under the dispatch lock, as are its lists.
void PlatQueuePostInput(HWND hwnd, const MSG& m) {
  PlatWndRef w = PlatWndGet(hwnd);
  if (!w) return;
  PlatMsgQueueRef q = w->queue.lock();
  if (!q) return;
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  if (!q->alive) return;
  // Moves that nobody took yet merge into the newest.
  if (m.message == WM_MOUSEMOVE && !q->input.empty() && q->input.back().message == WM_MOUSEMOVE &&
      q->input.back().hwnd == hwnd) {
    // Only the last entry is replaced, so a button press between two moves keeps both and their
    // order.
    q->input.back() = m;
  } else {
    q->input.push_back(m);
  }
  // The wheel is neither key nor move, so it is signalled as QS_MOUSEBUTTON; WM_CHAR lies in the
  // key range.
  DWORD bit = (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) ? QS_KEY
              : m.message == WM_MOUSEMOVE                          ? QS_MOUSEMOVE
                                                                   : QS_MOUSEBUTTON;
  PlatQueueSignal(*q, bit);
}

void Plat_InjectMouseMove(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatInputState& s = PlatInput();
  POINT p{x, y};
  ClipPoint(s, p);
  // Stored before CheckLeave, which reads the cursor from the state. Leave and hover go by the
  // window really under the cursor, while the move message itself goes to the capture if there is
  // one.
  s.cursor = p;
  HWND under = PlatWindowAtPoint(p);
  CheckLeave(s, under);
  PlatHoverCursorMoved(p);
  HWND target = s.capture ? s.capture : under;
  if (target) PlatQueuePostInput(target, Raw(target, WM_MOUSEMOVE, MouseKeys(s.asyncKeys), p));
}

void Plat_InjectMouseButton(int button, bool down) {
  static const UINT vks[5] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
  static const UINT downs[5] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_XBUTTONDOWN, WM_XBUTTONDOWN};
  if (button < 0 || button > 4) return;
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatInputState& s = PlatInput();
  // The table changes before wParam is built, so a left press carries MK_LBUTTON and its release
  // does not.
  SetKey(s.asyncKeys, vks[button], down);
  HWND target = MouseTarget(s);
  if (!target) return;
  WPARAM keys = MouseKeys(s.asyncKeys);
  if (button >= 3) keys = MAKEWPARAM(static_cast<WORD>(keys), button == 3 ? XBUTTON1 : XBUTTON2);
  // Each button's up message is its down message plus one.
  PlatQueuePostInput(target, Raw(target, downs[button] + (down ? 0 : 1), keys, s.cursor));
}

void Plat_InjectMouseWheel(int delta) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatInputState& s = PlatInput();
  HWND target = s.focus ? s.focus : MouseTarget(s);
  if (!target) return;
  MSG m = Raw(target, WM_MOUSEWHEEL, 0, s.cursor);
  // The signed delta travels in the high word: -120 becomes 0xFF88.
  m.wParam = MAKEWPARAM(static_cast<WORD>(MouseKeys(s.asyncKeys)), static_cast<WORD>(static_cast<SHORT>(delta)));
  PlatQueuePostInput(target, m);
}

void Plat_InjectKey(UINT vk, bool down) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatInputState& s = PlatInput();
  vk &= 0xFF;
  // Read before SetKey overwrites it; it becomes bit 30, which tells a repeat from a first press.
  bool was = Down(s.asyncKeys, static_cast<int>(vk));
  SetKey(s.asyncKeys, vk, down);
  HWND target = s.focus ? s.focus : s.active;
  if (!target) return;
  bool extended = false;
  UINT scan = PlatScanOf(vk, &extended);
  // Read after SetKey, so releasing Alt itself has bit 29 clear. The test on the Alt key codes
  // below still makes that release a system key.
  bool alt = Down(s.asyncKeys, VK_MENU);
  // Alt makes keys "system" keys unless Ctrl is held too.
  // F10 is a system key too: it enters the menu bar.
  bool sys = (alt && !Down(s.asyncKeys, VK_CONTROL)) || (vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU) ||
             vk == 0x79;
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // Repeat count 1 sits in the low word, the scan code from bit 16, then the flags. For scan code
  // 0x1E a first press without Alt gives 0x001E0001 and its release 0xC01E0001.
  DWORD lp = 1u | (scan << 16) | (extended ? 1u << 24 : 0) | (alt ? 1u << 29 : 0) | (was ? 1u << 30 : 0) |
             (down ? 0 : 1u << 31);
  // Key messages name the modifier, not its side (the side is in the key
  // state and the extended bit).
  UINT named = vk;
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) named = VK_SHIFT;
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) named = VK_CONTROL;
  if (vk == VK_LMENU || vk == VK_RMENU) named = VK_MENU;
  MSG m = Raw(target, msg, named, s.cursor);
  // Going through LONG sign-extends the value where LPARAM is wider, so a release is negative
  // there too.
  m.lParam = static_cast<LPARAM>(static_cast<LONG>(lp));
  PlatQueuePostInput(target, m);
}

// Touches neither key table: only the character is queued, with a repeat count of 1 and no scan
// code.
void Plat_InjectChar(WCHAR ch) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatInputState& s = PlatInput();
  HWND target = s.focus ? s.focus : s.active;
  if (!target) return;
  MSG m = Raw(target, WM_CHAR, ch, s.cursor);
  m.lParam = 1;
  PlatQueuePostInput(target, m);
}

// The move comes first because the button calls pick their target from the stored cursor.
void Plat_InjectClick(int x, int y, int button) {
  Plat_InjectMouseMove(x, y);
  Plat_InjectMouseButton(button, true);
  Plat_InjectMouseButton(button, false);
}

// With removed false the message is only being looked at: it is still hit-tested and rewritten,
// but key state, cursor, activation and the double-click record stay as they are. The window lock
// is released before each SendMessageW, since window procedures run there.
bool Plat_CookInput(MSG& m, bool removed) {
  PlatInputState& s = PlatInput();
  if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) {
    // The wParam of WM_CHAR is a character, not a virtual key, so it must not reach the key table.
    if (removed && m.message != WM_CHAR) {
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      SetKey(s.keys, static_cast<UINT>(m.wParam), m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN);
      PlatMenuKeyTaken(m.message, m.wParam);
    }
    return true;
  }
  if (m.message < WM_MOUSEFIRST || m.message > WM_XBUTTONDBLCLK) return true;
  if (removed) {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    // Buttons are taken from the flags the message carried, not from asyncKeys, which may already
    // be ahead. Setting a button to the state it already has changes nothing.
    SetKey(s.keys, VK_LBUTTON, (m.wParam & MK_LBUTTON) != 0);
    SetKey(s.keys, VK_RBUTTON, (m.wParam & MK_RBUTTON) != 0);
    SetKey(s.keys, VK_MBUTTON, (m.wParam & MK_MBUTTON) != 0);
    SetKey(s.keys, VK_XBUTTON1, (m.wParam & MK_XBUTTON1) != 0);
    SetKey(s.keys, VK_XBUTTON2, (m.wParam & MK_XBUTTON2) != 0);
  }
  // The wheel keeps its screen coordinates and needs no hit test.
  if (m.message == WM_MOUSEWHEEL) return true;
  HWND captured;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    captured = s.capture;
  }
  POINT screen = m.pt;
  LRESULT hit = HTCLIENT;
  // The capturing window is not asked: all its mouse input counts as client input, wherever the
  // cursor is.
  if (captured != m.hwnd) {
    const LPARAM at = MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
    hit = SendMessageW(m.hwnd, WM_NCHITTEST, 0, at);
    // A window that answers HTTRANSPARENT passes the mouse to the window
    // beneath it on the same thread.
    std::vector<HWND> through;
    // Each window that answered HTTRANSPARENT is added to the list to look beneath. The size limit
    // ends the search after 32 of them.
    while (hit == HTTRANSPARENT && through.size() < 32) {
      through.push_back(m.hwnd);
      HWND below = PlatWindowAtPointBeneath(screen, through);
      if (!below || GetWindowThreadProcessId(below, nullptr) != GetWindowThreadProcessId(m.hwnd, nullptr)) break;
      m.hwnd = below;
      hit = SendMessageW(m.hwnd, WM_NCHITTEST, 0, at);
    }
  }
  const bool press = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN ||
                     m.message == WM_XBUTTONDOWN;
  if (removed && (m.message == WM_MOUSEMOVE || press) && captured != m.hwnd)
    SendMessageW(m.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m.hwnd), MAKELPARAM(static_cast<WORD>(hit), m.message));
  if (removed && press) {
    // A click in a window that is not the active one (children never are)
    // asks it whether to activate its top-level window and whether the
    // click is to be thrown away.
    HWND top = PlatTopLevelOf(m.hwnd);
    if (top && m.hwnd != GetActiveWindow()) {
      LRESULT ma = SendMessageW(m.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                MAKELPARAM(static_cast<WORD>(hit), m.message));
      // Any answer other than the two that refuse activates the window. IsWindow is asked again
      // because the handler may have destroyed it.
      if (ma != MA_NOACTIVATE && ma != MA_NOACTIVATEANDEAT && top != GetActiveWindow() && IsWindow(top))
        PlatActivate(top, WA_CLICKACTIVE);
      // Leaves before the double-click record below, so an eaten click never counts as the first
      // half of a double-click.
      if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT) return false;
    }
  }
  bool dbl = false;
  if (press && removed) {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef w = PlatWndGet(m.hwnd);
    // Outside the client area double-clicks are always recognised; inside, the window class must
    // ask for them with CS_DBLCLKS.
    bool wants = hit != HTCLIENT || (w && (w->cls->style & CS_DBLCLKS));
    // The unsigned time difference stays right when the tick count wraps. The distance allowed is
    // half the metric to each side, so a width of 4 accepts up to 2 pixels left or right.
    if (wants && s.lastDownWnd == m.hwnd && s.lastDownMsg == m.message && s.lastDownButton == HIWORD(m.wParam) &&
        m.time - s.lastDownTime <= s.doubleClickMs &&
        std::abs(screen.x - s.lastDownPt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
        std::abs(screen.y - s.lastDownPt.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2) {
      dbl = true;
      // Forgetting the press makes a third quick click a plain press again instead of a second
      // double-click.
      s.lastDownWnd = nullptr;
    } else {
      s.lastDownWnd = m.hwnd;
      s.lastDownMsg = m.message;
      s.lastDownButton = HIWORD(m.wParam);
      s.lastDownTime = m.time;
      s.lastDownPt = screen;
    }
  }
  if (dbl) m.message += 2;  // WM_xBUTTONDOWN -> WM_xBUTTONDBLCLK
  if (hit == HTCLIENT) {
    POINT c = screen;
    ScreenToClient(m.hwnd, &c);
    // Under capture the point may lie outside the window. A cursor 10 pixels left of the client
    // area gives x = -10, stored as 0xFFF6, so readers must treat the words as signed.
    m.lParam = MAKELPARAM(static_cast<WORD>(c.x), static_cast<WORD>(c.y));
  } else {
    // Must be read before the message number is shifted and wParam replaced by the hit code.
    const WORD xbutton = m.message >= WM_XBUTTONDOWN ? HIWORD(m.wParam) : 0;
    // Non-client messages run parallel to the client ones, 0x160 lower: WM_LBUTTONDOWN 0x201
    // becomes 0xA1. Their lParam stays in screen coordinates.
    m.message -= WM_MOUSEMOVE - WM_NCMOUSEMOVE;
    m.wParam = xbutton ? MAKEWPARAM(static_cast<WORD>(hit), xbutton) : static_cast<WPARAM>(hit);
  }
  return true;
}

// A down key gives a negative result and the low bit is the toggle: 0x81 in the table returns
// 0x8001. It follows the messages taken so far, not the keys held at this moment.
extern "C" SHORT GetKeyState(int vk) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  BYTE k = PlatInput().keys[vk & 0xFF];
  return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

// Reads the live table and reports only whether the key is down; the low bit stays 0.
extern "C" SHORT GetAsyncKeyState(int vk) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  return (PlatInput().asyncKeys[vk & 0xFF] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

extern "C" BOOL GetKeyboardState(BYTE* state) {
  if (!state) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  std::copy(PlatInput().keys, PlatInput().keys + 256, state);
  return TRUE;
}

// The buffer must hold 256 bytes. Only the message-time table is replaced, so GetAsyncKeyState
// does not see the change.
extern "C" BOOL SetKeyboardState(const BYTE* state) {
  if (!state) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  std::copy(state, state + 256, PlatInput().keys);
  return TRUE;
}

extern "C" BOOL TranslateMessage(const MSG* m) {
  if (!m || (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN)) return FALSE;
  bool shift, caps, ctrl, alt;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    const BYTE* k = PlatInput().keys;
    shift = Down(k, VK_SHIFT);
    caps = (k[VK_CAPITAL] & 1) != 0;
    ctrl = Down(k, VK_CONTROL);
    alt = Down(k, VK_MENU);
  }
  // Ctrl counts only without Alt, so Ctrl+Alt combinations are not looked up as control
  // characters.
  WCHAR ch = PlatCharOf(static_cast<UINT>(m->wParam), shift, caps, ctrl && !alt);
  if (!ch) return FALSE;
  PlatWndRef w = PlatWndGet(m->hwnd);
  // Without a window the character goes to the calling thread's own queue.
  PlatMsgQueueRef q = w ? w->queue.lock() : PlatQueueCurrent();
  if (!q) return FALSE;
  MSG c = *m;
  c.message = m->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  c.wParam = ch;
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  // The character comes next, before anything posted earlier.
  q->posted.push_front(c);
  PlatQueueSignal(*q, QS_POSTMESSAGE);
  return TRUE;
}

extern "C" BOOL TrackMouseEvent(LPTRACKMOUSEEVENT tme) {
  if (!tme || tme->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (tme->dwFlags & TME_QUERY) {
    DWORD hoverMs = 0;
    HWND hover = PlatHoverWindow(&hoverMs);
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatInputState& s = PlatInput();
    tme->dwFlags = s.tracked ? s.trackFlags : 0;
    tme->hwndTrack = s.tracked;
    // The structure has room for one window, so hover is reported only if no leave is tracked or
    // both concern the same window.
    if (hover && (!s.tracked || s.tracked == hover)) {
      tme->dwFlags |= TME_HOVER;
      tme->hwndTrack = hover;
      tme->dwHoverTime = hoverMs;
    }
    return TRUE;
  }
  if (tme->dwFlags & TME_CANCEL) {
    if (tme->dwFlags & TME_HOVER) PlatHoverCancel(tme->hwndTrack);
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatInputState& s = PlatInput();
    // A cancel for a window other than the tracked one leaves the tracking in place.
    if ((tme->dwFlags & TME_LEAVE) && s.tracked == tme->hwndTrack) s.tracked = nullptr;
    return TRUE;
  }
  if (!PlatWndCheck(tme->hwndTrack)) return FALSE;
  // Hover starts first, so if it fails the leave tracking is still as it was. A request for hover
  // alone returns below without touching it either.
  if ((tme->dwFlags & TME_HOVER) && !PlatHoverStart(tme->hwndTrack, tme->dwHoverTime)) return FALSE;
  if (!(tme->dwFlags & TME_LEAVE)) return TRUE;
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatInputState& s = PlatInput();
  s.tracked = tme->hwndTrack;
  s.trackFlags = tme->dwFlags & (TME_LEAVE | TME_NONCLIENT);
  // Outside the window already: the leave comes at once.
  CheckLeave(s, PlatWindowAtPoint(s.cursor));
  return TRUE;
}

extern "C" UINT GetDoubleClickTime() {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  return PlatInput().doubleClickMs;
}

extern "C" BOOL SetDoubleClickTime(UINT ms) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  // Zero restores the default of 500 ms.
  PlatInput().doubleClickMs = ms ? ms : 500;
  return TRUE;
}

// The cursor ---------------------------------------------------------------

extern "C" BOOL GetCursorPos(LPPOINT pt) {
  if (!pt) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  *pt = PlatInput().cursor;
  return TRUE;
}

// Acts like a real move: the point is clipped, leave and hover are checked, and a WM_MOUSEMOVE is
// queued for the target.
extern "C" BOOL SetCursorPos(int x, int y) {
  Plat_InjectMouseMove(x, y);
  return TRUE;
}

extern "C" BOOL ClipCursor(const RECT* rect) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatInputState& s = PlatInput();
  s.clipped = rect != nullptr;
  if (rect) {
    s.clip = *rect;
    // Pulls the cursor into the new rectangle at once, without queuing a move.
    ClipPoint(s, s.cursor);
  }
  return TRUE;
}

extern "C" BOOL GetClipCursor(LPRECT rect) {
  if (!rect) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatInputState& s = PlatInput();
  SIZE screen = Plat_ScreenSize();
  *rect = s.clipped ? s.clip : RECT{0, 0, screen.cx, screen.cy};
  return TRUE;
}

extern "C" HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  HCURSOR old = PlatInput().current;
  PlatInput().current = cursor;
  return old;
}

extern "C" HCURSOR GetCursor() {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  return PlatInput().current;
}

// The system's cursors are known by their ids; a module's own cursors are
// read from its resources as shared images that stay for the process.
extern "C" HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (instance) return static_cast<HCURSOR>(LoadImageW(instance, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  if (!IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // A system cursor's handle is its id with bit 16 set, which keeps it non-null and apart from
  // bare ids: 32512 (0x7F00) becomes 0x17F00.
  return reinterpret_cast<HCURSOR>(reinterpret_cast<ULONG_PTR>(name) | 0x10000);
}

// Calls add up: after two hides it takes two shows to get back. The result is the count after the
// change.
extern "C" int ShowCursor(BOOL show) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  return PlatInput().showCount += show ? 1 : -1;
}

// Nothing to free: handles from LoadCursorW are either marked ids or shared images that stay
// loaded.
extern "C" BOOL DestroyCursor(HCURSOR) { return TRUE; }
