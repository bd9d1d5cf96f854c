// The Groove Editor's view: a track view over the groove's own time (ticks,
// 0 to its length) with the groove's two marker bars (points where they
// sit and where they move to) above the groove area, which draws a slanted
// line from each point's place to its moved place and hatches the time
// past the groove's end.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "docked/groovepool.h"
#include "host/services.h"
#include "platform/gdi.h"
#include "platform/win32.h"
#include "platform/window/input.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "tarnk/loops/loop.h"
#include "tracks/groove_time.h"
#include "tracks/listadapter_record.h"
#include "trackview/beatbars.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "trackview/variantview.h"
#include "tarnk/engine/tempoticks.h"

// The editor's view and what its bars read; one allocation.
struct tKVGROOVEEDITORVIEW {
  tKVTRACKVIEW view;
  tKVBEATBARS bars;
  tKVLISTADAPTER source;
};

namespace {

constexpr int kGeMarginPixels = 24;
// Grid lines closer than this many ticks are not drawn.
constexpr double kGeMinGridTicks = 8.0;
// The area's mouse states: pressed (a drag selects), clicked, selecting,
// the right button held.
constexpr int kGeIdle = 0, kGeArmed = 1, kGeClicked = 2, kGeRightPressed = 3, kGeSelecting = 4;
// When the last double click came, for the third quick click.
DWORD g_geDoubleClickAt = 0;
constexpr int kGeLayoutOrder[KVTV_PANES] = {1, 9, 10, 2, 3, 12, 13, 5, 6, 4, 11, 7, 8, 15, 14, 0};

int GeArea_Create(tKVTRACKVIEW*, tKVTVPANE*, int) { return 1; }

void GeArea_Layout(tKVTRACKVIEW*, tKVTVPANE* pane, RECT* remaining) {
  pane->rect = *remaining;
  pane->width = remaining->right - remaining->left;
  pane->height = remaining->bottom - remaining->top;
}

// The grid through the groove: each grid time's line runs from its straight
// place at the top to where the groove moves it at the bottom. The interval
// used becomes the view's grid, which snapping in the editor reads.
void GeArea_PaintGrid(tKVTRACKVIEW* view, const tKVGROOVEREC* groove, HDC dc, const RECT& area) {
  if (view->mapWidth <= 0 || view->visibleLength <= 0) return;
  const double ticksPerPixel = static_cast<double>(view->visibleLength) / view->mapWidth;
  const LONGLONG spanStart = view->visibleStart;
  const LONGLONG spanEnd = spanStart + view->visibleLength + static_cast<LONGLONG>(kGeMarginPixels * ticksPerPixel);
  double snap = 0;
  const double drawn = BeatGrid_Interval(view, dc, spanEnd, &view->posFormat, 1.0, &snap);
  view->gridInterval = std::max(1.0, snap > 0 ? snap : drawn);
  if (!(drawn >= kGeMinGridTicks)) return;
  const LONGLONG length = static_cast<LONGLONG>(groove->length);
  const LONGLONG limit = std::min(spanEnd, length);
  auto grooved = [&](double t) { return Groove_MapTime(groove->points, length, std::llround(t)); };
  // From the last grid time at or before the span's start, moved or not.
  double k = std::floor(static_cast<double>(spanStart) / drawn);
  while (k > 0 && (k * drawn > spanStart || grooved(k * drawn) > spanStart)) k -= 1;
  const double beat = KVTEMPO_TICKSPERQUARTER * 4.0 / (view->posFormat.beatUnit ? view->posFormat.beatUnit : 4);
  HPEN strong = CreatePen(PS_SOLID, 1, BeatGrid_Colour(TRUE)), light = CreatePen(PS_SOLID, 1, BeatGrid_Colour(FALSE));
  HGDIOBJ old = SelectObject(dc, light);
  const int oldMode = SetBkMode(dc, OPAQUE);
  for (;; k += 1) {
    const double t = k * drawn;
    const LONGLONG at = std::llround(t), moved = grooved(t);
    if (at >= limit && moved >= limit) break;
    const double beats = t / beat;
    SelectObject(dc, std::fabs(beats - std::round(beats)) < 1e-9 ? strong : light);
    MoveToEx(dc, TrackView_XAtTime(view, at), area.top, nullptr);
    LineTo(dc, TrackView_XAtTime(view, moved), area.bottom);
  }
  SetBkMode(dc, oldMode);
  SelectObject(dc, old);
  DeleteObject(strong);
  DeleteObject(light);
}

void GeArea_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT*) {
  const RECT area = pane->rect;
  FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
  tKVGROOVEREC* groove = GroovePool_GetSelectedGroove();
  const LONGLONG end = groove ? static_cast<LONGLONG>(groove->length) : 0;
  if (groove && view->posFormat.tempo > 0) GeArea_PaintGrid(view, groove, dc, area);
  // Each point: from its place at the top to its moved place at the bottom.
  if (groove && groove->points) {
    HPEN pen = CreatePen(PS_DOT, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = SelectObject(dc, pen);
    const auto* points = static_cast<const tKVGROOVEPOINT*>(groove->points->items);
    for (LONG i = 0; i < groove->points->count; ++i) {
      const LONGLONG at = static_cast<LONGLONG>(points[i].tick);
      MoveToEx(dc, TrackView_XAtTime(view, at), area.top, nullptr);
      LineTo(dc, TrackView_XAtTime(view, at + points[i].tickShift), area.bottom);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  // Past the groove's end: hatched.
  View_HatchPastEnd(view, dc, &area, end);
}

// The time under x, snapped to the grid while snapping is on, within the groove.
LONGLONG GeArea_TimeAt(tKVTRACKVIEW* view, int x) {
  LONGLONG t = TrackView_TimeAtX(view, x);
  if (Snap_IsOn(nullptr)) t = Snap_ToGrid(view, t, 0);
  return std::clamp<LONGLONG>(t, 0, std::max<LONGLONG>(view->projectEnd, 0));
}

// The mouse: a click puts the cursor, a drag selects time, a third quick
// click (or Ctrl with a double click) selects the whole groove, the right
// button opens the pane's menu.
LRESULT GeArea_OnMouse(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM l) {
  const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
  switch (code) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (view->dragMode != kGeIdle) return 0;
      TrackView_EnterScrollMode(view);
      view->mouseDown = POINT{x, y};
      SetCapture(view->window);
      const DWORD now = GetMessageTime();
      const bool quickThird = code == WM_LBUTTONDOWN && g_geDoubleClickAt != 0 &&
                              now - g_geDoubleClickAt <= GetDoubleClickTime();
      g_geDoubleClickAt = code == WM_LBUTTONDBLCLK ? (now ? now : 1) : 0;
      if (quickThird || (code == WM_LBUTTONDBLCLK && (keys & MK_CONTROL))) {
        TrackView_SetCursorAndSelection(view, 0, std::max<LONGLONG>(view->projectEnd, 0), KVTVSEL_SEEK);
        view->dragMode = kGeClicked;
        return 0;
      }
      view->dragMode = kGeArmed;
      return 0;
    }
    case WM_MOUSEMOVE:
      if (!(keys & MK_LBUTTON)) return 0;
      if (view->dragMode == kGeArmed && std::abs(x - view->mouseDown.x) > view->dragThresholdX * ((keys & MK_RBUTTON) ? 2 : 1)) {
        TrackView_BeginSelectionAt(view, FALSE, view->mouseDown.x, 0);
        view->dragMode = kGeSelecting;
      }
      if (view->dragMode == kGeSelecting) TrackView_DragSelectionTo(view, x, y, FALSE);
      return 0;
    case WM_LBUTTONUP:
      if (view->dragMode == kGeSelecting) {
        TrackView_EndSelectionDrag(view, x, y);
        TrackView_FinishSelectionDrag(view, FALSE);
      } else if (view->dragMode == kGeArmed) {
        TrackView_SetCursorAndSelection(view, GeArea_TimeAt(view, x), 0, KVTVSEL_SEEK);
      }
      if (view->dragMode == kGeRightPressed) return 0;
      view->dragMode = kGeIdle;
      if (GetCapture() == view->window) ReleaseCapture();
      TrackView_StopAutoScroll(view);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      if (view->dragMode != kGeIdle || (keys & MK_LBUTTON)) return 0;
      TrackView_EnterScrollMode(view);
      view->dragMode = kGeRightPressed;
      SetCapture(view->window);
      return 0;
    case WM_RBUTTONUP:
      if (view->dragMode != kGeRightPressed) return 0;
      view->dragMode = kGeIdle;
      if (GetCapture() == view->window) ReleaseCapture();
      TrackView_ShowContextMenu(view, x, y, static_cast<DWORD>(KVTV_PANE_EVENTS) << 16, TRUE);
      return 0;
    case KVTV_INPUT_CANCEL:
      if (view->dragMode == kGeSelecting) TrackView_FinishSelectionDrag(view, TRUE);
      view->dragMode = kGeIdle;
      return 0;
    case KVTV_INPUT_AUTOSCROLL:
      if (view->dragMode == kGeSelecting)
        TrackView_DragSelectionTo(view, std::clamp<int>(x, pane->rect.left, pane->rect.right), y, FALSE);
      return 0;
    default: return 0;
  }
}

// M puts a groove point at the cursor, where the groove already moves that
// time, on the bar of the points' places.
LRESULT GeArea_OnKey(tKVTRACKVIEW* view, tKVTVPANE*, UINT code, WPARAM key, LPARAM) {
  if (code != WM_KEYDOWN || key != 'M' || GetKeyState(VK_CONTROL) < 0) return 0;
  GrooveBar_InsertMarker(view, view->panes[KVTV_PANE_TEMPO], TrackView_GetEditPos(view), TRUE);
  return 1;
}

const tKVTVPANEOPS kGeAreaOps = {GeArea_Create, GeArea_Layout, nullptr,      GeArea_OnMouse, GeArea_Paint,
                                 nullptr,       nullptr,       GeArea_OnKey, nullptr};
const tKVTVPANEOPS* const kGeTools[KVTV_TOOLS] = {&kGeAreaOps, &kGeAreaOps, &kGeAreaOps, &kGeAreaOps, &kGeAreaOps,
                                                  &kGeAreaOps, &kGeAreaOps, &kGeAreaOps, &kGeAreaOps};

// The view follows only itself: its owner keeps the cursor and range as given.
void GeOwner_Nothing(tKVTRACKVIEW*, DWORD) {}
void GeOwner_Loop(tKVTRACKVIEW*, int) {}
const tKVTVOWNEROPS kGeOwner = {nullptr, nullptr, nullptr, nullptr, nullptr,       nullptr,
                                nullptr, nullptr, GeOwner_Nothing, GeOwner_Loop, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

int GrooveEditor_Setup(tKVTRACKVIEW* view, tKVFRAME* frame) {
  TrackView_InitData(view, frame);
  TrackView_SetTables(view, &kGeOwner, nullptr);
  TrackView_SetupPanes(view, kGeTools);
  for (int i : {KVTV_PANE_TRACKLIST, KVTV_PANE_VSCROLL, KVTV_PANE_RULER2, KVTV_PANE_VIDEO, KVTV_PANE_TIMEDISPLAY, 10,
                KVTV_PANE_TIMEMARKERS, 12, 13, KVTV_PANE_BUSSCROLL, KVTV_PANE_BUSES}) {
    view->panes[i]->ops = &g_kvTvEmptyPane;
    view->panes[i]->flags &= ~KVTVP_OVERLAYS;
  }
  view->panes[KVTV_PANE_RULER1]->ops = &g_kvBeatRulerPane;
  TrackView_SetLayoutOrder(view, kGeLayoutOrder);
  view->gridOrigin = 0;
  view->projectEnd = 0;
  view->widthReserve = kGeMarginPixels;
  view->project = nullptr;
  for (int i = 1; i <= KVTV_PANES; ++i) {
    tKVTVPANE* pane = view->panes[i % KVTV_PANES];
    if (pane->ops && pane->ops->create && !pane->ops->create(view, pane, 0)) return -1;
  }
  return 0;
}

void GrooveEditor_CreateView(HWND parent, tKVGROOVESTRIP* strip) {
  auto* ev = new (std::nothrow) tKVGROOVEEDITORVIEW{};
  if (!ev) return;
  if (GrooveEditor_Setup(&ev->view, Frame_Context()) != 0) {
    TrackView_TeardownPanes(&ev->view);
    delete ev;
    return;
  }
  ev->source.operations = &g_kvGrooveMarkerAdapterOps;
  GrooveBars_Install(&ev->view, &ev->bars, &ev->source);
  strip->view = ev;
  strip->viewWindow = CreateWindowExW(0, u"Corvane_TrackView", u"",
                                      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, 0, 10, 10, parent,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(1007)), Host_Instance(),
                                      &ev->view);
}

void GrooveEditor_RefreshView(tKVGROOVESTRIP* strip) {
  if (!strip->view) return;
  tKVGROOVEEDITORVIEW* ev = strip->view;
  tKVGROOVEREC* groove = GroovePool_GetSelectedGroove();
  // The bars read the groove shown now; none when the window shows none.
  ev->source.target = groove;
  ev->source.project = Project_GetCurrent();
  // Edits on the bars and the area are undo steps of that project.
  ev->view.project = ev->source.project;
  const LONGLONG length = groove ? static_cast<LONGLONG>(groove->length) : 0;
  ev->bars.viewLength = length;
  TrackView_SetProjectLength(&ev->view, length);
  if (length > 0 && ev->view.visibleLength == 0) TrackView_SetVisibleRange(&ev->view, 0, length, 0);
  TrackView_Invalidate(&ev->view, KVTVI_ALL);
}

void GrooveEditor_DestroyView(tKVGROOVESTRIP* strip) {
  if (strip->viewWindow && IsWindow(strip->viewWindow)) DestroyWindow(strip->viewWindow);
  strip->viewWindow = nullptr;
  if (strip->view) {
    TrackView_TeardownPanes(&strip->view->view);
    delete strip->view;
  }
  strip->view = nullptr;
}
