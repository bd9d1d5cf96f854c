/*
 * Turns caller-supplied rectangles into a clipped size and pointers to the first pixel, and
 * samples pixels at fractional positions. The set, copy and transform preparers work on plain
 * top-left addressing, the last two through one shared pairing routine. The plug-in preparer
 * starts from bitmap headers instead and counts rows from the bottom. Nothing left after clipping
 * is a success with a zero size, so callers must check the size or the empty flag before using the
 * pointers. The sampling functions take positions in fixed point, either without bounds checks or
 * with special handling at the edges.
 */
#include "tarnk/imageproc/regions.h"

#include <cstring>

#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibparams.h"

namespace kvregionprep {

// One whole pixel in fixed-point positions: 24576 is pixel 1 and a fraction of 8192, a half.
constexpr LONG kOne = 16384;

// Right and bottom are exclusive, so equal edges are empty, and so are reversed ones.
bool RectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
         a.bottom < b.bottom ? a.bottom : b.bottom};
  // Rectangles that do not meet would give reversed edges; they become all zero so that widths and
  // heights are not negative.
  if (RectEmpty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

// Shared by the copy and transform preparers, which have already checked the required output
// pointers; srcOut and dstFirst may be null. The size is zeroed before anything can fail, so an
// error also leaves an empty region.
HRESULT PreparePair(RECT* srcOut, LONG* width, LONG* height, BYTE** srcFirst, BYTE** dstFirst, BYTE* dstBits,
                    const RECT* dstClip, LONG dstStride, const RECT* dstRect, const BYTE* srcBits,
                    const RECT* srcClip, LONG srcStride, const RECT* srcRect, int pixelSize) {
  *width = *height = 0;
  *srcFirst = nullptr;
  if (dstFirst) *dstFirst = nullptr;
  if (dstClip == nullptr || srcClip == nullptr) return E_POINTER;
  const RECT d = dstRect ? *dstRect : *dstClip;
  const RECT s = srcRect ? *srcRect : *srcClip;
  // Sizes are compared before clipping, because nothing here scales.
  if (Width(d) != Width(s) || Height(d) != Height(s)) return E_INVALIDARG;
  const RECT dc = Intersect(d, *dstClip), sc = Intersect(s, *srcClip);
  if (RectEmpty(dc) || RectEmpty(sc)) return S_OK;
  RECT source = sc;
  // The clips cut the two sides by different amounts. Take a 10-wide destination at 0 clipped to 8
  // and a source spanning 20 to 30: dx is -20, the moved source spans 0 to 10, the common part 0
  // to 8, and the source becomes 20 to 28.
  if (Width(dc) != Width(sc) || Height(dc) != Height(sc)) {
    // Move the clipped source onto the destination and take the common part.
    const LONG dx = d.left - s.left, dy = d.top - s.top;
    const RECT moved{sc.left + dx, sc.top + dy, sc.right + dx, sc.bottom + dy};
    const RECT common = Intersect(moved, dc);
    // The source may be trimmed to fit the destination but not the reverse: if it cannot cover the
    // whole clipped destination, the call fails.
    if (RectEmpty(common) || Width(common) < Width(dc) || Height(common) < Height(dc)) return E_INVALIDARG;
    source = RECT{common.left - dx, common.top - dy, common.right - dx, common.bottom - dy};
  }
  // Written only when pixels remain, so on an error or an empty region the caller's rectangle
  // keeps its old value.
  if (srcOut) *srcOut = source;
  *width = Width(source);
  *height = Height(source);
  *srcFirst = const_cast<BYTE*>(srcBits) + ptrdiff_t(source.top) * srcStride + ptrdiff_t(source.left) * pixelSize;
  if (dstFirst) *dstFirst = dstBits + ptrdiff_t(dc.top) * dstStride + ptrdiff_t(dc.left) * pixelSize;
  return S_OK;
}

}  // namespace kvregionprep

HRESULT KvDibPrepareSet(LONG* width, LONG* height, BYTE** first, BYTE* bits, const RECT* clip, LONG stride,
                        const RECT* rect, int pixelSize) {
  if (clip == nullptr || width == nullptr || height == nullptr || first == nullptr) return E_POINTER;
  // A null rectangle means the whole clip. A rectangle from (-5, 2) to (10, 12) on a clip starting
  // at (0, 0) and large enough gives 10 by 10 pixels, the first one at bits + 2 * stride.
  const RECT r = kvregionprep::Intersect(rect ? *rect : *clip, *clip);
  using kvregionprep::Width;
  using kvregionprep::Height;
  *width = *height = 0;
  *first = nullptr;
  if (kvregionprep::RectEmpty(r)) return S_OK;
  *width = Width(r);
  *height = Height(r);
  *first = bits + ptrdiff_t(r.top) * stride + ptrdiff_t(r.left) * pixelSize;
  return S_OK;
}

