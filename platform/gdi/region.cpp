// Region arithmetic and the Win32 region calls.
#include "platform/gdi/region.h"

#include <algorithm>
#include <cmath>

#include "platform/lasterror.h"

namespace {

using Band = GdiRegionData::Band;
using Span = GdiRegionData::Span;

// The intervals of a band list covering row y, or null.
const std::vector<int>* RowAt(const std::vector<Band>& bands, int y) {
  // Bands are sorted and do not overlap, so the first one ending below y is the only candidate;
  // the top test then catches gaps. With bands 0 to 10 and 20 to 30, y = 10 finds the second,
  // whose top 20 is past it, and gives null.
  auto it = std::upper_bound(bands.begin(), bands.end(), y, [](int v, const Band& b) { return v < b.bottom; });
  if (it == bands.end() || it->top > y) return nullptr;
  return &it->xs;
}

bool Apply(int mode, bool a, bool b) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
  }
}

// Sweeps both edge lists from left to right, flipping inA or inB at each edge and writing an edge
// only where the combined state changes. For {0, 10} and {5, 15}, RGN_AND gives {5, 10} and
// RGN_XOR gives {0, 5, 10, 15}.
std::vector<int> CombineRow(const std::vector<int>* a, const std::vector<int>* b, int mode) {
  static const std::vector<int> none;
  const std::vector<int>& xa = a ? *a : none;
  const std::vector<int>& xb = b ? *b : none;
  std::vector<int> out;
  size_t i = 0, j = 0;
  bool inA = false, inB = false, inside = false;
  while (i < xa.size() || j < xb.size()) {
    int x = std::min(i < xa.size() ? xa[i] : INT32_MAX, j < xb.size() ? xb[j] : INT32_MAX);
    // Edges at the same x are used up in both lists before the state is judged, so {0, 5} or {5,
    // 9} gives {0, 9} with no seam at 5.
    while (i < xa.size() && xa[i] == x) {
      inA = !inA;
      ++i;
    }
    while (j < xb.size() && xb[j] == x) {
      inB = !inB;
      ++j;
    }
    bool now = Apply(mode, inA, inB);
    if (now != inside) {
      if (!out.empty() && out.back() == x && now) out.pop_back();  // joins touching intervals
      else out.push_back(x);
      inside = now;
    }
  }
  return out;
}

// Callers must add bands from top to bottom. Empty rows are dropped and a band that continues the
// previous one with the same intervals extends it, which keeps the list minimal; complexity and
// operator== rely on that.
void AppendBand(std::vector<Band>& bands, int top, int bottom, std::vector<int> xs) {
  if (xs.empty() || top >= bottom) return;
  if (!bands.empty() && bands.back().bottom == top && bands.back().xs == xs) {
    bands.back().bottom = bottom;
    return;
  }
  bands.push_back(Band{top, bottom, std::move(xs)});
}

}  // namespace

GdiRegionData GdiRegionData::FromRect(int l, int t, int r, int b) {
  GdiRegionData d;
  // Corners may come in either order. A rectangle without area leaves the region with no bands,
  // the one form an empty region takes.
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  if (l < r && t < b) d.bands_.push_back(Band{t, b, {l, r}});
  return d;
}

GdiRegionData GdiRegionData::FromSpans(std::vector<Span> spans) {
  // Sorting by row and then by left edge lets one pass group the rows and merge their spans.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
  GdiRegionData d;
  size_t i = 0;
  while (i < spans.size()) {
    int y = spans[i].y;
    std::vector<int> xs;
    for (; i < spans.size() && spans[i].y == y; ++i) {
      if (spans[i].x0 >= spans[i].x1) continue;
      // Overlapping or touching spans join: 2 to 5 and 5 to 8 become 2 to 8. The max matters for a
      // span lying within the one before, as 3 to 5 after 0 to 10 must not shorten it.
      if (!xs.empty() && spans[i].x0 <= xs.back()) xs.back() = std::max(xs.back(), spans[i].x1);
      else {
        xs.push_back(spans[i].x0);
        xs.push_back(spans[i].x1);
      }
    }
    // Each row starts as a band one pixel high; AppendBand then stacks equal neighbours into
    // taller ones.
    AppendBand(d.bands_, y, y + 1, std::move(xs));
  }
  return d;
}

