// Clicks in the time bars that hand plain clicks on (the marker bar, the
// tempo bar): a click places the cursor, a drag selects time, a
// double-click selects from marker to marker and a triple-click (or Ctrl
// with a double-click) the whole project. The drag steps below are shared
// with the event area's selection tools.
#include <algorithm>

#include "host/services.h"
#include "project/project.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"

namespace {

// Turns mouse input on a time bar into cursor moves and time selections, with view->dragMode as
// the state. A press sets KVTV_DRAG_PRESSED and captures the mouse; moving past the horizontal
// threshold, or a double-click, changes it to KVTV_DRAG_SELECTING. Release or cancel returns it to
// 0 and gives the capture back. A drag runs through TrackView_BeginRulerDrag, which fixes the
// anchor and saves the loop, then TrackView_BeginLoopDrag for each move, then
// TrackView_EndLoopDrag, which compares the loop with the saved one.
constexpr DWORD kTimeBarCursorFlags = KVTVSEL_SEEK;
constexpr DWORD kTimeBarDragFlags = KVTVSEL_LOOPFOLLOWS;
constexpr DWORD kTimeBarCollapseFlags = KVTVSEL_LOOPFOLLOWS | KVTVSEL_SEEK;
constexpr DWORD kTimeBarUpdateSelection = 4;
// Used with both signs as the drag's bounds, far enough out to act as no limit.
constexpr LONGLONG kTimeBarDragLimit = 1LL << 61;
constexpr int kTimeBarAutoScrollMode = 9;

DWORD TimeBar_Now() {
  const tKVTVSERVICES& s = TrackView_Services();
  return s.millisec ? s.millisec() : static_cast<DWORD>(GetMessageTime());
}

LONGLONG TimeBar_ProjectLength(const tKVTRACKVIEW* view) {
  return view->project ? Project_GetLengthTicks(view->project) : view->projectEnd;
}

// A view without a window counts as captured, so moves still work for it.
BOOL TimeBar_Captured(const tKVTRACKVIEW* view) { return !view->window || GetCapture() == view->window; }

void TimeBar_Capture(tKVTRACKVIEW* view) {
  if (view->window) SetCapture(view->window);
}

void TimeBar_Release(tKVTRACKVIEW* view) {
  // Checked first so that a capture held by another window is left alone.
  if (view->window && GetCapture() == view->window) ReleaseCapture();
}


void TimeBar_Down(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, int x, int y) {
  // A press during a running drag is ignored and leaves its anchor and press point intact.
  if (view->dragMode != 0) return;
  TrackView_EnterScrollMode(view);
  // Has to come before the state bits are read below, since it clears and sets them for this
  // press.
  TrackView_NoteBarPress(view, code, x, y);
  view->barPressTime = TrackView_TimeAtX(view, x);
  view->pressCopy = POINT{x, y};
  view->mouseDown = POINT{x, y};
  const BOOL doubleClick = (view->state & KVTVS_BARDOUBLECLICK) != 0;
  if ((view->state & KVTVS_BARTRIPLECLICK) || (doubleClick && (keys & MK_CONTROL))) {
    // Returns with dragMode still 0 and no capture, so the release that follows changes no
    // selection.
    TrackView_SetCursorAndSelection(view, 0, TimeBar_ProjectLength(view), kTimeBarDragFlags | KVTVSEL_SEEK);
    return;
  }
  if (doubleClick) {
    // A double-click selects at once, without waiting for the drag threshold.
    TrackView_BeginRulerDrag(view, keys, x, y, pane->id);
  } else {
    view->dragMode = KVTV_DRAG_PRESSED;
  }
  TimeBar_Capture(view);
}

void TimeBar_Up(tKVTRACKVIEW* view, tKVTVPANE* pane, WPARAM keys, int x, int y) {
  if (view->dragMode == KVTV_DRAG_PRESSED) {
    if (!(view->state & KVTVS_BARDOUBLECLICK)) {
      DWORD flags = kTimeBarCursorFlags;
      if (keys & MK_SHIFT) flags |= KVTVSEL_EXTEND;
      if (keys & MK_CONTROL) flags |= KVTVSEL_MOVELOOP;
      // A plain click takes effect on release, at the snapped time under the release point.
      const LONGLONG t = TrackView_SnapTime(view, nullptr, TrackView_TimeAtX(view, x));
      TrackView_SetCursorAndSelection(view, t, 0, flags);
    }
  } else if (view->dragMode == KVTV_DRAG_SELECTING) {
    TrackView_EndLoopDrag(view, pane, x, y, FALSE);
  }
  view->dragMode = 0;
  TimeBar_Release(view);
}

}  // namespace

