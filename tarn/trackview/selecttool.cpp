// The Selection and Zoom tools: a dotted band dragged over the event area
// selects the events it touches (Ctrl toggles, Shift adds, relative to the
// selection before the band) or zooms the view to it; a right click during
// the drag cycles time-and-rows, time only and rows only.
#include <algorithm>
#include <cstdlib>

#include "platform/gdi.h"
#include "tracks/event.h"
#include "host/services.h"
#include "platform/window/input.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "trackview/eventarea.h"
#include "trackview/tracklist.h"
#include "trackview/trackview_commands.h"

namespace {

constexpr DWORD kBandActive = 0x1;
// Set while the band is on the screen. Every drawing flips it, since a second drawing of the same
// rectangle removes the first.
constexpr DWORD kBandDrawn = 0x2;
// A bit in each event's flags that remembers whether the event was selected before the band began.
constexpr DWORD kBandSavedSelected = 0x20000u;
// A zoom drag that moved no more than this many pixels in either direction counts as a click.
constexpr int kBandClick = 10;
constexpr int kBandSelectTool = 4;

// The cast to short keeps the sign. While the mouse is captured, points left of or above the
// window are negative: 0xFFFB has to become -5, not 65531.
int Band_X(LPARAM p) { return static_cast<short>(LOWORD(p)); }
int Band_Y(LPARAM p) { return static_cast<short>(HIWORD(p)); }

// The row at y clamped into the event area; the row count when there is none.
int Band_RowAt(const tKVTRACKVIEW* view, int y) {
  const RECT& area = TrackView_EventRect(view);
  // The bottom edge is exclusive, so the last usable y is one less. A pointer dragged outside the
  // area then still gives the nearest row.
  const int cy = std::clamp(y, static_cast<int>(area.top), static_cast<int>(area.bottom) - 1);
  const int row = TrackView_RowAtY(view, cy);
  return row < 0 ? static_cast<int>(view->rows.size()) : row;
}

// Draws with XOR, so the same call shows the band and removes it. bandRect must stay unchanged
// between the two, which is why callers erase before they compute a new one.
void Band_Draw(tKVTRACKVIEW* view) {
  const RECT& r = view->bandRect;
  if (!view->window || r.right == r.left || r.bottom == r.top) return;
  HDC dc = GetDC(view->window);
  if (!dc) return;
  const RECT& area = TrackView_EventRect(view);
  // Keeps the band inside the event area. It also hides border lines that TrackView_BandRect
  // places one pixel outside.
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  const int rop = SetROP2(dc, R2_XORPEN);
  HGDIOBJ pen = SelectObject(dc, view->bandPen ? static_cast<HGDIOBJ>(view->bandPen) : GetStockObject(BLACK_PEN));
  HGDIOBJ brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(255, 255, 255));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, brush);
  // The band's pen must not stay selected, because TrackView_EndBand deletes it.
  SelectObject(dc, pen);
  SetROP2(dc, rop);
  ReleaseDC(view->window, dc);
  // Flipped only after real drawing. The early returns leave it alone, so it still tells whether
  // there is something to erase.
  view->bandFlags ^= kBandDrawn;
}

void Band_Erase(tKVTRACKVIEW* view) {
  if (view->bandFlags & kBandDrawn) Band_Draw(view);
}

// Erases, takes the rectangle at the last point and draws it again.
void Band_Redraw(tKVTRACKVIEW* view) {
  // Before TrackView_BeginBand has set the active flag, the selection can be updated without
  // anything being drawn.
  if (!(view->bandFlags & kBandActive)) return;
  Band_Erase(view);
  view->bandRect = TrackView_BandRect(view);
  Band_Draw(view);
}

void Band_RepaintEvents(tKVTRACKVIEW* view) {
  TrackView_MarkForRepaint(view);
  if (view->window) TrackView_Invalidate(view, 0);
}

void Band_ReleaseMouse(tKVTRACKVIEW* view) {
  // Leaves the capture alone when another window holds it.
  if (view->window && GetCapture() == view->window) {
    TrackView_StopAutoScroll(view);
    ReleaseCapture();
  }
}

