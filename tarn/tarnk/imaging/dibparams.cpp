// Clipping rectangle pairs and filling the whole-pixel and sub-pixel records.
#include "tarnk/imaging/dibparams.h"

#include <algorithm>
#include <cstring>

#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/quantizer.h"

namespace {

// Turns a source and a destination rectangle into a record that a pixel walk can follow: clipped
// rectangles, source steps, start pointers, pitches and, for palette destinations, a quantizer.
// The whole-pixel form clips each rectangle and moves its partner in proportion, then starts at
// the bottom row. The two sub-pixel forms share PrepareSubpixelGeometry, which maps the visible
// destination back into the source, and start at the top row. Each prepare function zeroes its
// record first; the matching cleanup releases the quantizer once the walk is done. The bilinear
// samplers at the end use the same 1/16384 unit.
constexpr LONG kParamOne = KV_SUBPIXEL_ONE;

// Clips `rc` to `bounds`, moving the partner's edges in proportion.
void ClipWithPartner(RECT& rc, const RECT& bounds, RECT& partner) {
  if (rc.left >= bounds.left && rc.top >= bounds.top && rc.right <= bounds.right && rc.bottom <= bounds.bottom) {
    return;
  }
  // Without overlap both rectangles become zero, which the width and height checks in
  // KvDibPrepareGenericParams turn into FALSE.
  if (rc.left >= bounds.right || rc.right <= bounds.left || rc.top >= bounds.bottom || rc.bottom <= bounds.top) {
    rc = RECT{};
    partner = RECT{};
    return;
  }
  // Sizes are taken before any edge moves, so both cuts use the original proportion. With rc from
  // -10 to 90, bounds from 0 and a partner from 0 to 200, cutL is 10 and partner.left moves by 200
  // * 10 / 100 = 20.
  const int64_t w = rc.right - rc.left, pw = partner.right - partner.left;
  const int64_t cutL = std::max<int64_t>(0, int64_t(bounds.left) - rc.left);
  const int64_t cutR = std::max<int64_t>(0, int64_t(rc.right) - bounds.right);
  if (w > 0) {
    partner.left += LONG(pw * cutL / w);
    partner.right -= LONG(pw * cutR / w);
    rc.left += LONG(cutL);
    rc.right -= LONG(cutR);
  }
  const int64_t h = rc.bottom - rc.top, ph = partner.bottom - partner.top;
  const int64_t cutT = std::max<int64_t>(0, int64_t(bounds.top) - rc.top);
  const int64_t cutB = std::max<int64_t>(0, int64_t(rc.bottom) - bounds.bottom);
  if (h != 0) {
    partner.top += LONG(ph * cutT / h);
    partner.bottom -= LONG(ph * cutB / h);
    rc.top += LONG(cutT);
    rc.bottom -= LONG(cutB);
  }
}

// Intersection that may come out empty (then all zero).
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return RECT{};
  return r;
}

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

bool NeedsQuantizer(int type) { return type == KVPT_PAL4 || type == KVPT_PAL8; }

// The first row in memory of a rectangle, its left column's byte and bit.
BYTE* RowStart(BYTE* pixels, LONG pictureHeight, const RECT& rc, ptrdiff_t stride, int bits, LONG* bit) {
  const int64_t bitPos = int64_t(bits) * rc.left;
  *bit = LONG(bitPos % 8);
  // DIB rows are stored bottom-up, so a rectangle with bottom 30 in a picture 100 high starts 70
  // strides in. At 4 bits per pixel, left 3 is bit 12: byte 1, bit 4.
  return pixels + ptrdiff_t(pictureHeight - rc.bottom) * stride + ptrdiff_t(bitPos / 8);
}

