// The 3 x 3 filters, the interlace filter, desaturation and dithering.
#include "tarnk/imageproc/filters.h"

#include <algorithm>
#include <vector>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imageproc/region_walk.h"

namespace {

// The source pixel at (x + dx, y + dy), neighbours outside the region
// replaced by the pixel's own column or row.
const BYTE* FilterTap(const kvregion::Pair& p, LONG x, LONG y, int dx, int dy, int bytes) {
  // At x = 0 with dx = -1, cx becomes 0 again. Offsets reach one pixel at most, so the pixel's own
  // column or row is also the nearest edge.
  LONG cx = x + dx, cy = y + dy;
  if (cx < 0 || cx >= p.width) cx = x;
  if (cy < 0 || cy >= p.height) cy = y;
  return p.SrcRow(cy) + ptrdiff_t(cx) * bytes;
}

// Runs a 3 x 3 kernel over every pixel; `kernel` in row order.
HRESULT Filter3x3(const kvregion::Pair& p, int pixelSize, const int kernel[9], int divisor, bool shift4) {
  // Taps are read straight from the source while the output is written, with no row held back, so
  // the result relies on the two regions not overlapping.
  const int bytes = kvregion::PixelBytes(pixelSize);
  for (LONG y = 0; y < p.height; ++y) {
    BYTE* out = p.DstRow(y);
    for (LONG x = 0; x < p.width; ++x) {
      const BYTE* taps[9];
      // Maps the kernel index to an offset: k = 5 is column +1, row 0.
      for (int k = 0; k < 9; ++k) taps[k] = FilterTap(p, x, y, k % 3 - 1, k / 3 - 1, bytes);
      if (kvregion::Is8Bit(pixelSize)) {
        for (int c = 0; c < 4; ++c) {
          int sum = 0;
          for (int k = 0; k < 9; ++k) sum += kernel[k] * taps[k][c];
          // The shift needs no clamp because it is used with weights that add up to 16: nine taps
          // of 255 give 4080 >> 4 = 255. Free kernels can go below 0 or above 255, so they are
          // clamped.
          out[4 * x + c] = BYTE(shift4 ? sum >> 4 : kvregion::Clamp255(sum / divisor));
        }
      } else {
        float* f = reinterpret_cast<float*>(out) + 4 * x;
        for (int c = 0; c < 4; ++c) {
          double sum = 0.0;
          for (int k = 0; k < 9; ++k) {
            const double weight = shift4 ? kernel[k] * 0.0625 : double(kernel[k]) / divisor;
            sum += weight * reinterpret_cast<const float*>(taps[k])[c];
          }
          // Blurred floats keep values outside 0 to 1, while a free kernel's result is clamped to
          // that range.
          f[c] = shift4 ? float(sum) : float(kvregion::ClampUnitD(sum));
        }
      }
    }
  }
  return S_OK;
}

const int kBinomial3x3[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};

}  // namespace

HRESULT KvDibBlur(KV_DST_REGION, KV_SRC_REGION, int pixelSize) {
  kvregion::Pair p;
  KV_RETURN_IF_FAILED(kvregion::PreparePair(&p, dstBits, dstClip, dstStride, dstRect, srcBits, srcClip, srcStride,
                                            srcRect, pixelSize));
  if (p.Empty()) return S_OK;
  return Filter3x3(p, pixelSize, kBinomial3x3, 16, true);
}

// Softens across columns as well as rows, exactly as KvDibBlur does.
HRESULT KvDibFieldBlend(KV_DST_REGION, KV_SRC_REGION, int pixelSize) {
  return KvDibBlur(dstBits, dstClip, dstStride, dstRect, srcBits, srcClip, srcStride, srcRect, pixelSize);
}

HRESULT KvDib3x3Convolution(KV_DST_REGION, KV_SRC_REGION, int pixelSize, const int kernel[9], int divisor) {
  if (kernel == nullptr) return E_POINTER;
  // Refused here because Filter3x3 divides by it. Alpha passes through the kernel too, so weights
  // that add up to zero turn evenly opaque areas to alpha 0.
  if (divisor == 0) return E_INVALIDARG;
  kvregion::Pair p;
  KV_RETURN_IF_FAILED(kvregion::PreparePair(&p, dstBits, dstClip, dstStride, dstRect, srcBits, srcClip, srcStride,
                                            srcRect, pixelSize));
  if (p.Empty()) return S_OK;
  return Filter3x3(p, pixelSize, kernel, divisor, false);
}

