// Area processing: a kw x kh window of 16-bit work pixels slides along each
// output row; per output pixel one new window column is read and the window
// moves by one block move.
#include "tarnk/imageproc/areaprocess.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibparams.h"
#include "tarnk/imaging/quantizer.h"
#include "tarnk/imaging/xchg.h"

namespace {

// Computes a weighted sum, minimum, median or maximum over a sliding window of 16-bit samples.
// KvDibAreaProcess resolves both rectangles, reverses the kernel rows and fills one AreaJob that
// the helpers share. AreaRun walks the output in stored row order: AreaAxis maps output positions
// to source positions, AreaRead fetches a sample, and AreaApply reduces the window to one result.
// Reading and writing use the same work pixel, so each sample is copied into the window before the
// next read and the result is put back just before the write.
constexpr LONG kAreaOne = KV_SUBPIXEL_ONE;
constexpr int kAreaLocalWeights = 25;
// Above three full channels (3 * 65535 = 196605), so that even a pure white sample can win the
// minimum.
constexpr int64_t kAreaBrightBound = 196608;
constexpr int64_t kAreaWhite = 196605;

struct AreaSample {
  WORD c[4];  // blue, green, red, alpha
  int64_t Brightness() const { return int64_t(c[0]) + c[1] + c[2]; }
};

// Where one output column or row samples the source.
struct AreaPosition {
  LONG index;   // source column or row inside the rectangle
  LONG weight;  // 0-16383, toward the next one
  bool last;    // no partner after it
};

struct AreaAxis {
  bool scaled;
  LONG start, step, size;

