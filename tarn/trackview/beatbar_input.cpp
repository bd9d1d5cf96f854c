// The loop's marker bars under the mouse: hit tests and tips, the cursor,
// presses, clicks, double clicks and the context menu, the marker drag
// (shared with the groove bars, which differ in bounds and snapping), and
// the commands of menu 5302.
#include <algorithm>
#include <cstdlib>

#include "platform/window/menu.h"
#include "project/project.h"
#include "project/projlock.h"
#include "project/undo/undo.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/loops/loop.h"
#include "tracks/listadapter.h"
#include "tracks/listadapter_record.h"
#include "trackview/beatbars.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"

namespace {

// BeatBar_FlagWidth derives the width of a flag from this font's cell, so the flags grow with the
// UI font.
constexpr int kBiBeatFont = 110;
constexpr DWORD kBiBeatWideFlags = 0x400;
constexpr DWORD kBiBeatCursorHand = 4;
constexpr DWORD kBiBeatCursorArrow = 32512;
constexpr DWORD kBiBeatInvalidateBars = 5;
constexpr DWORD kBiBeatInvalidateAll = 7;
constexpr DWORD kBiGrooveUpdate = 0x20000000u;
constexpr int kBiBeatTipChars = 256;
constexpr int kBiBeatTextChars = 64;
constexpr int kBiBeatIconSize = 11;

// The pane number sits above the low 16 bits of the id: 0x50000 gives 5. The right-button release
// ORs a hit flag into the same value before it opens the menu.
int Beat_Pane(const tKVTVPANE* pane) { return static_cast<int>(pane->id >> 16); }

// Which markers a bar shows: the groove bars and pane 11 every one, the
// loop's panes 4 and 5 beat markers only.
bool Beat_Shown(const tKVTRACKVIEW* view, int pane, const tKVSTRETCHMARKER* m) {
  return view->beatBars->groove || pane == KVTV_PANE_TIMEMARKERS || m->enabled == KVBEATMARKER_BEAT;
}

// A beat marker shows both sides of its mapping, the time from BeatMarker_Position and the beat
// from its tick. A stretch marker maps no beat, so only its time is printed.
void Beat_LoopTip(tKVTRACKVIEW* view, const tKVSTRETCHMARKER* m) {
  WCHAR time[kBiBeatTextChars], beat[kBiBeatTextChars];
  KvNanoTimeToText(time, kBiBeatTextChars, &view->posFormat, BeatMarker_Position(view, FALSE, m), FALSE);
  if (m->enabled == KVBEATMARKER_BEAT) {
    KvTicksToText(beat, kBiBeatTextChars, &view->posFormat, m->tick, TRUE, FALSE, 32);
    KvPrintF(view->tipText, kBiBeatTipChars, u"Beat Marker: maps time %s to beat %s", time, beat);
  } else {
    KvPrintF(view->tipText, kBiBeatTipChars, u"Stretch Marker: %s", time);
  }
}

// Shared tail of both hit tests. The tip is flagged as changed only when the index differs from
// the last one, and the index is stored before the early return. The hits 3, 3, -1, 3 therefore
// flag a change on leaving the marker and again on coming back to it.
DWORD Beat_Hit(tKVTRACKVIEW* view, tKVTVPANE* pane, LONG found) {
  tKVBEATBARS* bars = view->beatBars;
  if (found != bars->hitIndex) view->state |= KVTVS_TIPTEXT;
  bars->hitIndex = found;
  if (found < 0) return 0;
  const tKVSTRETCHMARKER* m = BeatMarker_At(view, Beat_Pane(pane), found);
  if (bars->groove) GrooveBar_Tip(view, m, view->tipText, kBiBeatTipChars);
  else Beat_LoopTip(view, m);
  view->state |= KVTVS_TIPWANTED;
  return KVBEATBAR_HIT_MARKER;
}

// The flags of panes 4 and 11 (and the Post-Groove bar): last to first,
// skipping those far right of the view, stopping at the first left of it.
LONG Beat_HitFlags(tKVTRACKVIEW* view, tKVTVPANE* pane, int x) {
  const int index = Beat_Pane(pane);
  const int w = BeatBar_FlagWidth(pane);
  // One full view length past the right edge: with a start of 1000 and a length of 500 the edge is
  // 1500 and the limit 2000. Markers beyond it are skipped before any pixel is computed.
  const LONGLONG far = view->visibleStart + 2 * view->visibleLength;
  // Paint_Flags draws first to last, so of two overlapping flags the later one lies on top.
  // Scanning backwards lets the click find that one.
  for (LONG i = BeatMarker_Count(view, index) - 1; i >= 0; --i) {
    const tKVSTRETCHMARKER* m = BeatMarker_At(view, index, i);
    const LONGLONG p = BeatMarker_Position(view, FALSE, m);
    if (p > far) continue;
    // Ending the scan here relies on the markers being in time order: all earlier ones lie further
    // left still.
    if (p < view->visibleStart) break;
    if (!Beat_Shown(view, index, m)) continue;
    const int mx = TrackView_XAtTime(view, p);
    // Both ends count: a flag of width 9 at pixel 100 is hit from 100 to 109.
    if (mx <= x && x <= mx + w) return i;
  }
  return -1;
}

// The icons of pane 5: centred on the beat, last to first, stopping at the
// first that ends left of the pane.
LONG Beat_HitIcons(tKVTRACKVIEW* view, tKVTVPANE* pane, int x) {
  const int index = Beat_Pane(pane);
  const int s = BeatBar_IconSize();
  for (LONG i = BeatMarker_Count(view, index) - 1; i >= 0; --i) {
    const tKVSTRETCHMARKER* m = BeatMarker_At(view, index, i);
    if (!Beat_Shown(view, index, m)) continue;
    const int cx = TrackView_XAtTime(view, BeatMarker_Position(view, TRUE, m));
    if (cx + s - s / 2 < pane->rect.left) break;
    // With an icon size of 11 the hit range is cx - 5 to cx + 5, the same 11 pixels that
    // Paint_Icons covers.
    if (x >= cx - s / 2 && x < cx + s - s / 2) return i;
  }
  return -1;
}

// The neighbour of a marker on a bar (direction -1 or +1); -1 none.
LONG Beat_Neighbour(tKVTRACKVIEW* view, int pane, LONG index, int direction) {
  // On panes 4 and 5 of a loop, stretch markers are stepped over because those bars do not show
  // them. In a list of beat, stretch, beat, the left neighbour of index 2 is 0 there, but 1 on
  // pane 11.
  const bool beatsOnly = !view->beatBars->groove && pane != KVTV_PANE_TIMEMARKERS;
  for (LONG i = index + direction; i >= 0 && i < BeatMarker_Count(view, pane); i += direction)
    if (!beatsOnly || BeatMarker_At(view, pane, i)->enabled == KVBEATMARKER_BEAT) return i;
  return -1;
}

// Null is accepted, so the result of BeatMarker_At can be passed on unchecked. The other bits of
// reserved1 are left as they are.
void Beat_SetDragBit(tKVSTRETCHMARKER* m, bool on) {
  if (!m) return;
  if (on) m->reserved1 |= KVBEATMARKER_DRAGGED;
  else m->reserved1 &= ~KVBEATMARKER_DRAGGED;
}

// After a change: the source's after-change, and for a loop what its
// markers drive.
void Beat_AfterChange(tKVTRACKVIEW* view, tKVLISTADAPTER* source, BOOL reset) {
  tKVBEATBARS* bars = view->beatBars;
  ListAdapter_Ops(source)->NotifyChanged(source);
  // The callback is optional, and the groove bars do without this step. Callers here pass FALSE
  // for reset; the reset command calls rebuild itself with TRUE.
  if (!bars->groove && bars->rebuild) bars->rebuild(view, static_cast<tKVTRACK*>(source->target), reset);
}

// The cursor to a time under x, on a grid point within the snap width.
void Beat_CursorAt(tKVTRACKVIEW* view, int x) {
  const LONGLONG t = TrackView_TimeAtX(view, x);
  const LONGLONG g = Snap_ToGrid(view, t, 0);
  const tKVTVSERVICES& s = TrackView_Services();
  const int width = s.snapWidthPixels ? s.snapWidthPixels() : 8;
  // The distance is measured in pixels, so the pull of the grid feels the same at each zoom. With
  // a width of 8 and a press at 200, a grid point at 206 takes the cursor, while one at 215 leaves
  // it at the exact time.
  TrackView_SetCursor(view, std::abs(TrackView_XAtTime(view, g) - x) <= width ? g : t, KVTVSEL_SEEK);
}

void Beat_Release(tKVTRACKVIEW* view) {
  TrackView_StopAutoScroll(view);
  // Capture is given up only while this window still holds it, so that another window's capture is
  // not taken away.
  if (view->window && GetCapture() == view->window) ReleaseCapture();
  // The values of dragMode: 0 is idle, 1 a press on a marker, 4 a drag past the threshold, 19 a
  // press on the empty bar.
  view->beatBars->dragMode = 0;
}

// A press released without a drag: the cursor to the marker, the press's
// step rolled back (it changed nothing).
void Beat_Click(tKVTRACKVIEW* view, tKVTVPANE* pane) {
  tKVBEATBARS* bars = view->beatBars;
  tKVSTRETCHMARKER* m = BeatMarker_At(view, bars->dragPane, bars->dragIndex);
  if (m) TrackView_SetCursor(view, BeatMarker_Position(view, Beat_Pane(pane) == KVTV_PANE_TEMPO, m), KVTVSEL_SEEK);
  // pending tells that BeatBar_BeginDrag opened a step. It is cleared right after, so that the
  // step is ended only once.
  if (bars->pending && view->project) Undo_End(view->project, 1);
  bars->pending = FALSE;
  Beat_SetDragBit(m, false);
}

void Beat_ContextMenu(tKVTRACKVIEW* view, tKVTVPANE* pane) {
  const tKVRULERSERVICES& s = Ruler_Services();
  if (!s.loadPopupAt || !s.showPopup) return;
  POINT client = view->menuPoint;
  // menuPoint is in screen coordinates. The hit test and the insert command need client ones,
  // while the popup is shown at the screen point.
  if (view->window) ScreenToClient(view->window, &client);
  const bool icons = Beat_Pane(pane) == KVTV_PANE_TEMPO;
  const LONG hit = icons ? Beat_HitIcons(view, pane, client.x) : Beat_HitFlags(view, pane, client.x);
  // A miss gives an index of -1, and the null marker that stands for it selects the popup for an
  // empty bar below.
  const tKVSTRETCHMARKER* m = BeatMarker_At(view, Beat_Pane(pane), hit);
  const bool groove = view->beatBars->groove;
  int popup;
  UINT fallback;
  if (groove) {
    popup = m ? 1 : 0;
    fallback = m ? KVCMD_GROOVE_MARKER_RESET : KVCMD_INSERT_MARKER;
  } else {
    popup = !m ? 0 : (m->enabled == KVBEATMARKER_BEAT ? 1 : 2);
    // The default item is what a double click does at the same place: insert on the empty bar,
    // turn a beat marker into a stretch marker, delete a stretch marker.
    fallback = popup == 0 ? KVCMD_INSERT_MARKER : (popup == 1 ? KVCMD_BEAT_MARKER_TO_STRETCH : KVCMD_MARKER_DELETE);
  }
  HMENU menu = s.loadPopupAt(groove ? KVGROOVEBAR_MENU : KVBEATBAR_MENU, popup);
  if (!menu) return;
  // FALSE makes the second argument a command id instead of an item position.
  SetMenuDefaultItem(menu, fallback, FALSE);
  const UINT chosen = s.showPopup(view, menu, view->menuPoint);
  if (!chosen) return;
  if (groove) GrooveBar_OnCommand(view, pane, chosen, &client, hit);
  else BeatBar_OnCommand(view, pane, chosen, &client, hit);
}

// One step of the loop bars' commands: before-change, the change under the
// write lock, after-change, kept when anything changed.
template <typename Change>
void Beat_Step(tKVTRACKVIEW* view, tKVLISTADAPTER* source, DWORD type, LPCWSTR name, bool afterChange, Change change) {
  tKVPROJECT* project = view->project;
  if (project) Undo_Begin(project, type, name);
  // The old state has to be recorded before the change runs, or the step would have nothing to go
  // back to.
  ListAdapter_Ops(source)->RecordUndo(source);
  bool changed;
  {
    ProjectLock lock(project, ProjectLock::kWrite);
    changed = change();
  }
  if (changed && afterChange) Beat_AfterChange(view, source, FALSE);
  if (project) {
    // A step in which nothing changed is still ended, but without the mark. Each path out of here
    // closes the step that was begun above.
    if (changed) Undo_MarkChanged(project);
    Undo_End(project, 0);
  }
  TrackView_RebuildMarkerBars(view);
}

}  // namespace

