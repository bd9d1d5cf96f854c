// Time-range edits of the event area: delete a range (from the selected
// events, or from every track) with or without ripple, split the selected
// events at a range's edges, and insert time. Each is one undo step; an
// edit that fails part way keeps what it changed in that step, so that it
// can be undone.
#include <algorithm>
#include <vector>

#include "platform/msgbox.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "tarnk/core/errors/errorhandler.h"
#include "project/projlock.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "tarnk/core/containers/list.h"
#include "tracks/envelope_range.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"
#include "project/undo/undotypes.h"

namespace {

// Edits events over spans of time under a common undo frame: a step is opened, tracks are recorded
// before they change, and EvEdit_Finish closes the step and refreshes the view. Deleting and
// trimming act on the selected events when there are some, and otherwise walk the view's tracks.
// Loops run over copies of the selection, because an edit can change the view's own list.
// Track_InsertTimeInEvents and Event_JoinTo record their track themselves, inside the step their
// callers here have opened. Spans are half-open, so an event that only touches an edge lies
// outside.
constexpr DWORD kEvEditUndoSplitOne = 61;
constexpr DWORD kEvEditUndoSplitMany = 62;
constexpr DWORD kEvEditDirty = 0x4;
constexpr DWORD kEvEditUndoDelete = 56;
constexpr DWORD kEvEditUndoJoin = 66;
// A joined track is rebuilt; the project's length, events and mix change.
constexpr DWORD kEvEditTrackJoined = 0x80000u;
constexpr DWORD kEvEditJoinDirty = 0x20000u | 0x4u | 0x8u | 0x2u;
// Ranges under the selected events (rather than the dragged ones).
constexpr LONG kEvEditSelectedKind = 3;
// The error box's operation sentence of a failed edit.
constexpr DWORD_PTR kEvEditFailSentence = 8;

// The list stores untyped pointers and nothing is checked here, so the track must have an event
// list and i must lie in 0..count-1.
tKVEVENT* EvEdit_At(const tKVTRACK* track, LONG i) { return static_cast<tKVEVENT**>(track->events->items)[i]; }

// Both comparisons leave out touching edges: an event at [0, 100) does not overlap [100, 200),
// since its end 100 is not greater than 100.
bool EvEdit_Overlaps(const tKVTRACK* track, LONGLONG start, LONGLONG end) {
  for (LONG i = 0; track->events && i < track->events->count; ++i) {
    const tKVEVENT* e = EvEdit_At(track, i);
    // Stopping here relies on the list being sorted by start: once one event starts at or past the
    // end, so do the rest.
    if (e->start >= end) break;
    if (Event_GetEnd(e) > start) return true;
  }
  return false;
}

// Returns the event count when no event starts at or after the tick, and 0 without a list, so
// callers check the list and the count before using the index. With starts 0, 100 and 250, tick
// 100 gives 1 and tick 300 gives 3.
LONG EvEdit_FirstFrom(const tKVTRACK* track, LONGLONG tick) {
  LONG i = 0;
  while (track->events && i < track->events->count && EvEdit_At(track, i)->start < tick) ++i;
  return i;
}

// Call it before the first change to a track, inside an open undo step. The list keeps a track
// with several affected events from being recorded again after some of them have already changed.
void EvEdit_Record(tKVTRACKVIEW* view, std::vector<tKVTRACK*>* recorded, tKVTRACK* track) {
  if (std::find(recorded->begin(), recorded->end(), track) != recorded->end()) return;
  recorded->push_back(track);
  Undo_RecordTrack(view->project, track, kUndoKindTrackEvents, 0);
}

// One selected event cut at [start, end): inside, deleted; spanning, split
// at the end (the right part stays selected) and cut at the start.
HRESULT EvEdit_CutEvent(tKVPROJECT* project, tKVEVENT* e, LONGLONG start, LONGLONG end) {
  const LONGLONG s = e->start, eventEnd = Event_GetEnd(e);
  // S_FALSE is a success code meaning untouched. TrackView_DeleteTimeRange counts only S_OK as a
  // change, so an event outside the range does not mark the undo step.
  if (eventEnd <= start || s >= end) return S_FALSE;
  if (s >= start && eventEnd <= end) return Project_DeleteEvent(project, e, TRUE);
  if (s < start && eventEnd > end) {
    tKVEVENT* right = nullptr;
    // The split at the end must come before the trim, which would otherwise leave nothing to split
    // there. For an event [0, 400) and the range [100, 200), the split gives [0, 200) and [200,
    // 400), and the trim then cuts the left part to [0, 100).
    const HRESULT hr = Event_Split(project, e, end, 0, FALSE, &right);
    if (FAILED(hr)) return hr;
    Event_TrimEndAt(project, e, start);
    return S_OK;
  }
  // Just one edge lies inside the event by now. With the range [100, 200), an event [50, 150)
  // becomes [50, 100), and [150, 250) becomes [200, 250).
  if (s < start) Event_TrimEndAt(project, e, start);
  else Event_TrimStartAt(project, e, end);
  return S_OK;
}

void EvEdit_ShowFailure(tKVTRACKVIEW* view, HRESULT hr) {
  KvErrorHandler_MsgBox(view->window, MB_OK, kEvEditFailSentence, hr, nullptr, FALSE);
}

// Runs after edits that changed nothing too, because the step opened by Undo_Begin has to be
// closed. The change mark comes before Undo_End while the step is still open, and the selection is
// collected again because events may have been split, deleted or had their flags changed.
void EvEdit_Finish(tKVTRACKVIEW* view, bool changed) {
  if (changed) Undo_MarkChanged(view->project);
  Undo_End(view->project, FALSE);
  TrackView_CollectSelectedEvents(view);
  Project_SetDirty(view->project, kEvEditDirty);
  TrackView_MarkForRepaint(view);
  if (view->window) TrackView_Invalidate(view, 0);
}

}  // namespace

