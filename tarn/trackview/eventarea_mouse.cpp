// The event area's mouse input, shared by every edit tool: presses that
// select events or place the cursor, drags that move and trim events or
// band a time selection, the right-button drag with its Move/Copy menu,
// cancel, and the pane tables of the nine tools.
#include <algorithm>

#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "tarnk/core/containers/list.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/envtool_clip.h"
#include "trackview/eventarea.h"
#include "trackview/trackview_commands.h"
#include "trackview/snapmark.h"
#include "trackview/timebars.h"
#include "res/commandids.h"
#include "project/undo/undotypes.h"

namespace {

// These two stand beside the KVTVHIT codes and are compared with the low 16 bits of a hit test's
// answer. EvMouse_NoEvent counts both as time presses.
constexpr DWORD kEvMouseSelStart = 253;
constexpr DWORD kEvMouseSelEnd = 254;
// Bits of view->state that describe the latest left press. TrackView_MousePress clears both and
// then sets at most one of them, so after a left press they are never both on.
constexpr DWORD kEvMouseDoubleClick = 0x20000u;
constexpr DWORD kEvMouseAfterDouble = 0x40000u;
// While the outline bit is on, a drag changes only view->dragDelta and the events stay where they
// are until EvMouse_EndOutline. The other two bits say how the drag was started: by the right
// button, or with Ctrl to copy.
constexpr DWORD kEvMouseOutline = 0x800000u;
constexpr DWORD kEvMouseRightDrag = 0x1000000u;
constexpr DWORD kEvMouseOutlineCopy = 0x2000000u;
constexpr DWORD kEvMouseCursorFlags = 0x9u;
// Used as a menu id and as an answer to EvMouse_EndOutline, which changes the model only for the
// Move Here and Copy Here commands. Any other value, including the 0 of a dismissed popup, has the
// same effect as this one.
constexpr UINT kEvMouseCancel = 2;
constexpr DWORD kEvMouseDrawCursor = 3;

struct EvMouseDoubleClick {
  bool valid;
  LONG time;
  POINT point;
};
// Shared by all views. The next left press that is not itself a double-click uses it up, whether
// or not it turns out to be a triple click.
EvMouseDoubleClick g_evMouseLastDouble{};

// The cast to short keeps the sign. With the mouse captured, a point left of or above the window
// is negative: a low word of 0xFFF6 has to read as -10, not 65526.
int EvMouse_X(LPARAM p) { return static_cast<short>(LOWORD(p)); }
int EvMouse_Y(LPARAM p) { return static_cast<short>(HIWORD(p)); }

// True when a press with this hit code works on time and not on an event. The keyframe codes are
// compared under the kind mask, so every code of that kind counts.
bool EvMouse_NoEvent(DWORD code) {
  // A press in a keyframe lane that the lane leaves is a time press.
  return code == KVTVHIT_ROW || code == KVTVHIT_NOTHING || code == kEvMouseSelStart || code == kEvMouseSelEnd ||
         (code & KVTVHIT_KINDMASK) == KVTVHIT_KEYFRAME;
}

// A view without a window takes no capture, and its drag lives in dragMode alone. EvMouse_RightUp
// and EvMouse_AutoScroll allow for that case.
void EvMouse_Capture(tKVTRACKVIEW* view) {
  if (view->window) SetCapture(view->window);
}

void EvMouse_Release(tKVTRACKVIEW* view) {
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED before it returns; a handler that
  // looks at dragMode then already sees that the drag is over. Capture held by another window is
  // left alone.
  view->dragMode = 0;
  if (view->window && GetCapture() == view->window) ReleaseCapture();
}

void EvMouse_Repaint(tKVTRACKVIEW* view) {
  if (view->window) TrackView_Invalidate(view, 0);
}

// Fixes the origin of whatever drag may follow. The anchor is kept as a time, so a delta taken
// from it still holds after the view scrolls, while mouseDown stays in pixels for the threshold
// test.
void EvMouse_Press(tKVTRACKVIEW* view, int x, int y) {
  view->anchorTime = TrackView_TimeAtX(view, x);
  view->anchorRow = TrackView_RowPosAtY(view, y);
  view->dragDelta = 0;
  view->mouseDown = POINT{x, y};
  view->pressCopy = view->mouseDown;
  view->lastHitPoint = view->mouseDown;
}

DWORD EvMouse_HitAt(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) {
  // The pane's own hit test comes first, so a tool with special rules is asked in its own way.
  // Callers read view->hit straight after this call, so it must run before any use of that record.
  if (pane && pane->ops && pane->ops->hitTest) return pane->ops->hitTest(view, pane, x, y) & 0xFFFFu;
  return EventArea_HitTest(view, pane, x, y) & 0xFFFFu;
}

bool EvMouse_BeyondThreshold(const tKVTRACKVIEW* view, int x, int y, WPARAM keys, int factor) {
  // The limit must be exceeded, not just reached, on either axis. With a dragThresholdX of 4, a
  // left drag begins at 5 pixels and a right drag at 9; factor 2 for a press on no event makes
  // that 9 and 17.
  const int t = view->dragThresholdX * ((keys & MK_RBUTTON) ? 2 : 1) * factor;
  return std::abs(x - view->mouseDown.x) > t || std::abs(y - view->mouseDown.y) > t;
}

// A copy of an audio event displaced by delta; MIDI events keep their data
// in a stream of their own and are not copied here.
void EvMouse_CopyEvent(tKVTRACKVIEW* view, const tKVEVENT* from, LONGLONG delta) {
  tKVTRACK* track = from->track;
  if (!track || track->streamKind != KVSTREAM_AUDIO) return;
  tKVEVENT* copy = nullptr;
  // The start is held at 0 or later. If no event can be created this one is skipped, and the
  // caller goes on with the rest of the set.
  if (FAILED(Event_Create(&copy, view->project, track, std::max<LONGLONG>(0, from->start + delta), Event_GetLength(from),
                          from->mediaOffset)) ||
      !copy)
    return;
  copy->pitch = from->pitch;
  copy->rate = from->rate;
  copy->markerOffset = from->markerOffset;
  copy->fade = from->fade;
  // The low 17 flag bits come from the source, except its selected flag, so copying does not carry
  // the selection over. The higher bits stay as Event_Create left them.
  copy->flags = (copy->flags & ~0x1FFFFu) | (from->flags & 0x1FFFFu & ~KVEVENTF_SELECTED);
  Track_MarkChanged(track, KVDIRTY_EVENTSCHANGED);
}

// The end of a right-button (or Ctrl) outline drag: the model changes once,
// as one undo step, by the delta reached.
void EvMouse_EndOutline(tKVTRACKVIEW* view, UINT choice) {
  // The delta and the set are copied to locals because the drag state is torn down before the
  // choice is looked at. A cancelled drag therefore gets the same cleanup as a finished one.
  const LONGLONG delta = view->dragDelta;
  std::vector<tKVEVENT*> events = view->dragSet;
  for (tKVEVENT* e : events)
    if (e) e->flags &= ~KVEVENTF_DRAGGED;
  view->dragSet.clear();
  view->state &= ~(kEvMouseOutline | kEvMouseOutlineCopy | kEvMouseRightDrag | KVTVS_MOVING);
  // A drag that came back to its starting point, or any answer other than the two commands, ends
  // here with no undo step and no change to the model.
  if (!view->project || delta == 0 || (choice != KVCMD_DRAG_MOVE_HERE && choice != KVCMD_DRAG_COPY_HERE)) return;
  if (choice == KVCMD_DRAG_COPY_HERE) {
    Undo_Begin(view->project, kUndoTypePasteEvent, u"Paste Event");
    std::vector<tKVTRACK*> recorded;
    // Each track is recorded once, and all of them before the first copy is made, so that the undo
    // step holds the tracks as they were. Three events on two tracks give two records.
    for (tKVEVENT* e : events) {
      if (std::find(recorded.begin(), recorded.end(), e->track) == recorded.end()) {
        recorded.push_back(e->track);
        Undo_RecordTrack(view->project, e->track, kUndoKindTrackEvents, 0);
      }
    }
    for (tKVEVENT* e : events) EvMouse_CopyEvent(view, e, delta);
    Undo_MarkChanged(view->project);
    Undo_End(view->project, FALSE);
    TrackView_CollectSelectedEvents(view);
  } else {
    TrackView_MoveSelectedEvents(view, events, delta);
  }
  EvMouse_Repaint(view);
}

// The right-drag menu; tests and callers without a window answer Cancel.
UINT EvMouse_RightDragMenu(tKVTRACKVIEW* view, int x, int y) {
  if (!view->window) return kEvMouseCancel;
  HMENU menu = CreatePopupMenu();
  if (!menu) return kEvMouseCancel;
  AppendMenuW(menu, MF_STRING, KVCMD_DRAG_MOVE_HERE, u"&Move Here");
  AppendMenuW(menu, MF_STRING, KVCMD_DRAG_COPY_HERE, u"&Copy Here");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kEvMouseCancel, u"Cancel");
  POINT p{x, y};
  ClientToScreen(view->window, &p);
  // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed, and
  // TPM_NONOTIFY keeps the window from getting menu messages. The position has to be in screen
  // coordinates, hence the conversion above.
  const UINT choice = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, p.x, p.y, 0, view->window, nullptr));
  DestroyMenu(menu);
  return choice;
}