int BeatBar_FlagWidth(const tKVTVPANE* pane) {
  const SIZE* s = KvGetUIFontSize(kBiBeatFont);
  const int cell = s ? s->cx : 6;
  // Without a font size the cell counts as 6, which gives 9 pixels, or 17 for a wide flag. Hit
  // test and painting both call this, so the clickable area matches the drawn one.
  return (pane->flags & kBiBeatWideFlags) ? 2 * cell + 5 : cell + 3;
}

int BeatBar_IconSize() { return kBiBeatIconSize; }

DWORD BeatBar_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int) {
  if (!view->beatBars) return 0;
  return Beat_Hit(view, pane, Beat_HitFlags(view, pane, x));
}

DWORD BeatIconBar_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int) {
  if (!view->beatBars) return 0;
  return Beat_Hit(view, pane, Beat_HitIcons(view, pane, x));
}

DWORD BeatBar_Cursor(tKVTRACKVIEW*, tKVTVPANE*, DWORD hitCode) {
  const DWORD low = hitCode & 0xFF;
  // Only the low byte decides, whatever pane number stands above it: 0x500FC has the low byte 252
  // and gives the hand.
  return low >= 252 ? kBiBeatCursorHand : kBiBeatCursorArrow;
}

// Prepares a drag on a press without moving anything: it takes the capture, computes the bounds
// and opens the undo step. Beat_Click or BeatBar_EndDrag must follow to close that step. Without a
// marker or a source it returns before any of this.
void BeatBar_BeginDrag(tKVTRACKVIEW* view, tKVTVPANE* pane, LONG index, int x, int y) {
  tKVBEATBARS* bars = view->beatBars;
  const int p = Beat_Pane(pane);
  tKVSTRETCHMARKER* m = BeatMarker_At(view, p, index);
  tKVLISTADAPTER* source = TrackView_GetPaneTimeScale(view, p);
  if (!m || !source) return;
  if (view->window) SetCapture(view->window);
  // Pane 5 drags the beat side of a marker; the other bars drag its time. Press position, bounds
  // and target are all measured on that one side.
  const BOOL beatSide = p == KVTV_PANE_TEMPO;
  bars->dragPane = p;
  bars->dragIndex = index;
  bars->press = BeatMarker_Position(view, beatSide, m);
  bars->dragMode = 1;
  bars->last = POINT{x, y};
  bars->offset = 0;
  // Neighbours bound the move: 4.5 ms inside them in time views; a groove
  // marker stays a tick inside its neighbours.
  const LONGLONG gap = bars->tickUnits ? (bars->groove ? 1 : 0) : KVBEATBAR_GAP + (bars->groove ? 1 : 0);
  const LONG prev = Beat_Neighbour(view, p, index, -1), next = Beat_Neighbour(view, p, index, +1);
  const LONGLONG lower = prev >= 0 ? BeatMarker_Position(view, beatSide, BeatMarker_At(view, p, prev)) + gap : 0;
  const LONGLONG upper =
      next >= 0 ? BeatMarker_Position(view, beatSide, BeatMarker_At(view, p, next)) - gap : bars->viewLength;
  // Bounds are kept as offsets from the press and always include 0, as std::clamp needs a lower
  // bound not above the upper one. With the press at 1000, neighbours at 900 and 1200 and a gap of
  // 45, they are -55 and +155. A neighbour nearer than the gap gives 0, and the marker cannot move
  // that way.
  bars->lower = std::min<LONGLONG>(lower - bars->press, 0);
  bars->upper = std::max<LONGLONG>(upper - bars->press, 0);
  // Keeps the marker from jumping to the pointer. A marker at 1000 grabbed at 1010 gives -10; with
  // the pointer at 1060 the offset is 1060 - 10 - 1000 = 50.
  bars->grab = bars->press - TrackView_TimeAtX(view, x);
  // Copied before the drag bit is set, so putting it back on a cancel does not bring the bit back.
  bars->saved = *m;
  Beat_SetDragBit(m, true);
  if (view->project) Undo_Begin(view->project, KVBEATBAR_UNDO_MOVE, u"Move Stretch Marker");
  ListAdapter_Ops(source)->RecordUndo(source);
  bars->pending = view->project != nullptr;
}

