// The overlap rule: a selected event overwrites what it covers on its
// track. Events fully under it go, events reaching into it are cut back to
// its edges, and an event spanning it is split around it. One-shot tracks
// keep their overlaps.
#include <algorithm>
#include <vector>

#include "project/project.h"
#include "project/projlock.h"
#include "tarnk/core/containers/list.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"

namespace {

// Deleted events: the caller's walk skips them, and the view lets go of them.
void EvOverlap_Forget(tKVTRACKVIEW* view, tKVEVENT* e, std::vector<tKVEVENT*>* deleted) {
  if (e->flags & KVEVENTF_SELECTED) TrackView_DeselectEvent(view, e);
  if (view->editEvent == e) view->editEvent = nullptr;
  if (view->hit.event == e) {
    view->hit.event = nullptr;
    view->hit.eventIndex = -1;
  }
  if (deleted) deleted->push_back(e);
}

int EvOverlap_Clear(tKVTRACKVIEW* view, tKVEVENT* event, std::vector<tKVEVENT*>* deleted, bool* changed) {
  tKVTRACK* track = event->track;
  if (!track || !track->events || track->type == KVTRACKTYPE_ONESHOT || !view->project) return 0;
  const LONGLONG s = event->start, end = Event_GetEnd(event);
  // A copy: deleting and splitting change the list under the walk.
  const auto* items = static_cast<tKVEVENT* const*>(track->events->items);
  const std::vector<tKVEVENT*> events(items, items + track->events->count);
  int result = 0;
  bool resort = false;
  for (tKVEVENT* r : events) {
    if (r == event) continue;
    if (r->start >= end) break;
    const LONGLONG rEnd = Event_GetEnd(r);
    if (rEnd <= s) continue;
    *changed = true;
    if (r->start >= s && rEnd <= end) {
      EvOverlap_Forget(view, r, deleted);
      Project_DeleteEvent(view->project, r, TRUE);
    } else if (r->start < s && rEnd > end) {
      tKVEVENT* part = nullptr;
      Event_Split(view->project, r, end, 0, FALSE, &part);
      if (!part) result = 1;
      // The part after the event carries the split event's flags.
      else if ((part->flags & KVEVENTF_SELECTED) && (r->flags & KVEVENTF_SELECTED)) view->selectedEvents.push_back(part);
      Event_TrimEndAt(view->project, r, s);
    } else if (r->start < s) {
      Event_TrimEndAt(view->project, r, s);
    } else {
      Event_TrimStartAt(view->project, r, end);
      resort = true;
    }
  }
  if (resort) Track_SortEvents(track);
  return result;
}

}  // namespace

int Track_ClearUnderEvent(tKVTRACKVIEW* view, tKVEVENT* event) {
  bool changed = false;
  return event ? EvOverlap_Clear(view, event, nullptr, &changed) : 0;
}

int TrackView_ResolveOverlaps(tKVTRACKVIEW* view, BOOL* changedOut) {
  if (changedOut) *changedOut = FALSE;
  if (!view->project || view->selectedEvents.empty()) return 0;
  ProjectLock lock(view->project, ProjectLock::kWrite);
  const std::vector<tKVEVENT*> selected = view->selectedEvents;
  std::vector<tKVEVENT*> deleted;
  bool changed = false;
  int result = 0;
  for (tKVEVENT* e : selected) {
    if (!e || std::find(deleted.begin(), deleted.end(), e) != deleted.end()) continue;
    result |= EvOverlap_Clear(view, e, &deleted, &changed);
  }
  if (changedOut) *changedOut = changed ? TRUE : FALSE;
  return result;
}
