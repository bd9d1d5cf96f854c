// The direct move of the selected events and the start and end trims of
// one event: each drag opens one undo step at its begin, changes the model
// at every update and closes the step once at its end, rolled back when
// the drag is cancelled.
#include <algorithm>
#include <vector>

#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projlock.h"
#include "project/undo/undo.h"
#include "tarnk/core/containers/list.h"
#include "tracks/envelope_range.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"
#include "trackview/timebars.h"

namespace {

constexpr LONGLONG kEvDragNoLow = -(1LL << 62);
constexpr LONGLONG kEvDragNoHigh = (1LL << 61) - 1;
constexpr DWORD kEvDragUndoMoveOne = 58;
constexpr DWORD kEvDragUndoMoveMany = 59;
constexpr DWORD kEvDragUndoSize = 60;
constexpr DWORD kEvDragUpdateMoved = 0x1;

bool EvDrag_Unbounded(const tKVEVENT* e) {
  const tKVTRACK* t = e->track;
  // Loops and MIDI repeat; an event without media length has nothing to run out of.
  return !t || Event_IsLooping(e) || t->mediaLength <= 0 || e->mediaOffset < 0;
}

// The start of the first later event on the track that is not dragged, or
// no limit.
LONGLONG EvDrag_NextStart(const tKVEVENT* e) {
  const tKVLIST* list = e->track ? e->track->events : nullptr;
  for (LONG i = 0; list && i < list->count; ++i) {
    const tKVEVENT* o = static_cast<tKVEVENT**>(list->items)[i];
    if (o != e && !(o->flags & KVEVENTF_DRAGGED) && o->start > e->start) return o->start;
  }
  return kEvDragNoHigh;
}

// The end of the nearest earlier event that ends at or before the start;
// one that overlaps the start does not limit.
LONGLONG EvDrag_PreviousEnd(const tKVEVENT* e) {
  const tKVLIST* list = e->track ? e->track->events : nullptr;
  LONGLONG best = 0;
  for (LONG i = 0; list && i < list->count; ++i) {
    const tKVEVENT* o = static_cast<tKVEVENT**>(list->items)[i];
    if (o == e || (o->flags & KVEVENTF_DRAGGED) || o->start > e->start) continue;
    const LONGLONG end = Event_GetEnd(o);
    if (end <= e->start) best = std::max(best, end);
  }
  return best;
}

// The tracks of the dragged events, each once.
std::vector<tKVTRACK*> EvDrag_Tracks(const tKVTRACKVIEW* view) {
  std::vector<tKVTRACK*> tracks;
  for (tKVEVENT* e : view->dragSet)
    if (e && e->track && std::find(tracks.begin(), tracks.end(), e->track) == tracks.end()) tracks.push_back(e->track);
  return tracks;
}

void EvDrag_Finish(tKVTRACKVIEW* view, BOOL rollBack) {
  // A rolled-back step brings back its own records: the dragged pointers may be gone.
  if (!rollBack)
    for (tKVEVENT* e : view->dragSet)
      if (e) e->flags &= ~KVEVENTF_DRAGGED;
  view->dragSet.clear();
  if (view->project) Undo_End(view->project, rollBack);
  if (rollBack) {
    TrackView_CollectSelectedEvents(view);
    view->editEvent = nullptr;
    view->hit.event = nullptr;
    view->hit.eventIndex = -1;
  }
  TrackView_FreeBackBuffer(view);
}

void EvDrag_UpdateTrim(tKVTRACKVIEW* view, LONGLONG delta, BOOL noSnap) {
  tKVEVENT* e = view->editEvent;
  if (!e) return;
  const LONGLONG end = view->pressStart + view->pressLength;
  if (view->dragMode == KVTVDRAG_TRIMSTART) {
    if (!noSnap) {
      const LONGLONG snapped = TrackView_SnapBeforeEventEnd(view, e, view->pressStart + delta);
      if (snapped < end) delta = snapped - view->pressStart;
    }
    delta = std::clamp(delta, view->dragMin, view->dragMax);
    if (delta == view->dragDelta) return;
    LONGLONG start = view->pressStart + delta;
    LONGLONG length = end - start;
    if (length <= 0) {
      length = 1;
      start = end - 1;
    }
    // The content stays in place in time: the media offset follows the edge.
    Event_SetStartAndLength(e, &start, &length, TRUE, nullptr);
  } else {
    if (!noSnap) {
      const LONGLONG snapped = TrackView_SnapAfterEventStart(view, e, end + delta, end);
      if (snapped > view->pressStart) delta = snapped - end;
    }
    delta = std::clamp(delta, view->dragMin, view->dragMax);
    if (delta == view->dragDelta) return;
    LONGLONG length = std::max<LONGLONG>(1, view->pressLength + delta);
    Event_SetStartAndLength(e, nullptr, &length, FALSE, nullptr);
  }
  if (view->project) Undo_MarkChanged(view->project);
  view->dragDelta = delta;
}

}  // namespace

