// 3-D vectors and 4 x 4 matrices on single-precision floats: the video
// engine builds a track's transform from rotations, translations and
// scalings, moves the frame's corners through it and clips the polygon by
// planes made of unit normals and dot products before the rasterizer draws
// it. Every result is worked in double precision and stored as a float;
// nothing keeps state, allocates or fails.
//
// A vector is three floats x, y, z; a point is four, x, y, z, w. A matrix is
// row-major and points are column vectors: out = M . p, the translation in
// m[3], m[7], m[11].
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

struct tKVMATRIX3D {
  float m[16];  // m[4 * row + column]
};

extern "C" {
KVAPI void KvVector3DAdd(const float* a, const float* b, float* out);
KVAPI void KvVector3DSubtract(const float* a, const float* b, float* out);
// out must be neither a nor b.
KVAPI void KvVector3DCross(const float* a, const float* b, float* out);
KVAPI void KvVector3DNormal(const float* a, const float* b, float* out);
// Parallel inputs give infinite or NaN components.
KVAPI void KvVector3DUnitNormal(const float* a, const float* b, float* out);
KVAPI float KvVector3DDot(const float* a, const float* b);
KVAPI float KvVector3DMagnitude(const float* a);
// In place; a zero vector gives infinite or NaN components.
KVAPI void KvVector3DUnit(float* a);
// x, y and z of a point divided by its w, in place; w stays.
KVAPI void KvVector3DHomogenize(float* point);

KVAPI void KvMatrix3DMakeIdentity(tKVMATRIX3D* m);
// b = a . b: a is applied after the transform b held.
KVAPI void KvMatrix3DConcatenate(const tKVMATRIX3D* a, tKVMATRIX3D* b);
// out = m . point; out must not be point.
KVAPI void Kv3DTransform(const float* point, float* out, const tKVMATRIX3D* m);
// point = m . point, all four floats (callers with a 3-D position pass w = 1).
KVAPI void Kv3DTransformInPlace(float* point, const tKVMATRIX3D* m);
// The builders put their transform in front of m, so the last call's
// transform is applied last.
KVAPI void KvMatrix3DTranslate(float x, float y, float z, tKVMATRIX3D* m);
KVAPI void KvMatrix3DTranslateV(const float* v, tKVMATRIX3D* m);
KVAPI void KvMatrix3DScale(float x, float y, float z, tKVMATRIX3D* m);
KVAPI void KvMatrix3DScaleV(const float* v, tKVMATRIX3D* m);
// About the axis (x, y, z) as given (not normalised) by angle radians; a
// positive angle turns points clockwise looking down the axis to the origin.
KVAPI void KvMatrix3DRotate(float x, float y, float z, float angle, tKVMATRIX3D* m);
// The crossing of the lines p1-p2 and q1-q2 (x and y only) into out's x and
// y: 1, or 0 with out untouched for parallel or degenerate lines.
KVAPI BOOL KvGetLineIntersection(float* out, const float* p1, const float* p2, const float* q1, const float* q2);
}
