// Lines drawn over the time bars and the event area: the marker, region
// and tempo lines of the bars a pane names in its flags, and the loop
// region's two lines, whose x the bars' hit test reads back.
#include <algorithm>

#include "tarnk/core/ui/uibrush.h"
#include "tarnk/core/ui/uicolour.h"
#include "tracks/listadapter.h"
#include "trackview/trackview.h"

namespace {

// Paints lines of one bar's list across another pane, so that markers, regions and tempo changes
// can be followed through the view. TrackView_PaintBarOverlays reads the pane's flags, clips to
// the pane and lets each named bar's list adapter paint itself there; region lines and the two
// loop lines are added by code of its own. Painting also stores the loop lines' x positions in the
// view.
constexpr DWORD kTvOverCommands = 0x20000000;
constexpr DWORD kTvOverCdTracks = 0x40000000;
constexpr DWORD kTvOverTempo = 0x10000000;
constexpr DWORD kTvOverMarkers = 0x8000000;
constexpr DWORD kTvOverLoop = 0x80000000;
constexpr int kTvOverRegionPen = 131;
constexpr int kTvOverLoopColour = 151;
constexpr int kTvOverDottedPen = 2;

// Uses the event area's left edge and the view's time range for whichever pane is painted, so a
// time gets the same x in all of them.
tKVVIEWMAPPING TvOver_Mapping(const tKVTRACKVIEW* view) {
  return tKVVIEWMAPPING{TrackView_EventRect(view).left, view->mapWidth, view->visibleStart, view->visibleLength};
}

void TvOver_Source(tKVTRACKVIEW* view, int pane, HDC dc, const RECT& area) {
  // A bar that is hidden, with height 0, adds no lines to other panes either.
  if (view->panes[pane]->height <= 0) return;
  tKVLISTADAPTER* source = TrackView_GetPaneTimeScale(view, pane);
  if (!source) return;
  const tKVVIEWMAPPING mapping = TvOver_Mapping(view);
  // The adapter may select pens of its own, so the current one is noted and put back after its
  // paint.
  HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
  ListAdapter_Ops(source)->Paint(source, &mapping, dc, &area, view->focusPane == pane);
  SelectObject(dc, pen);
}

void TvOver_Line(HDC dc, int x, const RECT& area, COLORREF colour) {
  if (x < area.left || x >= area.right) return;
  const COLORREF old = SetBkColor(dc, colour);
  const RECT line{x, area.top, x + 1, area.bottom};
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &line, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

// Setting 2 shows the loop lines at all times, setting 1 while there is a selection; the loop
// state shows them regardless.
bool TvOver_LoopShown(const tKVTRACKVIEW* view) {
  return (view->state & KVTVS_LOOP) || view->loopFollowsSelection == 2 ||
         (view->loopFollowsSelection == 1 && view->selection != 0);
}

}  // namespace

void TrackView_PaintRegionLines(tKVTRACKVIEW* view, HDC dc, const RECT* clip, tKVLISTADAPTER* source, int penId,
                                BOOL solid) {
  if (!source || !clip) return;
  const tKVLISTADAPTEROPS* ops = ListAdapter_Ops(source);
  HGDIOBJ old = SelectObject(dc, KvGetUIPenWithStyle(penId, solid ? PS_SOLID : kTvOverDottedPen));
  const LONG count = ops->CountRegions(source);
  for (LONG j = 0; j < count; ++j) {
    LONGLONG start = 0, length = 0;
    ops->GetRegion(source, j, &start, &length);
    // Both ends are tested on their own, so a region reaching out of the clip still gets the line
    // that is inside. Start 100 with length 50 gives lines at 100 and 150.
    for (const LONGLONG t : {start, start + length}) {
      const int x = TrackView_XAtTime(view, t);
      if (x < clip->left || x >= clip->right) continue;
      MoveToEx(dc, x, clip->top, nullptr);
      // LineTo leaves out its end point, so the line stops at the last row inside the clip.
      LineTo(dc, x, clip->bottom);
    }
  }
  SelectObject(dc, old);
}

void TrackView_PaintBarOverlays(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  RECT area;
  if (pane->height <= 0 || !IntersectRect(&area, &pane->rect, clip)) return;
  if (view->showMarkers) {
    if (pane->flags & kTvOverCommands) TvOver_Source(view, KVTV_PANE_COMMANDS, dc, area);
    if (pane->flags & kTvOverCdTracks) TvOver_Source(view, KVTV_PANE_CDTRACKS, dc, area);
    if (pane->flags & kTvOverTempo) TvOver_Source(view, KVTV_PANE_TEMPO, dc, area);
    if (pane->flags & kTvOverMarkers) {
      TvOver_Source(view, KVTV_PANE_MARKERS, dc, area);
      // Region lines need the marker bar to be visible, and turn from dotted to solid while
      // snapping to markers is on.
      if (view->panes[KVTV_PANE_MARKERS]->height > 0)
        TrackView_PaintRegionLines(view, dc, &area, TrackView_GetPaneTimeScale(view, KVTV_PANE_MARKERS),
                                   kTvOverRegionPen, TrackView_SnapsToMarkers());
      TvOver_Source(view, KVTV_PANE_TIMEMARKERS, dc, area);
    }
  }
  if ((pane->flags & kTvOverLoop) && TvOver_LoopShown(view)) {
    // Stored before the clip is considered, so the positions are up to date even when a line falls
    // outside the painted area.
    view->loopStartX = TrackView_XAtTime(view, view->loopStart);
    view->loopEndX = TrackView_XAtTime(view, view->loopStart + view->loopLength);
    // A loop whose end comes before its start keeps its stored positions but gets no lines.
    if (view->loopEndX >= view->loopStartX) {
      DWORD mode = 0;
      const tKVTVSERVICES& s = TrackView_Services();
      const bool snapping = s.snapping && s.snapping(&mode);
      // The loop colour shows that the loop or snapping is on; with both off the lines are drawn
      // in button shadow.
      const COLORREF colour =
          (view->state & KVTVS_LOOP) || snapping ? KvGetUIColor(kTvOverLoopColour) : GetSysColor(COLOR_BTNSHADOW);
      TvOver_Line(dc, view->loopStartX, area, colour);
      TvOver_Line(dc, view->loopEndX, area, colour);
    }
  }
}
