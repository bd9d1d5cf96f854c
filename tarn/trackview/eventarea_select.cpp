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
#include "tracks/tracktree.h"
#include "trackview/eventarea.h"

namespace {

constexpr DWORD kEvSelUpdateEvents = 0x8;
// The program's update bit: the event selection changed.
constexpr DWORD kEvSelUpdateProgram = 0x4;

tKVEVENT* EvSel_EventAt(const tKVTRACK* track, int index) {
  if (!track || !track->events || index < 0 || index >= track->events->count) return nullptr;
  return static_cast<tKVEVENT**>(track->events->items)[index];
}

// The range a press under a folder row stands for: the grid cell around the
// anchor with snapping on (two cells when it lies on a grid line), else
// half of 8 pixels either side.
void EvSel_FolderRange(const tKVTRACKVIEW* view, LONGLONG anchor, LONGLONG* start, LONGLONG* end) {
  if (EventArea_SnapOn() && view->gridInterval > 0) {
    *start = TrackView_SnapDown(anchor, view);
    const auto grid = static_cast<LONGLONG>(view->gridInterval);
    *end = *start + grid;
    if (*start == anchor) {
      *start = TrackView_SnapDown(anchor - 1, view);
      *end = TrackView_SnapDown(anchor + 1, view) + grid;
    }
    return;
  }
  const LONGLONG h = TrackView_PixelsToTicks(view, 8) / 2;
  *start = std::max<LONGLONG>(0, anchor - h);
  *end = anchor + h;
}

bool EvSel_FolderHit(const tKVTVHITINFO* hit) { return hit->folderRow && hit->folderEventFound; }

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

void TrackView_SelectNoEvent(tKVTRACKVIEW* view) {
  TrackView_ResolveOverlaps(view);
  TrackView_DeselectAllEvents(view);
}

int TrackView_SelectSingleEvent(tKVTRACKVIEW* view, const tKVTVHITINFO* hitIn, LONGLONG anchor) {
  // The overwrite step may delete the hit record's event: work on a copy.
  tKVTVHITINFO hit = *hitIn;
  BOOL overwrote = FALSE;
  if (!view->selectedEvents.empty()) {
    TrackView_ResolveOverlaps(view, &overwrote);
    for (tKVEVENT* e : view->selectedEvents)
      if (e) e->flags &= ~KVEVENTF_SELECTED;
    view->selectedEvents.clear();
  }
  view->selAnchorRow = hit.rowIndex;
  if (anchor < 0) anchor = !hit.event ? 0 : anchor == -1 ? hit.event->start : Event_GetEnd(hit.event);
  view->selAnchorTime = anchor;
  view->lastExtendRow = -1;
  view->lastExtendTime = -1;
  if (hit.rowIndex >= 0 && hit.row) view->focusTrack = hit.rowIndex;
  if (hit.event) {
    if (overwrote && hit.track) {
      // The list may have changed under the hit: look the event up again.
      const LONG index = Track_FindEventAt(hit.track, anchor);
      hit.event = EvSel_EventAt(hit.track, index);
      hit.eventIndex = hit.event ? index : -1;
      view->hit.event = hit.event;
      view->hit.eventIndex = hit.eventIndex;
    }
    if (hit.event) TrackView_SelectEvent(view, hit.event);
  } else if (EvSel_FolderHit(&hit)) {
    LONGLONG start = 0, end = 0, found = 0, foundEnd = 0;
    EvSel_FolderRange(view, anchor, &start, &end);
    view->folderGroupStart =
        Folder_SelectEventsInRange(view, hit.folderRow, start, end, TRUE, &found, &foundEnd) ? found : 0;
  }
  EvSel_Changed(view);
  return hit.event ? 1 : 0;
}

int TrackView_ToggleEvent(tKVTRACKVIEW* view, int row, int eventIndex) {
  if (view->rows.empty()) return 1;
  if (view->hit.rowIndex == row && EvSel_FolderHit(&view->hit)) {
    LONGLONG start = 0, end = 0;
    EvSel_FolderRange(view, view->anchorTime, &start, &end);
    Folder_SelectEventsInRange(view, view->hit.folderRow, start, end, view->hit.folderEventSelected ? FALSE : TRUE,
                               nullptr, nullptr);
    EvSel_Changed(view);
    return 1;
  }
  tKVEVENT* e = EvSel_EventAt(TrackView_GetRowTrack(view, row), eventIndex);
  if (e) {
    if (e->flags & KVEVENTF_SELECTED) TrackView_DeselectEvent(view, e);
    else TrackView_SelectEvent(view, e);
  }
  EvSel_Changed(view);
  return 1;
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
  for (int r = a; r <= b; ++r) {
    tKVTRACKNODE* node = TrackView_GetRow(view, r);
    if (node && TrackNode_IsFolder(node)) {
      // The folder's group reaches out to the grid on the side away from the anchor.
      LONGLONG f0 = t0, f1 = t1;
      if (view->selAnchorTime == t0) f1 = TrackView_SnapDown(t1, view) + std::max<LONGLONG>(static_cast<LONGLONG>(view->gridInterval), 0);
      else f0 = TrackView_SnapDown(t0, view);
      Folder_SelectEventsInRange(view, node, f0, f1, TRUE, nullptr, nullptr);
      continue;
    }
    Track_SelectEventsInRange(view, TrackView_GetRowTrack(view, r), t0, t1, TRUE, nullptr, nullptr);
  }
  EvSel_Changed(view);
}

void TrackView_SelectEveryEvent(tKVTRACKVIEW* view) {
  TrackView_ResolveOverlaps(view);
  tKVTRACKITER it{view, -1};
  while (TrackIter_Next(&it)) {
    tKVTRACK* track = TrackIter_Get(&it);
    const tKVLIST* list = track ? track->events : nullptr;
    for (LONG i = 0; list && i < list->count; ++i) static_cast<tKVEVENT**>(list->items)[i]->flags |= KVEVENTF_SELECTED;
  }
  TrackView_CollectSelectedEvents(view);
  EvSel_Changed(view);
}
