// The Groove and Groove Erase tools: a drag along a row's groove strip (its
// lower half) paints regions of the pool's current groove, merging with
// regions of the same groove and cutting others back, or clears regions
// (Ctrl: whole regions, or with the fill preference the one under the
// mouse). Each drag is one undo step; cancel rolls it back.
#include <algorithm>

#include "platform/window/message.h"
#include "prefs/prefs.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "tarnk/core/containers/list.h"
#include "tracks/groove_region.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"
#include "trackview/timebars.h"
#include "project/undo/undotypes.h"

namespace {

// Turns mouse input on a groove strip into edits of the track's groove regions. GrooveTool_Common
// decodes the message, TrackView_BeginGroove opens the undo step and finds the track, and
// GrooveTool_Step sends the first press and later moves to painting or erasing according to
// view->dragMode. What has to last between messages sits in the single g_grooveToolDrag, so one
// drag can run at a time. TrackView_EndGroove closes or rolls back the step and clears that state,
// and must follow each begun drag.
constexpr DWORD kGrooveToolUndoPaint = 904;
// A bit of view->state set by a right double click and cleared by the other presses that reach the
// same case. While it is set, a left release outside a drag does not move the cursor.
constexpr DWORD kGrooveToolDoubleClick = 0x20000u;

struct GrooveToolDrag {
  tKVTRACK* track;
  int row;
  // The region that later moves extend, a pointer to an item of the track's list. Null means there
  // is nothing to extend; it must be replaced when that region is deleted, as in the merge with
  // the region before.
  tKVGROOVEREGION* painted;
  // The eraser's previous tick, unsnapped, used to join one move to the next. Painting stores its
  // snapped tick here but does not read it.
  LONGLONG lastTick;
  bool captured;
};
GrooveToolDrag g_grooveToolDrag{};

// A missing track or region list counts as empty, so loops over it need no test of their own.
LONG GrooveTool_Count(const tKVTRACK* t) { return t && t->grooveRegions ? t->grooveRegions->count : 0; }
// Makes no checks: the track must have a region list and i must be below its count.
tKVGROOVEREGION* GrooveTool_At(const tKVTRACK* t, LONG i) {
  return static_cast<tKVGROOVEREGION**>(t->grooveRegions->items)[i];
}

bool GrooveTool_Usable(const tKVTRACK* t) {
  return t && t->grooveRegions && t->type != KVTRACKTYPE_METERLOOMED;
}

// Compares groove ids, not pointers; a region without a groove matches nothing.
bool GrooveTool_SameGroove(const tKVGROOVEREGION* a, const tKVGROOVEREC* g) {
  return a && g && a->groove && a->groove->id == g->id;
}

// Sets row to -1 and returns null when y is outside the rows or in the upper half of one, so the
// caller can tell leaving the strip from changing rows.
tKVTRACK* GrooveTool_TrackAt(tKVTRACKVIEW* view, int x, int y, int* row) {
  (void)x;
  *row = TrackView_RowAtY(view, y);
  if (*row < 0 || *row >= static_cast<int>(view->rows.size()) || !TrackView_InGrooveStrip(view, *row, y)) {
    *row = -1;
    return nullptr;
  }
  return TrackView_GetRowTrack(view, *row);
}

LONGLONG GrooveTool_Tick(tKVTRACKVIEW* view, int x, BOOL shift) {
  const LONGLONG t = std::max<LONGLONG>(0, TrackView_TimeAtX(view, x));
  // Shift turns snapping off, here and in GrooveTool_GridLength; both must be given the same flag
  // for a step to stay consistent.
  return shift ? t : TrackView_PaintSnap(view, t, FALSE);
}

// Returns 0 when no grid applies, and then a painted region grows just to the mouse tick instead
// of a whole cell further.
LONGLONG GrooveTool_GridLength(tKVTRACKVIEW* view, LONGLONG t, BOOL shift) {
  DWORD mode = 0;
  if (shift || !Snap_IsOn(&mode) || !(mode & KVSNAP_GRID)) return 0;
  const double g = TrackView_GetGridAt(view, t, nullptr);
  // Rounds to whole ticks and never below 1: 479.6 gives 480 and 0.3 gives 1.
  return g >= 1.0 ? static_cast<LONGLONG>(g + 0.5) : 1;
}

void GrooveTool_Changed(tKVTRACKVIEW* view) {
  if (view->project) Undo_MarkChanged(view->project);
  if (view->window) TrackView_Invalidate(view, 0);
}

// Fill: the region or gap under the tick takes the current groove; without
// the fill preference the whole track becomes one open region of it.
void GrooveTool_Fill(tKVTRACKVIEW* view, tKVTRACK* track, tKVGROOVEREC* groove, LONGLONG tick) {
  if (!groove) return;
  if (g_kvPrefs.grooveFillLogic) {
    if (SUCCEEDED(Track_SetGrooveAt(view->project, track, groove, tick))) GrooveTool_Changed(view);
    return;
  }
  // The old regions go first, so the open region added from 0 has nothing to overlap.
  Track_DeleteAllGrooveRegions(view->project, track, TRUE);
  tKVGROOVEREGION* added = nullptr;
  if (SUCCEEDED(Track_AddGrooveRegion(&added, view->project, track, 0, KVGROOVEREGION_OPENEND, groove, FALSE)))
    GrooveTool_Changed(view);
}

// Starts painting on a track: picks up the region under the tick if it already has the current
// groove, otherwise adds a new one. painted is cleared first, so a fill, a missing groove or a
// failed add leaves nothing for later moves to extend.
void GrooveTool_PaintFirst(tKVTRACKVIEW* view, int x, BOOL shift, BOOL ctrl) {
  GrooveToolDrag& d = g_grooveToolDrag;
  tKVTRACK* track = d.track;
  d.painted = nullptr;
  tKVGROOVEREC* groove = view->project ? Project_GetDefaultGroove(view->project) : nullptr;
  // Recorded before the edits below, so that undo or cancel can restore this track's regions.
  if (view->project) Undo_RecordTrack(view->project, track, kUndoKindGrooveRegions, 0);
  const LONGLONG t0 = std::max<LONGLONG>(0, TrackView_TimeAtX(view, x));
  const LONGLONG t = GrooveTool_Tick(view, x, shift);
  d.lastTick = t;
  if (!groove) return;
  if (ctrl) {
    // The fill takes the unsnapped tick, so it acts on the region really under the mouse and not
    // on one the snap would jump to.
    GrooveTool_Fill(view, track, groove, t0);
    return;
  }
  const LONG at = Track_FindGrooveRegionAt(track, t);
  if (at >= 0 && GrooveTool_SameGroove(GrooveTool_At(track, at), groove)) {
    d.painted = GrooveTool_At(track, at);
    return;
  }
  // With no grid the length would be 0, so a new region is at least one tick long.
  LONGLONG length = std::max<LONGLONG>(1, GrooveTool_GridLength(view, t, shift));
  for (LONG i = 0; i < GrooveTool_Count(track); ++i) {
    const tKVGROOVEREGION* r = GrooveTool_At(track, i);
    if (r->start > t) {
      // The new region stops where the next one starts; the first later start found is the nearest
      // only if the list is ordered by start. With t = 960, a cell of 480 and a region at 1200,
      // the length is 240.
      length = std::min(length, r->start - t);
      break;
    }
  }
  // The tick lies in a region of another groove, so its part under the new region is cleared
  // before the add.
  if (at >= 0) Track_ClearGrooveRange(view->project, track, t, t + length, -1, FALSE);
  tKVGROOVEREGION* added = nullptr;
  if (SUCCEEDED(Track_AddGrooveRegion(&added, view->project, track, t, length, groove, FALSE))) {
    d.painted = added;
    GrooveTool_Changed(view);
  }
}

// Extends the painted region to the mouse, joining it with a neighbour of the same groove when the
// drag reaches one. It grows and does not shrink: a move inside the region changes nothing.
void GrooveTool_PaintMore(tKVTRACKVIEW* view, int x, BOOL shift, BOOL ctrl) {
  GrooveToolDrag& d = g_grooveToolDrag;
  tKVTRACK* track = d.track;
  tKVGROOVEREGION* r = d.painted;
  const LONGLONG t = GrooveTool_Tick(view, x, shift);
  if (ctrl) {
    GrooveTool_Fill(view, track, view->project ? Project_GetDefaultGroove(view->project) : nullptr,
                    std::max<LONGLONG>(0, TrackView_TimeAtX(view, x)));
    d.lastTick = t;
    return;
  }
  if (!r) return;
  const LONGLONG g = GrooveTool_GridLength(view, t, shift);
  // The neighbours around the painted region.
  tKVGROOVEREGION *prev = nullptr, *next = nullptr;
  for (LONG i = 0; i < GrooveTool_Count(track); ++i) {
    tKVGROOVEREGION* q = GrooveTool_At(track, i);
    if (q == r) continue;
    // Relies on the list being ordered by start: prev ends as the last region before r, next as
    // the first after it.
    if (q->start < r->start) prev = q;
    else if (!next) next = q;
  }
  const bool prevSame = prev && prev->groove == r->groove;
  const bool nextSame = next && next->groove == r->groove;
  // Read before any edit, because the leftward cases must keep this right edge while the start
  // moves.
  const LONGLONG end = Region_GetEnd(r);
  bool changed = false;
  // True while neither neighbour of the same groove is reached. Neighbours of another groove do
  // not stop the drag, they are cleared where it passes.
  if ((!prevSame || t >= Region_GetEnd(prev)) && (!nextSame || t + g <= next->start)) {
    if (t < r->start) {
      // Clears the ground before growing left. For a region 960..1440 and t = 480, 480..960 is
      // cleared and the region becomes start 480, length 960.
      Track_ClearGrooveRange(view->project, track, t, r->start, Project_FindGrooveRegionIndex(view->project, r), FALSE);
      LONGLONG start = t, length = end - t;
      Region_SetStartAndLength(view->project, r, &start, &length, nullptr);
      changed = true;
    } else if (t + g > end) {
      // A region of another groove ahead is cut back.
      Track_ClearGrooveRange(view->project, track, end, t + g, Project_FindGrooveRegionIndex(view->project, r), FALSE);
      // The length runs to the end of the grid cell at t. For a region from 960, t = 1920 and a
      // cell of 480, it is 1440.
      LONGLONG start = r->start, length = t + g - r->start;
      Region_SetStartAndLength(view->project, r, &start, &length, nullptr);
      changed = true;
    }
  } else if (nextSame && t + g > next->start) {
    // Reaching a region of the same groove: one region covers both.
    const LONGLONG newEnd = std::max(t + g, Region_GetEnd(next));
    // Clears through the end of next, so next is gone before r grows over it. With r at 0..480,
    // next at 960..1920 and t + g = 1440, newEnd is 1920 and r ends with length 1920.
    Track_ClearGrooveRange(view->project, track, end, newEnd, Project_FindGrooveRegionIndex(view->project, r), TRUE);
    LONGLONG start = r->start, length = newEnd - r->start;
    Region_SetStartAndLength(view->project, r, &start, &length, nullptr);
    changed = true;
  } else if (prevSame && t < Region_GetEnd(prev)) {
    // Merging backwards keeps prev and drops r. With prev 0..480, r 960..1440 and t = 240, prev
    // becomes 0..1440. Its new range is worked out before r is deleted.
    LONGLONG start = prev->start, length = end - prev->start;
    const LONG index = Project_FindGrooveRegionIndex(view->project, r);
    if (index >= 0) Track_DeleteGrooveRegion(view->project, track, index, TRUE);
    Region_SetStartAndLength(view->project, prev, &start, &length, nullptr);
    // r no longer exists, so the drag goes on with prev.
    d.painted = prev;
    changed = true;
  }
  d.lastTick = t;
  if (changed) GrooveTool_Changed(view);
}

// Clears the stretch between the last mouse tick and this one, or with Ctrl whole regions. The
// first call on a track records its regions before anything is cleared.
void GrooveTool_EraseAt(tKVTRACKVIEW* view, int x, bool first, BOOL shift, BOOL ctrl) {
  GrooveToolDrag& d = g_grooveToolDrag;
  tKVTRACK* track = d.track;
  if (!GrooveTool_Usable(track)) return;
  const LONGLONG t = TrackView_TimeAtX(view, x);
  if (first) {
    if (view->project) Undo_RecordTrack(view->project, track, kUndoKindGrooveRegions, 0);
    d.lastTick = t;
  } else if (t == d.lastTick) {
    // The mouse has not left the tick already erased.
    return;
  }
  if (ctrl) {
    bool changed = false;
    if (g_kvPrefs.grooveFillLogic) {
      changed = Track_DeleteGrooveRegionAt(view->project, track, t) != 0;
    } else if (GrooveTool_Count(track) > 0) {
      Track_DeleteAllGrooveRegions(view->project, track, TRUE);
      changed = true;
    }
    if (changed) GrooveTool_Changed(view);
  } else {
    // The smallest range is one tick. Shift keeps it as it is; otherwise both ends are snapped.
    LONGLONG from = t, to = t + 1;
    if (!shift) {
      from = TrackView_PaintSnap(view, t, FALSE);
      to = TrackView_PaintSnap(view, t + 1, TRUE);
    }
    if (!first) {
      // Joins this range to the last tick, so a quick drag leaves no gaps in either direction.
      // With Shift, a move from 100 to 500 clears 100..501, and one from 500 to 100 clears
      // 100..500.
      from = std::min(from, d.lastTick);
      to = std::max(to, d.lastTick);
    }
    if (Track_ClearGrooveRange(view->project, track, from, to, -1, FALSE)) GrooveTool_Changed(view);
  }
  d.lastTick = t;
}

void GrooveTool_Step(tKVTRACKVIEW* view, int x, bool first, BOOL shift, BOOL ctrl) {
  GrooveToolDrag& d = g_grooveToolDrag;
  if (view->dragMode == KVTVDRAG_ERASE) {
    GrooveTool_EraseAt(view, x, first, shift, ctrl);
  } else if (!GrooveTool_Usable(d.track)) {
    // Forgets the region, so nothing is extended while the drag is on a track that takes no groove
    // regions.
    d.painted = nullptr;
  } else if (first) {
    GrooveTool_PaintFirst(view, x, shift, ctrl);
  } else if (!ctrl || g_kvPrefs.grooveFillLogic) {
    // Ctrl without the fill preference does not get here: the first press has already given the
    // whole track one region, and repeating that on each move would gain nothing.
    GrooveTool_PaintMore(view, x, shift, ctrl);
  }
}

}  // namespace

