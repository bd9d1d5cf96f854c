// Event snap marks (see snapmark.h): the mark's drawing and hit test, and
// its drag: the offset follows the pointer within the event, Shift snaps
// it, a click moves the cursor to it, a cancel puts it back.
#include "trackview/snapmark.h"

#include <algorithm>

#include "project/project.h"
#include "project/undo/undo.h"
#include "tarnk/core/text/format.h"
#include "tracks/event.h"
#include "tracks/track_time.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"

namespace {

constexpr int kSnapMarkTriangle = 6;
constexpr int kSnapMarkHitBand = 9;
constexpr DWORD kSnapMarkDirty = 0x4;
constexpr DWORD kSnapMarkCursorShift = 0x10;

// A left press becomes a drag on the first move; released before that, it is a click. The right
// button has a state of its own, and each gesture starts only from idle.
enum SnapMarkState { kSnapMarkIdle = 0, kSnapMarkPressed = 1, kSnapMarkDragging = 4, kSnapMarkRight = 12 };

struct SnapMarkDrag {
  tKVTRACKVIEW* view = nullptr;
  HWND window = nullptr;
  POINT press{};
  int state = kSnapMarkIdle;
  // The offset to put back on cancel, and the event's length at the press, which is the largest
  // offset a drag may set.
  LONGLONG saved = 0, high = 0;
};
// One drag is shared by all views, so a second cannot start until this one is released.
SnapMarkDrag g_snapMarkDrag;

void SnapMark_Repaint(const SnapMarkDrag& d) {
  if (d.window) InvalidateRect(d.window, nullptr, FALSE);
  if (d.view) TrackView_MarkForRepaint(d.view);
}

void SnapMark_Release(SnapMarkDrag& d) {
  if (d.window && GetCapture() == d.window) ReleaseCapture();
  // Must come before the reset, which clears the window and view that the repaint needs.
  SnapMark_Repaint(d);
  d = SnapMarkDrag{};
}

void SnapMark_Move(tKVEVENT* event, WPARAM keys, int x) {
  SnapMarkDrag& d = g_snapMarkDrag;
  // The undo step opens on the first move, not on the press, so a click leaves none. The event is
  // recorded before its offset is changed below.
  if (d.state == kSnapMarkPressed) {
    d.state = kSnapMarkDragging;
    d.saved = event->markerOffset;
    if (d.view->project) {
      Undo_Begin(d.view->project, KVSNAPMARK_UNDO, u"Snap Offset Change");
      Undo_RecordEvent(d.view->project, event, kUndoKindEvent, 0);
    }
  }
  if (d.state != kSnapMarkDragging) return;
  LONGLONG offset = SnapMark_XToOffset(d.view, event, x);
  if (keys & MK_SHIFT) {
    // Snapping works on absolute times: with the event at 1000 and offset 130, a snap to 1100
    // gives offset 100.
    const LONGLONG snapped = TrackView_SnapTimeBasic(d.view, event->start + offset);
    offset = snapped - event->start;
  }
  // Clamped after snapping, since the snapped position may lie outside the event.
  event->markerOffset = std::clamp<LONGLONG>(offset, 0, d.high);
  if (d.view->project) Undo_MarkChanged(d.view->project);
  SnapMark_Repaint(d);
}

}  // namespace

void SnapMark_Draw(HDC dc, tKVTRACKVIEW* view, const tKVEVENT* event, const RECT* rect, BOOL selected) {
  if (!dc || !event || !rect) return;
  const int x = TrackView_XAtTime(view, event->start + event->markerOffset);
  // At offset 0 the line is left out and only the triangle is drawn.
  if (event->markerOffset > 0) {
    const RECT line{x, rect->top, x + 1, rect->bottom};
    FillRect(dc, &line, static_cast<HBRUSH>(GetStockObject(selected ? WHITE_BRUSH : BLACK_BRUSH)));
  }
  const POINT triangle[3] = {{x, rect->bottom - 1}, {x, rect->bottom - 1 - kSnapMarkTriangle},
                             {x + kSnapMarkTriangle, rect->bottom - 1}};
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  Polygon(dc, triangle, 3);
  // The previous pen and brush go back into the caller's DC; the stock objects used here need no
  // deleting.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
}

