// The scaler kernels: plain bicubic and bilinear, and area averaging on one
// or both axes. Templates share the walk; rounding points, clamps and the
// sum width follow each family's rules.
#include <cfenv>
#include <cmath>

#include "tarnk/imageproc/cubic.h"
#include "tarnk/imageproc/scale_internal.h"

namespace kvscale {
namespace {

// Resamples a clipped destination area from a source region, with positions and lengths held in
// 1/16384 pixel. A kernel plans one Axis per direction, walks the destination cells row by row,
// gathers source pixels through interpolation taps or through ForFootprint, normalises the sum and
// hands it to Store8 or StoreF with the cell's coverage. The cubic kernels take their taps from
// TapsAt, which reads a weight table, so the public bicubic functions build that table before they
// enter a template. The public functions at the end turn run-time flags into template arguments;
// apart from the weight table, nothing is kept between calls.
struct Span {
  LONG lo, hi;  // inclusive pixel range
};

// A pixel touched only in part still counts: a region from 8192 to 40960, that is 0.5 to 2.5,
// gives columns 0 to 2.
Span RegionColumns(const Job& j) {
  return {FloorPx(j.p.srcRegion.left), CeilPx(j.p.srcRegion.right) - 1};
}
Span RegionRows(const Job& j) { return {FloorPx(j.p.srcRegion.top), CeilPx(j.p.srcRegion.bottom) - 1}; }

// True for the outermost cells even when they are fully covered. Store8 then works with an alpha
// of 255, which replaces the old pixel, so a whole cell comes out the same as without blending.
bool IsEdge(const Axis& a, int i) { return i == 0 || i == a.count - 1; }

// The four cubic taps around a position: pixels c - 2 .. c + 1 and the
// weights of the fraction.
struct CubicTaps {
  LONG idx[4];
  LONG wi[4];
  float wf[4];
};

// Rows pass clampAlways, so their taps stay within the source region. Columns may read real pixels
// outside the region as long as all four taps lie in the image, and are held to the region's span
// only when they would leave it.
CubicTaps TapsAt(int64_t pos, Span clamp, bool clampAlways, LONG imageSize) {
  const KvCubicWeights& table = KvCubicTable();
  CubicTaps t;
  // The cubic start position adds half a step and half a pixel, which puts c one above the pixel
  // to the left of the sample. At a 1:1 ratio from 0 the first position is 8192 + 8192 = 16384, so
  // c is 1, the fraction is 0 and tap 1 is pixel 0.
  const LONG c = LONG(pos >> 14);
  // Drops the two lowest bits of the fraction, which leaves entries 0 to 4095: a fraction of 8192
  // picks entry 2048.
  const int entry = int(pos & (kOne - 1)) >> 2;
  // The highest tap is c + 1, so c + 2 may equal the image size.
  const bool inside = !clampAlways && c - 2 >= 0 && c + 2 <= imageSize;
  for (int k = 0; k < 4; ++k) {
    const LONG x = c - 2 + k;
    t.idx[k] = inside ? x : std::clamp(x, clamp.lo, clamp.hi);
    t.wi[k] = table.i[entry][k];
    t.wf[k] = table.f[entry][k];
  }
  return t;
}

// Source pixels under a footprint [start, start + length) with their overlap.
template <class F>
void ForFootprint(int64_t start, int64_t length, F&& visit) {
  // A start of 8192 and a length of 24576 end at 32768, so pixel 0 is visited with 8192 and pixel
  // 1 with 16384. The overlaps add up to the length, which is why callers can use it as the
  // divisor. Pixel numbers are not clamped here; SrcPixel does that at the image border.
  const int64_t end = start + length;
  if (length <= 0) return;
  for (int64_t px = FloorPx(start); px * kOne < end; ++px) {
    const int64_t lo = std::max(start, px * kOne), hi = std::min(end, (px + 1) * kOne);
    if (hi > lo) visit(LONG(px), hi - lo);
  }
}

// ---- plain bicubic ----------------------------------------------------------

template <bool Float>
void BicubicPlainT(const Job& j) {
  // Works in two passes: source columns are filtered vertically for the current row, then four of
  // them are combined per cell. Neighbouring cells often need the same columns, hence the cache.
  const tKVSUBPIXELPARAMS& p = j.p;
  const Axis rows = PlanAxis(p.dstClip.top, p.dstClip.bottom, int64_t(p.srcRegion.top) + p.ratioY / 2 + 8192,
                             p.ratioY, false);
  const Axis cols = PlanAxis(p.dstClip.left, p.dstClip.right, int64_t(p.srcRegion.left) + p.ratioX / 2 + 8192,
                             p.ratioX, false);
  const Span rowSpan = RegionRows(j), colSpan = RegionColumns(j);
  // Vertically filtered source columns of the current row, filled on demand.
  std::vector<float> vf(Float ? size_t(j.srcWidth) * 4 : 0);
  std::vector<int> vi(Float ? 0 : size_t(j.srcWidth) * 4);
  // Holds the destination row for which each column was last filtered. The start value of -1 keeps
  // row 0 from matching a column that was not computed yet, and comparing row numbers makes
  // clearing the buffers between rows unnecessary.
  std::vector<int> stamp(size_t(j.srcWidth), -1);
  for (int r = 0; r < rows.count; ++r) {
    const CubicTaps ty = TapsAt(rows.pos[r], rowSpan, true, j.srcHeight);
    auto vertical = [&](LONG x) {
      // The column also indexes the cache and the stamps, so it has to lie in the image before
      // SrcPixel does its own clamping.
      x = std::clamp<LONG>(x, 0, j.srcWidth - 1);
      if (stamp[x] != r) {
        stamp[x] = r;
        for (int c = 0; c < 4; ++c) {
          if constexpr (Float) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += ty.wf[k] * FloatAt(SrcPixel(j, x, ty.idx[k]), c);
            vf[size_t(x) * 4 + c] = s;
          } else {
            // 8192 is half of kOne and rounds the sum. The result stays unclamped so that
            // overshoot from the cubic weights reaches the horizontal pass. The division truncates
            // toward zero: a sum of -1 gives 0, where a shift would give -1.
            int s = 8192;
            for (int k = 0; k < 4; ++k) s += ty.wi[k] * SrcPixel(j, x, ty.idx[k])[c];
            vi[size_t(x) * 4 + c] = s / kOne;
          }
        }
      }
      return size_t(x) * 4;
    };
    for (int i = 0; i < cols.count; ++i) {
      const CubicTaps tx = TapsAt(cols.pos[i], colSpan, false, j.srcWidth);
      size_t at[4];
      for (int k = 0; k < 4; ++k) at[k] = vertical(tx.idx[k]);
      BYTE* out = DstPixel(j, cols.first + i, rows.first + r);
      const bool edge = IsEdge(cols, i) || IsEdge(rows, r);
      if constexpr (Float) {
        float v[4];
        for (int c = 0; c < 4; ++c) {
          float s = 0;
          for (int k = 0; k < 4; ++k) s += tx.wf[k] * vf[at[k] + c];
          // Overshoot is cut only here, once both passes are done.
          v[c] = std::clamp(s, 0.0f, 1.0f);
        }
        StoreF(j, out, v, cols.cover[i], rows.cover[r], edge);
      } else {
        int v[4];
        for (int c = 0; c < 4; ++c) {
          int s = 8192;
          for (int k = 0; k < 4; ++k) s += tx.wi[k] * vi[at[k] + c];
          v[c] = std::clamp(s / kOne, 0, 255);
        }
        Store8(j, out, v, cols.cover[i], rows.cover[r], edge);
      }
    }
  }
}

// ---- bicubic with one area axis ---------------------------------------------

template <bool Float, class Acc>
void BicubicAreaT(const Job& j, bool vertical) {
  // Each of the four cubic taps gets its own area sum along the other axis, and the weights then
  // combine the four sums. Both axes are planned in area mode, so the cubic one advances by
  // coverage too.
  const tKVSUBPIXELPARAMS& p = j.p;
  // The area axis starts at the region's edge; the cubic axis at the centre
  // of the first cell.
  const Axis rows = vertical ? PlanAxis(p.dstClip.top, p.dstClip.bottom, p.srcRegion.top, p.ratioY, true)
                             : PlanAxis(p.dstClip.top, p.dstClip.bottom,
                                        int64_t(p.srcRegion.top) + p.ratioY / 2 + 8192, p.ratioY, true);
  const Axis cols = vertical ? PlanAxis(p.dstClip.left, p.dstClip.right,
                                        int64_t(p.srcRegion.left) + p.ratioX / 2 + 8192, p.ratioX, true)
                             : PlanAxis(p.dstClip.left, p.dstClip.right, p.srcRegion.left, p.ratioX, true);
  const Span rowSpan = RegionRows(j), colSpan = RegionColumns(j);
  const LONG ratio = vertical ? p.ratioY : p.ratioX;
  for (int r = 0; r < rows.count; ++r) {
    for (int i = 0; i < cols.count; ++i) {
      const Axis& area = vertical ? rows : cols;
      const int ai = vertical ? r : i;
      const CubicTaps taps = vertical ? TapsAt(cols.pos[i], colSpan, false, j.srcWidth)
                                      : TapsAt(rows.pos[r], rowSpan, true, j.srcHeight);
      const bool partial = cols.cover[i] < kOne || rows.cover[r] < kOne;
      // A cell cut by the clip edge gathers a shorter footprint, and dividing by that length keeps
      // its average level. A ratio of 40960 at half coverage gives a footprint of 20480; a
      // constant 200 then sums to 4096000 and divides back to 200. If only the cubic axis is cut,
      // the footprint equals the ratio.
      const int64_t divisor = (partial && !j.noEdgeBlend) ? area.foot[ai] : ratio;
      BYTE* out = DstPixel(j, cols.first + i, rows.first + r);
      if (divisor <= 0) continue;  // an empty footprint leaves the pixel
      const bool edge = IsEdge(cols, i) || IsEdge(rows, r);
      // The tap chooses the line on the cubic axis while px runs along the area axis, so x and y
      // trade places with the direction.
      auto at = [&](int k, LONG px) {
        return vertical ? SrcPixel(j, taps.idx[k], px) : SrcPixel(j, px, taps.idx[k]);
      };
      if constexpr (Float) {
        double total[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
          double sum[4] = {0, 0, 0, 0};
          ForFootprint(area.pos[ai], area.foot[ai], [&](LONG px, int64_t overlap) {
            const BYTE* src = at(k, px);
            for (int c = 0; c < 4; ++c) sum[c] += double(overlap) * FloatAt(src, c);
          });
          for (int c = 0; c < 4; ++c) total[c] += taps.wf[k] * sum[c];
        }
        float v[4];
        for (int c = 0; c < 4; ++c) v[c] = std::clamp(float(total[c] * (1.0 / double(divisor))), 0.0f, 1.0f);
        StoreF(j, out, v, cols.cover[i], rows.cover[r], edge);
      } else {
        Acc total[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
          Acc sum[4] = {0, 0, 0, 0};
          ForFootprint(area.pos[ai], area.foot[ai], [&](LONG px, int64_t overlap) {
            const BYTE* src = at(k, px);
            for (int c = 0; c < 4; ++c) sum[c] += Acc(overlap) * src[c];
          });
          // The product is formed in 64 bits even when Acc is 32 bits wide, because a sum near
          // 2^29 times a 14-bit weight would not fit. The shift removes the weight's scale,
          // leaving total in the same units as sum.
          for (int c = 0; c < 4; ++c) total[c] += Acc((int64_t(taps.wi[k]) * sum[c]) >> 14);
        }
        int v[4];
        // Cubic weights can push the total below zero or above 255 times the divisor, so the range
        // is enforced after the division.
        for (int c = 0; c < 4; ++c) v[c] = int(std::clamp<int64_t>((int64_t(total[c]) + 8192) / divisor, 0, 255));
        Store8(j, out, v, cols.cover[i], rows.cover[r], edge);
      }
    }
  }
}

// ---- plain bilinear ---------------------------------------------------------

template <bool Float>
void BilinearPlainT(const Job& j) {
  // Positions start at the region's edge without a half-pixel shift and advance by stepX and
  // stepY, not by the ratios. When that edge is a whole pixel, the first cell samples it exactly.
  const tKVSUBPIXELPARAMS& p = j.p;
  const Axis rows = PlanAxis(p.dstClip.top, p.dstClip.bottom, p.srcRegion.top, p.stepY, false);
  const Axis cols = PlanAxis(p.dstClip.left, p.dstClip.right, p.srcRegion.left, p.stepX, false);
  const LONG lastCol = RegionColumns(j).hi, lastRow = RegionRows(j).hi;
  for (int r = 0; r < rows.count; ++r) {
    const LONG y0 = std::min(LONG(rows.pos[r] >> 14), lastRow);
    const int fy = int(rows.pos[r] & (kOne - 1));
    // In the last region row both lines are the same, so the fraction splits its weight between
    // equal pixels and nothing below the region is read. Columns follow the same rule.
    const LONG y1 = y0 >= lastRow ? y0 : y0 + 1;
    for (int i = 0; i < cols.count; ++i) {
      const LONG x0 = std::min(LONG(cols.pos[i] >> 14), lastCol);
      const int fx = int(cols.pos[i] & (kOne - 1));
      const LONG x1 = x0 >= lastCol ? x0 : x0 + 1;
      const BYTE *a = SrcPixel(j, x0, y0), *b = SrcPixel(j, x1, y0);
      const BYTE *c = SrcPixel(j, x0, y1), *d = SrcPixel(j, x1, y1);
      BYTE* out = DstPixel(j, cols.first + i, rows.first + r);
      const bool edge = IsEdge(cols, i) || IsEdge(rows, r);
      if constexpr (Float) {
        const float gx = float(fx) / kOne, gy = float(fy) / kOne;
        float v[4];
        for (int k = 0; k < 4; ++k) {
          v[k] = FloatAt(a, k) * (1 - gx) * (1 - gy) + FloatAt(b, k) * gx * (1 - gy) +
                 FloatAt(c, k) * (1 - gx) * gy + FloatAt(d, k) * gx * gy;
        }
        StoreF(j, out, v, cols.cover[i], rows.cover[r], edge);
      } else {
        // Each weight is cut down, so the four never add up to more than 16384 and the result
        // cannot pass 255. With fx 8192 and fy 4096 they are 6144, 6144, 2048 and 2048.
        const int w00 = (kOne - fy) * (kOne - fx) / kOne, w10 = (kOne - fy) * fx / kOne;
        const int w01 = fy * (kOne - fx) / kOne, w11 = fx * fy / kOne;
        int v[4];
        for (int k = 0; k < 4; ++k) v[k] = (w00 * a[k] + w10 * b[k] + w01 * c[k] + w11 * d[k]) >> 14;
        Store8(j, out, v, cols.cover[i], rows.cover[r], edge);
      }
    }
  }
}

// ---- bilinear with one area axis --------------------------------------------

template <bool Float, class Acc>
void BilinearAreaOneT(const Job& j, bool vertical) {
  // Averages along one axis and interpolates between two lines on the other. The averaged axis
  // moves by its ratio, the interpolated one by its step.
  const tKVSUBPIXELPARAMS& p = j.p;
  const Axis rows = PlanAxis(p.dstClip.top, p.dstClip.bottom, p.srcRegion.top, vertical ? p.ratioY : p.stepY, true);
  const Axis cols =
      PlanAxis(p.dstClip.left, p.dstClip.right, p.srcRegion.left, vertical ? p.stepX : p.ratioX, true);
  const LONG lastCol = RegionColumns(j).hi, lastRow = RegionRows(j).hi;
  const LONG ratio = vertical ? p.ratioY : p.ratioX;
  for (int r = 0; r < rows.count; ++r) {
    for (int i = 0; i < cols.count; ++i) {
      const Axis& area = vertical ? rows : cols;
      const int ai = vertical ? r : i;
      // The interpolated axis: a sample in the last source line takes it alone.
      const int64_t lin = vertical ? cols.pos[i] : rows.pos[r];
      const LONG last = vertical ? lastCol : lastRow;
      const LONG l0 = std::min(LONG(lin >> 14), last);
      const LONG l1 = l0 >= last ? l0 : l0 + 1;
      const int f = l0 >= last ? 0 : int(lin & (kOne - 1));
      const bool partial = cols.cover[i] < kOne || rows.cover[r] < kOne;
      const int64_t divisor = (partial && !j.noEdgeBlend) ? area.foot[ai] : ratio;
      BYTE* out = DstPixel(j, cols.first + i, rows.first + r);
      if (divisor <= 0) continue;
      const bool edge = IsEdge(cols, i) || IsEdge(rows, r);
      auto at = [&](LONG px, LONG line) { return vertical ? SrcPixel(j, line, px) : SrcPixel(j, px, line); };
      if constexpr (Float) {
        double sum[4] = {0, 0, 0, 0};
        const float g = float(f) / kOne;
        ForFootprint(area.pos[ai], area.foot[ai], [&](LONG px, int64_t overlap) {
          const BYTE *a = at(px, l0), *b = at(px, l1);
          for (int c = 0; c < 4; ++c) sum[c] += double(overlap) * (FloatAt(a, c) * (1 - g) + FloatAt(b, c) * g);
        });
        float v[4];
        // Needs no clamp: neither interpolation weight is negative, so the average stays within
        // the source values, and floats above 1 pass through.
        for (int c = 0; c < 4; ++c) v[c] = float(sum[c] / double(divisor));
        StoreF(j, out, v, cols.cover[i], rows.cover[r], edge);
      } else {
        Acc sum[4] = {0, 0, 0, 0};
        ForFootprint(area.pos[ai], area.foot[ai], [&](LONG px, int64_t overlap) {
          const BYTE *a = at(px, l0), *b = at(px, l1);
          // The interpolated value is truncated to a channel value before it is weighted, so a
          // source pixel adds at most 16384 * 255, the same bound as without interpolation.
          for (int c = 0; c < 4; ++c) sum[c] += Acc(overlap) * ((a[c] * (kOne - f) + b[c] * f) / kOne);
        });
        int v[4];
        for (int c = 0; c < 4; ++c) v[c] = int(int64_t(sum[c]) / divisor);
        Store8(j, out, v, cols.cover[i], rows.cover[r], edge);
      }
    }
  }
}

// ---- bilinear with both area axes -------------------------------------------

template <bool Float, class Acc>
void BilinearAreaTwoT(const Job& j) {
  const tKVSUBPIXELPARAMS& p = j.p;
  const Axis rows = PlanAxis(p.dstClip.top, p.dstClip.bottom, p.srcRegion.top, p.ratioY, true);
  const Axis cols = PlanAxis(p.dstClip.left, p.dstClip.right, p.srcRegion.left, p.ratioX, true);
  // The area of a whole cell in 1/16384 of a square pixel: ratios of 32768 and 49152, or 2 by 3
  // pixels, give 98304, which is 6 pixels.
  const double fullReciprocal = 1.0 / double((int64_t(p.ratioX) * p.ratioY) >> 14);
  const int savedRounding = std::fegetround();
  for (int r = 0; r < rows.count; ++r) {
    // lrint obeys the current rounding mode, so the mode is forced for the row and put back after
    // it. The continue below only skips a cell and cannot bypass the restore.
    std::fesetround(FE_TONEAREST);
    for (int i = 0; i < cols.count; ++i) {
      const bool partial = cols.cover[i] < kOne || rows.cover[r] < kOne;
      const int64_t ownArea = (cols.foot[i] * rows.foot[r]) / kOne;
      BYTE* out = DstPixel(j, cols.first + i, rows.first + r);
      const bool useOwn = partial && !j.noEdgeBlend;
      // An area that rounds down to zero cannot be a divisor, so the cell keeps its old pixel.
      if (useOwn && ownArea <= 0) continue;
      const bool edge = IsEdge(cols, i) || IsEdge(rows, r);
      if constexpr (Float) {
        double sum[4] = {0, 0, 0, 0};
        ForFootprint(rows.pos[r], rows.foot[r], [&](LONG y, int64_t oy) {
          ForFootprint(cols.pos[i], cols.foot[i], [&](LONG x, int64_t ox) {
            const double w = double((ox * oy) >> 14);
            const BYTE* px = SrcPixel(j, x, y);
            for (int c = 0; c < 4; ++c) sum[c] += w * FloatAt(px, c);
          });
        });
        float v[4];
        for (int c = 0; c < 4; ++c) v[c] = float(useOwn ? sum[c] / double(ownArea) : sum[c] * fullReciprocal);
        StoreF(j, out, v, cols.cover[i], rows.cover[r], edge);
      } else {
        Acc sum[4] = {0, 0, 0, 0};
        ForFootprint(rows.pos[r], rows.foot[r], [&](LONG y, int64_t oy) {
          ForFootprint(cols.pos[i], cols.foot[i], [&](LONG x, int64_t ox) {
            const Acc w = Acc((ox * oy) >> 14);
            const BYTE* px = SrcPixel(j, x, y);
            for (int c = 0; c < 4; ++c) sum[c] += w * px[c];
          });
        });
        int v[4];
        for (int c = 0; c < 4; ++c) {
          // Cells divided by their own area truncate; the others round to nearest with ties to
          // even. Four whole pixels that add up to 102 average 25.5 and give 26, while a total of
          // 98 averages 24.5 and gives 24.
          v[c] = useOwn ? int(int64_t(sum[c]) / ownArea) : int(std::lrint(double(sum[c]) * fullReciprocal));
        }
        Store8(j, out, v, cols.cover[i], rows.cover[r], edge);
      }
    }
    std::fesetround(savedRounding);
  }
}

}  // namespace

