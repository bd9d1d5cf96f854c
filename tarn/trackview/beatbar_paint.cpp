// Painting of the loop's and the groove's marker bars, the icon bars'
// layout, the five pane tables and installing them in a view.
#include <algorithm>

#include "platform/gdi.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/ui/uicolour.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/loops/loop.h"
#include "tracks/listadapter.h"
#include "trackview/beatbars.h"
#include "trackview/trackview.h"

namespace {

constexpr DWORD kBpBarSelection = 0x1;
constexpr DWORD kBpBarFromBottom = 0x2;
constexpr DWORD kBpBarEdge = 0x200;
// Of the three flags above this holds only 0x2. The Post-Groove bar therefore paints no selection,
// and gets its edge only when its top is below 1.
constexpr DWORD kBpPostGrooveFlags = 0x52;
constexpr int kBpBeatLinePen = 147;
constexpr int kBpBeatColour = 147;
constexpr int kBpStretchColour = 150;
constexpr int kBpGrooveColour = 149;
constexpr int kBpLabelFont = 104;
constexpr int kBpLabelIndent = 32;

int Paint_Pane(const tKVTVPANE* pane) { return static_cast<int>(pane->id >> 16); }

// Opaque text output without characters fills the rectangle with the background colour, so no
// brush has to be created and deleted.
void Paint_Fill(HDC dc, const RECT& r, COLORREF colour) {
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

// The raised edge, the face and the selection's extent; the area left.
bool Paint_Ground(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip, RECT* area) {
  // False tells the caller to draw nothing: the pane is collapsed, as BeatIconBar_Layout may leave
  // it, or lies outside the clip. The area must not be used then.
  if (pane->height <= 0 || !IntersectRect(area, &pane->rect, clip)) return false;
  RECT r = pane->rect;
  Paint_Fill(dc, *area, GetSysColor(COLOR_BTNFACE));
  // The edge follows the whole pane, not the clipped area, or a partial repaint would draw borders
  // in the middle of the bar.
  if ((pane->flags & kBpBarEdge) || pane->rect.top > 1) DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
  if ((pane->flags & kBpBarSelection) && view->selection != 0) {
    // The selection is signed and may run back from the cursor: a cursor at 1000 with -300 covers
    // 700 to 1000.
    const LONGLONG lo = std::min(view->cursor, view->cursor + view->selection);
    const LONGLONG hi = std::max(view->cursor, view->cursor + view->selection);
    // One pixel is left free at top and bottom for the edge drawn before. A selection out of view
    // ends with right not above left and is not filled.
    RECT sel{std::max<LONG>(area->left, TrackView_XAtTime(view, lo)), pane->rect.top + 1,
             std::min<LONG>(area->right, TrackView_XAtTime(view, hi)), pane->rect.bottom - 1};
    if (sel.right > sel.left) Paint_Fill(dc, sel, GetSysColor(COLOR_HIGHLIGHT));
  }
  TrackView_PaintBarOverlays(view, pane, dc, clip);
  return true;
}

void Paint_Label(tKVTVPANE* pane, HDC dc, const RECT& area, LPCWSTR text) {
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kBpLabelFont));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  RECT r{pane->rect.left + kBpLabelIndent, pane->rect.top, pane->rect.right, pane->rect.bottom};
  RECT clipped;
  if (IntersectRect(&clipped, &r, &area)) {
    int n = 0;
    while (text[n]) ++n;
    // Drawn into the full rectangle; the clipped one only decides whether to draw. Centring within
    // the clipped one would shift the text on a partial repaint.
    DrawTextW(dc, text, n, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);
}

// The flags of panes 4 and 11 (and the Post-Groove bar) at each marker's time.
void Paint_Flags(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT& area) {
  const tKVBEATBARS* bars = view->beatBars;
  const int index = Paint_Pane(pane);
  const int w = BeatBar_FlagWidth(pane);
  // Saving the DC lets RestoreDC bring back the caller's clip region after it is narrowed here.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  for (LONG i = 0; i < BeatMarker_Count(view, index); ++i) {
    const tKVSTRETCHMARKER* m = BeatMarker_At(view, index, i);
    const bool beat = m->enabled == KVBEATMARKER_BEAT;
    // The same choice as Beat_Shown makes for the hit test; the two must agree, or hidden markers
    // could be clicked.
    if (!bars->groove && index != KVTV_PANE_TIMEMARKERS && !beat) continue;
    const int x = TrackView_XAtTime(view, BeatMarker_Position(view, FALSE, m));
    if (x < area.left || x > area.right + w) continue;
    const RECT flag{x, pane->rect.top + 1, x + w, pane->rect.bottom - 1};
    const int colour = bars->groove ? kBpGrooveColour : (beat ? kBpBeatColour : kBpStretchColour);
    TrackView_PaintMarkerFlag(dc, &flag, KvGetUIColor(colour));
  }
  RestoreDC(dc, saved);
}