void EvMouse_OutlineUpdate(tKVTRACKVIEW* view, int x, BOOL noSnap) {
  const RECT& area = TrackView_EventRect(view);
  // Keeps the point on the last visible pixel: with an area from 100 to 500, x = 620 becomes 499.
  // The inner max keeps the upper bound from falling below the lower one when the area is empty,
  // which std::clamp requires.
  x = std::clamp<int>(x, area.left, std::max<int>(area.left, area.right - 1));
  LONGLONG delta = TrackView_TimeAtX(view, x) - view->anchorTime;
  // Only the event under the press is snapped, and the whole set takes its delta. If it starts at
  // 1000, the raw delta is 230 and 1230 snaps to 1200, every event moves by 200.
  if (!noSnap && view->editEvent) delta = TrackView_SnapEventRelative(view, view->editEvent, view->editEvent->start + delta) - view->editEvent->start;
  // Clamped after snapping, so that a snap cannot carry the set past the limits worked out by
  // EvMouse_BeginOutline.
  view->dragDelta = std::clamp(delta, view->dragMin, view->dragMax);
}

// Gathers the selected events into dragSet, leaving out those on removed tracks. Returns 0 when
// nothing is left to drag; the caller must then take back the outline bits it set.
int EvMouse_BeginOutline(tKVTRACKVIEW* view) {
  view->dragSet.clear();
  for (tKVEVENT* e : view->selectedEvents)
    if (e && e->track && !(e->track->flags & KVTRACKF_REMOVED)) view->dragSet.push_back(e);
  if (view->dragSet.empty()) return 0;
  view->dragMin = -(1LL << 62);
  view->dragMax = (1LL << 61) - 1;
  view->dragDelta = 0;
  // The limits are common to the set, so the events keep their spacing. Starts at 300 and 500 give
  // a dragMin of -300: the group stops when its earliest event reaches 0. The latest end limits it
  // the other way, at 2^61 - 1.
  for (tKVEVENT* e : view->dragSet) {
    e->flags |= KVEVENTF_DRAGGED;
    view->dragMin = std::max<LONGLONG>(view->dragMin, -e->start);
    view->dragMax = std::min<LONGLONG>(view->dragMax, ((1LL << 61) - 1) - Event_GetEnd(e));
  }
  return 1;
}

