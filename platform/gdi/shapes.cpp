// Rectangles, ellipses, rounded rectangles and polygons: brush inside, pen
// outline, with the Win32 rules (right and bottom edges exclusive; a null
// pen leaves the figure one pixel smaller; PS_INSIDEFRAME keeps wide pens
// inside the bounds).
#include "platform/gdi/shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/gdi/colour.h"
#include "platform/gdi/lines.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/syscolor.h"

namespace {

using Spans = std::vector<GdiRegionData::Span>;
using SpanFn = Spans (*)(int, int, int, int, int, int);

// One span per row; the last two parameters are unused and only make the signature fit SpanFn.
Spans RectSpans(int l, int t, int r, int b, int, int) {
  Spans s;
  for (int y = t; y < b; ++y) s.push_back({y, l, r});
  return s;
}
Spans EllSpans(int l, int t, int r, int b, int, int) { return GdiEllipseSpans(l, t, r, b); }
Spans RoundSpans(int l, int t, int r, int b, int w, int h) { return GdiRoundRectSpans(l, t, r, b, w, h); }

// Draws a closed figure given in device coordinates.
void Figure(GdiDc& d, int l, int t, int r, int b, SpanFn spans, int cw, int ch, bool rectOutline) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  GdiPenInfo pen = GdiCurrentPen(d);
  GdiInk brush = GdiCurrentBrushInk(d);
  if (pen.ink.none) {
    // Without a pen the last column and row are dropped: a box from 0 to 10 fills pixels 0 to 8.
    GdiFillSpans(d, spans(l, t, r - 1, b - 1, cw, ch), brush, d.s.rop2);
    return;
  }
  int w = pen.width;
  // The brush stops one pixel inside the frame, so it does not touch the outline's pixels, where a
  // mix mode such as XOR would otherwise act twice.
  if (w == 1 && rectOutline) {
    // The frame is a closed 1-pixel path, so styled pens run round it.
    GdiFillRect(d, l + 1, t + 1, r - 1, b - 1, brush, d.s.rop2);
    if (r - l < 1 || b - t < 1) return;
    // The corners lie on the last covered pixels, r - 1 and b - 1, because the path names pixels
    // and not exclusive edges.
    std::vector<POINT> path{{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}, {l, t}};
    // styleStep lives in the DC, so it is reset to keep earlier strokes from shifting this
    // outline's pattern.
    d.styleStep = 0;
    GdiStrokeDevice(d, path, true);
    return;
  }
  int ol = l, ot = t, orr = r, ob = b;
  // A wide pen is centred on the edge pixels. With l = 10, r = 20 and w = 3, o is 1 and the outer
  // box runs from 9 to 21: the pen covers columns 9 to 11 on the left and 18 to 20 on the right,
  // around edge pixels 10 and 19.
  if (!pen.insideFrame && w > 1) {
    int o = w / 2;
    ol = l - o, ot = t - o, orr = r - 1 - o + w, ob = b - 1 - o + w;
  }
  GdiRegionData outer = GdiRegionData::FromSpans(spans(ol, ot, orr, ob, cw, ch));
  GdiRegionData inner;
  // The inside exists only if the box is wider and higher than two pen widths; otherwise inner
  // stays empty and the pen covers the whole figure. The corner ellipse shrinks by the pen on both
  // sides, but not below zero.
  if (orr - ol > 2 * w && ob - ot > 2 * w)
    inner = GdiRegionData::FromSpans(spans(ol + w, ot + w, orr - w, ob - w, std::max(0, cw - 2 * w), std::max(0, ch - 2 * w)));
  // Brush and pen get regions that share no pixel, so the mix mode acts once on each.
  GdiFillRegion(d, inner, brush, d.s.rop2);
  GdiFillRegion(d, GdiRegionData::Combine(outer, inner, RGN_DIFF), pen.ink, d.s.rop2);
}

// Works on a copy, so moving it to device coordinates leaves the region object itself unchanged.
// An empty result can also come from a valid empty region, so callers must test ok to detect a bad
// handle.
GdiRegionData DeviceRegion(GdiDc& d, HRGN rgn, bool* ok) {
  GdiRegionData* r = GdiRegionOf(rgn);
  *ok = r != nullptr;
  if (!r) return {};
  GdiRegionData out = *r;
  out.offset(d.dx(), d.dy());
  return out;
}

