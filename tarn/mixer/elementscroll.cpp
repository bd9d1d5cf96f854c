// The element window's horizontal scroll bar: arrows, page areas, a thumb
// with grips that change the page, zoom buttons and a corner box, laid out
// from the right; it scrolls the window's content through the window's
// scroll state and hides itself, when asked, while everything fits.
#include <algorithm>
#include <cmath>

#include "mixer/elementwnd.h"
#include "platform/gdi.h"
#include "platform/window/input.h"
#include "platform/window/metrics.h"

namespace {

// Turns presses, drags and repeat ticks on a bar at the bottom of the window into calls on the
// window's scroll state, and draws the bar from that same state. Layout stores the part boundaries
// in `edges` and the scale in `trackLength`; hit testing, dragging and painting read them, so it
// has to run first. A press records the part and its starting values, moves and timer ticks work
// from them, and Es_Release ends the press. The thumb is computed afresh from offset, page and
// extent each time it is needed.
constexpr LONG kEsTrackSlack = 12;  // pixels of the track the thumb never covers
constexpr LONG kEsZoomResetWidth = 6;
// Caps both the grip's reach on either side of a thumb edge and the inset of the painted grip
// marks.
constexpr LONG kEsGripMax = 5;
constexpr LONG kEsMinThumbLead = 8;
constexpr LONG kEsRepeatTolerance = 10;
// Pixels of drag on the zoom reset part that sweep the level from 0 to the fitting level.
constexpr LONG kEsLevelDragSpan = 100;
constexpr int kEsArrowCursor = 0x7F00, kEsZoomCursor = 9, kEsGripCursor = 13;

struct EsMetrics {
  LONG barHeight, corner, arrow, minThumb, zoom;
};

EsMetrics Es_Metrics() {
  const LONG arrow = GetSystemMetrics(SM_CXHSCROLL);
  return EsMetrics{std::max<LONG>(GetSystemMetrics(SM_CYHSCROLL), 14), std::max<LONG>(GetSystemMetrics(SM_CXVSCROLL), 16), arrow,
                   std::max<LONG>(GetSystemMetrics(SM_CXHTHUMB), 12), std::max<LONG>(arrow, 16)};
}

// The cast relies on `base` being the first member of tKVELEMSCROLLBAR.
tKVELEMSCROLLBAR* Es_Bar(tKVVIEWELEMENT* e) { return reinterpret_cast<tKVELEMSCROLLBAR*>(e); }

// Takes the bar's height off the bottom of `area`, then places the parts from the right. With all
// metrics 17, a width of 400, a corner and zoom buttons, the edges are 17, 326, 343, 360, 366 and
// 383, and the track length is 326 - 17 - 12 = 297.
void Es_Layout(tKVVIEWELEMENT* e, RECT* area) {
  tKVELEMSCROLLBAR* bar = Es_Bar(e);
  const EsMetrics m = Es_Metrics();
  const LONG width = area->right - area->left;
  // A hidden bar gets height 0, which hit testing and painting take as absent; its edges are still
  // computed.
  const bool hidden = (area->bottom - area->top) < m.barHeight || !ElementWnd_BarShown(e->window);
  e->width = width;
  e->height = hidden ? 0 : m.barHeight;
  e->rect = RECT{area->left, area->bottom - e->height, area->right, area->bottom};
  area->bottom -= e->height;
  LONG x = area->right;
  // The corner and the zoom group give way first when the bar is narrow: with metrics of 17 the
  // zoom group needs 91 pixels and the corner 108.
  const LONG full = m.minThumb + 2 * m.zoom + 2 * m.arrow + kEsZoomResetWidth;
  if ((e->flags & KVESB_CORNERMASK) && width >= full + m.corner) x -= m.corner;
  bar->edges[5] = x;
  if (!(e->flags & KVESB_NOZOOM) && width >= full) {
    bar->edges[4] = x - m.zoom;
    bar->edges[3] = bar->edges[4] - kEsZoomResetWidth;
    bar->edges[2] = bar->edges[3] - m.zoom;
    x = bar->edges[2];
  } else {
    // Equal edges make the zoom parts empty, so hit testing cannot land on them and painting skips
    // them.
    bar->edges[2] = bar->edges[3] = bar->edges[4] = x;
  }
  if (width >= m.minThumb + 2 * m.arrow) {
    bar->edges[0] = area->left + m.arrow;
    bar->edges[1] = x - m.arrow;
  } else {
    bar->edges[0] = area->left;
    bar->edges[1] = x;
  }
  // At least 1, because the drag code divides by it.
  bar->trackLength = std::max<LONG>(1, bar->edges[1] - bar->edges[0] - kEsTrackSlack);
}

// Half the thumb less one pixel, within 0 to 5, so the two grips leave at least part of a normal
// thumb between them: a thumb 8 wide gets 3, one 20 wide gets 5.
LONG Es_Grip(const tKVELEMSCROLLBAR* bar, const RECT& thumb) {
  if (bar->base.flags & KVESB_NOGRIPS) return 0;
  return std::max<LONG>(0, std::min<LONG>(kEsGripMax, (thumb.right - thumb.left) / 2 - 1));
}

DWORD Es_HitTest(tKVVIEWELEMENT* e, int x, int y, LPWSTR, int) { return ElemScroll_HitTest(Es_Bar(e), x, y); }

int Es_Cursor(tKVVIEWELEMENT*, DWORD code) {
  if (code == KVESB_ZOOMRESET) return kEsZoomCursor;
  if (code == KVESB_LEFTGRIP || code == KVESB_RIGHTGRIP) return kEsGripCursor;
  return kEsArrowCursor;
}

// One step of a held arrow, page area or zoom button; TRUE when it changed
// something.
BOOL Es_Step(tKVELEMSCROLLBAR* bar, LONG part) {
  tKVELEMENTWND* w = bar->base.window;
  const LONG before = w->hOffset, level = bar->level;
  switch (part) {
    // Integer division: an arrow moves a twentieth of the page, a page area half of it. ScrollBy
    // limits the result to the content.
    case KVESB_LEFTARROW: ElementWnd_ScrollBy(w, -(w->hPage / 20)); break;
    case KVESB_RIGHTARROW: ElementWnd_ScrollBy(w, w->hPage / 20); break;
    case KVESB_PAGELEFT: ElementWnd_ScrollBy(w, -(w->hPage / 2)); break;
    case KVESB_PAGERIGHT: ElementWnd_ScrollBy(w, w->hPage / 2); break;
    case KVESB_ZOOMOUT: ElementWnd_Zoom(w, -1); break;
    case KVESB_ZOOMIN: ElementWnd_Zoom(w, 1); break;
    default: return FALSE;
  }
  return w->hOffset != before || bar->level != level;
}

void Es_Drag(tKVELEMSCROLLBAR* bar, int x) {
  tKVELEMENTWND* w = bar->base.window;
  // Converts pixels to content units, always measured from the press so that rounding does not
  // build up. With extent 2970 and track length 297, 10 pixels give 100 units. The product needs
  // 64 bits: at the largest extent, 128 pixels already overflow a LONG.
  const LONG delta =
      static_cast<LONG>(static_cast<int64_t>(x - bar->dragFrom) * bar->extent / std::max<LONG>(1, bar->trackLength));
  switch (bar->pressed) {
    case KVESB_THUMB: ElementWnd_SetHPos(w, bar->dragStart + delta, w->hPage, 0); break;
    case KVESB_LEFTGRIP: {
      const LONG right = w->hOffset + w->hPage;
      // The right edge is held while the left one moves, and the left may come no nearer to it
      // than the content width.
      const LONG left = std::min<LONG>(bar->dragStart + delta, right - w->contentWidth);
      ElementWnd_SetHPos(w, left, std::max<LONG>(w->contentWidth, right - left), 0);
      break;
    }
    case KVESB_RIGHTGRIP:
      // For this grip `dragStart` is the right edge at the press, so subtracting the offset gives
      // the new page.
      ElementWnd_SetHPos(w, w->hOffset, std::max<LONG>(w->contentWidth, bar->dragStart + delta - w->hOffset), 0);
      break;
    case KVESB_ZOOMRESET: {
      const LONG fit = ElementWnd_LevelOfWidth(w, bar->extent);
      // With a fitting level of 5, a drag of 40 pixels adds 40 * 5 / 100 = 2 levels to the level
      // at the press. Zoom takes a relative step, hence the subtraction below.
      const LONG target = bar->dragLevel + (x - bar->dragFrom) * std::max<LONG>(1, fit) / kEsLevelDragSpan;
      ElementWnd_Zoom(w, target - bar->level);
      break;
    }
    default: break;
  }
}

void Es_Release(tKVELEMSCROLLBAR* bar) {
  tKVELEMENTWND* w = bar->base.window;
  ElementWnd_StopRepeat(w);
  bar->pressed = 0;
  // Released only when this window holds the capture, so that another window's capture is left
  // alone.
  if (w->window && GetCapture() == w->window) ReleaseCapture();
  ElementWnd_InvalidateElement(w, &bar->base, FALSE);
}

LRESULT Es_Input(tKVVIEWELEMENT* e, UINT msg, WPARAM, LPARAM l) {
  tKVELEMSCROLLBAR* bar = Es_Bar(e);
  tKVELEMENTWND* w = e->window;
  // Handled ahead of the size check below, so a cancel ends the press even on a very narrow bar.
  if (msg == WM_CANCELMODE) {
    Es_Release(bar);
    return 0;
  }
  if (bar->extent < 0 || e->width <= 9) return 0;
  const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
  switch (msg) {
    case WM_LBUTTONDBLCLK: {
      const DWORD part = ElemScroll_HitTest(bar, x, y);
      const bool cornerFits = part == KVESB_CORNER && (e->flags & KVESB_CORNERMASK) == KVESB_CORNER_FIT;
      const bool thumbFits = part == KVESB_THUMB && !(e->flags & (KVESB_NOZOOM | KVESB_NOGRIPS));
      if (cornerFits || thumbFits) {
        ElementWnd_Zoom(w, KVEW_ZOOM_FIT);
        return 0;
      }
      // The second press of a quick pair arrives as a double click; falling through lets fast
      // clicks on an arrow each count as a press.
      [[fallthrough]];
    }
    case WM_LBUTTONDOWN: {
      const LONG part = static_cast<LONG>(ElemScroll_HitTest(bar, x, y));
      if (!part || part == KVESB_CORNER) return 0;
      if (w->window) SetCapture(w->window);
      bar->pressed = part;
      bar->dragFrom = x;
      bar->dragLevel = bar->level;
      bar->dragStart = part == KVESB_RIGHTGRIP ? w->hOffset + w->hPage : w->hOffset;
      // Relies on the order of the part codes: 1 to 4 are the arrows and page areas. These act at
      // once and then repeat.
      if (part <= KVESB_RIGHTARROW || part == KVESB_ZOOMOUT || part == KVESB_ZOOMIN) {
        const BOOL changed = Es_Step(bar, part);
        const bool zoom = part == KVESB_ZOOMOUT || part == KVESB_ZOOMIN;
        // A zoom button already at its limit ends the press here, without starting the timer.
        if (zoom && !changed) {
          Es_Release(bar);
          return 0;
        }
        ElementWnd_StartRepeat(w, KVEW_REPEATMS);
      }
      ElementWnd_InvalidateElement(w, e, FALSE);
      return 0;
    }
    case WM_MOUSEMOVE:
      // Codes from KVESB_LEFTGRIP up are the grips and the thumb; with the zoom reset part they
      // are the ones that drag.
      if (bar->pressed >= KVESB_LEFTGRIP || bar->pressed == KVESB_ZOOMRESET) Es_Drag(bar, x);
      return 0;
    case WM_LBUTTONUP:
      if (!bar->pressed) return 0;
      if (bar->pressed >= KVESB_LEFTGRIP || bar->pressed == KVESB_ZOOMRESET) Es_Drag(bar, x);
      Es_Release(bar);
      // No hit test ran during the capture, and the parts may have moved under a still pointer. An
      // impossible last point keeps ElementWnd_HitTest from answering with its stored code.
      w->lastPoint = POINT{-1, -1};
      ElementWnd_HitTest(w, x, y);
      return 0;
    default: return 0;
  }
}

void Es_Timer(tKVVIEWELEMENT* e, UINT_PTR) {
  tKVELEMSCROLLBAR* bar = Es_Bar(e);
  tKVELEMENTWND* w = e->window;
  if (!bar->pressed || bar->pressed >= KVESB_LEFTGRIP || bar->pressed == KVESB_ZOOMRESET || !w->window) return;
  // A timer message carries no pointer position, so it is asked for here.
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(w->window, &p);
  // The step repeats only while the pointer stays on the part pressed.
  const LONG y = std::clamp<LONG>(p.y, e->rect.top, e->rect.bottom - 1);
  // Vertical straying is forgiven up to 10 pixels: with the bar's bottom at 200, a pointer at 209
  // still repeats and one at 210 does not.
  if (std::abs(p.y - y) > kEsRepeatTolerance) return;
  // Paging also pauses here once the thumb or its grip arrives under the pointer. The press itself
  // stays, so stepping resumes if the pointer returns to the part.
  if (static_cast<LONG>(ElemScroll_HitTest(bar, p.x, y)) != bar->pressed) return;
  Es_Step(bar, bar->pressed);
}

void Es_Button(HDC dc, RECT r, UINT kind, bool pressed) {
  // Arrows dropped for lack of room have empty rectangles.
  if (r.right <= r.left) return;
  DrawFrameControl(dc, &r, kind == 0 ? DFC_BUTTON : DFC_SCROLL,
                   (kind == 0 ? DFCS_BUTTONPUSH : kind) | (pressed ? DFCS_PUSHED : 0u));
}

void Es_Paint(tKVVIEWELEMENT* e, HDC dc, const RECT*) {
  tKVELEMSCROLLBAR* bar = Es_Bar(e);
  if (e->height <= 0) return;
  const RECT& r = e->rect;
  // The line between the content and the bar.
  RECT line{r.left, r.top, r.right, r.top + 1};
  FillRect(dc, &line, GetSysColorBrush(COLOR_BTNFACE));
  const LONG top = r.top + 1;
  Es_Button(dc, RECT{r.left, top, bar->edges[0], r.bottom}, DFCS_SCROLLLEFT, bar->pressed == KVESB_LEFTARROW);
  Es_Button(dc, RECT{bar->edges[1], top, bar->edges[2], r.bottom}, DFCS_SCROLLRIGHT, bar->pressed == KVESB_RIGHTARROW);
  RECT track{bar->edges[0], top, bar->edges[1], r.bottom};
  FillRect(dc, &track, GetSysColorBrush(COLOR_SCROLLBAR));
  if (bar->pressed == KVESB_PAGELEFT || bar->pressed == KVESB_PAGERIGHT) {
    // Darkens the held page area, from the track's end to the thumb; the thumb is painted over it
    // afterwards.
    const RECT thumb = ElemScroll_ThumbRect(bar);
    RECT held = bar->pressed == KVESB_PAGELEFT ? RECT{track.left, top, thumb.left, r.bottom}
                                                : RECT{thumb.right, top, track.right, r.bottom};
    FillRect(dc, &held, GetSysColorBrush(COLOR_3DDKSHADOW));
  }
  RECT thumb = ElemScroll_ThumbRect(bar);
  thumb.top = top;
  if (thumb.right > thumb.left) {
    FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
    if (!(e->flags & KVESB_NOGRIPS)) {
      const LONG inset = std::min<LONG>((thumb.right - thumb.left - 3) / 2, kEsGripMax);
      for (LONG gx : {thumb.left + inset, thumb.right - inset - 2}) {
        RECT light{gx, thumb.top + 3, gx + 1, thumb.bottom - 3};
        RECT dark{gx + 1, thumb.top + 3, gx + 2, thumb.bottom - 3};
        FillRect(dc, &light, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
        FillRect(dc, &dark, GetSysColorBrush(COLOR_BTNSHADOW));
      }
    }
  }
  if (bar->edges[4] > bar->edges[2]) {
    Es_Button(dc, RECT{bar->edges[2], top, bar->edges[3], r.bottom}, 0, bar->pressed == KVESB_ZOOMOUT);
    RECT reset{bar->edges[3], top, bar->edges[4], r.bottom};
    FillRect(dc, &reset, GetSysColorBrush(COLOR_BTNSHADOW));
    Es_Button(dc, RECT{bar->edges[4], top, bar->edges[5], r.bottom}, 0, bar->pressed == KVESB_ZOOMIN);
    // Minus and plus marks.
    for (int k = 0; k < 2; ++k) {
      const LONG left = k == 0 ? bar->edges[2] : bar->edges[4];
      // Both zoom buttons have the same width, so the first one's half width centres either mark.
      const LONG cx = left + (bar->edges[3] - bar->edges[2]) / 2, cy = (top + r.bottom) / 2;
      RECT h{cx - 3, cy, cx + 4, cy + 1};
      FillRect(dc, &h, GetSysColorBrush(COLOR_BTNTEXT));
      if (k == 1) {
        RECT v{cx, cy - 3, cx + 1, cy + 4};
        FillRect(dc, &v, GetSysColorBrush(COLOR_BTNTEXT));
      }
    }
  }
  if (bar->edges[5] < r.right) {
    RECT corner{bar->edges[5], top, r.right, r.bottom};
    FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
  }
}

}  // namespace

// The entries follow the member order of tKVELEMENTOPS; null slots take the base answer.
const tKVELEMENTOPS g_kvElemScrollBarOps = {
    nullptr, Es_Layout, Es_HitTest, nullptr, Es_Cursor, Es_Input, Es_Paint, Es_Timer, nullptr, nullptr, nullptr, nullptr,
};

DWORD ElemScroll_HitTest(tKVELEMSCROLLBAR* bar, int x, int y) {
  const RECT& r = bar->base.rect;
  if (bar->base.height <= 0 || x < r.left || x >= r.right || y < r.top || y >= r.bottom) return 0;
  // After the left arrow the tests run from right to left, so a part whose two edges coincide is
  // passed over.
  if (x < bar->edges[0]) return KVESB_LEFTARROW;
  if (x >= bar->edges[5]) return KVESB_CORNER;
  if (x >= bar->edges[4]) return KVESB_ZOOMIN;
  if (x >= bar->edges[3]) return KVESB_ZOOMRESET;
  if (x >= bar->edges[2]) return KVESB_ZOOMOUT;
  if (x >= bar->edges[1]) return KVESB_RIGHTARROW;
  const RECT thumb = ElemScroll_ThumbRect(bar);
  const LONG grip = Es_Grip(bar, thumb);
  // Each grip reaches to both sides of its thumb edge. A thumb from 100 to 108 has grip 3: 97 to
  // 102 is the left grip, 103 and 104 the thumb, 105 to 110 the right grip.
  if (x < thumb.left - grip) return KVESB_PAGELEFT;
  if (x >= thumb.right + grip) return KVESB_PAGERIGHT;
  if (x < thumb.left + grip) return KVESB_LEFTGRIP;
  if (x >= thumb.right - grip) return KVESB_RIGHTGRIP;
  return KVESB_THUMB;
}

RECT ElemScroll_ThumbRect(const tKVELEMSCROLLBAR* bar) {
  const tKVELEMENTWND* w = bar->base.window;
  const RECT& r = bar->base.rect;
  const LONG t = bar->extent, x0 = bar->edges[0], L = bar->trackLength;
  // With no extent the thumb fills the track.
  if (t <= 0) return RECT{x0, r.top, bar->edges[1], r.bottom};
  LONG left = x0 + static_cast<LONG>(std::llround(static_cast<double>(w->hOffset) * L / t));
  // The slack keeps the thumb at least 12 wide before clamping, and it is what `trackLength` left
  // out, so a view at the end of the content meets the track's end exactly. With track start 17,
  // length 297, extent 2970, offset 990 and page 594, the thumb runs from 116 to 187.
  LONG right = x0 + static_cast<LONG>(std::llround(static_cast<double>(w->hOffset + w->hPage) * L / t)) + kEsTrackSlack;
  // Reached when the page is larger than the extent or the track is shorter than the slack allows.
  // The left end is then kept at least 8 before the right, unless that would make it negative.
  if (right > bar->edges[1]) {
    right = bar->edges[1];
    left = std::max<LONG>(0, std::min<LONG>(left, right - kEsMinThumbLead));
  }
  return RECT{left, r.top, right, r.bottom};
}
