// Resampling copies between regions of different sizes: cubic convolution,
// whole-pixel box reduction and exact area reduction.
#include <cmath>
#include <vector>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imageproc/filters.h"
#include "tarnk/imageproc/region_walk.h"

namespace {

// Fills a destination region from a source region of another size, in 8-bit or float pixels. Each
// entry point prepares both regions through PrepareBoth, returns S_OK with nothing drawn if either
// is empty, and then steps through the source in 1/16384 pixel. The cubic copy accepts any ratio
// and works in two passes, using shared weight tables built on first use. The two reductions
// refuse with E_INVALIDARG when the destination is wider or taller than the source: one averages
// whole pixels and may skip some, the other weights each pixel by the area covered.
constexpr LONG kResampleOne = 16384;

// Cubic convolution weights (Keys, a = -0.5) for every phase, as floats and
// as 1/16384 integers. Built once; a function-local static is safe when
// several threads ask first.
struct BicubicTables {
  float f[kResampleOne][4];
  int i[kResampleOne][4];
};

// The tables take 512 KiB, so they live on the heap behind a static pointer and stay allocated for
// the life of the process. Callers get a reference they must not free.
const BicubicTables& Bicubic() {
  static const BicubicTables* tables = [] {
    auto* t = new BicubicTables;
    auto outer = [](double u) { return -0.5 * u * u * u + 2.5 * u * u - 4.0 * u + 2.0; };
    auto inner = [](double u) { return 1.5 * u * u * u - 2.5 * u * u + 1.0; };
    for (int k = 0; k < kResampleOne; ++k) {
      const double phase = double(k) / kResampleOne;
      // The four weights belong to consecutive taps, the phase being measured from the second.
      // Phase 0 gives 0, 1, 0, 0, so that tap passes through unchanged; phase 0.5 gives -0.0625,
      // 0.5625, 0.5625, -0.0625, stored as -1024, 9216, 9216, -1024, which add up to 16384.
      const double w[4] = {outer(1.0 + phase), inner(phase), inner(1.0 - phase), outer(2.0 - phase)};
      for (int n = 0; n < 4; ++n) {
        t->f[k][n] = float(w[n]);
        t->i[k][n] = int(kResampleOne * w[n]);
      }
    }
    return t;
  }();
  return *tables;
}

HRESULT PrepareBoth(kvregion::Region* d, kvregion::Region* s, BYTE* dstBits, const RECT* dstClip, LONG dstStride,
                    const RECT* dstRect, const BYTE* srcBits, const RECT* srcClip, LONG srcStride,
                    const RECT* srcRect, int pixelSize) {
  KV_RETURN_IF_FAILED(kvregion::PrepareOne(d, dstBits, dstClip, dstStride, dstRect, pixelSize));
  // The cast only satisfies the region type, which holds a writable address; the copies below
  // never write through the source region.
  return kvregion::PrepareOne(s, const_cast<BYTE*>(srcBits), srcClip, srcStride, srcRect, pixelSize);
}

// Taps past an edge repeat the edge pixel. Needs size of at least 1, which the Empty checks
// ensure.
LONG ClampTap(LONG v, LONG size) { return v < 0 ? 0 : (v >= size ? size - 1 : v); }

// Takes one 1/16384 scale factor out of a weighted sum after adding half a unit: 24576, or 1.5,
// becomes 2.
int RoundedPass(int64_t sum) { return int((sum + 8192) / kResampleOne); }

}  // namespace

