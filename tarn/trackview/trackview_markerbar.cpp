// The marker bar panes: the marker bar (markers and regions), the
// time-marker bar, the command bar and the CD-track bar. This file holds
// their pane tables and the slots that belong to the bars themselves:
// create and destroy, layout, hit test, cursor and help.
#include <algorithm>

#include "tarnk/core/help/help.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/listadapter.h"
#include "tracks/marker.h"
#include "trackview/trackview.h"

namespace {

constexpr int kTvBarFont = 110;
// Pane flags of the bars.
constexpr DWORD kTvBarTimeSelection = 0x1;
constexpr DWORD kTvBarFromBottom = 0x2;
constexpr DWORD kTvBarCompact = 0x20;
constexpr DWORD kTvBarLoopBand = 0x40;
constexpr DWORD kTvBarRegionBand = 0x80;
constexpr DWORD kTvBarAlwaysLabel = 0x100;
constexpr int kTvBarRegionBandHeight = 8;
constexpr int kTvBarCompactHeight = 12;
// Cursor ids.
constexpr DWORD kTvBarCursorSize = 13;
constexpr DWORD kTvBarCursorHand = 4;
constexpr DWORD kTvBarCursorArrow = 0x7F00;
constexpr DWORD kTvBarCursorBand = 17;
constexpr int kTvBarTipChars = 256;

struct TvBarHelp {
  DWORD topic;
  tKVHELPMAP map[5];
};
constexpr TvBarHelp kTvBarMarkerHelp = {37850, {{16, 37900}, {20, 37900}, {32, 37950}, {33, 37950}, {34, 37950}}};
// Copied behind the five pairs of kTvBarMarkerHelp.map; the {0, 0} pair ends the list, so it must
// stay last.
constexpr tKVHELPMAP kTvBarMarkerHelpMore[] = {{37, 37950}, {8, 38000}, {9, 38000}, {10, 38000}, {0, 0}};

int TvBar_Index(const tKVTVPANE* pane) { return static_cast<int>(pane->id >> 16); }

int TvBar_FontHeight() {
  const SIZE* s = KvGetUIFontSize(kTvBarFont);
  return s ? s->cy : 0;
}

bool TvBar_HasMarkers(tKVTRACKVIEW* view, int index) {
  tKVLISTADAPTER* source = TrackView_GetPaneTimeScale(view, index);
  if (!source) return false;
  const tKVLISTADAPTEROPS* ops = ListAdapter_Ops(source);
  return ops->Count(source) + ops->CountRegions(source) > 0;
}

// Cuts the bar's band off remaining, so the panes laid out later share what is left. A band of 0
// takes nothing, and the width is at least 1.
void TvBar_Take(tKVTVPANE* pane, RECT* remaining, int band, bool fromBottom) {
  pane->width = std::max<int>(1, remaining->right - remaining->left);
  pane->height = band;
  pane->rect.left = remaining->left;
  if (fromBottom) {
    remaining->bottom -= band;
    pane->rect.top = remaining->bottom;
  } else {
    pane->rect.top = remaining->top;
    remaining->top += band;
  }
}

// The bottom of the zone where markers are hit, and the zone's top.
int TvBar_MarkerZone(tKVTRACKVIEW* view, const tKVTVPANE* pane, int* zoneTop) {
  const int top = pane->rect.top, bottom = pane->rect.bottom;
  *zoneTop = top - 1;
  switch (TrackView_BarListKind(view, TvBar_Index(pane))) {
    case 3: return (bottom - 2) - (bottom - 2 - top - 2) / 3;
    case 2:
    case 5: return bottom - 2;
    default:
      // The region band moves the zone down by its height: top 0 and bottom 40 give a zone from 7
      // to 24. At least 12 pixels at the bottom stay outside it.
      if ((pane->flags & kTvBarRegionBand) && view->showRegionBand) {
        *zoneTop += kTvBarRegionBandHeight;
        return std::min(bottom - 12, (top + bottom + 8) / 2);
      }
      return std::min(bottom - 10, 2 * (top + bottom) / 3);
  }
}

// The text goes in as an argument, so a percent sign in a marker's name is not taken for a format.
void TvBar_Tip(tKVTRACKVIEW* view, LPCWSTR text) {
  KvFormatWithText(view->tipText, kTvBarTipChars, u"%s", text);
  view->state |= KVTVS_TIPWANTED;
}

DWORD TvBar_HitLoop(tKVTRACKVIEW* view, int x) {
  const int sx = view->loopStartX, ex = view->loopEndX;
  if (x < sx - 2 || x > ex + 2) return 0;
  // Each end grabs a third of the width, held between 1 and 8 pixels: a region from 100 to 112
  // gives u 4, so x up to 104 is the start, from 108 on the end, and the rest the band. The start
  // is tested first and wins in a very narrow region.
  const int u = std::clamp((ex - sx) / 3, 1, 8);
  WCHAR from[KVTV_TIMETEXT_CHARS], to[KVTV_TIMETEXT_CHARS];
  TrackView_MarkerTimeText(FALSE, view, from, view->loopStart);
  TrackView_MarkerTimeText(FALSE, view, to, view->loopStart + view->loopLength);
  KvPrintF(view->tipText, kTvBarTipChars, u"Loop Region: %s to %s", from, to);
  view->state |= KVTVS_TIPWANTED;
  if (x <= sx + u) return KVTVH_LOOPSTART;
  if (x >= ex - u) return KVTVH_LOOPEND;
  return KVTVH_LOOPBAND;
}

// The marker's tip: its name; on the command bar the command's type and
// parameter; else its time.
void TvBar_MarkerTip(tKVTRACKVIEW* view, int index, const _kvtarnmarker* m, DWORD code) {
  if (m->name[0]) {
    TvBar_Tip(view, m->name);
    return;
  }
  WCHAR text[kTvBarTipChars];
  if (TrackView_BarListKind(view, index) == 3) {
    WCHAR type[kTvBarTipChars], parameter[kTvBarTipChars];
    MarkerText_Split(type, kTvBarTipChars, parameter, kTvBarTipChars, Marker_GetCommandText(m));
    if (type[0] || parameter[0]) {
      KvPrintF(text, kTvBarTipChars, u"%s: %s", type, parameter);
      TvBar_Tip(view, text);
      return;
    }
  }
  const LONGLONG time = code == KVTVH_REGIONEND ? m->position + m->length : m->position;
  TrackView_MarkerTimeText((m->flags & KVMARKER_ABSOLUTETIME) != 0, view, text, time);
  TvBar_Tip(view, text);
}

DWORD TvBar_HitMarkers(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y, int labelLimit) {
  tKVLIST* list = TrackView_CallPaneTimeScale(view, TvBar_Index(pane));
  const int w = view->markerSize.cx > 0 ? view->markerSize.cx : 1;
  const int labelReach = 3 * TvBar_FontHeight();
  DWORD code = 0;
  _kvtarnmarker* found = nullptr;
  // An exact hit on a marker or a region's end stops the search; a label or body hit is only kept
  // until a later hit replaces it, so a handle under another marker's label can still be caught.
  for (LONG i = 0; list && i < list->count; ++i) {
    _kvtarnmarker* m = static_cast<_kvtarnmarker**>(list->items)[i];
    const int mx = static_cast<int>(static_cast<LONG>(m->view[0]));
    const int label = static_cast<int>(m->view[1]);
    DWORD exact = 0, near = 0;
    if (!(m->flags & KVMARKER_REGION)) {
      // With w 8, mx 100, a label of 40 and a font height of 16, pixels 100 to 107 are the marker
      // and 108 to 155 its label, since the reach is at least 48.
      if (x >= mx && x < mx + w) exact = KVTVH_MARKER;
      else if (label > w && y < labelLimit - 1 && x >= mx + w && x < mx + w + std::max(label, labelReach))
        near = KVTVH_MARKERLABEL;
    } else {
      // The end handle lies inside the region. In a region narrower than two handles the start is
      // tested first and wins where they overlap.
      const int ex = TrackView_XAtTime(view, m->position + m->length);
      if (x >= mx && x < mx + w) exact = KVTVH_REGIONSTART;
      else if (x >= ex - w && x < ex) exact = KVTVH_REGIONEND;
      else if (label > w && y < labelLimit - 1 && x >= mx + w && x < mx + w + std::max(label, labelReach))
        near = KVTVH_REGIONLABEL;
      else if (x >= mx + w && x < std::min(mx + std::max(label, w), ex)) near = KVTVH_REGION;
    }
    if (exact || near) {
      found = m;
      code = exact ? exact : near;
      if (exact) break;
    }
  }
  // The flag is raised only when the marker under the mouse changes; a miss counts as a change
  // too, since it sets hotMarker to null.
  if (found != view->hotMarker) view->state |= KVTVS_TIPTEXT;
  view->hotMarker = found;
  if (found && (code == KVTVH_MARKER || code == KVTVH_REGIONSTART || code == KVTVH_REGIONEND))
    TvBar_MarkerTip(view, TvBar_Index(pane), found, code);
  return code;
}

DWORD TvBar_HitSelection(tKVTRACKVIEW* view, int x) {
  if (view->selection == 0) return 0;
  // The selection can be negative, with the cursor at its later end, so the ends are put in order
  // first.
  const LONGLONG lo = std::min(view->cursor, view->cursor + view->selection);
  const LONGLONG hi = std::max(view->cursor, view->cursor + view->selection);
  // The reach is 4 pixels but no more than a third of the selection, which leaves a middle to hit:
  // for 1000 to 1300 with 4 pixels worth 200 ticks, t is 100, so 900 to 1099 is the start and 1201
  // to 1399 the end.
  const LONGLONG t = std::min(TrackView_PixelsToTicks(view, 4), (hi - lo) / 3);
  const LONGLONG time = TrackView_TimeAtX(view, x);
  if (time >= lo - t && time < lo + t) return KVTVH_SELSTART;
  if (time > hi - t && time < hi + t) return KVTVH_SELEND;
  if (time > lo && time < hi) return KVTVH_SELINSIDE;
  return 0;
}

}  // namespace