// A click of the Selection tool: the hit event selected, toggled or
// extended to, or the cursor placed.
void Band_Click(tKVTRACKVIEW* view, tKVTVPANE* pane, WPARAM keys, int x, int y) {
  // The hit test also fills view->hit, which the rest of the method reads, so it has to come
  // first.
  const DWORD hit = EventArea_HitTest(view, pane, x, y) & 0xFFFF;
  LONGLONG t = TrackView_SnapTickToGrid(view, TrackView_TimeAtX(view, x));
  tKVEVENT* event = view->hit.event;
  // A click on an event's edge uses the edge's exact time in place of the grid position.
  if (event && hit == KVTVHIT_START) t = event->start;
  if (event && hit == KVTVHIT_END) t = event->start + event->length;
  const bool shift = (keys & MK_SHIFT) != 0, ctrl = (keys & MK_CONTROL) != 0;
  if (event && !shift && !ctrl) {
    TrackView_SelectSingleEvent(view, &view->hit, t);
  } else if (event && shift) {
    TrackView_ExtendEventSelection(view, view->hit.rowIndex, -1, t);
  } else if (event && ctrl) {
    TrackView_ToggleEvent(view, view->hit.rowIndex, view->hit.eventIndex);
  } else if (!(view->state & KVTVS_BARDOUBLECLICK)) {
    // Reached only without an event under the point, and not after a double click, whose second
    // press leaves the cursor where the first click put it.
    DWORD flags = (ctrl ? KVTVSEL_MOVELOOP : 0u) | (shift ? KVTVSEL_EXTEND : 0u) | (hit == KVTVHIT_NOTHING ? 1u : 0u);
    TrackView_SetCursorAndSelection(view, t, 0, flags);
    TrackView_MarkForRepaint(view);
  }
}

void Band_Press(tKVTRACKVIEW* view, UINT code, int x, int y) {
  TrackView_EnterScrollMode(view);
  if (code == WM_LBUTTONDBLCLK) view->state |= KVTVS_BARDOUBLECLICK;
  else view->state &= ~KVTVS_BARDOUBLECLICK;
  // The anchor is kept as a time and a row position, not in pixels, so it stays with its content
  // while the view scrolls under the drag.
  view->anchorTime = TrackView_TimeAtX(view, x);
  view->bandAnchorRowPos = TrackView_RowPosAtY(view, y);
  view->mouseDown = POINT{x, y};
  view->bandLast = POINT{x, y};
}

}  // namespace

