// DrawEdge, DrawFrameControl and DrawFocusRect in the classic look.
#include "platform/gdi/edge.h"

#include <algorithm>

#include "platform/gdi/dc.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/syscolor.h"

namespace {

struct Pair {
  int lt, rb;  // system colours of the top-left and bottom-right lines
};

// Draws a one-pixel frame on the chosen sides and shrinks r by it, so a second call nests inside
// the first. r stays in the DC's coordinates; the offsets are added only for filling.
void Border(GdiDc& d, RECT& r, UINT sides, COLORREF lt, COLORREF rb) {
  GdiInk a = GdiSolidInk(d, lt), b = GdiSolidInk(d, rb);
  int l = r.left + d.dx(), t = r.top + d.dy(), rr = r.right + d.dx(), bb = r.bottom + d.dy();
  // Top and left first; bottom and right over them, taking the corners
  // (where there is no bottom or right line, the others run to the end).
  int topEnd = (sides & BF_RIGHT) ? rr - 1 : rr, leftEnd = (sides & BF_BOTTOM) ? bb - 1 : bb;
  // For a 10 by 10 rectangle with all sides, the top line covers x 0 to 8 and the right line takes
  // x 9 over the full height.
  if (sides & BF_TOP) GdiFillRect(d, l, t, topEnd, t + 1, a, R2_COPYPEN);
  if (sides & BF_LEFT) GdiFillRect(d, l, t, l + 1, leftEnd, a, R2_COPYPEN);
  if (sides & BF_BOTTOM) GdiFillRect(d, l, bb - 1, rr, bb, b, R2_COPYPEN);
  if (sides & BF_RIGHT) GdiFillRect(d, rr - 1, t, rr, bb, b, R2_COPYPEN);
  // Only sides that were asked for move: all four turn (0, 0, 10, 10) into (1, 1, 9, 9).
  if (sides & BF_TOP) ++r.top;
  if (sides & BF_LEFT) ++r.left;
  if (sides & BF_BOTTOM) --r.bottom;
  if (sides & BF_RIGHT) --r.right;
}

void Diagonal(GdiDc& d, const RECT& r, UINT flags, COLORREF c) {
  // A line between the corners the flags name, one pixel per row.
  int w = r.right - r.left, h = r.bottom - r.top, n = std::min(w, h);
  // BF_RIGHT with BF_TOP climbs from the bottom-left corner; without BF_TOP the line falls from
  // the top-left. It runs at 45 degrees for the shorter side only, so a 20 by 10 rectangle gets 10
  // pixels. An empty rectangle gets none.
  bool toRight = (flags & BF_RIGHT) != 0, toTop = (flags & BF_TOP) != 0;
  uint32_t v = GdiDeviceColour(d, c);
  for (int i = 0; i < n; ++i) {
    int x = toRight ? r.left + i : r.right - 1 - i;
    int y = toTop ? r.bottom - 1 - i : r.top + i;
    GdiPlot(d, x + d.dx(), y + d.dy(), v, R2_COPYPEN);
  }
}

COLORREF Sys(int i) { return GetSysColor(i); }

// Centres a pattern in r and plots its '#' cells, leaving the rest of the surface as it was.
// Nothing is scaled or cut to r, so a rectangle smaller than the pattern is overrun. A 7-wide
// pattern in a 16-wide rectangle starts 4 pixels in; dx and dy then nudge it.
void Glyph(GdiDc& d, const RECT& r, const char* const* rows, int h, COLORREF c, int dx = 0, int dy = 0) {
  int w = static_cast<int>(std::char_traits<char>::length(rows[0]));
  int x0 = r.left + (r.right - r.left - w) / 2 + dx, y0 = r.top + (r.bottom - r.top - h) / 2 + dy;
  uint32_t v = GdiDeviceColour(d, c);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (rows[y][x] == '#') GdiPlot(d, x0 + x + d.dx(), y0 + y + d.dy(), v, R2_COPYPEN);
}

// Glyph takes the width from the first row, so all rows of a pattern must be equally long. The row
// count is passed by hand at each call and must change along with the pattern.
const char* const kArrowUp[] = {"...#...", "..###..", ".#####.", "#######"};
const char* const kArrowDown[] = {"#######", ".#####.", "..###..", "...#..."};
const char* const kArrowLeft[] = {"...#", "..##", ".###", "####", ".###", "..##", "...#"};
const char* const kArrowRight[] = {"#...", "##..", "###.", "####", "###.", "##..", "#..."};
const char* const kCheck[] = {"......#", ".....##", "#...###", "##.###.", "#####..", ".###...", "..#...."};
const char* const kClose[] = {"##....##", ".##..##.", "..####..", "...##...", "..####..", ".##..##.", "##....##"};
// The blank rows count towards the height, so centring leaves the bar low in the button.
const char* const kMin[] = {"......", "......", "......", "......", "......", "######", "######"};
const char* const kMax[] = {"#########", "#########", "#.......#", "#.......#", "#.......#", "#.......#", "#########"};
const char* const kBullet[] = {".##.", "####", "####", ".##."};

}  // namespace