// The press moved past the threshold: what the hit under it starts.
void EvMouse_StartDrag(tKVTRACKVIEW* view, WPARAM keys, DWORD hit) {
  const bool left = (keys & MK_LBUTTON) != 0;
  const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
  const bool ctrl = (keys & MK_CONTROL) != 0;
  tKVEVENT* e = view->hit.event;
  view->editEvent = e;
  view->editTrack = view->hit.track;
  // A right drag is always an outline, as its meaning is only chosen from the menu at the end. If
  // there is nothing to drag the mode stays KVTVDRAG_PRESSED, and the release opens the ordinary
  // context menu.
  if (!left) {
    view->state |= kEvMouseOutline | kEvMouseRightDrag;
    view->state &= ~kEvMouseOutlineCopy;
    if (EvMouse_BeginOutline(view)) view->dragMode = KVTVDRAG_MOVE;
    else view->state &= ~(kEvMouseOutline | kEvMouseRightDrag);
    return;
  }
  // The mode changes only if the trim really begins. A refused trim leaves KVTVDRAG_PRESSED in
  // place and falls to the last step of this function, as the refused moves and offset drags do.
  if (e && (hit == KVTVHIT_START || hit == KVTVHIT_END)) {
    TrackView_SelectSingleEvent(view, &view->hit, hit == KVTVHIT_START ? -1 : -2);
    const int mode = hit == KVTVHIT_START ? KVTVDRAG_TRIMSTART : KVTVDRAG_TRIMEND;
    if (TrackView_BeginTrim(view, mode)) view->dragMode = mode;
  } else if ((e || view->hit.folderEventFound) && hit == KVTVHIT_BODY && !alt) {
    // Ctrl on an unselected event selects it through TrackView_SelectEvent, not the single-event
    // call used for a plain drag, and then drags the selection as a copying outline.
    if (ctrl && e) {
      if (!(e->flags & KVEVENTF_SELECTED)) TrackView_SelectEvent(view, e);
      view->state |= kEvMouseOutline | kEvMouseOutlineCopy;
      if (EvMouse_BeginOutline(view)) view->dragMode = KVTVDRAG_MOVE;
      else view->state &= ~(kEvMouseOutline | kEvMouseOutlineCopy);
    } else {
      // An event that is already selected is left as it is, so a drag on one member of a group
      // moves the whole group.
      if (e && !(e->flags & KVEVENTF_SELECTED)) TrackView_SelectSingleEvent(view, &view->hit, view->anchorTime);
      if (TrackView_BeginMove(view)) view->dragMode = KVTVDRAG_MOVE;
    }
  } else if (e && hit == KVTVHIT_BODY && alt && !ctrl) {
    TrackView_SelectSingleEvent(view, &view->hit, view->anchorTime);
    if (TrackView_EventStream(e->track) && TrackView_BeginOffsetDrag(view)) view->dragMode = KVTVDRAG_OFFSET;
  }
  // No drag took the press, for example with Ctrl and Alt held together or when a begin call
  // refused. The cursor goes to the pressed time, and KVTVDRAG_CURSOR makes the later moves and
  // the release do nothing more.
  if (view->dragMode == KVTVDRAG_PRESSED) {
    TrackView_SetCursor(view, view->anchorTime, kEvMouseCursorFlags | (ctrl ? KVTVSEL_MOVELOOP : 0u));
    view->dragMode = KVTVDRAG_CURSOR;
  }
}

