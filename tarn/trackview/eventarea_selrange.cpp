// Selections over ranges of rows and time: a rubber band, the events of a
// folder's tracks that hang together through overlaps, a whole row, and
// every later event on the tracks of the selected ones.
#include <algorithm>
#include <vector>

#include "host/services.h"
#include "project/project.h"
#include "tarnk/core/containers/list.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "tracks/tracktree.h"
#include "trackview/eventarea.h"

namespace {

// Selects, deselects or toggles the events that overlap a time span on one track, across a
// folder's tracks or over a block of rows. The range functions share one walk over a track's
// events that also reports the extent of what it met, and the folder function feeds that extent
// back in as its next range. They go through TrackView_SelectEvent and TrackView_DeselectEvent,
// while whole-row selection sets bare flags and has TrackView_CollectSelectedEvents follow. The
// track and folder functions leave the repaint to their caller.
constexpr DWORD kEvSelRangeProgramUpdate = 0x4;
constexpr DWORD kEvSelRangeEventsUpdate = 0x8;

LONG EvSelRange_Count(const tKVTRACK* track) { return track && track->events ? track->events->count : 0; }
tKVEVENT* EvSelRange_At(const tKVTRACK* track, LONG i) { return static_cast<tKVEVENT**>(track->events->items)[i]; }

// Walks the events overlapping [start, end); f(event) for each.
template <typename F>
BOOL EvSelRange_Walk(const tKVTRACK* track, LONGLONG start, LONGLONG end, LONGLONG* first, LONGLONG* last, F f) {
  BOOL any = FALSE;
  for (LONG i = 0, n = EvSelRange_Count(track); i < n; ++i) {
    tKVEVENT* e = EvSelRange_At(track, i);
    // Relies on the track's events being in start order; an event out of order would hide later
    // ones that do overlap.
    if (e->start >= end) break;
    const LONGLONG eventEnd = Event_GetEnd(e);
    // The range is half open: for 100 to 200, an event ending at 100 or starting at 200 is out,
    // one from 90 to 101 is in.
    if (eventEnd <= start) continue;
    if (!any && first) *first = e->start;
    // The first hit has the lowest start, but the latest end needs a maximum, since a long early
    // event can outlast later ones. With no hit neither output is written, so callers preset them.
    if (last) *last = any ? std::max(*last, eventEnd) : eventEnd;
    any = TRUE;
    f(e);
  }
  return any;
}

void EvSelRange_Repaint(tKVTRACKVIEW* view) {
  Host_PostAppUpdate(kEvSelRangeProgramUpdate);
  if (view->window) TrackView_Invalidate(view, 0);
}

}  // namespace

std::vector<tKVTRACK*> TrackView_FolderTracks(tKVTRACKNODE* folder) {
  std::vector<tKVTRACK*> tracks;
  if (!folder) return tracks;
  TrackTreeIter* it = TrackTreeIter_Init(folder, KVTREEITER_DESCEND);
  if (!it) return tracks;
  while (TrackTreeIter_Next(it)) {
    tKVTRACKNODE* node = TrackTreeIter_Current(it);
    if (node && !TrackNode_IsFolder(node) && node->track) tracks.push_back(node->track);
  }
  TrackTreeIter_Delete(it);
  return tracks;
}

BOOL Track_SelectEventsInRange(tKVTRACKVIEW* view, tKVTRACK* track, LONGLONG start, LONGLONG end, BOOL select,
                               LONGLONG* first, LONGLONG* last) {
  // Events already in the wanted state are left alone but still count for the result and the
  // extent.
  return EvSelRange_Walk(track, start, end, first, last, [&](tKVEVENT* e) {
    const bool selected = (e->flags & KVEVENTF_SELECTED) != 0;
    if (select && !selected) TrackView_SelectEvent(view, e);
    else if (!select && selected) TrackView_DeselectEvent(view, e);
  });
}

BOOL Track_ToggleEventsInRange(tKVTRACKVIEW* view, tKVTRACK* track, LONGLONG start, LONGLONG end, LONGLONG* first,
                               LONGLONG* last) {
  return EvSelRange_Walk(track, start, end, first, last, [&](tKVEVENT* e) {
    if (e->flags & KVEVENTF_SELECTED) TrackView_DeselectEvent(view, e);
    else TrackView_SelectEvent(view, e);
  });
}