extern "C" {

BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !rect) return FALSE;
  d->log("DrawEdge", {rect->left, rect->top, rect->right, rect->bottom, static_cast<LONG>(edge), static_cast<LONG>(flags)});
  // Borders shrink this copy; the caller's rectangle changes only with BF_ADJUST.
  RECT r = *rect;
  UINT sides = flags & BF_RECT;
  if (flags & BF_DIAGONAL) {
    UINT outer = edge & BDR_OUTER;
    Diagonal(*d, r, flags, Sys(outer & BDR_RAISEDOUTER ? COLOR_3DDKSHADOW : COLOR_3DHILIGHT));
    return TRUE;
  }
  UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
  bool soft = flags & BF_SOFT;
  if (flags & BF_MONO) {
    if (outer) Border(*d, r, sides, Sys(COLOR_WINDOWFRAME), Sys(COLOR_WINDOWFRAME));
    if (inner) Border(*d, r, sides, Sys(COLOR_WINDOW), Sys(COLOR_WINDOW));
  } else if (flags & BF_FLAT) {
    if (outer) Border(*d, r, sides, Sys(COLOR_3DSHADOW), Sys(COLOR_3DSHADOW));
    if (inner) Border(*d, r, sides, Sys(COLOR_3DFACE), Sys(COLOR_3DFACE));
  } else {
    // Outer and inner line colours of each kind of border.
    Pair o{}, i{};
    bool haveOuter = true, haveInner = true;
    // BDR_OUTER and BDR_INNER are both bits of their group together, so they need cases of their
    // own beside the raised and sunken ones. BF_SOFT swaps the top-left colours between the outer
    // and inner lines: a raised edge normally has 3DLIGHT outside and 3DHILIGHT inside, and a soft
    // one the reverse. The bottom-right colours stay the same.
    switch (outer) {
      case BDR_RAISEDOUTER: o = Pair{soft ? COLOR_3DHILIGHT : COLOR_3DLIGHT, COLOR_3DDKSHADOW}; break;
      case BDR_SUNKENOUTER: o = Pair{soft ? COLOR_3DDKSHADOW : COLOR_3DSHADOW, COLOR_3DHILIGHT}; break;
      case BDR_OUTER: o = Pair{COLOR_3DSHADOW, COLOR_3DDKSHADOW}; break;
      default: haveOuter = false;
    }
    switch (inner) {
      case BDR_RAISEDINNER: i = Pair{soft ? COLOR_3DLIGHT : COLOR_3DHILIGHT, COLOR_3DSHADOW}; break;
      case BDR_SUNKENINNER: i = Pair{soft ? COLOR_3DSHADOW : COLOR_3DDKSHADOW, COLOR_3DLIGHT}; break;
      case BDR_INNER: i = Pair{COLOR_3DLIGHT, COLOR_3DHILIGHT}; break;
      default: haveInner = false;
    }
    // The outer border must come first, since the inner one is drawn in the rectangle it leaves.
    if (haveOuter) Border(*d, r, sides, Sys(o.lt), Sys(o.rb));
    if (haveInner) Border(*d, r, sides, Sys(i.lt), Sys(i.rb));
  }
  // Fills only what the borders left: a 20 by 20 rectangle with both borders on all sides has a 16
  // by 16 middle.
  if (flags & BF_MIDDLE) {
    GdiInk face = GdiSolidInk(*d, Sys((flags & (BF_MONO | BF_FLAT)) ? COLOR_WINDOW : COLOR_3DFACE));
    GdiFillRect(*d, r.left + d->dx(), r.top + d->dy(), r.right + d->dx(), r.bottom + d->dy(), face, R2_COPYPEN);
  }
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !rect) return FALSE;
  d->log("DrawFocusRect", {rect->left, rect->top, rect->right, rect->bottom});
  int l = rect->left + d->dx(), t = rect->top + d->dy(), r = rect->right + d->dx(), b = rect->bottom + d->dy();
  if (r <= l || b <= t) return TRUE;
  // Every other pixel of the frame is inverted, so drawing it again erases it.
  auto dot = [&](int x, int y) {
    // The parity uses coordinates with the DC's offsets added, so a second call erases the first
    // only if the rectangle and the offsets are unchanged.
    if (((x + y) & 1) == 0) GdiPlot(*d, x, y, 0, R2_NOT);
  };
  for (int x = l; x < r; ++x) {
    dot(x, t);
    // In a frame one row high the top and bottom are the same pixels; inverting them twice would
    // cancel them out.
    if (b - 1 > t) dot(x, b - 1);
  }
  // The corner pixels were already handled by the rows, so the columns leave them out; a second
  // inversion would undo them.
  for (int y = t + 1; y < b - 1; ++y) {
    dot(l, y);
    if (r - 1 > l) dot(r - 1, y);
  }
  return TRUE;
}

