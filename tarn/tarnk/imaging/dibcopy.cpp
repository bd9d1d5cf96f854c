// KvDibCopy: the choice between the scalers, the sub-pixel walk and the
// whole-pixel walks, and the plain and feathered whole-pixel walks.
#include "tarnk/imaging/dibcopy.h"

#include <algorithm>
#include <cstring>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imageproc/scale.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy_internal.h"
#include "tarnk/imaging/xchg.h"

namespace {

// One whole pixel in fixed-point coordinates. The walks split positions with a shift by 14 and a
// mask of kCopyOne - 1, so it must stay equal to 16384.
constexpr LONG kCopyOne = KV_SUBPIXEL_ONE;
// From this preset on, 32-bit pairs go to the dedicated scalers and the other types use the steps
// prepared in the parameters.
constexpr DWORD kScalerPreset = 3;

// The scalers receive one pixel size for both pictures, so the two must agree: 4 bytes for any mix
// of RGB32 and RGBA32, or 16 for float on both sides.
bool Is32BitPair(int a, int b) {
  auto is32 = [](int t) { return t == KVPT_RGB32 || t == KVPT_RGBA32; };
  return (is32(a) && is32(b)) || (a == KVPT_RGBAF && b == KVPT_RGBAF);
}

void PrepareAccessors(tKVDIBXCHGPARAMS& x, const tKVDIBGENERICPARAMS& p) {
  x.srcColorTable = p.srcColorTable;
  x.srcColorCount = p.srcColorTable != nullptr ? p.srcDib->biClrUsed : 0;
  x.dstColorTable = p.dstColorTable;
  x.inverseMap = p.quantizer;
}

// Places the read cursor on column `col` of a row that starts at `row`
// with the bit offset `bit`.
void SeekRead(tKVDIBXCHGPARAMS& x, BYTE* row, LONG bit, int bits, LONG col) {
  // Computed in 64 bits, because bits times column can exceed 32. Column 3 of a 4-bit row is bit
  // 12, which is byte 1, bit 4.
  const int64_t at = int64_t(bit) + int64_t(bits) * col;
  x.readPtr = row + at / 8;
  x.readBit = LONG(at % 8);
}
void SeekWrite(tKVDIBXCHGPARAMS& x, BYTE* row, LONG bit, int bits, LONG col) {
  const int64_t at = int64_t(bit) + int64_t(bits) * col;
  x.writePtr = row + at / 8;
  x.writeBit = LONG(at % 8);
}

// Three direct row copies cover common pairs of byte-aligned types; all others go through the
// accessors four pixels at a time. Source and destination have the same size here, so no position
// has to be computed per pixel.
void CopyUnscaled(const tKVDIBGENERICPARAMS& p, tKVDIBXCHGPARAMS& x, int srcType, int dstType) {
  const int srcBits = p.srcDib->biBitCount, dstBits = p.dstDib->biBitCount;
  const bool toByte4 = dstType == KVPT_RGB32 || dstType == KVPT_RGBA32;
  for (LONG y = 0; y < p.dstHeight; ++y) {
    BYTE* s = p.srcRow + y * p.srcStride;
    BYTE* d = p.dstRow + y * p.dstStride;
    if (srcType == KVPT_RGBAF && toByte4) {
      for (LONG i = 0; i < p.dstWidth * 4; ++i) {
        float f;
        std::memcpy(&f, s + 4 * i, 4);
        const double v = double(f) * 255.0;
        // Truncates rather than rounds, so 0.5 becomes 127. A NaN fails both comparisons and ends
        // as 0.
        d[i] = BYTE(v > 255.0 ? 255 : (v > 0.0 ? int(v) : 0));
      }
    } else if (srcType == KVPT_RGB24 && toByte4) {
      for (LONG i = 0; i < p.dstWidth; ++i) {
        std::memcpy(d + 4 * i, s + 3 * i, 3);
        // The 24-bit source has no alpha, so the fourth byte is set to opaque.
        d[4 * i + 3] = 255;
      }
    } else if (srcType == dstType && srcBits > 8) {
      std::memmove(d, s, size_t(p.dstWidth) * size_t(srcBits / 8));
    } else {
      SeekRead(x, p.srcRow + y * p.srcStride, p.srcBit, srcBits, 0);
      SeekWrite(x, p.dstRow + y * p.dstStride, p.dstBit, dstBits, 0);
      // The cursors are placed once per row, so this relies on the accessors to advance them. A
      // width of 10 makes two groups of four and two single pixels.
      for (LONG i = 0; i < p.dstWidth / 4; ++i) {
        x.pfnRead4(&x);
        x.pfnWrite4(&x);
      }
      for (LONG i = 0; i < p.dstWidth % 4; ++i) {
        x.pfnRead(&x);
        x.pfnWrite(&x);
      }
    }
  }
}

// The source position of destination pixel (i, j) of a scaled walk; the
// reader is set up but not called.
struct ScaledWalk {
  // Both are references, so a walk must not outlive the parameters and the record it was made
  // from.
  const tKVDIBGENERICPARAMS& p;
  tKVDIBXCHGPARAMS& x;
  LONG stepX, stepY;
  KVXCHGFN interior;  // the bilinear reader, or the vertical one for a 1-pixel-wide source

