// The bus track area below the event area: its height and splitter, the
// rows of the buses on the view's timeline with their envelopes, the time
// selection, cursor and playback line across them, and its hit codes.
// The headers to the left of the rows are the track list's (busheader_*).
#include <algorithm>

#include "prefs/prefs.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/envelope_draw.h"
#include "trackview/busheader.h"
#include "trackview/eventarea.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"

namespace {

constexpr int kBaFont = 110;
// The pane's top six pixels belong to the splitter, so rows start at rect.top + 6.
// BusArea_SetScroll takes off the same six pixels as a plain number, so the two must change
// together.
constexpr int kBaSplitter = 6;
constexpr int kBaEdgePixels = 4;
constexpr int kBaSelectionBlend = 110;

// Without the showBusTracks service the area counts as shown.
bool BaShown() {
  const tKVTVSERVICES& s = TrackView_Services();
  return s.showBusTracks ? s.showBusTracks() != FALSE : true;
}

// Averages each colour channel, rounding up: 240 and 161 give 201. BaPaint uses the result below
// the last row.
COLORREF BaMid() {
  const COLORREF a = GetSysColor(COLOR_BTNFACE), b = GetSysColor(COLOR_BTNSHADOW);
  const auto avg = [](int x, int y) { return (x + y + 1) / 2; };
  return RGB(avg(GetRValue(a), GetRValue(b)), avg(GetGValue(a), GetGValue(b)), avg(GetBValue(a), GetBValue(b)));
}

// An opaque, empty text output fills the rectangle with the background colour, so no brush has to
// be created or freed. Empty or inverted rectangles draw nothing, which BaFillBands relies on when
// a band vanishes.
void BaFill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  if (right <= left || bottom <= top) return;
  const RECT r{left, top, right, bottom};
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

// Three bands across [left, right): before, inside and after the selection.
void BaFillBands(HDC dc, const RECT& clip, int selLeft, int selRight, int top, int bottom, COLORREF plain,
                 COLORREF selected) {
  // With a clip of 0 to 100 and a selection of 20 to 50 the bands are 0-20, 20-50 and 50-100. With
  // both selection edges at clip.left the first two are empty and the last one fills the whole
  // width.
  BaFill(dc, clip.left, top, std::min<int>(selLeft, clip.right), bottom, plain);
  BaFill(dc, std::max<int>(selLeft, clip.left), top, std::min<int>(selRight, clip.right), bottom, selected);
  BaFill(dc, std::max<int>(selRight, clip.left), top, clip.right, bottom, plain);
}

// A bus that answers S_OK to IsAudible plays nothing.
bool BaInactive(IKVMixerIn* bus) { return bus && bus->IsAudible() == S_OK; }

int BaCreate(tKVTRACKVIEW*, tKVTVPANE*, int) { return 1; }

// Cuts the area off the bottom of r and leaves the rest of r to the caller. A stored height below
// the minimum is raised in the preferences themselves, not just for this layout.
void BaLayout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* r) {
  const int least = TrackView_BusAreaMinHeight();
  if (g_kvPrefs.busTrackRulerHeight < least) g_kvPrefs.busTrackRulerHeight = least;
  const int h = static_cast<int>(g_kvPrefs.busTrackRulerHeight);
  const int available = r->bottom - r->top;
  // With a stored height of 100, 300 available pixels give 105, while 90 give 84, the splitter's
  // height being kept back. A result below the minimum becomes 0, so the area closes rather than
  // showing a sliver.
  int d = available >= h + kBaSplitter ? h + kBaSplitter - 1 : available - kBaSplitter;
  if (d < least) d = 0;
  // Hiding gives the pane no height but leaves the stored height alone, so it comes back at its
  // former size.
  if (!BaShown()) d = 0;
  pane->rect = RECT{r->left, r->bottom - d, r->left + std::max<int>(1, r->right - r->left), r->bottom};
  pane->width = std::max<int>(1, r->right - r->left);
  pane->height = d;
  r->bottom -= d;
  (void)view;
}

