// Rotation and perspective rotation: each destination pixel maps back into
// the source in 14-bit fixed point and is sampled bilinearly (or the
// nearest texel at the source's last row and column).
#include "tarnk/imageproc/rotate.h"

#include <algorithm>
#include <cmath>

#include "platform/window/rect.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/quantizer.h"
#include "tarnk/imaging/xchg.h"

namespace {

// Draws a rotated picture by walking the destination and finding the source position of each
// pixel. Both entry points validate and clip the two sides through PrepareJob, turn their
// parameters into a Mapping of fixed-point steps, and hand it with the RotateJob to Walk. Walk
// adds the steps per column and row, reads and converts pixels through exchange functions chosen
// for the two pixel types, and either fills, skips or softens at the source's borders. An empty
// rectangle on either side gives S_OK with nothing drawn.
constexpr LONG kRotOne = 16384;
constexpr double kMinScale = 0.001;

// One picture's clipped rectangle. Rows are counted upward from the rectangle's bottom edge, in
// memory order.
struct Side {
  int type;
  BYTE* first;  // the rectangle's first row in memory
  ptrdiff_t stride;
  RECT rect;
  LONG width, height;
};

// False (S_OK, nothing drawn) when the rectangle is empty; E_NOTIMPL via type.
bool PrepareSide(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, ptrdiff_t stride, Side* s) {
  s->type = KvGetPixelType(dib);
  if (!KvIsPixelType(s->type)) return false;
  s->stride = KvDibGetStride(dib, stride);
  const RECT whole{0, 0, dib->biWidth, dib->biHeight};
  s->rect = whole;
  if (rect != nullptr && !IntersectRect(&s->rect, rect, &whole)) return false;
  s->width = s->rect.right - s->rect.left;
  s->height = s->rect.bottom - s->rect.top;
  if (s->width < 1 || s->height < 1) return false;
  const int64_t bitPos = int64_t(dib->biBitCount) * s->rect.left;
  // Memory starts with the bottom row, so the rectangle's first row in memory is the one just
  // above its bottom edge: height 100 with bottom 30 starts at row 70. Only whole bytes are added
  // for the left edge; Walk works out the remaining bits for pixels smaller than a byte.
  s->first = KvDibBitsOrDefault(dib, pixels) + ptrdiff_t(dib->biHeight - s->rect.bottom) * s->stride + bitPos / 8;
  return true;
}

// Written so that NaN, for which the comparison is false, yields the floor; a scale of 0 / 0
// becomes 0.001.
double AtLeast(double v, double floor) { return (v >= floor) ? v : floor; }
// Converting NaN or an out-of-range double to an integer is undefined, so NaN becomes 0 and other
// values are held to the 32-bit range.
LONG Trunc32(double v) {
  if (!(v == v)) return 0;
  return LONG(std::clamp(v, -2147483648.0, 2147483647.0));
}

// The mapping of one destination pixel into the source.
struct Mapping {
  LONG stepX, stepY;        // per destination column
  LONG rowStepX, rowStepY;  // per destination row
  // Source position of the destination's first pixel, in 1/16384 pixel like the steps.
  LONG x0, y0;
  bool perspective = false;
  // Used only with perspective: the centre in source pixels, the strength of each tilt, and the
  // change of the divisor per column.
  LONG pcx = 0, pcy = 0, px = 0, py = 0, wStep = 0;
};

struct RotateJob {
  BITMAPINFOHEADER* dst;
  BITMAPINFOHEADER* src;
  Side d, s;
  // Borrowed from the caller's parameters, in red, green, blue, alpha order.
  const float* background;
  LONG outsideMode;
  double scaleX;
  DWORD flags;
};

HRESULT Walk(const RotateJob& job, const Mapping& m) {
  const Side& d = job.d;
  const Side& s = job.s;
  BYTE* quantizer = nullptr;
  // Only palette destinations need the inverse colour map. From here on each return has to free
  // it.
  if (d.type == KVPT_PAL4 || d.type == KVPT_PAL8) KV_RETURN_IF_FAILED(KvDibCreateColorQuantizer(&quantizer, job.dst));
  tKVDIBXCHGPARAMS x, back;
  tKVDIBBLENDPARAMS fade{};
  fade.mode = KVBLEND_CROSSFADE;
  // Two sets of functions: x reads source pixels and writes destination ones, while back reads the
  // destination, so that existing pixels can be cross-faded with the sample.
  HRESULT hr = KvXCHGGetFunctionPointers(d.type, s.type, LONG(job.flags), &x, nullptr);
  if (SUCCEEDED(hr)) hr = KvXCHGGetFunctionPointers(s.type, d.type, LONG(job.flags), &back, &fade);
  if (FAILED(hr)) {
    KvDibFreeColorQuantizer(quantizer);
    return hr;
  }
  KvXchgSetSourceTable(&x, job.src);
  x.dstColorTable = KvDibColorTable(job.dst);
  x.inverseMap = quantizer;
  x.rowOffset = s.stride;
  KvXchgSetSourceTable(&back, job.dst);

  const LONG m16 = LONG((job.flags >> 16) & 0xFF);
  // Softening width, scaled by the size ratio of the rectangles and by the horizontal scale. A
  // 200x100 destination, a 400x200 source, width 8 and scale 0.5 give 300 * 8 / 600 = 4, then 8;
  // fadeStep is then 8191.
  const LONG n = Trunc32(double((d.width + d.height) * m16 / (s.width + s.height)) / job.scaleX);
  const LONG fadeStep = n != 0 ? 65535 / n : 0;
  KVXCHGPIXEL bg{};
  const bool generic = (x.flags & KVXCHG_GENERIC) != 0;
  // Reordered to the blue, green, red order of the pixel channels.
  const float bgr[4] = {job.background[2], job.background[1], job.background[0], job.background[3]};
  for (int c = 0; c < 4; ++c) {
    if (generic) {
      bg.w[c] = WORD(Trunc32(double(bgr[c]) * 65535.0));
    } else {
      bg.b[c] = BYTE(Trunc32(double(bgr[c]) * 255.0));
    }
  }
  const int srcBits = job.src->biBitCount, dstBits = job.dst->biBitCount;
  LONG rowX = m.x0, rowY = m.y0;
  for (LONG r = 0; r < d.height; ++r) {
    // 64 bits wide, as the sums along a row can pass the 32-bit range.
    int64_t px = int64_t(rowX) + 8192, py = int64_t(rowY) + 8192;
    LONG w = 0;
    // The divisor for this row's first column; 16384 means no perspective. With px 25, pcx 100, no
    // vertical tilt and a destination 200 wide, it starts at 13884, grows by 25 per column and
    // reaches 16384 at column 100.
    if (m.perspective) w = kRotOne + m.py * (m.pcy - 1 - r) - m.px * m.pcx;
    x.writePtr = d.first + r * d.stride;
    x.writeBit = LONG((int64_t(dstBits) * d.rect.left) % 8);
    for (LONG c = 0; c < d.width; ++c) {
      LONG ix, iy;
      bool outside;
      if (m.perspective) {
        const LONG wd = w == 0 ? 1 : w;
        // Scales the distance from the perspective centre. With pcx 100, a position of 300 pixels
        // and a divisor of 32768, the result is 200.
        ix = LONG((px - int64_t(m.pcx) * kRotOne) / wd + m.pcx);
        iy = LONG((py - int64_t(m.pcy) * kRotOne) / wd + m.pcy);
        outside = ix < 0 || iy < 0;
      } else {
        ix = LONG(px / kRotOne);
        iy = LONG(py / kRotOne);
        // Tests the position, not ix: division truncates toward zero, so -1 / 16384 would pass as
        // column 0.
        outside = px < 0 || py < 0;
      }
      bool read = false;
      if (!outside) {
        const int64_t lb = (int64_t(srcBits) * s.rect.left) % 8 + int64_t(srcBits) * ix;
        // The bilinear read also needs the right neighbour and the next row, so the last column
        // and row are excluded.
        if (ix < s.width - 1 && iy < s.height - 1) {
          x.readPtr = s.first + iy * s.stride + lb / 8;
          x.readBit = LONG(lb % 8);
          x.hWeight = LONG(px & (kRotOne - 1));
          x.vWeight = LONG(py & (kRotOne - 1));
          x.pfnReadBilinear(&x);
          read = true;
        } else if (ix < s.width && iy < s.height) {
          x.readPtr = s.first + iy * s.stride + lb / 8;
          x.readBit = LONG(lb % 8);
          x.pfnRead(&x);
          read = true;
        }
      }
      if (!read) {
        if (job.outsideMode == 0) {
          x.pixel[0] = bg;
          x.pfnWrite(&x);
        } else {
          // Nothing is written, so the write position has to be moved on by hand; pfnWrite does
          // this itself in the other branches. With 4-bit pixels, bit 4 moves to bit 0 of the next
          // byte.
          const int64_t at = int64_t(x.writeBit) + dstBits;
          x.writePtr += at / 8;
          x.writeBit = LONG(at % 8);
        }
      } else {
        if (job.outsideMode != 0 && n != 0) {
          // Depth into the softened border, taking the largest over the enabled sides. It never
          // exceeds n, so dist * fadeStep fits 16 bits: with n = 8, column 2 at the low x side
          // gives 6 * 8191 = 49146, and 191 as the 8-bit amount.
          LONG dist = 0;
          if ((job.flags & KVROTATE_SOFT_LOWX) && ix < n) dist = n - ix;
          if ((job.flags & KVROTATE_SOFT_LOWY) && iy < n) dist = std::max(dist, n - iy);
          if ((job.flags & KVROTATE_SOFT_HIGHX) && ix > s.width - n) dist = std::max(dist, ix - s.width + n);
          if ((job.flags & KVROTATE_SOFT_HIGHY) && iy > s.height - n) dist = std::max(dist, iy - s.height + n);
          if (dist != 0) {
            back.readPtr = x.writePtr;
            back.readBit = x.writeBit;
            back.pfnRead(&back);
            x.pixel[1] = back.pixel[0];
            x.blend.amount = WORD(dist * fadeStep);
            x.blend.amount8 = BYTE((dist * fadeStep) / 256);
            back.pfnCombine(&x);
          }
        }
        x.pfnWrite(&x);
      }
      px += m.stepX;
      py += m.stepY;
      if (m.perspective) w += m.wStep;
    }
    rowX += m.rowStepX;
    rowY += m.rowStepY;
  }
  KvDibFreeColorQuantizer(quantizer);
  return S_OK;
}

HRESULT PrepareJob(RotateJob& job, BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, ptrdiff_t dstStride,
                   BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect, ptrdiff_t srcStride) {
  if (dst == nullptr || src == nullptr) return E_POINTER;
  // Checked before the sides are prepared, so a false from PrepareSide can only mean an empty
  // rectangle. That is reported as S_FALSE, which the entry points turn into S_OK.
  if (!KvIsPixelType(KvGetPixelType(src)) || !KvIsPixelType(KvGetPixelType(dst))) return E_NOTIMPL;
  job.dst = dst;
  job.src = src;
  if (!PrepareSide(src, srcPixels, srcRect, srcStride, &job.s)) return S_FALSE;
  if (!PrepareSide(dst, dstPixels, dstRect, dstStride, &job.d)) return S_FALSE;
  return S_OK;
}

}  // namespace