void BeatBar_DragStep(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y, WPARAM keys) {
  tKVBEATBARS* bars = view->beatBars;
  // Only horizontal movement moves a marker.
  if (x == bars->last.x) return;
  bars->last = POINT{x, y};
  bars->offset = TrackView_TimeAtX(view, x) + bars->grab - bars->press;
  BeatBar_DragTo(view, pane, keys);
  TrackView_StartAutoScroll(view, x, y, &pane->rect, nullptr, KVTVAS_HORIZONTAL | KVTVAS_UPDATE);
}

void BeatBar_DragTo(tKVTRACKVIEW* view, tKVTVPANE* pane, WPARAM keys) {
  tKVBEATBARS* bars = view->beatBars;
  tKVSTRETCHMARKER* m = BeatMarker_At(view, bars->dragPane, bars->dragIndex);
  if (!m) return;
  // The clamped offset is stored back, so the member never keeps a value outside the bounds.
  bars->offset = std::clamp(bars->offset, bars->lower, bars->upper);
  LONGLONG lo = bars->press + bars->lower, hi = bars->press + bars->upper;
  LONGLONG target = bars->press + bars->offset;
  const bool beatSide = Beat_Pane(pane) == KVTV_PANE_TEMPO;
  // Only the beat side snaps, and holding Shift suspends it.
  const bool snap = beatSide && Snap_IsOn(nullptr) && !(keys & MK_SHIFT);
  if (snap) {
    if (bars->groove) {
      lo = Snap_ToGrid(view, lo, 1);
      hi = Ruler_SnapDownToGrid(hi, view);
    }
    // After the groove's bounds are moved to the grid, lo can end up above hi. std::clamp must not
    // be called then, and the target stays unsnapped. Otherwise the bounds win over the grid: with
    // 945 to 1155, a target snapped to 1200 becomes 1155.
    if (lo <= hi) target = std::clamp(Snap_ToGrid(view, target, 0), lo, hi);
  }
  int changed;
  // The beat setter takes ticks. In tick views the target already is one; in time views it is
  // converted first.
  if (beatSide) changed = BeatMarker_SetBeatLocked(view, m, bars->tickUnits ? target : BeatBars_TicksOfTime(view, target));
  else changed = BeatMarker_SetTimeLocked(view, m, target);
  if (!changed) return;
  TrackView_Invalidate(view, kBiBeatInvalidateAll);
  if (bars->groove) Project_SetDirty(view->project, kBiGrooveUpdate);
}

