// The Draw tool: a press on an empty part of a track row and a drag draws
// a new event between the press and the mouse, inside the gap it started
// in, as one undo step. Every other input is the event area's own.
#include <algorithm>

#include "docked/eventprops/eventprops.h"
#include "docked/groovepool.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "tarnk/core/containers/list.h"
#include "tracks/event.h"
#include "tracks/groove_region.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"

namespace {

constexpr DWORD kEvDrawUndo = 68;
constexpr DWORD kEvDrawTrackRebuild = 0x200000u | 0x40000u;
constexpr DWORD kEvDrawCursorFlags = 0x9u;
constexpr LONGLONG kEvDrawNoLimit = 1LL << 61;

// The grid position before (or after) a time with snapping on.
LONGLONG EvDraw_Snap(tKVTRACKVIEW* view, LONGLONG t, bool forward) {
  if (!EventArea_SnapOn()) return t;
  const LONGLONG snapped = TrackView_SnapTickToGrid(view, t);
  const auto grid = static_cast<LONGLONG>(view->gridInterval);
  if (forward && snapped < t) return grid > 0 ? TrackView_SnapDown(t, view) + grid : t;
  if (!forward && snapped > t) return TrackView_SnapDown(t, view);
  return snapped;
}

// The gap around a tick: the end of the last event ending at or before it
// and the start of the first event starting after it.
void EvDraw_Gap(const tKVTRACK* track, const tKVEVENT* except, LONGLONG t, LONGLONG* low, LONGLONG* high) {
  *low = 0;
  *high = kEvDrawNoLimit;
  for (LONG i = 0, n = track->events ? track->events->count : 0; i < n; ++i) {
    const tKVEVENT* e = static_cast<tKVEVENT**>(track->events->items)[i];
    if (e == except) continue;
    if (e->start > t) {
      *high = std::min(*high, e->start);
      break;
    }
    *low = std::max(*low, Event_GetEnd(e));
  }
}

bool EvDraw_NoEvent(DWORD hit) { return hit == KVTVHIT_ROW || hit == KVTVHIT_NOTHING || hit == 253 || hit == 254; }

}  // namespace

int TrackView_BeginDraw(tKVTRACKVIEW* view, tKVTRACK* track, LONGLONG start, LONGLONG length, WPARAM keys) {
  if (!view->project || !track || !track->events) return 0;
  Undo_Begin(view->project, kEvDrawUndo, u"Draw Event");
  Undo_RecordTrack(view->project, track, kUndoKindTrackEvents, 0);
  const LONGLONG anchor = start;
  length = std::abs(length) < 2 ? 1 : std::abs(length);
  if (!(keys & MK_SHIFT) && EventArea_SnapOn()) {
    const LONGLONG s = EvDraw_Snap(view, start, false);
    const LONGLONG e = EvDraw_Snap(view, s + length, true);
    start = s;
    length = std::max<LONGLONG>(1, e - s);
  }
  view->dragGrab = start - anchor;
  LONGLONG low = 0, high = 0;
  EvDraw_Gap(track, nullptr, start, &low, &high);
  tKVEVENT* e = nullptr;
  if (Track_FindEventAt(track, start) < 0 && low <= start) {
    length = std::min(length, high - start);
    if (length > 0 && SUCCEEDED(Event_Create(&e, view->project, track, start, length, 0)) && e) {
      // One-shot and stretched media end where the media does.
      const LONGLONG most = Event_GetMaxLength(e);
      if (most > 0 && Event_GetLength(e) > most) Event_SetLength(e, most);
    }
  }
  if (!e) {
    Undo_End(view->project, FALSE);
    return 0;
  }
  Undo_MarkChanged(view->project);
  view->editTrack = track;
  view->editEvent = view->hit.event = e;
  view->pressStart = e->start;
  view->pressLength = Event_GetLength(e);
  // The drawn event stays in its gap whichever way the mouse goes.
  view->dragMin = low - e->start;
  view->dragMax = high - e->start;
  view->dragDelta = view->pressLength;
  return 1;
}

