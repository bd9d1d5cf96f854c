// 2-D vector and matrix math and the anti-aliased line.
#include "tarnk/imageproc/math2d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "tarnk/skins/dibbits.h"

// The whole result is built before it is stored, so out may be the same vector as a or b.
void KvVector2DAdd(const KVVECTOR2D* a, const KVVECTOR2D* b, KVVECTOR2D* out) {
  *out = KVVECTOR2D{a->x + b->x, a->y + b->y};
}

void KvVector2DSubtract(const KVVECTOR2D* a, const KVVECTOR2D* b, KVVECTOR2D* out) {
  *out = KVVECTOR2D{a->x - b->x, a->y - b->y};
}

void KvVector2DCross(const KVVECTOR2D* a, const KVVECTOR2D* b, KVVECTOR2D* out) {
  *out = KVVECTOR2D{a->x * b->y - a->y * b->x, 0.0};
}

double KvVector2DDot(const KVVECTOR2D* a, const KVVECTOR2D* b) { return a->y * b->y + a->x * b->x; }

double KvVector2DMagnitude(const KVVECTOR2D* v) { return std::sqrt(v->x * v->x + v->y * v->y); }

// Scales by the reciprocal length: (3, 4) gives f = 0.2 and becomes (0.6, 0.8). A zero vector
// would make f infinite and the components NaN.
void KvVector2DUnit(KVVECTOR2D* v) {
  const double f = 1.0 / std::sqrt(v->x * v->x + v->y * v->y);
  v->x *= f;
  v->y *= f;
}

void KvVector2DNormal(KVVECTOR2D* v) { *v = KVVECTOR2D{-v->y, v->x}; }

void KvVector2DUnitNormal(KVVECTOR2D* v) {
  KvVector2DNormal(v);
  KvVector2DUnit(v);
}

void KvMatrix2DMakeIdentity(KVMATRIX2D* m) { *m = KVMATRIX2D{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

void KvMatrix2DConcatenate(const KVMATRIX2D* a, KVMATRIX2D* m) {
  // Both operands are copied because m is overwritten while later elements still need its old
  // values, and a may be the same matrix.
  const KVMATRIX2D left = *a, right = *m;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      m->m[r][c] = left.m[r][0] * right.m[0][c] + left.m[r][1] * right.m[1][c] + left.m[r][2] * right.m[2][c];
    }
  }
}

