// The envelope curve control's painting: grid, curves and handles, drawn
// off screen and copied once.
#include <algorithm>
#include <cmath>

#include "platform/gdi.h"
#include "platform/window.h"
#include "tarnk/controls/envcurvectl.h"
#include "tarnk/imageproc/colour.h"

namespace {

// Draws the whole control into a memory bitmap and copies the invalid part to the window.
// EnvCtl_Paint lays down background, grid, focus frame, curves and rubber band in that order, so
// later parts cover earlier ones. Each curve is drawn by EnvDrawCurve, which walks the points from
// left to right, draws a segment to the next point and then the handle over it. Handle colours are
// derived from the curve's colour with saturation and lightness held within limits, so that edges
// can be lighter and darker than the face. The view's area and mapping must be up to date before
// painting.
COLORREF EnvShade(COLORREF c, double satMin, double satMax, double lightMin, double lightMax, int kind) {
  KVRGBA in{GetBValue(c), GetGValue(c), GetRValue(c), 255};
  KVHSL hsl;
  KVRGBA_To_KVHSL(&hsl, &in);
  hsl.saturation = std::clamp(hsl.saturation, satMin, satMax);
  hsl.lightness = std::clamp(hsl.lightness, lightMin, lightMax);
  // Tested after the clamp, so it is true for a colour that reached the upper limit.
  const bool saturated = hsl.saturation >= satMax;
  if (kind > 0) {  // light edge
    // A strong colour needs a bigger step to show an edge. At lightness 0.5 a saturated one goes
    // to 0.7 with saturation 0.6, another only to 0.56.
    if (saturated) hsl.saturation = 0.6, hsl.lightness += 0.2;
    else hsl.lightness += 0.06;
  } else if (kind < 0) {  // dark edge
    // From lightness 0.5 this gives 0.3 for a saturated colour and 0.4 for another.
    hsl.lightness -= saturated ? 0.2 : 0.1;
  }
  hsl.lightness = std::clamp(hsl.lightness, 0.0, 1.0);
  KVRGBA out;
  KVHSL_To_KVRGBA(&out, &hsl);
  return RGB(out.red, out.green, out.blue);
}

// A handle's colours, worked out once per curve per paint.
struct EnvHandleInk {
  // The four brushes belong to this object and live as long as the drawing of one curve.
  HBRUSH face, light, dark, dot;
  explicit EnvHandleInk(COLORREF colour, bool thick)
      : face(CreateSolidBrush(EnvShade(colour, 0.2, 0.8, 0.3, 0.7, 0))),
        light(CreateSolidBrush(EnvShade(colour, 0.2, 0.8, 0.3, 0.7, 1))),
        dark(CreateSolidBrush(EnvShade(colour, 0.2, 0.8, 0.3, 0.7, -1))),
        dot(CreateSolidBrush(thick ? RGB(255, 255, 255) : RGB(255, 255, 0))) {}
  ~EnvHandleInk() {
    DeleteObject(face);
    DeleteObject(light);
    DeleteObject(dark);
    DeleteObject(dot);
  }
  // A copy would delete the same brushes a second time.
  EnvHandleInk(const EnvHandleInk&) = delete;
  EnvHandleInk& operator=(const EnvHandleInk&) = delete;
};

// Fills a rectangle cut to the clip rectangle.
void EnvFill(HDC dc, int l, int t, int r, int b, HBRUSH brush, const RECT& clip) {
  // Cutting the rectangle by hand keeps handles inside the area without a clip region. A rectangle
  // left empty by the cut is not drawn.
  RECT rc{std::max<LONG>(l, clip.left), std::max<LONG>(t, clip.top), std::min<LONG>(r, clip.right),
          std::min<LONG>(b, clip.bottom)};
  if (rc.left < rc.right && rc.top < rc.bottom) FillRect(dc, &rc, brush);
}

// A square handle: face, light top-left and dark bottom-right edges, a dot
// when selected (yellow on thin handles, white on thick).
void EnvHandle(HDC dc, POINT p, int r, const EnvHandleInk& ink, bool selected, const RECT& clip) {
  // Right and bottom are exclusive, so radius 3 gives a square of 6 by 6 pixels, from x - 3 to x +
  // 2.
  const int l = p.x - r, t = p.y - r, rr = p.x + r, b = p.y + r;
  EnvFill(dc, l, t, rr, b, ink.face, clip);
  EnvFill(dc, l, t, rr, t + 1, ink.light, clip);
  EnvFill(dc, l, t, l + 1, b, ink.light, clip);
  // The dark edges come last and so own the top right and bottom left corners they share with the
  // light ones.
  EnvFill(dc, l, b - 1, rr, b, ink.dark, clip);
  EnvFill(dc, rr - 1, t, rr, b, ink.dark, clip);
  if (selected) EnvFill(dc, p.x - 2, p.y - 2, p.x + 2, p.y + 2, ink.dot, clip);
}

// Draws one segment with the pen already selected. The curved shapes only set two control points;
// the common end below adds b as the end point. The examples here use a = (0, 100) and b = (90,
// 10).
void EnvSegment(HDC dc, POINT a, POINT b, LONG kind) {
  POINT c[3] = {};
  switch (kind) {
    case ENVCURVE_HOLD:
      // The value stays level up to the next point and then jumps, so the line runs across first
      // and then up or down.
      MoveToEx(dc, a.x, a.y, nullptr);
      LineTo(dc, b.x, a.y);
      LineTo(dc, b.x, b.y);
      return;
    case ENVCURVE_LINEAR:
      MoveToEx(dc, a.x, a.y, nullptr);
      LineTo(dc, b.x, b.y);
      return;
    case ENVCURVE_SMOOTH:
      // Each control point has the height of its own end, here (30, 100) and (60, 10), so the
      // curve leaves and arrives level.
      c[0] = {a.x + (b.x - a.x) / 3, a.y};
      c[1] = {b.x + (a.x - b.x) / 3, b.y};
      break;
    case ENVCURVE_FAST:
      // Control points (30, 40) and (60, 10): most of the change comes early and the curve arrives
      // level.
      c[0] = {(2 * a.x + b.x) / 3, (a.y + 2 * b.y) / 3};
      c[1] = {(a.x + 2 * b.x) / 3, b.y};
      break;
    case ENVCURVE_SLOW:
      // Control points (30, 100) and (60, 70): the curve starts level and most of the change comes
      // late.
      c[0] = {(2 * a.x + b.x) / 3, a.y};
      c[1] = {(a.x + 2 * b.x) / 3, (2 * a.y + b.y) / 3};
      break;
    case ENVCURVE_SHARP: {
      // Here ax is 28 and by is -85, giving (28, 15) and (62, 95): steep at both ends and flatter
      // in the middle. Cutting toward zero treats rising and falling segments alike.
      LONG ax = static_cast<LONG>(std::trunc((b.x - a.x) * 0.316227766));
      LONG by = static_cast<LONG>(std::trunc((b.y - a.y) * 0.948683298));
      c[0] = {a.x + ax, a.y + by};
      c[1] = {b.x - ax, b.y - by};
      break;
    }
    default: {
      // An unknown kind is still shown, as a straight line in black instead of the curve's colour.
      // A stock pen needs no deleting.
      HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
      MoveToEx(dc, a.x, a.y, nullptr);
      LineTo(dc, b.x, b.y);
      SelectObject(dc, old);
      return;
    }
  }
  c[2] = b;
  MoveToEx(dc, a.x, a.y, nullptr);
  PolyBezierTo(dc, c, 3);
}

void EnvDrawCurve(tKVENVCURVEVIEW* v, tKVENVCURVE* c, LONG index, HDC dc) {
  const bool thick = index == v->highlighted;
  HPEN pen = CreatePen(PS_SOLID, thick ? 2 : 1, c->colour);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  const RECT& a = v->area;
  const LONG n = EnvCurve_Count(c);
  const int r = thick ? 4 : 3;
  const EnvHandleInk ink(c->colour, thick);
  for (LONG i = 0; i < n; ++i) {
    POINT p = EnvCtl_PointToPixel(v, c, i);
    // Points are in order of position, so nothing further on can be visible. The segment leading
    // here was drawn in the step before.
    if (p.x > a.right) break;
    if (i + 1 < n) {
      POINT q = EnvCtl_PointToPixel(v, c, i + 1);
      // The segment ends left of the area, so this point's handle is out of sight too.
      if (q.x < a.left) continue;
      EnvSegment(dc, p, q, EnvCurve_Points(c)[i].curve);
    } else if (p.x < a.right) {
      // After the last point the value holds, shown as a level line to the right edge.
      MoveToEx(dc, p.x, p.y, nullptr);
      LineTo(dc, a.right, p.y);
    }
    // Uses the larger radius, 4, for both sizes, so a handle partly inside the area is still
    // drawn; EnvFill cuts off the rest.
    if (p.x + 4 >= a.left) EnvHandle(dc, p, r, ink, EnvCtl_IsSelected(v, c, index, i), a);
    if (EnvCurve_Points(c)[i].position >= v->start + v->span) break;
  }
  // A pen must not be deleted while it is selected in a device context.
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

}  // namespace

void EnvCtl_GridLines(HDC dc, const RECT& r, LONG divisions, DWORD style, bool horizontal) {
  const int lo = horizontal ? r.top : r.left, hi = horizontal ? r.bottom : r.right;
  auto line = [&](int at) {
    if (horizontal) {
      MoveToEx(dc, r.left, at, nullptr);
      LineTo(dc, r.right, at);
    } else {
      MoveToEx(dc, at, r.top, nullptr);
      LineTo(dc, at, r.bottom);
    }
  };
  // A count below 1 asks for the standard grid: a middle line and, unless the style wants only
  // that, the quarter lines. For a height of 200 these lie at 100, 50 and 150.
  if (divisions < 1) {
    line(lo + (hi - lo) / 2);
    if ((style & KVECS_GRIDMASK) != KVECS_CENTERONLY) {
      line(lo + (hi - lo) / 4);
      line(lo + 3 * (hi - lo) / 4);
    }
    return;
  }
  // The position is kept as a fraction and rounded for each line, so the error does not add up.
  // For 100 pixels and 3 divisions the lines are at 0, 33, 67 and 100.
  double at = lo, step = static_cast<double>(hi - lo) / divisions;
  for (LONG k = 0; k <= divisions; ++k, at += step) line(static_cast<int>(std::trunc(at + 0.5)));
}

void EnvCtl_Paint(tKVENVCURVECTL* ctl, HDC target, const RECT* paint, BOOL erase) {
  const RECT client = ctl->client;
  const int w = client.right - client.left, h = client.bottom - client.top;
  HDC dc = target;
  HDC mem = CreateCompatibleDC(target);
  // At least 1 by 1, as the client area may be empty. If the bitmap cannot be made, everything is
  // drawn straight to the target instead.
  HBITMAP bitmap = mem ? CreateCompatibleBitmap(target, std::max(w, 1), std::max(h, 1)) : nullptr;
  HGDIOBJ oldBitmap = nullptr;
  if (bitmap) {
    oldBitmap = SelectObject(mem, bitmap);
    dc = mem;
  }
  if (ctl->background) {
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, ctl->background);
    BITMAP bm{};
    GetObjectW(ctl->background, sizeof bm, &bm);
    StretchBlt(dc, 0, 0, w, h, src, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);
  } else if (erase || dc != target) {
    // A new bitmap has undefined contents, so it must be filled whatever the erase flag says.
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  }
  const DWORD style = static_cast<DWORD>(GetWindowLongW(ctl->window, GWL_STYLE));
  if ((style & KVECS_GRIDMASK) != KVECS_NOGRID) {
    HPEN grid = CreatePen(PS_SOLID, 1, ctl->gridColour);
    HGDIOBJ old = SelectObject(dc, grid);
    EnvCtl_GridLines(dc, client, ctl->hDivisions, style, true);
    EnvCtl_GridLines(dc, client, ctl->vDivisions, style, false);
    SelectObject(dc, old);
    DeleteObject(grid);
  }
  // The window code toggles this same frame on focus changes, so a repaint has to put it back for
  // that toggling to stay in step.
  if (GetFocus() == ctl->window) DrawFocusRect(dc, &client);
  tKVENVCURVEVIEW& v = ctl->view;
  const LONG count = v.curves ? v.curves->count : 0;
  const LONG last = count - 1;
  for (LONG k = 0; k < count; ++k) {
    // The highlighted curve swaps with the last so that it is drawn on top.
    LONG index = k == v.highlighted ? last : k == last ? v.highlighted : k;
    tKVENVCURVE* c = EnvCtl_Curve(&v, index);
    if (!c || !c->points || (c->flags & KVENVCURVE_LOCKED)) continue;
    EnvDrawCurve(&v, c, index, dc);
  }
  const tKVENVCURVEDRAG* d = v.drag;
  // A press sets the corner's x to -1, so no band shows until the mouse has moved.
  if (d && (d->mode & KVECD_BAND) && d->bandCorner.x >= 0) {
    // With the context's default black pen this mode inverts what lies below, so the band shows on
    // light and dark parts alike.
    int oldRop = SetROP2(dc, R2_NOTXORPEN);
    auto cx = [&](LONG x) { return std::clamp<LONG>(x, client.left, client.right - 1); };
    auto cy = [&](LONG y) { return std::clamp<LONG>(y, client.top, client.bottom - 1); };
    POINT box[5] = {{cx(d->anchor.x), cy(d->anchor.y)}, {cx(d->bandCorner.x), cy(d->anchor.y)},
                    {cx(d->bandCorner.x), cy(d->bandCorner.y)}, {cx(d->anchor.x), cy(d->bandCorner.y)},
                    {cx(d->anchor.x), cy(d->anchor.y)}};
    Polyline(dc, box, 5);
    SetROP2(dc, oldRop);
  }
  if (bitmap) {
    // Everything was drawn, but only the invalid rectangle is copied.
    BitBlt(target, paint->left, paint->top, paint->right - paint->left, paint->bottom - paint->top, mem, paint->left,
           paint->top, SRCCOPY);
    SelectObject(mem, oldBitmap);
    DeleteObject(bitmap);
  }
  if (mem) DeleteDC(mem);
}
