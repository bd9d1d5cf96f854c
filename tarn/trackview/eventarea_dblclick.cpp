// The double-click time selection: a double-click on a track row selects
// the span of the event under it (or the piece between the segment
// boundaries around it), and dragging on extends the selection from
// segment boundary to segment boundary.
#include <algorithm>

#include "project/project.h"
#include "tarnk/core/containers/list.h"
#include "platform/window/input.h"
#include "tarnk/core/ui/uicursor.h"
#include "tracks/event.h"
#include "tracks/segments.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"

namespace {

constexpr DWORD kDblSelLoopFollows = 0x20u;
constexpr DWORD kDblSelMoving = 0x60u;
constexpr DWORD kDblSelDone = 0x61u;
constexpr int kDblSelCursor = 13;
constexpr DWORD kDblSelPressDoubled = 0x20000u;

LONGLONG DblSel_ProjectEnd(const tKVTRACKVIEW* view) {
  return view->project ? Project_GetLengthTicks(view->project) : view->projectEnd;
}

}  // namespace

LONGLONG Track_StepSegmentBoundary(const tKVTRACKVIEW* view, int row, LONGLONG time, int count) {
  const LONGLONG fallback = count >= 0 ? DblSel_ProjectEnd(view) : 0;
  const tKVTRACK* track = row >= 0 && row < static_cast<int>(view->rows.size()) ? TrackView_GetRowTrack(view, row)
                                                                                : nullptr;
  // The engine's pieces: events, gaps and the ramps at event edges.
  const tKVLIST* list = track ? track->segments : nullptr;
  if (!list || list->count == 0 || count == 0) return fallback;
  const auto* seg = static_cast<const tKVSEGMENT*>(list->items);
  const LONG n = list->count;
  // The first segment starting after the time.
  const LONG after = static_cast<LONG>(
      std::upper_bound(seg, seg + n, time, [](LONGLONG t, const tKVSEGMENT& s) { return t < s.startTick; }) - seg);
  if (count > 0) {
    const LONG at = after + count - 1;
    if (at >= n) return fallback;
    return std::min(seg[at].startTick, fallback);
  }
  // The last segment starting before the time, then |count| - 1 further back.
  const LONG before = static_cast<LONG>(
      std::lower_bound(seg, seg + n, time, [](const tKVSEGMENT& s, LONGLONG t) { return s.startTick < t; }) - seg) - 1;
  const LONG at = before + count + 1;
  if (before < 0 || at < 0) return 0;
  return std::max(seg[at].startTick, fallback);
}

void TrackView_DoubleClickSelect(tKVTRACKVIEW* view, WPARAM, int x, int) {
  view->state |= KVTVS_SELDRAG | KVTVS_SELDRAGGRID;
  view->savedLoopStart = view->loopStart;
  view->savedLoopLength = view->loopLength;
  view->barDragCode = 0;
  view->dragMode = KVTVDRAG_DOUBLECLICK;
  if (!(view->state & kDblSelPressDoubled) && view->window) SetCursor(KvGetUICursor(kDblSelCursor));
  view->anchorTime = TrackView_TimeAtX(view, x);
  LONGLONG start = 0, end = 0;
  if (view->hit.event) {
    start = view->hit.event->start;
    end = Event_GetEnd(view->hit.event);
  } else {
    start = Track_StepSegmentBoundary(view, view->hit.rowIndex, view->anchorTime, -1);
    end = Track_StepSegmentBoundary(view, view->hit.rowIndex, view->anchorTime, 1);
  }
  // The press's span stays inside the selection however the drag goes.
  view->dragMin = start;
  view->dragMax = end;
  TrackView_SetCursorAndSelection(view, start, end - start, kDblSelLoopFollows);
}

void TrackView_DoubleClickDragTo(tKVTRACKVIEW* view, int x, BOOL finished) {
  const LONGLONG t = TrackView_TimeAtX(view, x);
  const int direction = t >= view->anchorTime ? -1 : 1;
  const int row = view->hit.rowIndex;
  const LONGLONG a = Track_StepSegmentBoundary(view, row, view->anchorTime, direction);
  const LONGLONG b = Track_StepSegmentBoundary(view, row, t, -direction);
  const LONGLONG start = std::min({a, b, view->dragMin});
  const LONGLONG end = std::max({a, b, view->dragMax});
  TrackView_SetCursorAndSelection(view, start, end - start, finished ? kDblSelDone : kDblSelMoving);
}