HRESULT KvDibRotate(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, ptrdiff_t dstStride,
                    BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect, ptrdiff_t srcStride,
                    const tKVDIBROTATE* prm, DWORD flags) {
  if (prm == nullptr) return E_POINTER;
  RotateJob job{};
  const HRESULT ready = PrepareJob(job, dst, dstPixels, dstRect, dstStride, src, srcPixels, srcRect, srcStride);
  if (ready != S_OK) return FAILED(ready) ? ready : S_OK;
  const double sx = AtLeast(double(prm->scaleX) / double(prm->scaleXDivisor), kMinScale);
  const double sy = AtLeast(prm->scaleY, kMinScale);
  // A zero or missing aspect would divide by zero; it counts as square pixels.
  const double a = (std::isfinite(prm->aspect) && prm->aspect != 0.0f) ? prm->aspect : 1.0;
  const double c = std::cos(double(prm->angle)) * kRotOne, s = std::sin(double(prm->angle)) * kRotOne;
  Mapping m;
  // The inverse transform: source movement per destination column and row. A horizontal scale of 2
  // without rotation gives 8192, half a source pixel per column.
  m.stepX = Trunc32((1 / sx) * c);
  m.stepY = Trunc32(-(a * (1 / sy) * s));
  m.rowStepX = Trunc32(((1 / sx) * s) / a);
  m.rowStepY = Trunc32((1 / sy) * c);
  // Solved so that the destination centre lands on the source centre. With source centre 50,
  // destination centre 100 and a step of 8192, x0 is 0.
  m.x0 = LONG(int64_t(prm->srcCenterX) * kRotOne - int64_t(prm->dstCenterX) * m.stepX -
              int64_t(prm->dstCenterY) * m.rowStepX);
  m.y0 = LONG(int64_t(prm->srcCenterY) * kRotOne - int64_t(prm->dstCenterX) * m.stepY -
              int64_t(prm->dstCenterY) * m.rowStepY);
  job.background = prm->background;
  job.outsideMode = prm->outsideMode;
  job.scaleX = sx;
  job.flags = flags;
  return Walk(job, m);
}