HRESULT TrackView_DeleteTimeRange(tKVTRACKVIEW* view, LONGLONG start, LONGLONG length, BOOL ripple, DWORD undoKind) {
  if (!view->project || length <= 0) return S_FALSE;
  const LONGLONG end = start + length;
  Undo_Begin(view->project, undoKind, u"Delete");
  // The recorded tracks, and the tracks a ripple pulls back: those of the
  // selected events, or every track.
  std::vector<tKVTRACK*> recorded, rippled;
  HRESULT hr = S_OK;
  bool changed = false;
  {
    ProjectLock lock(view->project, ProjectLock::kWrite);
    if (!view->selectedEvents.empty()) {
      // The tracks are recorded ahead of the overlap pass, so the undo step holds the events as
      // they were before both that pass and the cuts.
      for (tKVEVENT* e : view->selectedEvents) EvEdit_Record(view, &recorded, e->track);
      TrackView_ResolveOverlaps(view);
      // Copied after the overlap pass, to work on the selection as that pass left it.
      const std::vector<tKVEVENT*> events = view->selectedEvents;
      rippled = recorded;
      for (tKVEVENT* e : events) {
        hr = EvEdit_CutEvent(view->project, e, start, end);
        if (FAILED(hr)) break;
        changed = changed || hr == S_OK;
      }
      // Cuts can add events and move starts, and the ripple's EvEdit_FirstFrom needs sorted
      // starts. The sort also runs when a cut failed, as the earlier cuts stay.
      for (tKVTRACK* t : recorded) Track_SortEvents(t);
    } else {
      tKVTRACKITER it{view, -1};
      while (TrackIter_Next(&it)) {
        tKVTRACK* t = TrackIter_Get(&it);
        if (!t) continue;
        // Added before the overlap test, so a track with nothing inside the range still has its
        // later events pulled back.
        rippled.push_back(t);
        if (!EvEdit_Overlaps(t, start, end)) continue;
        EvEdit_Record(view, &recorded, t);
        if (Event_EditRange(view->project, t, start, end, -1, FALSE)) changed = true;
      }
    }
    // Skipped after a failed cut, so later events are not pulled over material that is still
    // there. With the range [100, 200), an event at 250 moves to 150, and a right part left at 200
    // moves to 100.
    if (ripple && SUCCEEDED(hr)) {
      for (tKVTRACK* t : rippled) {
        const LONG from = EvEdit_FirstFrom(t, end);
        if (!t->events || from >= t->events->count) continue;
        // Without a selection, a track that had no event in the range has not been recorded yet;
        // for the others this call does nothing.
        EvEdit_Record(view, &recorded, t);
        if (Track_ShiftEventsFrom(view->project, t, from, -length) == 0) changed = true;
      }
    }
    Project_UpdateLength(view->project, FALSE);
  }
  // The message box waits for the user, so it is shown after the block above has released the
  // write lock.
  if (FAILED(hr)) EvEdit_ShowFailure(view, hr);
  EvEdit_Finish(view, changed);
  return hr;
}