// Ends the drag in one of two ways: put back and rolled back, or announced, sorted and kept. A
// collision with a neighbour turns a normal release into a cancel.
void BeatBar_EndDrag(tKVTRACKVIEW* view, tKVTVPANE*, BOOL cancel) {
  tKVBEATBARS* bars = view->beatBars;
  const int p = bars->dragPane;
  tKVSTRETCHMARKER* m = BeatMarker_At(view, p, bars->dragIndex);
  tKVLISTADAPTER* source = TrackView_GetPaneTimeScale(view, p);
  Beat_SetDragBit(m, false);
  // A marker on its neighbour's beat (a groove marker on its neighbour's
  // source) would map one beat twice: the drag is undone.
  if (m && (bars->groove || m->enabled == KVBEATMARKER_BEAT)) {
    for (int direction : {-1, +1}) {
      // A loop's drag may come from pane 11, where stretch markers count as neighbours. Passing
      // pane 4 makes the search skip them. The index stays valid because BeatBars_Install gives
      // the three panes the same source.
      const LONG n = Beat_Neighbour(view, bars->groove ? p : KVTV_PANE_MARKERS, bars->dragIndex, direction);
      if (n >= 0 && BeatMarker_At(view, p, n)->tick == m->tick) cancel = TRUE;
    }
  }
  if (cancel) {
    // Put back here too: a source that records nothing for undo has no roll-back.
    if (m) *m = bars->saved;
    TrackView_Invalidate(view, kBiBeatInvalidateAll);
    if (bars->pending && view->project) Undo_End(view->project, 1);
  } else if (source) {
    Beat_AfterChange(view, source, FALSE);
    // The hit tests leave their scans early and so depend on the order of the list.
    ListAdapter_Ops(source)->Sort(source);
    if (bars->pending && view->project) Undo_End(view->project, 0);
  }
  bars->pending = FALSE;
  bars->dragIndex = -1;
  TrackView_RebuildMarkerBars(view);
  if (bars->groove) Project_SetDirty(view->project, kBiGrooveUpdate);
}

