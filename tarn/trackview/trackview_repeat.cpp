// The view's repeat timer: held buttons of its panes step again and again
// while the mouse stays down. One timer per view (id 2); the tick it calls
// is stored with it.
#include "platform/window.h"
#include "trackview/scrollbar.h"

namespace {
constexpr UINT_PTR kTvRepeatTimerId = 2;
}  // namespace

void TrackView_StartRepeatTimer(tKVTRACKVIEW* view, void (*tick)(tKVTRACKVIEW* view), UINT period, UINT firstDelay) {
  if (view->repeatTimer) return;
  view->repeatPeriod = period ? period : KVSB_REPEAT_MS;
  view->repeatTick = tick;
  view->repeatFirstDelay = firstDelay != 0;
  if (view->window) view->repeatTimer = SetTimer(view->window, kTvRepeatTimerId, firstDelay ? firstDelay : view->repeatPeriod, nullptr);
  TrackView_InvalidateAll(view, 0);
}

BOOL TrackView_StopRepeatTimer(tKVTRACKVIEW* view) {
  BOOL killed = FALSE;
  if (view->repeatTimer && view->window) killed = KillTimer(view->window, view->repeatTimer);
  view->repeatTimer = 0;
  view->repeatPeriod = 0;
  view->repeatTick = nullptr;
  view->repeatFirstDelay = FALSE;
  return killed;
}

BOOL TrackView_RepeatTimerFired(tKVTRACKVIEW* view) {
  if (!view->repeatTick || !view->repeatTimer) return FALSE;
  if (view->repeatFirstDelay && view->window) {
    // After the first delay the timer runs at its period.
    view->repeatFirstDelay = FALSE;
    SetTimer(view->window, view->repeatTimer, view->repeatPeriod, nullptr);
  }
  view->repeatTick(view);
  return TRUE;
}