RECT GdiRegionData::box() const {
  RECT r{0, 0, 0, 0};
  if (bands_.empty()) return r;
  r.top = bands_.front().top;
  r.bottom = bands_.back().bottom;
  r.left = INT32_MAX;
  r.right = INT32_MIN;
  for (const Band& b : bands_) {
    // The intervals in a band are sorted, so its first and last edges are its extremes.
    r.left = std::min(r.left, b.xs.front());
    r.right = std::max(r.right, b.xs.back());
  }
  return r;
}

int GdiRegionData::complexity() const {
  if (bands_.empty()) return NULLREGION;
  return bands_.size() == 1 && bands_[0].xs.size() == 2 ? SIMPLEREGION : COMPLEXREGION;
}

bool GdiRegionData::contains(int x, int y) const {
  const std::vector<int>* row = RowAt(bands_, y);
  if (!row) return false;
  // Edges come in pairs, left included and right excluded, so regions that touch share no pixel.
  for (size_t i = 0; i < row->size(); i += 2)
    if (x >= (*row)[i] && x < (*row)[i + 1]) return true;
  return false;
}

bool GdiRegionData::intersectsRect(const RECT& r) const {
  bool any = false;
  forEachRectIn(r.left, r.top, r.right, r.bottom, [&](int, int, int, int) { any = true; });
  return any;
}

void GdiRegionData::offset(int dx, int dy) {
  // Moving all edges by the same amount keeps their order, so no band needs rebuilding. The caller
  // must keep the sums within int.
  for (Band& b : bands_) {
    b.top += dy;
    b.bottom += dy;
    for (int& x : b.xs) x += dx;
  }
}

GdiRegionData GdiRegionData::Combine(const GdiRegionData& a, const GdiRegionData& b, int mode) {
  if (mode == RGN_COPY) return a;
  std::vector<int> ys;
  for (const Band& x : a.bands_) {
    ys.push_back(x.top);
    ys.push_back(x.bottom);
  }
  for (const Band& x : b.bands_) {
    ys.push_back(x.top);
    ys.push_back(x.bottom);
  }
  std::sort(ys.begin(), ys.end());
  // Between two neighbouring edges neither region changes, so the row at ys[i] speaks for the
  // whole strip. Rectangles of equal width spanning rows 0 to 10 and 5 to 15 give strips at 0, 5
  // and 10, which under RGN_OR join again into one band from 0 to 15.
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  GdiRegionData out;
  for (size_t i = 0; i + 1 < ys.size(); ++i)
    AppendBand(out.bands_, ys[i], ys[i + 1], CombineRow(RowAt(a.bands_, ys[i]), RowAt(b.bands_, ys[i]), mode));
  return out;
}

// Comparing the lists is enough because equal areas are kept as equal bands.
bool GdiRegionData::operator==(const GdiRegionData& o) const {
  if (bands_.size() != o.bands_.size()) return false;
  for (size_t i = 0; i < bands_.size(); ++i)
    if (bands_[i].top != o.bands_[i].top || bands_[i].bottom != o.bands_[i].bottom || bands_[i].xs != o.bands_[i].xs)
      return false;
  return true;
}

// Shapes ------------------------------------------------------------------

