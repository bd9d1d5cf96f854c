// Event edits the view's commands run: crossfading the overlaps of
// selected events on two tracks, inserting an event at the play position
// on the focus track, and nudging the selected events. Each is one undo
// step.
#include <algorithm>
#include <cmath>
#include <vector>

#include "project/project.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"
#include "trackview/trackview.h"
#include "trackview/trackview_evedits.h"

namespace {

constexpr DWORD kUndoCrossfade = 67;
constexpr DWORD kEvEditsDirty = 0x4;

// The two tracks' events in time order, each list sorted by start.
struct EvEditsPair {
  std::vector<tKVEVENT*> a, b;
};

bool EvEdits_SetFades(tKVPROJECT* project, tKVEVENT* e, LONGLONG fadeIn, LONGLONG fadeOut) {
  tKVFADE fade = e->fade;
  fade.fadeIn = std::max<LONGLONG>(0, fadeIn);
  fade.fadeOut = std::max<LONGLONG>(0, fadeOut);
  if (fade.fadeIn == e->fade.fadeIn && fade.fadeOut == e->fade.fadeOut) return false;
  Undo_RecordEvent(project, e, kUndoKindEvent, 0);
  return Event_SetFades(e, &fade) == 0;  // 0: the record changed
}

// `first` starts first, `second` ends after it: the overlap becomes the
// first's fade-out and the second's fade-in, the other edges limited so
// the fades never cross.
bool EvEdits_Crossfade(tKVPROJECT* project, tKVEVENT* first, tKVEVENT* second) {
  const LONGLONG firstEnd = Event_GetEnd(first), secondEnd = Event_GetEnd(second);
  const LONGLONG overlap = firstEnd - second->start;
  if (overlap <= 0 || second->start <= first->start || secondEnd <= firstEnd) return false;
  bool changed = EvEdits_SetFades(project, first, std::min(first->fade.fadeIn, second->start - first->start), overlap);
  changed = EvEdits_SetFades(project, second, overlap, std::min(second->fade.fadeOut, secondEnd - firstEnd)) || changed;
  return changed;
}

}  // namespace

BOOL TrackView_CrossfadeSelected(tKVTRACKVIEW* view) {
  if (!view || !view->project || view->selectedEvents.size() < 2) return FALSE;
  std::vector<tKVEVENT*> events = view->selectedEvents;
  std::stable_sort(events.begin(), events.end(), [](const tKVEVENT* x, const tKVEVENT* y) {
    return x->track != y->track ? x->track < y->track : x->start < y->start;
  });
  // Only the first two tracks' events take part, as the selection's order gives them.
  std::vector<tKVTRACK*> tracks;
  for (const tKVEVENT* e : view->selectedEvents)
    if (std::find(tracks.begin(), tracks.end(), e->track) == tracks.end()) tracks.push_back(e->track);
  if (tracks.size() < 2) return FALSE;
  EvEditsPair pair;
  for (tKVEVENT* e : events) {
    if (e->track == tracks[0]) pair.a.push_back(e);
    else if (e->track == tracks[1]) pair.b.push_back(e);
  }
  tKVPROJECT* project = view->project;
  Undo_Begin(project, kUndoCrossfade, nullptr);
  bool changed = false;
  size_t i = 0, j = 0;
  while (i < pair.a.size() && j < pair.b.size()) {
    tKVEVENT* a = pair.a[i];
    tKVEVENT* b = pair.b[j];
    if (a->start <= b->start) changed = EvEdits_Crossfade(project, a, b) || changed;
    else changed = EvEdits_Crossfade(project, b, a) || changed;
    // The event that ends first has no later partner on the other track.
    if (Event_GetEnd(a) <= Event_GetEnd(b)) ++i;
    else ++j;
  }
  if (changed) Undo_MarkChanged(project);
  Undo_End(project, 0);
  if (changed) {
    TrackView_CollectSelectedEvents(view);
    TrackView_MarkForRepaint(view);
    if (view->window) TrackView_Invalidate(view, KVTVI_ALL);
    Project_SetDirty(project, kEvEditsDirty);
  }
  return changed ? TRUE : FALSE;
}

HRESULT TrackView_InsertEventAtPlayCursor(tKVTRACKVIEW* view) {
  tKVPROJECT* project = view ? view->project : nullptr;
  tKVTRACK* track = project && view->focusTrack >= 0 ? TrackView_GetRowTrack(view, view->focusTrack) : nullptr;
  if (!track) return S_FALSE;
  LONGLONG at = view->cursor;
  if (view->playLineX >= 0 && view->queries && view->queries->transportPosition) at = view->queries->transportPosition(view);
  at = std::max<LONGLONG>(0, TrackView_SnapTickToGrid(view, at));
  KV_RETURN_IF_FAILED(Undo_Begin(project, kUndoTypeAddEvent, nullptr));
  Undo_RecordTrack(project, track, kUndoKindTrackEvents, 0);
  // The event takes the media's natural length there; what it covers goes.
  tKVEVENT* e = nullptr;
  HRESULT hr = Event_Create(&e, project, track, at, 0, 0);
  LONGLONG length = 0;
  if (SUCCEEDED(hr)) {
    Event_GetOffsetAndMediaLength(e, nullptr, &length);
    if (length <= 0) hr = E_FAIL;
  }
  if (SUCCEEDED(hr)) {
    Event_SetLength(e, length);
    LONG index = -1;
    for (LONG k = 0; track->events && k < track->events->count; ++k)
      if (static_cast<tKVEVENT**>(track->events->items)[k] == e) index = k;
    Event_EditRange(project, track, at, at + length, index, FALSE);
    Track_SortEvents(track);
    Undo_MarkChanged(project);
  }
  Undo_End(project, FAILED(hr) ? 1 : 0);
  TrackView_MarkForRepaint(view);
  if (view->window) TrackView_Invalidate(view, 0);
  Project_SetDirty(project, kEvEditsDirty);
  return hr;
}

BOOL TrackView_NudgeSelectedEvents(tKVTRACKVIEW* view, LONGLONG amount, int unit) {
  if (!view) return FALSE;
  if (view->dragMode != 0 || (view->window && GetCapture() == view->window)) {
    POINT p;
    if (!GetCursorPos(&p)) return FALSE;
    return SetCursorPos(p.x + static_cast<int>(amount), p.y);
  }
  if (view->selectedEvents.empty() || !view->selectedEvents.front()) return FALSE;
  // The first selected event leads, as the pressed one leads a drag.
  tKVEVENT* lead = view->selectedEvents.front();
  view->editEvent = lead;
  view->editTrack = lead->track;
  view->anchorTime = lead->start;
  view->pressStart = 0;
  view->pressLength = 0;
  LONGLONG delta = 0;
  switch (unit) {
    case 0: delta = TrackView_PixelsToTicks(view, amount); break;
    case 1: delta = std::llround(static_cast<double>(amount) * view->gridInterval); break;
    case 3: delta = amount * Event_GetLength(lead); break;
    default: break;
  }
  // A step of nothing would leave an empty undo step behind.
  if (delta == 0) return FALSE;
  if (!TrackView_MoveSelectedEvents(view, view->selectedEvents, delta)) return FALSE;
  TrackView_UpdateProjectLength(view);
  return TRUE;
}