// Pane 4's lines: from the beat at the own tempo down to the marker's time.
void Paint_BeatLines(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT& area) {
  HPEN pen = CreatePen(PS_DOT, 1, KvGetUIColor(kBpBeatLinePen));
  // Selected before SaveDC, so RestoreDC leaves this pen in place and the SelectObject after it
  // takes it out. GDI cannot delete a pen that is still selected.
  HGDIOBJ old = SelectObject(dc, pen);
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  const int mid = (pane->rect.top + pane->rect.bottom) / 2;
  for (LONG i = 0; i < BeatMarker_Count(view, KVTV_PANE_MARKERS); ++i) {
    const tKVSTRETCHMARKER* m = BeatMarker_At(view, KVTV_PANE_MARKERS, i);
    if (m->enabled != KVBEATMARKER_BEAT) continue;
    const int bx = TrackView_XAtTime(view, BeatMarker_Position(view, TRUE, m));
    const int tx = TrackView_XAtTime(view, BeatMarker_Position(view, FALSE, m));
    // Straight down to the middle, then slanting to the marker's time. In a pane from 20 to 40, a
    // beat at 100 and a time at 130 give the points (100,20), (100,30) and (130,40).
    MoveToEx(dc, bx, pane->rect.top, nullptr);
    LineTo(dc, bx, mid);
    LineTo(dc, tx, pane->rect.bottom);
  }
  RestoreDC(dc, saved);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// An icon at a marker's beat: filled when the marker moves its beat, an
// outline when it does not.
void Paint_Icon(HDC dc, int left, int top, bool moved, COLORREF colour) {
  const int s = BeatBar_IconSize();
  // A triangle pointing down. With a size of 11 and left at 95 its corners are at 95 and 105 and
  // its tip at 100, which is the marker's x, as the caller passes x - 5.
  const POINT points[3] = {{left, top}, {left + s - 1, top}, {left + (s - 1) / 2, top + s - 1}};
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HBRUSH brush = moved ? CreateSolidBrush(colour) : nullptr;
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // The stock brush leaves the triangle hollow. It belongs to the system, so only a brush created
  // here is deleted below.
  HGDIOBJ oldBrush = SelectObject(dc, brush ? static_cast<HGDIOBJ>(brush) : GetStockObject(NULL_BRUSH));
  Polygon(dc, points, 3);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  if (brush) DeleteObject(brush);
  DeleteObject(pen);
}

void Paint_Icons(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT& area) {
  const tKVBEATBARS* bars = view->beatBars;
  const int index = Paint_Pane(pane);
  const int s = BeatBar_IconSize();
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  for (LONG i = 0; i < BeatMarker_Count(view, index); ++i) {
    const tKVSTRETCHMARKER* m = BeatMarker_At(view, index, i);
    if (!bars->groove && m->enabled != KVBEATMARKER_BEAT) continue;
    const int x = TrackView_XAtTime(view, BeatMarker_Position(view, TRUE, m));
    // Beats rise along the list, so the first icon past the right edge ends the loop, while those
    // left of the pane are only skipped.
    if (x - s / 2 > pane->rect.right) break;
    if (x + s - s / 2 < pane->rect.left) continue;
    // The shift is read in the unit of the view: ticks for the groove bars, time otherwise.
    const bool moved = bars->tickUnits ? m->tickShift != 0 : m->shift != 0;
    Paint_Icon(dc, x - s / 2, pane->rect.top, moved, KvGetUIColor(bars->groove ? kBpGrooveColour : kBpBeatColour));
  }
  RestoreDC(dc, saved);
}

void Paint_Help(tKVTRACKVIEW* view, DWORD topic) {
  KvHelp_ContextHelp(KVHELP_HTMLHELP, view->window, topic, 8, nullptr);
}
void Help_BeatBar(tKVTRACKVIEW* view, tKVTVPANE*, int, int) { Paint_Help(view, 41782); }
void Help_AllMarkers(tKVTRACKVIEW* view, tKVTVPANE*, int, int) { Paint_Help(view, 41784); }
void Help_BeatIcons(tKVTRACKVIEW* view, tKVTVPANE*, int, int) { Paint_Help(view, 41780); }
void Help_PostGroove(tKVTRACKVIEW* view, tKVTVPANE*, int, int) { Paint_Help(view, 55400); }
void Help_PreGroove(tKVTRACKVIEW* view, tKVTVPANE*, int, int) { Paint_Help(view, 55300); }
int IconBar_Create(tKVTRACKVIEW*, tKVTVPANE*, int) { return 1; }

void Install_Common(tKVTRACKVIEW* view, tKVBEATBARS* bars, tKVLISTADAPTER* source) {
  // The view keeps the pointer itself, so the caller's bars must live as long as the view uses
  // them. The paint, hit test and input functions of the bars do nothing while it is null.
  view->beatBars = bars;
  // -1 stands for no marker. With 0 here, a first hit on marker 0 would not count as a change and
  // its tip would not be flagged.
  bars->hitIndex = bars->dragIndex = -1;
  bars->dragMode = 0;
  bars->pending = FALSE;
  view->showMarkers = 1;
  TrackView_SetPaneMarkerList(view, KVTV_PANE_TEMPO, source);
  TrackView_SetPaneMarkerList(view, KVTV_PANE_MARKERS, source);
}

}  // namespace

