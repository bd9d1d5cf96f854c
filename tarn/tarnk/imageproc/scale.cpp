// Entry points of the scalers: preparation, the 1:1 row copy of the
// whole-pixel forms, and the choice of kernel.
#include "tarnk/imageproc/scale.h"

#include "tarnk/imageproc/scale_internal.h"

namespace {

using kvscale::kOne;

// Checks and prepares scaling requests, then picks the kernel that does the work. The whole-pixel
// forms convert their rectangles to 1/16384 pixel, copy rows directly when both ratios are exactly
// 1, and otherwise call the matching sub-pixel form. That form chooses by pixel format, by which
// axes shrink, and by whether area averaging was asked for. Requests that fail preparation draw
// nothing and still return S_OK.
constexpr int kFloatPixelBytes = 16;
constexpr int kBytePixelBytes = 4;
// Limit on the estimated sum of a reduction; from here on the kernels are asked for their wide
// variant.
constexpr double kWideSumLimit = 536870911.0;  // 2^29 - 1
constexpr double kLineSum = 255.0 * 16384;
constexpr double kPairSum = 255.0 * 32768;

// Upper estimate of the source cells one destination pixel touches: the ratio plus 2 for partly
// covered cells at the ends. A ratio of 2.5 gives 4.5.
double CellsPerStep(LONG step) { return (double(step) + 32768.0) / 16384.0; }

bool Prepare(kvscale::Job& job, KVSCALE_ARGS) {
  if (dstTop == nullptr || srcTop == nullptr || dstSize == nullptr || srcSize == nullptr) return false;
  if (!KvPrepareSubpixelParam(&job.p, dstTop, dstSize, dstPitch, dstRect, srcTop, srcSize, srcPitch, srcRect)) {
    return false;
  }
  job.srcWidth = srcSize[0];
  job.srcHeight = srcSize[1];
  // Any size other than 16 is handled as 4-byte pixels.
  job.bytesPerPixel = bytesPerPixel == kFloatPixelBytes ? kFloatPixelBytes : kBytePixelBytes;
  job.noEdgeBlend = noEdgeBlend != 0;
  (void)areaReduce;
  return true;
}

enum class Family { kBicubic, kBilinear };

HRESULT ScaleSubPixel(Family family, KVSCALE_ARGS) {
  kvscale::Job job{};
  if (!Prepare(job, dstTop, dstSize, dstPitch, dstRect, srcTop, srcSize, srcPitch, srcRect, bytesPerPixel,
               areaReduce, noEdgeBlend)) {
    return S_OK;
  }
  const bool isFloat = job.bytesPerPixel == kFloatPixelBytes;
  const LONG sx = job.p.ratioX, sy = job.p.ratioY;
  const bool reduceX = sx > kOne, reduceY = sy > kOne;
  const bool area = areaReduce != 0;
  // Area averaging matters only where an axis shrinks; enlargements fall through to the plain
  // kernels even when it is requested.
  if (area && (reduceX || reduceY)) {
    if (reduceX && reduceY) {
      // At ratio 9 on both axes the estimate is 11 * 11 = 121 cells, or 505528320, which stays
      // narrow; at ratio 10 it is 144 cells, or 601620480, which needs the wide form.
      const bool wide = CellsPerStep(sx) * CellsPerStep(sy) * kLineSum >= kWideSumLimit;
      kvscale::BilinearAreaTwoAxes(job, isFloat, wide);
      return S_OK;
    }
    // Exactly one axis shrinks here, so this is true when it is the vertical one. The horizontal
    // case uses the doubled sum and so turns wide at about half the ratio.
    const bool vertical = sx <= kOne && sy >= kOne;
    const bool wide = vertical ? CellsPerStep(sy) * kLineSum >= kWideSumLimit
                               : CellsPerStep(sx) * kPairSum >= kWideSumLimit;
    if (family == Family::kBicubic) {
      kvscale::BicubicAreaOneAxis(job, vertical, isFloat, wide);
    } else {
      kvscale::BilinearAreaOneAxis(job, vertical, isFloat, wide);
    }
    return S_OK;
  }
  if (family == Family::kBicubic) {
    kvscale::BicubicPlain(job, isFloat);
  } else {
    kvscale::BilinearPlain(job, isFloat);
  }
  return S_OK;
}

// Whole-pixel rectangles: equal sizes copy rows, others scale in 1/16384.
HRESULT ScaleWhole(KVSCALEFN subPixel, KVSCALE_ARGS) {
  if (dstSize == nullptr || srcSize == nullptr) return S_OK;
  RECT d{}, s{};
  // Rectangles whose 1/16384 form does not fit 32 bits draw nothing.
  if (dstRect != nullptr && !KvRectToSubpixel(*dstRect, &d)) return S_OK;
  if (srcRect != nullptr && !KvRectToSubpixel(*srcRect, &s)) return S_OK;
  kvscale::Job job{};
  if (!Prepare(job, dstTop, dstSize, dstPitch, dstRect ? &d : nullptr, srcTop, srcSize, srcPitch,
               srcRect ? &s : nullptr, bytesPerPixel, areaReduce, noEdgeBlend)) {
    return S_OK;
  }
  // This job serves only the 1:1 test and the copy; the sub-pixel form prepares its own from the
  // same arguments.
  if (job.p.ratioX == kOne && job.p.ratioY == kOne) {
    const tKVSUBPIXELPARAMS& p = job.p;
    // Extents round up and origins round down to whole pixels.
    const LONG rows = kvscale::CeilPx(int64_t(p.dstClip.bottom) - p.dstClip.top);
    const size_t rowBytes = size_t(kvscale::CeilPx(int64_t(p.dstClip.right) - p.dstClip.left)) * size_t(bytesPerPixel);
    const LONG sx = kvscale::FloorPx(p.srcRegion.left), sy = kvscale::FloorPx(p.srcRegion.top);
    const LONG dx = kvscale::FloorPx(p.dstClip.left), dy = kvscale::FloorPx(p.dstClip.top);
    for (LONG r = 0; r < rows; ++r) {
      const BYTE* from = p.srcTop + ptrdiff_t(sy + r) * p.srcPitch + ptrdiff_t(sx) * bytesPerPixel;
      BYTE* to = p.dstTop + ptrdiff_t(dy + r) * p.dstPitch + ptrdiff_t(dx) * bytesPerPixel;
      // Source and destination bytes of a row may overlap, which memcpy would not allow.
      std::memmove(to, from, rowBytes);
    }
    return S_OK;
  }
  // Null rectangles are passed on as null, not as the zeroed locals, which would describe an empty
  // area.
  return subPixel(dstTop, dstSize, dstPitch, dstRect ? &d : nullptr, srcTop, srcSize, srcPitch,
                  srcRect ? &s : nullptr, bytesPerPixel, areaReduce, noEdgeBlend);
}

}  // namespace