// Returns the number of events split, not the number of cuts. With start 100 and length 100, an
// event [0, 400) becomes [0, 100), [100, 200) and [200, 400), only the middle part stays selected,
// and the event counts once. A length of 0 cuts at the start only.
int TrackView_SplitSelectedAt(tKVTRACKVIEW* view, LONGLONG start, LONGLONG length) {
  if (!view->project || view->selectedEvents.empty()) return 0;
  const bool one = view->selectedEvents.size() == 1;
  Undo_Begin(view->project, one ? kEvEditUndoSplitOne : kEvEditUndoSplitMany, one ? u"Split Event" : u"Split Events");
  std::vector<tKVTRACK*> tracks;
  for (tKVEVENT* e : view->selectedEvents) EvEdit_Record(view, &tracks, e->track);
  TrackView_ResolveOverlaps(view);
  const std::vector<tKVEVENT*> events = view->selectedEvents;
  int touched = 0;
  bool changed = false;
  for (tKVEVENT* e : events) {
    bool split = false;
    tKVEVENT* right = nullptr;
    HRESULT hr = Event_Split(view->project, e, start, 0, FALSE, &right);
    // The part from the start on stays selected; the part before it goes.
    if (right) {
      split = true;
      e->flags &= ~KVEVENTF_SELECTED;
    }
    // When the first cut gave no right part, the event itself is tried at the far edge. For the
    // range [100, 200), an event [150, 400) is cut only at 200 and keeps [150, 200) selected.
    tKVEVENT* middle = right ? right : e;
    if (SUCCEEDED(hr) && length > 0) {
      tKVEVENT* after = nullptr;
      hr = Event_Split(view->project, middle, start + length, 0, FALSE, &after);
      if (after) {
        split = true;
        after->flags &= ~KVEVENTF_SELECTED;
      }
    }
    if (split) {
      ++touched;
      changed = true;
    }
    if (FAILED(hr)) {
      EvEdit_ShowFailure(view, hr);
      break;
    }
  }
  for (tKVTRACK* t : tracks) Track_SortEvents(t);
  // Only the events' selected flags were changed above; the collection in EvEdit_Finish brings the
  // view's list back in line with them.
  EvEdit_Finish(view, changed);
  return touched;
}

// The result is an HRESULT, while the changes made come back through count, which stays valid on
// failure. A move, a split and a shift of all later events each count as one. The caller holds the
// write lock.
int Track_InsertTimeInEvents(tKVPROJECT* project, tKVTRACK* track, LONGLONG position, LONGLONG length, BOOL ripple,
                             int* count) {
  *count = 0;
  if (!track || !track->events) return 0;
  // A zero length still looks one tick ahead, so an event lying across the position is found and
  // split there.
  const LONGLONG end = position + std::max<LONGLONG>(length, 1);
  // The events the insertion touches; one starting exactly at the end of
  // the inserted time or ending exactly at the position is left alone.
  std::vector<tKVEVENT*> touched;
  for (LONG i = 0; i < track->events->count; ++i) {
    tKVEVENT* e = EvEdit_At(track, i);
    if (e->start >= end) break;
    const LONGLONG eventEnd = Event_GetEnd(e);
    // The test against position + length matters only for a zero length: at position 100 the end
    // is 101, so an event starting at 100 gets past the break above and is left out here.
    if (eventEnd <= position || e->start == position + length || eventEnd == position) continue;
    touched.push_back(e);
  }
  if (touched.empty()) {
    if (!ripple) return 0;
    const LONG from = EvEdit_FirstFrom(track, position);
    if (from >= track->events->count) return 0;
    Undo_RecordTrack(project, track, kUndoKindTrackEvents, 0);
    if (Track_ShiftEventsFrom(project, track, from, length) == 0) ++*count;
    return 0;
  }
  Undo_RecordTrack(project, track, kUndoKindTrackEvents, 0);
  if (!ripple) {
    // Working from the last event back keeps a moved event from passing a neighbour that has not
    // moved yet. With position 100 and length 50, an event at 120 moves to 170.
    for (auto it = touched.rbegin(); it != touched.rend(); ++it)
      if ((*it)->start >= position && Event_Move(project, *it, (*it)->start + length, nullptr) == 0) ++*count;
  }
  bool shifted = false;
  for (tKVEVENT* e : touched) {
    if (!(e->start < position && Event_GetEnd(e) > position)) continue;
    // Only the first split pushes the later events on.
    const HRESULT hr = Event_Split(project, e, position, length, ripple && !shifted, nullptr);
    if (FAILED(hr)) return hr;
    shifted = shifted || ripple;
    ++*count;
  }
  // Reached with ripple when no touched event lay across the position, so no split has pushed the
  // later events on. The shift starts at the first touched event: inserting 50 at 100 moves events
  // at 120 and 300 to 170 and 350.
  if (ripple && !shifted) {
    const LONG from = static_cast<LONG>(std::find(static_cast<tKVEVENT**>(track->events->items),
                                                  static_cast<tKVEVENT**>(track->events->items) + track->events->count,
                                                  touched.front()) -
                                        static_cast<tKVEVENT**>(track->events->items));
    if (Track_ShiftEventsFrom(project, track, from, length) == 0) ++*count;
  }
  return 0;
}