HRESULT KvDibPrepareCopy(LONG* width, LONG* height, BYTE** srcFirst, BYTE** dstFirst, BYTE* dstBits,
                         const RECT* dstClip, LONG dstStride, const RECT* dstRect, const BYTE* srcBits,
                         const RECT* srcClip, LONG srcStride, const RECT* srcRect, int pixelSize) {
  if (width == nullptr || height == nullptr || srcFirst == nullptr) return E_POINTER;
  return kvregionprep::PreparePair(nullptr, width, height, srcFirst, dstFirst, dstBits, dstClip, dstStride, dstRect, srcBits,
                     srcClip, srcStride, srcRect, pixelSize);
}

// Does the work of KvDibPrepareCopy and also hands back the clipped source rectangle.
HRESULT KvDibPrepareTransform(RECT* srcOut, LONG* width, LONG* height, BYTE** srcFirst, BYTE** dstFirst,
                              BYTE* dstBits, const RECT* dstClip, LONG dstStride, const RECT* dstRect,
                              const BYTE* srcBits, const RECT* srcClip, LONG srcStride, const RECT* srcRect,
                              int pixelSize) {
  if (srcOut == nullptr || width == nullptr || height == nullptr || srcFirst == nullptr) return E_POINTER;
  return kvregionprep::PreparePair(srcOut, width, height, srcFirst, dstFirst, dstBits, dstClip, dstStride, dstRect, srcBits,
                     srcClip, srcStride, srcRect, pixelSize);
}

// Fills one parameter block for a destination and source of the same pixel type. The float flag is
// set before the rectangles are worked out, so it is valid for an empty result too.
HRESULT DibPreparePluginParam(tKVDIBPLUGINPARAM* out, BITMAPINFOHEADER* dst, void* dstBits, const RECT* dstRect,
                              LONG dstStride, BITMAPINFOHEADER* src, void* srcBits, const RECT* srcRect,
                              LONG srcStride, DWORD user, BOOL* isFloat, BOOL* isEmpty) {
  if (out == nullptr || dst == nullptr || src == nullptr) return E_POINTER;
  if (isFloat) *isFloat = FALSE;
  if (isEmpty) *isEmpty = FALSE;
  // On the early returns below, the sizes and pointers stay zero instead of holding old values.
  std::memset(out, 0, sizeof(*out));
  const int type = KvGetPixelType(dst);
  if (type != KvGetPixelType(src) || (type != KVPT_RGB32 && type != KVPT_RGBA32 && type != KVPT_RGBAF)) {
    return E_INVALIDARG;
  }
  if (isFloat) *isFloat = type == KVPT_RGBAF;
  using kvregionprep::Width;
  using kvregionprep::Height;
  const LONG dStride = LONG(KvDibGetStride(dst, dstStride)), sStride = LONG(KvDibGetStride(src, srcStride));
  RECT d{}, s{};
  // May shrink both rectangles and records its trims in the block, so the sizes are tested and
  // compared after this call.
  KvDibPrepareRects(dst, &d, dstRect, src, &s, srcRect, &out->trims);
  if (Width(d) <= 0 || Height(d) <= 0 || Width(s) <= 0 || Height(s) <= 0) {
    if (isEmpty) *isEmpty = TRUE;
    return S_OK;
  }
  if (Width(d) != Width(s) || Height(d) != Height(s)) return E_INVALIDARG;
  const int bpp = type == KVPT_RGBAF ? 128 : 32;
  auto first = [bpp](const BITMAPINFOHEADER* h, void* bits, const RECT& r, LONG stride) {
    // Rows are stored bottom-up, so the rectangle's bottom row comes first in memory: with a
    // height of 100 and a bottom of 30, the pointer starts 70 rows in. At 32 bits per pixel, a
    // left of 3 adds 12 bytes.
    return static_cast<BYTE*>(bits) + ptrdiff_t(h->biHeight - r.bottom) * stride + (ptrdiff_t(r.left) * bpp) / 8;
  };
  BYTE* db = KvDibBitsOrDefault(dst, dstBits);
  BYTE* sb = KvDibBitsOrDefault(src, srcBits);
  out->dstHeader = dst;
  // Keeps the pointer as the caller passed it, while dstFirst is computed from the resolved one in
  // db; the source fields do the same.
  out->dstBits = static_cast<BYTE*>(dstBits);
  out->dstFirst = first(dst, db, d, dStride);
  // Zero for both depths accepted here, as 32 and 128 are whole bytes; the 64-bit product avoids
  // overflow for a large left.
  out->dstBitOffset = LONG((int64_t(d.left) * bpp) % 8);
  out->width = Width(d);
  out->height = Height(d);
  out->dstStride = dStride;
  out->srcHeader = src;
  out->srcBits = static_cast<BYTE*>(srcBits);
  out->srcFirst = first(src, sb, s, sStride);
  out->srcBitOffset = LONG((int64_t(s.left) * bpp) % 8);
  out->srcWidth = Width(s);
  out->srcHeight = Height(s);
  out->srcStride = sStride;
  out->user = user;
  return S_OK;
}

