// The scroll bars' geometry: where each element lies along the bar, where
// the thumb sits for the view's values, what lies under a point, and the
// cursor, tooltip and help that go with it.
#include <algorithm>
#include <cmath>

#include "platform/window.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/text/format.h"
#include "trackview/busheader.h"
#include "trackview/scrollbar.h"

namespace {

// Length in pixels of the grab handle between the two zoom buttons. It counts towards the room the
// zoom group needs.
constexpr int kSbLHandleLength = 6;
// A horizontal thumb cut off at the track's end keeps at least this many pixels, as far as the
// track allows.
constexpr int kSbLCutThumbRoom = 8;
// Pixels on either side of a thumb's edge that count as the edge, both outside the thumb and
// inside it.
constexpr int kSbLEdgeZone = 6;
constexpr int kSbLTipChars = 256;
// The view cursors of the handle and the thumb's edges.
constexpr DWORD kSbLCursorHandleH = 9, kSbLCursorHandleV = 10, kSbLCursorEdgeH = 13, kSbLCursorEdgeV = 14;
constexpr DWORD kSbLArrowCursor = 0x7F00;

// llround rounds halves away from zero, whatever the floating-point rounding mode is.
int SbLRound(long double value) { return static_cast<int>(std::llround(value)); }

// Position along the bar in pixels of an amount of a range mapped onto L.
int SbLMap(LONGLONG amount, int length, LONGLONG range) {
  // The product is formed in long double, so a large 64-bit amount times a pixel length cannot
  // overflow. An amount of 250 in a range of 1000 on 200 pixels gives 50. The range must not be
  // zero; ScrollBar_PlaceThumb checks that before it calls.
  return SbLRound(static_cast<long double>(amount) * length / range);
}

// The bus bar takes the rows bar's lower part beside the bus area.
void SbLCutForBuses(tKVTRACKVIEW* view, tKVTVPANE* rows, tKVTVPANE* buses, tKVTVPANE* pane) {
  // Needs the rows bar at its full height, since the bus area's top must lie strictly inside it.
  // Running this again on a rows bar that is already cut finds the two positions equal and
  // collapses the bus bar, so the rows bar has to be laid out afresh first.
  const tKVTVPANE* area = view->panes[KVTV_PANE_BUSES];
  const bool shown = area->height > 0 && rows->width > 0 && area->rect.top > rows->rect.top &&
                     area->rect.top < rows->rect.top + rows->height;
  if (!shown) {
    // With nothing to show, the pane becomes an empty rectangle at the rows bar's lower end, and
    // the rows bar keeps its full length.
    pane->rect = RECT{rows->rect.left, rows->rect.top + rows->height, rows->rect.left, rows->rect.top + rows->height};
    pane->width = pane->height = 0;
    return;
  }
  const int top = area->rect.top, bottom = rows->rect.top + rows->height;
  pane->rect = RECT{rows->rect.left, top, rows->rect.left + rows->width, bottom};
  pane->width = rows->width;
  pane->height = bottom - top;
  // Only the rows pane's height and bottom change here. Its elements were placed for the longer
  // bar, so they are laid out again below to bring the corner, zoom buttons and lower arrow up to
  // the new end.
  rows->height = top - rows->rect.top;
  rows->rect.bottom = top;
  const tKVSBMETRICS m = ScrollBar_Metrics(FALSE);
  ScrollBar_LayoutAlong(ScrollBar_Of(view, rows), rows->flags, rows->rect.top, top, FALSE, m);
  // The bus bar's elements start below the divider strip. ScrollBar_HitTest and ScrollBar_Paint
  // leave out the same KVSB_BUS_DIVIDER pixels, so the three must agree.
  ScrollBar_LayoutAlong(ScrollBar_Of(view, buses), buses->flags, top + KVSB_BUS_DIVIDER, bottom, FALSE, m);
}

// Takes the bar's strip off the bottom of the remaining rectangle and shrinks that rectangle, so
// what is laid out next gets only the rest.
void SbLTimeLayout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* r) {
  const tKVSBMETRICS m = ScrollBar_Metrics(TRUE);
  // A bar that does not fit at full thickness gets none at all, instead of being squeezed.
  // ScrollBar_Paint then returns early on the zero height.
  const int h = r->bottom - r->top < m.thickness ? 0 : m.thickness;
  pane->rect = RECT{r->left, r->bottom - h, r->right, r->bottom};
  pane->width = std::max<int>(0, r->right - r->left);
  pane->height = h;
  r->bottom -= h;
  ScrollBar_LayoutAlong(ScrollBar_Of(view, pane), pane->flags, pane->rect.left, pane->rect.right, TRUE, m);
}