// Computes the band in window coordinates from the anchor and the last point, using the present
// scroll position. Both are limited to the event area.
RECT TrackView_BandRect(const tKVTRACKVIEW* view) {
  const RECT& area = TrackView_EventRect(view);
  RECT edge = area;
  // Where more content lies beyond a side, the limit moves out by one pixel. A band reaching past
  // that side has its border there, where Band_Draw clips it away, and so looks open.
  if (view->visibleStart > 0) --edge.left;
  if (view->visibleStart + view->visibleLength < view->projectEnd) ++edge.right;
  if (view->vStart > 0) --edge.top;
  if (view->vStart + view->vExtent < view->totalRowHeight) ++edge.bottom;
  auto clampX = [&](int v) { return std::clamp(v, static_cast<int>(edge.left), static_cast<int>(edge.right)); };
  auto clampY = [&](int v) { return std::clamp(v, static_cast<int>(edge.top), static_cast<int>(edge.bottom)); };
  // Starts with the full area. Mode 2 keeps its full width and mode 1 its full height, and each
  // replaces only the other pair of sides.
  RECT r = edge;
  if (view->bandMode != 2) {
    r.left = clampX(TrackView_XAtTime(view, view->anchorTime));
    r.right = clampX(view->bandLast.x);
  }
  if (view->bandMode != 1) {
    r.top = clampY(TrackView_YAtRowPos(view, view->bandAnchorRowPos));
    r.bottom = clampY(view->bandLast.y);
  }
  // Dragging left or up gives reversed sides, which are swapped here.
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

void TrackView_SaveSelectionFlags(tKVTRACKVIEW* view) {
  tKVTRACKITER it{view, -1};
  while (TrackIter_Next(&it)) {
    tKVTRACK* track = TrackIter_Get(&it);
    if (!track || !track->events) continue;
    for (LONG i = 0; i < track->events->count; ++i) {
      tKVEVENT* e = static_cast<tKVEVENT**>(track->events->items)[i];
      // The saved bit is overwritten for every event visited, so a value left from an earlier band
      // cannot survive.
      e->flags = (e->flags & ~kBandSavedSelected) | ((e->flags & KVEVENTF_SELECTED) ? kBandSavedSelected : 0u);
    }
  }
}

void TrackView_RestoreSelectionFlags(tKVTRACKVIEW* view) {
  tKVTRACKITER it{view, -1};
  while (TrackIter_Next(&it)) {
    tKVTRACK* track = TrackIter_Get(&it);
    if (!track || !track->events) continue;
    for (LONG i = 0; i < track->events->count; ++i) {
      tKVEVENT* e = static_cast<tKVEVENT**>(track->events->items)[i];
      // The saved bit stays in place. One save can therefore be restored at each mouse move and
      // once more on cancelling.
      e->flags = (e->flags & ~KVEVENTF_SELECTED) | ((e->flags & kBandSavedSelected) ? KVEVENTF_SELECTED : 0u);
    }
  }
  // The flags were changed directly on the events, so the view's collection of selected events has
  // to be rebuilt.
  TrackView_CollectSelectedEvents(view);
}

// Starts a band at the given point. The order matters: dragMode and anchorRow must be set and the
// selection saved before TrackView_BandSelect, which reads all of them and changes the selection
// at once. bandMode keeps its present value.
void TrackView_BeginBand(tKVTRACKVIEW* view, int x, int y, WPARAM keys, int mode) {
  view->anchorTime = TrackView_TimeAtX(view, x);
  view->bandAnchorRowPos = TrackView_RowPosAtY(view, y);
  view->mouseDown = POINT{x, y};
  view->bandLast = POINT{x, y};
  view->dragMode = mode;
  if (mode == KVTVDRAG_BAND) {
    view->anchorRow = Band_RowAt(view, y);
    TrackView_SaveSelectionFlags(view);
    TrackView_BandSelect(view, keys, x, y);
  }
  if (mode != KVTVDRAG_BAND && mode != KVTVDRAG_ZOOMBAND) {
    view->dragMode = 0;
    return;
  }
  // Plain assignment also clears the drawn flag. Nothing is on the screen yet, and the first
  // Band_Redraw after this draws the band.
  view->bandFlags = kBandActive;
  if (!view->bandPen) view->bandPen = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  view->bandRect = TrackView_BandRect(view);
  Band_RepaintEvents(view);
  if (view->window) SetCapture(view->window);
}

// Works out the selection anew for each point instead of adjusting the previous one, so events
// drop out again when the band shrinks. A zoom band only moves its rectangle.
void TrackView_BandSelect(tKVTRACKVIEW* view, WPARAM keys, int x, int y) {
  view->bandLast = POINT{x, y};
  if (view->dragMode == KVTVDRAG_BAND) {
    int first = std::max(0, view->anchorRow), last = Band_RowAt(view, y);
    if (first > last) std::swap(first, last);
    // A folder that shows its events takes its last descendant along.
    for (int end : {first, last}) {
      // The braced list holds copies of both ends, so raising last in the first pass does not
      // change which row the second pass looks at.
      tKVTRACKNODE* node = TrackView_GetRow(view, end);
      if (node && TrackNode_IsFolder(node) && (node->flags & 0x2) && TrackTree_CountNodes(node) > 1) {
        tKVTRACKNODE* lastChild = TrackTree_LastNode(node);
        last = std::max(last, static_cast<int>(lastChild->rowIndex));
      }
    }
    LONGLONG t0 = view->anchorTime, t1 = TrackView_TimeAtX(view, x);
    // The one-dimensional modes widen the other direction to everything: mode 1 takes all rows,
    // mode 2 the time from 0 to the project's end.
    if (view->bandMode == 1) {
      first = 0;
      last = static_cast<int>(view->rows.size()) - 1;
    } else if (view->bandMode == 2) {
      t0 = 0;
      t1 = view->projectEnd;
    }
    const bool ctrl = (keys & MK_CONTROL) != 0, shift = (keys & MK_SHIFT) != 0;
    // Ctrl and Shift start from the saved selection every time. An event that was selected and
    // lies under a Ctrl band is restored and toggled off at each move; without the restore it
    // would flip on and off as the mouse moves.
    if (ctrl || shift) TrackView_RestoreSelectionFlags(view);
    else TrackView_DeselectAllEvents(view);
    TrackView_SelectEventsInRect(view, t0, t1, first, last, ctrl ? TRUE : FALSE);
    TrackView_CollectSelectedEvents(view);
    Band_RepaintEvents(view);
  }
  Band_Redraw(view);
}

void TrackView_BandMove(tKVTRACKVIEW* view, tKVTVPANE* pane, WPARAM keys, int x, int y) {
  // A move message can repeat the same position. Skipping it saves a pass over the events.
  if (x == view->bandLast.x && y == view->bandLast.y) return;
  TrackView_BandSelect(view, keys, x, y);
  if (pane) TrackView_StartAutoScroll(view, x, y, &pane->rect, nullptr, KVTVAS_HORIZONTAL | KVTVAS_ROWS);
  view->bandLast = POINT{x, y};
}

// Goes from both directions (0) to time only (1), rows only (2) and back to 0. It changes only the
// rectangle; the input handlers update the selection afterwards.
void TrackView_CycleBandMode(tKVTRACKVIEW* view) {
  // The old rectangle has to be removed before bandRect is replaced.
  Band_Erase(view);
  view->bandMode = (view->bandMode + 1) % 3;
  view->bandRect = TrackView_BandRect(view);
  Band_Draw(view);
}

// Ends either kind of band, and both cancelling and finishing pass through here. A selection is
// already in place at this point and only cancelling undoes it, whereas a zoom takes effect only
// now.
void TrackView_EndBand(tKVTRACKVIEW* view, int x, int y, BOOL cancelled) {
  // Comes first because it needs the pen that drew the band, and that pen is deleted next.
  Band_Erase(view);
  if (view->bandPen) {
    DeleteObject(view->bandPen);
    view->bandPen = nullptr;
  }
  view->bandFlags &= ~kBandActive;
  Band_ReleaseMouse(view);
  if (view->dragMode == KVTVDRAG_BAND && cancelled) TrackView_RestoreSelectionFlags(view);
  if (view->dragMode == KVTVDRAG_ZOOMBAND && !cancelled) {
    // More than 10 pixels in one direction is enough: from x = 100, releasing at 110 is a click
    // and at 111 a zoom. A click shows the whole project, through the owner's zoom function if it
    // has one.
    if (std::abs(x - view->mouseDown.x) > kBandClick || std::abs(y - view->mouseDown.y) > kBandClick) {
      // Both times are fixed before the visible range changes, since the conversion from x depends
      // on it.
      const LONGLONG at = TrackView_TimeAtX(view, x);
      const LONGLONG t0 = std::min(view->anchorTime, at), t1 = std::max(view->anchorTime, at);
      // Mode 2 leaves the time range as it was, and mode 1 the rows. An empty time span is not
      // applied.
      if (view->bandMode != 2 && t1 > t0) TrackView_SetVisibleRange(view, t0, t1 - t0, 0);
      if (view->bandMode != 1) TrackList_ZoomToRows(view, Band_RowAt(view, view->mouseDown.y), Band_RowAt(view, y));
    } else if (view->owner && view->owner->zoom) {
      view->owner->zoom(view, KVTV_ZOOM_WHOLE, KVTV_ZOOM_WHOLE);
    } else {
      TrackView_Zoom(view, KVTV_ZOOM_WHOLE, KVTV_ZOOM_WHOLE);
    }
  }
  // Carries out a tool change that was waiting for the band to end. Resetting it to -1 makes that
  // happen once.
  if (view->pendingTool >= 0 && view->pendingTool < KVTV_TOOLS) {
    TrackView_SetEditTool(view, view->pendingTool);
    view->pendingTool = -1;
    Host_PostAppUpdate(0x4);
  }
  view->dragMode = 0;
  Band_RepaintEvents(view);
}

// A press sets dragMode to EMPTY or PRESSED. The next moves turn EMPTY into a band, or PRESSED
// into moving the selected events once the threshold is passed. Releasing in either waiting state
// is a click, and releasing later ends the band or the move.
LRESULT SelectTool_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point) {
  const int x = Band_X(point), y = Band_Y(point);
  const bool captured = view->window && GetCapture() == view->window;
  switch (code) {
    case KVTV_INPUT_CANCEL:
      // With no drag under way, cancelling is handed to the view's stop callback if there is one.
      if (view->dragMode == 0 && view->queries && view->queries->stop) view->queries->stop(view, 0);
      else if (view->dragMode == KVTVDRAG_BAND) TrackView_EndBand(view, view->bandLast.x, view->bandLast.y, TRUE);
      else if (view->dragMode == KVTVDRAG_MOVE) {
        TrackViewMouse(view, pane, code, keys, point);
        Band_RepaintEvents(view);
      }
      view->dragMode = 0;
      TrackView_StopAutoScroll(view);
      if (captured) ReleaseCapture();
      return 0;
    case WM_MOUSEMOVE:
      // With a window, moves count only while it holds the capture. A view without a window cannot
      // capture, so its moves are let through.
      if (!captured && view->window) return 0;
      if (view->dragMode == KVTVDRAG_PRESSED) {
        // The right button needs twice the distance before a press becomes a drag.
        const int limit = (keys & MK_RBUTTON) ? 2 : 1;
        if (std::abs(x - view->mouseDown.x) <= view->dragThresholdX * limit &&
            std::abs(y - view->mouseDown.y) <= view->dragThresholdY * limit)
          return 0;
        if (keys & MK_RBUTTON) return TrackViewMouse(view, pane, code, keys, point);
        // Tests the point of the press, not the current one, which has already passed the
        // threshold and may lie off the event. If the move cannot begin, the state stays PRESSED
        // and the next move tries again.
        if ((EventArea_HitTest(view, pane, view->mouseDown.x, view->mouseDown.y) & 0xFFFF) == KVTVHIT_BODY &&
            TrackView_BeginMove(view))
          view->dragMode = KVTVDRAG_MOVE;
        return 0;
      }
      // An EMPTY press becomes a band at its next move, without a threshold and anchored at that
      // move's point.
      if (view->dragMode == KVTVDRAG_BAND) TrackView_BandMove(view, pane, keys, x, y);
      else if (view->dragMode == KVTVDRAG_EMPTY) TrackView_BeginBand(view, x, y, keys, KVTVDRAG_BAND);
      else if (view->dragMode >= KVTVDRAG_MOVE && view->dragMode <= KVTVDRAG_TRIMEND)
        TrackView_DragUpdate(view, x, y, (keys & MK_SHIFT) != 0);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // A further press during a drag is ignored, so the anchor is not overwritten.
      if (view->dragMode != 0) return 0;
      Band_Press(view, code, x, y);
      const DWORD hit = EventArea_HitTest(view, pane, x, y) & 0xFFFF;
      const bool onSelected = view->hit.event && (view->hit.event->flags & KVEVENTF_SELECTED);
      const bool modifier = (keys & (MK_SHIFT | MK_CONTROL)) != 0;
      // Only a plain press on an already selected event can start moving it. With a modifier, on
      // an unselected event or on the row itself, a drag draws a band.
      view->dragMode = modifier || !onSelected || hit == KVTVHIT_ROW ? KVTVDRAG_EMPTY : KVTVDRAG_PRESSED;
      if (view->window) SetCapture(view->window);
      return 0;
    }
    case WM_LBUTTONUP:
      if (view->dragMode == KVTVDRAG_PRESSED || view->dragMode == KVTVDRAG_EMPTY) {
        // The click applies to the point that was pressed, even if the pointer has shifted within
        // the threshold.
        Band_Click(view, pane, keys, view->mouseDown.x, view->mouseDown.y);
      } else if (view->dragMode == KVTVDRAG_BAND) {
        TrackView_EndBand(view, x, y, FALSE);
      } else if (view->dragMode == KVTVDRAG_MOVE) {
        TrackView_EndMove(view, FALSE);
        Band_RepaintEvents(view);
      }
      view->dragMode = 0;
      // The capture is asked for again because TrackView_EndBand may already have released it,
      // which makes the value read at the top outdated.
      if (view->window && GetCapture() == view->window) ReleaseCapture();
      return 0;
    case WM_RBUTTONDOWN:
      if (keys & MK_LBUTTON) {
        TrackView_CycleBandMode(view);
        // Applies the new mode to the selection at once, without waiting for the next mouse move.
        if (captured || !view->window) TrackView_BandSelect(view, keys, x, y);
      } else if (view->window) {
        SetCapture(view->window);
      }
      return 0;
    case KVTV_INPUT_AUTOSCROLL:
      if (view->dragMode == KVTVDRAG_BAND) {
        // The modifiers are read from the keyboard here, not from the message's keys, so pressing
        // or releasing one takes effect while the view scrolls.
        WPARAM held = (GetKeyState(VK_CONTROL) < 0 ? MK_CONTROL : 0) | (GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0);
        TrackView_BandSelect(view, held, x, y);
      } else if (view->dragMode == KVTVDRAG_MOVE || view->dragMode == KVTVDRAG_TRIMSTART ||
                 view->dragMode == KVTVDRAG_TRIMEND) {
        TrackView_DragUpdate(view, x, y, TRUE);
      } else {
        // No drag needs the scrolling any more, so the message stops its own source.
        TrackView_StopAutoScroll(view);
      }
      return 0;
    default: return TrackViewMouse(view, pane, code, keys, point);
  }
}