// Serves both ways: it builds when destroy is 0 and frees otherwise. Only the bar of kind 0
// handles snapTimes and markerOwner, while each bar frees its own marker strip.
int TrackView_MarkerBarCreate(tKVTRACKVIEW* view, tKVTVPANE* pane, int destroy) {
  const int index = TvBar_Index(pane);
  const bool markerBar = TrackView_BarListKind(view, index) == 0;
  if (!destroy) {
    if (markerBar && !view->snapTimes) TrackView_RebuildMarkerBars(view);
    return 1;
  }
  if (markerBar) {
    if (view->snapTimes) KvList_Destroy(view->snapTimes);
    view->snapTimes = nullptr;
    view->markerOwner = nullptr;
  }
  KvSkin_Mask_Free(&view->markerStrips[index]);
  return 1;
}

void TrackView_MarkerBarLayout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* remaining) {
  const int font = TvBar_FontHeight();
  int a = (!view->showMarkers || (pane->flags & kTvBarCompact)) ? kTvBarCompactHeight : font + 10;
  if ((pane->flags & kTvBarRegionBand) && view->showRegionBand) a += kTvBarRegionBandHeight;
  int band = a;
  // Room is needed for twice the bar and one pixel more, or the bar goes: a font height of 16 with
  // the region band gives 34, so 68 pixels are too few and 69 enough.
  if (remaining->bottom - remaining->top < 2 * a + 1) {
    band = 0;
  } else if (!TvBar_HasMarkers(view, TvBar_Index(pane))) {
    // Without markers a bar keeps room for a label, or its full height for the loop band, or takes
    // nothing.
    if (pane->flags & kTvBarAlwaysLabel) band = font + 4;
    else if (!(pane->flags & kTvBarLoopBand)) band = 0;
  }
  TvBar_Take(pane, remaining, band, (pane->flags & kTvBarFromBottom) != 0);
}

