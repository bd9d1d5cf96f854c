// The Groove Editor's view: a track view over the groove's own time (ticks,
// 0 to its length) with the groove's two marker bars (points where they
// sit and where they move to) above the groove area, which draws a slanted
// line from each point's place to its moved place and hatches the time
// past the groove's end.
#include <algorithm>
#include <new>

#include "docked/groovepool.h"
#include "host/services.h"
#include "platform/gdi.h"
#include "platform/win32.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "tarnk/loops/loop.h"
#include "tracks/listadapter_record.h"
#include "trackview/beatbars.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "trackview/variantview.h"

// The editor's view and what its bars read; one allocation.
struct tKVGROOVEEDITORVIEW {
  tKVTRACKVIEW view;
  tKVBEATBARS bars;
  tKVLISTADAPTER source;
};

namespace {

constexpr int kGeMarginPixels = 24;
constexpr int kGeLayoutOrder[KVTV_PANES] = {1, 9, 10, 2, 3, 12, 13, 5, 6, 4, 11, 7, 8, 15, 14, 0};

int GeArea_Create(tKVTRACKVIEW*, tKVTVPANE*, int) { return 1; }

void GeArea_Layout(tKVTRACKVIEW*, tKVTVPANE* pane, RECT* remaining) {
  pane->rect = *remaining;
  pane->width = remaining->right - remaining->left;
  pane->height = remaining->bottom - remaining->top;
}

void GeArea_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT*) {
  const RECT area = pane->rect;
  FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
  tKVGROOVEREC* groove = GroovePool_GetSelectedGroove();
  const LONGLONG end = groove ? static_cast<LONGLONG>(groove->length) : 0;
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

const tKVTVPANEOPS kGeAreaOps = {GeArea_Create, GeArea_Layout, nullptr, nullptr, GeArea_Paint,
                                 nullptr,       nullptr,       nullptr, nullptr};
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
