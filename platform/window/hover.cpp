// Mouse hover: after TrackMouseEvent(TME_HOVER) a window gets one
// WM_MOUSEHOVER once the cursor has rested within a small rectangle over
// its client area for the hover time (platform clock). Moving out of the
// rectangle starts the rest anew; leaving the window ends the tracking.
#include "platform/window/hover_internal.h"

#include "platform/threads/clock.h"
#include "platform/window/input_state.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/rect.h"
#include "platform/window/wnd.h"

namespace {

// An id no window's own timers use; its WM_TIMER goes to the procedure
// below, not to the window.
constexpr UINT_PTR kHoverTimer = 0xFFFFFFF1u;

// Guarded by the window lock.
struct Hover {
  HWND wnd = nullptr;
  UINT ms = 0;
  RECT rect{};        // screen; the cursor rests while inside it
  int64_t start = 0;  // when the rest began (ms)
} g_hover;

UINT Metric(UINT action, UINT fallback) {
  UINT v = fallback;
  SystemParametersInfoW(action, 0, &v, 0);
  return v;
}

void RestAt(POINT p) {
  int w = static_cast<int>(Metric(SPI_GETMOUSEHOVERWIDTH, 4));
  int h = static_cast<int>(Metric(SPI_GETMOUSEHOVERHEIGHT, 4));
  g_hover.rect = RECT{p.x - w / 2, p.y - h / 2, p.x + (w + 1) / 2, p.y + (h + 1) / 2};
  g_hover.start = Plat_NowMs();
}

// Window lock held: whether a screen point is over the window's client area.
bool OverClient(HWND hwnd, POINT p) {
  PlatWndRef w = PlatWndGet(hwnd);
  if (!w || PlatWindowAtPoint(p) != hwnd) return false;
  POINT o = PlatClientToScreenOrigin(*w);
  RECT c{o.x, o.y, o.x + (w->client.right - w->client.left), o.y + (w->client.bottom - w->client.top)};
  return PtInRect(&c, p) != FALSE;
}

void CALLBACK HoverTimer(HWND hwnd, UINT, UINT_PTR, DWORD) {
  POINT at;
  WPARAM keys;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    if (g_hover.wnd != hwnd) {
      KillTimer(hwnd, kHoverTimer);
      return;
    }
    int64_t due = g_hover.start + g_hover.ms, now = Plat_NowMs();
    if (now < due) {
      // The cursor moved meanwhile: the rest is not long enough yet.
      SetTimer(hwnd, kHoverTimer, static_cast<UINT>(due - now), HoverTimer);
      return;
    }
    g_hover.wnd = nullptr;
    at = PlatInput().cursor;
    keys = PlatMouseKeys();
  }
  KillTimer(hwnd, kHoverTimer);
  ScreenToClient(hwnd, &at);
  PostMessageW(hwnd, WM_MOUSEHOVER, keys, MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
}

}  // namespace

void PlatHoverCancel(HWND hwnd) {
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    if (g_hover.wnd != hwnd) return;
    g_hover.wnd = nullptr;
  }
  KillTimer(hwnd, kHoverTimer);
}

bool PlatHoverStart(HWND hwnd, DWORD ms) {
  if (ms == HOVER_DEFAULT) ms = Metric(SPI_GETMOUSEHOVERTIME, 400);
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    g_hover.wnd = hwnd;
    g_hover.ms = ms;
    RestAt(PlatInput().cursor);
  }
  if (SetTimer(hwnd, kHoverTimer, ms, HoverTimer)) return true;
  // Another thread's window: its hover cannot be timed from here.
  PlatHoverCancel(hwnd);
  return false;
}

HWND PlatHoverWindow(DWORD* ms) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  if (ms) *ms = g_hover.wnd ? g_hover.ms : 0;
  return g_hover.wnd;
}

void PlatHoverCursorMoved(POINT p) {
  if (!g_hover.wnd) return;
  // Away from the window: no hover; its timer finds nothing to do.
  if (!OverClient(g_hover.wnd, p)) {
    g_hover.wnd = nullptr;
    return;
  }
  if (!PtInRect(&g_hover.rect, p)) RestAt(p);
}

void PlatHoverForget(HWND hwnd) {
  if (g_hover.wnd && (g_hover.wnd == hwnd || IsChild(hwnd, g_hover.wnd))) g_hover.wnd = nullptr;
}
