// The envelope curve control's geometry and point editing.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tarnk/controls/envcurvectl.h"

namespace {

// Reach in pixels around a handle or line that still counts as a hit.
constexpr int kEnvHit = 5;

// Positions across the width; the mapping's 16-bit guard.
constexpr int kEnvPixelMin = -8192, kEnvPixelMax = 8191;

// Drops the fraction towards zero; callers that want rounding add half the divisor, or 0.5, first.
LONGLONG EnvTrunc(double v) { return static_cast<LONGLONG>(v); }

// Leaves the view's selection as it was, so callers adjust it themselves.
void EnvCtlDeleteAt(tKVENVCURVE* c, LONG i) { KvList_DeleteList(c->points, i, 1, FALSE); }

}  // namespace

// The list holds pointers, so the result is the curve itself and not a copy; null for an index
// outside the list.
tKVENVCURVE* EnvCtl_Curve(tKVENVCURVEVIEW* view, LONG index) {
  if (!view->curves || index < 0 || index >= view->curves->count) return nullptr;
  return static_cast<tKVENVCURVE**>(view->curves->items)[index];
}

bool EnvCtl_IsSelected(const tKVENVCURVEVIEW* view, const tKVENVCURVE* curve, LONG curveIndex, LONG point) {
  // A curve with its own selection array ignores the view's run, and the array needs a byte for
  // every point asked about. Otherwise the run counts for the highlighted curve alone: selFirst 2
  // with selCount 3 covers points 2 to 4.
  if (curve->selection) return curve->selection[point] != 0;
  return curveIndex == view->highlighted && view->selFirst >= 0 && point >= view->selFirst &&
         point < view->selFirst + static_cast<LONG>(view->selCount);
}

void EnvCtl_PixelToPoint(const tKVENVCURVEVIEW* view, const tKVENVCURVE* c, int x, int y, LONGLONG* pos,
                         double* value) {
  const RECT& a = view->area;
  const double h = a.bottom - a.top - 2;
  // The bottom pixel row but one border row maps to the minimum. With top 0, bottom 102 and a
  // range of -100 to 100, y 101 gives -100, y 51 gives 0 and y 1 gives 100. The value is clamped,
  // but the position below may fall outside the view.
  double v = h <= 0 ? c->minimum : (static_cast<double>(c->maximum) - c->minimum) / h * (a.bottom - y - 1) + c->minimum;
  *value = std::clamp(v, static_cast<double>(c->minimum), static_cast<double>(c->maximum));
  const LONGLONG w = a.right - a.left;
  *pos = w <= 0 ? view->start
                : view->start + EnvTrunc((static_cast<double>(x - a.left) * static_cast<double>(view->span) +
                                          static_cast<double>(w / 2)) /
                                         static_cast<double>(w));
}

// Inverse of the position half of EnvCtl_PixelToPoint. With a width of 200 and a span of 1000,
// position 250 past the start lands on pixel 50, and pixel 50 maps back to 250.
LONG EnvCtl_PositionToX(const tKVENVCURVEVIEW* view, LONGLONG pos) {
  const RECT& a = view->area;
  if (view->span == 0) return a.left;
  const double w = std::max<LONG>(a.right - a.left, 1);
  return a.left + static_cast<LONG>(EnvTrunc((static_cast<double>(pos - view->start) * w + view->span / 2) /
                                             static_cast<double>(view->span)));
}

