// Line drawing: Bresenham steps for 1-pixel pens (styled or solid), filled
// outlines for wide pens.
#include "platform/gdi/lines.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/gdi/pen.h"

namespace {

// Dash lengths of the cosmetic styles: on, off, on, off...
std::vector<int> DashesOf(const GdiPenInfo& p) {
  // An empty result means a solid line.
  switch (p.style) {
    case PS_DASH: return {18, 6};
    case PS_DOT: return {3, 3};
    case PS_DASHDOT: return {9, 6, 3, 6};
    case PS_DASHDOTDOT: return {9, 3, 3, 3, 3, 3};
    case PS_ALTERNATE: return {1, 1};
    case PS_USERSTYLE: {
      std::vector<int> d;
      // Lengths below 1 become 1, as do values that turn negative as an int, so every entry covers
      // at least one step.
      if (p.user)
        for (DWORD v : *p.user) d.push_back(std::max(1, static_cast<int>(v)));
      return d;
    }
    default: return {};
  }
}

// Which part of the pattern a step falls in: true while "on".
bool DashOn(const std::vector<int>& dashes, int step) {
  // Even entries are on and odd ones off. For PS_DASHDOT {9, 6, 3, 6} the total is 24: step 40
  // gives 16, less 9 and 6 leaves 1, which falls in the third entry, so it is on.
  int total = 0;
  for (int d : dashes) total += d;
  if (total <= 0) return true;
  int pos = step % total;
  for (size_t i = 0; i < dashes.size(); ++i) {
    if (pos < dashes[i]) return (i & 1) == 0;
    pos -= dashes[i];
  }
  return true;
}

// Plots from a towards b, one pixel per step along the longer axis. The pixel at b is plotted only
// when last is set, so a following segment can start there without painting it twice, which would
// show under a raster operation such as XOR.
void ThinSegment(GdiDc& dc, const GdiPenInfo& pen, const std::vector<int>& dashes, POINT a, POINT b, bool last,
                 uint32_t bk, bool opaque) {
  int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
  int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int n = std::max(dx, dy) + (last ? 1 : 0);
  // err weighs the two axes against each other. From (0, 0) to (4, 2) it starts at 2, and the
  // pixels are (0, 0), (1, 0), (2, 1), (3, 1), then (4, 2) if last is set.
  int x = a.x, y = a.y, err = dx - dy;
  for (int i = 0; i < n; ++i) {
    bool on = dashes.empty() || DashOn(dashes, dc.styleStep);
    if (on) {
      bool skipped = false;
      uint32_t v = pen.ink.solid ? pen.ink.colour : pen.ink.at(x, y, &skipped);
      // The ink may ask for a pixel to be skipped; it still uses up a step of the pattern.
      if (!skipped) GdiPlot(dc, x, y, v, dc.s.rop2);
    } else if (opaque) {
      // Gaps take the background colour in opaque mode and are left untouched otherwise.
      GdiPlot(dc, x, y, bk, dc.s.rop2);
    }
    // Kept in the DC rather than here, so the pattern runs on across corners and from one LineTo
    // to the next.
    ++dc.styleStep;
    // Both tests use the error from before this step; reading err again after the first change
    // would bend the line.
    int e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
  }
}

// Wide segments: the band of the pen's width along the segment plus round
// ends, gathered into one region so no pixel is painted twice.
void WideStroke(GdiDc& dc, const GdiPenInfo& pen, const std::vector<POINT>& pts) {
  GdiRegionData all;
  // Half the width on either side of the pixel's centre: at y = 0 a pen 3 wide runs from 0.5 - 1.5
  // = -1 to 0.5 + 1.5 = 2, that is rows -1 to 1.
  double hw = pen.width / 2.0;
  for (size_t i = 0; i < pts.size(); ++i) {
    // Round joins and caps.
    int l = static_cast<int>(std::lround(pts[i].x + 0.5 - hw)), t = static_cast<int>(std::lround(pts[i].y + 0.5 - hw));
    all = GdiRegionData::Combine(all, GdiRegionData::FromSpans(GdiEllipseSpans(l, t, l + pen.width, t + pen.width)),
                                 RGN_OR);
    // The last point gets its round end but starts no band.
    if (i + 1 == pts.size()) break;
    double x0 = pts[i].x + 0.5, y0 = pts[i].y + 0.5, x1 = pts[i + 1].x + 0.5, y1 = pts[i + 1].y + 0.5;
    double len = std::hypot(x1 - x0, y1 - y0);
    // Repeated points have no direction, and dividing by their length would fail; the round end
    // already covers them.
    if (len == 0) continue;
    // The segment's normal scaled to half the width; adding and subtracting it at both ends gives
    // the band's four corners.
    double nx = -(y1 - y0) / len * hw, ny = (x1 - x0) / len * hw;
    POINT quad[4] = {{static_cast<LONG>(std::lround(x0 + nx)), static_cast<LONG>(std::lround(y0 + ny))},
                     {static_cast<LONG>(std::lround(x1 + nx)), static_cast<LONG>(std::lround(y1 + ny))},
                     {static_cast<LONG>(std::lround(x1 - nx)), static_cast<LONG>(std::lround(y1 - ny))},
                     {static_cast<LONG>(std::lround(x0 - nx)), static_cast<LONG>(std::lround(y0 - ny))}};
    int four = 4;
    all = GdiRegionData::Combine(all, GdiRegionData::FromSpans(GdiPolygonSpans(quad, &four, 1, WINDING)), RGN_OR);
  }
  // One fill for the whole union, so a raster operation acts once on each pixel even where bands
  // and ends overlap.
  GdiFillRegion(dc, all, pen.ink, dc.s.rop2);
}

}  // namespace