  // u may lie outside the output, because the window reaches past both edges. With start 8192 and
  // step 32768, u = 1 gives 40960: index 2 and weight 8192, halfway between pixels 2 and 3.
  AreaPosition At(LONG u) const {
    int64_t pos = scaled ? int64_t(start) + int64_t(u) * step : int64_t(u) * kAreaOne;
    if (pos < 0) pos = 0;  // clamped positions sample the edge itself
    LONG index = LONG(pos >> 14), weight = LONG(pos & (kAreaOne - 1));
    if (index >= size - 1) {
      index = size - 1;
      weight = 0;
    }
    return AreaPosition{index, weight, index == size - 1};
  }
};

struct AreaJob {
  tKVDIBXCHGPARAMS* x;
  BYTE* srcRow;  // the source rectangle's first stored row, left pixel
  LONG srcBit;
  int srcBits;
  ptrdiff_t srcStride;
  BYTE* dstRow;
  LONG dstBit;
  int dstBits;
  ptrdiff_t dstStride;
  LONG dstWidth, dstHeight;
  AreaAxis cols, rows;
  int kw, kh;
  const float* weights;  // rows reversed: window row i uses weights row i
  double offset;
  double divisor;
  int operation;
};

void AreaRead(const AreaJob& j, const AreaPosition& col, const AreaPosition& row, AreaSample& out) {
  tKVDIBXCHGPARAMS& x = *j.x;
  // Counted in bits, since a pixel can be narrower than a byte: with srcBit 4 and 4 bits per
  // pixel, column 3 is bit 16, so byte 2, bit 0.
  const int64_t at = int64_t(j.srcBit) + int64_t(j.srcBits) * col.index;
  x.readPtr = j.srcRow + ptrdiff_t(row.index) * j.srcStride + at / 8;
  x.readBit = LONG(at % 8);
  if (!j.cols.scaled && !j.rows.scaled) {
    x.pfnRead(&x);
  } else {
    // The last row gets rowOffset 0 and the last column the vertical-only reader, so that blending
    // does not reach past the source rectangle.
    x.hWeight = col.weight;
    x.vWeight = row.weight;
    x.rowOffset = (row.last || j.rows.size == 1) ? 0 : j.srcStride;
    (col.last || j.cols.size == 1 ? x.pfnReadVertical : x.pfnReadBilinear)(&x);
  }
  std::memcpy(out.c, x.pixel[0].w, sizeof(out.c));
}

// The order matters: divide, add the offset, limit, then cut off the fraction. The limit must come
// before the cast, because converting a double outside the range of WORD is undefined.
bool AreaWeighted(const AreaJob& j, const AreaSample* win, AreaSample& out) {
  const int n = j.kw * j.kh;
  for (int c = 0; c < 4; ++c) {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += double(j.weights[k]) * win[k].c[c];
    if (j.divisor != 1.0) s *= 1.0 / j.divisor;
    s += j.offset;
    out.c[c] = s < 0.0 ? 0 : (s > 65535.0 ? 65535 : WORD(s));
  }
  return true;
}

// A weight only selects here: 0 leaves a cell out, while 0.1 and -5 let it in alike. The whole
// winning sample is returned, so channels of different pixels do not mix, and among equals the
// first in window order wins.
bool AreaExtreme(const AreaJob& j, const AreaSample* win, AreaSample& out, bool wantMax) {
  const int n = j.kw * j.kh;
  int64_t best = wantMax ? 0 : kAreaBrightBound;
  int found = -1;
  for (int k = 0; k < n; ++k) {
    if (j.weights[k] == 0.0f) continue;
    const int64_t b = win[k].Brightness();
    if (wantMax ? b > best : b < best) {
      best = b;
      found = k;
    }
  }
  if (found < 0) return false;
  out = win[found];
  return true;
}

// Each pass drops the largest and the smallest remaining distinct brightness.
bool AreaMedian(const AreaJob& j, const AreaSample* win, AreaSample& out) {
  const int n = j.kw * j.kh;
  int64_t lower = 0, upper = kAreaWhite;
  int remembered = -1;
  // With 10, 20, 30, 40, 50 the passes see 10/50, 20/40 and 30/30, and 30 is the result. With 10,
  // 20, 30, 40 the third pass finds lo 30 above hi 20 and gives 30, the upper of the middle two.
  // Equal values count once: 10, 10, 10, 50, 60 gives 50.
  for (;;) {
    int64_t hi = 0, lo = kAreaWhite;
    int loAt = -1;
    for (int k = 0; k < n; ++k) {
      if (j.weights[k] == 0.0f) continue;
      const int64_t b = win[k].Brightness();
      // 0 and kAreaWhite double as the nothing-found values of hi and lo, so samples with those
      // sums cannot take part.
      if (b <= 0 || b >= kAreaWhite) continue;
      if (b < upper && b > hi) hi = b;
      if (b > lower && b < lo) {
        lo = b;
        loAt = k;
      }
    }
    if (loAt >= 0) remembered = loAt;
    upper = hi;
    lower = lo;
    if (lo >= hi) break;
  }
  if (remembered < 0) return false;
  out = win[remembered];
  return true;
}

bool AreaApply(const AreaJob& j, const AreaSample* win, AreaSample& out) {
  switch (j.operation) {
    case KVAREA_WEIGHTED_SUM:
      return AreaWeighted(j, win, out);
    case KVAREA_MINIMUM:
      return AreaExtreme(j, win, out, false);
    case KVAREA_MAXIMUM:
      return AreaExtreme(j, win, out, true);
    case KVAREA_MEDIAN:
      return AreaMedian(j, win, out);
    default:
      return false;
  }
}

HRESULT AreaRun(const AreaJob& j) {
  const int kw = j.kw, kh = j.kh, halfW = kw / 2, halfH = kh / 2;
  std::unique_ptr<AreaSample[]> win(new (std::nothrow) AreaSample[size_t(kw) * size_t(kh)]);
  std::unique_ptr<AreaPosition[]> rowTable(new (std::nothrow) AreaPosition[size_t(kh)]);
  if (!win || !rowTable) return E_OUTOFMEMORY;
  tKVDIBXCHGPARAMS& x = *j.x;
  auto at = [&](int i, int k) -> AreaSample& { return win[size_t(i) * size_t(kw) + size_t(k)]; };
  for (LONG y = 0; y < j.dstHeight; ++y) {
    const int64_t wat = int64_t(j.dstBit);
    x.writePtr = j.dstRow + ptrdiff_t(y) * j.dstStride + wat / 8;
    x.writeBit = LONG(wat % 8);
    for (int i = 0; i < kh; ++i) rowTable[i] = j.rows.At(y + i - halfH);
    // Fills all but the newest column. For kw = 3 these are positions -1 and 0; the loop below
    // then reads position 1 for u = 0, which puts u in the middle. An even width has one more
    // column on the left: kw = 4 covers u - 2 to u + 1.
    for (int k = 0; k < kw - 1; ++k) {
      const AreaPosition col = j.cols.At(k - halfW);
      for (int i = 0; i < kh; ++i) AreaRead(j, col, rowTable[i], at(i, k));
    }
    for (LONG u = 0; u < j.dstWidth; ++u) {
      const AreaPosition col = j.cols.At(u + kw - 1 - halfW);
      for (int i = 0; i < kh; ++i) AreaRead(j, col, rowTable[i], at(i, kw - 1));
      AreaSample result;
      // Without a result the work pixel keeps the newest sample read.
      if (AreaApply(j, win.get(), result)) std::memcpy(x.pixel[0].w, result.c, sizeof(result.c));
      x.pfnWrite(&x);
      // Moving the whole array by one shifts every window row left by one sample. What slides into
      // column kw - 1 from the next row does not matter, because that column is read anew before
      // the window is used again.
      std::memmove(win.get(), win.get() + 1, sizeof(AreaSample) * (size_t(kw) * size_t(kh) - 1));
    }
  }
  return S_OK;
}

// Rows are stored bottom up, so the rectangle's first stored row is the one just above r.bottom:
// with biHeight 100 and bottom 80 it is row 20. At 4 bits per pixel, left 3 is 12 bits in, giving
// byte 1 and bit 4.
BYTE* AreaRowStart(BYTE* bits, const BITMAPINFOHEADER* dib, const RECT& r, ptrdiff_t stride, LONG* bit) {
  const int64_t at = int64_t(r.left) * dib->biBitCount;
  *bit = LONG(at % 8);
  return bits + ptrdiff_t(dib->biHeight - r.bottom) * stride + ptrdiff_t(at / 8);
}

// The general step puts the first and last output pixels on the first and last source pixels: 5 to
// 3 gives 65536 / 2 = 32768, so positions 0, 2 and 4. Halving instead starts half a pixel in and
// steps by two, so that each output pixel averages a pair on each axis.
AreaAxis AreaMakeAxis(LONG srcSize, LONG dstSize, bool scaled, bool halving) {
  if (!scaled) return AreaAxis{false, 0, kAreaOne, srcSize};
  if (halving) return AreaAxis{true, kAreaOne / 2, 2 * kAreaOne, srcSize};
  const int64_t span = (int64_t(srcSize) << 14) - kAreaOne;
  return AreaAxis{true, 0, LONG(dstSize > 1 ? span / (dstSize - 1) : span), srcSize};
}

}  // namespace

