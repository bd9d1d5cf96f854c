// Snapping: a pointed-at time moves onto the nearest significant position
// of the kinds the program's snapping mode and the caller allow. Candidates
// are tried in a fixed order and a later one wins only when strictly
// nearer, so equal distances always resolve the same way.
#include <algorithm>
#include <cmath>

#include "project/project.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "tracks/event.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"

namespace {

// Events that are being moved are no neighbours of themselves.
constexpr DWORD kSnapSkipEvent = 0x200000u;
// Also the distance every search starts with, so a candidate this far away or farther can never
// win.
constexpr LONGLONG kSnapFar = 1LL << 61;
constexpr double kSnapMinStepLabels = 1.6;
// The unit is 100 ns: 600'000'000 a minute is 10'000'000 a second.
constexpr double kSnapNanosPerMinute = 600'000'000.0;

LONGLONG Snap_Distance(LONGLONG a, LONGLONG b) {
  const LONGLONG d = a > b ? a - b : b - a;
  return d < 0 ? kSnapFar : d;  // an overflowed difference is as far as it gets
}

// While playing without the user having scrolled, the cursor is left out as a snap target.
BOOL Snap_Following(const tKVTRACKVIEW* view) {
  return (view->state & KVTVS_PLAYING) && !(view->state & KVTVS_USERSCROLLED);
}

// A selection switches the loop edges off as candidates, even while the loop itself is on.
BOOL Snap_LoopCounts(const tKVTRACKVIEW* view) {
  return view->loopFollowsSelection <= 1 && view->selection == 0 && (view->state & KVTVS_LOOP);
}

tKVEVENT* Snap_EventAt(const tKVTRACK* track, LONG i) { return static_cast<tKVEVENT**>(track->events->items)[i]; }

// A null track or a null event list counts as empty, so loops bounded by this count never reach
// Snap_EventAt with either.
LONG Snap_EventCount(const tKVTRACK* track) { return track && track->events ? track->events->count : 0; }

// Matches by pointer, not by position, so equal events stay distinct. Both neighbour searches give
// up on the -1 of an event that is not in its track's list.
LONG Snap_IndexOf(const tKVTRACK* track, const tKVEVENT* event) {
  for (LONG i = 0, n = Snap_EventCount(track); i < n; ++i)
    if (Snap_EventAt(track, i) == event) return i;
  return -1;
}

// The nearest-candidate search: the result and its distance.
struct SnapNearest {
  LONGLONG time;
  LONGLONG relative;
  LONGLONG best = kSnapFar;
  LONGLONG result;
  void Try(LONGLONG candidate) {
    // The candidate is where the event's mark should land; taking off its offset gives the start
    // time to return. With time 1000, relative 40 and candidate 1030, c is 990 and the distance
    // 10.
    const LONGLONG c = candidate - relative;
    const LONGLONG d = Snap_Distance(c, time);
    if (d < best) {
      best = d;
      result = c;
    }
  }
};

// The directional search: strictly after (or before) the time, nearest first.
struct SnapDirected {
  LONGLONG time;
  LONGLONG relative;
  BOOL backward;
  LONGLONG result;
  void Try(LONGLONG candidate) {
    const LONGLONG c = candidate - relative;
    // The result is both the best so far and the outer bound, so it must start beyond the
    // candidates on its side. Going forward from 100 with result 180, a candidate of 150 replaces
    // it, while 100 and 200 do not.
    if (backward ? (c < time && c > result) : (c > time && c < result)) result = c;
  }
  // A marker may stand on the time itself.
  void TryMarker(LONGLONG candidate) {
    const LONGLONG c = candidate - relative;
    if (backward ? (c <= time && c > result) : (c >= time && c < result)) result = c;
  }
};

// Shared by both searches, which only need a Try. In the nearest search the order matters: the
// cursor comes first and so wins every tie.
template <typename Search>
void Snap_TryCommon(tKVTRACKVIEW* view, DWORD kinds, Search& s) {
  if ((kinds & KVSNAP_CURSOR) && !Snap_Following(view)) s.Try(view->cursor);
  // A zero selection would only repeat the cursor as a candidate.
  if ((kinds & KVSNAP_SELECTIONEND) && view->selection != 0) s.Try(view->cursor + view->selection);
  if ((kinds & KVSNAP_LOOP) && Snap_LoopCounts(view)) {
    s.Try(view->loopStart);
    s.Try(view->loopStart + view->loopLength);
  }
}

// Ends of the events before p, and the starts (less p's length) of those after it.
void Snap_TryNeighbours(tKVEVENT* p, SnapNearest& s) {
  const tKVTRACK* track = p->track;
  const LONG count = Snap_EventCount(track), i = Snap_IndexOf(track, p);
  if (i < 0) return;
  // Starts one past p, capped at the last event, and walks back. The scan stops after the first
  // event ending before p starts; skipped events are passed over before that test and cannot end
  // it.
  for (LONG j = std::min(i + 1, count - 1); j >= 0; --j) {
    const tKVEVENT* e = Snap_EventAt(track, j);
    if (e->flags & kSnapSkipEvent) continue;
    s.Try(e->start + e->length);
    if (e->start + e->length < p->start) break;
  }
  // Starts one before p, or at 0 when p is first or second. With p at 100 and length 40, an event
  // at 160 gives 120, which puts p's end on 160; as 120 is past 100, the scan stops there.
  for (LONG j = i < 2 ? 0 : i - 1; j < count; ++j) {
    const tKVEVENT* e = Snap_EventAt(track, j);
    if (e->flags & kSnapSkipEvent) continue;
    s.Try(e->start - p->length);
    if (e->start - p->length > p->start) break;
  }
}

void Snap_TryNeighbours(tKVEVENT* p, SnapDirected& s) {
  const tKVTRACK* track = p->track;
  const LONG count = Snap_EventCount(track), i = Snap_IndexOf(track, p);
  if (i < 0) return;
  // Only one side of p is scanned, and p itself is never a candidate. There is no early stop: Try
  // drops whatever lies on the wrong side or farther off.
  if (s.backward) {
    for (LONG j = i - 1; j >= 0; --j) {
      const tKVEVENT* e = Snap_EventAt(track, j);
      if (!(e->flags & kSnapSkipEvent)) s.Try(e->start + e->length);
    }
  } else {
    for (LONG j = i + 1; j < count; ++j) {
      const tKVEVENT* e = Snap_EventAt(track, j);
      if (!(e->flags & kSnapSkipEvent)) s.Try(e->start - p->length);
    }
  }
}

// Zero without the flag or without an event, which makes candidates plain start times.
LONGLONG Snap_Relative(const tKVEVENT* event, DWORD kinds) {
  return (kinds & KVSNAP_RELATIVE) && event ? event->markerOffset : 0;
}

LONG Snap_MarkerCount(const tKVTRACKVIEW* view) { return view->snapTimes ? view->snapTimes->count : 0; }

}  // namespace