BOOL TrackView_InGrooveStrip(const tKVTRACKVIEW* view, int row, int y) {
  RECT band{};
  if (!TrackView_RowEventBand(view, row, &band)) return FALSE;
  // The strip starts at the middle, rounded down, and includes the bottom edge: a band of 100..141
  // takes y from 120 to 141.
  return y >= (band.top + band.bottom) / 2 && y <= band.bottom ? TRUE : FALSE;
}

void TrackView_BeginGroove(tKVTRACKVIEW* view, int x, int y, int mode, BOOL shift, BOOL ctrl) {
  GrooveToolDrag& d = g_grooveToolDrag;
  // Drops what an earlier drag left before the new track and row are filled in.
  d = GrooveToolDrag{};
  view->anchorTime = TrackView_TimeAtX(view, x);
  view->mouseDown = view->lastHitPoint = POINT{x, y};
  d.track = GrooveTool_TrackAt(view, x, y, &d.row);
  // Must be set before GrooveTool_Step, which chooses between painting and erasing by it.
  view->dragMode = mode;
  if (mode == KVTVDRAG_PAINT) {
    if (view->project) Undo_Begin(view->project, kGrooveToolUndoPaint, u"Paint Groove Event");
  } else if (mode == KVTVDRAG_ERASE) {
    if (view->project) Undo_Begin(view->project, kUndoTypeEraseGrooveEvent, u"Erase Groove Event");
  } else {
    // Another mode opens no undo step, so the drag is dropped before the capture is taken.
    view->dragMode = 0;
    return;
  }
  // A press off the strips still begins the drag; row is then -1, so the first strip the mouse
  // enters counts as a new row.
  if (d.track) GrooveTool_Step(view, x, true, shift, ctrl);
  if (view->window) {
    TrackView_Invalidate(view, 0);
    // With the capture, moves and the button release still arrive when the mouse is outside the
    // window.
    SetCapture(view->window);
    d.captured = true;
  }
}