HRESULT KvDibAreaProcess(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, ptrdiff_t dstStride,
                         BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect, ptrdiff_t srcStride,
                         int kernelWidth, int kernelHeight, const float* kernel, float offset, float divisor,
                         int operation, DWORD flags) {
  if (kernelWidth < 1 || kernelHeight < 1) return E_INVALIDARG;
  if (kernel == nullptr) return E_POINTER;
  if (divisor == 0.0f) return E_INVALIDARG;
  if (dst == nullptr || src == nullptr) return E_POINTER;
  const int srcType = KvGetPixelType(src);
  if (!KvIsPixelType(srcType)) return E_NOTIMPL;
  BYTE* sBits = KvDibBitsOrDefault(src, srcPixels);
  const ptrdiff_t sStride = KvDibGetStride(src, srcStride);
  RECT d{}, s{};
  KvDibPrepareRects(dst, &d, dstRect, src, &s, srcRect, nullptr);
  if (s.right <= s.left || s.bottom <= s.top) return S_OK;
  const int dstType = KvGetPixelType(dst);
  if (!KvIsPixelType(dstType)) return E_NOTIMPL;
  BYTE* dBits = KvDibBitsOrDefault(dst, dstPixels);
  const ptrdiff_t dStride = KvDibGetStride(dst, dstStride);
  if (d.right <= d.left || d.bottom <= d.top) return S_OK;
  const int64_t cells = int64_t(kernelWidth) * kernelHeight;
  if (cells > (int64_t(1) << 24)) return E_OUTOFMEMORY;

  BYTE* quantizer = nullptr;
  if (dstType == KVPT_PAL4 || dstType == KVPT_PAL8) KV_RETURN_IF_FAILED(KvDibCreateColorQuantizer(&quantizer, dst));
  // Declared ahead of the later early returns, so the quantizer is released on each of them as
  // well as after AreaRun.
  struct QuantizerFree {
    BYTE* q;
    ~QuantizerFree() {
      if (q) KvDibFreeColorQuantizer(q);
    }
  } quantizerFree{quantizer};

  // The kernel copy with its rows reversed, so window row i (stored order)
  // meets copy row i.
  float local[kAreaLocalWeights];
  std::unique_ptr<float[]> heap;
  float* weights = local;
  if (cells > kAreaLocalWeights) {
    heap.reset(new (std::nothrow) float[size_t(cells)]);
    if (!heap) return E_OUTOFMEMORY;
    weights = heap.get();
  }
  for (int i = 0; i < kernelHeight; ++i) {
    std::memcpy(weights + size_t(i) * kernelWidth, kernel + size_t(kernelHeight - 1 - i) * kernelWidth,
                sizeof(float) * size_t(kernelWidth));
  }

  const LONG sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
  const bool scaled = sw != dw || sh != dh;
  const bool halving = sw == 2 * dw && sh == 2 * dh;
  tKVDIBXCHGPARAMS x;
  KV_RETURN_IF_FAILED(KvXCHGGetFunctionPointers(dstType, srcType, LONG(flags | KVXCHG_GENERIC), &x, nullptr));
  KvXchgSetSourceTable(&x, src);
  x.dstColorTable = KvDibColorTable(dst);
  x.inverseMap = quantizer;

  AreaJob job{};
  job.x = &x;
  job.srcRow = AreaRowStart(sBits, src, s, sStride, &job.srcBit);
  job.srcBits = src->biBitCount;
  job.srcStride = sStride;
  job.dstRow = AreaRowStart(dBits, dst, d, dStride, &job.dstBit);
  job.dstBits = dst->biBitCount;
  job.dstStride = dStride;
  job.dstWidth = dw;
  job.dstHeight = dh;
  job.cols = AreaMakeAxis(sw, dw, scaled, halving);
  job.rows = AreaMakeAxis(sh, dh, scaled, halving);
  job.kw = kernelWidth;
  job.kh = kernelHeight;
  job.weights = weights;
  // Signed: 1.0 lifts a channel to full scale, -1/65536 takes one level off.
  job.offset = std::trunc(std::clamp(double(offset) * 65536.0, -1e12, 1e12));
  job.divisor = divisor;
  job.operation = operation;
  return AreaRun(job);
}