HRESULT KvDibScale_BiCubicSubPixel(KVSCALE_ARGS) {
  // Both axes reduced with area averaging is the bilinear family's box filter.
  return ScaleSubPixel(Family::kBicubic, dstTop, dstSize, dstPitch, dstRect, srcTop, srcSize, srcPitch, srcRect,
                       bytesPerPixel, areaReduce, noEdgeBlend);
}

HRESULT KvDibScale_BilinearSubPixel(KVSCALE_ARGS) {
  return ScaleSubPixel(Family::kBilinear, dstTop, dstSize, dstPitch, dstRect, srcTop, srcSize, srcPitch, srcRect,
                       bytesPerPixel, areaReduce, noEdgeBlend);
}

HRESULT KvDibScale_BiCubic(KVSCALE_ARGS) {
  return ScaleWhole(&KvDibScale_BiCubicSubPixel, dstTop, dstSize, dstPitch, dstRect, srcTop, srcSize, srcPitch,
                    srcRect, bytesPerPixel, areaReduce, noEdgeBlend);
}

HRESULT KvDibScale_Bilinear(KVSCALE_ARGS) {
  return ScaleWhole(&KvDibScale_BilinearSubPixel, dstTop, dstSize, dstPitch, dstRect, srcTop, srcSize, srcPitch,
                    srcRect, bytesPerPixel, areaReduce, noEdgeBlend);
}
