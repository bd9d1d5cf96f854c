// Mouse capture, keyboard focus and activation.
#include "platform/lasterror.h"
#include "platform/window/caret_internal.h"
#include "platform/window/hover_internal.h"
#include "platform/window/input.h"
#include "platform/window/input_state.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"

namespace {

// The window itself or a descendant at any depth. A null `h` is never within anything, so callers
// can pass an empty capture or focus slot unchecked.
bool Within(HWND h, HWND root) { return h && (h == root || IsChild(root, h)); }

}  // namespace

// Null clears the capture. The slot is swapped under the lock, but the old holder is told only
// after this function has let go of it, so its handler does not run under this hold. A null return
// means either that nothing held the capture or that the handle was bad.
extern "C" HWND SetCapture(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    if (hwnd && !PlatWndCheck(hwnd)) return nullptr;
    old = PlatInput().capture;
    PlatInput().capture = hwnd;
  }
  if (old && old != hwnd) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

extern "C" BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    old = PlatInput().capture;
    PlatInput().capture = nullptr;
  }
  if (old) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

extern "C" HWND GetCapture() {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  return PlatInput().capture;
}

HWND PlatActiveWindow() {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  return PlatInput().active;
}

// The new active window is stored before any message goes out. A handler that sets the focus
// inside `top` therefore finds it already active and does not start a second activation, and a
// repeated call for the same window returns at once.
void PlatActivate(HWND top, UINT how) {
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatInputState& s = PlatInput();
    if (s.active == top) return;
    old = s.active;
    s.active = top;
  }
  if (old && IsWindow(old)) {
    SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
    SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0), reinterpret_cast<LPARAM>(top));
    // WM_ACTIVATEAPP marks only the change between some active window and none. Going from A to B
    // sends none; A to null sends FALSE to A, and null to B sends TRUE to B.
    if (!top) SendMessageW(old, WM_ACTIVATEAPP, FALSE, 0);
  }
  if (top) {
    if (!old) SendMessageW(top, WM_ACTIVATEAPP, TRUE, 0);
    PlatRaiseWindow(top);
    PlatBackendWindowChanged(top);
    SendMessageW(top, WM_NCACTIVATE, TRUE, 0);
    SendMessageW(top, WM_ACTIVATE, MAKEWPARAM(how, IsIconic(top) ? 1 : 0), reinterpret_cast<LPARAM>(old));
  } else {
    // With nothing active nothing keeps the focus. SetFocus(nullptr) skips its activation step, so
    // this does not recurse.
    SetFocus(nullptr);
  }
}

extern "C" HWND SetActiveWindow(HWND hwnd) {
  HWND old = PlatActiveWindow();
  if (hwnd) {
    PlatWndRef w = PlatWndCheck(hwnd);
    if (!w) return nullptr;
    hwnd = PlatTopLevelOf(hwnd);
  }
  PlatActivate(hwnd, WA_ACTIVE);
  return old;
}

extern "C" HWND GetActiveWindow() { return PlatActiveWindow(); }
// SetActiveWindow returns the previous window, which is null when nothing was active before; the
// second test tells that success from a failure.
extern "C" BOOL SetForegroundWindow(HWND hwnd) { return SetActiveWindow(hwnd) || GetActiveWindow() == hwnd; }
extern "C" HWND GetForegroundWindow() { return PlatActiveWindow(); }

extern "C" HWND SetFocus(HWND hwnd) {
  HWND old;
  if (hwnd) {
    PlatWndRef w = PlatWndCheck(hwnd);
    if (!w) return nullptr;
    if (w->style & WS_DISABLED) return nullptr;
    HWND top = PlatTopLevelOf(hwnd);
    if (top != PlatActiveWindow()) PlatActivate(top, WA_ACTIVE);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    // Read only after the activation above, whose handlers may have moved the focus already, even
    // to `hwnd` itself. In that case there is nothing left to announce.
    old = PlatInput().focus;
    if (old == hwnd) return old;
    PlatInput().focus = hwnd;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The killed window may have moved the focus on; only a focus still ours
  // is announced.
  if (hwnd && GetFocus() == hwnd) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

extern "C" HWND GetFocus() {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  return PlatInput().focus;
}

// Clears a departing window and its descendants out of the input state. The slots are copied under
// the lock and acted on afterwards, because giving up capture, focus or activation sends messages.
// It relies on IsChild and GetParent, so the window must still have its place in the tree.
void PlatInputForget(HWND hwnd) {
  HWND capture, focus, active;
  PlatCaretForget(hwnd);
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatInputState& s = PlatInput();
    capture = s.capture;
    focus = s.focus;
    active = s.active;
    if (Within(s.tracked, hwnd)) s.tracked = nullptr;
    PlatHoverForget(hwnd);
    if (Within(s.lastDownWnd, hwnd)) s.lastDownWnd = nullptr;
  }
  if (Within(capture, hwnd)) ReleaseCapture();
  if (Within(focus, hwnd)) {
    // The focus goes back to the parent of a child, else nowhere.
    HWND parent = GetParent(hwnd);
    PlatWndRef w = PlatWndGet(hwnd);
    // GetParent can also return the owner of a popup, so the style decides: only a real child
    // hands the focus to its parent.
    SetFocus(w && (w->style & WS_CHILD) ? parent : nullptr);
  }
  if (active == hwnd) PlatActivate(PlatNextActive(hwnd), WA_ACTIVE);
}

HWND PlatNextActive(HWND leaving) {
  // The owner takes over, else the next visible top-level window. An owner
  // still disabled by a modal loop is passed over: it could not take the
  // focus, and the loop's end activates it once it is enabled again.
  PlatWndRef w = PlatWndGet(leaving);
  if (HWND owner = w ? w->owner : nullptr) {
    PlatWndRef o = PlatWndGet(owner);
    if (o && !o->destroying && !(o->style & WS_DISABLED)) return owner;
  }
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  // The first child of the desktop that is visible, enabled and not being destroyed wins. If there
  // is none, the null result makes PlatActivate clear the focus too.
  for (HWND h : PlatWndGet(PlatDesktop())->children) {
    PlatWndRef t = PlatWndGet(h);
    if (h != leaving && t && (t->style & WS_VISIBLE) && !(t->style & WS_DISABLED) && !t->destroying) return h;
  }
  return nullptr;
}

// Unlike PlatInputForget, the focus goes nowhere instead of to the parent, and the active window
// stays as it is.
void PlatInputDisabled(HWND hwnd) {
  HWND capture = GetCapture(), focus = GetFocus();
  if (Within(capture, hwnd)) ReleaseCapture();
  if (Within(focus, hwnd)) SetFocus(nullptr);
}
