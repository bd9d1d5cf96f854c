// 2-D vectors and 3 x 3 homogeneous matrices in double precision, and an
// anti-aliased line of any width drawn into 32-bit B, G, R, A pixels.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

struct KVVECTOR2D {
  double x;
  double y;
};

// Row-major m[row][column], acting on column vectors (x, y, 1).
struct KVMATRIX2D {
  double m[3][3];
};

extern "C" {
KVAPI void KvVector2DAdd(const KVVECTOR2D* a, const KVVECTOR2D* b, KVVECTOR2D* out);
KVAPI void KvVector2DSubtract(const KVVECTOR2D* a, const KVVECTOR2D* b, KVVECTOR2D* out);
// Writes the scalar cross product a.x b.y - a.y b.x into out.x (out.y 0).
KVAPI void KvVector2DCross(const KVVECTOR2D* a, const KVVECTOR2D* b, KVVECTOR2D* out);
KVAPI double KvVector2DDot(const KVVECTOR2D* a, const KVVECTOR2D* b);
KVAPI double KvVector2DMagnitude(const KVVECTOR2D* v);
// Callers pass non-zero vectors.
KVAPI void KvVector2DUnit(KVVECTOR2D* v);
// (x, y) becomes (-y, x), the perpendicular a quarter turn on.
KVAPI void KvVector2DNormal(KVVECTOR2D* v);
KVAPI void KvVector2DUnitNormal(KVVECTOR2D* v);
KVAPI void KvMatrix2DMakeIdentity(KVMATRIX2D* m);
// m = a x m: a applied after the old m; a and m may be the same matrix.
KVAPI void KvMatrix2DConcatenate(const KVMATRIX2D* a, KVMATRIX2D* m);
KVAPI void KvMatrix2DRotate(double angle, KVMATRIX2D* m);
KVAPI void KvMatrix2DTranslateV(const KVVECTOR2D* t, KVMATRIX2D* m);
KVAPI void KvMatrix2DTranslate(double dx, double dy, KVMATRIX2D* m);
KVAPI void KvMatrix2DScaleV(const KVVECTOR2D* s, KVMATRIX2D* m);
KVAPI void KvMatrix2DScale(double sx, double sy, KVMATRIX2D* m);
KVAPI void KvTransform(const KVVECTOR2D* p, KVVECTOR2D* out, const KVMATRIX2D* m);
KVAPI void KvTransformInPlace(KVVECTOR2D* p, const KVMATRIX2D* m);
// size: width then height; colour: blue, green, red, alpha.
KVAPI HRESULT KvAntiAliasedLine_Float(BYTE* pixels, const LONG* size, LONG stride, LONG x0, LONG y0, LONG x1,
                                        LONG y1, float width, const BYTE* colour);
}