LRESULT BeatBar_OnInput(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM xy) {
  tKVBEATBARS* bars = view->beatBars;
  if (!bars) return 0;
  // The words are signed: while the mouse is captured the pointer can be left of or above the
  // window, and a low word of 0xFFFB means -5.
  const int x = static_cast<short>(LOWORD(xy)), y = static_cast<short>(HIWORD(xy));
  const int index = Beat_Pane(pane);
  const bool icons = index == KVTV_PANE_TEMPO;
  const auto hitAt = [&](int px) { return icons ? Beat_HitIcons(view, pane, px) : Beat_HitFlags(view, pane, px); };
  switch (code) {
    case WM_LBUTTONDOWN: {
      view->mouseDown = POINT{x, y};
      const LONG hit = hitAt(x);
      if (hit >= 0) {
        BeatBar_BeginDrag(view, pane, hit, x, y);
      } else {
        // Off a marker the release places the cursor.
        if (view->window) SetCapture(view->window);
        bars->dragMode = 19;
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      // The threshold has to be exceeded: with 4 pixels, a move of 4 is still a click and 5 starts
      // the drag. The first step then runs on this same message.
      if (bars->dragMode == 1 &&
          (std::abs(x - view->mouseDown.x) > view->dragThresholdX || std::abs(y - view->mouseDown.y) > view->dragThresholdY))
        bars->dragMode = 4;
      if (bars->dragMode == 4) BeatBar_DragStep(view, pane, x, y, keys);
      return 0;
    case WM_LBUTTONUP:
      if (bars->dragMode == 4) {
        // Brings the marker to the release position before the drag is closed.
        BeatBar_DragStep(view, pane, x, y, keys);
        BeatBar_EndDrag(view, pane, FALSE);
      } else if (bars->dragMode == 1) {
        Beat_Click(view, pane);
      } else if (bars->dragMode == 19) {
        // The groove bars snap at any distance when snapping is on; the loop's bars only within
        // the snap width.
        if (bars->groove) {
          const LONGLONG t = TrackView_TimeAtX(view, x);
          TrackView_SetCursor(view, Snap_IsOn(nullptr) ? Snap_ToGrid(view, t, 0) : t, KVTVSEL_SEEK);
        } else {
          Beat_CursorAt(view, x);
        }
      } else {
        // No press is active, as on the release that follows a double click, which sets no
        // dragMode.
        return 0;
      }
      TrackView_Invalidate(view, kBiBeatInvalidateBars);
      Beat_Release(view);
      return 0;
    case WM_LBUTTONDBLCLK: {
      const LONG hit = hitAt(x);
      if (bars->groove) {
        // The press before has put the cursor where a new marker goes.
        if (hit < 0) GrooveBar_InsertMarker(view, pane, view->cursor, icons);
        else GrooveMarker_Reset(view, TrackView_GetPaneTimeScale(view, index), hit);
      } else if (hit < 0) {
        BeatBar_InsertMarker(view, pane, TrackView_TimeAtX(view, x), index != KVTV_PANE_TIMEMARKERS);
      } else {
        const bool beat = BeatMarker_At(view, index, hit)->enabled == KVBEATMARKER_BEAT;
        // These two commands do not read the point, so null is enough.
        BeatBar_OnCommand(view, pane, beat ? KVCMD_BEAT_MARKER_TO_STRETCH : KVCMD_MARKER_DELETE, nullptr, hit);
      }
      TrackView_Invalidate(view, kBiBeatInvalidateBars);
      return 0;
    }
    case KVTV_INPUT_CONTEXTMENU: Beat_ContextMenu(view, pane); return 0;
    case WM_RBUTTONDOWN:
      // While the left button is down the capture belongs to its press, so the right button leaves
      // it alone here and on its release.
      if (!(keys & MK_LBUTTON) && view->window) SetCapture(view->window);
      return 0;
    case WM_RBUTTONUP:
      if (keys & MK_LBUTTON) return 0;
      if (view->window && GetCapture() == view->window) ReleaseCapture();
      TrackView_ShowContextMenu(view, x, y, pane->id | (hitAt(x) >= 0 ? KVBEATBAR_HIT_MARKER : 0), TRUE);
      return 0;
    case KVTV_INPUT_CANCEL:
      // Both cases end the undo step opened at the press. A cancel before the threshold counts as
      // a click and moves the cursor to the marker.
      if (bars->dragMode == 4) BeatBar_EndDrag(view, pane, TRUE);
      else if (bars->dragMode == 1) Beat_Click(view, pane);
      Beat_Release(view);
      TrackView_Invalidate(view, KVTVI_ALL);
      return 0;
    case KVTV_INPUT_AUTOSCROLL:
      if (bars->dragMode == 4) {
        // The pointer stands still while the view scrolls beneath it, so the same x now means
        // another time. BeatBar_DragStep would return on an unchanged x, so the offset is computed
        // here.
        bars->offset = TrackView_TimeAtX(view, bars->last.x) + bars->grab - bars->press;
        BeatBar_DragTo(view, pane, keys);
      } else {
        TrackView_StopAutoScroll(view);
      }
      return 0;
    default: return 0;
  }
}

// Returns 1 for a handled command and 0 for one that is unknown or does not apply to the marker.
int BeatBar_OnCommand(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command, const POINT* point, LONG markerIndex) {
  tKVBEATBARS* bars = view->beatBars;
  const int index = Beat_Pane(pane);
  tKVLISTADAPTER* source = TrackView_GetPaneTimeScale(view, index);
  tKVLIST* list = TrackView_CallPaneTimeScale(view, index);
  if (!bars || !source || !list) return 0;
  tKVSTRETCHMARKER* m = BeatMarker_At(view, index, markerIndex);
  switch (command) {
    case KVCMD_INSERT_MARKER: {
      // The context menu passes the client point where it was opened; without a point the edit
      // position is used.
      const LONGLONG at = point ? TrackView_TimeAtX(view, point->x) : TrackView_GetEditPos(view);
      BeatBar_InsertMarker(view, pane, at, index != KVTV_PANE_TIMEMARKERS);
      break;
    }
    case KVCMD_BEAT_MARKERS_RESET_ALL:
      if (!bars->rebuild) return 0;
      // The change is itself the rebuild, so the after-change, which would rebuild a second time,
      // is turned off.
      Beat_Step(view, source, KVBEATBAR_UNDO_RESET, u"Reset Stretch Markers", false, [&] {
        return SUCCEEDED(bars->rebuild(view, static_cast<tKVTRACK*>(source->target), TRUE));
      });
      break;
    case KVCMD_MARKER_GO_TO:
      if (m) TrackView_SetCursor(view, BeatMarker_Position(view, FALSE, m), KVTVSEL_SEEK);
      return 1;
    case KVCMD_MARKER_DELETE:
      if (!m) return 0;
      Beat_Step(view, source, KVBEATBAR_UNDO_DELETE, u"Delete Stretch Marker", true,
                [&] { return SUCCEEDED(KvList_DeleteList(list, markerIndex, 1, FALSE)); });
      break;
    case KVCMD_BEAT_MARKER_TO_STRETCH:
      if (!m || m->enabled != KVBEATMARKER_BEAT) return 0;
      Beat_Step(view, source, KVBEATBAR_UNDO_KIND, u"Change Marker Type", true, [&] {
        m->enabled = KVBEATMARKER_STRETCH;
        // A stretch marker holds no beat. When a loop's drag ends, only beat markers are compared,
        // as two stretch markers would match at -1.
        m->tick = -1;
        return true;
      });
      break;
    default: return 0;
  }
  TrackView_Invalidate(view, kBiBeatInvalidateAll);
  return 1;
}