// Each control type works on the copy r: the button helper and the check box shrink it to their
// interior, and the glyph is then centred in what is left.
BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !rect) return FALSE;
  d->log("DrawFrameControl", {rect->left, rect->top, rect->right, rect->bottom, static_cast<LONG>(type),
                              static_cast<LONG>(state)});
  RECT r = *rect;
  bool pushed = state & DFCS_PUSHED, inactive = state & DFCS_INACTIVE;
  // DFCS_FLAT wins when both flags are given.
  UINT flat = (state & DFCS_FLAT) ? BF_FLAT : (state & DFCS_MONO) ? BF_MONO : 0;
  COLORREF ink = Sys(inactive ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
  // A pushed button moves its glyph one pixel right and down.
  int shift = pushed ? 1 : 0;
  auto button = [&] {
    // BF_ADJUST makes r the interior, two pixels in on each side, which the fills and glyphs after
    // this call rely on.
    DrawEdge(dc, &r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST | BF_SOFT | flat);
  };
  switch (type) {
    case DFC_BUTTON: {
      UINT kind = state & 0xFF;
      // The order of tests matters: DFCS_BUTTONCHECK is 0 and can't be tested for, so the check
      // box is whatever is neither a push button nor a radio button.
      if (kind & DFCS_BUTTONPUSH) {
        button();
        if (state & DFCS_CHECKED) {
          GdiInk face = GdiSolidInk(*d, Sys(COLOR_3DHILIGHT));
          GdiFillRect(*d, r.left + d->dx(), r.top + d->dy(), r.right + d->dx(), r.bottom + d->dy(), face, R2_COPYPEN);
        }
        break;
      }
      if (kind & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE | DFCS_BUTTONRADIOMASK)) {
        // A sunken circle with a dot when checked.
        int size = std::min(r.right - r.left, r.bottom - r.top);
        // The circle needs a square, taken at the top-left of a rectangle that is wider or taller.
        RECT c{r.left, r.top, r.left + size, r.top + size};
        auto ellipse = [&](int inset, COLORREF col) {
          auto spans = GdiEllipseSpans(c.left + inset + d->dx(), c.top + inset + d->dy(), c.right - inset + d->dx(),
                                       c.bottom - inset + d->dy());
          GdiFillSpans(*d, spans, GdiSolidInk(*d, col), R2_COPYPEN);
        };
        // Filled discs laid over one another, largest first, so each of the two outer ones shows
        // as a one-pixel ring.
        ellipse(0, Sys(COLOR_3DSHADOW));
        ellipse(1, Sys(COLOR_3DDKSHADOW));
        ellipse(2, Sys(pushed || inactive ? COLOR_3DFACE : COLOR_WINDOW));
        // With a size of 13 the inset is 4, which leaves a dot 5 pixels across.
        if (state & DFCS_CHECKED) ellipse(size / 3, ink);
        break;
      }
      // Check box: sunken square, window colour inside, a tick when checked.
      DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST | flat);
      GdiInk well = GdiSolidInk(*d, Sys(pushed || inactive ? COLOR_3DFACE : COLOR_WINDOW));
      // r is already inside the sunken edge: a 13 by 13 box leaves a 9 by 9 well, where the 7 by 7
      // tick sits one pixel in.
      GdiFillRect(*d, r.left + d->dx(), r.top + d->dy(), r.right + d->dx(), r.bottom + d->dy(), well, R2_COPYPEN);
      if (state & DFCS_CHECKED) Glyph(*d, r, kCheck, 7, (kind & DFCS_BUTTON3STATE) ? Sys(COLOR_3DSHADOW) : ink);
      break;
    }
    case DFC_SCROLL: {
      UINT kind = state & 0xFF;
      if (kind == DFCS_SCROLLSIZEGRIP) {
        // The size grip: three ridges across the bottom-right corner, each a
        // highlight line above two shadow lines, on the face.
        GdiFillRect(*d, r.left + d->dx(), r.top + d->dy(), r.right + d->dx(), r.bottom + d->dy(),
                    GdiSolidInk(*d, Sys(COLOR_3DFACE)), R2_COPYPEN);
        GdiInk light = GdiSolidInk(*d, Sys(COLOR_3DHILIGHT)), dark = GdiSolidInk(*d, Sys(COLOR_3DSHADOW));
        const int reach = std::min<int>(12, std::min(r.right - r.left, r.bottom - r.top));
        for (int y = r.bottom - reach; y < r.bottom; ++y)
          for (int x = r.right - reach; x < r.right; ++x) {
            // Steps away from the bottom-right corner, counted across plus up; equal values form a
            // diagonal, and the limit below cuts the square to a triangle.
            const int from = (r.right - 1 - x) + (r.bottom - 1 - y);
            if (from >= reach) continue;
            // With a reach of 12, diagonal 0 is a gap, 1 and 2 are shadow and 3 is highlight,
            // repeated up to 11 for three ridges. A smaller rectangle shows fewer of them.
            const int phase = from % 4;
            if (phase == 0) continue;
            GdiFillRect(*d, x + d->dx(), y + d->dy(), x + 1 + d->dx(), y + 1 + d->dy(), phase == 3 ? light : dark,
                        R2_COPYPEN);
          }
        break;
      }
      button();
      // A kind that matches none of these leaves the button without a glyph.
      if (kind == DFCS_SCROLLUP) Glyph(*d, r, kArrowUp, 4, ink, shift, shift);
      else if (kind == DFCS_SCROLLDOWN || kind == DFCS_SCROLLCOMBOBOX) Glyph(*d, r, kArrowDown, 4, ink, shift, shift);
      else if (kind == DFCS_SCROLLLEFT) Glyph(*d, r, kArrowLeft, 7, ink, shift, shift);
      else if (kind == DFCS_SCROLLRIGHT) Glyph(*d, r, kArrowRight, 7, ink, shift, shift);
      break;
    }
    case DFC_CAPTION: {
      button();
      UINT kind = state & 0xFF;
      if (kind == DFCS_CAPTIONCLOSE) Glyph(*d, r, kClose, 7, ink, shift, shift);
      else if (kind == DFCS_CAPTIONMIN) Glyph(*d, r, kMin, 7, ink, shift, shift);
      else Glyph(*d, r, kMax, 7, ink, shift, shift);
      break;
    }
    case DFC_MENU: {
      UINT kind = state & 0xFF;
      // Menu marks are plotted in black straight onto what is already there; no edge or background
      // is drawn.
      if (kind == DFCS_MENUCHECK) Glyph(*d, r, kCheck, 7, 0);
      else if (kind == DFCS_MENUBULLET) Glyph(*d, r, kBullet, 4, 0);
      else Glyph(*d, r, kArrowRight, 7, 0);
      break;
    }
    // An unknown type returns before anything is drawn or the caller's rectangle is changed.
    default: return FALSE;
  }
  // Radio buttons, the size grip and menu marks never shrink r, so for them the rectangle comes
  // back unchanged.
  if (state & DFCS_ADJUSTRECT) *rect = r;
  return TRUE;
}

}  // extern "C"
