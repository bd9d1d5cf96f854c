// Walking prepared pixel regions row by row (internal to the region
// operations).
#pragma once

#include <algorithm>
#include <cstring>

#include "tarnk/imageproc/regions.h"

namespace kvregion {

inline bool Is8Bit(int pixelSize) { return pixelSize == 4; }
// Any pixel size other than 4 is treated as four floats, 16 bytes.
inline int PixelBytes(int pixelSize) { return Is8Bit(pixelSize) ? 4 : 16; }

// One prepared region.
struct Region {
  LONG width = 0;
  LONG height = 0;
  BYTE* first = nullptr;
  LONG stride = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
  // Widening y before the multiplication keeps large offsets from overflowing 32 bits, and a
  // negative stride works too.
  BYTE* Row(LONG y) const { return first + ptrdiff_t(y) * stride; }
};

// A prepared destination and source of equal size.
struct Pair {
  LONG width = 0;
  LONG height = 0;
  BYTE* dst = nullptr;
  const BYTE* src = nullptr;
  LONG dstStride = 0;
  LONG srcStride = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
  BYTE* DstRow(LONG y) const { return dst + ptrdiff_t(y) * dstStride; }
  const BYTE* SrcRow(LONG y) const { return src + ptrdiff_t(y) * srcStride; }
};

// An empty intersection still returns success, so callers must test Empty() as well as the result.
// With a null clip the size keeps its zero default, and the region stays empty.
inline HRESULT PrepareOne(Region* r, BYTE* bits, const RECT* clip, LONG stride, const RECT* rect, int pixelSize) {
  r->stride = stride;
  return KvDibPrepareSet(&r->width, &r->height, &r->first, bits, clip, stride, rect, PixelBytes(pixelSize));
}

inline HRESULT PreparePair(Pair* p, BYTE* dstBits, const RECT* dstClip, LONG dstStride, const RECT* dstRect,
                           const BYTE* srcBits, const RECT* srcClip, LONG srcStride, const RECT* srcRect,
                           int pixelSize) {
  p->dstStride = dstStride;
  p->srcStride = srcStride;
  BYTE* src = nullptr;
  // The preparer returns the source pointer before the destination pointer but takes the
  // destination arguments first; src is a local because Pair holds it as const.
  const HRESULT hr = KvDibPrepareCopy(&p->width, &p->height, &src, &p->dst, dstBits, dstClip, dstStride, dstRect,
                                      srcBits, srcClip, srcStride, srcRect, PixelBytes(pixelSize));
  p->src = src;
  return hr;
}

// Calls fn(pixel) for every pixel; pixels are BYTE* (8-bit) or float*.
template <typename Fn>
void ForEach8(const Region& r, Fn fn) {
  for (LONG y = 0; y < r.height; ++y) {
    BYTE* p = r.Row(y);
    for (LONG x = 0; x < r.width; ++x) fn(p + 4 * x);
  }
}
// Steps four floats per pixel, so the region must have been prepared with a pixel size other than
// 4.
template <typename Fn>
void ForEachF(const Region& r, Fn fn) {
  for (LONG y = 0; y < r.height; ++y) {
    float* p = reinterpret_cast<float*>(r.Row(y));
    for (LONG x = 0; x < r.width; ++x) fn(p + 4 * x);
  }
}
// Goes top to bottom and left to right with no copy of the source, so where the regions overlap,
// fn may read pixels it has already written.
template <typename Fn>
void ForEachPair8(const Pair& p, Fn fn) {
  for (LONG y = 0; y < p.height; ++y) {
    BYTE* d = p.DstRow(y);
    const BYTE* s = p.SrcRow(y);
    for (LONG x = 0; x < p.width; ++x) fn(d + 4 * x, s + 4 * x);
  }
}
template <typename Fn>
void ForEachPairF(const Pair& p, Fn fn) {
  for (LONG y = 0; y < p.height; ++y) {
    float* d = reinterpret_cast<float*>(p.DstRow(y));
    const float* s = reinterpret_cast<const float*>(p.SrcRow(y));
    for (LONG x = 0; x < p.width; ++x) fn(d + 4 * x, s + 4 * x);
  }
}

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// NaN fails both comparisons and comes back unchanged.
inline float ClampUnit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline double ClampUnitD(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }
// A unit value as a byte: times 255, clamped, truncated.
inline BYTE UnitToByte(double v) {
  const double x = v * 255.0;
  // The limits are tested before the conversion to int, which could not hold a very large value.
  // 0.5 gives 127.5 and so 127.
  return BYTE(x <= 0.0 ? 0 : (x >= 255.0 ? 255 : int(x)));
}

}  // namespace kvregion
