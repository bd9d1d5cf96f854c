// Envelope points that follow moved events: the ranges under the moving
// events of a track, moving the points in them (within a set or into
// another track's set), a drag's snapshot and steps, and the move table of
// moves across tracks.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <vector>

#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projlock.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/envelope.h"
#include "tracks/envelope_draw.h"
#include "tracks/envelope_range.h"
#include "tracks/envelope_range_points.h"
#include "tracks/envelope_text.h"
#include "tracks/event.h"
#include "tracks/segments.h"
#include "tracks/track.h"
#include "tracks/track_time.h"

// Moves envelope points along with the moving events of a track. Display segments become tick
// ranges, an envelope's points are split by those ranges, and the shifted and remaining points are
// merged and written back. A drag goes through begin, apply and end, which share a per-track
// snapshot so that repeated steps do not add up. Moves across tracks are first gathered in a move
// table, which is then applied once and freed by that call. The follow type decides both how far
// ranges reach and how much of the landing place is cleared.
struct tKVENVMOVEENTRY {
  // Null marks a slot that was never set; applying the table skips it.
  tKVTRACK* track;
  LONG target;
  LONGLONG delta;
  DWORD ownTrack;  // the track also keeps moving events of its own
};

// Allocated with room for count entries behind the header, and indexed by source track, so an
// entry's own index is where its points come from.
struct tKVENVMOVETABLE {
  LONG count;
  LONG trackOffset;  // target index minus source index
  tKVENVMOVEENTRY entries[1];
};