// The core shared by the DIB and raw-buffer forms: fills rectangles and
// steps from D, S and the picture sizes; false when nothing is to be drawn.
bool PrepareSubpixelGeometry(tKVSUBPIXELPARAMS* p, const RECT& d, const RECT& s, const LONG dstSize[2],
                             const LONG srcSize[2], LONG minDest, LONG minSource, bool clampStep) {
  RECT dstPicture, srcPicture;
  // A picture side of 131072 pixels or more does not fit in a LONG at 14 fraction bits, and is
  // refused here.
  if (!KvRectToSubpixel(RECT{0, 0, dstSize[0], dstSize[1]}, &dstPicture) ||
      !KvRectToSubpixel(RECT{0, 0, srcSize[0], srcSize[1]}, &srcPicture)) {
    return false;
  }
  const RECT sc = Intersect(s, srcPicture);
  p->srcClip = sc;
  if (Width(sc) < minSource || Height(sc) < minSource) return false;
  // Both callers pass a minimum above zero, so the divisions by the size of d below cannot meet a
  // zero.
  if (Width(d) < minDest || Height(d) < minDest) return false;
  // Source pixels per destination pixel: 200 over 100 gives 32768. The unclipped d is used, so a
  // destination hanging over the picture's edge keeps its scale.
  p->ratioX = KvFixDiv(Width(sc), Width(d));
  p->ratioY = KvFixDiv(Height(sc), Height(d));
  p->dstRect = d;
  const RECT dc = Intersect(d, dstPicture);
  p->dstClip = dc;
  if (Width(dc) < minDest || Height(dc) < minDest) return false;
  // A very strong enlargement can truncate the ratio to 0, which would then be a divisor on the
  // next line.
  if (p->ratioX <= 0 || p->ratioY <= 0) return false;
  // The truncated ratio can make this slightly larger than d: one source pixel over three gives
  // ratio 5461 and a width of 49155 instead of 49152. The intersection with dc cuts the excess
  // off.
  const int64_t mappedW = KvFixDiv(Width(sc), p->ratioX), mappedH = KvFixDiv(Height(sc), p->ratioY);
  RECT mapped{d.left, d.top, LONG(std::min<int64_t>(INT32_MAX, d.left + mappedW)),
              LONG(std::min<int64_t>(INT32_MAX, d.top + mappedH))};
  mapped = Intersect(mapped, dc);
  // Carries the visible edges back to the source. With d.left at -16384, a visible left edge at 0
  // and ratio 32768, the region starts 32768, or two pixels, right of sc.left.
  RECT region{KvFixMul(mapped.left - d.left, p->ratioX) + sc.left, KvFixMul(mapped.top - d.top, p->ratioY) + sc.top,
              KvFixMul(mapped.right - d.left, p->ratioX) + sc.left,
              KvFixMul(mapped.bottom - d.top, p->ratioY) + sc.top};
  p->srcRegion = Intersect(region, sc);
  const LONG dcw = Width(dc), dch = Height(dc);
  // Steps run from the first pixel to the last, hence one pixel less on both sides: 3 source
  // pixels over 5 give 2/4, or 8192. Below two destination pixels the step is 0, which also keeps
  // the divisor from reaching zero.
  p->stepX = dcw >= 2 * kParamOne ? KvFixDiv(Width(p->srcRegion) - kParamOne, dcw - kParamOne) : 0;
  p->stepY = dch >= 2 * kParamOne ? KvFixDiv(Height(p->srcRegion) - kParamOne, dch - kParamOne) : 0;
  // A source region narrower than one pixel makes the step negative; callers that pass clampStep
  // then stay on the first position.
  if (clampStep) {
    p->stepX = std::max<LONG>(0, p->stepX);
    p->stepY = std::max<LONG>(0, p->stepY);
  }
  return true;
}

}  // namespace

bool KvRectToSubpixel(const RECT& in, RECT* out) {
  const int64_t v[4] = {int64_t(in.left) * kParamOne, int64_t(in.top) * kParamOne, int64_t(in.right) * kParamOne,
                        int64_t(in.bottom) * kParamOne};
  for (int64_t x : v) {
    // All four values are tested before the assignment, so *out is untouched on failure.
    if (x < INT32_MIN || x > INT32_MAX) return false;
  }
  *out = RECT{LONG(v[0]), LONG(v[1]), LONG(v[2]), LONG(v[3])};
  return true;
}

void KvDibPrepareRects(const BITMAPINFOHEADER* dst, RECT* dstOut, const RECT* dstRect, const BITMAPINFOHEADER* src,
                       RECT* srcOut, const RECT* srcRect, RECT* trims) {
  const RECT dstBounds{0, 0, dst->biWidth, dst->biHeight};
  const RECT srcBounds{0, 0, src->biWidth, src->biHeight};
  RECT s = srcRect ? *srcRect : srcBounds;
  RECT d = dstRect ? *dstRect : dstBounds;
  const RECT before = s;
  // The order matters: the second call works on a source already clipped, and may cut it again in
  // proportion to what the destination loses.
  ClipWithPartner(s, srcBounds, d);
  ClipWithPartner(d, dstBounds, s);
  // Measured against the source as given, so the trims include what clipping the destination took
  // off it.
  RECT t{s.left - before.left, s.top - before.top, before.right - s.right, before.bottom - s.bottom};
  // A null rectangle stands for the whole picture, so any proportional cut made to it above is
  // dropped and the trims are zero.
  if (srcRect == nullptr) {
    s = srcBounds;
    t = RECT{};
  }
  if (dstRect == nullptr) d = dstBounds;
  *dstOut = d;
  *srcOut = s;
  if (trims) *trims = t;
}