// Step 5 of a left press (and of a right press on no event): a time
// selection, the double-click's span, or the whole project after a triple click.
void EvMouse_TimePress(tKVTRACKVIEW* view, WPARAM keys, int x, DWORD hit, bool rightButton) {
  const bool ctrl = (keys & MK_CONTROL) != 0;
  const bool doubled = (view->state & kEvMouseDoubleClick) != 0;
  // A plain first press only arms KVTVDRAG_EMPTY: EvMouse_Move turns it into a time selection past
  // the threshold, and a left release before that becomes a click. A double press selects at once.
  // A triple click, or a double one with Ctrl, passes on to the whole span below.
  if (!(view->state & kEvMouseAfterDouble) && !(doubled && ctrl)) {
    if (!doubled) {
      view->dragMode = KVTVDRAG_EMPTY;
    } else if (view->hit.track && !rightButton) {
      TrackView_DoubleClickSelect(view, keys, x, 0);
    } else {
      // Between the markers around the press.
      TrackView_BeginSelectionAt(view, TRUE, x, hit);
      view->dragMode = KVTVDRAG_TIMESEL;
    }
    return;
  }
  // This mode has no case in the move and release handlers, so letting go of the button does not
  // replace the span just selected with a click's cursor.
  view->dragMode = KVTVDRAG_CURSOR;
  TrackView_SetCursorAndSelection(view, 0, view->project ? Project_GetLengthTicks(view->project) : view->projectEnd, 0);
}

void EvMouse_LeftDown(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, int x, int y) {
  // A press while another drag is running is ignored, so that drag's anchor and capture stay
  // intact.
  if (view->dragMode != 0) return;
  const DWORD hit = EvMouse_HitAt(view, pane, x, y);
  // Must come before the tests below: it sets the double-click bits and the anchor time that they
  // read.
  TrackView_MousePress(view, code, x, y);
  const bool ctrl = (keys & MK_CONTROL) != 0, shift = (keys & MK_SHIFT) != 0;
  EvMouse_Capture(view);
  // Ctrl and Shift together turn a press on an event into a time press.
  if (!EvMouse_NoEvent(hit) && !(ctrl && shift)) {
    if (shift) {
      view->dragMode = KVTVDRAG_EXTEND;
      TrackView_ExtendEventSelection(view, view->hit.rowIndex, view->hit.eventIndex, view->anchorTime);
      return;
    }
    view->dragMode = KVTVDRAG_CURSOR;
    if ((view->state & kEvMouseDoubleClick) && view->hit.track) {
      TrackView_DoubleClickSelect(view, keys, x, y);
      return;
    }
    // With Ctrl the selection is left alone here, because the press may become a toggle on release
    // or a copying drag. A press on a selected event also keeps the group, so that it can be
    // dragged; if no drag follows, EvMouse_Click reduces it to the one event.
    if (view->hit.event) {
      if (!ctrl && view->hit.rowIndex >= 0 && !(view->hit.event->flags & KVEVENTF_SELECTED))
        TrackView_SelectSingleEvent(view, &view->hit, view->anchorTime);
    } else if (view->hit.row) {
      TrackView_SelectSingleEvent(view, &view->hit, view->anchorTime);
    }
    view->dragMode = KVTVDRAG_PRESSED;
    return;
  }
  EvMouse_TimePress(view, keys, x, hit, false);
}

void EvMouse_Click(tKVTRACKVIEW* view, WPARAM keys, int x) {
  const DWORD hit = view->eventHitCode & 0xFFFFu;
  const bool ctrl = (keys & MK_CONTROL) != 0, shift = (keys & MK_SHIFT) != 0;
  const bool doubled = (view->state & (kEvMouseDoubleClick | kEvMouseAfterDouble)) != 0;
  LONGLONG t = EventArea_SnapTime(view, TrackView_TimeAtX(view, x));
  tKVEVENT* e = view->hit.event;
  // On an edge the cursor takes the event's exact start or end in place of the snapped time. For
  // an event from 960 to 1920, a click on its end gives 1920 wherever in the grab zone the mouse
  // was.
  if (e && hit == KVTVHIT_START) t = e->start;
  if (e && hit == KVTVHIT_END) t = Event_GetEnd(e);
  // Near the event's snap point the cursor lands on it.
  if (e && hit == KVTVHIT_BODY && std::abs(t - (e->start + e->markerOffset)) <= view->snapTolerance)
    t = e->start + e->markerOffset;
  // A double-click's second release does not toggle, otherwise it would undo what the first click
  // did. Ctrl with Shift is not caught here and goes on as a Shift click.
  if (ctrl && !shift) {
    // Ctrl toggles the event; the cursor stays where it is.
    if (!doubled && e) TrackView_ToggleEvent(view, view->hit.rowIndex, view->hit.eventIndex);
    EvMouse_Repaint(view);
    return;
  }
  if (shift && e) {
    TrackView_ExtendEventSelection(view, view->hit.rowIndex, -1, t);
    EvMouse_Repaint(view);
    return;
  }
  // Without an event this empties the selection after the overwrite step.
  if (!shift) TrackView_SelectSingleEvent(view, &view->hit, t);
  // The release of a double-click must not replace the selection with a bare cursor. Shift extends
  // to the clicked time, and the seek flag is added only for a press that hit nothing.
  if (!(view->state & kEvMouseDoubleClick))
    TrackView_SetCursorAndSelection(view, t, 0, (shift ? KVTVSEL_EXTEND : 0u) | (hit == KVTVHIT_NOTHING ? KVTVSEL_SEEK : 0u));
  EvMouse_Repaint(view);
}