  void SeekRow(LONG j) {
    row = j;
    LONG sy;
    // The last destination row is pinned to the last source row, so rounding in the step cannot
    // make the copy stop short of the edge.
    if (j == p.dstHeight - 1) {
      sy = p.srcHeight - 1;
      x.vWeight = 0;
    } else {
      // With 3 source rows on 5 destination rows the step is 9830; row 2 lies at 19660, which is
      // source row 1 with weight 3276.
      const int64_t y = int64_t(j) * stepY;
      sy = LONG(y >> 14);
      x.vWeight = LONG(y & (kCopyOne - 1));
    }
    // The last source row has no row below it.
    if (sy >= p.srcHeight - 1) {
      sy = p.srcHeight - 1;
      x.rowOffset = 0;
    } else {
      x.rowOffset = p.srcHeight == 1 ? 0 : p.srcStride;
    }
    srcRowPtr = p.srcRow + sy * p.srcStride;
  }

  // Reads pixel i of the current row into work pixel 0.
  void Read(LONG i) {
    LONG sx;
    KVXCHGFN reader = interior;
    // The last column is pinned to the last source column in the same way. It has no right
    // neighbour, so the vertical reader replaces the bilinear one, which would reach past the
    // row's end.
    if (i == p.dstWidth - 1) {
      sx = p.srcWidth - 1;
      x.hWeight = 0;
      reader = x.pfnReadVertical;
    } else {
      const int64_t pos = int64_t(i) * stepX;
      sx = LONG(pos >> 14);
      x.hWeight = LONG(pos & (kCopyOne - 1));
      if (sx >= p.srcWidth - 1) {  // no right neighbour here
        sx = p.srcWidth - 1;
        x.hWeight = 0;
        reader = x.pfnReadVertical;
      }
    }
    SeekRead(x, srcRowPtr, p.srcBit, p.srcDib->biBitCount, sx);
    reader(&x);
  }