void TrackView_CommandBarLayout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* remaining) {
  int band = (!view->showMarkers || (pane->flags & kTvBarCompact)) ? 0 : TvBar_FontHeight() + 4;
  // Asks for more than three times its height: at a font height of 16 the band is 20 and 61 pixels
  // must be left.
  if (!TvBar_HasMarkers(view, TvBar_Index(pane)) || remaining->bottom - remaining->top < 3 * band + 1) band = 0;
  TvBar_Take(pane, remaining, band, false);
}

DWORD TrackView_MarkerBarHitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) {
  // The two-pixel border also means that a pane less than four pixels high, such as a collapsed
  // bar, cannot be hit.
  if (y < pane->rect.top + 2 || y > pane->rect.bottom - 2) return 0;
  int zoneTop = 0;
  const int l = TvBar_MarkerZone(view, pane, &zoneTop);
  // Loop and marker hits divide the bar at l; a miss in either falls through to the time
  // selection, if the pane has that flag.
  if ((pane->flags & kTvBarLoopBand) && y >= l) {
    if (const DWORD code = TvBar_HitLoop(view, x)) return code;
  }
  if (view->showMarkers && y >= zoneTop && y < l) {
    if (const DWORD code = TvBar_HitMarkers(view, pane, x, y, l)) return code;
  }
  if (pane->flags & kTvBarTimeSelection) return TvBar_HitSelection(view, x);
  return 0;
}