HRESULT KvDibPerspRotate(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, ptrdiff_t dstStride,
                         BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect, ptrdiff_t srcStride,
                         const tKVDIBPERSPROTATE* prm, DWORD flags) {
  if (prm == nullptr) return E_POINTER;
  RotateJob job{};
  const HRESULT ready = PrepareJob(job, dst, dstPixels, dstRect, dstStride, src, srcPixels, srcRect, srcStride);
  if (ready != S_OK) return FAILED(ready) ? ready : S_OK;
  const double sx = AtLeast(double(prm->scaleXFactor) * prm->scaleX, kMinScale);
  const double sy = AtLeast(prm->scaleY, kMinScale);
  const double c = std::cos(double(prm->angle)) * kRotOne, s = std::sin(double(prm->angle)) * kRotOne;
  // Keeps the cosines usable as divisors when a tilt nears a right angle; small negative values
  // also become +0.001.
  auto awayFromZero = [](double v) { return (v > -0.001 && v < 0.001) ? 0.001 : v; };
  const double ca = awayFromZero(std::cos(double(prm->tiltVertical)));
  const double cb = awayFromZero(std::cos(double(prm->tiltHorizontal)));
  Mapping m;
  m.perspective = true;
  // The horizontal tilt stretches the column steps and the vertical tilt the row steps, since a
  // tilted picture covers fewer destination pixels.
  m.stepX = Trunc32(c / (cb * sx));
  m.stepY = Trunc32(-s / (cb * sx));
  m.rowStepX = Trunc32(s / (ca * sy));
  m.rowStepY = Trunc32(c / (ca * sy));
  m.x0 = Trunc32(-prm->dstCenterX * c / (cb * sx) - prm->dstCenterY * s / (ca * sy) + double(prm->srcCenterX) * kRotOne);
  m.y0 = Trunc32(prm->dstCenterX * s / (cb * sx) - prm->dstCenterY * c / (ca * sy) + double(prm->srcCenterY) * kRotOne);
  // The quotient is only the sign of the cosine, so the perspective reverses when the tilt passes
  // a right angle.
  m.px = Trunc32(std::sin(double(prm->tiltHorizontal)) * (cb / std::fabs(cb)) / sx * 50.0);
  m.py = Trunc32(std::sin(double(prm->tiltVertical)) * (ca / std::fabs(ca)) / sy * 50.0);
  m.pcx = prm->perspCenterX;
  m.pcy = prm->perspCenterY;
  // A one-pixel-wide destination has no half width to divide by.
  m.wStep = (m.px * m.pcx) / std::max<LONG>(1, job.d.width / 2);
  job.background = prm->background;
  job.outsideMode = prm->outsideMode;
  job.scaleX = sx;
  job.flags = flags;
  return Walk(job, m);
}