void BeatBar_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  RECT area;
  if (!view->beatBars || !Paint_Ground(view, pane, dc, clip, &area)) return;
  if (BeatMarker_Count(view, Paint_Pane(pane)) == 0) return;
  Paint_Flags(view, pane, dc, area);
  // Panes 4 and 11 share this function, but only pane 4 joins beats to times. The lines come last
  // and so lie over the flags.
  if (Paint_Pane(pane) == KVTV_PANE_MARKERS) Paint_BeatLines(view, pane, dc, area);
}

void BeatIconBar_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  RECT area;
  if (!view->beatBars || !Paint_Ground(view, pane, dc, clip, &area)) return;
  Paint_Icons(view, pane, dc, area);
}

void BeatIconBar_Layout(tKVTRACKVIEW*, tKVTVPANE* pane, RECT* remaining) {
  const int h = BeatBar_IconSize();
  // The band is shown only if at least one pixel more than its own height stays free below it.
  // With a size of 11 it needs 23 pixels; at 22 it collapses to height 0 and is not painted.
  const int band = remaining->bottom - remaining->top >= 2 * h + 1 ? h : 0;
  pane->rect = RECT{remaining->left, remaining->top, remaining->right, remaining->top + band};
  pane->width = std::max<int>(1, remaining->right - remaining->left);
  pane->height = band;
  // Takes the band off the top, so the next pane to be laid out starts below it.
  remaining->top += band;
}

void GrooveBar_PaintPost(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  RECT area;
  if (!view->beatBars || !Paint_Ground(view, pane, dc, clip, &area)) return;
  Paint_Label(pane, dc, area, u"Post-Groove");
  // Hiding the markers removes only the flags; ground and label stay.
  if (view->showMarkers && BeatMarker_Count(view, Paint_Pane(pane)) > 0) Paint_Flags(view, pane, dc, area);
}