std::vector<Span> GdiPolygonSpans(const POINT* pts, const int* counts, int polys, int mode) {
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Edge> edges;
  int minY = INT32_MAX, maxY = INT32_MIN;
  const POINT* p = pts;
  for (int k = 0; k < polys; ++k) {
    int n = counts[k];
    for (int i = 0; i < n; ++i) {
      const POINT& a = p[i];
      // The modulo closes each polygon by joining its last point to its first.
      const POINT& b = p[(i + 1) % n];
      minY = std::min(minY, static_cast<int>(a.y));
      maxY = std::max(maxY, static_cast<int>(a.y));
      // Horizontal edges add no crossing and would divide by zero in the interpolation below.
      // Their points have already counted towards minY and maxY.
      if (a.y == b.y) continue;
      edges.push_back(Edge{double(a.x), double(a.y), double(b.x), double(b.y), b.y > a.y ? 1 : -1});
    }
    p += n;
  }
  std::vector<Span> spans;
  std::vector<std::pair<double, int>> cross;
  // Vertices name pixel centres, as the outline's line steps do, so fill and
  // outline meet; a pixel is inside from a left edge up to (not including) a
  // right edge.
  for (int y = minY; y < maxY; ++y) {
    double yc = y;
    cross.clear();
    for (const Edge& e : edges) {
      double lo = std::min(e.y0, e.y1), hi = std::max(e.y0, e.y1);
      // An edge owns its upper end but not its lower one. Where one edge ends at y = 5 and the
      // next starts there, only the second counts, so a shared vertex does not flip the state
      // twice.
      if (yc < lo || yc >= hi) continue;
      // Interpolates x along the edge: from (0, 0) to (10, 5), row 2 crosses at 0 + 2 * 10 / 5 =
      // 4.
      cross.emplace_back(e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir);
    }
    std::sort(cross.begin(), cross.end());
    int wind = 0;
    for (size_t i = 0; i + 1 < cross.size(); ++i) {
      // WINDING adds up edge directions, while the other mode counts crossings and fills after odd
      // ones. For two nested squares drawn in the same direction, WINDING fills the inner one and
      // ALTERNATE leaves it as a hole.
      wind += mode == WINDING ? cross[i].second : 1;
      bool inside = mode == WINDING ? wind != 0 : (wind & 1) != 0;
      if (!inside) continue;
      // Rounding both ends up includes the left edge and leaves out the right: crossings at 2.3
      // and 5.0 fill pixels 3 and 4.
      int x0 = static_cast<int>(std::ceil(cross[i].first));
      int x1 = static_cast<int>(std::ceil(cross[i + 1].first));
      if (x0 < x1) spans.push_back(Span{y, x0, x1});
    }
  }
  return spans;
}

namespace {

// Half width of an ellipse (centre cy, radii rx, ry) at the centre of row y,
// or -1 when the row misses it.
double EllipseHalf(double cy, double rx, double ry, int y) {
  double d = (y + 0.5 - cy) / ry;
  // This also keeps the square root's argument positive.
  if (d <= -1 || d >= 1) return -1;
  return rx * std::sqrt(1 - d * d);
}

}  // namespace

std::vector<Span> GdiEllipseSpans(int l, int t, int r, int b) {
  std::vector<Span> spans;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  double cx = (l + r) / 2.0, cy = (t + b) / 2.0, rx = (r - l) / 2.0, ry = (b - t) / 2.0;
  // A flat box has no pixels, and its zero radius would be a divisor in EllipseHalf.
  if (rx <= 0 || ry <= 0) return spans;
  for (int y = t; y < b; ++y) {
    double h = EllipseHalf(cy, rx, ry, y);
    if (h < 0) continue;
    // A pixel counts when its centre, x + 0.5, lies within the half width. For the box 0, 0, 4, 4,
    // row 0 has h of about 1.32 and fills pixels 1 and 2; row 1 has about 1.94 and fills 0 to 3.
    int x0 = static_cast<int>(std::ceil(cx - h - 0.5)), x1 = static_cast<int>(std::ceil(cx + h - 0.5));
    if (x0 < x1) spans.push_back(Span{y, x0, x1});
  }
  return spans;
}

std::vector<Span> GdiRoundRectSpans(int l, int t, int r, int b, int w, int h) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  // Limiting the corner ellipse to the rectangle's size keeps opposite corners from overlapping;
  // negative sizes count by magnitude.
  w = std::min(std::abs(w), r - l);
  h = std::min(std::abs(h), b - t);
  std::vector<Span> spans;
  if (w < 2 || h < 2) {
    for (int y = t; y < b; ++y) spans.push_back(Span{y, l, r});
    return spans;
  }
  double rx = w / 2.0, ry = h / 2.0;
  for (int y = t; y < b; ++y) {
    double inset = 0;
    // Only rows within h / 2 of the top or bottom are inset, each measured against the ellipse
    // sitting in that corner. With h = 5 that is two rows at each end, and the rest run the full
    // width.
    if (y < t + h / 2) inset = rx - EllipseHalf(t + ry, rx, ry, y);
    else if (y >= b - h / 2) inset = rx - EllipseHalf(b - ry, rx, ry, y);
    if (inset > rx) inset = rx;
    int x0 = static_cast<int>(std::ceil(l + inset - 0.5)), x1 = static_cast<int>(std::ceil(r - inset - 0.5));
    if (x0 < x1) spans.push_back(Span{y, x0, x1});
  }
  return spans;
}