int TrackView_BeginMove(tKVTRACKVIEW* view) {
  view->dragSet.clear();
  for (tKVEVENT* e : view->selectedEvents)
    if (e && e->track && !(e->track->flags & KVTRACKF_REMOVED)) view->dragSet.push_back(e);
  if (view->dragSet.empty()) return 0;
  view->state |= KVTVS_MOVING;
  view->dragGrab = view->anchorTime - (view->editEvent ? view->editEvent->start : view->folderGroupStart);
  view->dragMin = kEvDragNoLow;
  view->dragMax = kEvDragNoHigh;
  view->dragDelta = 0;
  for (tKVEVENT* e : view->dragSet) {
    view->dragMin = std::max(view->dragMin, -e->start);
    view->dragMax = std::min(view->dragMax, kEvDragNoHigh - Event_GetEnd(e));
  }
  if (view->project) {
    const bool one = view->dragSet.size() == 1;
    Undo_Begin(view->project, one ? kEvDragUndoMoveOne : kEvDragUndoMoveMany, one ? u"Move Event" : u"Move Events");
    for (tKVTRACK* t : EvDrag_Tracks(view)) {
      if (g_kvPrefs.lockEnvelopesToEvents) Undo_RecordTrack(view->project, t, kUndoKindTrackEnvelopes, 0);
      Undo_RecordTrack(view->project, t, kUndoKindTrackEvents, 0);
    }
  }
  // Marked after the records are taken, so that a roll-back brings back unmarked events.
  for (tKVEVENT* e : view->dragSet) e->flags |= KVEVENTF_DRAGGED;
  // The points under the marked events follow them.
  if (g_kvPrefs.lockEnvelopesToEvents)
    for (tKVTRACK* t : EvDrag_Tracks(view)) EnvEdit_BeginFollow(t);
  return 1;
}

void TrackView_EndMove(tKVTRACKVIEW* view, BOOL rollBack) {
  TrackView_StopAutoScroll(view);
  for (tKVTRACK* t : EvDrag_Tracks(view)) EnvEdit_EndFollow(t, rollBack);
  view->state &= ~KVTVS_MOVING;
  EvDrag_Finish(view, rollBack);
  if (view->project) Project_SetDirty(view->project, kEvDragUpdateMoved);
}

int TrackView_BeginTrim(tKVTRACKVIEW* view, int mode) {
  tKVEVENT* e = view->editEvent;
  if (!e || !e->track) return 0;
  view->pressStart = e->start;
  view->pressLength = Event_GetLength(e);
  view->pressMediaOffset = e->mediaOffset;
  const LONGLONG start = e->start, length = view->pressLength, end = start + length;
  const LONGLONG next = EvDrag_NextStart(e);
  LONGLONG offset = 0, roomAfter = 0;
  const LONGLONG playable = Event_GetEdgeRoom(e, &offset, &roomAfter);
  const bool unbounded = EvDrag_Unbounded(e);
  if (mode == KVTVDRAG_TRIMSTART) {
    view->dragMin = unbounded ? -start : std::max(-offset, -start);
    view->dragMax = std::min((unbounded ? length : playable) - 1, next - start - 1);
    view->dragMin = std::max(view->dragMin, EvDrag_PreviousEnd(e) - start);
    view->dragGrab = view->anchorTime - start;
  } else {
    view->dragMin = 1 - length;
    view->dragMax = next >= end ? next - end : kEvDragNoHigh;
    view->dragGrab = view->anchorTime - end;
  }
  if (view->project) {
    Undo_Begin(view->project, kEvDragUndoSize, u"Size Event");
    Undo_RecordTrack(view->project, e->track, kUndoKindTrackEvents, 0);
  }
  view->dragMin = std::min<LONGLONG>(view->dragMin, 0);
  view->dragMax = std::max<LONGLONG>(view->dragMax, 0);
  view->dragDelta = 0;
  if (view->dragMin == 0 && view->dragMax == 0) {
    if (view->project) Undo_End(view->project, TRUE);
    return 0;
  }
  view->dragSet.assign(1, e);
  e->flags |= KVEVENTF_DRAGGED;
  return 1;
}

void TrackView_EndTrim(tKVTRACKVIEW* view, BOOL rollBack) {
  TrackView_StopAutoScroll(view);
  // Readers waiting on the lock see the finished edit at once.
  if (!rollBack && view->project) {
    ProjectLock hold(view->project, ProjectLock::kWrite);
  }
  EvDrag_Finish(view, rollBack);
}

void TrackView_DragUpdate(tKVTRACKVIEW* view, int x, int, BOOL noSnap) {
  const RECT& area = TrackView_EventRect(view);
  x = std::clamp<int>(x, area.left, std::max<int>(area.left, area.right - 1));
  const LONGLONG delta = TrackView_TimeAtX(view, x) - view->anchorTime;
  switch (view->dragMode) {
    case KVTVDRAG_MOVE: TrackView_MoveDraggedEvents(view, delta, noSnap || !EventArea_SnapOn()); break;
    case KVTVDRAG_OFFSET: {
      const LONGLONG d = std::clamp(delta, view->dragMin, view->dragMax);
      if (d == view->dragDelta || !view->editEvent) break;
      Event_ShiftOffset(view->editEvent, (view->dragDelta - d));
      if (view->project) Undo_MarkChanged(view->project);
      view->dragDelta = d;
      break;
    }
    case KVTVDRAG_TRIMSTART:
    case KVTVDRAG_TRIMEND: EvDrag_UpdateTrim(view, delta, noSnap); break;
    case KVTVDRAG_DRAW: TrackView_DrawUpdate(view, view->anchorTime + delta - view->pressStart, noSnap); break;
    default: break;
  }
  if (view->window) TrackView_Invalidate(view, 0);
}

int TrackView_MoveSelectedEvents(tKVTRACKVIEW* view, const std::vector<tKVEVENT*>& events, LONGLONG offset) {
  if (events.empty()) return 0;
  // The drag's own begin, one step and end: limits, undo, locked envelope points.
  const std::vector<tKVEVENT*> selected = view->selectedEvents;
  view->selectedEvents = events;
  const int begun = TrackView_BeginMove(view);
  view->selectedEvents = selected;
  if (!begun) return 0;
  TrackView_MoveDraggedEvents(view, offset, TRUE);
  TrackView_EndMove(view, FALSE);
  return 1;
}
