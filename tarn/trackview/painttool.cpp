// The Paint and Erase tools: a drag over a row paints the track's media
// (one growing event on loop-based tracks, successive one-shots on one-shot
// tracks) or cuts out what lies under the path (Ctrl: whole events). The
// other mouse button does the other tool's job; a whole drag is one undo
// step and cancel rolls it back.
#include <algorithm>

#include "platform/window/message.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "tarnk/core/containers/list.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"
#include "trackview/timebars.h"

namespace {

// Turns mouse input into painted or erased events on the track under the pointer. A button press
// opens an undo step and handles the first point, each move handles the stretch since the last
// tick, and the release or a cancel closes the step. The state between these calls sits in one
// global drag record, which is reset at both ends, while view->dragMode tells whether a drag is
// running. Entering another row restarts the work on that row's track inside the same undo step.
constexpr DWORD kPaintToolUndoPaint = 69;
constexpr DWORD kPaintToolUndoErase = 70;
constexpr DWORD kPaintToolDoubleClick = 0x20000u;

// One paint or erase drag at a time.
struct PaintToolDrag {
  // Null while the pointer is off the rows or on a track without an event list; painting and
  // erasing then do nothing, but the drag goes on.
  tKVTRACK* track;
  int row;
  // The event being grown, or the latest one-shot laid; null until something is painted on the
  // current row.
  tKVEVENT* painted;
  // Snapped while painting, but the raw pointer time while erasing.
  LONGLONG lastTick;
  BOOL startedOutside;  // a one-shot drag that began outside any event
  bool captured;
};
PaintToolDrag g_paintToolDrag{};

// MIDI tracks count as loop-based here whatever their type says.
bool PaintTool_IsOneShot(const tKVTRACK* t) {
  return t && t->streamKind != KVSTREAM_MIDI && t->type == KVTRACKTYPE_ONESHOT;
}

bool PaintTool_GridPainting(BOOL shift) {
  DWORD mode = 0;
  return !shift && Snap_IsOn(&mode) && (mode & KVSNAP_GRID);
}

// Rounds the grid step to whole ticks, 239.6 to 240, and never returns less than 1, so loops that
// advance by it always move on.
LONGLONG PaintTool_Grid(tKVTRACKVIEW* view, LONGLONG t) {
  const double g = TrackView_GetGridAt(view, t, nullptr);
  return g >= 1.0 ? static_cast<LONGLONG>(g + 0.5) : 1;
}

tKVEVENT* PaintTool_EventAt(const tKVTRACK* t, LONGLONG tick, LONG* index) {
  const LONG i = Track_FindEventAt(t, tick);
  if (index) *index = i;
  return i >= 0 ? static_cast<tKVEVENT**>(t->events->items)[i] : nullptr;
}

// The start of the first event starting after tick, or -1.
LONGLONG PaintTool_NextStart(const tKVTRACK* t, LONGLONG tick, tKVEVENT** next) {
  if (next) *next = nullptr;
  if (!t->events) return -1;
  auto** items = static_cast<tKVEVENT**>(t->events->items);
  // The first match is the nearest one only because the list is sorted by start.
  for (LONG i = 0; i < t->events->count; ++i)
    if (items[i]->start > tick) {
      if (next) *next = items[i];
      return items[i]->start;
    }
  return -1;
}

// The end of the last event ending at or before tick, or 0.
LONGLONG PaintTool_PreviousEnd(const tKVTRACK* t, LONGLONG tick, const tKVEVENT* except) {
  LONGLONG result = 0;
  if (!t->events) return 0;
  auto** items = static_cast<tKVEVENT**>(t->events->items);
  for (LONG i = 0; i < t->events->count; ++i) {
    // Only the start is tested, so an event that begins before tick and runs past it gives an end
    // beyond tick. The caller then sees no room to grow to the left.
    if (items[i] == except || items[i]->start >= tick) continue;
    result = std::max(result, Event_GetEnd(items[i]));
  }
  return result;
}

tKVEVENT* PaintTool_NewEvent(tKVTRACKVIEW* view, tKVTRACK* track, LONGLONG t, LONGLONG length) {
  tKVEVENT* e = nullptr;
  if (FAILED(Event_CreateSimple(&e, view->project, track, t, std::max<LONGLONG>(1, length)))) return nullptr;
  if (view->project) Undo_MarkChanged(view->project);
  return e;
}

// A one-shot of its natural length at t (length from its media).
tKVEVENT* PaintTool_NewOneShot(tKVTRACKVIEW* view, tKVTRACK* track, LONGLONG t, LONGLONG length, bool clear) {
  // Created one tick long, because the natural length can only be asked of an existing event.
  tKVEVENT* e = PaintTool_NewEvent(view, track, t, 1);
  if (!e) return nullptr;
  LONGLONG n = length > 0 ? length : Event_GetMaxLength(e);
  if (n < 1) n = 1;
  if (clear) {
    // The new event is already in the track and is still used below, so its index goes along with
    // the range to clear.
    LONG index = Project_FindEventIndex(view->project, e);
    Event_EditRange(view->project, track, t, t + n, index, FALSE);
  }
  Event_SetStartAndLength(e, nullptr, &n, FALSE, nullptr);
  return e;
}

void PaintTool_Repaint(tKVTRACKVIEW* view) {
  if (view->window) TrackView_Invalidate(view, 0);
}

LONGLONG PaintTool_Tick(tKVTRACKVIEW* view, int x, BOOL shift) {
  const LONGLONG t = std::max<LONGLONG>(0, TrackView_TimeAtX(view, x));
  return shift ? t : TrackView_PaintSnap(view, t, FALSE);
}

// Handles one point of an erase drag. The track is recorded before the first cut on each row, so
// that undo has the state to return to.
void PaintTool_EraseAt(tKVTRACKVIEW* view, int x, bool first, BOOL shift, BOOL ctrl) {
  PaintToolDrag& d = g_paintToolDrag;
  if (!d.track) return;
  const LONGLONG t = TrackView_TimeAtX(view, x);
  if (first) {
    if (view->project) Undo_RecordTrack(view->project, d.track, kUndoKindTrackEvents, 0);
    d.lastTick = t;
  } else if (t == d.lastTick) {
    return;
  }
  LONGLONG from = t, to = t + 1;
  if (!shift) {
    // With a grid of 100, tick 230 erases the whole cell from 200 to 300. With Shift or without
    // grid snapping, the range is the single tick.
    from = TrackView_PaintSnap(view, t, FALSE);
    to = TrackView_PaintSnap(view, t + 1, TRUE);
  }
  if (!first) {
    // Stretches the range back to the last point so that a fast move leaves no gap. From 230 to
    // 450 on a grid of 100, it becomes 230 to 500.
    from = std::min(from, d.lastTick);
    to = std::max(to, d.lastTick);
  }
  if (Event_EditRange(view->project, d.track, from, to, -1, ctrl)) {
    if (view->project) Undo_MarkChanged(view->project);
    PaintTool_Repaint(view);
  }
  d.lastTick = t;
}

// Starts painting on a row. An event already under the pointer is taken over and grown, except
// that whole one-shots are laid even on top of it. Otherwise a new event is made: of full length,
// one grid step, or, without a grid, one tick on loop tracks and the natural length for one-shots.
void PaintTool_PaintFirst(tKVTRACKVIEW* view, int x, BOOL shift, BOOL ctrl) {
  PaintToolDrag& d = g_paintToolDrag;
  tKVTRACK* track = d.track;
  const LONGLONG t = PaintTool_Tick(view, x, shift);
  const bool grid = PaintTool_GridPainting(shift);
  const bool whole = ctrl || g_kvPrefs.paintWholeOneshot;
  const bool oneShot = PaintTool_IsOneShot(track);
  d.painted = nullptr;
  tKVEVENT* covering = PaintTool_EventAt(track, t, nullptr);
  if (covering && !(whole && oneShot)) {
    d.painted = covering;
  } else if (oneShot) {
    d.painted = PaintTool_NewOneShot(view, track, t, grid && !whole ? PaintTool_Grid(view, t) : 0, !whole);
    if (d.painted && whole) view->projectEnd = std::max(view->projectEnd, Event_GetEnd(d.painted));
  } else {
    LONGLONG length = 1;
    if (whole) {
      length = std::max<LONGLONG>(1, Track_GetLengthTicks(track));
      Event_EditRange(view->project, track, t, t + length, -1, FALSE);
    } else if (grid) {
      length = PaintTool_Grid(view, t);
    }
    const LONGLONG next = PaintTool_NextStart(track, t, nullptr);
    // Cuts the new event short at its neighbour so the two do not overlap.
    if (next >= 0) length = std::min(length, next - t);
    d.painted = PaintTool_NewEvent(view, track, t, length);
    // The content stays in phase with the loop grid wherever painting starts.
    const LONGLONG loop = Track_GetLengthTicks(track);
    // With a loop of 400 ticks, an event started at 1000 is shifted by 200.
    if (d.painted && loop > 0 && t % loop) Event_ShiftOffset(d.painted, t % loop);
    if (d.painted && whole) view->projectEnd = std::max(view->projectEnd, Event_GetEnd(d.painted));
  }
  d.lastTick = t;
}

bool PaintTool_PaintOneShots(tKVTRACKVIEW* view, LONGLONG t, BOOL shift, BOOL ctrl) {
  PaintToolDrag& d = g_paintToolDrag;
  const bool grid = PaintTool_GridPainting(shift);
  const bool whole = ctrl || g_kvPrefs.paintWholeOneshot;
  bool changed = false;
  if (whole && grid) {
    // One one-shot per grid line crossed.
    LONGLONG lo = std::min(d.lastTick, t), hi = std::max(d.lastTick, t);
    // Snapping up gives a line strictly after lo, so from 200 to 500 on a grid of 100 the lines
    // are 300, 400 and 500.
    for (LONGLONG p = TrackView_PaintSnap(view, lo, TRUE); p <= hi && p > lo - 1;) {
      // A line where an event already starts is skipped, so dragging back and forth does not pile
      // up copies.
      if (Track_FindEventByStart(d.track, p) < 0) {
        d.painted = PaintTool_NewOneShot(view, d.track, p, 0, false);
        changed = true;
      }
      // The step is asked anew at each line because the grid can differ along the timeline.
      const LONGLONG step = PaintTool_Grid(view, p);
      p += step;
    }
  } else if (!whole && d.startedOutside && d.painted && t > d.lastTick) {
    // Copies one after another along the path.
    while (d.painted && Event_GetEnd(d.painted) <= t) {
      const LONGLONG at = Event_GetEnd(d.painted);
      tKVEVENT* reaching = PaintTool_EventAt(d.track, at, nullptr);
      // An event reaching across the join is split there, so its earlier part lies outside the
      // range the new copy clears.
      if (reaching && reaching->start < at) Event_Split(view->project, reaching, at, 0, FALSE, nullptr);
      d.painted = PaintTool_NewOneShot(view, d.track, at, grid ? PaintTool_Grid(view, at) : 0, true);
      changed = true;
    }
  }
  return changed;
}

// Grows the current event toward t and never shrinks it; without Ctrl, a point inside the event
// changes nothing.
bool PaintTool_PaintLoop(tKVTRACKVIEW* view, LONGLONG t, BOOL shift, BOOL ctrl) {
  PaintToolDrag& d = g_paintToolDrag;
  tKVEVENT* e = d.painted;
  if (!e) return false;
  const bool grid = PaintTool_GridPainting(shift);
  const bool whole = ctrl != FALSE;
  const LONGLONG gridLength = PaintTool_Grid(view, t);
  if (whole && grid && Event_GetLength(e) < gridLength && e->start <= t && t < Event_GetEnd(e)) return false;
  bool changed = false;
  if (t >= Event_GetEnd(e) || (t >= e->start && whole)) {
    LONGLONG end = whole ? t + gridLength : t;
    tKVEVENT* next = nullptr;
    const LONGLONG nextStart = PaintTool_NextStart(d.track, e->start, &next);
    // Growth stops at the next event. With events at 0 to 400 and 600 to 800 and t at 1000, the
    // first grows to 600, then the second is taken over and grown to 1000.
    if (nextStart >= 0 && end >= nextStart) end = nextStart;
    if (end > Event_GetEnd(e)) {
      LONGLONG length = end - e->start;
      Event_SetStartAndLength(e, nullptr, &length, FALSE, nullptr);
      changed = true;
    }
    // Reaching a neighbour: painting carries on in it, within the same step.
    if (next && end == nextStart) {
      d.painted = next;
      // The recursion ends because each round moves on to an event with a later start.
      if (t > Event_GetEnd(next)) changed = PaintTool_PaintLoop(view, t, shift, ctrl) || changed;
    }
  } else if (t < e->start) {
    const LONGLONG start = std::max(t, PaintTool_PreviousEnd(d.track, e->start, e));
    if (start < e->start) {
      // The length is worked out from the old end, so only the left edge moves. An event from 600
      // to 800 dragged to 200, with a neighbour ending at 400, becomes 400 to 800.
      LONGLONG s = start, length = Event_GetEnd(e) - start;
      Event_SetStartAndLength(e, &s, &length, TRUE, nullptr);
      changed = true;
    }
  }
  return changed;
}

void PaintTool_PaintAt(tKVTRACKVIEW* view, int x, bool first, BOOL shift, BOOL ctrl) {
  PaintToolDrag& d = g_paintToolDrag;
  if (!d.track) return;
  if (first) {
    if (view->project) Undo_RecordTrack(view->project, d.track, kUndoKindTrackEvents, 0);
    PaintTool_PaintFirst(view, x, shift, ctrl);
    PaintTool_Repaint(view);
    return;
  }
  const LONGLONG t = PaintTool_Tick(view, x, shift);
  const bool changed = PaintTool_IsOneShot(d.track) ? PaintTool_PaintOneShots(view, t, shift, ctrl)
                                                    : PaintTool_PaintLoop(view, t, shift, ctrl);
  // Updated even when nothing changed, since the next move measures its path from here.
  d.lastTick = t;
  if (changed && view->project) Undo_MarkChanged(view->project);
  PaintTool_Repaint(view);
}

}  // namespace

