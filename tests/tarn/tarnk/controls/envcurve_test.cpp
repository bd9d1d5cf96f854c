// Envelope curve evaluation: every curve kind, the limit, and the two forms'
// guards.
#include <gtest/gtest.h>

#include <initializer_list>

#include "tarnk/controls/envcurve.h"

namespace {

tKVENVCURVE* EnvCurveMake(std::initializer_list<tKVENVCURVEPT> points) {
  tKVENVCURVE* c = EnvCurve_Create();
  for (const tKVENVCURVEPT& p : points) KvList_InsertOne(c->points, -1, &p);
  return c;
}

}  // namespace

TEST(EnvCurveModel, EveryKindAt25And50) {
  struct Case {
    LONG kind;
    double at25, at50;
  } cases[] = {{ENVCURVE_LINEAR, 25, 50}, {ENVCURVE_FAST, 43.75, 75}, {ENVCURVE_SLOW, 6.25, 25},
               {ENVCURVE_SMOOTH, 15.625, 50}, {ENVCURVE_SHARP, 43.75, 50}, {ENVCURVE_HOLD, 0, 0}, {7, 25, 50}};
  for (const Case& c : cases) {
    tKVENVCURVE* curve = EnvCurveMake({{0, 0.0f, c.kind}, {100, 100.0f, ENVCURVE_LINEAR}});
    EXPECT_DOUBLE_EQ(EnvelopeCurve_GetValueAt(curve, 25, -1), c.at25) << c.kind;
    EXPECT_DOUBLE_EQ(EnvelopeCurve_GetValueAt(curve, 50, -1), c.at50) << c.kind;
    EXPECT_DOUBLE_EQ(EnvCurve_ValueInSegment(curve, 0, 25), c.at25) << c.kind;
    // At and after the last point: its value.
    EXPECT_DOUBLE_EQ(EnvelopeCurve_GetValueAt(curve, 100, -1), 100.0);
    EXPECT_DOUBLE_EQ(EnvelopeCurve_GetValueAt(curve, 5000, -1), 100.0);
    EnvCurve_Free(curve);
  }
}

TEST(EnvCurveModel, FewPointsLimitsAndRanges) {
  tKVENVCURVE* none = EnvCurveMake({});
  none->defaultValue = 12.5f;
  EXPECT_DOUBLE_EQ(EnvelopeCurve_GetValueAt(none, 40, -1), 12.5);
  EXPECT_DOUBLE_EQ(EnvCurve_ValueInSegment(none, 0, 40), 12.5);
  EnvCurve_Free(none);
  tKVENVCURVE* one = EnvCurveMake({{0, -30.0f, ENVCURVE_FAST}});
  EXPECT_DOUBLE_EQ(EnvelopeCurve_GetValueAt(one, 99999, -1), -30.0);
  EnvCurve_Free(one);

  tKVENVCURVE* c = EnvCurveMake({{0, 0.0f, ENVCURVE_LINEAR}, {100, 100.0f, ENVCURVE_LINEAR}, {200, 0.0f, 1}});
  // Before point 0 the first segment extrapolates in the export form.
  EXPECT_DOUBLE_EQ(EnvelopeCurve_GetValueAt(c, -10, -1), -10.0);
  // A limit inside the segment: the whole change happens by the limit and
  // the formula goes on past it.
  EXPECT_DOUBLE_EQ(EnvelopeCurve_GetValueAt(c, 25, 50), 50.0);
  EXPECT_DOUBLE_EQ(EnvelopeCurve_GetValueAt(c, 60, 50), 120.0);
  // A limit at or before the segment start: the segment's first value.
  EXPECT_DOUBLE_EQ(EnvelopeCurve_GetValueAt(c, 150, 100), 100.0);
  EXPECT_DOUBLE_EQ(EnvelopeCurve_GetValueAt(c, 150, 20), 100.0);
  EXPECT_DOUBLE_EQ(EnvelopeCurve_GetValueAt(c, 150, -1), 50.0);
  EXPECT_EQ(EnvCurve_SegmentAt(c, 99), 0);
  EXPECT_EQ(EnvCurve_SegmentAt(c, 100), 1);
  EXPECT_EQ(EnvCurve_SegmentAt(c, 250), 2);
  EnvCurve_Free(c);

  // A point stored outside the range: the control form clamps, the export
  // form does not.
  tKVENVCURVE* out = EnvCurveMake({{0, 150.0f, ENVCURVE_LINEAR}, {100, 150.0f, ENVCURVE_LINEAR}});
  EXPECT_DOUBLE_EQ(EnvelopeCurve_GetValueAt(out, 50, -1), 150.0);
  EXPECT_DOUBLE_EQ(EnvCurve_ValueInSegment(out, 0, 50), 100.0);
  EnvCurve_Free(out);

  // Zero-length segments never divide by zero in the control form.
  tKVENVCURVE* z = EnvCurveMake({{0, 10.0f, ENVCURVE_SMOOTH}, {0, 20.0f, 1}});
  EXPECT_DOUBLE_EQ(EnvCurve_ValueInSegment(z, 0, 0), 10.0);
  EXPECT_DOUBLE_EQ(EnvelopeCurve_GetValueAt(z, 0, -1), 20.0);  // the later point at the same position
  EnvCurve_Free(z);
}
