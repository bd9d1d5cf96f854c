// Internal: the geometry and pixel access that every scaler kernel shares.
// scale_kernels.cpp holds the kernels, scale.cpp the entry points and the
// choice of kernel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tarnk/imaging/dibparams.h"

namespace kvscale {

constexpr LONG kOne = KV_SUBPIXEL_ONE;

struct Job {
  tKVSUBPIXELPARAMS p;
  LONG srcWidth;
  LONG srcHeight;
  int bytesPerPixel;  // 4 or 16
  bool noEdgeBlend;
};

// One axis of the destination clip area: its cells, their coverage and the
// source position (and footprint length for area kernels) of each.
struct Axis {
  LONG first = 0;
  int count = 0;
  std::vector<int64_t> pos;
  std::vector<int64_t> foot;
  std::vector<LONG> cover;
};

inline LONG FloorPx(int64_t v) { return LONG(v >= 0 ? v / kOne : -((-v + kOne - 1) / kOne)); }
inline LONG CeilPx(int64_t v) { return LONG(v >= 0 ? (v + kOne - 1) / kOne : -((-v) / kOne)); }

// Plain kernels advance one step per cell except after the first and into the
// last (by their coverage); area kernels advance every cell by its coverage.
inline Axis PlanAxis(LONG clipLo, LONG clipHi, int64_t start, LONG step, bool area) {
  Axis a;
  a.first = FloorPx(clipLo);
  const LONG end = CeilPx(clipHi);
  a.count = std::max(0, int(end - a.first));
  a.pos.resize(a.count);
  a.foot.resize(a.count);
  a.cover.resize(a.count);
  for (int i = 0; i < a.count; ++i) a.cover[i] = kOne;
  if (a.count == 0) return a;
  if (a.count < 2) {
    a.cover[0] = clipHi - clipLo;
  } else {
    a.cover[0] = (a.first + 1) * kOne - clipLo;
    a.cover[a.count - 1] = clipHi - end * kOne + kOne;
  }
  int64_t p = start;
  for (int i = 0; i < a.count; ++i) {
    a.pos[i] = p;
    a.foot[i] = (int64_t(a.cover[i]) * step) >> 14;
    if (area) {
      p += a.foot[i];
    } else if (i == 0) {
      p += (int64_t(a.cover[0]) * step) >> 14;
    } else if (i + 1 == a.count - 1) {
      p += (int64_t(a.cover[a.count - 1]) * step) >> 14;
    } else {
      p += step;
    }
  }
  return a;
}

inline const BYTE* SrcPixel(const Job& j, LONG x, LONG y) {
  x = std::clamp<LONG>(x, 0, j.srcWidth - 1);
  y = std::clamp<LONG>(y, 0, j.srcHeight - 1);
  return j.p.srcTop + ptrdiff_t(y) * j.p.srcPitch + ptrdiff_t(x) * j.bytesPerPixel;
}
inline BYTE* DstPixel(const Job& j, LONG x, LONG y) {
  return j.p.dstTop + ptrdiff_t(y) * j.p.dstPitch + ptrdiff_t(x) * j.bytesPerPixel;
}

inline float FloatAt(const BYTE* p, int c) {
  float f;
  std::memcpy(&f, p + 4 * c, 4);
  return f;
}
inline void SetFloat(BYTE* p, int c, float f) { std::memcpy(p + 4 * c, &f, 4); }

// Writes one pixel; an edge cell is blended into the old pixel by its coverage.
inline void Store8(const Job& j, BYTE* out, const int v[4], LONG colCover, LONG rowCover, bool edge) {
  if (!edge || j.noEdgeBlend) {
    for (int c = 0; c < 4; ++c) out[c] = BYTE(std::clamp(v[c], 0, 255));
    return;
  }
  const int alpha = int(((((int64_t(colCover) * rowCover) >> 14) * 255) / kOne) & 0xFF);
  for (int c = 0; c < 4; ++c) {
    const int t = (std::clamp(v[c], 0, 255) - out[c]) * alpha + 128;
    out[c] = BYTE(std::clamp(out[c] + ((t + (t >> 8)) >> 8), 0, 255));
  }
}
inline void StoreF(const Job& j, BYTE* out, const float v[4], LONG colCover, LONG rowCover, bool edge) {
  if (!edge || j.noEdgeBlend) {
    for (int c = 0; c < 4; ++c) SetFloat(out, c, v[c]);
    return;
  }
  const float f = (float(colCover) / kOne) * (float(rowCover) / kOne);
  for (int c = 0; c < 4; ++c) {
    const float old = FloatAt(out, c);
    SetFloat(out, c, old + (v[c] - old) * f);
  }
}

// Kernels. The 8-bit area kernels take 64-bit sums when the largest sum
// could reach 2^29 - 1.
void BicubicPlain(const Job& j, bool isFloat);
void BicubicAreaOneAxis(const Job& j, bool vertical, bool isFloat, bool wide);
void BilinearPlain(const Job& j, bool isFloat);
void BilinearAreaOneAxis(const Job& j, bool vertical, bool isFloat, bool wide);
void BilinearAreaTwoAxes(const Job& j, bool isFloat, bool wide);

}  // namespace kvscale