// Snaps down to the line at or before tick, or up to the line strictly after it. Without grid
// snapping the tick comes back unchanged in both directions.
LONGLONG TrackView_PaintSnap(tKVTRACKVIEW* view, LONGLONG tick, BOOL up) {
  DWORD mode = 0;
  if (!Snap_IsOn(&mode) || !(mode & KVSNAP_GRID)) return tick;
  LONGLONG r = Snap_ToGrid(view, tick, 0);
  // The snapped value may lie on the wrong side, so it is tried again half a step away. On a grid
  // of 100, snapping 270 down may first give 300; trying 220 then gives 200.
  if (up ? r <= tick : r > tick) {
    const LONGLONG half = PaintTool_Grid(view, tick) / 2;
    r = Snap_ToGrid(view, up ? tick + half : tick - half, 0);
    if (up && r <= tick) r = Snap_ToGrid(view, r + PaintTool_Grid(view, r), 0);
  }
  return r <= 0 ? 0 : r;
}

// Starts a drag in the given mode; any other mode leaves no drag and no undo step behind. The step
// opened here stays open until TrackView_EndPaint, even if the pointer is over no usable track.
void TrackView_BeginPaint(tKVTRACKVIEW* view, int x, int y, int mode, BOOL shift, BOOL ctrl) {
  PaintToolDrag& d = g_paintToolDrag;
  d = PaintToolDrag{};
  view->anchorTime = TrackView_TimeAtX(view, x);
  view->mouseDown = view->lastHitPoint = POINT{x, y};
  d.row = TrackView_RowAtY(view, y);
  d.track = d.row >= 0 && d.row < static_cast<int>(view->rows.size()) ? TrackView_GetRowTrack(view, d.row) : nullptr;
  if (d.track && !d.track->events) d.track = nullptr;
  view->dragMode = mode;
  if (mode == KVTVDRAG_PAINT) {
    if (view->project) Undo_Begin(view->project, kPaintToolUndoPaint, u"Paint Event");
    // Must be settled before the first paint, which may itself put an event at this spot.
    d.startedOutside = !(PaintTool_IsOneShot(d.track) && PaintTool_EventAt(d.track, view->anchorTime, nullptr));
    PaintTool_PaintAt(view, x, true, shift, ctrl);
  } else if (mode == KVTVDRAG_ERASE) {
    if (view->project) Undo_Begin(view->project, kPaintToolUndoErase, u"Erase Event");
    PaintTool_EraseAt(view, x, true, shift, ctrl);
  } else {
    view->dragMode = 0;
    return;
  }
  PaintTool_Repaint(view);
  if (view->window) {
    // Capture keeps the moves and the button release coming when the pointer leaves the window.
    SetCapture(view->window);
    d.captured = true;
  }
}

