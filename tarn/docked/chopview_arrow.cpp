// The chopper's arrow strip: the insertion arrow drawn over the media's
// time, dragged by its tail, body or head, and its menu of lengths. The
// arrow starts where the selection starts; while it is linked to the
// selection the two lengths are one.
#include <algorithm>
#include <cstdlib>

#include "docked/chopper.h"
#include "platform/gdi.h"
#include "platform/gdi/edge.h"
#include "platform/win32.h"
#include "platform/window/input.h"
#include "res/commandids.h"
#include "shell/appservices.h"
#include "tarnk/core/ui/uifont.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"

namespace {

constexpr int kArrowFont = 110;
constexpr int kArrowPadding = 6;
constexpr int kArrowGrabPixels = 6;
constexpr int kArrowBarHeight = 5;
constexpr int kArrowHeadPixels = 6;
constexpr UINT kArrowMenu = 958;
constexpr UINT kArrowMenuFlags = 2;  // TPM_RIGHTBUTTON
constexpr DWORD kArrowEdgeCursor = 13;
constexpr COLORREF kArrowLinkedColour = RGB(64, 128, 208);  // the chopper's media colour
// Drag modes of the strip: pressed on a part, dragging it.
constexpr int kArrowIdle = 0, kArrowPressed = 1, kArrowDragging = 4;

// The drag in progress: what was held and the arrow as it was.
struct ArrowDrag {
  int mode = kArrowIdle;
  // The arrow as it was at the press. Each move is worked out from it afresh, so snapping errors
  // do not add up, and a cancel can put it back.
  tKVCHOPARROW begin{};
  int pressX = 0;
};
// One record for the strip, since the mouse can hold only one arrow at a time.
ArrowDrag g_arrowDrag;

// Works out the arrow from the view each time. It starts at the earlier end of the selection, even
// when that was drawn backwards. Its length is the selection's while linked or without a chopper
// record, and otherwise the stored one.
tKVCHOPARROW ChopArrow_Current(const tKVTRACKVIEW* view) {
  tKVCHOPARROW arrow{};
  LONGLONG start = view->cursor;
  if (view->selection < 0) start += view->selection;
  arrow.start = start;
  const tKVCHOPPERWND* self = Chopper_Record();
  const LONGLONG selection = view->selection < 0 ? -view->selection : view->selection;
  arrow.length = ChopView_IsLinked() || !self ? selection : self->arrowLength;
  return arrow;
}

LONGLONG ChopArrow_MediaEnd(const tKVTRACKVIEW* view) { return std::max<LONGLONG>(view->projectEnd, 0); }

// The selection follows the arrow's start; its length follows the arrow
// only while linked.
void ChopArrow_Apply(tKVTRACKVIEW* view, const tKVCHOPARROW& arrow) {
  tKVCHOPPERWND* self = Chopper_Record();
  // The length is stored only if the record belongs to this view.
  if (self && self->view == view) self->arrowLength = arrow.length;
  const LONGLONG selection = view->selection < 0 ? -view->selection : view->selection;
  // The cursor moves to the arrow's start, so an unlinked selection keeps its size but is now
  // written with a positive length.
  TrackView_SetCursorAndSelection(view, arrow.start, ChopView_IsLinked() ? arrow.length : selection, KVTVSEL_SEEK);
  Chopper_UpdateMainMarks();
  TrackView_Invalidate(view, KVTVI_PANE10);
}

int ChopArrow_Create(tKVTRACKVIEW*, tKVTVPANE*, int) { return 1; }

void ChopArrow_Layout(tKVTRACKVIEW*, tKVTVPANE* pane, RECT* remaining) {
  const SIZE* font = KvGetUIFontSize(kArrowFont);
  // A font 16 pixels high gives a strip of 22; 13 stands in if the font size is not known. If the
  // space left is not taller than the strip, the height is 0 and the strip disappears, leaving
  // that space to the panes laid out after it.
  const int wanted = (font ? font->cy : 13) + kArrowPadding;
  const int height = remaining->bottom - remaining->top > wanted ? wanted : 0;
  pane->rect = RECT{remaining->left, remaining->top, remaining->right, remaining->top + height};
  pane->width = std::max<int>(1, remaining->right - remaining->left);
  pane->height = height;
  remaining->top += height;
}

// Without a track no part can be hit, so no drag can start.
DWORD ChopArrow_HitTestPane(tKVTRACKVIEW* view, tKVTVPANE*, int x, int) {
  if (!Chopper_GetTrack()) return 0;
  return ChopArrow_HitTest(view, x);
}

LONGLONG ChopArrow_Snap(tKVTRACKVIEW* view, LONGLONG t, BOOL body) {
  return GetKeyState(VK_SHIFT) < 0 ? t : TrackView_SnapTimeEx(view, t, body);
}

// The pointer's move since the press, snapped at the edge being moved.
void ChopArrow_DragTo(tKVTRACKVIEW* view, int x) {
  // Only one edge is snapped: the head's end when the head is held, otherwise the start. The
  // snapped position is turned back into a distance: start 1000 moved by 240 and snapped to 1250
  // gives a delta of 250.
  const tKVCHOPARROW& b = g_arrowDrag.begin;
  LONGLONG delta = TrackView_TimeAtX(view, x) - TrackView_TimeAtX(view, g_arrowDrag.pressX);
  const LONGLONG edge = b.part == KVCHOPARROW_HEAD ? b.start + b.length : b.start;
  delta = ChopArrow_Snap(view, edge + delta, b.part == KVCHOPARROW_BODY) - edge;
  double grid = TrackView_GetGridAt(view, edge, nullptr);
  // Half a grid step is how far an edge must pass the other one before the two swap roles in
  // ChopArrow_DragBy.
  const LONGLONG halfGrid = grid > 0 ? static_cast<LONGLONG>(grid / 2) : 0;
  ChopArrow_Apply(view, ChopArrow_DragBy(b, delta, ChopArrow_MediaEnd(view), halfGrid));
}

void ChopArrow_ShowMenu(tKVTRACKVIEW* view, int x, int y) {
  HMENU menu = UI_LoadPopupMenu(kArrowMenu, 0);
  if (!menu) return;
  // Syncing has no use while the arrow is already linked to the selection.
  if (ChopView_IsLinked()) EnableMenuItem(menu, KVCMD_CHOPPER_SYNC_WITH_SELECTION, MF_BYCOMMAND | MF_GRAYED);
  POINT at{x, y};
  // The mouse gives window coordinates, but the menu is placed on the screen.
  if (view->window) ClientToScreen(view->window, &at);
  const UINT command = UI_TrackPopupMenu(view->window, menu, &at, kArrowMenuFlags);
  if (command) ChopView_OnCommand(view, KVTV_PANE_EVENTS, command, 0);
}

LRESULT ChopArrow_OnMouse(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM l) {
  const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
  switch (code) {
    case WM_LBUTTONDOWN: {
      const DWORD part = ChopArrow_HitTestPane(view, pane, x, y);
      if (!part) return 0;
      g_arrowDrag.mode = kArrowPressed;
      // The snapshot comes first and the held part is written into it after, since
      // ChopArrow_Current does not set one.
      g_arrowDrag.begin = ChopArrow_Current(view);
      g_arrowDrag.begin.part = static_cast<int>(part);
      g_arrowDrag.pressX = x;
      SetCapture(view->window);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (!(keys & MK_LBUTTON) || g_arrowDrag.mode == kArrowIdle) return 0;
      // The threshold applies only until the drag begins; after that, moving back close to the
      // press point still moves the arrow.
      if (g_arrowDrag.mode == kArrowPressed && std::abs(x - g_arrowDrag.pressX) <= view->dragThresholdX) return 0;
      g_arrowDrag.mode = kArrowDragging;
      TrackView_StartAutoScroll(view, x, y, &pane->rect, nullptr, 0);
      ChopArrow_DragTo(view, x);
      return 0;
    case KVTV_INPUT_AUTOSCROLL:
      if (g_arrowDrag.mode == kArrowDragging) ChopArrow_DragTo(view, std::clamp<int>(x, pane->rect.left, pane->rect.right));
      return 0;
    case WM_LBUTTONUP:
      // The release point counts too, as the last move may have come from somewhere else.
      if (g_arrowDrag.mode == kArrowDragging) ChopArrow_DragTo(view, x);
      g_arrowDrag.mode = kArrowIdle;
      if (GetCapture() == view->window) ReleaseCapture();
      TrackView_StopAutoScroll(view);
      return 0;
    case KVTV_INPUT_CANCEL:
      // The arrow is put back as it was at the press; a press that never became a drag has changed
      // nothing.
      if (g_arrowDrag.mode == kArrowDragging) ChopArrow_Apply(view, g_arrowDrag.begin);
      g_arrowDrag.mode = kArrowIdle;
      return 0;
    case WM_RBUTTONUP:
      if (g_arrowDrag.mode == kArrowIdle && Chopper_GetTrack()) ChopArrow_ShowMenu(view, x, y);
      return 0;
    default: return 0;
  }
}

// A bar around the middle with its shadow, the shaft (the media's colour
// while linked), a head of rows stepping in, and a line at the end.
void ChopArrow_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT*) {
  RECT area = pane->rect;
  // The layout gives the strip no height when space is short.
  if (area.bottom <= area.top) return;
  FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &area, EDGE_RAISED, BF_RECT);
  if (!Chopper_GetTrack()) return;
  const tKVCHOPARROW arrow = ChopArrow_Current(view);
  const int left = std::max<int>(TrackView_XAtTime(view, arrow.start), area.left);
  // The last pixel is drawn inclusively, with rectangles reaching to right + 1, so it must stay
  // one short of the pane's edge.
  const int right = std::min<int>(TrackView_XAtTime(view, arrow.start + arrow.length), area.right - 1);
  if (right < left) return;
  const int middle = (area.top + area.bottom) / 2;
  RECT bar{left, middle - kArrowBarHeight / 2, right + 1, middle - kArrowBarHeight / 2 + kArrowBarHeight};
  FillRect(dc, &bar, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
  RECT shadow{bar.left, bar.bottom, bar.right, bar.bottom + 1};
  FillRect(dc, &shadow, GetSysColorBrush(COLOR_BTNSHADOW));
  // This brush is created here and deleted at the end; the system colour brushes belong to Windows
  // and must not be deleted.
  HBRUSH shaft = CreateSolidBrush(ChopView_IsLinked() ? kArrowLinkedColour : RGB(0, 0, 0));
  RECT line{left, middle, right + 1, middle + 1};
  FillRect(dc, &line, shaft);
  const int head = std::min(kArrowHeadPixels, right - left + 1);
  // Each step back from the tip adds a pixel above and below, giving heights of 1, 3, 5 and so on
  // up to 11. An arrow shorter than the head gets only as many steps as it has pixels.
  for (int i = 0; i < head; ++i) {
    RECT row{right - i, middle - i, right - i + 1, middle + i + 1};
    FillRect(dc, &row, shaft);
  }
  RECT end{right, area.top + 2, right + 1, area.bottom - 2};
  FillRect(dc, &end, shaft);
  DeleteObject(shaft);
}

DWORD ChopArrow_Cursor(tKVTRACKVIEW*, tKVTVPANE*, DWORD hit) {
  return hit == KVCHOPARROW_TAIL || hit == KVCHOPARROW_HEAD ? kArrowEdgeCursor : 0;
}

}  // namespace