void TrackView_GrooveUpdate(tKVTRACKVIEW* view, int x, int y, BOOL shift, BOOL ctrl) {
  GrooveToolDrag& d = g_grooveToolDrag;
  view->lastHitPoint = POINT{x, y};
  int row = -1;
  tKVTRACK* track = GrooveTool_TrackAt(view, x, y, &row);
  bool first = false;
  // Entering another strip makes this a first step, which records the new track in the same undo
  // step and starts a new region there. Off the strips track is null, so the drag stays with the
  // last one.
  if (track && row != d.row) {
    d.row = row;
    d.track = track;
    d.painted = nullptr;
    first = true;
  }
  if (d.track) GrooveTool_Step(view, x, first, shift, ctrl);
}

void TrackView_GrooveMove(tKVTRACKVIEW* view, WPARAM, int x, int y, BOOL shift, BOOL ctrl) {
  TrackView_GrooveUpdate(view, x, y, shift, ctrl);
}

void TrackView_EndGroove(tKVTRACKVIEW* view, BOOL rollBack) {
  // dragMode still tells here whether a step was opened, so it is tested before being cleared;
  // without a drag no step is closed.
  if (view->dragMode != 0 && view->project) Undo_End(view->project, rollBack);
  view->dragMode = 0;
  // Releasing the capture sends the window a message at once, and by then dragMode is already 0.
  // The capture is left alone if another window has taken it.
  if (g_grooveToolDrag.captured && view->window && GetCapture() == view->window) ReleaseCapture();
  g_grooveToolDrag = GrooveToolDrag{};
  if (view->window) TrackView_Invalidate(view, 0);
}