void TrackView_PaintUpdate(tKVTRACKVIEW* view, int x, int y, BOOL shift, BOOL ctrl) {
  PaintToolDrag& d = g_paintToolDrag;
  view->lastHitPoint = POINT{x, y};
  const int row = TrackView_RowAtY(view, y);
  const bool newRow = row != d.row;
  if (newRow) {
    d.row = row;
    d.track = row >= 0 && row < static_cast<int>(view->rows.size()) ? TrackView_GetRowTrack(view, row) : nullptr;
    if (d.track && !d.track->events) d.track = nullptr;
    // The old event belongs to the previous row's track and must not be grown from this one.
    d.painted = nullptr;
    if (d.track && PaintTool_IsOneShot(d.track))
      d.startedOutside = PaintTool_EventAt(d.track, TrackView_TimeAtX(view, x), nullptr) == nullptr;
  }
  // A new row counts as a first point, so its track gets its own undo record and no stretch from
  // the old row is carried over.
  if (view->dragMode == KVTVDRAG_ERASE) PaintTool_EraseAt(view, x, newRow, shift, ctrl);
  else if (view->dragMode == KVTVDRAG_PAINT) PaintTool_PaintAt(view, x, newRow, shift, ctrl);
}

void TrackView_PaintMove(tKVTRACKVIEW* view, WPARAM, int x, int y, BOOL shift, BOOL ctrl) {
  TrackView_PaintUpdate(view, x, y, shift, ctrl);
}

