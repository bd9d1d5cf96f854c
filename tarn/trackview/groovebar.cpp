// The groove editor's marker bars: where a new groove marker's source and
// moved positions come from, putting markers back on their source beat,
// the commands of menu 135 and the markers' tips. Hit tests, input and
// drags are the loop bars' (beatbar_input.cpp), which know the groove kind.
#include <algorithm>
#include <cmath>

#include "project/project.h"
#include "project/projlock.h"
#include "project/undo/undo.h"
#include "tarnk/core/text/format.h"
#include "tarnk/loops/loop.h"
#include "tracks/listadapter.h"
#include "trackview/beatbars.h"
#include "trackview/trackview.h"

namespace {

// Maps positions between the source beats of groove markers and the beats they are moved to, and
// inserts or resets markers with that mapping. A marker holds its source in tick and its
// displacement in tickShift, so the moved position is derived on demand. Groove_MapPosition goes
// from source to moved and Groove_SourceOf from moved to source, both walking the
// KVTV_PANE_MARKERS list in order. Menu commands enter through GrooveBar_OnCommand; both resets
// write inside Groove_Step, while hit tests, input and deletion go on to the beat bar functions.
constexpr DWORD kGbGrooveInvalidate = 7;
constexpr DWORD kGbGrooveUpdate = 0x20000000u;
constexpr int kGbGrooveTextChars = 64;

LONGLONG Groove_Moved(const tKVSTRETCHMARKER* m) { return m->tick + m->tickShift; }

// a + (t - from) / (to - from) x (b - a), rounded; a when the span is empty.
LONGLONG Groove_Lerp(LONGLONG t, LONGLONG from, LONGLONG to, LONGLONG a, LONGLONG b) {
  // Two markers at one position give an empty span; returning a here avoids a division by zero.
  // Otherwise t = 150 in 100..200 mapped onto 0..50 gives 25.
  if (to == from) return a;
  const double v = static_cast<double>(a) + static_cast<double>(t - from) / static_cast<double>(to - from) *
                                                 static_cast<double>(b - a);
  // llround has no defined result for infinities or NaN, so those fall back to a.
  return std::isfinite(v) ? std::llround(v) : a;
}

// The source position of a marker placed at moved position t on the Post-Groove bar.
LONGLONG Groove_SourceOf(tKVTRACKVIEW* view, LONG count, LONGLONG t) {
  // The previous pair starts at 0, 0, so the stretch before the first marker is anchored at the
  // project start.
  LONGLONG prevSource = 0, prevMoved = 0;
  for (LONG i = 0; i < count; ++i) {
    const tKVSTRETCHMARKER* m = BeatMarker_At(view, KVTV_PANE_MARKERS, i);
    const LONGLONG s = m->tick, d = Groove_Moved(m);
    // The marker was moved right and t lies between its source and its moved position. With source
    // 100, moved 200 and no marker before it, t = 150 lies 3/4 along 0..200 and gives source 75.
    if (s <= t && t <= d) return Groove_Lerp(t, prevMoved, d, prevSource, s);
    if (d < t && t < s) {
      // The marker was moved left and t lies after its moved position, so the stretch runs on to
      // the next marker, or to the view's end after the last one. With source 200, moved 100,
      // length 400 and no next marker, t = 150 gives 200 + 50/300 x 200, rounded to 233.
      const tKVSTRETCHMARKER* n = i + 1 < count ? BeatMarker_At(view, KVTV_PANE_MARKERS, i + 1) : nullptr;
      const LONGLONG length = view->beatBars->viewLength;
      return Groove_Lerp(t, d, n ? Groove_Moved(n) : length, s, n ? n->tick : length);
    }
    // Before both positions of this marker and not caught by an earlier one, t is its own source.
    if (t < s && t < d) return t;
    prevSource = s;
    prevMoved = d;
  }
  return t;
}

// A step of the groove bars: before-change, the change under the write
// lock, after-change; kept when anything changed.
template <typename Change>
bool Groove_Step(tKVTRACKVIEW* view, tKVLISTADAPTER* source, Change change) {
  // The project may be null, in which case the change runs without an undo step around it.
  tKVPROJECT* project = view->project;
  if (project) Undo_Begin(project, KVBEATBAR_UNDO_RESET, u"Reset Stretch Markers");
  // The list is recorded after the step is opened and before change() runs, so the record holds
  // the old markers.
  ListAdapter_Ops(source)->RecordUndo(source);
  bool changed;
  {
    // The inner block limits the write lock to the change itself; the notification and the rebuild
    // below run after it is released.
    ProjectLock lock(project, ProjectLock::kWrite);
    changed = change();
  }
  if (project) {
    if (changed) Undo_MarkChanged(project);
    Undo_End(project, 0);
  }
  if (changed) ListAdapter_Ops(source)->NotifyChanged(source);
  // The rebuild and the dirty mark happen even when nothing changed; the notification above does
  // not.
  TrackView_RebuildMarkerBars(view);
  Project_SetDirty(project, kGbGrooveUpdate);
  return changed;
}

}  // namespace