GdiPenInfo GdiCurrentPen(GdiDc& dc) {
  GdiPenInfo info;
  GdiPen* p = GdiGet<GdiPen>(dc.s.pen, GdiKind::Pen);
  if (!p || p->kindStyle() == PS_NULL) {
    // A missing pen and a PS_NULL pen are treated alike: strokes draw nothing.
    info.ink.none = true;
    return info;
  }
  // The stock DC_PEN has its colour in the DC, so it can differ from one DC to another.
  COLORREF c = (p->stock && p == GetStockObject(DC_PEN)) ? dc.s.dcPenColour : p->colour;
  info.ink = GdiSolidInk(dc, c);
  info.width = p->width < 1 ? 1 : p->width;
  info.style = p->kindStyle();
  info.insideFrame = info.style == PS_INSIDEFRAME;
  // Lines draw an inside-frame pen as solid; the flag preserves the distinction for callers that
  // need it.
  if (info.insideFrame) info.style = PS_SOLID;
  // Points into the pen object, so the result must not be used after the pen is gone.
  info.user = &p->user;
  return info;
}

// Expects device coordinates. Dashes and skipLast affect 1-pixel pens only; a wide stroke is solid
// with a round end at its last point.
void GdiStrokeDevice(GdiDc& dc, const std::vector<POINT>& pts, bool skipLast) {
  GdiPenInfo pen = GdiCurrentPen(dc);
  if (pen.ink.none || pts.empty()) return;
  if (pen.width > 1) {
    WideStroke(dc, pen, pts);
    return;
  }
  std::vector<int> dashes = DashesOf(pen);
  uint32_t bk = GdiDeviceColour(dc, dc.s.bkColour);
  bool opaque = dc.s.bkMode == OPAQUE;
  // Written as i + 1 < size so that a single point gives no segments. Only the final segment may
  // plot its end pixel, since inner corners are plotted by the segment that starts there.
  for (size_t i = 0; i + 1 < pts.size(); ++i)
    ThinSegment(dc, pen, dashes, pts[i], pts[i + 1], !skipLast && i + 2 == pts.size(), bk, opaque);
}

void GdiFlattenBezier(POINT p0, POINT p1, POINT p2, POINT p3, std::vector<POINT>& out) {
  double len = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
               std::hypot(p3.x - p2.x, p3.y - p2.y);
  // About one step per 4 pixels of the control polygon, whose length is at least the curve's: a
  // length of 100 gives 25 steps.
  int steps = std::clamp(static_cast<int>(len / 4), 1, 1000);
  // Curves chained into the same vector share a point, which is added once.
  if (out.empty() || out.back().x != p0.x || out.back().y != p0.y) out.push_back(p0);
  for (int i = 1; i < steps; ++i) {
    double t = double(i) / steps, u = 1 - t;
    double x = u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x;
    double y = u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y;
    POINT p{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))};
    // Neighbouring steps often round to the same pixel; dropping repeats avoids empty segments.
    if (p.x != out.back().x || p.y != out.back().y) out.push_back(p);
  }
  out.push_back(p3);
}

namespace {

// Works on a copy, so the caller's points stay logical; the mapping is a plain shift by the DC's
// offsets.
std::vector<POINT> ToDevice(GdiDc& d, const POINT* pts, size_t n) {
  std::vector<POINT> v(pts, pts + n);
  for (POINT& p : v) {
    p.x += d.dx();
    p.y += d.dy();
  }
  return v;
}

}  // namespace