void EvMouse_Move(tKVTRACKVIEW* view, WPARAM keys, int x, int y) {
  // Shift held during a drag turns snapping off, and it is read again on each move, so it can be
  // pressed or let go midway.
  const BOOL noSnap = (keys & MK_SHIFT) ? TRUE : FALSE;
  switch (view->dragMode) {
    case KVTVDRAG_PRESSED:
      if (EvMouse_BeyondThreshold(view, x, y, keys, 1)) EvMouse_StartDrag(view, keys, view->eventHitCode & 0xFFFFu);
      break;
    case KVTVDRAG_EXTEND:
      TrackView_ExtendEventSelection(view, TrackView_RowAtY(view, y), -1, TrackView_TimeAtX(view, x));
      break;
    case KVTVDRAG_MOVE:
      // An outline only updates its delta here, while a live move goes through
      // TrackView_DragUpdate. The same choice is made on release, on cancel and in the auto-scroll
      // step, and the four must agree.
      if (view->state & kEvMouseOutline) EvMouse_OutlineUpdate(view, x, noSnap);
      else TrackView_DragUpdate(view, x, y, noSnap);
      break;
    case KVTVDRAG_OFFSET:
    case KVTVDRAG_TRIMSTART:
    case KVTVDRAG_TRIMEND:
    case KVTVDRAG_DRAW: TrackView_DragUpdate(view, x, y, noSnap); break;
    case KVTVDRAG_DOUBLECLICK:
      if (x != view->lastHitPoint.x) TrackView_DoubleClickDragTo(view, x, FALSE);
      break;
    case KVTVDRAG_DRAWPRESS: {
      if (!EvMouse_BeyondThreshold(view, x, y, keys, 1)) break;
      const RECT& area = TrackView_EventRect(view);
      const int cx = std::clamp<int>(x, area.left, std::max<int>(area.left, area.right - 1));
      // Only a successful begin enters KVTVDRAG_DRAW. Otherwise the mode stays as it was and the
      // next move tries again.
      if (TrackView_BeginDraw(view, view->hit.track, view->anchorTime, TrackView_TimeAtX(view, cx) - view->anchorTime,
                              keys & MK_SHIFT))
        view->dragMode = KVTVDRAG_DRAW;
      break;
    }
    case KVTVDRAG_EMPTY:
      if (!EvMouse_BeyondThreshold(view, x, y, keys, 2)) break;
      // The selection starts at the pressed pixel, not the current one, so the distance used up by
      // the threshold is part of it. The fall-through then stretches it to the current point
      // within the same move.
      TrackView_BeginSelectionAt(view, FALSE, view->mouseDown.x, view->eventHitCode);
      view->dragMode = KVTVDRAG_TIMESEL;
      [[fallthrough]];
    case KVTVDRAG_TIMESEL: TrackView_DragSelectionTo(view, x, y, FALSE); break;
    default: break;
  }
  // Kept for EvMouse_AutoScroll, which has no mouse point of its own, and for the double-click
  // drag's test of whether x has changed.
  view->lastHitPoint = POINT{x, y};
}

// Each drag gets one last update at the release point before it is ended, since the last move may
// have reported another place. FALSE to the end calls keeps the result; EvMouse_Cancel passes TRUE
// to drop it.
void EvMouse_LeftUp(tKVTRACKVIEW* view, WPARAM keys, int x, int y) {
  const BOOL noSnap = (keys & MK_SHIFT) ? TRUE : FALSE;
  switch (view->dragMode) {
    case KVTVDRAG_PRESSED:
    case KVTVDRAG_EMPTY:
    case KVTVDRAG_DRAWPRESS: EvMouse_Click(view, keys, x); break;
    case KVTVDRAG_DRAW:
      TrackView_DragUpdate(view, x, y, noSnap);
      TrackView_EndDraw(view, FALSE);
      break;
    case KVTVDRAG_DOUBLECLICK: TrackView_FinishSelectionDrag(view, FALSE); break;
    case KVTVDRAG_EXTEND:
      TrackView_ExtendEventSelection(view, TrackView_RowAtY(view, y), -1, TrackView_TimeAtX(view, x));
      break;
    case KVTVDRAG_MOVE:
      view->state &= ~kEvMouseRightDrag;
      if (view->state & kEvMouseOutline) {
        EvMouse_OutlineUpdate(view, x, noSnap);
        // A left drag asks no menu: the copy bit set when it started decides between the two
        // commands.
        EvMouse_EndOutline(view, (view->state & kEvMouseOutlineCopy) ? KVCMD_DRAG_COPY_HERE : KVCMD_DRAG_MOVE_HERE);
      } else {
        TrackView_DragUpdate(view, x, y, noSnap);
        TrackView_EndMove(view, FALSE);
      }
      break;
    case KVTVDRAG_OFFSET:
      TrackView_DragUpdate(view, x, y, noSnap);
      TrackView_EndEventDrag(view, FALSE);
      break;
    case KVTVDRAG_TRIMSTART:
    case KVTVDRAG_TRIMEND:
      TrackView_DragUpdate(view, x, y, noSnap);
      TrackView_EndTrim(view, FALSE);
      break;
    case KVTVDRAG_TIMESEL: TrackView_EndSelectionDrag(view, x, y); break;
    default: break;
  }
  EvMouse_Release(view);
  EvMouse_Repaint(view);
}