DWORD GrooveBar_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) { return BeatBar_HitTest(view, pane, x, y); }

DWORD GrooveBar_HitTestPre(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) {
  return BeatIconBar_HitTest(view, pane, x, y);
}

LRESULT GrooveBar_OnInput(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM xy) {
  return BeatBar_OnInput(view, pane, code, keys, xy);
}

// Finds the first marker whose source is at or after t and interpolates from the marker before it,
// so the list must be in ascending source order. With one marker 100 moved to 120, t = 50 maps to
// 60.
LONGLONG Groove_MapPosition(const tKVTRACKVIEW* view, LONGLONG t) {
  tKVTRACKVIEW* v = const_cast<tKVTRACKVIEW*>(view);
  const LONGLONG length = view->beatBars ? view->beatBars->viewLength : 0;
  LONGLONG fromSource = 0, fromMoved = 0;
  const LONG count = BeatMarker_Count(v, KVTV_PANE_MARKERS);
  LONGLONG mapped = t;
  bool done = false;
  for (LONG i = 0; i < count && !done; ++i) {
    const tKVSTRETCHMARKER* m = BeatMarker_At(v, KVTV_PANE_MARKERS, i);
    if (t <= m->tick) {
      mapped = Groove_Lerp(t, fromSource, m->tick, fromMoved, Groove_Moved(m));
      done = true;
    }
    fromSource = m->tick;
    fromMoved = Groove_Moved(m);
  }
  // Past the last marker the stretch ends at the view length, which maps to itself. With 100 moved
  // to 120 and length 400, t = 250 gives 120 + 150/300 x 280 = 260.
  if (!done) mapped = Groove_Lerp(t, fromSource, length, fromMoved, length);
  // A t beyond the length would extrapolate past it, so the result is held to 0..length. Without
  // beat bars the length is 0 and so is the result.
  return std::clamp<LONGLONG>(mapped, 0, std::max<LONGLONG>(0, length));
}

// Adds a marker at t, which is a source position when pre is set and a moved position otherwise.
// S_FALSE means nothing was inserted: t is outside 0..viewLength, or equals the source tick of an
// existing marker.
HRESULT GrooveBar_InsertMarker(tKVTRACKVIEW* view, tKVTVPANE*, LONGLONG t, BOOL pre) {
  tKVBEATBARS* bars = view->beatBars;
  tKVLISTADAPTER* source = TrackView_GetPaneTimeScale(view, KVTV_PANE_MARKERS);
  const LONG count = BeatMarker_Count(view, KVTV_PANE_MARKERS);
  if (!bars || !source || !TrackView_CallPaneTimeScale(view, KVTV_PANE_MARKERS)) return E_POINTER;
  if (t > bars->viewLength || t < 0) return S_FALSE;
  for (LONG i = 0; i < count; ++i)
    if (BeatMarker_At(view, KVTV_PANE_MARKERS, i)->tick == t) return S_FALSE;
  LONGLONG from = t, to = t;
  if (pre) {
    for (LONG i = 0; i < count; ++i) {
      const tKVSTRETCHMARKER* m = BeatMarker_At(view, KVTV_PANE_MARKERS, i);
      // A marker's span runs from the lower to the higher of its two positions, as it may be moved
      // either way. Only a t inside such a span takes the mapped position; elsewhere the new
      // marker starts with no shift. With 100 moved to 120 and length 400, t = 110 maps to 129 and
      // gets a shift of 19.
      if (t >= std::min(m->tick, Groove_Moved(m)) && t <= std::max(m->tick, Groove_Moved(m))) {
        to = Groove_MapPosition(view, t);
        break;
      }
    }
  } else {
    // Here to stays at t, so the marker appears where it was placed and its source is worked out
    // backwards.
    from = Groove_SourceOf(view, count, t);
  }
  const HRESULT hr = MarkerList_InsertSorted(view, source, 0, 0, from, to - from, KVBEATMARKER_BEAT);
  TrackView_RebuildMarkerBars(view);
  TrackView_Invalidate(view, kGbGrooveInvalidate);
  Project_SetDirty(view->project, kGbGrooveUpdate);
  return hr;
}

