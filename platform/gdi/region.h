// Regions: rows of bands, each band a sorted list of disjoint x intervals,
// bands ordered top to bottom, touching bands with equal intervals merged.
#pragma once

#include <vector>

#include "platform/gdi/object.h"

class GdiRegionData {
 public:
  struct Band {
    int top;
    int bottom;
    std::vector<int> xs;  // x0, x1 pairs, right edges exclusive
  };

  GdiRegionData() = default;
  static GdiRegionData FromRect(int left, int top, int right, int bottom);
  // Rows of spans (y, x0, x1) in any order, each row's spans disjoint or not.
  struct Span {
    int y, x0, x1;
  };
  static GdiRegionData FromSpans(std::vector<Span> spans);

  bool empty() const { return bands_.empty(); }
  RECT box() const;
  // NULLREGION, SIMPLEREGION or COMPLEXREGION.
  int complexity() const;
  bool contains(int x, int y) const;
  bool intersectsRect(const RECT& r) const;
  void offset(int dx, int dy);
  static GdiRegionData Combine(const GdiRegionData& a, const GdiRegionData& b, int mode);
  bool operator==(const GdiRegionData& o) const;
  const std::vector<Band>& bands() const { return bands_; }

  // Calls f(left, top, right, bottom) for every piece of the rectangle inside
  // the region.
  template <class F>
  void forEachRectIn(int l, int t, int r, int b, F&& f) const {
    if (l >= r || t >= b) return;
    for (const Band& band : bands_) {
      if (band.bottom <= t) continue;
      if (band.top >= b) break;
      int bt = band.top > t ? band.top : t, bb = band.bottom < b ? band.bottom : b;
      for (size_t i = 0; i < band.xs.size(); i += 2) {
        int x0 = band.xs[i] > l ? band.xs[i] : l, x1 = band.xs[i + 1] < r ? band.xs[i + 1] : r;
        if (x0 < x1) f(x0, bt, x1, bb);
      }
    }
  }

 private:
  void normalise();
  std::vector<Band> bands_;
};

struct GdiRegion : GdiObject {
  GdiRegion() : GdiObject(GdiKind::Region) {}
  GdiRegionData data;
};

HRGN GdiNewRegion(GdiRegionData data);
GdiRegionData* GdiRegionOf(HRGN h);

// Spans of shapes, shared by regions and drawing.
// Polygon interior by the given fill mode (ALTERNATE or WINDING), vertices
// at pixel centres.
std::vector<GdiRegionData::Span> GdiPolygonSpans(const POINT* pts, const int* counts, int polys, int mode);
// Interior of the ellipse inscribed in (l, t, r, b), right and bottom exclusive.
std::vector<GdiRegionData::Span> GdiEllipseSpans(int l, int t, int r, int b);
// Interior of a rounded rectangle with corner ellipse w x h.
std::vector<GdiRegionData::Span> GdiRoundRectSpans(int l, int t, int r, int b, int w, int h);

extern "C" {
PLATAPI HRGN CreateRectRgn(int left, int top, int right, int bottom);
PLATAPI HRGN CreateRectRgnIndirect(const RECT* r);
PLATAPI HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
PLATAPI HRGN CreateEllipticRgnIndirect(const RECT* r);
PLATAPI HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int w, int h);
PLATAPI HRGN CreatePolygonRgn(const POINT* pts, int count, int mode);
PLATAPI HRGN CreatePolyPolygonRgn(const POINT* pts, const INT* counts, int polys, int mode);
PLATAPI int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
PLATAPI BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
PLATAPI int OffsetRgn(HRGN rgn, int dx, int dy);
PLATAPI int GetRgnBox(HRGN rgn, LPRECT box);
PLATAPI BOOL PtInRegion(HRGN rgn, int x, int y);
PLATAPI BOOL RectInRegion(HRGN rgn, const RECT* r);
PLATAPI BOOL EqualRgn(HRGN a, HRGN b);
}
