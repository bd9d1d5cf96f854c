// Edge auto-scroll: while a drag holds the mouse outside an inner
// rectangle the view scrolls by itself, faster the farther out and, on the
// right, the longer the mouse stays there. Steps run from the message
// loop's idle callback, so any message ends a step at once.
#include <algorithm>

#include "tarnk/core/startup/timebase.h"
#include "trackview/trackview.h"

namespace {

constexpr int kTvAutoPeriod = 240;
// With speed 100 and 20 ms since the last step, the factor is 20 * 100 / 2000 = 1 pixel per pixel
// outside, or 0.25 with the slow divisor.
constexpr double kTvAutoDivisor = 2000.0, kTvAutoSlowDivisor = 8000.0;
// The acceleration on the right edge grows from 300 ms to 6 s in the band.
constexpr DWORD kTvAutoAccelFrom = 300, kTvAutoAccelTo = 6000;
constexpr double kTvAutoAccelCap = 30.0;
// The mouse-button and modifier bits handed to the pane with each step.
constexpr WPARAM kTvAutoLeft = 1, kTvAutoRight = 2, kTvAutoShift = 4, kTvAutoCtrl = 8, kTvAutoMiddle = 0x10;

DWORD TvAuto_Now() {
  const tKVTVSERVICES& s = TrackView_Services();
  return s.millisec ? s.millisec() : KvGetMillisec();
}

// The guard keeps a view that installed nothing from clearing the idle callback.
void TvAuto_Remove(tKVTRACKVIEW* view) {
  if (!view->autoInstalled) return;
  view->autoInstalled = FALSE;
  if (TrackView_Services().setIdleCallback) TrackView_Services().setIdleCallback(nullptr, nullptr);
}

// No mouse message accompanies an idle step, so the buttons are polled; the high bit of
// GetKeyState means the key is down.
WPARAM TvAuto_Buttons() {
  WPARAM bits = 0;
  if (GetKeyState(VK_LBUTTON) & 0x8000) bits |= kTvAutoLeft;
  if (GetKeyState(VK_RBUTTON) & 0x8000) bits |= kTvAutoRight;
  if (GetKeyState(VK_SHIFT) & 0x8000) bits |= kTvAutoShift;
  if (GetKeyState(VK_CONTROL) & 0x8000) bits |= kTvAutoCtrl;
  if (GetKeyState(VK_MBUTTON) & 0x8000) bits |= kTvAutoMiddle;
  return bits;
}

}  // namespace

void TrackView_StopAutoScroll(tKVTRACKVIEW* view) {
  view->autoFlags &= ~(KVTVAS_NOBLIT | KVTVAS_MIDDLE);
  TvAuto_Remove(view);
}

// Margins may be null and widen the rectangle. Coordinates must be client ones, since the step
// compares them with ScreenToClient results.
void TrackView_StartAutoScroll(tKVTRACKVIEW* view, int x, int y, const RECT* rect, const RECT* margins, DWORD flags) {
  const RECT m = margins ? *margins : RECT{0, 0, 0, 0};
  view->autoInner = RECT{rect->left - m.left, rect->top - m.top, rect->right + m.right, rect->bottom + m.bottom};
  if (x >= view->autoInner.left && x < view->autoInner.right && y >= view->autoInner.top && y < view->autoInner.bottom) {
    TrackView_StopAutoScroll(view);
    return;
  }
  DWORD word = flags & 0x1F;
  if (flags & 0x20) word |= KVTVAS_PASTEND;
  if (flags & 0x40) word |= KVTVAS_MIDDLE;
  if (flags & 0x80) word |= KVTVAS_NOACCEL;
  // The mask clears the bits set from flags but spares 0x20 and everything above 0x1FF, so those
  // survive a repeated call.
  view->autoFlags = (view->autoFlags & ~0x1DFu) | word;
  const tKVTVSERVICES& s = TrackView_Services();
  view->autoSpeed = s.autoScrollSpeed ? s.autoScrollSpeed() : 100;
  view->autoPeriod = kTvAutoPeriod;
  // A repeated call during a scroll refreshes rectangle, flags and speed but keeps the times, so
  // acceleration isn't reset.
  if (view->autoInstalled) return;
  if (!s.setIdleCallback || !s.setIdleCallback(TrackView_AutoScrollStep, view)) return;
  view->autoInstalled = TRUE;
  view->autoLastStep = view->autoEntry = view->autoLastRows = TvAuto_Now();
}