// The upright counterpart of SbLTimeLayout: it takes the strip off the right side and leaves the
// rest in r.
void SbLRowsLayout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* r) {
  const tKVSBMETRICS m = ScrollBar_Metrics(FALSE);
  const int w = r->right - r->left < m.thickness ? 0 : m.thickness;
  pane->rect = RECT{r->right - w, r->top, r->right, r->bottom};
  pane->width = w;
  pane->height = std::max<int>(0, r->bottom - r->top);
  r->right -= w;
  ScrollBar_LayoutAlong(ScrollBar_Of(view, pane), pane->flags, pane->rect.top, pane->rect.bottom, FALSE, m);
}

// Takes nothing from the remaining rectangle, because its space comes out of the rows bar. The
// rows bar and the bus area must therefore have their rectangles before this runs.
void SbLBusLayout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT*) {
  SbLCutForBuses(view, view->panes[KVTV_PANE_VSCROLL], pane, pane);
}

}  // namespace

// Reads the system's sizes on each call, so a changed setting takes effect at the next layout. The
// lower limits keep the buttons large enough for their glyphs, which are 10 pixels high and up to
// 12 wide.
tKVSBMETRICS ScrollBar_Metrics(BOOL horizontal) {
  tKVSBMETRICS m{};
  if (horizontal) {
    m.thickness = std::max(GetSystemMetrics(SM_CYHSCROLL), 14);
    m.arrow = GetSystemMetrics(SM_CXHSCROLL);
    m.zoom = std::max(m.arrow, 15);
    m.minThumb = std::max(GetSystemMetrics(SM_CXHTHUMB), 12);
    // The corner's length along this bar is worked out exactly as the thickness of a bar in the
    // other direction, so the corner button fits the square where the two meet.
    m.corner = std::max(GetSystemMetrics(SM_CXVSCROLL), 15);
  } else {
    m.thickness = std::max(GetSystemMetrics(SM_CXVSCROLL), 15);
    m.arrow = GetSystemMetrics(SM_CYVSCROLL);
    m.zoom = std::max(m.arrow, 14);
    m.minThumb = std::max(GetSystemMetrics(SM_CYVTHUMB), 12);
    m.corner = std::max(GetSystemMetrics(SM_CYHSCROLL), 14);
  }
  return m;
}