POINT EnvCtl_PointToPixel(const tKVENVCURVEVIEW* view, const tKVENVCURVE* c, LONG index) {
  const RECT& a = view->area;
  LONG n = EnvCurve_Count(c);
  POINT p{a.left, a.top};
  if (n == 0) return p;
  index = std::clamp<LONG>(index, 0, n - 1);
  const tKVENVCURVEPT* pts = EnvCurve_Points(c);
  const double w = std::max<LONG>(a.right - a.left, 1);
  const double span = static_cast<double>(view->span);
  LONGLONG pos = pts[index].position;
  double value = pts[index].value;
  if (view->span != 0) {
    // Points far outside the area are mapped at the edge of the 16-bit
    // range with the value their segment has there.
    LONGLONG lo = view->start + EnvTrunc(((kEnvPixelMin - a.left) * span + w - 1) / w);
    LONGLONG hi = view->start + EnvTrunc((kEnvPixelMax - a.left) * span / w);
    // A point too far left slides along the segment it starts. One too far right slides back along
    // the segment that ends in it, hence index - 1; the first point has no such segment and is
    // left alone.
    if (pos < lo) {
      pos = lo;
      value = EnvCurve_ValueInSegment(c, index, pos);
    } else if (index > 0 && pos > hi) {
      pos = hi;
      value = EnvCurve_ValueInSegment(c, index - 1, pos);
    }
    p.x = EnvCtl_PositionToX(view, pos);
  }
  const double h = a.bottom - a.top - 2;
  const double range = static_cast<double>(c->maximum) - c->minimum;
  // A flat value range or an area without height can't be scaled, so y stays at the top.
  if (h > 0 && range != 0)
    p.y = a.bottom - static_cast<LONG>(EnvTrunc(h / range * (value - c->minimum) + 0.5)) - 1;
  return p;
}

// Returns the lowest index whose handle is under the mouse, or -1. The box is half open: a handle
// at x 100 is hit from 95 to 104. The grab offset leads from the mouse to the handle's centre.
LONG EnvCtl_HitPoint(const tKVENVCURVEVIEW* view, const tKVENVCURVE* c, POINT m, POINT* grab) {
  for (LONG i = 0; i < EnvCurve_Count(c); ++i) {
    POINT p = EnvCtl_PointToPixel(view, c, i);
    if (p.x - kEnvHit <= m.x && m.x < p.x + kEnvHit && p.y - kEnvHit <= m.y && m.y < p.y + kEnvHit) {
      if (grab) *grab = POINT{p.x - m.x, p.y - m.y};
      return i;
    }
  }
  return -1;
}

LONG EnvCtl_HitLine(const tKVENVCURVEVIEW* view, const tKVENVCURVE* c, POINT m, POINT* grab) {
  LONG n = EnvCurve_Count(c);
  if (n == 0) return -1;
  POINT last = EnvCtl_PointToPixel(view, c, n - 1);
  // Right of the last point the curve runs on flat, so only the height matters.
  if (last.x <= m.x) {
    if (std::abs(m.y - last.y) > kEnvHit) return -1;
    if (grab) *grab = POINT{0, last.y - m.y};
    return n - 1;
  }
  if (n < 2) return -1;
  const tKVENVCURVEPT* pts = EnvCurve_Points(c);
  LONG end = -1;
  POINT p1{};
  for (LONG i = 1; i < n; ++i) {
    // A segment that ends before the view can't be under the mouse.
    if (pts[i].position < view->start) continue;
    p1 = EnvCtl_PointToPixel(view, c, i);
    if (p1.x > m.x) {
      end = i;
      break;
    }
  }
  if (end < 0) return -1;
  POINT p0 = EnvCtl_PointToPixel(view, c, end - 1);
  // Pixels within reach of the left point's handle don't count as line: with the point at x 100,
  // the line starts at 105.
  if (m.x - kEnvHit < p0.x) return -1;
  const double dx = p1.x - p0.x;
  // Points sharing a pixel column leave no line between them to hit.
  if (dx == 0) return -1;
  const double y0 = p0.y, y1 = p1.y, dy = y1 - y0;
  const double mm = (m.x - p0.x) / dx;
  double y;
  // These are the formulas of EnvCurve_Shape in pixels; a change to a kind has to be made in both
  // places. Fast measures from the right end: halfway from y 100 to y 0, m2 is -0.5 and y is 25.
  switch (pts[end - 1].curve) {
    case ENVCURVE_HOLD: y = y0; break;
    case ENVCURVE_SMOOTH: y = y0 + EnvTrunc((3 - 2 * mm) * mm * mm * dy); break;
    case ENVCURVE_FAST: {
      double m2 = (m.x - p1.x) / dx;
      y = y1 - EnvTrunc(m2 * m2 * dy);
      break;
    }
    case ENVCURVE_SHARP: y = y0 + EnvTrunc((4 * mm * mm * mm - 6 * mm * mm + 3 * mm) * dy); break;
    case ENVCURVE_SLOW: y = y0 + EnvTrunc(mm * mm * dy); break;
    default: y = y0 + EnvTrunc(dy / dx * (m.x - p0.x)); break;
  }
  if (std::abs(m.y - y) > kEnvHit) return -1;
  if (grab) *grab = POINT{0, static_cast<LONG>(y) - m.y};
  return end - 1;
}