// The mode is written even when snapping is off, and is 0 when no snapping service is set. Pass
// null to ask only whether it is on.
BOOL Snap_IsOn(DWORD* mode) {
  DWORD m = 0;
  const tKVTVSERVICES& s = TrackView_Services();
  const BOOL on = s.snapping ? s.snapping(&m) : FALSE;
  if (mode) *mode = m;
  return on;
}

void Snap_KeepNearer(LONGLONG* current, LONGLONG time, LONGLONG candidate) {
  // On equal distances the current value stays, as in the searches.
  if (Snap_Distance(candidate, time) < Snap_Distance(*current, time)) *current = candidate;
}

LONGLONG Snap_Nearest(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time, DWORD kinds) {
  LONGLONG distance = 0;
  // The distance is dropped, so the caller cannot tell a search that found nothing from a time
  // already in place.
  return Snap_NearestWithDistance(view, event, time, kinds, &distance);
}

LONGLONG Snap_NearestWithDistance(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time, DWORD kinds, LONGLONG* distance) {
  *distance = kSnapFar;
  // Only the switch is asked here. The kinds are taken as given, so callers mask them with the
  // mode themselves.
  if (!Snap_IsOn(nullptr)) return time;
  SnapNearest s{time, Snap_Relative(event, kinds), kSnapFar, time};
  Snap_TryCommon(view, kinds, s);
  if ((kinds & KVSNAP_EVENTS) && event) Snap_TryNeighbours(event, s);
  // Markers, ruler and grid are looked up where the event's mark would be, and Try takes the
  // offset off again. For time 1000 and relative 40 the lookup is 1040; a grid line at 1050 gives
  // 1010.
  const LONGLONG lookup = time + s.relative;
  if ((kinds & KVSNAP_MARKERS) && Snap_MarkerCount(view) > 0) s.Try(MarkerList_FindNearest(view, lookup, nullptr));
  if (kinds & KVSNAP_RULER) s.Try(Snap_ToRulerMarks(view, lookup));
  if (kinds & KVSNAP_GRID) s.Try(Snap_ToGrid(view, lookup, 0));
  *distance = s.best;
  return s.result;
}

LONGLONG Snap_NextOrPrevious(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time, DWORD kinds) {
  if (!Snap_IsOn(nullptr)) return time;
  const BOOL backward = (kinds & KVSNAP_BACKWARD) != 0;
  // Starting from the "none" value means it comes back untouched when nothing lies on that side,
  // and callers must test for it before using the result as a time.
  SnapDirected s{time, Snap_Relative(event, kinds), backward, backward ? KVSNAP_NONE_BEFORE : KVSNAP_NONE_AFTER};
  Snap_TryCommon(view, kinds, s);
  if ((kinds & KVSNAP_EVENTS) && event) Snap_TryNeighbours(event, s);
  const LONGLONG lookup = time + s.relative;
  if ((kinds & KVSNAP_MARKERS) && Snap_MarkerCount(view) > 0) {
    LONG index = -1;
    // Stepping from one tick on the far side lets a marker exactly on the lookup be found, which
    // TryMarker then accepts. The index stays -1 when there is none.
    const LONGLONG found =
        TrackView_StepSnapTime(view, backward ? lookup + 1 : lookup - 1, backward ? -1 : 1, &index);
    if (index >= 0) s.TryMarker(found);
  }
  if (kinds & KVSNAP_GRID) {
    LONGLONG g = Snap_ToGrid(view, lookup, 0);
    LONGLONG origin = 0;
    const double interval = std::llround(TrackView_GetGridAt(view, lookup, &origin));
    const LONGLONG half = static_cast<LONGLONG>(interval) / 2;
    // The nearest line may lie on the wrong side or on the lookup itself; half an interval further
    // and a directed rounding reach the next one. With interval 100 and origin 0, 130 rounds to
    // 100, so 180 is rounded up to 200.
    if (!backward && g <= lookup) g = Snap_ToGrid(view, lookup + half, 1);
    else if (backward && g >= lookup && g != 0) g = Snap_ToGrid(view, lookup - half, 2);
    s.Try(g);
  }
  return s.result;
}