  LONG row = 0;
  // Set by SeekRow, which must therefore run before the first Read of each row.
  BYTE* srcRowPtr = nullptr;
};

// Low presets derive the steps from the sizes: 100 source pixels on 50 give 32768, two source
// pixels per step. Higher presets keep the steps already in the parameters. The destination size
// must not be zero.
ScaledWalk MakeScaledWalk(const tKVDIBGENERICPARAMS& p, tKVDIBXCHGPARAMS& x, DWORD mode) {
  LONG sx = p.stepX, sy = p.stepY;
  if ((mode & KVCOPY_PRESET_MASK) < kScalerPreset) {
    sx = LONG(int64_t(p.srcWidth) * kCopyOne / p.dstWidth);
    sy = LONG(int64_t(p.srcHeight) * kCopyOne / p.dstHeight);
  }
  return ScaledWalk{p, x, sx, sy, p.srcWidth == 1 ? x.pfnReadVertical : x.pfnReadBilinear};
}

void CopyScaled(const tKVDIBGENERICPARAMS& p, tKVDIBXCHGPARAMS& x, DWORD mode) {
  ScaledWalk walk = MakeScaledWalk(p, x, mode);
  const int dstBits = p.dstDib->biBitCount;
  for (LONG j = 0; j < p.dstHeight; ++j) {
    walk.SeekRow(j);
    SeekWrite(x, p.dstRow + j * p.dstStride, p.dstBit, dstBits, 0);
    LONG i = 0;
    // Subtracting 2 leaves at least the last two columns to the single-pixel loop. A width of 9
    // gives one group and five singles; a width of 1 gives no group.
    const LONG groups = (p.dstWidth - 2) / 4;
    for (LONG g = 0; g < groups; ++g) {
      // Each Read delivers into work pixel 0, so the results are gathered outside the record and
      // copied back together for the four-pixel writer.
      KVXCHGPIXEL four[4];
      for (int k = 0; k < 4; ++k) {
        walk.Read(i++);
        four[k] = x.pixel[0];
      }
      std::memcpy(x.pixel, four, sizeof(four));
      x.pfnWrite4(&x);
    }
    for (; i < p.dstWidth; ++i) {
      walk.Read(i);
      x.pfnWrite(&x);
    }
  }
}

// Edge distance of a destination pixel for the feathered walk.
LONG FeatherDistance(DWORD mode, LONG n, const RECT& t, LONG r, LONG c, LONG width, LONG height) {
  // Counts from 0 inside the picture up to n at the outermost row or column; where several edges
  // apply, the largest wins. With n = 4 and no trim, rows 0, 3 and 4 give 4, 1 and 0. A positive
  // trim shortens the ramp, as if that many rows or columns had been cut off.
  LONG e = 0;
  if ((mode & KVCOPY_FEATHER_BOTTOM) && t.top + r < n) e = n - t.top - r;
  if ((mode & KVCOPY_FEATHER_TOP) && r - t.bottom >= height - n) e = std::max(e, r - t.bottom - (height - n) + 1);
  if ((mode & KVCOPY_FEATHER_LEFT) && t.left + c < n) e = std::max(e, n - t.left - c);
  if ((mode & KVCOPY_FEATHER_RIGHT) && c - t.right >= width - n) e = std::max(e, c - t.right - (width - n) + 1);
  return e;
}

// Uses two records: x reads the source and writes the destination, while back reads what the
// destination already holds. The types are passed to the lookup in swapped order, and back takes
// the destination's colour table as its source table, so its reader matches the destination's
// format.
HRESULT CopyFeathered(const tKVDIBGENERICPARAMS& p, tKVDIBXCHGPARAMS& x, DWORD mode, int srcType, int dstType) {
  tKVDIBBLENDPARAMS fade{};
  fade.mode = KVBLEND_CROSSFADE;
  tKVDIBXCHGPARAMS back;
  KV_RETURN_IF_FAILED(KvXCHGGetFunctionPointers(srcType, dstType, LONG(mode), &back, &fade));
  back.srcColorTable = p.dstColorTable;
  back.srcColorCount = p.dstColorTable != nullptr ? p.dstDib->biClrUsed : 0;
  LONG n = LONG(x.modeByte);
  RECT t = p.trims;
  ScaledWalk walk = MakeScaledWalk(p, x, mode);
  if (p.scaled) {
    t = RECT{LONG(int64_t(t.left) * walk.stepX / kCopyOne), LONG(int64_t(t.top) * walk.stepY / kCopyOne),
             LONG(int64_t(t.right) * walk.stepX / kCopyOne), LONG(int64_t(t.bottom) * walk.stepY / kCopyOne)};
    // One ramp width serves both directions, so the larger of the two steps is applied to it.
    n = LONG(int64_t(n) * std::max(walk.stepX, walk.stepY) / kCopyOne);
  }
  // Dividing by n + 1 keeps some of the source even at the edge. With n = 4 the step is 13107, and
  // distance 4 gives 52428, about 80 percent of the existing destination.
  const LONG a = n != 0 ? 65535 / (n + 1) : 0;
  const int srcBits = p.srcDib->biBitCount, dstBits = p.dstDib->biBitCount;
  for (LONG r = 0; r < p.dstHeight; ++r) {
    if (p.scaled) walk.SeekRow(r);
    SeekWrite(x, p.dstRow + r * p.dstStride, p.dstBit, dstBits, 0);
    if (!p.scaled) SeekRead(x, p.srcRow + r * p.srcStride, p.srcBit, srcBits, 0);
    for (LONG c = 0; c < p.dstWidth; ++c) {
      if (p.scaled) {
        walk.Read(c);
      } else {
        x.pfnRead(&x);
      }
      const LONG e = n != 0 ? FeatherDistance(mode, n, t, r, c, p.dstWidth, p.dstHeight) : 0;
      if (e > 0) {
        // The existing pixel has to be fetched before pfnWrite overwrites it and moves the cursor.
        // It goes into work pixel 1, so the cross-fade pulls the source sample in pixel 0 toward
        // it.
        back.readPtr = x.writePtr;
        back.readBit = x.writeBit;
        back.pfnRead(&back);
        x.pixel[1] = back.pixel[0];
        x.blend.amount = WORD(a * e);
        // Both forms of the amount are set, because the 8-bit and 16-bit kernels each read their
        // own field.
        x.blend.amount8 = BYTE((a * e) / 256);
        back.pfnCombine(&x);
      }
      x.pfnWrite(&x);
    }
  }
  return S_OK;
}

HRESULT CopyWholePixels(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, ptrdiff_t dstStride,
                        BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect, ptrdiff_t srcStride,
                        DWORD mode) {
  tKVDIBGENERICPARAMS p;
  // A false result means there is nothing to draw, which counts as success.
  if (!KvDibPrepareGenericParams(&p, dst, dstPixels, dstRect, dstStride, src, srcPixels, srcRect, srcStride, mode)) {
    return S_OK;
  }
  const int srcType = KvGetPixelType(src), dstType = KvGetPixelType(dst);
  tKVDIBXCHGPARAMS x;
  HRESULT hr = KvXCHGGetFunctionPointers(dstType, srcType, LONG(mode), &x, nullptr);
  if (SUCCEEDED(hr)) {
    PrepareAccessors(x, p);
    // Feathering is tested first because its walk handles both scaled and unscaled copies.
    if (mode & KVCOPY_FEATHER_MASK) {
      hr = CopyFeathered(p, x, mode, srcType, dstType);
    } else if (!p.scaled) {
      CopyUnscaled(p, x, srcType, dstType);
    } else {
      CopyScaled(p, x, mode);
    }
  }
  KvDibCleanupGenericParams(&p);
  return hr;
}

}  // namespace