int SnapMark_HitTest(tKVTRACKVIEW* view, const tKVEVENT* event, const RECT* rect, int x, int y) {
  if (!event || !rect || rect->right - rect->left <= KVSNAPMARK_MINWIDTH) return 0;
  const int mark = TrackView_XAtTime(view, event->start + event->markerOffset);
  const int bottom = rect->bottom - 1;
  // The hit range is lopsided because the triangle points right: with the mark at 100, x from 98
  // to 108 hits. In height it covers the bottom 9 rows.
  return x - 8 <= mark && mark < x + 3 && y > bottom - kSnapMarkHitBand && y <= bottom ? 1 : 0;
}

LONGLONG SnapMark_XToOffset(tKVTRACKVIEW* view, const tKVEVENT* event, int x) {
  // May be negative or past the event's end; SnapMark_Move does the clamping.
  return TrackView_TimeAtX(view, x) - event->start;
}

// Also true for a press that has not moved yet and while the right button is held.
BOOL SnapMark_Dragging() { return g_snapMarkDrag.state != kSnapMarkIdle; }

LRESULT SnapMark_Input(HWND window, tKVEVENT* event, UINT message, WPARAM keys, LPARAM point, tKVTRACKVIEW* view) {
  SnapMarkDrag& d = g_snapMarkDrag;
  // The casts through short keep the sign, as a captured mouse can report positions left of or
  // above the window.
  const int x = static_cast<short>(LOWORD(point)), y = static_cast<short>(HIWORD(point));
  switch (message) {
    case WM_LBUTTONDOWN:
      if (!event || !view || (keys & MK_RBUTTON) || d.state != kSnapMarkIdle) return 0;
      d = SnapMarkDrag{view, window, POINT{x, y}, kSnapMarkPressed, event->markerOffset, Event_GetEnd(event) - event->start};
      if (window) SetCapture(window);
      SnapMark_Repaint(d);
      return 0;
    case WM_MOUSEMOVE:
      if (event && d.view && (d.state == kSnapMarkPressed || d.state == kSnapMarkDragging)) SnapMark_Move(event, keys, x);
      return 0;
    case WM_LBUTTONUP:
      if (!d.view) return 0;
      // A press without a move is a click: the cursor goes to the mark and the selection is
      // cleared.
      if (d.state == kSnapMarkPressed && event) {
        TrackView_SetCursorAndSelection(d.view, event->start + event->markerOffset, 0,
                                        (keys & MK_SHIFT) ? kSnapMarkCursorShift : 0);
      } else if (d.state == kSnapMarkDragging && d.view->project) {
        // Closes the step opened by the first move, so it is reached only from the dragging state.
        Undo_End(d.view->project, 0);
        Project_SetDirty(d.view->project, kSnapMarkDirty);
      }
      SnapMark_Release(d);
      return 0;
    case WM_CANCELMODE:
      if (d.state == kSnapMarkDragging && d.view) {
        // The old offset goes back before the undo step is ended with the other flag.
        if (event) event->markerOffset = d.saved;
        if (d.view->project) Undo_End(d.view->project, 1);
      }
      SnapMark_Release(d);
      return 0;
    case WM_RBUTTONDOWN:
      if (d.state == kSnapMarkIdle && !(keys & MK_LBUTTON)) {
        // Holding this state makes left presses on the mark be refused until the right button is
        // released.
        d.state = kSnapMarkRight;
        d.view = view;
        d.window = window;
        if (window) SetCapture(window);
      }
      return 0;
    case WM_RBUTTONUP:
      if (d.state == kSnapMarkRight) SnapMark_Release(d);
      return 0;
    default: return 0;
  }
}
