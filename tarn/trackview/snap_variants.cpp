// The snapping variants callers use: each masks the program's snapping
// mode to the candidate kinds that make sense for its edit and adds the
// candidates only it knows (an event's own edges, a block's neighbours,
// the loop start in place of its end during looped playback).
#include <algorithm>
#include <cmath>

#include "project/project.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "tracks/event.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"

namespace {

// These masks are ANDed with the program's mode, so they can only take kinds away, never switch
// one on.
constexpr DWORD kSnapVarBasic = 0x6D;
constexpr DWORD kSnapVarRuler = 0x1006D;
constexpr DWORD kSnapVarSelectionEdge = 0x9;
constexpr DWORD kSnapVarEx = 0xD;
constexpr DWORD kSnapVarEnvelope = 0x7D;
constexpr DWORD kSnapVarSkipEvent = 0x200000u;

tKVEVENT* SnapVar_EventAt(const tKVTRACK* track, LONG i) { return static_cast<tKVEVENT**>(track->events->items)[i]; }

LONG SnapVar_Count(const tKVTRACK* track) { return track && track->events ? track->events->count : 0; }

// Must agree with Snap_Distance, including the overflow value, because distances from that search
// are compared with ones computed here.
LONGLONG SnapVar_Distance(LONGLONG a, LONGLONG b) {
  const LONGLONG d = a > b ? a - b : b - a;
  return d < 0 ? (1LL << 61) : d;
}

// Where a block (start, length) would go in the track's list, sorted by start then length.
LONG SnapVar_InsertIndex(const tKVTRACK* track, LONGLONG start, LONGLONG length) {
  // A binary search for the first event not ordered before the block. Among starts 0, 100 and 200
  // of equal length, a block at 100 of that length gets index 1; one after all of them gets the
  // count.
  LONG lo = 0, hi = SnapVar_Count(track);
  while (lo < hi) {
    const LONG mid = lo + (hi - lo) / 2;
    const tKVEVENT* e = SnapVar_EventAt(track, mid);
    if (e->start < start || (e->start == start && e->length < length)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The nearest of a search's result and further candidates; a candidate
// replaces only when strictly nearer, and any beats a search that found nothing.
struct SnapVarNearest {
  LONGLONG time, result, best;
  void Try(LONGLONG candidate) {
    // The time is compared directly, with no mark offset taken off, so callers pass finished start
    // times.
    const LONGLONG d = SnapVar_Distance(candidate, time);
    if (d < best) {
      best = d;
      result = candidate;
    }
  }
};

SnapVarNearest SnapVar_Search(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time, DWORD kinds) {
  SnapVarNearest s{time, time, 0};
  // The search's own distance becomes the bar for later candidates. When it found nothing that
  // distance is 1 << 61, which a candidate at any ordinary distance beats.
  s.result = Snap_NearestWithDistance(view, event, time, kinds, &s.best);
  return s;
}

LONGLONG SnapVar_ProjectEnd(const tKVTRACKVIEW* view) {
  return view->project ? Project_GetLengthTicks(view->project) : view->projectEnd;
}

}  // namespace

LONGLONG TrackView_SnapTimeBasic(tKVTRACKVIEW* view, LONGLONG time) {
  DWORD mode = 0;
  if (!Snap_IsOn(&mode)) return time;
  // Without an event no neighbours are tried and no mark offset applies, whatever the mode holds.
  return Snap_Nearest(view, nullptr, time, mode & kSnapVarBasic);
}

LONGLONG TrackView_SnapTime(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time) {
  DWORD mode = 0;
  if (!Snap_IsOn(&mode)) return time;
  // The cursor is taken out, but the selection end, which is computed from it, may still be a
  // candidate.
  return Snap_Nearest(view, event, time, mode & ~KVSNAP_CURSOR);
}

LONGLONG TrackView_SnapEventTime(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time) {
  DWORD mode = 0;
  if (!Snap_IsOn(&mode)) return time;
  SnapVarNearest s = SnapVar_Search(view, event, time, mode);
  // The event's own edges count whenever snapping is on, even if the mode lacks the events kind.
  // For an event at 100 of length 50 and time 145, a search result of 130 loses to the end at 150.
  if (event) {
    s.Try(event->start);
    s.Try(event->start + event->length);
  }
  return s.result;
}

LONGLONG TrackView_SnapTimeRuler(tKVTRACKVIEW* view, LONGLONG time, BOOL rulerMarks) {
  DWORD mode = 0;
  if (!Snap_IsOn(&mode)) return time;
  // Ruler marks take the place of the grid rather than joining it, so the two never compete in one
  // search.
  const DWORD kinds = rulerMarks ? ((mode & ~KVSNAP_GRID) | KVSNAP_RULER) : mode;
  return Snap_Nearest(view, nullptr, time, kinds & kSnapVarRuler);
}

LONGLONG TrackView_SnapSelectionEdge(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time) {
  DWORD mode = 0;
  if (!Snap_IsOn(&mode)) return time;
  return Snap_Nearest(view, event, time, mode & kSnapVarSelectionEdge);
}

LONGLONG TrackView_SnapTimeEx(tKVTRACKVIEW* view, LONGLONG time, BOOL beforeLoop) {
  DWORD mode = 0;
  if (!Snap_IsOn(&mode)) return time;
  LONGLONG result = Snap_Nearest(view, nullptr, time, mode & kSnapVarEx);
  const BOOL following = (view->state & KVTVS_PLAYING) && !(view->state & KVTVS_USERSCROLLED);
  // Offers the start from which one loop length would end on the cursor: cursor 960 and length 400
  // give 560. It depends on the same conditions as the cursor candidate itself, plus an empty
  // selection.
  if (beforeLoop && view->selection == 0 && (mode & KVSNAP_CURSOR) && !following && view->loopLength != 0)
    Snap_KeepNearer(&result, time, view->cursor - view->loopLength);
  return result;
}

LONGLONG TrackView_SnapEventRelative(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time) {
  DWORD mode = 0;
  if (!Snap_IsOn(&mode)) return time;
  // Lines up the event's mark, not its start, with the candidate; the value returned is still a
  // start time.
  return Snap_Nearest(view, event, time, mode | KVSNAP_RELATIVE);
}

LONGLONG TrackView_SnapBeforeEventEnd(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time) {
  DWORD mode = 0;
  if (!Snap_IsOn(&mode) || !event) return time;
  const LONGLONG result = Snap_Nearest(view, event, time, mode);
  const LONGLONG end = event->start + event->length;
  // The result must lie strictly before the event's end, so that an edit using it leaves some
  // length. Otherwise the search goes backward from the last tick inside.
  if (result < end) return result;
  // For an event at 100 of length 200, a nearest result of 320 leads to a search back from 299,
  // where a marker may match 299 itself but other kinds must lie before it.
  const LONGLONG before = Snap_NextOrPrevious(view, event, end - 1, mode | KVSNAP_BACKWARD);
  // Nothing before the end: the time stays as pointed at.
  return before == KVSNAP_NONE_BEFORE ? time : before;
}

LONGLONG TrackView_SnapAfterEventStart(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time, LONGLONG alternative) {
  DWORD mode = 0;
  if (!Snap_IsOn(&mode) || !event) return time;
  LONGLONG result = Snap_Nearest(view, event, time, mode);
  // An event without a track is treated as a loop, for which the alternative is ignored.
  const DWORD type = event->track ? event->track->type : KVTRACKTYPE_LOOP;
  // The alternative is the caller's own candidate and must be strictly nearer than the search
  // result to replace it.
  if ((mode & KVSNAP_EVENTS) && (type == KVTRACKTYPE_ONESHOT || type == KVTRACKTYPE_METERLOOMED))
    Snap_KeepNearer(&result, time, alternative);
  if (result > event->start) return result;
  // The backward bit is cleared because the search reads its direction from the kinds. Starting
  // one past the event's start keeps the start itself out.
  const LONGLONG after = Snap_NextOrPrevious(view, event, event->start + 1, mode & ~KVSNAP_BACKWARD);
  return after == KVSNAP_NONE_AFTER ? time : after;
}

LONGLONG TrackView_SnapEventBlock(tKVTRACKVIEW* view, tKVTRACK* track, LONGLONG time, LONGLONG length) {
  DWORD mode = 0;
  if (!Snap_IsOn(&mode)) return time;
  // The block has no event to pass, so this search skips neighbours; they are tried below from the
  // block's time and length.
  LONGLONG result = Snap_Nearest(view, nullptr, time, mode);
  const LONG count = SnapVar_Count(track);
  if (!(mode & KVSNAP_EVENTS) || count == 0) return result;
  // The index where the block would be inserted splits the list; both scans below begin one event
  // past that split so that they overlap around it.
  const LONG f = SnapVar_InsertIndex(track, time, length);
  for (LONG j = std::min(f + 1, count - 1); j >= 0; --j) {
    const tKVEVENT* e = SnapVar_EventAt(track, j);
    Snap_KeepNearer(&result, time, e->start + e->length);
  }
  for (LONG j = std::max<LONG>(f - 1, 0); j < count; ++j) {
    const tKVEVENT* e = SnapVar_EventAt(track, j);
    if (e->flags & kSnapVarSkipEvent) continue;
    // Places the block's end on the event's start: length 50 before an event at 200 gives 150.
    if (SnapVar_Distance(e->start - length, time) < SnapVar_Distance(result, time)) result = e->start - length;
    // Starts only grow along the list, so once one lies past the block's end, later ones would
    // only be farther away.
    if (e->start > time + length) break;
  }
  return result;
}

LONGLONG TrackView_SnapTimeNoCursor(tKVTRACKVIEW* view, LONGLONG time) {
  DWORD mode = 0;
  if (!Snap_IsOn(&mode)) return time;
  // The loop test below compares the snapped result, not the pointed-at time. With a loop at 100
  // of length 400, only a result of exactly 500 goes back to 100.
  const LONGLONG result = Snap_Nearest(view, nullptr, time, mode & ~KVSNAP_CURSOR);
  // A paste at the end of a playing loop lands where the loop comes round to.
  if ((view->state & KVTVS_PLAYING) && (view->state & KVTVS_LOOP) && result == view->loopStart + view->loopLength)
    return view->loopStart;
  return result;
}

LONGLONG TrackView_FindSnapMarker(tKVTRACKVIEW* view, LONGLONG time, int steps, BOOL* found) {
  LONG index = -1;
  // Zero steps returns the time itself and reports nothing found.
  LONGLONG result = steps == 0 ? time : TrackView_StepSnapTime(view, time, steps, &index);
  // Running out of markers falls back to the project's end, or to 0 going backward. That alone
  // does not count as found.
  if (steps != 0 && index < 0) result = steps > 0 ? SnapVar_ProjectEnd(view) : 0;
  BOOL any = index >= 0;
  if (steps != 0 && view->loopFollowsSelection <= 1 && (view->state & KVTVS_LOOP)) {
    for (const LONGLONG edge : {view->loopStart, view->loopStart + view->loopLength}) {
      const BOOL beyond = steps > 0 ? edge > time : edge < time;
      const BOOL nearer = steps > 0 ? edge < result : edge > result;
      // While nothing has been found, an edge wins even when it lies past the fallback: from 100
      // with the project ending at 1000, a loop start at 1200 replaces 1000. After that an edge
      // must be nearer.
      if (beyond && (nearer || !any)) {
        result = edge;
        any = TRUE;
      }
    }
  }
  if (found) *found = any;
  return result;
}

LONGLONG Snap_ToMeasure(tKVTRACKVIEW* view, LONG index, LONGLONG time, int rounding) {
  if (rounding < 0 || rounding > 2 || !view->project) return time;
  const KvTarn_TempoMap* map = Project_GetTempoMap(view->project);
  LONGLONG origin = 0;
  // Snapping being on or off is only passed along to the tempo map; the rounding below happens
  // either way.
  const double measure = TempoMapGetMeasureTicks(map, index, &origin, Snap_IsOn(nullptr));
  if (!(measure > 0)) return time;
  const double q = static_cast<double>(time - origin) / measure;
  // Same rounding codes as Snap_ToGrid. With origin and measure both 1920, time 3000 gives q =
  // 0.5625: nearest and up reach 3840, down stays at 1920.
  const double n = rounding == 0 ? std::floor(q + 0.5) : rounding == 1 ? std::ceil(q) : std::floor(q);
  return origin + static_cast<LONGLONG>(measure * n);
}

// A time already on a measure line stays where it is.
LONGLONG Snap_UpToMeasure(tKVTRACKVIEW* view, LONG index, LONGLONG time) { return Snap_ToMeasure(view, index, time, 1); }

LONGLONG Snap_ToNearestMeasure(tKVTRACKVIEW* view, LONG index, LONGLONG time) {
  return Snap_ToMeasure(view, index, time, 0);
}

LONGLONG TrackView_SnapEnvelopeTime(tKVTRACKVIEW* view, LONGLONG time, const tKVSNAPPIECE* pieces, LONG count) {
  DWORD mode = 0;
  if (!Snap_IsOn(&mode)) return time;
  mode &= kSnapVarEnvelope;
  SnapVarNearest s = SnapVar_Search(view, nullptr, time, mode);
  // Piece candidates need the pieces kind and at least two pieces; otherwise the general search
  // decides alone.
  if (!(mode & KVSNAP_PIECES) || !pieces || count < 2) return s.result;
  // The last piece at or before the time (the first when none), then the next one.
  LONG at = 0;
  while (at + 1 < count && pieces[at + 1].position <= time) ++at;
  // With positions 0, 400 and 900, time 500 picks the piece at 400 here and the one at 900 as the
  // next.
  const tKVSNAPPIECE& p = pieces[at];
  if (p.event) {
    s.Try(p.event->start);
    s.Try(p.event->start + p.event->length);
  } else {
    // A piece without an event offers only its position, held at 0 or later.
    s.Try(std::max<LONGLONG>(0, p.position));
  }
  if (at + 1 < count) {
    const tKVSNAPPIECE& n = pieces[at + 1];
    s.Try(std::max<LONGLONG>(0, n.position));
    if (n.event) {
      s.Try(n.event->start);
      s.Try(n.event->start + n.event->length);
    }
  }
  return s.result;
}