// Ends the drag and closes its undo step, undoing the changes when rollBack is set. The mode is
// tested before it is cleared, so a call without a drag closes no step.
void TrackView_EndPaint(tKVTRACKVIEW* view, BOOL rollBack) {
  if (view->dragMode != 0 && view->project) Undo_End(view->project, rollBack);
  view->dragMode = 0;
  // The mode is already zero here, so a cancel arriving while capture is released finds no drag to
  // end. Capture that has passed to another window is left alone.
  if (g_paintToolDrag.captured && view->window && GetCapture() == view->window) ReleaseCapture();
  g_paintToolDrag = PaintToolDrag{};
  PaintTool_Repaint(view);
}

namespace {

LRESULT PaintTool_Common(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point, int leftMode,
                         int rightMode) {
  // The signed casts matter during capture: a pointer left of or above the window gives negative
  // coordinates, and 0xFFFF must read as -1.
  const int x = static_cast<short>(LOWORD(point)), y = static_cast<short>(HIWORD(point));
  const BOOL shift = (keys & MK_SHIFT) ? TRUE : FALSE;
  const BOOL ctrl = (keys & MK_CONTROL) ? TRUE : FALSE;
  const bool painting = view->dragMode == KVTVDRAG_PAINT || view->dragMode == KVTVDRAG_ERASE;
  switch (code) {
    case KVTV_INPUT_CANCEL:
      if (painting) TrackView_EndPaint(view, TRUE);
      break;
    case WM_MOUSEMOVE:
      if (painting && (keys & (MK_LBUTTON | MK_RBUTTON))) TrackView_PaintMove(view, keys, x, y, shift, ctrl);
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: {
      // A second button pressed during a drag is ignored, but releasing either button ends the
      // drag.
      if (painting) break;
      const bool left = code == WM_LBUTTONDOWN || code == WM_LBUTTONDBLCLK;
      const bool dbl = code == WM_LBUTTONDBLCLK || code == WM_RBUTTONDBLCLK;
      if (dbl && (left || leftMode == KVTVDRAG_PAINT))
        view->state |= kPaintToolDoubleClick;
      else
        view->state &= ~kPaintToolDoubleClick;
      const DWORD hit = PaintTool_HitTest(view, pane, x, y) & 0xFFFFu;
      // Where nothing is hit no drag starts, which lets the button release place the cursor
      // instead.
      if (hit != KVTVHIT_NOTHING) TrackView_BeginPaint(view, x, y, left ? leftMode : rightMode, shift, ctrl);
      break;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      if (painting) {
        TrackView_EndPaint(view, FALSE);
      } else if (code == WM_LBUTTONUP) {
        // A click below the rows puts the cursor there.
        LONGLONG t = TrackView_TimeAtX(view, x);
        // Only the Paint tool snaps the cursor; the Erase tool puts it at the exact time.
        if (leftMode == KVTVDRAG_PAINT) t = EventArea_SnapTime(view, t);
        TrackView_SetCursor(view, std::max<LONGLONG>(0, t), 0);
        PaintTool_Repaint(view);
      }
      break;
    default: return TrackViewMouse(view, pane, code, keys, point);
  }
  return 0;
}

}  // namespace

LRESULT PaintTool_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point) {
  return PaintTool_Common(view, pane, code, keys, point, KVTVDRAG_PAINT, KVTVDRAG_ERASE);
}

// The same handler with the two modes exchanged, so the left button erases and the right one
// paints.
LRESULT EraseTool_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point) {
  return PaintTool_Common(view, pane, code, keys, point, KVTVDRAG_ERASE, KVTVDRAG_PAINT);
}