void TrackView_DrawUpdate(tKVTRACKVIEW* view, LONGLONG delta, BOOL noSnap) {
  tKVEVENT* e = view->editEvent;
  if (!e) return;
  delta = std::clamp(delta, view->dragMin, view->dragMax);
  const LONGLONG base = view->pressStart;
  LONGLONG start = base, end = base + delta;
  if (delta < 0) {
    start = noSnap ? base + delta : std::max(base + view->dragMin, EvDraw_Snap(view, base + delta, false));
    end = base;
  } else if (!noSnap) {
    end = std::min(base + view->dragMax, EvDraw_Snap(view, end, true));
  }
  LONGLONG length = end - start;
  if (length < 2) length = 1;
  if (start == e->start && length == Event_GetLength(e)) return;
  Event_SetStartAndLength(e, &start, &length, FALSE, nullptr);
  Track_SetFlags(e->track, kEvDrawTrackRebuild, kEvDrawTrackRebuild);
  view->dragDelta = delta;
}

void TrackView_EndDraw(tKVTRACKVIEW* view, BOOL rollBack) {
  TrackView_StopAutoScroll(view);
  if (view->project) Undo_End(view->project, rollBack);
  if (rollBack) {
    view->editEvent = nullptr;
    view->hit.event = nullptr;
    view->hit.eventIndex = -1;
  }
  if (view->editTrack) Track_SetFlags(view->editTrack, 0, 0x40000u);
  TrackView_FreeBackBuffer(view);
}

LRESULT DrawTool_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point) {
  if (code != WM_LBUTTONDOWN && code != WM_LBUTTONDBLCLK) return TrackViewMouse(view, pane, code, keys, point);
  if (view->dragMode != 0) return 0;
  const int x = static_cast<short>(LOWORD(point)), y = static_cast<short>(HIWORD(point));
  const DWORD hit = (pane && pane->ops && pane->ops->hitTest ? pane->ops->hitTest(view, pane, x, y)
                                                             : EventArea_HitTest(view, pane, x, y)) &
                    0xFFFFu;
  // Handles, snap marks and keyframe lanes keep their own drags.
  if (hit == KVTVHIT_FADE || hit == KVTVHIT_SNAPMARK || (hit & KVTVHIT_KINDMASK) == KVTVHIT_ENVELOPE ||
      (hit & KVTVHIT_KINDMASK) == KVTVHIT_KEYFRAME)
    return TrackViewMouse(view, pane, code, keys, point);
  TrackView_MousePress(view, code, x, y);
  // A double-click on an event's body opens its properties.
  if (code == WM_LBUTTONDBLCLK && hit == KVTVHIT_BODY && view->hit.event) {
    EventProps_ShowOrToggle(FALSE);
    return 0;
  }
  // A double-click on a groove strip picks the groove there in the Groove Pool.
  if (code == WM_LBUTTONDBLCLK && hit == KVTVHIT_GROOVE && view->hit.track) {
    const tKVTRACK* track = view->hit.track;
    const LONG at = Track_FindGrooveRegionAt(track, view->anchorTime);
    const tKVGROOVEREGION* region =
        at >= 0 ? static_cast<tKVGROOVEREGION**>(track->grooveRegions->items)[at] : nullptr;
    if (region && region->groove) GroovePool_Show(nullptr, FALSE, region->groove->id);
    return 0;
  }
  const bool ctrl = (keys & MK_CONTROL) != 0, shift = (keys & MK_SHIFT) != 0;
  if (ctrl && shift) {
    view->dragMode = KVTVDRAG_EMPTY;
  } else if (hit == KVTVHIT_ROW && view->hit.track) {
    view->dragMode = KVTVDRAG_DRAWPRESS;
  } else if (EvDraw_NoEvent(hit)) {
    view->dragMode = KVTVDRAG_EMPTY;
  } else if (shift) {
    view->dragMode = KVTVDRAG_EXTEND;
    if (view->hit.event) TrackView_ExtendEventSelection(view, view->hit.rowIndex, view->hit.eventIndex, view->anchorTime);
    else TrackView_SetCursor(view, view->anchorTime, kEvDrawCursorFlags);
  } else {
    if (view->hit.event && !ctrl && view->hit.rowIndex >= 0 && !(view->hit.event->flags & KVEVENTF_SELECTED))
      TrackView_SelectSingleEvent(view, &view->hit, view->anchorTime);
    view->dragMode = KVTVDRAG_PRESSED;
  }
  if (view->window) SetCapture(view->window);
  return 0;
}