// The drag is ended first and the outline bits are cleared after it, because the KVTVDRAG_MOVE
// case needs them to tell an outline from a live move.
void EvMouse_Cancel(tKVTRACKVIEW* view) {
  TrackView_StopAutoScroll(view);
  switch (view->dragMode) {
    case KVTVDRAG_MOVE:
      if (view->state & kEvMouseOutline) EvMouse_EndOutline(view, kEvMouseCancel);
      else TrackView_EndMove(view, TRUE);
      break;
    case KVTVDRAG_OFFSET: TrackView_EndEventDrag(view, TRUE); break;
    case KVTVDRAG_TRIMSTART:
    case KVTVDRAG_TRIMEND: TrackView_EndTrim(view, TRUE); break;
    case KVTVDRAG_DRAW: TrackView_EndDraw(view, TRUE); break;
    // A selection drag keeps what it reached.
    case KVTVDRAG_TIMESEL:
    case KVTVDRAG_DOUBLECLICK: TrackView_FinishSelectionDrag(view, FALSE); break;
    default: break;
  }
  TrackView_FreeBackBuffer(view);
  view->state &= ~(kEvMouseOutline | kEvMouseRightDrag | kEvMouseOutlineCopy);
  EvMouse_Release(view);
  EvMouse_Repaint(view);
}

// An edge auto-scroll step: the drag follows the scrolled view at the last point.
void EvMouse_AutoScroll(tKVTRACKVIEW* view) {
  // If the capture has gone elsewhere, the drag no longer belongs to this window and scrolling
  // stops. A view without a window skips the test.
  if (view->window && GetCapture() != view->window) {
    TrackView_StopAutoScroll(view);
    return;
  }
  const RECT& area = TrackView_EventRect(view);
  const int x = std::clamp<int>(view->lastHitPoint.x, area.left, std::max<int>(area.left, area.right - 1));
  switch (view->dragMode) {
    case KVTVDRAG_EXTEND:
      TrackView_ExtendEventSelection(view, TrackView_RowAtY(view, view->lastHitPoint.y), -1, TrackView_TimeAtX(view, x));
      break;
    case KVTVDRAG_MOVE:
      // Steps run without snapping; the next real move or the release applies it again, depending
      // on Shift.
      if (view->state & kEvMouseOutline) EvMouse_OutlineUpdate(view, x, TRUE);
      else TrackView_DragUpdate(view, x, view->lastHitPoint.y, TRUE);
      break;
    case KVTVDRAG_OFFSET:
    case KVTVDRAG_TRIMSTART:
    case KVTVDRAG_TRIMEND:
    case KVTVDRAG_DRAW: TrackView_DragUpdate(view, x, view->lastHitPoint.y, TRUE); break;
    case KVTVDRAG_TIMESEL: TrackView_DragSelectionTo(view, x, view->lastHitPoint.y, FALSE); break;
    case KVTVDRAG_DOUBLECLICK: TrackView_DoubleClickDragTo(view, x, FALSE); break;
    default: TrackView_StopAutoScroll(view); break;
  }
}

void EvMouse_RightDown(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, int x, int y) {
  if (view->dragMode != 0 || (keys & MK_LBUTTON)) return;
  TrackView_EnterScrollMode(view);
  // The right button does not go through TrackView_MousePress, so its double-click bit is set or
  // cleared here.
  if (code == WM_RBUTTONDBLCLK) view->state |= kEvMouseDoubleClick;
  else view->state &= ~kEvMouseDoubleClick;
  const DWORD hit = EvMouse_HitAt(view, pane, x, y);
  EvMouse_Press(view, x, y);
  EvMouse_Capture(view);
  // The selection is settled at the press, so both the drag and the context menu work on it. An
  // unselected event replaces the selection, a selected one keeps its group, and a press on no
  // event empties it.
  if (view->hit.event && !(view->hit.event->flags & KVEVENTF_SELECTED))
    TrackView_SelectSingleEvent(view, &view->hit, view->anchorTime);
  else if (!view->hit.event && !view->selectedEvents.empty())
    TrackView_DeselectAllEvents(view);
  // Only an event's body arms a drag. On an edge dragMode stays 0, and the release goes straight
  // to the context menu.
  if (EvMouse_NoEvent(hit)) EvMouse_TimePress(view, keys, x, hit, true);
  else if (hit == KVTVHIT_BODY) view->dragMode = KVTVDRAG_PRESSED;
}