// Leaves the single point at position 0 that the editing functions build on: they neither delete
// the first point nor move it in time. The view's selection is not touched here.
void EnvCtl_ResetCurve(tKVENVCURVE* c) {
  KvList_DeleteList(c->points, 0, -1, FALSE);
  tKVENVCURVEPT p{0, c->defaultValue, c->defaultCurve};
  KvList_InsertOne(c->points, -1, &p);
}

// Returns the new point's index, or -1 when none was added: the curve is full, the position is
// taken or lies before the first point, or the list fails. With overwrite set, a taken position
// still changes its point's value and returns -1.
LONG EnvCtl_Insert(tKVENVCURVEVIEW* view, tKVENVCURVE* c, LONGLONG pos, double value, bool overwrite) {
  LONG n = EnvCurve_Count(c);
  if (static_cast<DWORD>(n) >= c->maxPoints) return -1;
  tKVENVCURVEPT* pts = EnvCurve_Points(c);
  LONG at = static_cast<LONG>(
      std::upper_bound(pts, pts + n, pos, [](LONGLONG p, const tKVENVCURVEPT& pt) { return p < pt.position; }) - pts);
  if (at > 0 && pts[at - 1].position == pos) {
    if (overwrite) pts[at - 1].value = static_cast<float>(value);
    return -1;
  }
  if (at == 0) {
    if (overwrite && n) pts[0].value = static_cast<float>(value);
    return -1;
  }
  // The new point inherits the kind of the segment it splits, so both halves keep it.
  tKVENVCURVEPT p{pos, static_cast<float>(value), pts[at - 1].curve};
  if (FAILED(KvList_InsertOne(c->points, at, &p))) return -1;
  // Keeps the run on the same points. With points 2 to 4 selected, an insert at 2 shifts the run
  // to 3 to 5, one at 4 makes it 2 to 5, and one at 5 changes nothing.
  if (view->selFirst >= 0 && view->selCount) {
    if (at <= view->selFirst)
      ++view->selFirst;
    else if (at < view->selFirst + static_cast<LONG>(view->selCount))
      ++view->selCount;
  }
  return at;
}

LONG EnvCtl_AddOnCurve(tKVENVCURVEVIEW* view, tKVENVCURVE* c, POINT pixel) {
  LONGLONG pos;
  double ignored;
  EnvCtl_PixelToPoint(view, c, pixel.x, pixel.y, &pos, &ignored);
  return EnvCtl_Insert(view, c, pos, EnvelopeCurve_GetValueAt(c, pos, -1), false);
}

void EnvCtl_DeletePoint(tKVENVCURVEVIEW* view, tKVENVCURVE* c, LONG index) {
  if (index <= 0 || index >= EnvCurve_Count(c)) return;
  EnvCtlDeleteAt(c, index);
  if (view->selFirst < 0 || !view->selCount) return;
  // With points 2 to 4 selected, deleting 1 leaves the run 1 to 3 and deleting 3 leaves 2 to 3.
  if (index < view->selFirst)
    --view->selFirst;
  else if (index < view->selFirst + static_cast<LONG>(view->selCount))
    --view->selCount;
}