// The angle is in radians, and the turn is about the origin, after whatever m already does: a
// translation by (10, 0) followed by a quarter turn sends the origin to (0, 10).
void KvMatrix2DRotate(double angle, KVMATRIX2D* m) {
  const double c = std::cos(angle), s = std::sin(angle);
  const KVMATRIX2D r{{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
  KvMatrix2DConcatenate(&r, m);
}

void KvMatrix2DTranslate(double dx, double dy, KVMATRIX2D* m) {
  const KVMATRIX2D t{{{1, 0, dx}, {0, 1, dy}, {0, 0, 1}}};
  KvMatrix2DConcatenate(&t, m);
}

void KvMatrix2DTranslateV(const KVVECTOR2D* t, KVMATRIX2D* m) { KvMatrix2DTranslate(t->x, t->y, m); }

void KvMatrix2DScale(double sx, double sy, KVMATRIX2D* m) {
  const KVMATRIX2D s{{{sx, 0, 0}, {0, sy, 0}, {0, 0, 1}}};
  KvMatrix2DConcatenate(&s, m);
}

void KvMatrix2DScaleV(const KVVECTOR2D* s, KVMATRIX2D* m) { KvMatrix2DScale(s->x, s->y, m); }

void KvTransform(const KVVECTOR2D* p, KVVECTOR2D* out, const KVMATRIX2D* m) {
  // The copy lets out be p, as KvTransformInPlace needs. The bottom row of m is not read, so there
  // is no perspective division.
  const KVVECTOR2D in = *p;
  *out = KVVECTOR2D{m->m[0][0] * in.x + m->m[0][1] * in.y + m->m[0][2],
                    m->m[1][0] * in.x + m->m[1][1] * in.y + m->m[1][2]};
}

void KvTransformInPlace(KVVECTOR2D* p, const KVMATRIX2D* m) { KvTransform(p, p, m); }

namespace {

struct AaLineTarget {
  BYTE* pixels;
  LONG width, height, stride;
  const BYTE* colour;

  // Coverage is full up to half from the centre line and falls to nothing over the next pixel:
  // with half 1.5, distance 1 gives a = 255, distance 2 gives 127 and distance 2.5 gives 0. The
  // colour's alpha is blended as a fourth channel and does not weaken the others.
  void Blend(int64_t x, int64_t y, float distance, float half) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const float t = std::clamp(distance - half, 0.0f, 1.0f);
    const BYTE a = BYTE(int((1.0f - t) * 255.0f));
    BYTE* p = pixels + ptrdiff_t(y) * stride + ptrdiff_t(x) * 4;
    for (int c = 0; c < 4; ++c) p[c] = KvSkin_BlendChannel(p[c], colour[c], a);
  }
};

}  // namespace

HRESULT KvAntiAliasedLine_Float(BYTE* pixels, const LONG* size, LONG stride, LONG x0, LONG y0, LONG x1, LONG y1,
                                float width, const BYTE* colour) {
  if (pixels == nullptr || colour == nullptr || size == nullptr) return E_INVALIDARG;
  const AaLineTarget target{pixels, size[0], size[1], stride, colour};
  const float half = width * 0.5f;
  if (!(half >= 0.0f)) return S_OK;  // a negative or NaN width draws nothing
  // Going left to right keeps dx non-negative, so only y needs a direction.
  if (x0 > x1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  // The difference of two LONGs can need more than 32 bits.
  const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0, ady = dy < 0 ? -dy : dy;
  const LONG toward = dy >= 0 ? 1 : -1;
  const bool xMajor = dx >= ady;
  const int64_t major = xMajor ? dx : ady, minor = xMajor ? ady : dx;
  // Straight and diagonal steps and the perpendicular, as (x, y) moves.
  const LONG straightX = xMajor ? 1 : 0, straightY = xMajor ? 0 : toward;
  const LONG perpX = xMajor ? 0 : 1, perpY = xMajor ? toward : 0;
  // Both ends on one pixel draw nothing, which also keeps the division by major below from being
  // by zero.
  if (major == 0) return S_OK;
  int64_t e = 2 * minor - major;
  const float k = float(minor) / float(major);
  // One pixel along the perpendicular changes the distance by c, one straight step by s. For (0,
  // 0) to (4, 3), k is 0.75, c 0.8 and s 0.6, and d runs 0, -0.2, -0.4, 0.2, 0 over the five
  // steps.
  const float c = float(std::sqrt(1.0 / (double(k) * k + 1.0))), s = c * k;
  float d = 0.0f;
  int64_t x = x0, y = y0;
  // A side walk stops where it leaves the buffer for good.
  auto beyond = [&](int64_t px, int64_t py, LONG sx, LONG sy) {
    // Only the side being walked towards is tested, so a walk that starts outside the opposite
    // edge can still enter the buffer. This also bounds the work for a very wide line.
    return (sx > 0 && px >= target.width) || (sx < 0 && px < 0) || (sy > 0 && py >= target.height) ||
           (sy < 0 && py < 0);
  };
  for (int64_t n = 0; n <= major; ++n) {
    target.Blend(x, y, d, half);
    float dist = c - d;
    // d is signed, positive when the true line lies on the perp side, so this side starts at c - d
    // and the other at c + d. From half + 1 on the coverage is zero.
    for (int64_t i = 1; dist < half + 1.0f && !beyond(x + i * perpX, y + i * perpY, perpX, perpY); ++i, dist += c) {
      target.Blend(x + i * perpX, y + i * perpY, dist, half);
    }
    dist = d + c;
    for (int64_t i = 1; dist < half + 1.0f && !beyond(x - i * perpX, y - i * perpY, -perpX, -perpY); ++i, dist += c) {
      target.Blend(x - i * perpX, y - i * perpY, dist, half);
    }
    // Bresenham's choice: a negative error keeps the minor coordinate, otherwise the step is
    // diagonal and d also loses the c of one perpendicular pixel.
    if (e < 0) {
      e += 2 * minor;
      d += s;
      x += straightX;
      y += straightY;
    } else {
      e += 2 * (minor - major);
      d += s - c;
      x += 1;
      y += toward;
    }
  }
  return S_OK;
}
