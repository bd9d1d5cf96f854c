// Rippling markers, regions and tempo changes across inserted or deleted time.
#include "trackview/markerripple.h"

#include "project/project.h"
#include "project/undo/undo.h"
#include "tarnk/core/files/globalptr.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"
#include "trackview/trackview.h"

namespace {

// Shifts a project's markers, regions and tempo changes when ticks are inserted at a position or
// cut out after it. Markers_RippleTime passes one RippleState through the marker lists and then
// the tempo map. The walkers compare positions in ticks, record a list for undo just before its
// first change and set the shared changed flag. That flag decides at the end whether an undo step
// opened here is kept and whether the project is marked dirty and the bars are rebuilt.
constexpr DWORD kRippleStepInsert = 3;
constexpr DWORD kRippleStepDelete = 5;
constexpr DWORD kRippleChangedBit = 0x80;
constexpr DWORD kRippleInvalidate = 0x3FF;

struct RippleState {
  tKVPROJECT* project;
  KvTarn_TempoMap* map;
  bool stepOpen;
  bool changed;
};

// Has to run before the caller edits a marker, so that the undo record holds the list as it was.
// The recorded flag belongs to one list's walk, so later edits there add no second record; changed
// is set even when no undo step is open.
void Ripple_Record(RippleState& s, DWORD kind, bool& recorded) {
  if (recorded) return;
  recorded = true;
  s.changed = true;
  if (s.stepOpen) Undo_RecordMarker(s.project, nullptr, kind);
}

void Ripple_SetTicks(RippleState& s, _kvtarnmarker* m, LONGLONG ticks) {
  m->position = (m->flags & KVMARKER_ABSOLUTETIME) ? TempoMapTicksToTime(s.map, ticks) : ticks;
}

// One marker list, walked from the end so deletions keep the walk valid.
void Ripple_List(RippleState& s, tKVLIST* list, DWORD kind, LONGLONG p, LONGLONG n, BOOL insert) {
  if (!list) return;
  bool recorded = false;
  for (LONG i = list->count - 1; i >= 0; --i) {
    _kvtarnmarker* m = static_cast<_kvtarnmarker**>(list->items)[i];
    const LONGLONG start = Marker_GetTicks(m, s.project);
    const bool region = (m->flags & KVMARKER_REGION) != 0;
    const LONGLONG end = start + (region ? m->length : 0);
    if (insert) {
      if (!region) {
        if (start <= p) continue;
        Ripple_Record(s, kind, recorded);
        Ripple_SetTicks(s, m, start + n);
      } else if (end > p || (m->length == 0 && start == p)) {
        Ripple_Record(s, kind, recorded);
        // With p = 960 and n = 480, a region from 480 to 1440 grows from 960 to 1440 ticks. One
        // starting exactly at 960 grows too, even if empty; one starting at 1000 moves to 1480.
        if (start <= p) m->length += n;
        else Ripple_SetTicks(s, m, start + n);
      }
      continue;
    }
    const LONGLONG q = p + n;
    bool remove = false;
    if (!region) {
      if (start <= p) continue;
      Ripple_Record(s, kind, recorded);
      if (start < q) remove = true;
      else Ripple_SetTicks(s, m, start - n);
    } else {
      if (end <= p) continue;  // wholly before the range
      Ripple_Record(s, kind, recorded);
      if (start >= q) {
        Ripple_SetTicks(s, m, start - n);
      } else if (start < p) {
        // With p = 1000 and n = 500, a region from 800 to 2000 shrinks from 1200 to 700 ticks, and
        // one from 800 to 1200 is cut to 200.
        m->length = end >= q ? m->length - n : p - start;  // covers it, or cut at p
      } else if (end > q) {
        Ripple_SetTicks(s, m, p);  // starts inside: keeps its part after the range
        // The end was taken before the start moved: with the same numbers, 1200 to 2000 becomes
        // 1000 to 1500.
        m->length = end - q;
      } else {
        remove = true;
      }
    }
    if (remove) {
      KvGlobalFreePtr(m->comment);
      KvList_DeleteList(list, i, 1, FALSE);
    }
  }
}

void Ripple_Tempo(RippleState& s, LONGLONG p, LONGLONG n, BOOL insert) {
  KvTarn_TempoMap* map = s.map;
  if (!map->events) return;
  bool recorded = false;
  auto record = [&] {
    if (recorded) return;
    recorded = true;
    s.changed = true;
    if (s.stepOpen) Undo_RecordTempo(s.project, 0, kUndoKindTempoEvents);
  };
  for (LONG i = map->events->count - 1; i >= 0; --i) {
    KvTarn_TempoEvent& e = static_cast<KvTarn_TempoEvent*>(map->events->items)[i];
    if (e.tick <= p) continue;
    record();
    if (insert) e.tick += n;
    else if (e.tick <= p + n) TempoMapDeleteEvent(map, i);
    else e.tick -= n;
  }
  if (recorded) TempoMapRecalc(map);
}

}  // namespace

LONGLONG Marker_GetTicks(const _kvtarnmarker* marker, tKVPROJECT* project) {
  if (!(marker->flags & KVMARKER_ABSOLUTETIME) || !project) return marker->position;
  return TempoMapTimeToTicks(Project_GetTempoMap(project), marker->position);
}

int Markers_RippleTime(tKVTRACKVIEW* view, LONGLONG position, LONGLONG length, BOOL insert, BOOL inOuterStep) {
  if (!view || !view->project || length <= 0) return 0;
  tKVPROJECT* project = view->project;
  RippleState s{project, Project_GetTempoMap(project), static_cast<bool>(inOuterStep), false};
  const bool ownStep =
      !inOuterStep && SUCCEEDED(Undo_Begin(project, insert ? kRippleStepInsert : kRippleStepDelete, nullptr));
  // If Undo_Begin fails, the ripple still goes ahead but records nothing.
  s.stepOpen = inOuterStep || ownStep;
  Ripple_List(s, Project_GetMarkerList(project), kUndoKindMarkers, position, length, insert);
  Ripple_List(s, Project_GetCommandMarkerList(project), kUndoKindCommandMarkers, position, length, insert);
  Ripple_List(s, Project_GetCdTrackMarkerList(project), kUndoKindCdMarkers, position, length, insert);
  Ripple_List(s, Project_GetMarkerList2(project), kUndoKindMarkers2, position, length, insert);
  Ripple_Tempo(s, position, length, insert);
  if (ownStep) {
    if (s.changed) Undo_MarkChanged(project);
    // An own step without changes is rolled back; an outer step is left for the caller to mark and
    // end.
    Undo_End(project, s.changed ? 0 : 1);
  }
  if (s.changed) {
    Project_SetDirty(project, kRippleChangedBit);
    TrackView_RebuildMarkerBars(view);
    TrackView_Invalidate(view, kRippleInvalidate);
  }
  return s.changed ? 1 : 0;
}