// Selecting the whole curve resets it. A shorter run that includes the first point deletes nothing
// and stays selected.
void EnvCtl_DeleteSelection(tKVENVCURVEVIEW* view, tKVENVCURVE* c) {
  if (view->selFirst < 0 || !view->selCount) return;
  if (view->selFirst == 0 && static_cast<LONG>(view->selCount) == EnvCurve_Count(c)) {
    EnvCtl_ResetCurve(c);
  } else if (view->selFirst > 0) {
    // The points behind move down after a deletion, so the same index is deleted again and again.
    for (DWORD k = 0; k < view->selCount && view->selFirst < EnvCurve_Count(c); ++k) EnvCtlDeleteAt(c, view->selFirst);
  } else {
    return;
  }
  view->selFirst = -1;
  view->selCount = 0;
}

// Shifts the selected run by dp in position and du in value, and returns 1 if anything moved. Both
// steps are first cut to what the whole run can take, so the points keep their distances.
int EnvCtl_MoveSelection(tKVENVCURVEVIEW* view, tKVENVCURVE* c, LONGLONG dp, double du, bool force) {
  LONG n = EnvCurve_Count(c);
  if (view->selFirst < 0 || !view->selCount || view->selFirst >= n) return 0;
  LONG first = view->selFirst;
  LONG last = std::min<LONG>(n - 1, first + static_cast<LONG>(view->selCount) - 1);
  tKVENVCURVEPT* pts = EnvCurve_Points(c);
  // The first point keeps its position, so a run that contains it moves in value alone.
  if (first == 0) dp = 0;
  if (view->drag && (view->drag->mode & KVECD_SEGMENT) && !force) dp = 0;
  if (du != 0)
    for (LONG i = first; i <= last; ++i) {
      // Values 80 and 95 with a maximum of 100 and du 30 cut du to 20, then to 5, giving 85 and
      // 100.
      if (pts[i].value + du > c->maximum) du = c->maximum - pts[i].value;
      if (pts[i].value + du < c->minimum) du = c->minimum - pts[i].value;
    }
  if (dp != 0)
    for (LONG i = first; i <= last; ++i) {
      // Moved points stay between 1 and length - 1, clear of the first point at 0. With length
      // 1000, points at 400 and 900 and dp 200, dp becomes 99.
      if (pts[i].position + dp >= view->length) dp = view->length - 1 - pts[i].position;
      if (pts[i].position + dp <= 0) dp = 1 - pts[i].position;
    }
  if (dp == 0 && du == 0) return 0;
  for (LONG i = first; i <= last; ++i) {
    pts[i].position += dp;
    if (du != 0) pts[i].value = static_cast<float>(pts[i].value + du);
    pts[i].value = std::clamp(pts[i].value, c->minimum, c->maximum);
  }
  // Points the selection passed over go.
  if (dp < 0) {
    // Starts at 1 to spare the first point. With points at 0, 100, 200 and 300, moving the last by
    // -150 puts it at 150; 200 goes and 100 stays. The index stands still after a deletion because
    // the next point takes its place.
    for (LONG i = 1; i < view->selFirst;) {
      if (EnvCurve_Points(c)[i].position >= EnvCurve_Points(c)[view->selFirst].position) {
        EnvCtlDeleteAt(c, i);
        --view->selFirst;
      } else {
        ++i;
      }
    }
  } else {
    LONG lastSel = view->selFirst + static_cast<LONG>(view->selCount) - 1;
    while (lastSel + 1 < EnvCurve_Count(c) &&
           EnvCurve_Points(c)[lastSel + 1].position <= EnvCurve_Points(c)[lastSel].position)
      EnvCtlDeleteAt(c, lastSel + 1);
  }
  return 1;
}