HRESULT KvDibCopyBiCubic(KV_DST_REGION, KV_SRC_REGION, int pixelSize) {
  kvregion::Region d, s;
  KV_RETURN_IF_FAILED(PrepareBoth(&d, &s, dstBits, dstClip, dstStride, dstRect, srcBits, srcClip, srcStride, srcRect,
                                  pixelSize));
  // Must come before the step computation, which divides by the destination width and height.
  if (d.Empty() || s.Empty()) return S_OK;
  const BicubicTables& tables = Bicubic();
  // Source pixels per destination pixel: 300 columns into 200 give 24576, or 1.5. The shift is
  // done in 64 bits because a width of 131072 would already overflow 32.
  const LONG sx = LONG((int64_t(s.width) << 14) / d.width), sy = LONG((int64_t(s.height) << 14) / d.height);
  const bool bytes8 = kvregion::Is8Bit(pixelSize);
  std::vector<int> column8;
  std::vector<float> columnF;
  // One row of four channels per source column, reused for each destination row. An allocation
  // failure becomes an error code here instead of an exception leaving the function.
  try {
    if (bytes8) {
      column8.resize(size_t(s.width) * 4);
    } else {
      columnF.resize(size_t(s.width) * 4);
    }
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  for (LONG j = 0; j < d.height; ++j) {
    const LONG y = 8192 + j * sy, n = y >> 14, t = y & (kResampleOne - 1);
    const BYTE* rows[4];
    for (int k = 0; k < 4; ++k) rows[k] = s.Row(ClampTap(n - 2 + k, s.height));
    // The vertical pass of every source column for this row.
    for (LONG c = 0; c < s.width; ++c) {
      for (int ch = 0; ch < 4; ++ch) {
        if (bytes8) {
          int64_t sum = 0;
          for (int k = 0; k < 4; ++k) sum += int64_t(tables.i[t][k]) * rows[k][4 * c + ch];
          // Kept as an int and not clamped: the negative weights can push it below 0 or above 255,
          // and cutting it here would change the horizontal pass. Only the final value is clamped.
          column8[size_t(4 * c + ch)] = RoundedPass(sum);
        } else {
          float sum = 0.0f;
          for (int k = 0; k < 4; ++k) sum += tables.f[t][k] * reinterpret_cast<const float*>(rows[k])[4 * c + ch];
          columnF[size_t(4 * c + ch)] = sum;
        }
      }
    }
    BYTE* out = d.Row(j);
    for (LONG i = 0; i < d.width; ++i) {
      const LONG x = 8192 + i * sx, m = x >> 14, u = x & (kResampleOne - 1);
      LONG taps[4];
      for (int k = 0; k < 4; ++k) taps[k] = ClampTap(m - 2 + k, s.width);
      for (int ch = 0; ch < 4; ++ch) {
        if (bytes8) {
          int64_t sum = 0;
          for (int k = 0; k < 4; ++k) sum += int64_t(tables.i[u][k]) * column8[size_t(4 * taps[k] + ch)];
          out[4 * i + ch] = BYTE(kvregion::Clamp255(RoundedPass(sum)));
        } else {
          float sum = 0.0f;
          for (int k = 0; k < 4; ++k) sum += tables.f[u][k] * columnF[size_t(4 * taps[k] + ch)];
          reinterpret_cast<float*>(out)[4 * i + ch] = kvregion::ClampUnit(sum);
        }
      }
    }
  }
  return S_OK;
}

HRESULT KvPixelate(KV_DST_REGION, KV_SRC_REGION, int pixelSize) {
  kvregion::Region d, s;
  KV_RETURN_IF_FAILED(PrepareBoth(&d, &s, dstBits, dstClip, dstStride, dstRect, srcBits, srcClip, srcStride, srcRect,
                                  pixelSize));
  if (d.Empty() || s.Empty()) return S_OK;
  // Also guarantees that the box below is at least one pixel each way, so its inverse never
  // divides by zero.
  if (d.width > s.width || d.height > s.height) return E_INVALIDARG;
  const LONG sx = LONG(double(s.width) / d.width * kResampleOne), sy = LONG(double(s.height) / d.height * kResampleOne);
  // The box is the ratio rounded down, while its start follows the full ratio. For 10 columns into
  // 4 the step is 2.5 and the box 2 wide, starting at 0, 2, 5 and 7; columns 4 and 9 are not used.
  const LONG bx = sx >> 14, by = sy >> 14;
  const double inv = 1.0 / double(bx * by);
  for (LONG j = 0; j < d.height; ++j) {
    const LONG row0 = LONG((int64_t(j) * sy) >> 14);
    for (LONG i = 0; i < d.width; ++i) {
      const LONG col0 = LONG((int64_t(i) * sx) >> 14);
      for (int ch = 0; ch < 4; ++ch) {
        if (kvregion::Is8Bit(pixelSize)) {
          int64_t sum = 0;
          for (LONG v = 0; v < by; ++v) {
            for (LONG u = 0; u < bx; ++u) sum += s.Row(row0 + v)[4 * (col0 + u) + ch];
          }
          d.Row(j)[4 * i + ch] = BYTE(double(sum) * inv);
        } else {
          double sum = 0.0;
          for (LONG v = 0; v < by; ++v) {
            for (LONG u = 0; u < bx; ++u) sum += reinterpret_cast<const float*>(s.Row(row0 + v))[4 * (col0 + u) + ch];
          }
          reinterpret_cast<float*>(d.Row(j))[4 * i + ch] = float(sum * inv);
        }
      }
    }
  }
  return S_OK;
}

HRESULT KvDownSample(KV_DST_REGION, KV_SRC_REGION, int pixelSize) {
  kvregion::Region d, s;
  KV_RETURN_IF_FAILED(PrepareBoth(&d, &s, dstBits, dstClip, dstStride, dstRect, srcBits, srcClip, srcStride, srcRect,
                                  pixelSize));
  if (d.Empty() || s.Empty()) return S_OK;
  if (d.width > s.width || d.height > s.height) return E_INVALIDARG;
  const int64_t sx = int64_t(double(s.width) / d.width * kResampleOne);
  const int64_t sy = int64_t(double(s.height) / d.height * kResampleOne);
  // Area of one destination pixel in source pixels. Both steps carry 14 fraction bits, so their
  // product carries 28.
  const double area = double(sx) * double(sy) * std::ldexp(1.0, -28);
  const bool bytes8 = kvregion::Is8Bit(pixelSize);
  for (LONG j = 0; j < d.height; ++j) {
    const int64_t y0 = j * sy, y1 = (j + 1) * sy;
    for (LONG i = 0; i < d.width; ++i) {
      const int64_t x0 = i * sx, x1 = (i + 1) * sx;
      int64_t whole[4] = {}, part[4] = {};
      double sumF[4] = {};
      // Visits every source row that overlaps the span y0 to y1; the column loop does the same for
      // x0 to x1. A pixel cut by a boundary is shared between neighbouring destination pixels in
      // proportion to its coverage.
      for (int64_t py = y0 >> 14; py * kResampleOne < y1 && py < s.height; ++py) {
        const int64_t covH = std::min(y1, (py + 1) * kResampleOne) - std::max(y0, py * kResampleOne);
        const BYTE* row = s.Row(LONG(py));
        for (int64_t px = x0 >> 14; px * kResampleOne < x1 && px < s.width; ++px) {
          const int64_t covW = std::min(x1, (px + 1) * kResampleOne) - std::max(x0, px * kResampleOne);
          const bool inside = covW == kResampleOne && covH == kResampleOne;
          // Covered area in 1/16384 pixel: half a column at full height gives 8192.
          const int64_t w = (covW * covH) / kResampleOne;
          for (int ch = 0; ch < 4; ++ch) {
            if (bytes8) {
              const int v = row[4 * px + ch];
              if (inside) {
                // Fully covered pixels are summed unweighted and the partly covered ones apart,
                // scaled by 16384. For 5 columns into 2 at equal height, values 10, 20, 30 give
                // whole 30 and part 30 * 8192, which adds 15; 45 over an area of 2.5 is 18.
                whole[ch] += v;
              } else {
                part[ch] += v * w;
              }
            } else {
              const double v = reinterpret_cast<const float*>(row)[4 * px + ch];
              sumF[ch] += v * (double(covW) / kResampleOne) * (double(covH) / kResampleOne);
            }
          }
        }
      }
      for (int ch = 0; ch < 4; ++ch) {
        if (bytes8) {
          const int64_t total = whole[ch] + part[ch] / kResampleOne;
          const int64_t v = int64_t(double(total) * (1.0 / area));
          d.Row(j)[4 * i + ch] = BYTE(v > 255 ? 255 : v);
        } else {
          reinterpret_cast<float*>(d.Row(j))[4 * i + ch] = float(sumF[ch] / area);
        }
      }
    }
  }
  return S_OK;
}
