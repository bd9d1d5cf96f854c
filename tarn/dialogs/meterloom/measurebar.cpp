// The measure marker bar of a tempo-mapping view that shows every measure:
// the "Downbeat" box at the downbeat, a marker at each measure start after
// it (thinned when crowded), and the drags: the box moves the downbeat, a
// marker changes the measure length (the tempo). The matching lines over
// the waveform are its overlay.
#include <algorithm>
#include <cmath>

#include "dialogs/meterloom/meterloom.h"
#include "platform/gdi.h"
#include "platform/win32.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/marker.h"
#include "tarnk/core/ui/uibrush.h"
#include "tarnk/core/ui/uicolour.h"
#include "tarnk/core/ui/uifont.h"
#include "trackview/trackview.h"
#include "trackview/variantview.h"

namespace {

// Bar, overlay and hit test walk the same thinned series of measures through MbEachMeasure, so
// markers are found where they are drawn. The hit test notes in the record whether a marker or the
// box lies under the mouse, and a press turns that into a drag kept in g_mbDrag. Once the mouse
// passes the threshold, each step rewrites the measure length or the downbeat and reselects the
// current measure; the release then commits. The bar's paint, the overlay and the hit test share
// the record's downbeatBox.
constexpr int kMbFont = 110;
constexpr int kMbMarkerColour = 130;
constexpr DWORD kMbHitGrip = 252;
constexpr DWORD kMbHitNothing = 0x40000;
constexpr DWORD kMbSizingCursor = 4;
constexpr DWORD kMbShowDownbeat = 0x100;
constexpr DWORD kMbMeasureLines = 0x8000000;
// Drag states: none, pressed, dragging.
constexpr int kMbIdle = 0, kMbPressed = 1, kMbDragging = 4;
// The drag: the box (downbeat) or a marker; the marker's index, the
// offset between the mouse's time and the dragged time, the last x.
struct MbDrag {
  bool marker = false;
  LONG index = 0;
  LONGLONG offset = 0;
  int lastX = 0;
};
// One drag serves all views. It is filled by MbBegin on the press, and MbFinish clears it after a
// real drag.
MbDrag g_mbDrag;

int MbFontHeight() {
  const SIZE* size = KvGetUIFontSize(kMbFont);
  return size && size->cy > 0 ? size->cy : 13;
}

// The view's end in media time.
LONGLONG MbViewEnd(const tKVTRACKVIEW* view, const tKVMETERLOOM* rec) { return std::max(rec->mediaLength, view->projectEnd); }

// The selection's direction is kept, and an empty one counts as backward. With downbeat 100,
// length 40 and current measure 2, backward puts the cursor at 220 with -40, forward at 180 with
// 40.
void MbSelectCurrent(tKVTRACKVIEW* view, const tKVMETERLOOM* rec, DWORD flags) {
  const LONGLONG m = rec->measureLength;
  if (view->selection <= 0)
    TrackView_SetCursorAndSelection(view, rec->downbeat + (rec->currentMeasure + 1LL) * m, -m, flags);
  else
    TrackView_SetCursorAndSelection(view, rec->downbeat + rec->currentMeasure * m, m, flags);
}

// Calls f(n, x) for each drawn measure whose x lies in [left, right).
template <typename F>
void MbEachMeasure(const tKVTRACKVIEW* view, const tKVTVPANE* pane, const tKVMETERLOOM* rec, int left, int right, F f) {
  if (!view->showMarkers || rec->measureLength <= 0) return;
  LONG step = 1, end = 0, phase = 1;
  const LONGLONG lo = VariantView_XToTime(view, left);
  // Measure 0 is the downbeat, which has its box instead of a marker, so a first index of 0 or
  // less ends the walk at once. The step skips measures when they are crowded.
  for (LONG n = MeasureBar_VisibleMeasures(view, pane, rec, &step, &end, &phase); n > 0 && n < end; n += step) {
    const LONGLONG t = rec->downbeat + static_cast<LONGLONG>(n) * rec->measureLength;
    if (t < lo - rec->measureLength) continue;
    const int x = VariantView_TimeToX(view, t);
    // Positions grow with n, so nothing further on can lie inside the range.
    if (x >= right) break;
    if (x >= left) f(n, x);
  }
}

// Marker drag: the new length from the marker's time, held to its limits.
void MbMarkerStep(tKVTRACKVIEW* view, tKVTVPANE* pane, tKVMETERLOOM* rec, int x) {
  if (x == g_mbDrag.lastX) return;
  g_mbDrag.lastX = x;
  x = std::clamp<int>(x, pane->rect.left, std::max<int>(pane->rect.left, pane->rect.right - 1));
  // The index is the divisor below, so it must not be 0.
  const LONG p = std::max<LONG>(1, g_mbDrag.index);
  LONGLONG t = VariantView_XToTime(view, x) + g_mbDrag.offset;
  const LONGLONG end = MbViewEnd(view, rec);
  // When the marker starts the current measure, a whole measure must still fit after it: with the
  // end at 1000 and a length of 100, it stops at 900. Other markers may go to the end itself.
  t = p == rec->currentMeasure ? std::clamp<LONGLONG>(t, 0, std::max<LONGLONG>(0, end - rec->measureLength))
                               : std::clamp<LONGLONG>(t, 0, end);
  // The marker's distance from the downbeat is shared among the measures before it. With the
  // downbeat at 100, marker 4 dragged to 580 gives 480 / 4 = 120.
  const LONGLONG length = Meterloom_ClampMeasure((t - rec->downbeat) / p);
  rec->measureLength = length;
  // At either limit of the length the marker can't follow the mouse further, so scrolling stops.
  if (length > KVMETERLOOM_MIN_MEASURE && length < KVMETERLOOM_MAX_MEASURE)
    TrackView_StartAutoScroll(view, x, pane->rect.top, &pane->rect, nullptr, 5);
  else
    TrackView_StopAutoScroll(view);
  // The marker's sample position is renewed because the new length has moved it.
  Meterloom_MeasureToSample(view, &rec->pickedSamples, p);
  MbSelectCurrent(view, rec, KVTVSEL_LOOPFOLLOWS | KVTVSEL_NOHISTORY);
  Meterloom_ShowTempo(view, FALSE);
  Meterloom_UpdateMeasure(view, FALSE);
}

// Downbeat drag: the downbeat follows the mouse, leaving room for a measure.
void MbDownbeatStep(tKVTRACKVIEW* view, tKVTVPANE* pane, tKVMETERLOOM* rec, int x) {
  if (x == g_mbDrag.lastX) return;
  g_mbDrag.lastX = x;
  x = std::clamp<int>(x, pane->rect.left, std::max<int>(pane->rect.left, pane->rect.right - 1));
  const LONGLONG limit = std::max<LONGLONG>(0, rec->mediaLength - rec->measureLength);
  rec->downbeat = std::clamp<LONGLONG>(VariantView_XToTime(view, x) + g_mbDrag.offset, 0, limit);
  MbSelectCurrent(view, rec, KVTVSEL_LOOPFOLLOWS | KVTVSEL_NOHISTORY);
  Meterloom_UpdateMeasure(view, FALSE);
  TrackView_Invalidate(view, KVTVI_ALL);
}

void MbBegin(tKVTRACKVIEW* view, tKVMETERLOOM* rec, int x) {
  g_mbDrag = MbDrag{};
  g_mbDrag.lastX = x;
  // The hit test decides this: picked is set for a marker and clear for the box.
  g_mbDrag.marker = rec->picked != FALSE;
  if (g_mbDrag.marker) {
    g_mbDrag.index = std::max<LONG>(1, Meterloom_MeasureAtSample(view, &rec->pickedSamples));
    const LONGLONG anchor = rec->downbeat + g_mbDrag.index * rec->measureLength;
    // The distance from the mouse to the marker is added back at each step, so it does not jump
    // when caught off its start. Caught at 490, a marker at 500 gets an offset of 10.
    g_mbDrag.offset = anchor - VariantView_XToTime(view, x);
  } else {
    rec->currentMeasure = 0;
    g_mbDrag.offset = rec->downbeat - VariantView_XToTime(view, x);
  }
  view->state |= KVTVS_SELDRAG;
}

void MbFinish(tKVTRACKVIEW* view, tKVMETERLOOM* rec) {
  view->state &= ~KVTVS_SELDRAG;
  TrackView_StopAutoScroll(view);
  // TRUE commits the result here, where the drag steps pass FALSE.
  Meterloom_ShowTempo(view, TRUE);
  Meterloom_UpdateMeasure(view, TRUE);
  MbSelectCurrent(view, rec, KVTVSEL_SEEK | KVTVSEL_LOOPFOLLOWS);
  rec->picked = FALSE;
  g_mbDrag = MbDrag{};
  TrackView_Invalidate(view, KVTVI_MARKERBARS);
}

int MeasureBar_CreateDestroy(tKVTRACKVIEW*, tKVTVPANE*, int) { return 1; }

void MeasureBar_Layout(tKVTRACKVIEW*, tKVTVPANE* pane, RECT* area) {
  const int h = MbFontHeight();
  // The bar appears only when there is room for it. With a font 13 pixels high it needs 35 and
  // takes 17; with less its height is 0 and painting returns early.
  const int band = area->bottom - area->top >= 2 * h + 9 ? h + 4 : 0;
  pane->rect = RECT{area->left, area->top, area->right, area->top + band};
  pane->width = std::max<int>(1, area->right - area->left);
  pane->height = band;
  // The space left for the panes laid out afterwards starts below the band.
  area->top += band;
}

DWORD MeasureBar_Cursor(tKVTRACKVIEW*, tKVTVPANE*, DWORD hit) {
  const DWORD code = hit & 0xFFFF;
  return code >= 252 && code <= 255 ? kMbSizingCursor : 0;
}

}  // namespace