void EvMouse_RightUp(tKVTRACKVIEW* view, WPARAM keys, int x, int y) {
  if (keys & MK_LBUTTON) return;
  // Read before EvMouse_Release, which sets dragMode to 0. The capture test tells whether the
  // press was taken here; without a window the mode stands in for it.
  const int mode = view->dragMode;
  const bool captured = view->window ? GetCapture() == view->window : mode != 0;
  EvMouse_Release(view);
  if (!captured) return;
  if (mode == KVTVDRAG_MOVE && (view->state & kEvMouseOutline)) {
    EvMouse_OutlineUpdate(view, x, (keys & MK_SHIFT) ? TRUE : FALSE);
    // The capture is already released when the menu opens, but the outline bits and dragSet last
    // until the answer arrives, because EvMouse_EndOutline needs them.
    EvMouse_EndOutline(view, EvMouse_RightDragMenu(view, x, y));
    return;
  }
  TrackView_ShowContextMenu(view, x, y, 0, TRUE);
}

int EvPane_Create(tKVTRACKVIEW*, tKVTVPANE*, int) { return 1; }

// Takes the whole of the remaining rectangle without reducing it, so a pane laid out afterwards
// would be given the same area. The bar rectangle has the same height but starts at x = 0, not at
// the pane's left edge.
void EvPane_Layout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* remaining) {
  pane->rect = *remaining;
  pane->width = remaining->right - remaining->left;
  pane->height = remaining->bottom - remaining->top;
  view->scrollRect = *remaining;
  view->barRect = *remaining;
  view->barRect.left = 0;
}

const tKVTVPANEOPS kEvPaneDefault = {EvPane_Create,     EvPane_Layout, EventArea_HitTest, TrackViewMouse,
                                     TrackView_PaintEventArea, EventArea_CursorForHit, nullptr, TrackView_EventAreaHook, nullptr};
// The Envelope tool hands envelope presses to the envelope editor.
const tKVTVPANEOPS kEvPaneEnvelope = {EvPane_Create,     EvPane_Layout, EventArea_HitTest, EnvelopeTool_Input,
                                      TrackView_PaintEventArea, EnvelopeTool_Cursor, EnvelopeTool_LeaveEnter,
                                      TrackView_EventAreaHook, nullptr};
// The Selection and Zoom tools draw a band.
const tKVTVPANEOPS kEvPaneSelect = {EvPane_Create,     EvPane_Layout, EventArea_HitTest, SelectTool_Input,
                                    TrackView_PaintEventArea, EventArea_CursorForHit, nullptr, TrackView_EventAreaHook,
                                    nullptr};
const tKVTVPANEOPS kEvPaneZoom = {EvPane_Create,     EvPane_Layout, EventArea_HitTest, ZoomTool_Input,
                                  TrackView_PaintEventArea, EventArea_CursorForHit, nullptr, TrackView_EventAreaHook,
                                  nullptr};
// The Draw tool's pencil over an empty track row.
DWORD DrawTool_Cursor(tKVTRACKVIEW* view, tKVTVPANE* pane, DWORD hit) {
  // Only the low 16 bits carry the hit code; the full value is still handed on to the shared
  // cursor function.
  return (hit & 0xFFFFu) == KVTVHIT_ROW ? kEvMouseDrawCursor : EventArea_CursorForHit(view, pane, hit);
}

const tKVTVPANEOPS kEvPaneDraw = {EvPane_Create,     EvPane_Layout, EventArea_HitTest, DrawTool_Input,
                                  TrackView_PaintEventArea, DrawTool_Cursor, nullptr, TrackView_EventAreaHook, nullptr};
// This table and the three after it name PaintTool_HitTest. EvMouse_HitAt reaches it through the
// pane's ops, so the shared mouse code and these tools judge a point by the same rules.
const tKVTVPANEOPS kEvPanePaint = {EvPane_Create,     EvPane_Layout, PaintTool_HitTest, PaintTool_Input,
                                   TrackView_PaintEventArea, EventArea_CursorForHit, nullptr, TrackView_EventAreaHook, nullptr};
const tKVTVPANEOPS kEvPaneGroove = {EvPane_Create,     EvPane_Layout, PaintTool_HitTest, GrooveTool_Input,
                                    TrackView_PaintEventArea, EventArea_CursorForHit, nullptr, TrackView_EventAreaHook, nullptr};
const tKVTVPANEOPS kEvPaneGrooveErase = {EvPane_Create,     EvPane_Layout, PaintTool_HitTest, GrooveEraseTool_Input,
                                         TrackView_PaintEventArea, EventArea_CursorForHit, nullptr, TrackView_EventAreaHook, nullptr};
const tKVTVPANEOPS kEvPaneErase = {EvPane_Create,     EvPane_Layout, PaintTool_HitTest, EraseTool_Input,
                                   TrackView_PaintEventArea, EventArea_CursorForHit, nullptr, TrackView_EventAreaHook, nullptr};

// The event whose snap mark is being dragged.
tKVEVENT* g_evMouseMarkEvent = nullptr;

}  // namespace

