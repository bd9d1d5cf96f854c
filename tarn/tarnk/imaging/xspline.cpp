#include "tarnk/imaging/xspline.h"

#include <algorithm>
#include <cmath>

namespace {

using Point = tKVXSPLINEPOINT;

Point Lerp(const Point& a, const Point& b, double u) {
  return {a.t + (b.t - a.t) * u, a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u,
          a.s + (b.s - a.s) * u};
}

Point Minus(const Point& a, const Point& b) { return {a.t - b.t, a.x - b.x, a.y - b.y, a.z - b.z, a.s - b.s}; }

double Chord(const Point& a, const Point& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The control point after p1 on the way from p0 through p1 toward p2: it
// leaves p1 along the mean of the two chords, each scaled to the shorter
// chord's length times k, so a long chord beside a short one does not
// overshoot.
Point Control(const Point& p0, const Point& p1, const Point& p2, double k) {
  const double d1 = Chord(p0, p1), d2 = Chord(p1, p2);
  if (d1 == 0.0 && d2 == 0.0) return p1;
  Point a, b;
  if (d1 < d2) {
    a = Lerp(p0, p1, 1.0 + k);
    b = Lerp(p1, p2, k * d1 / d2);
  } else {
    a = Lerp(p0, p1, 1.0 + k * d2 / d1);
    b = Lerp(p1, p2, k);
  }
  return Lerp(a, b, 0.5);
}

}  // namespace

HRESULT CKvXSpline::Init(KVXSPLINECOUNTPROC count, KVXSPLINEPOINTPROC point, KVXSPLINESHAPEPROC shape,
                         void* context, DWORD tag) {
  count_ = count;
  point_ = point;
  shape_ = shape;
  context_ = context;
  tag_ = tag;
  initialised_ = count && point;
  return initialised_ ? S_OK : E_INVALIDARG;
}

HRESULT CKvXSpline::Evaluate(double t, tKVXSPLINEPOINT* out, tKVXSPLINEPOINT* tangent) const {
  if (!initialised_) return E_FAIL;
  const LONG n = count_(context_, tag_);
  Point p{};
  // The first point after t: a bisection, then a walk over equal positions.
  LONG lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const LONG mid = lo + (hi - lo) / 2;
    if (point_(context_, tag_, mid, &p) >= 0 && p.t <= t) lo = mid;
    else hi = mid;
  }
  HRESULT hr = S_OK;
  LONG i = lo;
  for (; i < n; ++i) {
    hr = point_(context_, tag_, i, &p);
    if (hr < 0 || p.t > t) break;
  }
  if (n <= 0) return E_FAIL;
  // A point the caller could not give leaves the output as it was: a curve
  // through made-up points would move a track to a place nobody keyed.
  if (FAILED(hr)) return hr;
  Point A{}, B{}, C{}, D{};
  const LONG indices[4] = {i - 2, i - 1, i, i + 1};
  Point* const targets[4] = {&A, &B, &C, &D};
  for (int k = 0; k < 4; ++k) {
    const HRESULT fetched = point_(context_, tag_, std::clamp<LONG>(indices[k], 0, n - 1), targets[k]);
    if (FAILED(fetched)) return fetched;
  }
  double k1 = coefficient_, k2 = coefficient_, w1 = B.s, w2 = C.s;
  if (ultraSmoothing_) {
    k1 = std::max(B.s, 0.3) * coefficient_;
    k2 = std::max(C.s, 0.3) * coefficient_;
    w1 = B.s < 0.3 ? B.s * 10.0 / 3.0 : 1.0;
    w2 = C.s < 0.3 ? C.s * 10.0 / 3.0 : 1.0;
  }
  Point P1 = Control(A, B, C, k1), P2 = Control(D, C, B, k2);
  // A low shape value pulls the control point toward a straight third of the chord.
  if (w1 < 1.0) P1 = Lerp(Lerp(B, C, 1.0 / 3.0), P1, w1);
  if (w2 < 1.0) P2 = Lerp(Lerp(C, B, 1.0 / 3.0), P2, w2);
  const double dt = C.t - B.t;
  double u = dt > 0.0 ? (t - B.t) / dt : 0.0;
  if (dt > 0.0 && shape_) u = shape_(context_, tag_, std::max<LONG>(i - 1, 0), u);
  const Point Q0 = Lerp(B, P1, u), Q1 = Lerp(P1, P2, u), Q2 = Lerp(P2, C, u);
  if (out) *out = Lerp(Lerp(Q0, Q1, u), Lerp(Q1, Q2, u), u);
  if (tangent) {
    const Point E0 = Minus(P1, B), E1 = Minus(P2, P1), E2 = Minus(C, P2);
    *tangent = Lerp(Lerp(E0, E1, u), Lerp(E1, E2, u), u);
  }
  return hr;
}