DWORD TrackView_MarkerBarCursor(tKVTRACKVIEW*, tKVTVPANE* pane, DWORD hitCode) {
  switch (hitCode & 0xFFFF) {
    case KVTVH_LOOPSTART:
    case KVTVH_LOOPEND:
    case KVTVH_SELSTART:
    case KVTVH_SELEND: return kTvBarCursorSize;
    case KVTVH_MARKER:
    case KVTVH_REGIONSTART:
    case KVTVH_REGIONEND: return kTvBarCursorHand;
    default: return (pane->flags & kTvBarLoopBand) && !(hitCode & 0x8) ? kTvBarCursorBand : kTvBarCursorArrow;
  }
}

void TrackView_MarkerBarHelp(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) {
  const int index = TvBar_Index(pane);
  const DWORD code = pane->ops && pane->ops->hitTest ? pane->ops->hitTest(view, pane, x, y) & 0xFFFF : 0;
  // Zeroed, so the shorter lists below end in a {0, 0} pair without writing one.
  tKVHELPMAP map[10] = {};
  DWORD topic = kTvBarMarkerHelp.topic;
  switch (TrackView_BarListKind(view, index)) {
    case 3:
      topic = 38050;
      map[0] = {16, 38100};
      map[1] = {20, 38100};
      break;
    case 5:
      topic = 38110;
      map[0] = {16, 38111};
      break;
    default:
      if (index == KVTV_PANE_TIMEMARKERS) topic = 37860;
      std::copy(std::begin(kTvBarMarkerHelp.map), std::end(kTvBarMarkerHelp.map), map);
      std::copy(std::begin(kTvBarMarkerHelpMore), std::end(kTvBarMarkerHelpMore), map + 5);
      break;
  }
  // A miss on the pane with id 0 opens the topic itself; anything else goes through the map as a
  // popup.
  if (code == 0 && pane->id == 0) {
    KvHelp_ContextHelp(KVHELP_HTMLHELP, view->window, topic, 8, nullptr);
    return;
  }
  KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, view->window, topic, static_cast<int>(code), map, nullptr);
}