// Tests from the most specific target to the least: splitter, keyframe, envelope, selection edge,
// row. The hot bus is cleared first and set again once a row is found, because the cursor and the
// context menu read it later.
DWORD BaHitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) {
  const LONGLONG t = TrackView_TimeAtX(view, x);
  view->hotBusIndex = -1;
  tKVBUSAREA* area = BusArea_State(view);
  if (area) {
    area->hotBus = -1;
    area->hotBusObject = nullptr;
  }
  // The grip reaches two pixels above the pane: with a top of 200 it covers y 198 to 204. This
  // return leaves no hot bus.
  if (y >= pane->rect.top - 2 && y < pane->rect.top + kBaSplitter - 1) return KVBA_HIT_SPLITTER;
  // Row positions must be current before the lookup by y.
  TrackView_LayoutBusRows(view);
  const int index = TrackView_BusIndexAtY(view, y);
  DWORD code = KVBA_HIT_EMPTY;
  if (index >= 0 && area) {
    view->hotBusIndex = index;
    area->hotBus = index;
    area->hotBusObject = area->buses[static_cast<size_t>(index)];
    code = KVBA_HIT_ROW;
    // The keyframe lane lies over the envelope lane's bottom and goes first.
    if (const DWORD key = BusArea_KeyframeHit(view, index, x, y)) return key;
    tKVBUSENVHOLDER* header = BusEnvHolder_Get(area->hotBusObject);
    if (header && g_kvPrefs.showTrackEnvelopes && header->envelopes.envelopes &&
        header->envelopes.envelopes->count > 0) {
      // The hit test works from the set's rectangle and time span, so these are brought up to date
      // first.
      TrackView_PrepareBusEnvelopes(view, index);
      const int hit = EnvEdit_HitTest(&header->envelopes, x, y, -1);
      if (hit != KVENVHIT_NONE) {
        if (EnvEdit_CallTip(&header->envelopes, view->tipText, 256, -1) > 0)
          view->state |= KVTVS_TIPWANTED | KVTVS_TIPTEXT;
        return KVBA_HIT_ENVELOPE | static_cast<DWORD>(hit);
      }
    }
  }
  LONGLONG start = 0, length = 0;
  TrackView_GetTimeSelection(view, &start, &length);
  const LONGLONG px = TrackView_PixelsToTicks(view, kBaEdgePixels);
  if (length > 0) {
    // Capping the tolerance at a third of the selection keeps its middle free. If the pixels
    // amount to 40 ticks and the selection is 30 long, the tolerance is 10, leaving 10 ticks
    // between the two edge zones. Lengths of 1 or 2 give 0, and neither edge can be hit.
    const LONGLONG tol = std::min(px, length / 3);
    const LONGLONG end = start + length;
    if (t >= start - tol && t < std::min(start + tol, end)) return KVBA_HIT_SELSTART;
    if (t >= end - tol && t < end + tol) return KVBA_HIT_SELEND;
  }
  // A selection edge replaces the row code above, yet the hot bus stays set.
  return code;
}

// The high byte of the code's low word is the kind of hit and the low byte its detail.
DWORD BaCursor(tKVTRACKVIEW* view, tKVTVPANE*, DWORD hitCode) {
  const DWORD code = hitCode & 0xFFFF;
  const DWORD kind = code & 0xFF00;
  if (kind == 0x100 || kind == KVBA_HIT_ENVELOPE)
    return EnvEdit_CursorForHit(static_cast<int>(code & 0xFF), GetKeyState(VK_SHIFT) < 0);
  if (kind == KVBA_HIT_KEYFRAME) {
    // The hit code doesn't carry the bus, so it is taken from what the last hit test stored.
    tKVBUSAREA* area = BusArea_State(view);
    return BusArea_KeyframeCursor(view, area ? area->hotBusObject : nullptr, code);
  }
  if (code == KVBA_HIT_SPLITTER) return 12;
  if (code == KVBA_HIT_SELSTART || code == KVBA_HIT_SELEND) return 13;
  return 0x7F00;
}