int TrackView_InsertTime(tKVTRACKVIEW* view, DWORD trackMask, LONGLONG position, LONGLONG length, BOOL ripple) {
  if (!view->project || length < 0) return 0;
  Undo_Begin(view->project, kUndoTypeInsertTime, u"Insert Time");
  int changes = 0;
  HRESULT failure = S_OK;
  {
    ProjectLock lock(view->project, ProjectLock::kWrite);
    tKVTRACKITER it{view, -1};
    while (TrackIter_Next(&it)) {
      tKVTRACK* t = TrackIter_Get(&it);
      // A mask of 0 takes every track that has an event list; otherwise one shared flag bit is
      // enough.
      if (!t || !t->events || (trackMask && !(t->flags & trackMask))) continue;
      int count = 0;
      failure = Track_InsertTimeInEvents(view->project, t, position, length, ripple, &count);
      // Added before the failure test, so changes made on the failing track still mark the undo
      // step as changed.
      changes += count;
      if (FAILED(failure)) break;
    }
  }
  // What was done before a failure stays, as one step that can be undone.
  if (FAILED(failure)) EvEdit_ShowFailure(view, failure);
  EvEdit_Finish(view, changes > 0);
  return changes;
}

int Event_JoinTo(tKVPROJECT* project, tKVEVENT* event, LONGLONG end) {
  tKVTRACK* track = event->track;
  // Returns 0 before recording anything when the event already reaches the end, as with a single
  // selected event.
  if (!track || !track->events || end <= Event_GetEnd(event)) return 0;
  ProjectLock lock(project, ProjectLock::kWrite);
  Undo_RecordTrack(project, track, kUndoKindTrackEvents, 0);
  // Everything after it that starts before the end goes; the end grows over theirs.
  for (LONG i = track->events->count - 1; i >= 0; --i) {
    tKVEVENT* e = EvEdit_At(track, i);
    if (e == event || e->start < event->start || e->start >= end) continue;
    // Read before the deletion, as the event may extend past the requested end: joining [0, 100)
    // to 300 over an event [250, 400) gives [0, 400).
    end = std::max(end, Event_GetEnd(e));
    Track_DeleteEvent(project, track, i, FALSE);
  }
  Event_SetLength(event, end - event->start);
  Track_SetFlags(track, kEvEditTrackJoined, kEvEditTrackJoined);
  Track_MarkChanged(track, KVDIRTY_EVENTSCHANGED);
  Project_SetDirty(project, kEvEditJoinDirty);
  return 1;
}

int TrackView_JoinSelected(tKVTRACKVIEW* view) {
  if (!view->project || view->selectedEvents.empty()) return 0;
  std::vector<tKVEVENT*> events = view->selectedEvents;
  // Ordering by track and then by start makes each track's selected events one run, with the
  // earliest first.
  std::stable_sort(events.begin(), events.end(), [](const tKVEVENT* a, const tKVEVENT* b) {
    return a->track != b->track ? a->track->index < b->track->index : a->start < b->start;
  });
  Undo_Begin(view->project, kEvEditUndoJoin, u"Join Events");
  int joined = 0;
  for (size_t i = 0; i < events.size();) {
    // Per track: the earliest selected event up to the latest selected end.
    tKVEVENT* first = events[i];
    LONGLONG end = Event_GetEnd(first);
    size_t j = i;
    for (; j < events.size() && events[j]->track == first->track; ++j) end = std::max(end, Event_GetEnd(events[j]));
    joined += Event_JoinTo(view->project, first, end);
    // Event_JoinTo may have deleted the rest of this run, so those pointers must not be read
    // again.
    i = j;
  }
  EvEdit_Finish(view, joined > 0);
  return joined;
}