// Records a double-click, or tells whether this press completes a triple click.
void TrackView_NoteBarPress(tKVTRACKVIEW* view, UINT code, int x, int y) {
  view->state &= ~(KVTVS_BARDOUBLECLICK | KVTVS_BARTRIPLECLICK);
  const DWORD now = TimeBar_Now();
  if (code == WM_LBUTTONDBLCLK) {
    view->state |= KVTVS_BARDOUBLECLICK;
    view->barDoubleClickTime = now;
    view->barDoubleClickPoint = POINT{x, y};
    return;
  }
  // The unsigned difference survives the millisecond counter wrapping: 10 after 0xFFFFFFF6 gives
  // 20. A stored time of 0 means no double-click is pending.
  if (view->barDoubleClickTime != 0 && now - view->barDoubleClickTime <= GetDoubleClickTime() &&
      std::abs(x - view->barDoubleClickPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
      std::abs(y - view->barDoubleClickPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK))
    view->state |= KVTVS_BARTRIPLECLICK;
  // Clearing it after an ordinary press keeps a fourth press from counting as another triple
  // click.
  view->barDoubleClickTime = 0;
}

LRESULT TimeBar_OnMouse(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM xy) {
  // The casts to short keep the sign, as a captured mouse can be left of or above the window:
  // 0xFFFB is -5.
  const int x = static_cast<short>(LOWORD(xy)), y = static_cast<short>(HIWORD(xy));
  switch (code) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: TimeBar_Down(view, pane, code, keys, x, y); break;
    case WM_MOUSEMOVE:
      if (!TimeBar_Captured(view)) break;
      if (view->dragMode == KVTV_DRAG_PRESSED) {
        // Only horizontal travel counts, and it must exceed the threshold: with 4, a press at 100
        // starts dragging at 105.
        if (std::abs(x - view->pressCopy.x) > view->dragThresholdX) {
          // The drag starts from the press point, so the anchor lies where the button went down;
          // the next call then extends it to the pointer.
          TrackView_BeginRulerDrag(view, keys, view->pressCopy.x, view->pressCopy.y, view->hotCode);
          TrackView_BeginLoopDrag(view, pane, keys, x, y);
        }
      } else if (view->dragMode == KVTV_DRAG_SELECTING) {
        TrackView_BeginLoopDrag(view, pane, keys, x, y);
      }
      break;
    case WM_LBUTTONUP: TimeBar_Up(view, pane, keys, x, y); break;
    case KVTV_INPUT_CANCEL:
      // A press that has not become a drag is dropped without moving the cursor.
      if (view->dragMode == KVTV_DRAG_SELECTING) TrackView_EndLoopDrag(view, pane, x, y, TRUE);
      view->dragMode = 0;
      TimeBar_Release(view);
      break;
    case KVTV_INPUT_AUTOSCROLL:
      if (view->dragMode == KVTV_DRAG_SELECTING && TimeBar_Captured(view)) {
        const RECT& area = TrackView_EventRect(view);
        // Holding x inside the event area makes the selection follow the visible edge while the
        // pointer is outside.
        TrackView_DragSelectionTo(view, std::clamp<int>(x, area.left, area.right), y, FALSE);
      }
      break;
    default: break;
  }
  return 0;
}