// Shorter than the Selection tool's handler, because the band begins with the press itself.
// Whether it was a click or a drag is decided on release, in TrackView_EndBand.
LRESULT ZoomTool_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point) {
  const int x = Band_X(point), y = Band_Y(point);
  const bool captured = view->window && GetCapture() == view->window;
  switch (code) {
    case KVTV_INPUT_CANCEL:
      TrackView_StopAutoScroll(view);
      // Ends the band as cancelled, so the view is not zoomed, but a waiting tool change is still
      // carried out.
      TrackView_EndBand(view, view->bandLast.x, view->bandLast.y, TRUE);
      return 0;
    case WM_MOUSEMOVE:
      // Without a window there is no capture to check, so the drag mode decides instead.
      if (captured || (!view->window && view->dragMode == KVTVDRAG_ZOOMBAND)) TrackView_BandMove(view, pane, keys, x, y);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (view->dragMode != 0) return 0;
      TrackView_EnterScrollMode(view);
      if (code == WM_LBUTTONDBLCLK) view->state |= KVTVS_BARDOUBLECLICK;
      else view->state &= ~KVTVS_BARDOUBLECLICK;
      TrackView_BeginBand(view, x, y, keys, KVTVDRAG_ZOOMBAND);
      return 0;
    case WM_LBUTTONUP:
      if (view->dragMode == KVTVDRAG_ZOOMBAND) TrackView_EndBand(view, x, y, FALSE);
      return 0;
    case WM_RBUTTONDOWN:
      if (keys & MK_LBUTTON) {
        TrackView_CycleBandMode(view);
        // TrackView_BandMove returns at once when the pointer has not moved. The band is still
        // right then, because changing the mode has already redrawn it.
        if (captured) TrackView_BandMove(view, pane, keys, x, y);
      } else if (view->window) {
        SetCapture(view->window);
      }
      return 0;
    case KVTV_INPUT_AUTOSCROLL:
      // Scrolling moves the anchor's pixel position, so the rectangle is computed again even when
      // the pointer rests.
      if (view->dragMode == KVTVDRAG_ZOOMBAND && captured) TrackView_BandSelect(view, keys, x, y);
      else TrackView_StopAutoScroll(view);
      return 0;
    default: return TrackViewMouse(view, pane, code, keys, point);
  }
}