void MeasureBar_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  const RECT& r = pane->rect;
  if (!rec || pane->width < 0 || pane->height <= 0) return;
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  const RECT area = clip ? *clip : r;
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kMbFont));
  const COLORREF oldText = GetTextColor(dc);
  const COLORREF oldBack = GetBkColor(dc);
  if (pane->flags & kMbShowDownbeat)
    TrackView_PaintDownbeatBox(dc, &r, VariantView_TimeToX(view, rec->downbeat), &rec->downbeatBox);
  const int w = MeasureBar_MarkerWidth();
  const int h = std::max(1, pane->height - 2);
  // The range is wider than the clip by a marker's width, so flags that start outside it but reach
  // into it are drawn too.
  MbEachMeasure(view, pane, rec, area.left - w, area.right + w, [&](LONG, int x) {
    const RECT flag{x, r.bottom - 2 - h, x + w, r.bottom - 2};
    KvMarker_Create(dc, &flag, KVMARKER_TAB_LEFT, KvGetUIColor(kMbMarkerColour), h / 2);
  });
  // The caller's device context gets back its colours, font and background mode.
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
  SelectObject(dc, oldFont);
  SetBkMode(dc, oldMode);
}

void MeasureBar_PaintOverlay(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  tKVTVPANE* bar = view->panes[KVTV_PANE_MARKERS];
  if (!rec || !pane) return;
  RECT area = pane->rect;
  if (clip && !IntersectRect(&area, &area, clip)) return;
  // An empty box means the bar has to be painted first, so that is requested and no lines are
  // drawn this time.
  if (IsRectEmpty(&rec->downbeatBox)) {
    TrackView_Invalidate(view, KVTVI_MARKERBARS);
    return;
  }
  if (bar->flags & kMbMeasureLines) {
    HBRUSH brush = CreateSolidBrush(KvGetUIColor(kMbMarkerColour));
    MbEachMeasure(view, bar, rec, area.left, area.right, [&](LONG, int x) {
      const RECT line{x, area.top, x + 1, area.bottom};
      FillRect(dc, &line, brush);
    });
    DeleteObject(brush);
  }
  if (bar->flags & kMbShowDownbeat) {
    const int x0 = VariantView_TimeToX(view, rec->downbeat);
    const RECT line{x0, area.top, x0 + 1, area.bottom};
    if (x0 >= area.left && x0 < area.right) FillRect(dc, &line, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
}

DWORD MeasureBar_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!rec) return kMbHitNothing;
  // Cleared before the box is tested, so a hit on the box leaves it FALSE and MbBegin then drags
  // the downbeat. The box also wins over a marker beneath it.
  rec->picked = FALSE;
  const POINT p{x, y};
  if (PtInRect(&rec->downbeatBox, p)) {
    KvPrintF(view->tipText, 256, u"%s", u"Measure");
    view->state |= KVTVS_TIPTEXT;
    return kMbHitGrip;
  }
  if (y < pane->rect.top || y >= pane->rect.bottom) return kMbHitNothing;
  const int w = MeasureBar_MarkerWidth();
  LONG found = -1;
  // A marker covers w pixels from its start, so one under the mouse can start up to w - 1 pixels
  // to the left. Where several overlap, the leftmost is kept.
  MbEachMeasure(view, pane, rec, x - w, x + 1, [&](LONG n, int mx) {
    if (found < 0 && x >= mx && x < mx + w) found = n;
  });
  if (found < 0) return kMbHitNothing;
  rec->picked = TRUE;
  Meterloom_MeasureToSample(view, &rec->pickedSamples, found);
  KvPrintF(view->tipText, 256, u"%s", u"Measure");
  view->state |= KVTVS_TIPTEXT;
  return kMbHitGrip;
}