void TrackView_BeginRulerDrag(tKVTRACKVIEW* view, WPARAM, int x, int, DWORD hitCode) {
  view->barDragMin = -kTimeBarDragLimit;
  view->barDragMax = kTimeBarDragLimit;
  view->dragMode = KVTV_DRAG_SELECTING;
  const BOOL doubleClick = (view->state & KVTVS_BARDOUBLECLICK) != 0;
  const LONGLONG press = TrackView_TimeAtX(view, x);
  const LONGLONG end = TimeBar_ProjectLength(view);
  LONGLONG cursor = 0, length = 0;
  if (doubleClick) {
    // The span between the markers around the press (project start and end without any).
    LONG index = -1;
    const LONGLONG before = TrackView_StepSnapTime(view, press + 1, -1, &index);
    const LONGLONG after = TrackView_StepSnapTime(view, press, 1, &index);
    cursor = before;
    // The span stops at the project end: markers at 100 and 1000 with an end of 800 give a length
    // of 700.
    length = std::min(after, end) - before;
    view->anchorTime = cursor;
  } else if ((hitCode & 0xFFFF) == KVTVH_SELSTART || (hitCode & 0xFFFF) == KVTVH_SELEND) {
    LONGLONG start = view->loopStart, loop = view->loopLength;
    // A leftward loop is turned round first: start 500 with length -200 becomes start 300 with
    // length 200.
    if (loop < 0) {
      start += loop;
      loop = -loop;
    }
    const BOOL atStart = (hitCode & 0xFFFF) == KVTVH_SELSTART;
    // The anchor is the edge that stays put and the cursor takes the grabbed one. For 300 to 500,
    // grabbing the start gives cursor 300 and length 200; grabbing the end gives cursor 500 and
    // length -200.
    view->anchorTime = atStart ? start + loop : start;
    cursor = atStart ? start : start + loop;
    length = view->anchorTime - cursor;
  } else {
    view->anchorTime = TrackView_SnapSelectionEdge(view, nullptr, press);
    cursor = view->anchorTime;
  }
  view->state |= KVTVS_SELDRAG;
  if (doubleClick) view->state |= KVTVS_SELDRAGGRID;
  else view->state &= ~KVTVS_SELDRAGGRID;
  // Saved before the selection call below, whose flags let the loop follow; TrackView_EndLoopDrag
  // needs the earlier values.
  view->savedLoopStart = view->loopStart;
  view->savedLoopLength = view->loopLength;
  TrackView_SetCursorAndSelection(view, cursor, length, kTimeBarDragFlags);
}

void TrackView_BeginLoopDrag(tKVTRACKVIEW* view, tKVTVPANE*, WPARAM, int x, int y) {
  // mouseDown holds the last point handled, so purely vertical moves do nothing.
  if (x == view->mouseDown.x) return;
  view->mouseDown = POINT{x, y};
  TrackView_DragSelectionTo(view, x, y, FALSE);
  const RECT& area = TrackView_EventRect(view);
  TrackView_StartAutoScroll(view, x, y, &area, nullptr, static_cast<DWORD>(kTimeBarAutoScrollMode));
}

void TrackView_EndLoopDrag(tKVTRACKVIEW* view, tKVTVPANE*, int x, int y, BOOL cancel) {
  TrackView_StopAutoScroll(view);
  if (cancel) {
    view->state &= ~(KVTVS_SELDRAG | KVTVS_SELDRAGGRID);
    TrackView_SetCursorAndSelection(view, view->cursor, 0, kTimeBarCollapseFlags);
    if (view->loopFollowsSelection == 1)
      TrackView_SetLoopRegion(view, view->savedLoopStart, view->loopLength, TRUE);
    return;
  }
  view->state &= ~KVTVS_SELDRAG;
  // The last step runs with KVTVS_SELDRAG already cleared but KVTVS_SELDRAGGRID still set, so a
  // double-click drag keeps its grid state until the end.
  TrackView_DragSelectionTo(view, x, y, TRUE);
  view->state &= ~KVTVS_SELDRAGGRID;
  // The owner hears of the loop only if the drag really changed it; the update below is posted
  // either way.
  if ((view->loopStart != view->savedLoopStart || view->loopLength != view->savedLoopLength) && view->owner &&
      view->owner->loopChanged)
    view->owner->loopChanged(view, 0);
  Host_PostAppUpdate(kTimeBarUpdateSelection);
}