// Paints from back to front: fills, beat grid, row lines and envelopes, keyframes, overlays, then
// the cursor and playback line. Moving a step changes what covers what.
void BaPaint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clipIn) {
  RECT clip{};
  if (!IntersectRect(&clip, clipIn, &pane->rect)) return;
  // TrackView_GetBusRowRect reads the stored layout, so this must precede both row loops.
  TrackView_LayoutBusRows(view);
  RECT split{pane->rect.left, pane->rect.top, pane->rect.right, pane->rect.top + kBaSplitter};
  const COLORREF background = TrackView_ResolveColour(g_kvPrefs.emptyTrackColor);
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  const COLORREF selBackground = Color_Blend(background, highlight, kBaSelectionBlend);
  const COLORREF mid = BaMid();
  const COLORREF selMid = Color_Blend(mid, highlight, kBaSelectionBlend);
  BaFill(dc, clip.left, clip.top, clip.right, clip.bottom, background);
  FillRect(dc, &split, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &split, BDR_RAISEDINNER, BF_MIDDLE | BF_BOTTOM | BF_TOP);
  const int rowsTop = pane->rect.top + kBaSplitter;
  int selLeft = view->paintedSelLeft, selRight = view->paintedSelLeft + view->paintedSelWidth;
  // Without a selection both edges collapse onto clip.left, and the last band paints everything in
  // the plain colour.
  if (view->paintedSelWidth <= 0) selLeft = selRight = clip.left;
  selLeft = std::clamp<int>(selLeft, clip.left, clip.right);
  selRight = std::clamp<int>(selRight, clip.left, clip.right);
  tKVBUSAREA* area = BusArea_State(view);
  const int count = area ? static_cast<int>(area->buses.size()) : 0;
  int lastBottom = rowsTop;
  for (int i = 0; i < count; ++i) {
    RECT row{};
    if (!TrackView_GetBusRowRect(view, i, &row)) continue;
    if (row.bottom <= clip.top) {
      // Rows above the clip aren't painted but still count here, since the fill after the loop
      // begins below the lowest row seen.
      lastBottom = std::max<int>(lastBottom, row.bottom);
      continue;
    }
    // Stopping here relies on the rows lying in order from top to bottom.
    if (row.top >= clip.bottom) break;
    // An inactive bus darkens just its plain colour; the selected band looks the same on all rows.
    const COLORREF plain = BaInactive(area->buses[static_cast<size_t>(i)]) ? Color_Darken(background) : background;
    // A row scrolled partly out of view starts above rowsTop; the limit keeps it from painting
    // over the splitter.
    BaFillBands(dc, clip, selLeft, selRight, std::max<int>(row.top, rowsTop), row.bottom, plain, selBackground);
    lastBottom = std::max<int>(lastBottom, row.bottom);
  }
  if (lastBottom < clip.bottom) BaFillBands(dc, clip, selLeft, selRight, std::max<int>(lastBottom, clip.top), clip.bottom, mid, selMid);
  RECT grid{pane->rect.left, rowsTop, pane->rect.right, pane->rect.bottom};
  RECT gridClip{};
  if (IntersectRect(&gridClip, &grid, &clip)) {
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, gridClip.left, gridClip.top, gridClip.right, gridClip.bottom);
    TimeRuler_DrawBeatGrid(view, dc, &grid, 0);
    RestoreDC(dc, saved);
  }
  // This clip keeps envelopes and keyframe handles off the splitter, and must be undone before the
  // cursor line, which crosses it.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, clip.left, std::max<int>(clip.top, rowsTop), clip.right, clip.bottom);
  for (int i = 0; i < count; ++i) {
    RECT row{};
    if (!TrackView_GetBusRowRect(view, i, &row)) continue;
    if (row.bottom <= clip.top) continue;
    if (row.top >= clip.bottom) break;
    // Drawn before the envelope check, so rows without envelopes get their bottom line too.
    BaFill(dc, clip.left, row.bottom - 1, clip.right, row.bottom, GetSysColor(COLOR_BTNSHADOW));
    tKVBUSENVHOLDER* header = BusEnvHolder_Get(area->buses[static_cast<size_t>(i)]);
    if (!header || !g_kvPrefs.showTrackEnvelopes || !header->envelopes.envelopes ||
        header->envelopes.envelopes->count == 0)
      continue;
    RECT edge{row.left, row.top, row.right, row.top + 2};
    DrawEdge(dc, &edge, EDGE_ETCHED, BF_TOP);
    const RECT lane = TrackView_PrepareBusEnvelopes(view, i);
    EnvEdit_Paint(&header->envelopes, dc, &view->envHost, &lane, header->envelopes.viewStart,
                  header->envelopes.viewLength, &clip, BaInactive(header->node.bus) ? TRUE : FALSE);
  }
  BusArea_PaintKeyframeLanes(view, dc, &clip);
  RestoreDC(dc, saved);
  // The comparison holds as soon as bit 27 or any higher bit is set.
  if (pane->flags >= 0x8000000u) TrackView_PaintBarOverlays(view, pane, dc, &clip);
  const int cursorX = TrackView_XAtTime(view, view->cursor);
  if (view->visibleLength > 0 && cursorX >= clip.left && cursorX < clip.right)
    PatBlt(dc, cursorX, clip.top, 1, clip.bottom - clip.top, BLACKNESS);
  if ((view->state & KVTVS_PLAYING) && view->playLineX != KVTV_NO_LINE && view->playLineX >= clip.left &&
      view->playLineX < clip.right) {
    // Unlike the cursor, this line starts below the splitter. It inverts the pixels, so drawing it
    // a second time at the same place removes it.
    const int top = std::max<int>(clip.top, rowsTop);
    if (clip.bottom > top) PatBlt(dc, view->playLineX, top, 1, clip.bottom - top, DSTINVERT);
  }
}

}  // namespace

