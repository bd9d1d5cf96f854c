/*
 * Stores envelope curves and works out their value at a position. A position is first matched to a
 * segment by binary search, then the segment's first point picks the formula that blends its value
 * into the next point's. The search relies on points sorted by position. EnvelopeCurve_GetValueAt
 * does both steps and returns the raw result, while EnvCurve_ValueInSegment takes the segment from
 * its caller and clamps.
 */
#include "tarnk/controls/envcurve.h"

#include <algorithm>

#include "platform/memory.h"

tKVENVCURVE* EnvCurve_Create() {
  auto* c = static_cast<tKVENVCURVE*>(GlobalAlloc(GPTR, sizeof(tKVENVCURVE)));
  if (!c) return nullptr;
  // Fields not set here stay zero. That includes maxPoints, and EnvCtl_Insert adds no point until
  // it is raised.
  c->minimum = -100.0f;
  c->maximum = 100.0f;
  c->defaultCurve = ENVCURVE_LINEAR;
  if (FAILED(KvList_CreateExZ(&c->points, sizeof(tKVENVCURVEPT), 1024, 1024, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0,
                              0, 0))) {
    GlobalFree(c);
    return nullptr;
  }
  return c;
}

void EnvCurve_Free(tKVENVCURVE* curve) {
  if (!curve) return;
  if (curve->points) KvList_Destroy(curve->points);
  GlobalFree(curve);
}

// With points at 0, 100 and 200, position 150 gives 1, 200 gives 2 and -5 gives 0. Where points
// share a position the last of them wins.
LONG EnvCurve_SegmentAt(const tKVENVCURVE* curve, LONGLONG position) {
  LONG n = EnvCurve_Count(curve);
  if (n == 0) return -1;
  const tKVENVCURVEPT* pts = EnvCurve_Points(curve);
  if (n == 1 || position < pts[1].position) return 0;
  // The last point at or before the position.
  const tKVENVCURVEPT* after = std::upper_bound(
      pts, pts + n, position, [](LONGLONG p, const tKVENVCURVEPT& pt) { return p < pt.position; });
  return static_cast<LONG>(after - pts) - 1;
}

// The length d must not be zero. From 0 to 100 with d 10 and l 2, linear gives 20, fast 36, slow
// 4, smooth 10.4 and sharp 39.2.
double EnvCurve_Shape(LONG kind, double u0, double u1, double d, double l) {
  const double du = u1 - u0;
  const double m = l / d;
  switch (kind) {
    case ENVCURVE_HOLD: return u0;
    case ENVCURVE_FAST: return u1 - du * (d - l) * (d - l) / (d * d);
    case ENVCURVE_SLOW: return u0 + du * l * l / (d * d);
    case ENVCURVE_SMOOTH: return u0 + du * (3.0 - 2.0 * m) * m * m;
    case ENVCURVE_SHARP: return u0 + du * (3.0 * m - 6.0 * m * m + 4.0 * m * m * m);
    default: return u0 + du * l / d;
  }
}

extern "C" double EnvelopeCurve_GetValueAt(const tKVENVCURVE* curve, LONGLONG position, LONGLONG limit) {
  if (!curve) return 0.0;
  LONG i = EnvCurve_SegmentAt(curve, position);
  if (i < 0) return curve->defaultValue;
  const tKVENVCURVEPT* pts = EnvCurve_Points(curve);
  const tKVENVCURVEPT& a = pts[i];
  if (i + 1 >= EnvCurve_Count(curve)) return a.value;
  const tKVENVCURVEPT& b = pts[i + 1];
  LONGLONG x1 = b.position;
  // The next point's value is now reached at the limit: from 0 at 0 to 10 at 100, a limit of 50
  // makes position 25 yield 5, not 2.5.
  if (limit >= 0 && x1 >= limit) x1 = limit;
  // A limit at or before the segment's start leaves no segment to shape:
  // the segment's first value holds.
  if (x1 <= a.position) return a.value;
  return EnvCurve_Shape(a.curve, a.value, b.value, static_cast<double>(x1 - a.position),
                        static_cast<double>(position - a.position));
}

double EnvCurve_ValueInSegment(const tKVENVCURVE* curve, LONG index, LONGLONG position) {
  LONG n = EnvCurve_Count(curve);
  if (n == 0) return curve->defaultValue;
  const tKVENVCURVEPT* pts = EnvCurve_Points(curve);
  double v;
  if (index < 0) index = 0;
  // From the last point on, its value holds.
  if (index >= n - 1) {
    v = pts[n - 1].value;
  } else {
    const tKVENVCURVEPT& a = pts[index];
    const tKVENVCURVEPT& b = pts[index + 1];
    double d = static_cast<double>(b.position - a.position);
    double l = static_cast<double>(position - a.position);
    switch (a.curve) {
      case ENVCURVE_HOLD: v = a.value; break;
      case ENVCURVE_FAST:
      case ENVCURVE_SLOW: {
        // Only the squared length is guarded in these two.
        double dd = d * d < 1.0 ? 1.0 : d * d;
        double du = static_cast<double>(b.value) - a.value;
        v = a.curve == ENVCURVE_FAST ? b.value - du * (d - l) * (d - l) / dd : a.value + du * l * l / dd;
        break;
      }
      case ENVCURVE_SMOOTH:
      case ENVCURVE_SHARP: v = d == 0.0 ? a.value : EnvCurve_Shape(a.curve, a.value, b.value, d, l); break;
      // Two points at one position give d = 0; a length of 1 avoids the division by zero.
      default: v = EnvCurve_Shape(ENVCURVE_LINEAR, a.value, b.value, d < 1.0 ? 1.0 : d, l); break;
    }
  }
  return std::clamp(v, static_cast<double>(curve->minimum), static_cast<double>(curve->maximum));
}
