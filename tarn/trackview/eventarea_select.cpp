// The event selection: each selected event carries its selected flag and
// is listed in the view. Single selection with an anchor, toggling,
// extending a range of rows and time from the anchor, and clearing.
#include <algorithm>

#include "host/services.h"
#include "project/project.h"
#include "tarnk/core/containers/list.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"

namespace {

constexpr DWORD kEvSelUpdateEvents = 0x8;
// The program's update bit: the event selection changed.
constexpr DWORD kEvSelUpdateProgram = 0x4;

tKVEVENT* EvSel_EventAt(const tKVTRACK* track, int index) {
  if (!track || !track->events || index < 0 || index >= track->events->count) return nullptr;
  return static_cast<tKVEVENT**>(track->events->items)[index];
}

void EvSel_Changed(tKVTRACKVIEW* view) {
  Host_PostAppUpdate(kEvSelUpdateProgram);
  if (view->window) TrackView_Invalidate(view, 0);
}

}  // namespace

BOOL TrackView_IsEventSelected(const tKVTRACKVIEW* view, int row, int eventIndex) {
  if (view->selectedEvents.empty()) return FALSE;
  if (view->hit.folderRow && view->hit.rowIndex == row) return view->hit.folderEventSelected ? TRUE : FALSE;
  const tKVEVENT* e = EvSel_EventAt(TrackView_GetRowTrack(view, row), eventIndex);
  return e && (e->flags & KVEVENTF_SELECTED) ? TRUE : FALSE;
}

void TrackView_SelectEvent(tKVTRACKVIEW* view, tKVEVENT* event) {
  if (!event) return;
  // The flag answers "is it listed" without a search of the list.
  if (!(event->flags & KVEVENTF_SELECTED)) view->selectedEvents.push_back(event);
  event->flags |= KVEVENTF_SELECTED;
  if (view->project) Project_SetDirty(view->project, kEvSelUpdateEvents);
}

void TrackView_DeselectAllEvents(tKVTRACKVIEW* view) {
  for (tKVEVENT* e : view->selectedEvents)
    if (e) e->flags &= ~KVEVENTF_SELECTED;
  view->selectedEvents.clear();
  EvSel_Changed(view);
}

void TrackView_SelectNoEvent(tKVTRACKVIEW* view) { TrackView_DeselectAllEvents(view); }

int TrackView_SelectSingleEvent(tKVTRACKVIEW* view, const tKVTVHITINFO* hit, LONGLONG anchor) {
  for (tKVEVENT* e : view->selectedEvents)
    if (e) e->flags &= ~KVEVENTF_SELECTED;
  view->selectedEvents.clear();
  view->selAnchorRow = hit->rowIndex;
  if (anchor < 0) anchor = !hit->event ? 0 : anchor == -1 ? hit->event->start : Event_GetEnd(hit->event);
  view->selAnchorTime = anchor;
  view->lastExtendRow = -1;
  view->lastExtendTime = -1;
  if (hit->rowIndex >= 0 && hit->track) view->focusTrack = hit->rowIndex;
  if (hit->event) TrackView_SelectEvent(view, hit->event);
  EvSel_Changed(view);
  return hit->event ? 1 : 0;
}

int TrackView_ToggleEvent(tKVTRACKVIEW* view, int row, int eventIndex) {
  if (view->rows.empty()) return 1;
  tKVEVENT* e = EvSel_EventAt(TrackView_GetRowTrack(view, row), eventIndex);
  if (e) {
    if (e->flags & KVEVENTF_SELECTED) TrackView_DeselectEvent(view, e);
    else TrackView_SelectEvent(view, e);
  }
  EvSel_Changed(view);
  return 1;
}

BOOL Track_SelectEventsInRange(tKVTRACKVIEW* view, tKVTRACK* track, LONGLONG start, LONGLONG end, BOOL select,
                               LONGLONG* first, LONGLONG* last) {
  BOOL any = FALSE;
  const tKVLIST* list = track ? track->events : nullptr;
  for (LONG i = 0; list && i < list->count; ++i) {
    tKVEVENT* e = static_cast<tKVEVENT**>(list->items)[i];
    if (e->start >= end) break;
    const LONGLONG eventEnd = Event_GetEnd(e);
    if (eventEnd <= start) continue;
    if (!any && first) *first = e->start;
    if (last) *last = eventEnd;
    any = TRUE;
    const bool selected = (e->flags & KVEVENTF_SELECTED) != 0;
    if (select && !selected) TrackView_SelectEvent(view, e);
    else if (!select && selected) TrackView_DeselectEvent(view, e);
  }
  return any;
}

void TrackView_ExtendEventSelection(tKVTRACKVIEW* view, int row, int, LONGLONG time) {
  if (row == view->lastExtendRow && time == view->lastExtendTime) return;
  view->lastExtendRow = row;
  view->lastExtendTime = time;
  const int count = static_cast<int>(view->rows.size());
  int a = std::min(view->selAnchorRow, row), b = std::max(view->selAnchorRow, row);
  if (b < 0 || b >= count) b = count - 1;
  a = std::max(a, 0);
  const LONGLONG t0 = std::min(view->selAnchorTime, time), t1 = std::max(view->selAnchorTime, time);
  for (tKVEVENT* e : view->selectedEvents)
    if (e) e->flags &= ~KVEVENTF_SELECTED;
  view->selectedEvents.clear();
  for (int r = a; r <= b; ++r) Track_SelectEventsInRange(view, TrackView_GetRowTrack(view, r), t0, t1, TRUE, nullptr, nullptr);
  EvSel_Changed(view);
}

void TrackView_SelectEveryEvent(tKVTRACKVIEW* view) {
  tKVTRACKITER it{view, -1};
  while (TrackIter_Next(&it)) {
    tKVTRACK* track = TrackIter_Get(&it);
    const tKVLIST* list = track ? track->events : nullptr;
    for (LONG i = 0; list && i < list->count; ++i) static_cast<tKVEVENT**>(list->items)[i]->flags |= KVEVENTF_SELECTED;
  }
  TrackView_CollectSelectedEvents(view);
  EvSel_Changed(view);
}