// A font cell 16 pixels high gives 29; without a font size the result is 26. BaLayout closes the
// area below this height.
int TrackView_BusAreaMinHeight() {
  const SIZE* cell = KvGetUIFontSize(kBaFont);
  return (cell ? static_cast<int>(cell->cy) : 13) + 13;
}

void TrackView_LayoutBusRows(tKVTRACKVIEW* view) {
  if (!view) return;
  BusArea_LayoutRows(view, &view->panes[KVTV_PANE_BUSES]->rect);
}

// The pane's top counts as inside and its bottom as below. Without buses the answer is
// KVBA_INDEX_NONE, even for a y outside the pane.
int TrackView_BusIndexAtY(tKVTRACKVIEW* view, int y) {
  tKVBUSAREA* area = view ? BusArea_State(view) : nullptr;
  if (!area || area->buses.empty()) return KVBA_INDEX_NONE;
  const RECT& pane = view->panes[KVTV_PANE_BUSES]->rect;
  if (y < pane.top) return KVBA_INDEX_ABOVE;
  if (y >= pane.bottom) return KVBA_INDEX_BELOW;
  const int row = BusArea_RowAtY(view, y);
  return row >= 0 ? row : KVBA_INDEX_NONE;
}

// Reads positions that TrackView_LayoutBusRows must have brought up to date. It fails for a bad
// index, a bus without holder or layout, and a row without height, leaving out untouched; out must
// not be null.
BOOL TrackView_GetBusRowRect(tKVTRACKVIEW* view, int index, RECT* out) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area || index < 0 || index >= static_cast<int>(area->buses.size())) return FALSE;
  tKVBUSENVHOLDER* header = BusEnvHolder_Get(area->buses[static_cast<size_t>(index)]);
  if (!header || !header->layout || header->layout->bottom <= header->layout->top) return FALSE;
  const RECT& pane = view->panes[KVTV_PANE_BUSES]->rect;
  *out = RECT{pane.left, header->layout->top, pane.right, header->layout->bottom};
  return TRUE;
}

// Points the bus's envelope set at the row's lane and the time span now in view, which hit testing
// and painting need beforehand. A row from 100 to 148 gives a lane from 102 to 147. If the row has
// no rectangle, an empty one comes back and the set keeps its old values.
RECT TrackView_PrepareBusEnvelopes(tKVTRACKVIEW* view, int index) {
  RECT row{};
  if (!TrackView_GetBusRowRect(view, index, &row)) return row;
  tKVBUSENVHOLDER* header = BusEnvHolder_Get(BusArea_State(view)->buses[static_cast<size_t>(index)]);
  // The lane leaves the row's bottom line and the etched top edge free.
  const RECT lane{row.left, row.top + 2, row.right, row.bottom - 1};
  if (header) {
    tKVENVELOPESET* set = &header->envelopes;
    set->host = &view->envHost;
    set->rect = lane;
    set->viewStart = TrackView_TimeAtX(view, lane.left);
    // At least one tick, even if both edges of the lane map to the same time.
    set->viewLength = std::max<LONGLONG>(1, TrackView_TimeAtX(view, lane.right) - set->viewStart);
  }
  return lane;
}

// The entries are matched by position, so their order must follow the fields of tKVTVPANEOPS.
const tKVTVPANEOPS g_kvTvBusAreaPane = {
    BaCreate, BaLayout, BaHitTest, TrackView_BusAreaInput, BaPaint, BaCursor, nullptr, TrackView_BusAreaHook, nullptr,
};