BOOL Folder_SelectEventsInRange(tKVTRACKVIEW* view, tKVTRACKNODE* folder, LONGLONG start, LONGLONG end, BOOL select,
                                LONGLONG* outStart, LONGLONG* outEnd) {
  const std::vector<tKVTRACK*> tracks = TrackView_FolderTracks(folder);
  BOOL found = FALSE;
  // The range grows over overlapping events until it stops growing: the
  // events connected to the first range through overlaps.
  for (;;) {
    // For example, with the range 100 to 200, an event 150 to 300 on one track raises hi to 300.
    // The next pass then meets 280 to 400 on another track, and the one after that changes nothing
    // and ends the loop.
    LONGLONG lo = start, hi = end;
    for (tKVTRACK* t : tracks) {
      LONGLONG first = 0, last = 0;
      if (!Track_SelectEventsInRange(view, t, start, end, select, &first, &last)) continue;
      found = TRUE;
      lo = std::min(lo, first);
      hi = std::max(hi, last);
    }
    if (lo == start && hi == end) break;
    start = lo;
    end = hi;
  }
  // Written even when nothing was found; they then hold the range passed in.
  if (outStart) *outStart = start;
  if (outEnd) *outEnd = end;
  return found;
}

void TrackView_SelectEventsInRect(tKVTRACKVIEW* view, LONGLONG timeA, LONGLONG timeB, int rowA, int rowB,
                                  BOOL toggle) {
  const LONGLONG t0 = std::min(timeA, timeB), t1 = std::max(timeA, timeB);
  const int last = static_cast<int>(view->rows.size()) - 1;
  // With no rows, last is -1, so r1 falls below r0 and the loop does not run.
  const int r0 = std::max(0, std::min(rowA, rowB)), r1 = std::min(std::max(rowA, rowB), last);
  BOOL any = FALSE;
  for (int r = r0; r <= r1; ++r) {
    tKVTRACK* track = TrackView_GetRowTrack(view, r);
    if (!track) continue;
    const BOOL found = toggle ? Track_ToggleEventsInRange(view, track, t0, t1, nullptr, nullptr)
                              : Track_SelectEventsInRange(view, track, t0, t1, TRUE, nullptr, nullptr);
    any = any || found;
  }
  if (any) EvSelRange_Repaint(view);
}

// Sets flags without touching the view's list, so the caller must collect the selection
// afterwards.
LONG Track_SelectAllEvents(tKVTRACK* track) {
  const LONG n = EvSelRange_Count(track);
  for (LONG i = 0; i < n; ++i) EvSelRange_At(track, i)->flags |= KVEVENTF_SELECTED;
  return n;
}

void TrackView_SelectRowEvents(tKVTRACKVIEW* view, int row) {
  tKVTRACKNODE* node = row >= 0 && row < static_cast<int>(view->rows.size()) ? TrackView_GetRow(view, row) : nullptr;
  if (!node) return;
  // Must come before the deselect: overlaps are resolved from the list of selected events, which
  // is empty afterwards.
  TrackView_ResolveOverlaps(view);
  TrackView_DeselectAllEvents(view);
  if (TrackNode_IsFolder(node)) {
    for (tKVTRACK* t : TrackView_FolderTracks(node)) Track_SelectAllEvents(t);
  } else {
    Track_SelectAllEvents(TrackView_GetRowTrack(view, row));
  }
  TrackView_CollectSelectedEvents(view);
  EvSelRange_Repaint(view);
}

void TrackView_SelectEventsToEnd(tKVTRACKVIEW* view) {
  // Per track, everything after the earliest selected event of that track;
  // the flags say what is listed already.
  std::vector<std::pair<tKVTRACK*, LONGLONG>> from;
  // Gathering the starts first keeps the second loop, which appends to selectedEvents, from
  // growing the vector being walked.
  for (const tKVEVENT* e : view->selectedEvents) {
    if (!e || !e->track) continue;
    auto at = std::find_if(from.begin(), from.end(), [&](const auto& p) { return p.first == e->track; });
    if (at == from.end()) from.emplace_back(e->track, e->start);
    else at->second = std::min(at->second, e->start);
  }
  for (const auto& [track, start] : from) {
    for (LONG i = 0, n = EvSelRange_Count(track); i < n; ++i) {
      tKVEVENT* e = EvSelRange_At(track, i);
      // An unselected event starting on the same tick as the earliest selected one stays out.
      if (e->start <= start || (e->flags & KVEVENTF_SELECTED)) continue;
      view->selectedEvents.push_back(e);
      e->flags |= KVEVENTF_SELECTED;
      if (view->project) Project_SetDirty(view->project, kEvSelRangeEventsUpdate);
    }
  }
  EvSelRange_Repaint(view);
}