const tKVTVPANEOPS g_kvChopArrowPane = {ChopArrow_Create, ChopArrow_Layout, ChopArrow_HitTestPane, ChopArrow_OnMouse,
                                        ChopArrow_Paint,  ChopArrow_Cursor, nullptr,               nullptr,
                                        nullptr};

DWORD ChopArrow_HitTest(const tKVTRACKVIEW* view, int x) {
  const tKVCHOPARROW arrow = ChopArrow_Current(view);
  const int left = TrackView_XAtTime(view, arrow.start);
  const int right = TrackView_XAtTime(view, arrow.start + arrow.length);
  // The head is tested first, so when both ends are in reach the head wins and a very short or
  // empty arrow can be pulled longer. With ends at 100 and 104, x 101 takes the head.
  if (std::abs(x - right) <= kArrowGrabPixels) return KVCHOPARROW_HEAD;
  if (std::abs(x - left) <= kArrowGrabPixels) return KVCHOPARROW_TAIL;
  if (x > left && x < right) return KVCHOPARROW_BODY;
  return 0;
}

// Computes the moved arrow from the one at the press without touching the view. The held part
// changes only in the returned copy, so dragging back across the other end undoes a swap.
tKVCHOPARROW ChopArrow_DragBy(const tKVCHOPARROW& begin, LONGLONG delta, LONGLONG mediaEnd, LONGLONG halfGrid) {
  tKVCHOPARROW a = begin;
  const LONGLONG end = begin.start + begin.length;
  switch (begin.part) {
    case KVCHOPARROW_TAIL: {
      const LONGLONG start = begin.start + delta;
      if (start > end + halfGrid) {
        // Pulled past its own end: the tail becomes the head.
        a.part = KVCHOPARROW_HEAD;
        // The old end becomes the start. With start 100, length 50, half grid 10 and delta 80, the
        // tail reaches 180, past 160, so the arrow runs from 150 for 30.
        a.start = end;
        a.length = std::min(start, mediaEnd) - end;
        break;
      }
      // Within the half-grid margin the tail stops at the end: delta 55 gives 155, clamped to 150,
      // and the length is 0.
      a.start = std::clamp<LONGLONG>(start, 0, end);
      a.length = end - a.start;
      break;
    }
    case KVCHOPARROW_HEAD: {
      const LONGLONG newEnd = end + delta;
      if (newEnd < begin.start - halfGrid) {
        a.part = KVCHOPARROW_TAIL;
        // The mirror case: the same arrow with its head moved by -80 reaches 70, below 90, and now
        // runs from 70 for 30.
        a.start = std::max<LONGLONG>(newEnd, 0);
        a.length = begin.start - a.start;
        break;
      }
      // The upper limit is never below the start, because std::clamp needs its bounds in order
      // even if the arrow starts past the media's end.
      a.length = std::clamp<LONGLONG>(newEnd, begin.start, std::max(mediaEnd, begin.start)) - begin.start;
      break;
    }
    case KVCHOPARROW_BODY:
      // The whole arrow moves with its length unchanged; one longer than the media is held at 0.
      a.start = std::clamp<LONGLONG>(begin.start + delta, 0, std::max<LONGLONG>(mediaEnd - begin.length, 0));
      break;
    default: break;
  }
  // Catches a swapped tail whose old end lay past the end of the media, which would give a
  // negative length.
  if (a.length < 0) a.length = 0;
  return a;
}
