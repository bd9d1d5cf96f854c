// 3-D math as the video engine uses it: builder sequences apply the last
// call's transform last, the rotation turns the way the track motion
// expects, and the helpers for clipping planes and homogeneous points give
// plain values.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tarnk/imaging/math3d.h"

namespace {

struct Point4 {
  float v[4];
};

Point4 Transformed(const tKVMATRIX3D& m, Point4 p) {
  Point4 out{};
  Kv3DTransform(p.v, out.v, &m);
  return out;
}

void ExpectPoint(const Point4& p, float x, float y, float z, float w) {
  EXPECT_NEAR(p.v[0], x, 1e-6f);
  EXPECT_NEAR(p.v[1], y, 1e-6f);
  EXPECT_NEAR(p.v[2], z, 1e-6f);
  EXPECT_NEAR(p.v[3], w, 1e-6f);
}

TEST(Math3D, BuilderSequencesApplyTheLastCallLast) {
  tKVMATRIX3D m;
  KvMatrix3DMakeIdentity(&m);
  KvMatrix3DTranslate(1, 2, 3, &m);
  ExpectPoint(Transformed(m, {{0, 0, 0, 1}}), 1, 2, 3, 1);
  EXPECT_EQ(m.m[15], 1.0f);

  KvMatrix3DMakeIdentity(&m);
  KvMatrix3DScale(2, 2, 2, &m);
  KvMatrix3DTranslate(1, 0, 0, &m);
  ExpectPoint(Transformed(m, {{1, 0, 0, 1}}), 3, 0, 0, 1);

  KvMatrix3DMakeIdentity(&m);
  const float shift[3] = {1, 0, 0}, twice[3] = {2, 2, 2};
  KvMatrix3DTranslateV(shift, &m);
  KvMatrix3DScaleV(twice, &m);
  ExpectPoint(Transformed(m, {{1, 0, 0, 1}}), 4, 0, 0, 1);
}

TEST(Math3D, RotationTurnsClockwiseLookingDownTheAxis) {
  tKVMATRIX3D m;
  KvMatrix3DMakeIdentity(&m);
  KvMatrix3DRotate(0, 0, 1, static_cast<float>(std::numbers::pi / 2), &m);
  EXPECT_NEAR(m.m[1], 1.0f, 1e-6f);
  EXPECT_NEAR(m.m[4], -1.0f, 1e-6f);
  ExpectPoint(Transformed(m, {{1, 0, 0, 1}}), 0, -1, 0, 1);
  // The in-place form works on all four floats: w goes through the bottom row.
  Point4 p{{1, 0, 0, 1}};
  Kv3DTransformInPlace(p.v, &m);
  ExpectPoint(p, 0, -1, 0, 1);
  tKVMATRIX3D projecting;
  KvMatrix3DMakeIdentity(&projecting);
  projecting.m[14] = 0.5f;  // w picks up half of z
  Point4 q{{2, 4, 6, 1}};
  Kv3DTransformInPlace(q.v, &projecting);
  ExpectPoint(q, 2, 4, 6, 4);
  // About x by a quarter turn: y goes to -z.
  KvMatrix3DMakeIdentity(&m);
  KvMatrix3DRotate(1, 0, 0, static_cast<float>(std::numbers::pi / 2), &m);
  ExpectPoint(Transformed(m, {{0, 1, 0, 1}}), 0, 0, -1, 1);
}

TEST(Math3D, ConcatenateMayOverwriteItsOwnInput) {
  tKVMATRIX3D m;
  KvMatrix3DMakeIdentity(&m);
  KvMatrix3DTranslate(1, 2, 3, &m);
  KvMatrix3DConcatenate(&m, &m);  // translating twice
  ExpectPoint(Transformed(m, {{0, 0, 0, 1}}), 2, 4, 6, 1);
}

TEST(Math3D, VectorsPlanesAndIntersections) {
  const float a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  float out[3];
  KvVector3DCross(a, b, out);
  EXPECT_EQ(out[2], 1.0f);
  KvVector3DNormal(b, a, out);
  EXPECT_EQ(out[2], -1.0f);
  // The polygon clipper's plane normal: an edge crossed with (0, 0, -1).
  const float edge[3] = {4, 0, 0}, down[3] = {0, 0, -1};
  KvVector3DUnitNormal(edge, down, out);
  EXPECT_NEAR(out[0], 0.0f, 1e-7f);
  EXPECT_NEAR(out[1], 1.0f, 1e-7f);
  const float v[3] = {3, 4, 12};
  EXPECT_EQ(KvVector3DMagnitude(v), 13.0f);
  EXPECT_EQ(KvVector3DDot(v, v), 169.0f);
  float u[3] = {3, 4, 12};
  KvVector3DUnit(u);
  EXPECT_NEAR(u[0], 3.0f / 13, 1e-7f);
  KvVector3DAdd(a, b, out);
  EXPECT_EQ(out[0] + out[1] + out[2], 2.0f);
  KvVector3DSubtract(a, b, out);
  EXPECT_EQ(out[1], -1.0f);

  float h[4] = {2, 4, 6, 2};
  KvVector3DHomogenize(h);
  EXPECT_EQ(h[0], 1.0f);
  EXPECT_EQ(h[1], 2.0f);
  EXPECT_EQ(h[2], 3.0f);
  EXPECT_EQ(h[3], 2.0f);

  const float p1[4] = {0, 0, 0, 1}, p2[4] = {1, 0, 0, 1}, q1[4] = {2, -1, 0, 1}, q2[4] = {2, 1, 0, 1};
  float cross[2] = {-7, -7};
  EXPECT_TRUE(KvGetLineIntersection(cross, p1, p2, q1, q2));
  EXPECT_EQ(cross[0], 2.0f);
  EXPECT_EQ(cross[1], 0.0f);
  const float r1[4] = {0, 5, 0, 1}, r2[4] = {3, 5, 0, 1};
  cross[0] = cross[1] = -7;
  EXPECT_FALSE(KvGetLineIntersection(cross, p1, p2, r1, r2));
  EXPECT_EQ(cross[0], -7.0f);
}

}  // namespace