// Returns 1 while scrolling goes on, 0 after a stop or when a message came in.
int TrackView_AutoScrollStep(MSG* msg, void* data) {
  auto* view = static_cast<tKVTRACKVIEW*>(data);
  if (view->state & KVTVS_FASTDRAW) {
    TrackView_StopAutoScroll(view);
    return 0;
  }
  if (msg) {
    // A message ends the step: it goes on to its window untouched.
    if (view->dragMode == 0) TrackView_StopAutoScroll(view);
    if (msg->message == WM_RBUTTONDOWN) view->autoFlags ^= KVTVAS_SLOW;
    return 0;
  }
  POINT p{0, 0};
  GetCursorPos(&p);
  if (view->window) ScreenToClient(view->window, &p);
  const RECT& r = view->autoInner;
  if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
    TrackView_StopAutoScroll(view);
    return 0;
  }
  const DWORD now = TvAuto_Now();
  // No time has passed, so there is nothing to move yet, but the scroll stays alive.
  if (now == view->autoLastStep) return 1;
  const DWORD elapsed = now - view->autoLastStep;
  view->autoLastStep = now;
  const double f = elapsed * static_cast<double>(view->autoSpeed) /
                   ((view->autoFlags & KVTVAS_SLOW) ? kTvAutoSlowDivisor : kTvAutoDivisor);
  int rowStep = 0;
  double g = 0;
  const int above = p.y < r.top ? r.top - p.y : 0, below = p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
  if (view->autoFlags & KVTVAS_ROWS) {
    const int step = std::max(1, view->vWheelStep);
    rowStep = above ? -step : (below ? step : 0);
  } else {
    g = f * (above + below);
  }
  const bool accelerate = !(view->autoFlags & KVTVAS_NOACCEL);
  if (view->autoFlags & KVTVAS_HORIZONTAL) {
    if (p.x < r.left) {
      // At least one pixel, because the later cast to whole pixels would turn -0.6 into 0.
      g = std::min(-(g + f * (r.left - p.x)), -1.0);
      // Restarting the entry time here and in the middle band makes the hold time count from when
      // the mouse passes the right edge.
      if (accelerate) view->autoEntry = now;
    } else if (p.x < r.right) {
      g = 0;
      if (accelerate) view->autoEntry = now;
    } else {
      g += f * (p.x - r.right + 1);
      if (accelerate) {
        const double t = std::clamp<DWORD>(now - view->autoEntry, kTvAutoAccelFrom, kTvAutoAccelTo);
        const double w = std::clamp(g, 0.0, kTvAutoAccelCap);
        // The bonus fades as g nears the cap: g = 6 after 3000 ms adds (10 + 1) * 24 / 30 = 8.8,
        // while g = 30 adds nothing.
        g += (t / kTvAutoAccelFrom + 1) * (kTvAutoAccelCap - w) / kTvAutoAccelCap;
      }
      g = std::max(g, 1.0);
    }
  }
  // Limits: the timeline's start, and its end unless the drag may pass it.
  if (g < 0 && view->visibleStart <= 0) g = 0;
  if (g > 0 && !(view->autoFlags & KVTVAS_PASTEND) && view->visibleStart + view->visibleLength >= view->projectEnd) g = 0;
  // This test comes before the row rate limit, so a row step that is merely waiting doesn't end
  // the scroll.
  if (g == 0 && rowStep == 0) {
    TrackView_StopAutoScroll(view);
    return 0;
  }
  if (view->autoFlags & KVTVAS_REVERSE) g = -g;
  const LONGLONG dt = TrackView_PixelsToTicks(view, static_cast<LONGLONG>(g));
  if (rowStep != 0) {
    // 60000 / 240 gives at least 250 ms between row steps; horizontal movement continues
    // meanwhile.
    if (now - view->autoLastRows < static_cast<DWORD>(60000 / kTvAutoPeriod)) rowStep = 0;
    else view->autoLastRows = now;
  }
  if (dt != 0 || rowStep != 0) {
    TrackView_ScrollBy(view, dt, rowStep);
    tKVTVPANE* pane = view->panes[(view->hotCode >> 16) & 0xF];
    // Sent after scrolling, so the pane can follow the moved content although the mouse itself
    // stood still.
    if (pane->ops && pane->ops->input) pane->ops->input(view, pane, KVTV_INPUT_AUTOSCROLL, TvAuto_Buttons(), MAKELPARAM(p.x, p.y));
    if ((view->autoFlags & KVTVAS_UPDATE) && view->window) UpdateWindow(view->window);
  }
  return 1;
}
