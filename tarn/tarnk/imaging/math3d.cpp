/*
 * Vector and matrix arithmetic on plain float arrays, with sums and products worked out in double
 * and rounded to float when stored. Matrices are 4 by 4, stored row by row, and multiply column
 * vectors, so a translation sits in the last column. Translate, scale and rotate each build a
 * matrix and pass it to KvMatrix3DConcatenate, which puts it to the left of the caller's: the
 * newest step acts last on a point.
 */
#include "tarnk/imaging/math3d.h"

#include <cmath>

namespace {

// Gives doubles in a separate array, so a caller may store the result over one of its inputs.
void Cross(const float* a, const float* b, double* out) {
  out[0] = double(a[1]) * b[2] - double(a[2]) * b[1];
  out[1] = double(a[2]) * b[0] - double(a[0]) * b[2];
  out[2] = double(a[0]) * b[1] - double(a[1]) * b[0];
}

void Store(const double* in, float* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]);
}

tKVMATRIX3D Identity() {
  tKVMATRIX3D m{};
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
  return m;
}

}  // namespace

extern "C" {

void KvVector3DAdd(const float* a, const float* b, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(double(a[i]) + b[i]);
}

void KvVector3DSubtract(const float* a, const float* b, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(double(a[i]) - b[i]);
}

void KvVector3DCross(const float* a, const float* b, float* out) {
  double c[3];
  Cross(a, b, c);
  Store(c, out, 3);
}

void KvVector3DNormal(const float* a, const float* b, float* out) { KvVector3DCross(a, b, out); }

// The inputs must not be parallel or zero: their cross product then has no length to divide by.
void KvVector3DUnitNormal(const float* a, const float* b, float* out) {
  double c[3];
  Cross(a, b, c);
  const double length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  for (double& v : c) v /= length;
  Store(c, out, 3);
}

float KvVector3DDot(const float* a, const float* b) {
  return static_cast<float>(double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2]);
}

float KvVector3DMagnitude(const float* a) {
  return static_cast<float>(std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]));
}

// The vector must not be zero, since its length is the divisor.
void KvVector3DUnit(float* a) {
  const double inverse = 1.0 / std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]);
  for (int i = 0; i < 3; ++i) a[i] = static_cast<float>(a[i] * inverse);
}

// Divides x, y and z by the fourth element, which must not be zero and is itself left unchanged.
void KvVector3DHomogenize(float* point) {
  const double inverse = 1.0 / double(point[3]);
  for (int i = 0; i < 3; ++i) point[i] = static_cast<float>(point[i] * inverse);
}

void KvMatrix3DMakeIdentity(tKVMATRIX3D* m) { *m = Identity(); }

// Replaces b with a times b. Both are copied first, because writing b would otherwise change
// elements still to be read.
void KvMatrix3DConcatenate(const tKVMATRIX3D* a, tKVMATRIX3D* b) {
  const tKVMATRIX3D copy = *b;  // b may be a as well
  const tKVMATRIX3D left = *a;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += double(left.m[4 * i + k]) * copy.m[4 * k + j];
      b->m[4 * i + j] = static_cast<float>(sum);
    }
  }
}

// The output must not overlap the point, since each row reads all four inputs;
// Kv3DTransformInPlace makes the copy needed for that.
void Kv3DTransform(const float* point, float* out, const tKVMATRIX3D* m) {
  for (int i = 0; i < 4; ++i) {
    const float* row = &m->m[4 * i];
    out[i] = static_cast<float>(double(row[0]) * point[0] + double(row[1]) * point[1] + double(row[2]) * point[2] +
                                double(row[3]) * point[3]);
  }
}

void Kv3DTransformInPlace(float* point, const tKVMATRIX3D* m) {
  const float in[4] = {point[0], point[1], point[2], point[3]};
  Kv3DTransform(in, point, m);
}

// On an identity matrix, x = 2 moves the point (1, 1, 1, 1) to (3, 1, 1, 1). A fourth element of 0
// would cancel the shift.
void KvMatrix3DTranslate(float x, float y, float z, tKVMATRIX3D* m) {
  tKVMATRIX3D t = Identity();
  t.m[3] = x;
  t.m[7] = y;
  t.m[11] = z;
  KvMatrix3DConcatenate(&t, m);
}

void KvMatrix3DTranslateV(const float* v, tKVMATRIX3D* m) { KvMatrix3DTranslate(v[0], v[1], v[2], m); }

void KvMatrix3DScale(float x, float y, float z, tKVMATRIX3D* m) {
  tKVMATRIX3D s = Identity();
  s.m[0] = x;
  s.m[5] = y;
  s.m[10] = z;
  KvMatrix3DConcatenate(&s, m);
}

void KvMatrix3DScaleV(const float* v, tKVMATRIX3D* m) { KvMatrix3DScale(v[0], v[1], v[2], m); }

// The angle is in radians and the axis must have unit length, or the result is no pure rotation. A
// quarter turn about (0, 0, 1) takes (1, 0, 0) to (0, -1, 0).
void KvMatrix3DRotate(float x, float y, float z, float angle, tKVMATRIX3D* m) {
  const double c = std::cos(double(angle)), s = std::sin(double(angle)), t = 1.0 - c;
  const double X = x, Y = y, Z = z;
  const double r[16] = {t * X * X + c,     t * X * Y + s * Z, t * X * Z - s * Y, 0.0,  //
                        t * X * Y - s * Z, t * Y * Y + c,     t * Y * Z + s * X, 0.0,  //
                        t * X * Z + s * Y, t * Y * Z - s * X, t * Z * Z + c,     0.0,  //
                        0.0,               0.0,               0.0,               1.0};
  tKVMATRIX3D rotation;
  Store(r, rotation.m, 16);
  KvMatrix3DConcatenate(&rotation, m);
}

// Works on x and y only and treats both lines as endless, so the point may lie outside the given
// ends. For (0,0)-(2,2) and (0,2)-(2,0), den is -8, t is 0.5 and the point is (1, 1).
BOOL KvGetLineIntersection(float* out, const float* p1, const float* p2, const float* q1, const float* q2) {
  const double dx = double(p2[0]) - p1[0], dy = double(p2[1]) - p1[1];
  const double ex = double(q2[0]) - q1[0], ey = double(q2[1]) - q1[1];
  const double den = dx * ey - dy * ex;
  // Parallel lines, or two equal points, give zero here; out is then left untouched.
  if (den == 0.0) return FALSE;
  const double t = ((double(q1[0]) - p1[0]) * ey - (double(q1[1]) - p1[1]) * ex) / den;
  out[0] = static_cast<float>(p1[0] + t * dx);
  out[1] = static_cast<float>(p1[1] + t * dy);
  return TRUE;
}

}  // extern "C"