// Weighs each row 1-2-1 with the rows above and below, in place. The first and last rows stand in
// for their missing neighbours.
HRESULT KvDibInterlaceFilter(BYTE* bits, LONG width, LONG height, LONG stride, const RECT* rect, DWORD /*unused*/,
                             int pixelSize) {
  if (!kvregion::Is8Bit(pixelSize)) return E_NOTIMPL;
  const RECT clip{0, 0, width, height};
  kvregion::Region r;
  KV_RETURN_IF_FAILED(kvregion::PrepareOne(&r, bits, &clip, stride, rect, pixelSize));
  if (r.Empty()) return S_OK;
  const size_t rowBytes = size_t(r.width) * 4;
  std::vector<BYTE> above, current;
  // An allocation failure is turned into a result code here instead of leaving as an exception.
  try {
    above.resize(rowBytes);
    current.resize(rowBytes);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  // Every row is filtered from unfiltered rows: the row above is kept from
  // before it was written, the row below is still untouched.
  std::copy(r.Row(0), r.Row(0) + rowBytes, above.begin());
  for (LONG y = 0; y < r.height; ++y) {
    BYTE* row = r.Row(y);
    std::copy(row, row + rowBytes, current.begin());
    const BYTE* below = y + 1 < r.height ? r.Row(y + 1) : current.data();
    // A single line of 255 between black ones becomes 127, and four times 255 shifts back to 255,
    // so the byte cannot overflow.
    for (size_t i = 0; i < rowBytes; ++i) row[i] = BYTE((above[i] + 2 * current[i] + below[i]) >> 2);
    // Hands this row's unfiltered copy to the next round; the other buffer is overwritten there.
    above.swap(current);
  }
  return S_OK;
}

// Any mode but the average goes through HSL with saturation set to zero. Alpha is kept, and it
// caps the colours in both modes.
HRESULT KvDibDesaturate(BYTE* bits, KV_REGION, int pixelSize, int mode) {
  kvregion::Region r;
  KV_RETURN_IF_FAILED(kvregion::PrepareOne(&r, bits, clip, stride, rect, pixelSize));
  if (r.Empty()) return S_OK;
  if (kvregion::Is8Bit(pixelSize)) {
    kvregion::ForEach8(r, [mode](BYTE* p) {
      if (mode == KVDESATURATE_AVERAGE) {
        // Colours 30, 60 and 120 give 70, or 50 when alpha is 50.
        const int grey = std::min((p[0] + p[1] + p[2]) / 3, int(p[3]));
        p[0] = p[1] = p[2] = BYTE(grey);
        return;
      }
      KVRGBA px{p[0], p[1], p[2], p[3]};
      KVHSL hsl;
      KVRGBA_To_KVHSL(&hsl, &px);
      hsl.saturation = 0.0;
      KVHSL_To_KVRGBA(&px, &hsl);
      p[0] = std::min(px.blue, p[3]);
      p[1] = std::min(px.green, p[3]);
      p[2] = std::min(px.red, p[3]);
    });
  } else {
    kvregion::ForEachF(r, [mode](float* p) {
      if (mode == KVDESATURATE_AVERAGE) {
        const float grey = std::min((p[0] + p[1] + p[2]) * 0.33333334f, p[3]);
        p[0] = p[1] = p[2] = grey;
        return;
      }
      KVRGBAFLOAT px{p[0], p[1], p[2], p[3]};
      KVHSL hsl;
      KVRGBAFLOAT_To_KVHSL(&hsl, &px);
      hsl.saturation = 0.0;
      KVHSL_To_KVRGBAFLOAT(&px, &hsl);
      p[0] = std::min(px.blue, p[3]);
      p[1] = std::min(px.green, p[3]);
      p[2] = std::min(px.red, p[3]);
    });
  }
  return S_OK;
}

// Error diffusion to black and white with the Floyd-Steinberg weights 7, 3, 5 and 1 sixteenths.
// Two integer rows carry the greys plus the error received so far, which may leave 0 to 255.
HRESULT KvDibBiLevelDither(KV_DST_REGION, KV_SRC_REGION, int pixelSize) {
  constexpr int kThreshold = 127;
  kvregion::Pair p;
  KV_RETURN_IF_FAILED(kvregion::PreparePair(&p, dstBits, dstClip, dstStride, dstRect, srcBits, srcClip, srcStride,
                                            srcRect, pixelSize));
  if (p.Empty()) return S_OK;
  std::vector<int> cur, next;
  try {
    cur.resize(size_t(p.width));
    next.resize(size_t(p.width));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  if (!kvregion::Is8Bit(pixelSize)) return S_OK;  // float pictures are not dithered
  auto greyRow = [&](LONG y, std::vector<int>& out) {
    const BYTE* s = p.SrcRow(y);
    for (LONG x = 0; x < p.width; ++x) out[size_t(x)] = (s[4 * x] + s[4 * x + 1] + s[4 * x + 2]) / 3;
  };
  greyRow(0, cur);
  for (LONG k = 0; k + 1 < p.height; ++k) {
    // Must come before the inner loop: it overwrites the whole row, and the errors are then added
    // on top.
    greyRow(k + 1, next);
    BYTE* out = p.DstRow(k);
    // The outer columns and the last row are not written, which keeps x - 1, x + 1 and the row
    // below in range.
    for (LONG x = 1; x + 1 < p.width; ++x) {
      const int v = cur[size_t(x)];
      const bool white = v >= kThreshold;
      const int e = white ? v - 255 : v;
      // All four bytes get the same value, alpha included.
      std::fill(out + 4 * x, out + 4 * x + 4, BYTE(white ? 255 : 0));
      const int right = 7 * e / 16, lowerLeft = 3 * e / 16, lower = 5 * e / 16;
      cur[size_t(x + 1)] += right;
      next[size_t(x - 1)] += lowerLeft;
      next[size_t(x)] += lower;
      // The last share is the remainder, so truncation loses nothing: an error of 100 splits into
      // 43, 18, 31 and 8.
      next[size_t(x + 1)] += e - right - lowerLeft - lower;
    }
    cur.swap(next);
  }
  return S_OK;
}
