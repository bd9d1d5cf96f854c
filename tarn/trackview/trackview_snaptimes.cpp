// The snap times: every marker, region end and tempo change of the bars in
// one sorted list of distinct tick times, for snapping to markers and for
// stepping from marker to marker.
#include <algorithm>

#include "project/project.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/listadapter.h"
#include "trackview/trackview.h"

namespace {

// Gathers tick times from the marker-bar sources into view->snapTimes and answers searches on that
// list. TrackView_RebuildMarkerBars empties the list and refills it source by source through
// TrackView_AddSnapTime, which keeps it ascending and free of duplicates. The lookups
// binary-search that order, so a time inserted in any other way would break them. Until the first
// rebuild the list is null, which the lookups treat as empty.
constexpr DWORD kTvSnapListFlags = 0x40000004;
constexpr LONG kTvSnapListGrowth = 16;

LONG TvSnap_Count(const tKVTRACKVIEW* view) { return view->snapTimes ? view->snapTimes->count : 0; }

LONGLONG TvSnap_At(const tKVTRACKVIEW* view, LONG i) { return static_cast<const LONGLONG*>(view->snapTimes->items)[i]; }

// The first index whose time is not below the time.
LONG TvSnap_LowerBound(const tKVTRACKVIEW* view, LONGLONG time) {
  const LONGLONG* items = view->snapTimes ? static_cast<const LONGLONG*>(view->snapTimes->items) : nullptr;
  return items ? static_cast<LONG>(std::lower_bound(items, items + TvSnap_Count(view), time) - items) : 0;
}

// A region gives up to two times: start 960 with length 480 adds 960 and 1440. Without a positive
// length it gives just its start.
void TvSnap_AddSource(tKVTRACKVIEW* view, tKVLISTADAPTER* source) {
  if (!source) return;
  const tKVLISTADAPTEROPS* ops = ListAdapter_Ops(source);
  const LONG points = ops->Count(source);
  for (LONG i = 0; i < points; ++i) TrackView_AddSnapTime(view, ops->GetPos(source, i));
  const LONG ranges = ops->CountRegions(source);
  for (LONG j = 0; j < ranges; ++j) {
    LONGLONG start = 0, length = 0;
    ops->GetRegion(source, j, &start, &length);
    TrackView_AddSnapTime(view, start);
    if (length > 0) TrackView_AddSnapTime(view, start + length);
  }
}

LONGLONG TvSnap_ProjectEnd(const tKVTRACKVIEW* view) {
  return view->project ? Project_GetLengthTicks(view->project) : view->projectEnd;
}

}  // namespace

int MarkerList_CompareTimes(DWORD_PTR, const void* a, const void* b) {
  const LONGLONG x = *static_cast<const LONGLONG*>(a), y = *static_cast<const LONGLONG*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

HRESULT TrackView_AddSnapTime(tKVTRACKVIEW* view, LONGLONG time) {
  if (!view->snapTimes) return E_UNEXPECTED;
  const LONG at = KvList_FindSortedInsertIndexRange(view->snapTimes, &time, 0, -1, MarkerList_CompareTimes);
  if (at < 0) return E_UNEXPECTED;
  const LONG count = TvSnap_Count(view);
  // The insert index may lie on either side of an equal time, so both neighbours are compared.
  // S_FALSE means the time was already there.
  if ((at < count && TvSnap_At(view, at) == time) || (at > 0 && TvSnap_At(view, at - 1) == time)) return S_FALSE;
  return KvList_InsertOne(view->snapTimes, at, &time);
}

void TrackView_RebuildMarkerBars(tKVTRACKVIEW* view) {
  if (!view->snapTimes &&
      FAILED(KvList_CreateExZ(&view->snapTimes, sizeof(LONGLONG), kTvSnapListGrowth, kTvSnapListGrowth,
                              kTvSnapListFlags, 0, 0, 0)))
    return;
  KvList_DeleteList(view->snapTimes, 0, -1, FALSE);
  TvSnap_AddSource(view, TrackView_GetPaneTimeScale(view, KVTV_PANE_MARKERS));
  // Views other than the main one snap to the marker pane's source alone.
  if (view != TrackView_Main()) return;
  const int others[] = {KVTV_PANE_TIMEMARKERS, KVTV_PANE_COMMANDS, KVTV_PANE_CDTRACKS, KVTV_PANE_TEMPO};
  for (int pane : others) TvSnap_AddSource(view, view->paneSources[pane]);
}

LONGLONG TrackView_StepSnapTime(tKVTRACKVIEW* view, LONGLONG time, int steps, LONG* index) {
  const LONG count = TvSnap_Count(view);
  LONGLONG end = TvSnap_ProjectEnd(view);
  // A snap time can lie past the project end, so the later of the two is used.
  if (count > 0) end = std::max(end, TvSnap_At(view, count - 1));
  LONG at = -1;
  LONGLONG result;
  if (steps > 0) {
    // A snap time equal to the time is not a step.
    LONG first = TvSnap_LowerBound(view, time);
    if (first < count && TvSnap_At(view, first) == time) ++first;
    // With times 0, 960 and 1920, one step from 960 starts at index 2 and lands on 1920; two steps
    // overshoot and give the end with index -1. The 64-bit sum keeps a large step count from
    // overflowing.
    const long long target = static_cast<long long>(first) + steps - 1;
    if (target < count) {
      at = static_cast<LONG>(target);
      result = TvSnap_At(view, at);
    } else {
      result = end;
    }
  } else if (steps < 0) {
    // The lower bound is one past the nearest earlier time: from 1000 in the list 0, 960, 1920 it
    // is 2, and one step back gives 960. Stepping before the first time gives tick 0 with index
    // -1.
    const long long target = static_cast<long long>(TvSnap_LowerBound(view, time)) + steps;
    if (target >= 0) {
      at = static_cast<LONG>(target);
      result = TvSnap_At(view, at);
    } else {
      result = 0;
    }
  } else {
    result = std::min(time, end);
    const LONG found = TvSnap_LowerBound(view, result);
    if (found < count && TvSnap_At(view, found) == result) at = found;
  }
  if (index) *index = at;
  return result;
}

LONGLONG MarkerList_FindNearest(tKVTRACKVIEW* view, LONGLONG time, LONG* index) {
  const LONG count = TvSnap_Count(view);
  if (count == 0) {
    if (index) *index = -1;
    return 0;
  }
  // Past the last time the lower bound equals count, so it is pulled back to a valid index.
  LONG at = std::min(TvSnap_LowerBound(view, time), count - 1);
  // Of the time found and the one before it the nearer wins, the earlier on a tie.
  if (at > 0 && time - TvSnap_At(view, at - 1) <= (TvSnap_At(view, at) > time ? TvSnap_At(view, at) - time : time - TvSnap_At(view, at)))
    --at;
  if (index) *index = at;
  return TvSnap_At(view, at);
}