double TrackView_GetGridAt(const tKVTRACKVIEW* view, LONGLONG time, LONGLONG* origin) {
  // Only the main view with a project reads its grid from the tempo map, where it can depend on
  // the time; otherwise the view's own fixed grid applies.
  if (view == TrackView_Main() && view->project) {
    if (const KvTarn_TempoMap* map = Project_GetTempoMap(view->project)) return TempoMapGetGridAt(map, time, origin);
  }
  if (origin) *origin = view->gridOrigin;
  return view->gridInterval;
}

LONGLONG Snap_ToGrid(tKVTRACKVIEW* view, LONGLONG time, int rounding) {
  LONGLONG origin = 0;
  const double g = TrackView_GetGridAt(view, time, &origin);
  // Without a usable interval the time comes back unchanged, which also keeps the division below
  // from a zero divisor.
  if (g == 0 || !std::isfinite(g)) return time;
  const long double q = static_cast<long double>(time - origin) / g;
  long double n;
  switch (rounding) {
    // Rounding 0 is nearest with halves going up, 1 is up, 2 is down. With origin 10, interval 100
    // and time 165, q is 1.55, giving 210, 210 and 110.
    case 0: n = std::floor(q + 0.5L); break;
    case 1: n = std::ceil(q); break;
    case 2: n = std::floor(q); break;
    default: return time;
  }
  const long double product = n * g;
  // Written as a negated range so that NaN is refused too; converting a value outside the LONGLONG
  // range would be undefined.
  if (!(product > -9.2e18L && product < 9.2e18L)) return time;
  return origin + static_cast<LONGLONG>(product);
}

LONGLONG Snap_ToRulerMarks(tKVTRACKVIEW* view, LONGLONG time) {
  // Both sizes are used as divisors further down.
  if (!view->project || view->mapWidth <= 0 || view->visibleLength <= 0) return time;
  KvTarn_TempoMap* map = Project_GetTempoMap(view->project);
  // The fewest ticks a labelled step should span: 7680 visible ticks over 800 pixels with 50-pixel
  // labels give 9.6 * 50 * 1.6 = 768.
  const double wanted =
      static_cast<double>(view->visibleLength) / view->mapWidth * view->rulerLabelWidth * kSnapMinStepLabels;
  const DWORD micros = TempoMapGetTempoAt(map, time);
  // Turns microseconds per quarter into thousandths of a beat per minute: 500'000 gives 120'000,
  // that is 120 BPM.
  const LONGLONG thousandths = micros ? std::llround(60'000'000'000.0 / micros) : 0;
  if (thousandths <= 0) return time;
  const double tickNanos = kSnapNanosPerMinute / (static_cast<double>(thousandths) / 1000.0 * KVTEMPO_TICKSPERQUARTER);
  BOOL shortLabels = FALSE;
  int count = 1;
  const double step = Ruler_TimeStep(&view->posFormat, wanted * tickNanos, &shortLabels, &count);
  if (count < 2) count = 1;
  // The width in pixels of one subdivision of the step.
  double w = step / tickNanos * (view->mapWidth / static_cast<double>(view->visibleLength)) / count;
  // Wide subdivisions are halved until they are at most 60 pixels: 200 with count 1 becomes 50
  // with count 4. The cap on count bounds the loop.
  while (w > 60 && count < (1 << 20)) {
    w /= 2;
    count *= 2;
  }
  // Narrow ones are merged in pairs, but only while count is even, so the step still divides into
  // whole parts. A width of 4 with count 10 stops at 8 with count 5.
  while (w < 9 && count % 2 == 0) {
    w *= 2;
    count /= 2;
  }
  const double unit = step / count;
  if (!(unit > 0)) return time;
  const LONGLONG origin = view->posFormat.offset;
  // Rounding is done in time, measured from the ruler's offset, and only the result is turned back
  // into ticks.
  const double t = static_cast<double>(TempoMapTicksToTime(map, time) - origin);
  const LONGLONG snapped = static_cast<LONGLONG>(std::floor(t / unit + 0.5) * unit) + origin;
  return TempoMapTimeToTicks(map, snapped);
}
