// The bars' input and paint until the track list's time bars take them:
// the button face, each marker's flag image with its number and name,
// regions with their end images, the loop band, and the overlays. The
// paint stores what the bars' hit test reads back (painted x, label width,
// the loop's painted ends).
#include <algorithm>

#include "project/project.h"
#include "tarnk/core/ui/uicolour.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/listadapter.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"
#include "trackview/trackview.h"

namespace {

constexpr int kTvBarPaintFont = 110;
constexpr DWORD kTvBarPaintNumbered = 0x400;
constexpr DWORD kTvBarPaintLoopBand = 0x40;
constexpr DWORD kTvBarPaintRegionBand = 0x80;
constexpr int kTvBarPaintLoopColour = 151;

int TvBarPaint_Index(const tKVTVPANE* pane) { return static_cast<int>(pane->id >> 16); }

void TvBarPaint_Fill(HDC dc, const RECT& r, COLORREF colour) {
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

LONGLONG TvBarPaint_Ticks(const tKVTRACKVIEW* view, const _kvtarnmarker* m) {
  if (!(m->flags & KVMARKER_ABSOLUTETIME) || !view->project) return m->position;
  return TempoMapTimeToTicks(Project_GetTempoMap(view->project), m->position);
}

// The marker size follows the UI font.
SIZE TvBarPaint_MarkerSize() {
  const SIZE* font = KvGetUIFontSize(kTvBarPaintFont);
  const int h = font ? font->cy : 10;
  return SIZE{std::max(12, h + 2), std::max(12, h + 4)};
}

void TvBarPaint_EnsureStrip(tKVTRACKVIEW* view, int index, HDC dc) {
  tKVMASKBMP* strip = &view->markerStrips[index];
  view->markerSize = TvBarPaint_MarkerSize();
  if (strip->image && strip->height == 2 * view->markerSize.cy) return;
  tKVLISTADAPTER* source = TrackView_GetPaneTimeScale(view, index);
  const COLORREF normal = KvGetUIColor(source ? static_cast<int>(source->kind) : 130);
  const COLORREF colours[2] = {normal, RGB(GetRValue(normal) / 2, GetGValue(normal) / 2, GetBValue(normal) / 2)};
  TrackView_BuildMarkerStrip(view, dc, strip, view->markerSize, colours, 2, 0);
}

void TvBarPaint_Markers(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT& area) {
  const int index = TvBarPaint_Index(pane);
  tKVLIST* list = TrackView_CallPaneTimeScale(view, index);
  if (!list) return;
  TvBarPaint_EnsureStrip(view, index, dc);
  const tKVMASKBMP* strip = &view->markerStrips[index];
  const int limit = (pane->flags & kTvBarPaintNumbered) ? 100 : 0;
  const int w = view->markerSize.cx;
  const int y = pane->rect.top + 1 + ((pane->flags & kTvBarPaintRegionBand) && view->showRegionBand ? 8 : 0);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kTvBarPaintFont));
  for (LONG i = 0; i < list->count; ++i) {
    _kvtarnmarker* m = static_cast<_kvtarnmarker**>(list->items)[i];
    const LONGLONG ticks = TvBarPaint_Ticks(view, m);
    const int x = TrackView_XAtTime(view, ticks);
    m->view[0] = static_cast<DWORD>(x);
    m->view[2] = m == view->dragMarker ? KVTVMP_HIGHLIGHT : 0;
    int n = 0;
    while (n < 260 && m->name[n]) ++n;
    SIZE extent{};
    if (n) GetTextExtentPoint32W(dc, m->name, n, &extent);
    m->view[1] = static_cast<DWORD>(n ? w + 2 + extent.cx : 0);
    TrackView_PaintMarkerImage(y, dc, strip, m, limit, &area);
    if (m->flags & KVMARKER_REGION)
      TrackView_PaintRegionEndImage(strip, dc, m, limit, y, TrackView_XAtTime(view, ticks + m->length) - 1, &area);
    if (n && x + w + 2 < area.right) TextOutW(dc, x + w + 2, y, m->name, n);
  }
  SelectObject(dc, oldFont);
  SetBkMode(dc, oldMode);
}

void TvBarPaint_LoopBand(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT& area) {
  view->loopStartX = TrackView_XAtTime(view, view->loopStart);
  view->loopEndX = TrackView_XAtTime(view, view->loopStart + view->loopLength);
  if (!(view->state & KVTVS_LOOP) || view->loopEndX < view->loopStartX) return;
  const int top = std::max<int>(pane->rect.top, pane->rect.bottom - 5);
  RECT band{std::max<LONG>(area.left, view->loopStartX), top, std::min<LONG>(area.right, view->loopEndX + 1),
            pane->rect.bottom - 1};
  if (band.right > band.left && band.bottom > band.top) TvBarPaint_Fill(dc, band, KvGetUIColor(kTvBarPaintLoopColour));
}

void TvBarPaint_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  RECT area;
  if (pane->height <= 0 || !IntersectRect(&area, &pane->rect, clip)) return;
  TvBarPaint_Fill(dc, area, GetSysColor(COLOR_BTNFACE));
  if (pane->flags & kTvBarPaintLoopBand) TvBarPaint_LoopBand(view, pane, dc, area);
  if (view->showMarkers) TvBarPaint_Markers(view, pane, dc, area);
  TrackView_PaintBarOverlays(view, pane, dc, clip);
}

// A press on the loop band moves the loop; a press elsewhere places the cursor.
LRESULT TvBarPaint_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM, LPARAM lParam) {
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  switch (code) {
    case WM_LBUTTONDOWN: {
      const DWORD hit = TrackView_MarkerBarHitTest(view, pane, x, y) & 0xFFFF;
      if (hit == KVTVH_LOOPBAND || hit == KVTVH_LOOPSTART || hit == KVTVH_LOOPEND) {
        TrackView_BeginBarLoopDrag(view, x, y, hit);
      } else {
        TrackView_SetCursor(view, TrackView_TimeAtX(view, x), KVTVSEL_SEEK);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (view->dragMode == 1 && view->barDragCode) TrackView_LoopDragTo(view, TrackView_TimeAtX(view, x), FALSE, TRUE);
      return 0;
    case WM_LBUTTONUP:
    case KVTV_INPUT_CANCEL:
      if (view->barDragCode) {
        view->barDragCode = 0;
        view->dragMode = 0;
        view->state &= ~KVTVS_SELFOLLOWSLOOP;
        if (GetCapture() == view->window && view->window) ReleaseCapture();
      }
      return 0;
    default: return 0;
  }
}

}  // namespace

const tKVTVPANEOPS g_kvTvMarkerBarPane = {TrackView_MarkerBarCreate, TrackView_MarkerBarLayout,
                                          TrackView_MarkerBarHitTest, TvBarPaint_Input,
                                          TvBarPaint_Paint,          TrackView_MarkerBarCursor,
                                          nullptr,                   nullptr,
                                          TrackView_MarkerBarHelp};
const tKVTVPANEOPS g_kvTvCommandBarPane = {TrackView_MarkerBarCreate, TrackView_CommandBarLayout,
                                           TrackView_MarkerBarHitTest, TvBarPaint_Input,
                                           TvBarPaint_Paint,          TrackView_MarkerBarCursor,
                                           nullptr,                   nullptr,
                                           TrackView_MarkerBarHelp};