BOOL KvDibPrepareGenericParams(tKVDIBGENERICPARAMS* p, BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect,
                               ptrdiff_t dstStride, BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect,
                               ptrdiff_t srcStride, DWORD flags) {
  // startX and startY keep this zero, as nothing below sets them.
  std::memset(p, 0, sizeof(*p));
  if (!KvIsPixelType(KvGetPixelType(src))) return FALSE;
  p->srcDib = src;
  p->srcPixels = KvDibBitsOrDefault(src, srcPixels);
  p->srcStride = KvDibGetStride(src, srcStride);
  KvDibPrepareRects(dst, &p->dstRect, dstRect, src, &p->srcRect, srcRect, &p->trims);
  const int dstType = KvGetPixelType(dst);
  // FALSE also covers rectangles that clip to nothing, so it need not mean bad input. These exits
  // come before the quantizer is created and have nothing to release.
  if (Width(p->srcRect) < 1 || Height(p->srcRect) < 1 || !KvIsPixelType(dstType)) return FALSE;
  if (Width(p->dstRect) < 1 || Height(p->dstRect) < 1) return FALSE;
  if (NeedsQuantizer(dstType) && FAILED(KvDibCreateColorQuantizer(&p->quantizer, dst))) return FALSE;
  p->dstDib = dst;
  p->dstPixels = KvDibBitsOrDefault(dst, dstPixels);
  p->dstStride = KvDibGetStride(dst, dstStride);
  p->srcWidth = Width(p->srcRect);
  p->srcHeight = Height(p->srcRect);
  p->dstWidth = Width(p->dstRect);
  p->dstHeight = Height(p->dstRect);
  p->scaled = (p->srcWidth != p->dstWidth || p->srcHeight != p->dstHeight) ? 1 : 0;
  if (p->scaled) {
    // Endpoint-aligned like the sub-pixel steps: 3 source pixels over 5 give 32768 / 4 = 8192. A
    // destination of one pixel takes the whole span as its step, which avoids dividing by zero.
    const int64_t sw = int64_t(p->srcWidth) * kParamOne - kParamOne, sh = int64_t(p->srcHeight) * kParamOne - kParamOne;
    p->stepX = LONG(p->dstWidth > 1 ? sw / (p->dstWidth - 1) : sw);
    p->stepY = LONG(p->dstHeight > 1 ? sh / (p->dstHeight - 1) : sh);
  } else {
    p->stepX = p->stepY = kParamOne;
  }
  p->dstRow = RowStart(p->dstPixels, dst->biHeight, p->dstRect, p->dstStride, dst->biBitCount, &p->dstBit);
  p->srcRow = RowStart(p->srcPixels, src->biHeight, p->srcRect, p->srcStride, src->biBitCount, &p->srcBit);
  p->dstColorTable = KvDibColorTable(dst);
  p->srcColorTable = KvDibColorTable(src);
  p->flags = flags;
  return TRUE;
}

// Takes null and records without a quantizer. The pointer is not cleared, so call it once per
// prepared record.
void KvDibCleanupGenericParams(tKVDIBGENERICPARAMS* p) {
  if (p != nullptr && p->quantizer != nullptr) KvDibFreeColorQuantizer(p->quantizer);
}

// Given rectangles are already in 1/16384 pixel; only a missing one is built from the picture
// size, and that fails if the size does not fit.
BOOL DibPrepareSubpixelParam(tKVSUBPIXELPARAMS* p, BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect,
                             ptrdiff_t dstStride, BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect,
                             ptrdiff_t srcStride, DWORD flags) {
  std::memset(p, 0, sizeof(*p));
  const int dstType = KvGetPixelType(dst);
  if (!KvIsPixelType(dstType) || !KvIsPixelType(KvGetPixelType(src))) return FALSE;
  const LONG dstSize[2] = {dst->biWidth, dst->biHeight}, srcSize[2] = {src->biWidth, src->biHeight};
  RECT d, s;
  if (dstRect) {
    d = *dstRect;
  } else if (!KvRectToSubpixel(RECT{0, 0, dstSize[0], dstSize[1]}, &d)) {
    return FALSE;
  }
  if (srcRect) {
    s = *srcRect;
  } else if (!KvRectToSubpixel(RECT{0, 0, srcSize[0], srcSize[1]}, &s)) {
    return FALSE;
  }
  // Both rectangles must keep at least one full pixel after clipping, and steps are left
  // unclamped.
  if (!PrepareSubpixelGeometry(p, d, s, dstSize, srcSize, kParamOne, kParamOne, false)) return FALSE;
  const ptrdiff_t ds = KvDibGetStride(dst, dstStride), ss = KvDibGetStride(src, srcStride);
  p->dstDib = dst;
  p->srcDib = src;
  // The top row is the last in memory. With 100 rows and a stride of 304 it lies 99 * 304 = 30096
  // bytes in, and the pitch of -304 then leads down the picture.
  p->dstTop = KvDibBitsOrDefault(dst, dstPixels) + ptrdiff_t(dst->biHeight - 1) * ds;
  p->srcTop = KvDibBitsOrDefault(src, srcPixels) + ptrdiff_t(src->biHeight - 1) * ss;
  p->dstPitch = -ds;
  p->srcPitch = -ss;
  p->dstColorTable = KvDibColorTable(dst);
  p->srcColorTable = KvDibColorTable(src);
  p->flags = flags;
  // Created last, so the earlier FALSE exits hold no quantizer.
  if (NeedsQuantizer(dstType)) return SUCCEEDED(KvDibCreateColorQuantizer(&p->quantizer, dst)) ? TRUE : FALSE;
  return TRUE;
}