// Places elements from both ends towards the middle: corner, zoom out, handle and zoom in back
// from the end, extra buttons and arrow on from the start. The track gets what is left. Each
// element ends where the next begins, and a missing one has equal bounds. With length 400, start
// 0, a corner and all sizes 17, the corner starts at 383, zoom out at 366, the handle at 360, zoom
// in at 343, and the track runs from 17 to 326.
void ScrollBar_LayoutAlong(tKVTVSCROLLBAR* bar, DWORD flags, int start, int end, BOOL horizontal,
                           const tKVSBMETRICS& m) {
  const int length = std::max(0, end - start);
  const int a = m.arrow, z = m.zoom, t = m.minThumb;
  // Below this length the zoom buttons give way to the thumb and arrows.
  const int room = t + 2 * z + 2 * a + kSbLHandleLength;
  bar->cornerStart = end;
  // The corner needs its own length on top of room, so it is the first to go as the bar shrinks.
  // With all sizes 17, room is 91: the corner disappears below 108 pixels and the zoom buttons
  // below 91.
  if ((flags & KVSB_CORNER_MASK) != 0 && length >= room + m.corner) bar->cornerStart = end - m.corner;
  // Collapses the zoom group onto the corner's start. Without zoom buttons these equal positions
  // give the elements no length, and ScrollBar_HitAlong cannot return them.
  bar->zoomInStart = bar->handleStart = bar->zoomOutStart = bar->cornerStart;
  if (!(flags & KVSB_NOZOOM) && length >= room) {
    bar->zoomOutStart = bar->cornerStart - z;
    bar->handleStart = bar->zoomOutStart - kSbLHandleLength;
    bar->zoomInStart = bar->handleStart - z;
  }
  bar->extra1End = bar->extra2End = start;
  int arrow;
  if (horizontal) {
    // Both arrows stay or both go. Without them the track reaches to the neighbouring elements.
    arrow = length < t + 2 * a ? 0 : a;
  } else {
    arrow = length < 2 * a + 12 ? 0 : a;
    // The extra buttons need a third arrow's length beyond the 12 pixels kept for the thumb. The
    // comparison is strict: with 17-pixel arrows they appear from 64 pixels on.
    const bool extraRoom = 3 * a + 12 < length;
    if ((flags & KVSB_EXTRA1FLAG) && extraRoom) bar->extra1End = start + a;
    // The second button starts where the first ends, so it moves up to the bar's start when the
    // first is absent.
    bar->extra2End = bar->extra1End;
    if ((flags & KVSB_EXTRA2FLAG) && extraRoom) bar->extra2End = bar->extra1End + a;
  }
  bar->trackStart = bar->extra2End + arrow;
  // On a very short bar the end could fall before the start. The limit makes the track empty
  // instead of negative.
  bar->trackEnd = std::max(bar->trackStart, bar->zoomInStart - arrow);
  const int span = bar->trackEnd - bar->trackStart;
  // A horizontal thumb is drawn KVSB_THUMB_EXTRA longer than its mapped length, so the scale is
  // shortened by the same amount. When the whole range is visible, the thumb then ends exactly at
  // trackEnd. The minimum of 1 keeps the scale positive on an empty track.
  bar->trackLength = std::max(1, horizontal ? span - KVSB_THUMB_EXTRA : span);
}

// Maps the visible part of the range onto the track and writes only the thumb's two sides along
// the bar; ScrollBar_UpdateThumb fills in the other two. A range of zero or less leaves the thumb
// filling the whole track.
void ScrollBar_PlaceThumb(tKVTVSCROLLBAR* bar, BOOL horizontal, LONGLONG range, LONGLONG start, LONGLONG visible) {
  const int L = bar->trackLength, ts = bar->trackStart, te = bar->trackEnd;
  bar->thumbCut = FALSE;
  int first = ts, last = te;
  if (range > 0) {
    // Start and visible are limited one by one, so their sum can still exceed the range. In a
    // horizontal bar that shows up as a cut thumb.
    const LONGLONG s = std::clamp<LONGLONG>(start, 0, range);
    const LONGLONG v = std::clamp<LONGLONG>(visible, 0, range);
    first = ts + SbLMap(s, L, range);
    last = ts + SbLMap(s + v, L, range);
    if (horizontal) {
      last += KVSB_THUMB_EXTRA;
      if (last > te) {
        last = te;
        // The view reaches past the end of the range. The flag tells the painter to leave out the
        // grip at the cut end, and the start is pulled back so that something remains to grab.
        bar->thumbCut = TRUE;
        if (first > te - kSbLCutThumbRoom) first = std::max(ts, te - kSbLCutThumbRoom);
      }
    } else if (last - first < KVSB_THUMB_EXTRA) {
      // Lengthened to 12 pixels by moving the top up as far as the scroll
      // has gone; nothing is left to scroll when all is visible.
      const int missing = KVSB_THUMB_EXTRA - (last - first);
      const LONGLONG scrollable = range - v;
      // The share of the scroll already done, from 0 to 1. With nothing to scroll the division is
      // avoided.
      const long double through = scrollable > 0 ? std::min<long double>(1.0L, static_cast<long double>(s) / scrollable)
                                                 : (s > 0 ? 1.0L : 0.0L);
      // Suppose KVSB_THUMB_EXTRA is 12 and the mapped thumb is 4 pixels: 8 are missing. At the top
      // all 8 are added below, halfway 4 go above and 4 below, and at the end all 8 go above. The
      // thumb thus meets the track's end only when the view does.
      first = std::max(ts, first - SbLRound(through * missing));
      last = std::min(te, first + KVSB_THUMB_EXTRA);
    }
  }
  first = std::min(first, te);
  if (horizontal) {
    bar->thumb.left = first;
    bar->thumb.right = last;
  } else {
    bar->thumb.top = first;
    bar->thumb.bottom = last;
  }
}