void TrackView_DeleteSelectedEvents(tKVTRACKVIEW* view) {
  if (!view->project || view->selectedEvents.empty()) return;
  Undo_Begin(view->project, kEvEditUndoDelete, u"Delete");
  std::vector<tKVTRACK*> tracks;
  for (tKVEVENT* e : view->selectedEvents) EvEdit_Record(view, &tracks, e->track);
  {
    ProjectLock lock(view->project, ProjectLock::kWrite);
    // The locked envelope pieces under the selected events go with them; nothing ripples.
    if (g_kvPrefs.lockEnvelopesToEvents) {
      for (tKVTRACK* t : tracks) {
        tKVLIST* ranges = nullptr;
        if (SUCCEEDED(EnvEdit_BuildEventRanges(&ranges, t, EnvEdit_FollowType(), kEvEditSelectedKind)) && ranges) {
          Undo_RecordTrack(view->project, t, kUndoKindTrackEnvelopes, 0);
          for (LONG r = 0; r < ranges->count; ++r) {
            const tKVENVRANGE& range = static_cast<const tKVENVRANGE*>(ranges->items)[r];
            EnvEdit_DeleteRange(&t->envelopes, range.start, range.length, -1);
          }
        }
        KvList_Destroy(ranges);
      }
    }
    const std::vector<tKVEVENT*> events = view->selectedEvents;
    // Cleared first, so that the view's list holds no pointer to an event being deleted; the edit
    // event and the hit are reset below for the same reason.
    view->selectedEvents.clear();
    for (tKVEVENT* e : events) Project_DeleteEvent(view->project, e, TRUE);
    view->editEvent = nullptr;
    view->hit.event = nullptr;
    view->hit.eventIndex = -1;
  }
  EvEdit_Finish(view, true);
}

int TrackView_TrimToRange(tKVTRACKVIEW* view, LONGLONG start, LONGLONG end, DWORD undoKind) {
  if (!view->project || end <= start) return 0;
  Undo_Begin(view->project, undoKind, u"Trim");
  std::vector<tKVTRACK*> recorded;
  bool changed = false;
  // Outside the range an event goes; across its edges it is cut back to them.
  auto trim = [&](tKVEVENT* e) {
    if (Event_GetEnd(e) <= start || e->start >= end) {
      // Taken out of the selection while the event still exists.
      if (e->flags & KVEVENTF_SELECTED) TrackView_DeselectEvent(view, e);
      Project_DeleteEvent(view->project, e, TRUE);
      changed = true;
      return;
    }
    // An event over both edges passes both tests: for the range [100, 200), [0, 400) is first cut
    // to [0, 200) and then to [100, 200).
    if (Event_GetEnd(e) > end && Event_TrimEndAt(view->project, e, end) == 0) changed = true;
    if (e->start < start && Event_TrimStartAt(view->project, e, start) == 0) changed = true;
  };
  {
    ProjectLock lock(view->project, ProjectLock::kWrite);
    if (!view->selectedEvents.empty()) {
      for (tKVEVENT* e : view->selectedEvents) EvEdit_Record(view, &recorded, e->track);
      const std::vector<tKVEVENT*> events = view->selectedEvents;
      for (tKVEVENT* e : events) trim(e);
    } else {
      tKVTRACKITER it{view, -1};
      while (TrackIter_Next(&it)) {
        tKVTRACK* t = TrackIter_Get(&it);
        if (!t || !t->events || t->events->count == 0) continue;
        EvEdit_Record(view, &recorded, t);
        const auto* items = static_cast<tKVEVENT* const*>(t->events->items);
        // Copied because trim can delete events, which changes the track's own array during the
        // walk.
        const std::vector<tKVEVENT*> events(items, items + t->events->count);
        for (tKVEVENT* e : events) trim(e);
      }
    }
    for (tKVTRACK* t : recorded) Track_SortEvents(t);
    Project_UpdateLength(view->project, FALSE);
  }
  EvEdit_Finish(view, changed);
  return changed ? 1 : 0;
}