void DibCleanupSubpixelParam(tKVSUBPIXELPARAMS* p) {
  if (p != nullptr && p->quantizer != nullptr) KvDibFreeColorQuantizer(p->quantizer);
}

// Takes the top-row pointers and pitches as they are. The DIB, colour table, quantizer and flags
// fields stay zero, so a walk over this record cannot rely on them.
BOOL KvPrepareSubpixelParam(tKVSUBPIXELPARAMS* p, void* dstTop, const LONG* dstSize, ptrdiff_t dstPitch,
                            const RECT* dstRect, void* srcTop, const LONG* srcSize, ptrdiff_t srcPitch,
                            const RECT* srcRect) {
  // 1024 units: a destination may shrink to a sixteenth of a pixel here, while the source still
  // needs a whole one.
  constexpr LONG kMinDestination = kParamOne / 16;
  std::memset(p, 0, sizeof(*p));
  if (dstSize[0] < 0 || dstSize[1] < 0 || srcSize[0] < 0 || srcSize[1] < 0) return FALSE;
  RECT d, s;
  if (dstRect) {
    d = *dstRect;
  } else if (!KvRectToSubpixel(RECT{0, 0, dstSize[0], dstSize[1]}, &d)) {
    return FALSE;
  }
  if (srcRect) {
    s = *srcRect;
  } else if (!KvRectToSubpixel(RECT{0, 0, srcSize[0], srcSize[1]}, &s)) {
    return FALSE;
  }
  if (!PrepareSubpixelGeometry(p, d, s, dstSize, srcSize, kMinDestination, kParamOne, true)) return FALSE;
  p->dstTop = static_cast<BYTE*>(dstTop);
  p->srcTop = static_cast<BYTE*>(srcTop);
  p->dstPitch = dstPitch;
  p->srcPitch = srcPitch;
  return TRUE;
}

double KvLerp(double a, double b, double t) { return a + (b - a) * t; }

// Pixels are four bytes wide, so the right neighbour starts at p[4]. All four pixels are read even
// when a weight is 0, and must be readable. At fx = fy = 8192 each weight is 4096; the weights
// never add up to more than 16384, so the result fits a byte.
void KvSampleBilinear8(const BYTE* p, ptrdiff_t next, int fx, int fy, BYTE out[4]) {
  const int w11 = fx * fy / kParamOne, w01 = (kParamOne - fx) * fy / kParamOne;
  const int w10 = (kParamOne - fy) * fx / kParamOne, w00 = (kParamOne - fy) * (kParamOne - fx) / kParamOne;
  for (int c = 0; c < 4; ++c) {
    out[c] = BYTE((w11 * p[next + 4 + c] + w01 * p[next + c] + w10 * p[4 + c] + w00 * p[c]) >> 14);
  }
}

void KvSampleBilinearFloat(const float* p, ptrdiff_t next, int fx, int fy, float out[4]) {
  const double x = fx / double(kParamOne), y = fy / double(kParamOne);
  const double w11 = x * y;
  const float w01 = float((1 - x) * y), w10 = float((1 - y) * x), w00 = float((1 - x) * (1 - y));
  // `next` counts bytes, not floats, hence the detour through a byte pointer.
  const float* below = reinterpret_cast<const float*>(reinterpret_cast<const BYTE*>(p) + next);
  for (int c = 0; c < 4; ++c) {
    out[c] = float(w11 * below[4 + c] + w01 * below[c] + w10 * p[4 + c] + w00 * p[c]);
  }
}