void GrooveBar_PaintPre(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  RECT area;
  if (!view->beatBars || !Paint_Ground(view, pane, dc, clip, &area)) return;
  Paint_Label(pane, dc, area, u"Pre-Groove");
  Paint_Icons(view, pane, dc, area);
}

// The initialisers are positional and must follow the member order of tKVTVPANEOPS. In all five
// tables the two slots before the help function are null.
const tKVTVPANEOPS g_kvBeatBarPane = {TrackView_MarkerBarCreate, TrackView_MarkerBarLayout, BeatBar_HitTest,
                                      BeatBar_OnInput,           BeatBar_Paint,             BeatBar_Cursor,
                                      nullptr,                   nullptr,                   Help_BeatBar};
const tKVTVPANEOPS g_kvAllMarkersBarPane = {TrackView_MarkerBarCreate, TrackView_MarkerBarLayout, BeatBar_HitTest,
                                            BeatBar_OnInput,           BeatBar_Paint,             BeatBar_Cursor,
                                            nullptr,                   nullptr,                   Help_AllMarkers};
const tKVTVPANEOPS g_kvBeatIconBarPane = {IconBar_Create,    BeatIconBar_Layout, BeatIconBar_HitTest,
                                          BeatBar_OnInput,   BeatIconBar_Paint,  BeatBar_Cursor,
                                          nullptr,           nullptr,            Help_BeatIcons};
// The groove bars have hit tests and input handling of their own, but share the cursor function
// with the loop's bars.
const tKVTVPANEOPS g_kvPostGrooveBarPane = {TrackView_MarkerBarCreate, TrackView_MarkerBarLayout, GrooveBar_HitTest,
                                            GrooveBar_OnInput,         GrooveBar_PaintPost,       BeatBar_Cursor,
                                            nullptr,                   nullptr,                   Help_PostGroove};
const tKVTVPANEOPS g_kvPreGrooveBarPane = {IconBar_Create,    BeatIconBar_Layout, GrooveBar_HitTestPre,
                                           GrooveBar_OnInput, GrooveBar_PaintPre, BeatBar_Cursor,
                                           nullptr,           nullptr,            Help_PreGroove};

// The panes must exist already, as their tables and flags are written through the view's pointers.
// tickUnits is not set here, so the caller has to choose it.
void BeatBars_Install(tKVTRACKVIEW* view, tKVBEATBARS* bars, tKVLISTADAPTER* source) {
  Install_Common(view, bars, source);
  bars->groove = FALSE;
  // Pane 11 gets the same source as panes 4 and 5, so a marker index means the same marker on all
  // three.
  TrackView_SetPaneMarkerList(view, KVTV_PANE_TIMEMARKERS, source);
  view->panes[KVTV_PANE_MARKERS]->ops = &g_kvBeatBarPane;
  view->panes[KVTV_PANE_TEMPO]->ops = &g_kvBeatIconBarPane;
  view->panes[KVTV_PANE_TIMEMARKERS]->ops = &g_kvAllMarkersBarPane;
  view->panes[KVTV_PANE_TIMEMARKERS]->flags |= kBpBarFromBottom;
}

void GrooveBars_Install(tKVTRACKVIEW* view, tKVBEATBARS* bars, tKVLISTADAPTER* source) {
  Install_Common(view, bars, source);
  bars->groove = TRUE;
  // The groove bars always work in ticks, so the drag takes its positions as ticks without
  // converting them.
  bars->tickUnits = TRUE;
  view->panes[KVTV_PANE_MARKERS]->ops = &g_kvPostGrooveBarPane;
  // Replaces the pane's flags as a whole, where the loop only adds one bit to those of pane 11.
  view->panes[KVTV_PANE_MARKERS]->flags = kBpPostGrooveFlags;
  view->panes[KVTV_PANE_TEMPO]->ops = &g_kvPreGrooveBarPane;
}