// The order of the tests matters: the first three work up from the start, the next five down from
// the end, and each relies on those before it having failed. What remains lies on the track and is
// compared with the thumb, which must be up to date.
DWORD ScrollBar_HitAlong(const tKVTVSCROLLBAR* bar, int p, BOOL horizontal, BOOL plain) {
  if (p < bar->extra1End) return KVSB_EXTRA1;
  if (p < bar->extra2End) return KVSB_EXTRA2;
  if (p < bar->trackStart) return KVSB_ARROW_BACK;
  if (p >= bar->cornerStart) return KVSB_CORNER;
  if (p >= bar->zoomOutStart) return KVSB_ZOOM_OUT;
  if (p >= bar->handleStart) return KVSB_HANDLE;
  if (p >= bar->zoomInStart) return KVSB_ZOOM_IN;
  if (p >= bar->trackEnd) return KVSB_ARROW_ON;
  const int first = horizontal ? bar->thumb.left : bar->thumb.top;
  const int last = horizontal ? bar->thumb.right : bar->thumb.bottom;
  // For a horizontal thumb from 100 to 160, positions 94 to 105 are its start edge, 106 to 153 its
  // middle and 154 to 165 its end edge. A plain thumb has no edges.
  const int e = plain ? 0 : kSbLEdgeZone;
  if (p < first - e) return KVSB_PAGE_BACK;
  if (p >= last + e) return KVSB_PAGE_ON;
  // Keeps at least two pixels in the middle for moving a short thumb. One of 10 pixels gets inner
  // zones of 4 instead of 6.
  const int inner = std::max(0, std::min(e, (last - first - 2) / 2));
  if (!plain && p < first + inner) return KVSB_THUMB_START;
  if (!plain && p >= last - inner) return KVSB_THUMB_END;
  return KVSB_THUMB;
}

// The pane's kind sits in the upper 16 bits of its id. Any kind other than the two named here
// counts as the time bar, and the result indexes scrollBars and kBases alike.
int ScrollBar_Index(const tKVTVPANE* pane) {
  switch (pane->id >> 16) {
    case KVTV_PANE_VSCROLL: return 1;
    case KVTV_PANE_BUSSCROLL: return 2;
    default: return 0;
  }
}

// Points into the view's own array, so the result lives as long as the view and must not be freed.
tKVTVSCROLLBAR* ScrollBar_Of(tKVTRACKVIEW* view, const tKVTVPANE* pane) {
  return &view->scrollBars[ScrollBar_Index(pane)];
}

BOOL ScrollBar_IsHorizontal(const tKVTVPANE* pane) { return ScrollBar_Index(pane) == 0; }

// The bases stand in the order of ScrollBar_Index. A base without an element code is also what
// ScrollBar_HitTest returns when no element is hit.
DWORD ScrollBar_CodeBase(const tKVTVPANE* pane) {
  static constexpr DWORD kBases[] = {KVSB_BASE_TIME, KVSB_BASE_ROWS, KVSB_BASE_BUSES};
  return kBases[ScrollBar_Index(pane)];
}