namespace {

LRESULT GrooveTool_Common(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point, int leftMode,
                          int rightMode) {
  // The casts to short keep the sign: under capture the mouse may be left of or above the window,
  // and 0xFFFF must read as -1.
  const int x = static_cast<short>(LOWORD(point)), y = static_cast<short>(HIWORD(point));
  const BOOL shift = (keys & MK_SHIFT) ? TRUE : FALSE;
  const BOOL ctrl = (keys & MK_CONTROL) ? TRUE : FALSE;
  const bool dragging = view->dragMode == KVTVDRAG_PAINT || view->dragMode == KVTVDRAG_ERASE;
  const bool grooveTool = leftMode == KVTVDRAG_PAINT;
  switch (code) {
    case KVTV_INPUT_CANCEL:
      if (dragging) TrackView_EndGroove(view, TRUE);
      break;
    case WM_MOUSEMOVE:
      // A move with neither button held does not paint, even if the release was missed.
      if (dragging && (keys & (MK_LBUTTON | MK_RBUTTON))) TrackView_GrooveMove(view, keys, x, y, shift, ctrl);
      break;
    case WM_LBUTTONDBLCLK:
      if (grooveTool) {
        // The region's groove becomes the pool's current groove.
        int row = -1;
        tKVTRACK* track = GrooveTool_TrackAt(view, x, y, &row);
        // The region is looked up at the snapped tick unless Shift is held. A double click in a
        // gap or off the strips changes nothing.
        const LONG at = track ? Track_FindGrooveRegionAt(track, GrooveTool_Tick(view, x, shift)) : -1;
        if (at >= 0 && view->project && GrooveTool_At(track, at)->groove)
          Project_SetDefaultGrooveId(view->project, GrooveTool_At(track, at)->groove->id);
        break;
      }
      [[fallthrough]];
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: {
      // A second button pressed during a drag is ignored, so one undo step is not opened inside
      // another.
      if (dragging) break;
      const bool left = code == WM_LBUTTONDOWN || code == WM_LBUTTONDBLCLK;
      if (code == WM_RBUTTONDBLCLK)
        view->state |= kGrooveToolDoubleClick;
      else
        view->state &= ~kGrooveToolDoubleClick;
      if ((PaintTool_HitTest(view, pane, x, y) & 0xFFFFu) != KVTVHIT_NOTHING)
        TrackView_BeginGroove(view, x, y, left ? leftMode : rightMode, shift, ctrl);
      break;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      // The release of either button ends the drag, whichever began it.
      if (dragging) {
        TrackView_EndGroove(view, FALSE);
      } else if (code == WM_LBUTTONUP && !(view->state & kGrooveToolDoubleClick)) {
        // A left release with no drag running sets the cursor, for instance after a press where
        // the hit test found nothing. The time is snapped and held at 0 or above.
        TrackView_SetCursor(view, std::max<LONGLONG>(0, EventArea_SnapTime(view, TrackView_TimeAtX(view, x))), 0);
        if (view->window) TrackView_Invalidate(view, 0);
      }
      break;
    default: return TrackViewMouse(view, pane, code, keys, point);
  }
  return 0;
}

}  // namespace

LRESULT GrooveTool_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point) {
  return GrooveTool_Common(view, pane, code, keys, point, KVTVDRAG_PAINT, KVTVDRAG_ERASE);
}

// The same handling with the buttons swapped: left erases and right paints. A left double click
// then acts as a press and does not pick a groove.
LRESULT GrooveEraseTool_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point) {
  return GrooveTool_Common(view, pane, code, keys, point, KVTVDRAG_ERASE, KVTVDRAG_PAINT);
}