extern "C" {

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return FALSE;
  d->log("MoveToEx", {x, y});
  if (old) *old = d->s.current;
  d->s.current = POINT{x, y};
  // A new starting point restarts the dash pattern, whereas LineTo carries it on.
  d->styleStep = 0;
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return FALSE;
  d->log("LineTo", {x, y});
  POINT seg[2] = {d->s.current, POINT{x, y}};
  // The end pixel is left out; a LineTo that continues from there plots it as its first.
  GdiStrokeDevice(*d, ToDevice(*d, seg, 2), true);
  d->s.current = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC dc, const POINT* pts, int count) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !pts || count < 2) return FALSE;
  if (d->record) {
    std::vector<LONG> a;
    for (int i = 0; i < count; ++i) a.push_back(pts[i].x), a.push_back(pts[i].y);
    d->log("Polyline", {});
    // Overwrites the arguments of the entry log has just added, because the number of points
    // varies.
    d->record->back().args = a;
  }
  // The pattern starts afresh for this figure, and a LineTo sequence around it then resumes where
  // it stood. The current position is not touched.
  int saved = d->styleStep;
  d->styleStep = 0;
  GdiStrokeDevice(*d, ToDevice(*d, pts, static_cast<size_t>(count)), true);
  d->styleStep = saved;
  return TRUE;
}

BOOL PolylineTo(HDC dc, const POINT* pts, DWORD count) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !pts || count == 0) return FALSE;
  d->log("PolylineTo", {static_cast<LONG>(count)});
  // The current position becomes the first point, and the dash pattern runs on from earlier lines,
  // unlike in Polyline.
  std::vector<POINT> v{d->s.current};
  v.insert(v.end(), pts, pts + count);
  GdiStrokeDevice(*d, ToDevice(*d, v.data(), v.size()), true);
  d->s.current = pts[count - 1];
  return TRUE;
}

BOOL PolyPolyline(HDC dc, const POINT* pts, const DWORD* counts, DWORD polys) {
  if (!pts || !counts) return FALSE;
  for (DWORD i = 0; i < polys; ++i) {
    // A polyline of fewer than two points stops the call with FALSE, leaving the earlier ones
    // drawn.
    if (!Polyline(dc, pts, static_cast<int>(counts[i]))) return FALSE;
    pts += counts[i];
  }
  return TRUE;
}

BOOL PolyBezier(HDC dc, const POINT* pts, DWORD count) {
  GdiDc* d = GdiDcOf(dc);
  // One start point plus three per curve: 4, 7, 10 and so on.
  if (!d || !pts || count < 4 || (count - 1) % 3 != 0) return FALSE;
  d->log("PolyBezier", {static_cast<LONG>(count), pts[0].x, pts[0].y, pts[count - 1].x, pts[count - 1].y});
  std::vector<POINT> flat;
  // Each curve starts at the end point of the one before: 7 points give curves from 0 and 3.
  for (DWORD i = 0; i + 3 < count; i += 3) GdiFlattenBezier(pts[i], pts[i + 1], pts[i + 2], pts[i + 3], flat);
  int saved = d->styleStep;
  d->styleStep = 0;
  // Both end points are drawn.
  GdiStrokeDevice(*d, ToDevice(*d, flat.data(), flat.size()), false);
  d->styleStep = saved;
  return TRUE;
}

BOOL PolyBezierTo(HDC dc, const POINT* pts, DWORD count) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !pts || count < 3 || count % 3 != 0) return FALSE;
  // With the current position in front, a multiple of 3 becomes the 3k + 1 points PolyBezier
  // wants.
  std::vector<POINT> all{d->s.current};
  all.insert(all.end(), pts, pts + count);
  BOOL ok = PolyBezier(dc, all.data(), static_cast<DWORD>(all.size()));
  d->s.current = pts[count - 1];
  return ok;
}

BOOL AngleArc(HDC dc, int x, int y, DWORD radius, FLOAT startDegrees, FLOAT sweepDegrees) {
  if (!GdiDcOf(dc) || !std::isfinite(startDegrees) || !std::isfinite(sweepDegrees)) return FALSE;
  // Sweeps beyond a turn only go round again; a chord of about two pixels
  // keeps the curve smooth at any radius.
  const double sweep = std::clamp<double>(sweepDegrees, -3600.0, 3600.0);
  const double r = static_cast<double>(std::min<DWORD>(radius, 1u << 20));
  const double length = std::fabs(sweep) * std::numbers::pi * r / 180.0;
  // Radius 100 over 90 degrees is about 157 pixels long, giving 79 segments. A zero sweep still
  // gives one, so the division below is defined.
  const int segments = std::clamp(static_cast<int>(std::ceil(length / 2.0)), 1, 8192);
  std::vector<POINT> pts;
  pts.reserve(static_cast<size_t>(segments) + 1);
  for (int i = 0; i <= segments; ++i) {
    const double a = (startDegrees + sweep * i / segments) * std::numbers::pi / 180.0;
    // y is subtracted because it grows downwards: angles run counterclockwise, and 90 degrees lies
    // above the centre.
    pts.push_back(POINT{x + static_cast<LONG>(std::lround(r * std::cos(a))),
                        y - static_cast<LONG>(std::lround(r * std::sin(a)))});
  }
  // This also draws the line from the current position to the arc's start, and leaves the position
  // at the arc's end.
  return PolylineTo(dc, pts.data(), static_cast<DWORD>(pts.size()));
}


}  // extern "C"