void ScrollBar_Values(tKVTRACKVIEW* view, const tKVTVPANE* pane, LONGLONG* range, LONGLONG* start,
                      LONGLONG* visible) {
  switch (ScrollBar_Index(pane)) {
    case 0:
      *range = view->projectEnd;
      *start = view->visibleStart;
      *visible = view->visibleLength;
      return;
    case 1:
      *range = view->totalRowHeight;
      *start = view->vStart;
      *visible = view->vExtent;
      return;
    default:
      // Without a bus area all three values are zero, and ScrollBar_PlaceThumb then fills the
      // whole track.
      if (tKVBUSAREA* area = view->busArea) {
        *range = area->contentHeight;
        *start = area->scrollOffset;
        *visible = area->visibleHeight;
      } else {
        *range = *start = *visible = 0;
      }
      return;
  }
}

// Rebuilds the thumb from the view's present values. Hit testing and painting both call it first,
// so scrolling needs no separate update of the bar.
void ScrollBar_UpdateThumb(tKVTRACKVIEW* view, tKVTVPANE* pane) {
  tKVTVSCROLLBAR* bar = ScrollBar_Of(view, pane);
  LONGLONG range = 0, start = 0, visible = 0;
  ScrollBar_Values(view, pane, &range, &start, &visible);
  bar->range = range;
  const int index = ScrollBar_Index(pane);
  if (index == 0) {
    bar->level = view->zoomLevel;
    bar->maxLevel = view->maxZoomLevel;
  } else if (index == 1) {
    bar->level = view->vZoomLevel;
    bar->maxLevel = view->vZoomMax;
  } else if (tKVBUSAREA* area = view->busArea) {
    // Without a bus area the bar keeps the levels it had, although its range has already been set
    // to zero.
    bar->level = area->level;
    bar->maxLevel = area->maxLevel;
  }
  const BOOL horizontal = index == 0;
  ScrollBar_PlaceThumb(bar, horizontal, range, start, visible);
  if (horizontal) {
    bar->thumb.top = pane->rect.top;
    bar->thumb.bottom = pane->rect.top + pane->height;
  } else {
    bar->thumb.left = pane->rect.left;
    bar->thumb.right = pane->rect.left + pane->width;
  }
}

DWORD ScrollBar_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) {
  const BOOL horizontal = ScrollBar_IsHorizontal(pane);
  const RECT& r = pane->rect;
  const bool across = horizontal ? (y >= r.top && y < r.top + pane->height) : (x >= r.left && x < r.left + pane->width);
  if (!across) return ScrollBar_CodeBase(pane);
  // The view may have scrolled since the bar was last painted, so the thumb is placed again before
  // the point is compared with it.
  ScrollBar_UpdateThumb(view, pane);
  const tKVTVSCROLLBAR* bar = ScrollBar_Of(view, pane);
  // The bus bar's divider strip above its first element is no element.
  if (!horizontal && ScrollBar_Index(pane) == 2 && y < r.top + KVSB_BUS_DIVIDER) return ScrollBar_CodeBase(pane);
  const DWORD local = ScrollBar_HitAlong(bar, horizontal ? x : y, horizontal, (pane->flags & KVSB_PLAINTHUMB) != 0);
  if (const UINT tip = ScrollBar_TipId(pane, local)) {
    static constexpr struct {
      UINT id;
      const char16_t* text;
    } kTips[] = {{1434, u"Zoom Out Time (Down)"},
                 {1435, u"Zoom In Time (Up)"},
                 {1436, u"Zoom Out Track Height (Ctrl+Shift+Down)"},
                 {1437, u"Zoom In Track Height (Ctrl+Shift+Up)"},
                 {1438, u"Zoom Tool"}};
    for (const auto& t : kTips)
      if (t.id == tip) KvFormatWithText(view->tipText, kSbLTipChars, u"%s", t.text);
    // The tip's text now waits in the view's buffer and these bits announce it. A hit test
    // therefore changes the view's state, even when it is called only for help.
    view->state |= KVTVS_TIPWANTED | KVTVS_TIPTEXT;
  }
  // Callers recover the element with a mask of 0xFFFF, so the bases must leave the lower 16 bits
  // free.
  return ScrollBar_CodeBase(pane) | local;
}