// Returns 1 when the marker went back to its source, 0 when it had no shift or a neighbour blocks
// the way.
int GrooveMarker_Reset(tKVTRACKVIEW* view, tKVLISTADAPTER* source, LONG index) {
  const LONG count = BeatMarker_Count(view, KVTV_PANE_MARKERS);
  tKVSTRETCHMARKER* m = BeatMarker_At(view, KVTV_PANE_MARKERS, index);
  if (!source || !m || m->tickShift == 0) return 0;
  // Back on its source the marker must stay between its neighbours' moved positions.
  if (index >= 1 && Groove_Moved(BeatMarker_At(view, KVTV_PANE_MARKERS, index - 1)) >= m->tick) return 0;
  // An equal position blocks too, since two markers would then share one moved position. A marker
  // with source 200 cannot return while the next one is moved to 190 or 200.
  if (index + 1 < count && Groove_Moved(BeatMarker_At(view, KVTV_PANE_MARKERS, index + 1)) <= m->tick) return 0;
  Groove_Step(view, source, [&] {
    m->tickShift = 0;
    return true;
  });
  return 1;
}

// Needs no neighbour test, unlike the single reset, because the whole list returns to its source
// positions together.
void GrooveMarker_ResetAll(tKVTRACKVIEW* view, tKVLISTADAPTER* source) {
  if (!source) return;
  Groove_Step(view, source, [&] {
    bool changed = false;
    for (LONG i = 0; i < BeatMarker_Count(view, KVTV_PANE_MARKERS); ++i) {
      tKVSTRETCHMARKER* m = BeatMarker_At(view, KVTV_PANE_MARKERS, i);
      // The old shift is tested before it is cleared on the next line; a list with no shifts
      // leaves the undo step unmarked.
      changed |= m->tickShift != 0;
      m->tickShift = 0;
    }
    return changed;
  });
}

int GrooveBar_OnCommand(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command, const POINT* point, LONG index) {
  tKVLISTADAPTER* source = TrackView_GetPaneTimeScale(view, KVTV_PANE_MARKERS);
  const tKVSTRETCHMARKER* m = BeatMarker_At(view, KVTV_PANE_MARKERS, index);
  // The high word of the pane id is the pane's index. It tells the bar that shows source positions
  // from the one that shows moved positions.
  const bool pre = (pane->id >> 16) == KVTV_PANE_TEMPO;
  switch (command) {
    case KVCMD_INSERT_MARKER:
      // Without a point, as for a command not given at a mouse position, the edit position is
      // used.
      GrooveBar_InsertMarker(view, pane, point ? TrackView_TimeAtX(view, point->x) : TrackView_GetEditPos(view), pre);
      break;
    case KVCMD_GROOVE_MARKERS_RESET_ALL: GrooveMarker_ResetAll(view, source); break;
    case KVCMD_MARKER_GO_TO:
      if (m) TrackView_SetCursor(view, pre ? m->tick : Groove_Moved(m), KVTVSEL_SEEK);
      // Going to a marker edits nothing, so it returns before the invalidation and dirty mark
      // below.
      return m != nullptr;
    case KVCMD_MARKER_DELETE:
      if (!BeatBar_OnCommand(view, pane, command, point, index)) return 0;
      break;
    case KVCMD_GROOVE_MARKER_RESET:
      if (!m) return 0;
      // The result is ignored: a reset refused by a neighbour still counts as a handled command.
      GrooveMarker_Reset(view, source, index);
      break;
    default: return 0;
  }
  TrackView_Invalidate(view, kGbGrooveInvalidate);
  Project_SetDirty(view->project, kGbGrooveUpdate);
  return 1;
}

// Writes the source beat first and the moved beat second, in the view's position format. Without a
// marker or room for text it returns 0 and leaves the buffer alone.
int GrooveBar_Tip(tKVTRACKVIEW* view, const tKVSTRETCHMARKER* m, LPWSTR text, int capacity) {
  if (!m || !text || capacity < 1) return 0;
  WCHAR from[kGbGrooveTextChars], to[kGbGrooveTextChars];
  KvTicksToText(from, kGbGrooveTextChars, &view->posFormat, m->tick, TRUE, FALSE, 32);
  KvTicksToText(to, kGbGrooveTextChars, &view->posFormat, Groove_Moved(m), TRUE, FALSE, 32);
  return KvPrintF(text, capacity, u"Groove Marker: moves beat %s to beat %s", from, to);
}