// Makes no bounds check. KvGetSubPixel32Safe calls the same sampler only where a right and a lower
// neighbour exist, and callers here must ensure that themselves.
void KvGetSubPixel32Fast(KVRGBA* out, const BYTE* pixel, LONG stride, int fx, int fy) {
  KvSampleBilinear8(pixel, stride, fx, fy, reinterpret_cast<BYTE*>(out));
}

void KvGetSubPixel128Fast(KVRGBAFLOAT* out, const BYTE* pixel, LONG stride, int fx, int fy) {
  float v[4];
  KvSampleBilinearFloat(reinterpret_cast<const float*>(pixel), stride, fx, fy, v);
  std::memcpy(out, v, sizeof v);
}

// Returns 1 with the sampled pixel, or 0 with *out zero when the position is outside.
int KvGetSubPixel32Safe(DWORD* out, const BYTE* bits, LONG width, LONG height, LONG stride, LONG x, LONG y) {
  *out = 0;
  // Must come before the division, which rounds towards zero: -100 / 16384 is 0 and would pass for
  // the first column.
  if (x < 0 || y < 0) return 0;
  const LONG ix = x / kvregionprep::kOne, iy = y / kvregionprep::kOne, fx = x % kvregionprep::kOne, fy = y % kvregionprep::kOne;
  if (ix >= width || iy >= height) return 0;
  const BYTE* p = bits + ptrdiff_t(iy) * stride + ptrdiff_t(ix) * 4;
  BYTE v[4];
  // Full bilinear sampling needs a neighbour to the right and one below. The last column then
  // blends downwards only, the last row sideways only, and the corner pixel is copied.
  if (ix <= width - 2 && iy <= height - 2) {
    KvSampleBilinear8(p, stride, fx, fy, v);
  } else if (iy + 1 < height) {
    // With fy = 4096, a quarter, values 100 and 200 give (100 * 12288 + 200 * 4096) / 16384 = 125.
    for (int c = 0; c < 4; ++c) v[c] = BYTE((p[c] * (kvregionprep::kOne - fy) + p[stride + c] * fy) / kvregionprep::kOne);
  } else if (ix + 1 < width) {
    for (int c = 0; c < 4; ++c) v[c] = BYTE((p[c] * (kvregionprep::kOne - fx) + p[4 + c] * fx) / kvregionprep::kOne);
  } else {
    std::memcpy(v, p, 4);
  }
  std::memcpy(out, v, 4);
  return 1;
}

int KvGetSubPixel128Safe(KVRGBAFLOAT* out, const BYTE* bits, LONG width, LONG height, LONG stride, LONG x, LONG y) {
  *out = KVRGBAFLOAT{0.0f, 0.0f, 0.0f, 0.0f};
  // Unlike the 8-bit version, positions from -16383 to -1 are accepted, because the division
  // rounds them to pixel 0; -16384 and below are rejected.
  const LONG ix = x / kvregionprep::kOne, iy = y / kvregionprep::kOne;
  if (ix < 0 || iy < 0 || ix >= width || iy >= height) return 0;
  // A position just left of or above the picture keeps its negative fraction
  // and extrapolates from the first column or row.
  const double fx = double(x % kvregionprep::kOne) / kvregionprep::kOne, fy = double(y % kvregionprep::kOne) / kvregionprep::kOne;
  const float* p = reinterpret_cast<const float*>(bits + ptrdiff_t(iy) * stride + ptrdiff_t(ix) * 16);
  // On the last row this points past the picture, but it is read only in the branch that has a row
  // below.
  const float* below = reinterpret_cast<const float*>(reinterpret_cast<const BYTE*>(p) + stride);
  float v[4];
  if (ix <= width - 2 && iy <= height - 2) {
    KvSampleBilinearFloat(p, stride, x % kvregionprep::kOne, y % kvregionprep::kOne, v);
  } else if (iy + 1 < height) {
    for (int c = 0; c < 4; ++c) v[c] = float(p[c] * (1.0 - fy) + below[c] * fy);
  } else if (ix + 1 < width) {
    // A negative fraction extrapolates: x = -4096 makes fx -0.25, and neighbours 1.0 and 2.0 give
    // 1.25 - 0.5 = 0.75.
    for (int c = 0; c < 4; ++c) v[c] = float(p[c] * (1.0 - fx) + p[4 + c] * fx);
  } else {
    std::memcpy(v, p, sizeof v);
  }
  std::memcpy(out, v, sizeof v);
  return 1;
}