void TrackView_MousePress(tKVTRACKVIEW* view, UINT code, int x, int y) {
  TrackView_EnterScrollMode(view);
  view->state &= ~(KVTVS_CARET | kEvMouseDoubleClick | kEvMouseAfterDouble);
  // This is the time the message was posted, not the time it is handled, so a slow handler does
  // not spoil the triple-click test. With a double-click time of 500 ms and a double-click at
  // 10000, a near press at 10400 counts and one at 10600 does not.
  const LONG now = GetMessageTime();
  if (code == WM_LBUTTONDBLCLK) {
    view->state |= kEvMouseDoubleClick;
    g_evMouseLastDouble = EvMouseDoubleClick{true, now, POINT{x, y}};
  } else if (g_evMouseLastDouble.valid) {
    // The click after a double-click, soon and near enough: a triple click.
    const int near = GetSystemMetrics(SM_CXDOUBLECLK);
    if (static_cast<DWORD>(now - g_evMouseLastDouble.time) <= GetDoubleClickTime() &&
        std::abs(x - g_evMouseLastDouble.point.x) <= near && std::abs(y - g_evMouseLastDouble.point.y) <= near)
      view->state |= kEvMouseAfterDouble;
    // Cleared even when the press was too late or too far away, so one double-click can lead to at
    // most one triple click.
    g_evMouseLastDouble.valid = false;
  }
  EvMouse_Press(view, x, y);
}

LRESULT TrackViewMouse(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point) {
  const int x = EvMouse_X(point), y = EvMouse_Y(point);
  // A press on a track's envelope belongs to its envelope editor until the
  // drag it starts ends.
  LRESULT envelopeAnswer = 0;
  // The order of the tests from here on decides who gets a press: envelope, keyframe lane, fade
  // handle, snap mark, and only then the general event handling. A drag already running in one of
  // them also gets its moves and its release there.
  if (EventArea_EnvelopeInput(view, pane, code, keys, point, &envelopeAnswer)) return envelopeAnswer;
  const bool press = code == WM_LBUTTONDOWN || code == WM_LBUTTONDBLCLK || code == WM_RBUTTONDOWN;
  // A press in a track's keyframe lane goes to the lane first, and its drag
  // stays there until it ends; what the lane leaves goes on.
  if (TrackView_KeyframeDragActive(view) ||
      (press && view->dragMode == 0 && (EvMouse_HitAt(view, pane, x, y) & KVTVHIT_KINDMASK) == KVTVHIT_KEYFRAME &&
       view->hit.track)) {
    // An answer of 0 means the lane did not want the input. A press then goes on and ends up as a
    // time press, since EvMouse_NoEvent accepts keyframe codes.
    if (const LRESULT lane = TrackView_TrackKeyframeInput(view, view->hit.track, code, keys, point)) return lane;
  }
  // A press on a fade or gain handle belongs to the fade drag until it ends.
  if (TrackView_FadeDragActive() || (press && view->dragMode == 0 && EvMouse_HitAt(view, pane, x, y) == KVTVHIT_FADE))
    return TrackView_FadeMouse(view, code, keys, point);
  // A press on a snap mark belongs to the mark's drag until it ends.
  if (SnapMark_Dragging() ||
      (code == WM_LBUTTONDOWN && view->dragMode == 0 && EvMouse_HitAt(view, pane, x, y) == KVTVHIT_SNAPMARK)) {
    // The event is remembered at the press because later hit tests can rewrite view->hit while the
    // mark is still being dragged.
    if (!SnapMark_Dragging()) g_evMouseMarkEvent = view->hit.event;
    // The pane's own cancel code is translated to WM_CANCELMODE for the snap mark's input
    // function.
    SnapMark_Input(view->window, g_evMouseMarkEvent, code == KVTV_INPUT_CANCEL ? WM_CANCELMODE : code, keys, point, view);
    // Also covers a press that did not start a drag, so no event pointer is held once the mark is
    // let go.
    if (!SnapMark_Dragging()) g_evMouseMarkEvent = nullptr;
    return 0;
  }
  switch (code) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: EvMouse_LeftDown(view, pane, code, keys, x, y); break;
    case WM_MOUSEMOVE:
      // Moves and left releases count only while a drag mode is set, so plain hovering does
      // nothing here.
      if (view->dragMode != 0) EvMouse_Move(view, keys, x, y);
      break;
    case WM_LBUTTONUP:
      if (view->dragMode != 0) EvMouse_LeftUp(view, keys, x, y);
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: EvMouse_RightDown(view, pane, code, keys, x, y); break;
    case WM_RBUTTONUP: EvMouse_RightUp(view, keys, x, y); break;
    case KVTV_INPUT_CANCEL: EvMouse_Cancel(view); break;
    case KVTV_INPUT_CONTEXTMENU: TrackView_EventContextMenu(view); break;
    case KVTV_INPUT_AUTOSCROLL: EvMouse_AutoScroll(view); break;
    default: break;
  }
  return 0;
}

// The entries are matched to the tools by position alone, so their order must follow the tool
// numbers, and a new tool needs its table at its own index.
const tKVTVPANEOPS* const g_kvTvEventTools[KVTV_TOOLS] = {&kEvPaneDraw,    &kEvPanePaint,   &kEvPaneErase,
                                                          &kEvPaneEnvelope, &kEvPaneSelect, &kEvPaneDefault,
                                                          &kEvPaneZoom,    &kEvPaneGroove,  &kEvPaneGrooveErase};