// Handles ------------------------------------------------------------------

HRGN GdiNewRegion(GdiRegionData data) {
  // The handle table holds the object from here on; the caller ends it with DeleteObject.
  auto* r = new GdiRegion;
  r->data = std::move(data);
  return static_cast<HRGN>(GdiAdd(r));
}

GdiRegionData* GdiRegionOf(HRGN h) {
  GdiRegion* r = GdiGet<GdiRegion>(h, GdiKind::Region);
  // The pointer leads into the live object, so changes through it show under the same handle, and
  // it must not be kept past the region's deletion.
  return r ? &r->data : nullptr;
}

extern "C" {

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return GdiNewRegion(GdiRegionData::FromRect(left, top, right, bottom));
}

HRGN CreateRectRgnIndirect(const RECT* r) {
  if (!r) return nullptr;
  return CreateRectRgn(r->left, r->top, r->right, r->bottom);
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  return GdiNewRegion(GdiRegionData::FromSpans(GdiEllipseSpans(left, top, right, bottom)));
}

HRGN CreateEllipticRgnIndirect(const RECT* r) {
  if (!r) return nullptr;
  return CreateEllipticRgn(r->left, r->top, r->right, r->bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int w, int h) {
  return GdiNewRegion(GdiRegionData::FromSpans(GdiRoundRectSpans(left, top, right, bottom, w, h)));
}

HRGN CreatePolyPolygonRgn(const POINT* pts, const INT* counts, int polys, int mode) {
  if (!pts || !counts || polys <= 0 || (mode != ALTERNATE && mode != WINDING)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The counts are checked before a point is read, because GdiPolygonSpans steps through the array
  // by them.
  for (int i = 0; i < polys; ++i)
    if (counts[i] < 2) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  return GdiNewRegion(GdiRegionData::FromSpans(GdiPolygonSpans(pts, counts, polys, mode)));
}

HRGN CreatePolygonRgn(const POINT* pts, int count, int mode) { return CreatePolyPolygonRgn(pts, &count, 1, mode); }

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  GdiRegionData* d = GdiRegionOf(dst);
  GdiRegionData* ra = GdiRegionOf(a);
  // RGN_COPY does not look at b, so b may be null in that mode.
  GdiRegionData* rb = mode == RGN_COPY ? ra : GdiRegionOf(b);
  // The destination must already exist. It may also be one of the sources, as Combine builds a
  // separate result before it is assigned.
  if (!d || !ra || !rb || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  *d = GdiRegionData::Combine(*ra, *rb, mode);
  return d->complexity();
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  GdiRegionData* d = GdiRegionOf(rgn);
  if (!d) return FALSE;
  *d = GdiRegionData::FromRect(left, top, right, bottom);
  return TRUE;
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  GdiRegionData* d = GdiRegionOf(rgn);
  if (!d) return ERROR;
  d->offset(dx, dy);
  return d->complexity();
}

int GetRgnBox(HRGN rgn, LPRECT box) {
  GdiRegionData* d = GdiRegionOf(rgn);
  if (!d || !box) return ERROR;
  *box = d->box();
  // An empty region is still a success: it answers NULLREGION with a zero box, which differs from
  // ERROR.
  return d->complexity();
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  GdiRegionData* d = GdiRegionOf(rgn);
  return d && d->contains(x, y);
}

BOOL RectInRegion(HRGN rgn, const RECT* r) {
  GdiRegionData* d = GdiRegionOf(rgn);
  return d && r && d->intersectsRect(*r);
}

BOOL EqualRgn(HRGN a, HRGN b) {
  GdiRegionData* ra = GdiRegionOf(a);
  GdiRegionData* rb = GdiRegionOf(b);
  // Two invalid handles do not count as equal.
  return ra && rb && *ra == *rb;
}

}  // extern "C"