void BicubicPlain(const Job& j, bool isFloat) {
  // TapsAt reads the table during the walk, so it has to be built first.
  KvBuildCubicWeights();
  isFloat ? BicubicPlainT<true>(j) : BicubicPlainT<false>(j);
}

void BicubicAreaOneAxis(const Job& j, bool vertical, bool isFloat, bool wide) {
  KvBuildCubicWeights();
  // The sum width matters to the integer kernels only. A whole pixel at 255 adds 16384 * 255 =
  // 4177920, so a footprint of about 128 pixels comes near 2^29 - 1.
  if (isFloat) {
    BicubicAreaT<true, double>(j, vertical);
  } else if (wide) {
    BicubicAreaT<false, int64_t>(j, vertical);
  } else {
    BicubicAreaT<false, int32_t>(j, vertical);
  }
}

void BilinearPlain(const Job& j, bool isFloat) { isFloat ? BilinearPlainT<true>(j) : BilinearPlainT<false>(j); }

void BilinearAreaOneAxis(const Job& j, bool vertical, bool isFloat, bool wide) {
  if (isFloat) {
    BilinearAreaOneT<true, double>(j, vertical);
  } else if (wide) {
    BilinearAreaOneT<false, int64_t>(j, vertical);
  } else {
    BilinearAreaOneT<false, int32_t>(j, vertical);
  }
}

// Here the weights are areas, so the sums grow with the product of both ratios and reach the
// 64-bit limit at smaller reductions per axis.
void BilinearAreaTwoAxes(const Job& j, bool isFloat, bool wide) {
  if (isFloat) {
    BilinearAreaTwoT<true, double>(j);
  } else if (wide) {
    BilinearAreaTwoT<false, int64_t>(j);
  } else {
    BilinearAreaTwoT<false, int32_t>(j);
  }
}

}  // namespace kvscale