HRESULT KvDibCopy(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, ptrdiff_t dstStride,
                  BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect, ptrdiff_t srcStride, DWORD mode) {
  if (dst == nullptr || src == nullptr) return E_POINTER;
  const int srcType = KvGetPixelType(src), dstType = KvGetPixelType(dst);
  const DWORD preset = mode & KVCOPY_PRESET_MASK;
  const bool subpixel = (mode & KVCOPY_SUBPIXEL) != 0;
  // A missing rectangle stands for the whole picture. In sub-pixel mode a given rectangle must
  // already be in 1/16384 units; only the defaults are converted.
  RECT d = dstRect ? *dstRect : RECT{0, 0, dst->biWidth, dst->biHeight};
  RECT s = srcRect ? *srcRect : RECT{0, 0, src->biWidth, src->biHeight};
  if (subpixel) {
    // Missing rectangles whose 1/16384 form would not fit draw nothing.
    if (!dstRect && !KvRectToSubpixel(d, &d)) return S_OK;
    if (!srcRect && !KvRectToSubpixel(s, &s)) return S_OK;
    const LONG all[8] = {d.left, d.top, d.right, d.bottom, s.left, s.top, s.right, s.bottom};
    // A side of 24576 is one and a half pixels and counts as fractional; 32768 is exactly two and
    // does not.
    const bool fractional = std::any_of(all, all + 8, [](LONG v) { return v % kCopyOne != 0; });
    if (fractional && preset >= kScalerPreset) {
      if (Is32BitPair(srcType, dstType)) {
        const ptrdiff_t ds = KvDibGetStride(dst, dstStride), ss = KvDibGetStride(src, srcStride);
        // Rows are stored bottom-up, so the top row is the last in memory. The scaler starts there
        // and gets the negated stride: with 100 rows of 400 bytes it begins at offset 39600 and
        // steps by -400.
        BYTE* dTop = KvDibBitsOrDefault(dst, dstPixels) + ptrdiff_t(dst->biHeight - 1) * ds;
        BYTE* sTop = KvDibBitsOrDefault(src, srcPixels) + ptrdiff_t(src->biHeight - 1) * ss;
        const LONG dSize[2] = {dst->biWidth, dst->biHeight}, sSize[2] = {src->biWidth, src->biHeight};
        const KVSCALEFN scaler = (mode & KVCOPY_BICUBIC) ? &KvDibScale_BiCubicSubPixel : &KvDibScale_BilinearSubPixel;
        return scaler(dTop, dSize, -ds, &d, sTop, sSize, -ss, &s, src->biBitCount / 8, (mode & KVCOPY_AREA) ? 1 : 0,
                      (mode & KVCOPY_NOEDGEBLEND) ? 1 : 0);
      }
      tKVSUBPIXELPARAMS sp;
      HRESULT hr = S_OK;
      if (DibPrepareSubpixelParam(&sp, dst, dstPixels, &d, dstStride, src, srcPixels, &s, srcStride, mode)) {
        hr = KvDibCopySubpixelWalk(sp, mode);
      }
      // Runs even when the preparation reported nothing to draw, so it has to cope with partly
      // filled parameters.
      DibCleanupSubpixelParam(&sp);
      return hr;
    }
    // Fractional rectangles reach this point only below the scaler preset, and the division cuts
    // them toward zero: 24576 becomes 1. Whole-pixel ones convert exactly.
    for (LONG* v : {&d.left, &d.top, &d.right, &d.bottom, &s.left, &s.top, &s.right, &s.bottom}) *v /= kCopyOne;
  }
  // The rectangles are in whole pixels from here on. Such pairs take the scaler even when both
  // sizes are equal.
  if (preset >= kScalerPreset && Is32BitPair(srcType, dstType)) {
    const ptrdiff_t ds = KvDibGetStride(dst, dstStride), ss = KvDibGetStride(src, srcStride);
    BYTE* dTop = KvDibBitsOrDefault(dst, dstPixels) + ptrdiff_t(dst->biHeight - 1) * ds;
    BYTE* sTop = KvDibBitsOrDefault(src, srcPixels) + ptrdiff_t(src->biHeight - 1) * ss;
    const LONG dSize[2] = {dst->biWidth, dst->biHeight}, sSize[2] = {src->biWidth, src->biHeight};
    const KVSCALEFN scaler = (mode & KVCOPY_BICUBIC) ? &KvDibScale_BiCubic : &KvDibScale_Bilinear;
    return scaler(dTop, dSize, -ds, &d, sTop, sSize, -ss, &s, src->biBitCount / 8, (mode & KVCOPY_AREA) ? 1 : 0,
                  (mode & KVCOPY_NOEDGEBLEND) ? 1 : 0);
  }
  // Takes what is left: low presets of every type, and at higher presets the pairs the scalers do
  // not accept.
  return CopyWholePixels(dst, dstPixels, &d, dstStride, src, srcPixels, &s, srcStride, mode);
}