// Returns 0 for elements without a tip, among them every element of the bus bar. Each other number
// must also appear in the table in ScrollBar_HitTest, or no text is written for it.
UINT ScrollBar_TipId(const tKVTVPANE* pane, DWORD local) {
  const int index = ScrollBar_Index(pane);
  if (index == 0) {
    if (local == KVSB_ZOOM_IN) return 1435;
    if (local == KVSB_ZOOM_OUT) return 1434;
    if (local == KVSB_CORNER && (pane->flags & KVSB_CORNER_MASK) == KVSB_CORNER_ZOOMTOOL) return 1438;
  } else if (index == 1) {
    if (local == KVSB_ZOOM_IN) return 1437;
    if (local == KVSB_ZOOM_OUT) return 1436;
  }
  return 0;
}

// Groups elements under shared topics: arrows, paging and thumb in one, the zoom group in another.
// 0 means no topic and makes ScrollBar_Help do nothing.
UINT ScrollBar_HelpId(const tKVTVPANE* pane, DWORD local) {
  const int index = ScrollBar_Index(pane);
  if (index == 2) return 0;
  const bool horizontal = index == 0;
  switch (local) {
    case KVSB_ARROW_BACK:
    case KVSB_PAGE_BACK:
    case KVSB_PAGE_ON:
    case KVSB_ARROW_ON:
    case KVSB_THUMB: return horizontal ? 37350 : 37500;
    case KVSB_ZOOM_IN:
    case KVSB_HANDLE:
    case KVSB_ZOOM_OUT: return horizontal ? 37400 : 37550;
    case KVSB_CORNER: return horizontal ? 37400 : 0;
    case KVSB_THUMB_START:
    case KVSB_THUMB_END: return horizontal ? 37450 : 0;
    default: return 0;
  }
}

// Takes the full hit code with its base, so the element is masked out first.
DWORD ScrollBar_Cursor(tKVTRACKVIEW*, tKVTVPANE* pane, DWORD hitCode) {
  const BOOL horizontal = ScrollBar_IsHorizontal(pane);
  switch (hitCode & 0xFFFF) {
    case KVSB_HANDLE: return horizontal ? kSbLCursorHandleH : kSbLCursorHandleV;
    case KVSB_THUMB_START:
    case KVSB_THUMB_END: return horizontal ? kSbLCursorEdgeH : kSbLCursorEdgeV;
    default: return kSbLArrowCursor;
  }
}

void ScrollBar_Help(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) {
  const DWORD local = ScrollBar_HitTest(view, pane, x, y) & 0xFFFF;
  const UINT id = ScrollBar_HelpId(pane, local);
  if (id == 0) return;
  // The element's code serves as the control id that the help system looks up, and the pair of
  // zeros ends the map.
  const tKVHELPMAP map[2] = {{local, id}, {0, 0}};
  KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, view->window, id, static_cast<int>(local), map, nullptr);
}

// The three tables differ only in their layout function. The shared functions tell the bars apart
// by the pane's id.
const tKVTVPANEOPS g_kvTvTimeScrollPane = {nullptr,          SbLTimeLayout, ScrollBar_HitTest, ScrollBar_Input,
                                           ScrollBar_Paint,  ScrollBar_Cursor, nullptr,      nullptr,
                                           ScrollBar_Help};
const tKVTVPANEOPS g_kvTvRowScrollPane = {nullptr,         SbLRowsLayout,     ScrollBar_HitTest, ScrollBar_Input,
                                          ScrollBar_Paint, ScrollBar_Cursor, nullptr,           nullptr,
                                          ScrollBar_Help};
const tKVTVPANEOPS g_kvTvBusScrollPane = {nullptr,         SbLBusLayout,      ScrollBar_HitTest, ScrollBar_Input,
                                          ScrollBar_Paint, ScrollBar_Cursor, nullptr,           nullptr,
                                          ScrollBar_Help};