namespace {

constexpr DWORD kEnvFollowRangeFlags = KVLIST_ANYTHREAD | KVLIST_INPLACE;
// The event flag that puts an event into a range, except for kind 3, which tests
// KVEVENTF_SELECTED.
constexpr DWORD kEnvFollowMoving = 0x200000u;
constexpr DWORD kEnvFollowChanged = 0x10000000u;

// A drag's follow state per track (the GUI thread's only).
struct EnvFollowState {
  // The track's envelopes as copied at the begin, owned by this state. Both a step and a cancel
  // restore from it.
  tKVENVELOPESET* scratch = nullptr;
  // Built once at the begin and not renewed during the drag, so the ranges match the snapshot's
  // ticks and not the moved ones.
  tKVLIST* ranges = nullptr;
  LONGLONG delta = 0;
};
// An entry lives from a successful begin to the end of the drag. The raw pointers in it are not
// freed by erasing it, so whoever erases must free them as well.
std::unordered_map<const tKVTRACK*, EnvFollowState>& EnvFollow_States() {
  static std::unordered_map<const tKVTRACK*, EnvFollowState> states;
  return states;
}

void EnvFollow_FreeSet(tKVENVELOPESET* set) {
  if (!set) return;
  EnvEdit_FreeEnvelopes(set);
  delete set;
}

bool EnvFollow_IsParam(const tKVENVELOPE* e) { return e->id >= KVENV_FIRSTPARAM && e->id <= KVENV_LASTPARAM; }

// Ranges are half open: start 100 with length 50 holds 149 but not 150. Comparing the distance
// from the start, not start + length, avoids an overflow with very long ranges. Where ranges
// overlap, the first one wins.
LONG EnvFollow_RangeOf(LONGLONG tick, const tKVENVRANGE* ranges, LONG count) {
  for (LONG r = 0; r < count; ++r)
    if (ranges[r].start <= tick && tick - ranges[r].start < ranges[r].length) return r;
  return -1;
}

// One envelope's points split by the ranges: the anchor, the points that
// move (by delta) and those that stay, with each range's span of moved
// points (their ticks before the move; LLONG_MAX when none moved).
struct EnvFollowSplit {
  tKVENVPOINT anchor{};
  EnvRangePoints moved, staying;
  std::vector<std::pair<LONGLONG, LONGLONG>> spans;
};

// Needs at least one point, since the first is taken as the anchor. An anchor inside a range stays
// and also sends a shifted copy: points at 0 and 100 with range 0 to 200 and delta 50 give moved
// points at 50 and 150 beside the anchor at 0.
EnvFollowSplit EnvFollow_Split(const EnvRangePoints& p, LONGLONG delta, const tKVENVRANGE* ranges, LONG count) {
  EnvFollowSplit s;
  s.spans.assign(static_cast<size_t>(count), {LLONG_MAX, LLONG_MIN});
  s.anchor = p.front();
  for (size_t i = 0; i < p.size(); ++i) {
    const LONG r = EnvFollow_RangeOf(p[i].position, ranges, count);
    if (r >= 0) {
      tKVENVPOINT q = p[i];
      q.position += delta;
      s.moved.push_back(q);
      auto& span = s.spans[static_cast<size_t>(r)];
      span.first = std::min(span.first, p[i].position);
      // Spans hold the ticks from before the move, so users must add delta themselves. A range
      // without points keeps its first above its second, which marks it as empty.
      span.second = std::max(span.second, p[i].position);
    } else if (i > 0) {
      s.staying.push_back(p[i]);
    }
  }
  return s;
}

// The anchor, then staying and moved points merged by tick from index 1;
// points at or before tick 0 go, and a moved point takes a staying point's tick.
EnvRangePoints EnvFollow_Merge(const tKVENVPOINT& anchor, EnvRangePoints staying, EnvRangePoints moved) {
  auto atOrBeforeZero = [](const tKVENVPOINT& q) { return q.position <= 0; };
  staying.erase(std::remove_if(staying.begin(), staying.end(), atOrBeforeZero), staying.end());
  moved.erase(std::remove_if(moved.begin(), moved.end(), atOrBeforeZero), moved.end());
  EnvRangePoints out;
  out.reserve(staying.size() + moved.size() + 1);
  out.push_back(anchor);
  size_t a = 0, b = 0;
  while (a < staying.size() || b < moved.size()) {
    if (b >= moved.size() || (a < staying.size() && staying[a].position < moved[b].position)) {
      out.push_back(staying[a++]);
    } else {
      // Skipping the staying point keeps two points off one tick: staying 50 and 100 with moved
      // 100 and 120 give 50, 100 and 120, the 100 being the moved one.
      if (a < staying.size() && staying[a].position == moved[b].position) ++a;
      out.push_back(moved[b++]);
    }
  }
  return out;
}

// The simple move within one envelope: staying points that the moved ranges
// land on give way.
HRESULT EnvFollow_SimpleMove(tKVENVELOPE* e, LONGLONG delta, const tKVENVRANGE* ranges, LONG count) {
  const EnvRangePoints p = EnvRange_Read(e);
  if (p.empty()) return S_OK;
  EnvFollowSplit s = EnvFollow_Split(p, delta, ranges, count);
  s.staying.erase(std::remove_if(s.staying.begin(), s.staying.end(),
                                 [&](const tKVENVPOINT& q) {
                                   for (LONG r = 0; r < count; ++r) {
                                     const LONGLONG from = ranges[r].start + delta;
                                     if (from <= q.position && q.position - from < ranges[r].length) return true;
                                   }
                                   return false;
                                 }),
                  s.staying.end());
  return EnvRange_Write(e, EnvFollow_Merge(s.anchor, std::move(s.staying), std::move(s.moved)));
}

// The merging move: the moved points go into dest (the source itself when
// the same), whose points inside each moved span give way.
HRESULT EnvFollow_MergingMove(tKVENVELOPE* source, tKVENVELOPE* dest, LONGLONG delta, const tKVENVRANGE* ranges,
                              LONG count) {
  const EnvRangePoints p = EnvRange_Read(source);
  if (p.empty()) return S_OK;
  EnvFollowSplit s = EnvFollow_Split(p, delta, ranges, count);
  EnvRangePoints staying = s.staying;
  tKVENVPOINT anchor = s.anchor;
  if (dest != source) {
    // The source keeps its other points and its anchor.
    EnvRangePoints rest;
    rest.push_back(s.anchor);
    rest.insert(rest.end(), s.staying.begin(), s.staying.end());
    // The source is written before dest is read; a failure here returns with dest untouched.
    const HRESULT hr = EnvRange_Write(source, rest);
    if (FAILED(hr)) return hr;
    const EnvRangePoints d = EnvRange_Read(dest);
    if (d.empty()) return E_UNEXPECTED;
    // Dest keeps its own anchor. If the source's anchor lay in a range, its shifted copy arrives
    // as an ordinary moved point.
    anchor = d.front();
    staying.assign(d.begin() + 1, d.end());
  }
  staying.erase(std::remove_if(staying.begin(), staying.end(),
                               [&](const tKVENVPOINT& q) {
                                 // The test for lo <= hi must come first: it drops empty spans
                                 // before delta is added to their extreme values.
                                 for (const auto& [lo, hi] : s.spans)
                                   if (lo <= hi && lo + delta <= q.position && q.position <= hi + delta) return true;
                                 return false;
                               }),
                staying.end());
  return EnvRange_Write(dest, EnvFollow_Merge(anchor, std::move(staying), std::move(s.moved)));
}

// The snap distance of follow type 2 in ticks.
LONGLONG EnvFollow_SnapDistance(const tKVTRACK* track) {
  const LONGLONG width = EnvEdit_XToTick(&track->envelopes, static_cast<LONG>(g_kvPrefs.snapWidthInPixels));
  return std::max(width, g_kvPrefs.envelopeFollowSnapMin);
}

// The list is only an intermediate: its ranges are copied to the vector and it is destroyed on
// success and failure alike, so the caller gets null back and has nothing to free.
HRESULT EnvFollow_Ranges(tKVLIST** out, tKVTRACK* track, LONG kind, std::vector<tKVENVRANGE>* ranges) {
  const HRESULT hr = EnvEdit_BuildEventRanges(out, track, EnvEdit_FollowType(), kind);
  if (FAILED(hr)) {
    KvList_Destroy(*out);
    *out = nullptr;
    return hr;
  }
  ranges->assign(static_cast<const tKVENVRANGE*>((*out)->items),
                 static_cast<const tKVENVRANGE*>((*out)->items) + (*out)->count);
  KvList_Destroy(*out);
  *out = nullptr;
  return S_OK;
}

// The snapshot's points written back into the track's own envelopes, which
// keep their objects and order (the editor and the engine hold on to them).
HRESULT EnvFollow_Restore(tKVENVELOPESET* set, const tKVENVELOPESET* scratch) {
  if (!scratch->envelopes) return S_OK;
  for (LONG i = 0; i < scratch->envelopes->count; ++i) {
    const auto* s = static_cast<tKVENVELOPE**>(scratch->envelopes->items)[i];
    const EnvRangePoints points = EnvRange_Read(s);
    if (points.empty()) continue;
    tKVENVELOPE* d = EnvEdit_FindEnvelope(set, s->id);
    const HRESULT hr = d ? EnvRange_Write(d, points) : EnvRange_Replace(set, s, points);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

// Turns runs of moving events into ranges in time order. The last segment serves only as the end
// mark of the one before it. A track without segments gives S_OK and an empty list; after a failed
// insert the caller still has the partly filled list to destroy.
HRESULT EnvEdit_BuildEventRanges(tKVLIST** out, tKVTRACK* track, LONG followType, LONG kind) {
  *out = nullptr;
  if (!track) return E_POINTER;
  KV_RETURN_IF_FAILED(KvList_CreateExZ(out, sizeof(tKVENVRANGE), 16, 16, kEnvFollowRangeFlags, 0, 0, 0));
  // The display segments as the events stand now.
  TrackBuildDisplaySegments(track);
  const tKVLIST* list = track->engineList2;
  if (!list || list->count == 0) return S_OK;
  const DWORD flag = kind == 3 ? KVEVENTF_SELECTED : kEnvFollowMoving;
  // Kind 3 may bridge gaps but does not widen ranges by the snap distance.
  if (kind == 3 && followType > 1) followType = 1;
  const auto* seg = static_cast<const tKVSEGMENT*>(list->items);
  const LONG n = list->count;
  const LONGLONG snap = followType == 2 ? EnvFollow_SnapDistance(track) : 0;
  // Leaving out the last index here and in gap keeps j at n - 1 or below, so reading seg[j] after
  // the scan stays inside the list.
  auto moving = [&](LONG i) { return i < n - 1 && seg[i].event && (seg[i].event->flags & flag); };
  auto gap = [&](LONG i) { return i < n - 1 && !seg[i].event; };
  for (LONG i = 0; i < n - 1;) {
    if (!moving(i)) {
      ++i;
      continue;
    }
    LONGLONG start = seg[i].startTick;
    // The range reaches back into the gap by the snap distance, but at most to its middle: a gap
    // from 1000 to 1400 with snap 300 gives max(1100, 1200), so 1200.
    if (followType == 2 && i > 0 && gap(i - 1))
      start = std::max(start - snap, (seg[i - 1].startTick + seg[i].startTick) / 2);
    // With moving events at 0 to 100 and 150 to 250, type 0 gives two ranges, while types 1 and 2
    // give one from 0 to 250 that carries the points in the gap too.
    LONG j = i + 1;
    // Types 1 and 2 bridge a gap that another moving event follows.
    while (moving(j) || (followType >= 1 && gap(j) && moving(j + 1))) ++j;
    LONGLONG end = seg[j].startTick;
    // A gap that ends the list has no neighbour to share with and gets the full snap distance.
    // Otherwise the middle is the limit: a gap from 2000 to 2200 with snap 300 ends the range at
    // 2100.
    if (followType == 2 && gap(j)) {
      end = j + 1 >= n - 1 ? seg[j].startTick + snap
                           : std::min(seg[j].startTick + snap, (seg[j].startTick + seg[j + 1].startTick) / 2);
    }
    if (end > start) {
      const tKVENVRANGE range{start, end - start};
      const HRESULT hr = KvList_InsertOne(*out, -1, &range);
      if (FAILED(hr)) return hr;
    }
    // Segment j has already failed the moving test, so the scan can resume there; j is at least i
    // + 1, which guarantees progress.
    i = j;
  }
  return S_OK;
}

// Without ranges the whole timeline from tick 0 moves. Callers that mean "no events, no move" must
// therefore check for an empty list before calling, as the ones below do.
HRESULT EnvEdit_MovePointsInRanges(tKVENVELOPESET* set, LONGLONG delta, const tKVENVRANGE* ranges, LONG count,
                                   LONG id) {
  if (delta == 0 || !set) return S_OK;
  const tKVENVRANGE everything{0, LLONG_MAX};
  if (count <= 0 || !ranges) {
    ranges = &everything;
    count = 1;
  }
  const bool simple = EnvEdit_FollowType() == 0;
  HRESULT hr = S_OK;
  EnvRange_ForEach(set, id, [&](tKVENVELOPE* e) {
    // The callback cannot stop the iteration, so after a failure it skips the remaining envelopes.
    // Those already moved stay moved.
    if (FAILED(hr) || EnvRange_Count(e) == 0) return;
    hr = simple ? EnvFollow_SimpleMove(e, delta, ranges, count) : EnvFollow_MergingMove(e, e, delta, ranges, count);
  });
  return hr;
}

// Unlike the move within a set, zero ranges move nothing here. Envelopes with parameter ids stay
// behind on the source track.
HRESULT EnvEdit_MovePointsToSet(tKVENVELOPESET* source, tKVENVELOPESET* dest, void*, LONGLONG delta,
                                const tKVENVRANGE* ranges, LONG count, LONG id) {
  if (!source || !dest) return E_POINTER;
  if (!source->envelopes) return S_OK;
  const bool simple = EnvEdit_FollowType() == 0;
  for (LONG i = source->envelopes->count - 1; i >= 0; --i) {
    auto* s = static_cast<tKVENVELOPE**>(source->envelopes->items)[i];
    if (!EnvRange_Wanted(s, id) || EnvFollow_IsParam(s)) continue;
    const EnvRangePoints p = EnvRange_Read(s);
    // Checked before dest is searched, so that no envelope is created there for a source without
    // points in the ranges.
    if (std::none_of(p.begin(), p.end(),
                     [&](const tKVENVPOINT& q) { return EnvFollow_RangeOf(q.position, ranges, count) >= 0; }))
      continue;
    tKVENVELOPE* d = EnvEdit_FindEnvelope(dest, s->id);
    // A new envelope takes over the source's limits, default, id and curve, and its effect binding
    // when it has one.
    if (!d) {
      HRESULT hr = Envelope_Create(&d, s->min, s->max, s->def, s->id, 0, nullptr);
      if (FAILED(hr)) return hr;
      d->defaultCurve = s->defaultCurve;
      if (s->fxIndex >= 0) Envelope_SetParamBinding(d, s->fxParam, s->fxIndex, &s->fxClsid);
      hr = EnvEdit_AddEnvelope(dest, d, -1);
      // A success code other than S_OK also counts as not added. The envelope is then still ours
      // to destroy, and E_FAIL makes the failure visible to callers that test with FAILED.
      if (hr != S_OK) {
        Envelope_Destroy(d);
        return FAILED(hr) ? hr : E_FAIL;
      }
    }
    const HRESULT hr = simple ? EnvFollow_SimpleMove(s, delta, ranges, count)
                              : EnvFollow_MergingMove(s, d, delta, ranges, count);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Must precede the steps of a drag. Beginning again on a track that already follows reuses its
// scratch set and drops the old ranges, so the present points become the new starting state.
HRESULT EnvEdit_BeginFollow(tKVTRACK* track) {
  if (!track) return E_POINTER;
  EnvFollowState& state = EnvFollow_States()[track];
  if (state.scratch) EnvEdit_FreeEnvelopes(state.scratch);
  else state.scratch = new (std::nothrow) tKVENVELOPESET{};
  KvList_Destroy(state.ranges);
  state.ranges = nullptr;
  state.delta = 0;
  HRESULT hr = state.scratch ? EnvEdit_CopyFrom(state.scratch, &track->envelopes, track, 0, -1) : E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = EnvEdit_BuildEventRanges(&state.ranges, track, EnvEdit_FollowType(), 0);
  // Removing the entry lets later apply and end calls find nothing to do. The members are freed
  // first because the erase ends the life of state.
  if (FAILED(hr)) {
    EnvFollow_FreeSet(state.scratch);
    KvList_Destroy(state.ranges);
    EnvFollow_States().erase(track);
  }
  return hr;
}

// The delta counts from the begin of the drag, not from the previous step: steps of 10 and then 25
// leave the points 25 from where they started. Returns 1 when the track has no snapshot to follow.
HRESULT EnvEdit_ApplyFollow(tKVTRACK* track, LONGLONG delta) {
  auto found = EnvFollow_States().find(track);
  if (found == EnvFollow_States().end()) return 1;
  EnvFollowState& state = found->second;
  if (!state.scratch || !state.scratch->envelopes || state.scratch->envelopes->count == 0) return 1;
  // Each step starts again from the points as they were at the begin.
  HRESULT hr = EnvFollow_Restore(&track->envelopes, state.scratch);
  // An empty list must not reach the move, which would take it as the whole timeline.
  if (SUCCEEDED(hr) && state.ranges && state.ranges->count > 0)
    hr = EnvEdit_MovePointsInRanges(&track->envelopes, delta, static_cast<const tKVENVRANGE*>(state.ranges->items),
                                    state.ranges->count, -1);
  state.delta = delta;
  return hr;
}

// Without cancel the result of the last step stands and only the state is released. A track that
// is not following is ignored.
void EnvEdit_EndFollow(tKVTRACK* track, BOOL cancel) {
  auto found = EnvFollow_States().find(track);
  if (found == EnvFollow_States().end()) return;
  // Copied by value because the erase below destroys the entry; the copy then holds the pointers
  // to be freed.
  EnvFollowState state = found->second;
  EnvFollow_States().erase(found);
  if (cancel && state.scratch) {
    ProjectLock lock(track->project, ProjectLock::kWrite);
    EnvFollow_Restore(&track->envelopes, state.scratch);
  }
  EnvFollow_FreeSet(state.scratch);
  KvList_Destroy(state.ranges);
  if (track->project) Project_SetDirty(track->project, kEnvFollowChanged);
}

// A project without tracks gives S_OK and a null table, which the two functions below accept. A
// table that is returned belongs to the caller until it is applied.
HRESULT EnvEdit_CreateMoveTable(tKVPROJECT* project, tKVENVMOVETABLE** out) {
  *out = nullptr;
  const LONG count = project ? Project_GetTrackCount(project) : 0;
  if (count <= 0) return S_OK;
  // The struct already contains one entry, so four tracks need space for three more. The zeroed
  // memory makes unset entries have a null track.
  const size_t bytes = sizeof(tKVENVMOVETABLE) + sizeof(tKVENVMOVEENTRY) * static_cast<size_t>(count - 1);
  auto* table = static_cast<tKVENVMOVETABLE*>(std::calloc(1, bytes));
  if (!table) return E_OUTOFMEMORY;
  table->count = count;
  *out = table;
  return S_OK;
}

// A source may be set twice, once for events that stay on its track and once for those that leave
// it. The later call's delta replaces the earlier one.
HRESULT EnvEdit_SetMoveEntry(tKVPROJECT*, tKVENVMOVETABLE* table, tKVTRACK* track, LONG source, LONG target,
                             LONGLONG delta) {
  if (!table) return 1;
  if (source < 0 || source >= table->count) return E_INVALIDARG;
  // One offset serves the whole table and later picks the processing order, so moves across tracks
  // are expected to share the same shift.
  if (source != target) table->trackOffset = target - source;
  tKVENVMOVEENTRY& entry = table->entries[source];
  // A same-track call must not overwrite a target set before: 2 to 4 followed by 2 to 2 keeps
  // target 4 and only sets ownTrack. In the reverse order the target becomes 4 and ownTrack stays
  // 1.
  const bool keptTarget = entry.track && source == target;
  entry.track = track;
  entry.delta = delta;
  if (!keptTarget) entry.target = target;
  if (source == target) entry.ownTrack = 1;
  return S_OK;
}

// Uses up the table: it is freed when skipped, applied or failed alike, so the caller must not
// touch it afterwards.
HRESULT EnvEdit_ApplyMoveTable(tKVPROJECT* project, tKVENVMOVETABLE* table, BOOL skip) {
  if (!table) return S_OK;
  HRESULT hr = S_OK;
  if (!skip && project) {
    ProjectLock lock(project, ProjectLock::kWrite);
    tKVLIST* tracks = Project_GetTrackList(project);
    const LONG n = table->count;
    // Later tracks first when points move down, so that none moves twice.
    for (LONG k = 0; k < n && SUCCEEDED(hr); ++k) {
      // With three tracks and offset 1 the order is 2, 1, 0. Starting at 0 would put its points on
      // track 1 just before that track's own points are moved on to 2.
      const LONG i = table->trackOffset >= 0 ? n - 1 - k : k;
      const tKVENVMOVEENTRY& entry = table->entries[i];
      if (!entry.track) continue;
      tKVLIST* list = nullptr;
      std::vector<tKVENVRANGE> ranges;
      if (entry.target == i) {
        hr = EnvFollow_Ranges(&list, entry.track, 0, &ranges);
        if (SUCCEEDED(hr) && !ranges.empty())
          hr = EnvEdit_MovePointsInRanges(&entry.track->envelopes, entry.delta, ranges.data(),
                                          static_cast<LONG>(ranges.size()), -1);
        continue;
      }
      tKVTRACK* target = tracks && entry.target >= 0 && entry.target < tracks->count
                             ? static_cast<tKVTRACK**>(tracks->items)[entry.target]
                             : nullptr;
      // Targets are not checked when set, only here against the current track list. A missing one
      // ends the loop, with the tracks handled so far left moved.
      if (!target) {
        hr = E_UNEXPECTED;
        break;
      }
      hr = EnvFollow_Ranges(&list, entry.track, 1, &ranges);
      if (SUCCEEDED(hr) && !ranges.empty())
        hr = EnvEdit_MovePointsToSet(&entry.track->envelopes, &target->envelopes, target, entry.delta, ranges.data(),
                                     static_cast<LONG>(ranges.size()), -1);
      // The ranges are built anew for this second pass, which moves points within the source track
      // once the move to the target has succeeded.
      if (SUCCEEDED(hr) && entry.ownTrack) {
        hr = EnvFollow_Ranges(&list, entry.track, 2, &ranges);
        if (SUCCEEDED(hr) && !ranges.empty())
          hr = EnvEdit_MovePointsInRanges(&entry.track->envelopes, entry.delta, ranges.data(),
                                          static_cast<LONG>(ranges.size()), -1);
      }
    }
  }
  std::free(table);
  return hr;
}