LRESULT MeasureBar_OnMouse(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM, LPARAM l) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  const DWORD hit = view->hotCode & 0xFFFF;
  const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
  // A view without a window has no capture to hold, so it counts as captured.
  const bool captured = !view->window || GetCapture() == view->window;
  if (!rec || rec->measureLength <= 0) return 0;
  switch (code) {
    case WM_LBUTTONDOWN:
      if (hit < 252 || hit > 255) {
        view->dragMode = kMbIdle;
        return 0;
      }
      if (view->window) SetCapture(view->window);
      view->dragMode = kMbPressed;
      view->mouseDown = POINT{x, y};
      MbBegin(view, rec, x);
      return 1;
    case WM_MOUSEMOVE:
    case KVTV_INPUT_AUTOSCROLL:
      if (!captured || view->dragMode == kMbIdle) return 0;
      if (view->dragMode == kMbPressed) {
        // Both distances must stay within their thresholds for the press to remain a click, which
        // moves neither the downbeat nor a marker.
        if (std::abs(x - view->mouseDown.x) <= view->dragThresholdX &&
            std::abs(y - view->mouseDown.y) <= view->dragThresholdY)
          return 1;
        view->dragMode = kMbDragging;
      }
      if (g_mbDrag.marker) MbMarkerStep(view, pane, rec, x);
      else MbDownbeatStep(view, pane, rec, x);
      TrackView_Invalidate(view, KVTVI_ALL);
      return 1;
    case WM_LBUTTONUP:
    case KVTV_INPUT_CANCEL:
      // A press that never became a drag has nothing to commit; only the flag set by MbBegin has
      // to be taken back.
      if (view->dragMode == kMbDragging) MbFinish(view, rec);
      else view->state &= ~KVTVS_SELDRAG;
      view->dragMode = kMbIdle;
      if (view->window && GetCapture() == view->window) ReleaseCapture();
      TrackView_Invalidate(view, KVTVI_ALL);
      return 1;
    default: return 0;
  }
}

const tKVTVPANEOPS g_kvMeasureBarPane = {MeasureBar_CreateDestroy, MeasureBar_Layout, MeasureBar_HitTest,
                                         MeasureBar_OnMouse,       MeasureBar_Paint,  MeasureBar_Cursor,
                                         nullptr,                  nullptr,           nullptr};