// The points of an arc in device coordinates (see Pie and Arc): the
// outline keeps inside the bounds as an ellipse's does, a chord of about two
// pixels keeps the curve smooth.
std::vector<POINT> ArcPoints(GdiDc& d, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  // Centre and radii are measured between pixel centres: l = 0 and r = 10 give cx = 4.5 and rx =
  // 4.5, so the points span columns 0 to 9.
  const double cx = (l + r - 1) / 2.0, cy = (t + b - 1) / 2.0;
  const double rx = std::max(0.0, (r - l - 1) / 2.0), ry = std::max(0.0, (b - t - 1) / 2.0);
  // Device y grows downwards, so it is subtracted from cy to make the angles run counterclockwise.
  const double from = std::atan2(cy - ys, xs - cx), to = std::atan2(cy - ye, xe - cx);
  // The arc runs counterclockwise from start to end, so the sweep must be positive: from 90 to 0
  // degrees gives -90, which becomes 270. Equal directions give a full turn, the whole ellipse.
  double sweep = to - from;
  while (sweep <= 0.0) sweep += 2.0 * std::numbers::pi;
  // The larger radius gives an upper estimate of the length. A full turn at radius 50 is about 314
  // pixels, hence 158 segments.
  const double length = sweep * std::max(rx, ry);
  const int segments = std::clamp(static_cast<int>(std::ceil(length / 2.0)), 1, 8192);
  std::vector<POINT> pts;
  // The loop adds segments + 1 points; the spare place takes the centre that Pie inserts in front.
  pts.reserve(static_cast<size_t>(segments) + 2);
  for (int i = 0; i <= segments; ++i) {
    const double a = from + sweep * i / segments;
    // The origin is added after rounding, so moving it shifts the arc without changing its shape.
    pts.push_back(POINT{static_cast<LONG>(std::lround(cx + rx * std::cos(a))) + d.dx(),
                        static_cast<LONG>(std::lround(cy - ry * std::sin(a))) + d.dy()});
  }
  return pts;
}

}  // namespace

extern "C" {

BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return FALSE;
  d->log("Pie", {left, top, right, bottom, xs, ys, xe, ye});
  if (right == left || bottom == top) return TRUE;
  std::vector<POINT> ring = ArcPoints(*d, left, top, right, bottom, xs, ys, xe, ye);
  // The centre goes first, so the polygon runs from it to the arc's start, along the arc and back.
  ring.insert(ring.begin(), POINT{static_cast<LONG>((left + right - 1) / 2) + d->dx(),
                                  static_cast<LONG>((top + bottom - 1) / 2) + d->dy()});
  const int count = static_cast<int>(ring.size());
  GdiFillSpans(*d, GdiPolygonSpans(ring.data(), &count, 1, WINDING), GdiCurrentBrushInk(*d), d->s.rop2);
  // The closing point is added only for the stroke; the fill above took the ring without it.
  ring.push_back(ring.front());
  d->styleStep = 0;
  GdiStrokeDevice(*d, ring, true);
  return TRUE;
}

BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return FALSE;
  d->log("Arc", {left, top, right, bottom, xs, ys, xe, ye});
  if (right == left || bottom == top) return TRUE;
  d->styleStep = 0;
  // An arc is stroked as an open path, with no closing line and no brush.
  GdiStrokeDevice(*d, ArcPoints(*d, left, top, right, bottom, xs, ys, xe, ye), false);
  return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return FALSE;
  d->log("Rectangle", {left, top, right, bottom});
  // The final true lets a 1-pixel pen be stroked as a path; RoundRect and Ellipse pass false, so
  // their outline is always filled as the ring between two shapes.
  Figure(*d, left + d->dx(), top + d->dy(), right + d->dx(), bottom + d->dy(), RectSpans, 0, 0, true);
  return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int w, int h) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return FALSE;
  d->log("RoundRect", {left, top, right, bottom, w, h});
  Figure(*d, left + d->dx(), top + d->dy(), right + d->dx(), bottom + d->dy(), RoundSpans, w, h, false);
  return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return FALSE;
  d->log("Ellipse", {left, top, right, bottom});
  Figure(*d, left + d->dx(), top + d->dy(), right + d->dx(), bottom + d->dy(), EllSpans, 0, 0, false);
  return TRUE;
}

