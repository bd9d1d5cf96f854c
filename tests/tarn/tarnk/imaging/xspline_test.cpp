// The spline through key points: the segment between two points bends as
// the shape values and the curvature say, a position at a key point gives
// that point, positions outside the points give the end points, and the
// object refuses to evaluate before it has its callbacks or any points.
#include <gtest/gtest.h>

#include <vector>

#include "tarnk/imaging/xspline.h"

namespace {

struct Keys {
  std::vector<tKVXSPLINEPOINT> points;
  std::vector<LONG> shapeIndices;  // the segments the shape callback was asked about
  bool easeIn = false;             // shape: u squared
  LONG refused = -1;               // the point index the caller cannot give
};

LONG KeyCount(void* c, DWORD) { return static_cast<LONG>(static_cast<Keys*>(c)->points.size()); }
LONG KeyPoint(void* c, DWORD, LONG i, tKVXSPLINEPOINT* p) {
  const auto& points = static_cast<Keys*>(c)->points;
  if (i < 0 || i >= static_cast<LONG>(points.size())) return -1;
  if (i == static_cast<Keys*>(c)->refused) return E_ACCESSDENIED;
  *p = points[static_cast<size_t>(i)];
  return 0;
}
double KeyShape(void* c, DWORD, LONG i, double u) {
  auto* keys = static_cast<Keys*>(c);
  keys->shapeIndices.push_back(i);
  return keys->easeIn ? u * u : u;
}

tKVXSPLINEPOINT Point(double t, double x, double s) { return {t, x, 0.0, 0.0, s}; }

TEST(XSpline, TwoPointSegmentsBendAsTheirShapeValuesSay) {
  // Two points from x 0 to 1 over t 0..1; the expected x values are the
  // cubic through the control points worked out by hand.
  struct Case {
    const char* what;
    double startShape;
    BOOL ultra;
    bool easeIn;
    double t;
    double x;
  };
  const Case cases[] = {
      // Round ends: both control points sit on the end points: 3u^2 - 2u^3.
      {"round ends, middle", 1.0, FALSE, false, 0.5, 0.5},
      {"round ends, quarter", 1.0, FALSE, false, 0.25, 0.15625},
      // Shape 0 makes the start's control point a third of the chord.
      {"straight start", 0.0, FALSE, false, 0.5, 0.625},
      // Ultra smoothing: a shape of 0.15 weighs the straight third by a half,
      // so the control point lies a sixth along the chord.
      {"ultra, shape 0.15", 0.15, TRUE, false, 0.5, 0.5625},
      // An easing callback remaps u = 0.5 to 0.25.
      {"eased", 1.0, FALSE, true, 0.5, 0.15625},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Keys keys{{Point(0, 0, c.startShape), Point(1, 1, 1.0)}, {}, c.easeIn};
    CKvXSpline spline;
    ASSERT_EQ(spline.Init(&KeyCount, &KeyPoint, &KeyShape, &keys, 7), S_OK);
    spline.EnableUltraSmoothing(c.ultra);
    tKVXSPLINEPOINT out{};
    ASSERT_EQ(spline.Evaluate(c.t, &out, nullptr), S_OK);
    EXPECT_NEAR(out.x, c.x, 1e-12);
    EXPECT_EQ(keys.shapeIndices, std::vector<LONG>{0});
  }
}

TEST(XSpline, KeyPointsEndsAndTheTangent) {
  Keys keys{{Point(0, 0, 1), Point(1, 1, 1), Point(2, 0, 1)}, {}, false};
  CKvXSpline spline;
  ASSERT_EQ(spline.Init(&KeyCount, &KeyPoint, nullptr, &keys, 0), S_OK);
  spline.SetCurvatureCoefficient(0.7);
  tKVXSPLINEPOINT out{};
  ASSERT_EQ(spline.Evaluate(1.0, &out, nullptr), S_OK);
  EXPECT_EQ(out.x, 1.0);
  EXPECT_EQ(out.t, 1.0);
  ASSERT_EQ(spline.Evaluate(-5.0, &out, nullptr), S_OK);
  EXPECT_EQ(out.x, 0.0);
  ASSERT_EQ(spline.Evaluate(9.0, &out, nullptr), S_OK);
  EXPECT_EQ(out.t, 2.0);
  // Round ends between two points: a third of the derivative of
  // 3u^2 - 2u^3 at the middle is 0.5.
  Keys two{{Point(0, 0, 1), Point(1, 1, 1)}, {}, false};
  CKvXSpline line;
  line.Init(&KeyCount, &KeyPoint, nullptr, &two, 0);
  tKVXSPLINEPOINT tangent{};
  ASSERT_EQ(line.Evaluate(0.5, &out, &tangent), S_OK);
  EXPECT_NEAR(tangent.x, 0.5, 1e-12);
  EXPECT_NEAR(tangent.t, 0.5, 1e-12);
}

TEST(XSpline, RefusesWithoutCallbacksOrPoints) {
  Keys keys;
  tKVXSPLINEPOINT out{42, 42, 42, 42, 42};
  CKvXSpline unset;
  EXPECT_EQ(unset.Evaluate(0.0, &out, nullptr), E_FAIL);
  CKvXSpline noCount;
  EXPECT_EQ(noCount.Init(nullptr, &KeyPoint, nullptr, &keys, 0), E_INVALIDARG);
  EXPECT_EQ(noCount.Evaluate(0.0, &out, nullptr), E_FAIL);
  CKvXSpline empty;
  ASSERT_EQ(empty.Init(&KeyCount, &KeyPoint, nullptr, &keys, 0), S_OK);
  EXPECT_EQ(empty.Evaluate(0.0, &out, nullptr), E_FAIL);
  EXPECT_EQ(out.x, 42.0);
  // One point: that point everywhere.
  keys.points.push_back(Point(5, 0.25, 1));
  ASSERT_EQ(empty.Evaluate(-1.0, &out, nullptr), S_OK);
  EXPECT_EQ(out.x, 0.25);
  ASSERT_EQ(empty.Evaluate(100.0, &out, nullptr), S_OK);
  EXPECT_EQ(out.x, 0.25);
}

TEST(XSpline, ARefusedPointFailsAndWritesNothing) {
  // At t = 1.5 the refused point lies on the scan (index 2) or is only one
  // of the segment's outer neighbours (index 0 before it, 3 after it).
  for (const LONG refused : {2L, 0L, 3L}) {
    SCOPED_TRACE(refused);
    Keys keys{{Point(0, 0, 1), Point(1, 1, 1), Point(2, 0, 1), Point(3, 1, 1)}, {}, false, refused};
    CKvXSpline spline;
    ASSERT_EQ(spline.Init(&KeyCount, &KeyPoint, nullptr, &keys, 0), S_OK);
    tKVXSPLINEPOINT out{42, 42, 42, 42, 42}, tangent{42, 42, 42, 42, 42};
    EXPECT_EQ(spline.Evaluate(1.5, &out, &tangent), E_ACCESSDENIED);
    EXPECT_EQ(out.x, 42.0);
    EXPECT_EQ(out.t, 42.0);
    EXPECT_EQ(tangent.x, 42.0);
  }
}

}  // namespace