BOOL PolyPolygon(HDC dc, const POINT* pts, const INT* counts, int polys) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !pts || !counts || polys <= 0) return FALSE;
  int total = 0;
  for (int i = 0; i < polys; ++i) {
    // All counts are checked before anything is drawn, so a bad one leaves the surface untouched.
    if (counts[i] < 2) return FALSE;
    total += counts[i];
  }
  std::vector<POINT> dev(pts, pts + total);
  for (POINT& p : dev) p.x += d->dx(), p.y += d->dy();
  if (d->record) {
    d->log("Polygon", {});
    // The points are recorded flat as x, y pairs in the caller's coordinates, in the entry at the
    // back of the record.
    for (int i = 0; i < total; ++i) d->record->back().args.push_back(pts[i].x), d->record->back().args.push_back(pts[i].y);
  }
  // All rings are filled in one call, so the fill mode applies across them: under ALTERNATE, a
  // ring inside another leaves a hole.
  GdiFillSpans(*d, GdiPolygonSpans(dev.data(), counts, polys, d->s.polyFillMode), GdiCurrentBrushInk(*d), d->s.rop2);
  const POINT* p = dev.data();
  for (int i = 0; i < polys; ++i) {
    std::vector<POINT> ring(p, p + counts[i]);
    ring.push_back(p[0]);
    // Each ring starts the pen's pattern afresh.
    d->styleStep = 0;
    GdiStrokeDevice(*d, ring, true);
    p += counts[i];
  }
  return TRUE;
}

BOOL Polygon(HDC dc, const POINT* pts, int count) { return PolyPolygon(dc, pts, &count, 1); }

int FillRect(HDC dc, const RECT* r, HBRUSH brush) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !r) return 0;
  d->log("FillRect", {r->left, r->top, r->right, r->bottom});
  GdiInk ink = GdiBrushInk(*d, GdiResolveBrush(brush));
  // R2_COPYPEN makes the fill independent of the DC's own mix mode, unlike Rectangle.
  GdiFillRect(*d, r->left + d->dx(), r->top + d->dy(), r->right + d->dx(), r->bottom + d->dy(), ink, R2_COPYPEN);
  return 1;
}

int FrameRect(HDC dc, const RECT* r, HBRUSH brush) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !r) return 0;
  d->log("FrameRect", {r->left, r->top, r->right, r->bottom});
  // An empty rectangle counts as success with nothing drawn.
  if (r->right <= r->left || r->bottom <= r->top) return 1;
  GdiInk ink = GdiBrushInk(*d, GdiResolveBrush(brush));
  int l = r->left + d->dx(), t = r->top + d->dy(), rr = r->right + d->dx(), b = r->bottom + d->dy();
  // The frame is the rectangle less itself shrunk by one pixel: 10 x 10 less 8 x 8 leaves 36
  // pixels.
  GdiRegionData frame = GdiRegionData::Combine(GdiRegionData::FromRect(l, t, rr, b),
                                               GdiRegionData::FromRect(l + 1, t + 1, rr - 1, b - 1), RGN_DIFF);
  GdiFillRegion(*d, frame, ink, R2_COPYPEN);
  return 1;
}

BOOL InvertRect(HDC dc, const RECT* r) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !r) return FALSE;
  d->log("InvertRect", {r->left, r->top, r->right, r->bottom});
  // R2_NOT depends only on the destination, so a default ink is enough.
  GdiInk none;
  GdiFillRect(*d, r->left + d->dx(), r->top + d->dy(), r->right + d->dx(), r->bottom + d->dy(), none, R2_NOT);
  return TRUE;
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return FALSE;
  d->log("PatBlt", {x, y, w, h, static_cast<LONG>(rop)});
  // There is no source here, so operations that need one are refused, though the call has been
  // logged by then.
  if (GdiRopUsesSource(rop)) return FALSE;
  // Negative sizes extend left or up: x = 10 and w = -4 cover columns 6 to 9.
  int l = x, t = y, r = x + w, b = y + h;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  GdiPatFill(*d, l + d->dx(), t + d->dy(), r + d->dx(), b + d->dy(), GdiCurrentBrushInk(*d), rop);
  return TRUE;
}

BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush) {
  GdiDc* d = GdiDcOf(dc);
  bool ok = false;
  if (!d) return FALSE;
  GdiRegionData r = DeviceRegion(*d, rgn, &ok);
  if (!ok) return FALSE;
  d->log("FillRgn", {});
  GdiFillRegion(*d, r, GdiBrushInk(*d, GdiResolveBrush(brush)), R2_COPYPEN);
  return TRUE;
}

BOOL PaintRgn(HDC dc, HRGN rgn) {
  GdiDc* d = GdiDcOf(dc);
  bool ok = false;
  if (!d) return FALSE;
  GdiRegionData r = DeviceRegion(*d, rgn, &ok);
  if (!ok) return FALSE;
  d->log("PaintRgn", {});
  // Uses the DC's current brush and mix mode, where FillRgn takes a brush and always copies.
  GdiFillRegion(*d, r, GdiCurrentBrushInk(*d), d->s.rop2);
  return TRUE;
}

BOOL FrameRgn(HDC dc, HRGN rgn, HBRUSH brush, int w, int h) {
  GdiDc* d = GdiDcOf(dc);
  bool ok = false;
  if (!d) return FALSE;
  GdiRegionData r = DeviceRegion(*d, rgn, &ok);
  if (!ok) return FALSE;
  d->log("FrameRgn", {w, h});
  // The inside is what stays covered when the region moves w or h any way.
  GdiRegionData inner = r;
  // For a 10 x 10 region at 0 with w = 2 and h = 1, the shifts leave columns 2 to 7 and rows 1 to
  // 8 as the inside, so the frame is 2 pixels wide at the sides and 1 at top and bottom.
  const int moves[4][2] = {{w, 0}, {-w, 0}, {0, h}, {0, -h}};
  for (const auto& m : moves) {
    // Each shift starts from r and not from the last copy, so the moves do not add up.
    GdiRegionData s = r;
    s.offset(m[0], m[1]);
    inner = GdiRegionData::Combine(inner, s, RGN_AND);
  }
  GdiFillRegion(*d, GdiRegionData::Combine(r, inner, RGN_DIFF), GdiBrushInk(*d, GdiResolveBrush(brush)), R2_COPYPEN);
  return TRUE;
}

BOOL InvertRgn(HDC dc, HRGN rgn) {
  GdiDc* d = GdiDcOf(dc);
  bool ok = false;
  if (!d) return FALSE;
  GdiRegionData r = DeviceRegion(*d, rgn, &ok);
  if (!ok) return FALSE;
  d->log("InvertRgn", {});
  GdiInk none;
  GdiFillRegion(*d, r, none, R2_NOT);
  return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return CLR_INVALID;
  d->log("SetPixel", {x, y, static_cast<LONG>(colour)});
  int dx = x + d->dx(), dy = y + d->dy();
  // Outside the clip area nothing is written, and CLR_INVALID tells the caller so.
  if (!d->clipArea().contains(dx, dy)) return CLR_INVALID;
  uint32_t v = GdiDeviceColour(*d, colour);
  d->target().put(dx, dy, v);
  // Returns the colour converted back from the device value, which need not equal the one passed
  // in.
  return GdiColour(v);
}

BOOL SetPixelV(HDC dc, int x, int y, COLORREF colour) { return SetPixel(dc, x, y, colour) != CLR_INVALID; }

COLORREF GetPixel(HDC dc, int x, int y) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return CLR_INVALID;
  int dx = x + d->dx(), dy = y + d->dy();
  if (!d->clipArea().contains(dx, dy)) return CLR_INVALID;
  // The top byte of a 32-bit pixel can hold alpha, so it is cleared before the conversion.
  return GdiColour(d->target().get(dx, dy) & 0xFFFFFF);
}

}  // extern "C"
