// Flipping, exchanging red and blue, and fading towards a colour.
#include "tarnk/imaging/dibutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/window/rect.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibparams.h"

namespace {

// Sub-pixel coordinates are fixed-point numbers in which kUtilOne stands for one whole pixel.
constexpr LONG kUtilOne = KV_SUBPIXEL_ONE;

// The rectangle (or the whole picture) clipped to the picture; false when empty.
bool ClippedRect(const BITMAPINFOHEADER* dib, const RECT* rect, RECT* out) {
  // A negative biHeight makes this rectangle empty, so with no rectangle given the function
  // reports nothing to do.
  const RECT whole{0, 0, dib->biWidth, dib->biHeight};
  *out = whole;
  if (rect != nullptr && !IntersectRect(out, rect, &whole)) return false;
  return out->right > out->left && out->bottom > out->top;
}

}  // namespace

HRESULT KvDibFlip(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, ptrdiff_t stride, BOOL /*horizontal*/,
                  BOOL vertical) {
  if (dib == nullptr) return E_POINTER;
  // The type is tested before any pixel is touched, so a refused format leaves the picture as it
  // was.
  const int type = KvGetPixelType(dib);
  if (type < KVPT_PAL4 || type == KVPT_RGB10A2 || type == KVPT_RGBAF) return E_NOTIMPL;
  if (dib->biBitCount == 0) return E_INVALIDARG;
  RECT rc;
  if (!ClippedRect(dib, rect, &rc)) return S_OK;
  if (!vertical) return S_OK;
  const ptrdiff_t pitch = KvDibGetStride(dib, stride);
  const LONG height = rc.bottom - rc.top;
  BYTE* base = KvDibBitsOrDefault(dib, pixels);
  // The stride may be negative, so the row buffer takes its absolute value; one row is all the
  // extra memory the exchange needs.
  std::vector<BYTE> temp(size_t(std::abs(pitch)));
  // Rows are exchanged in pairs from the outside in. With 5 rows, 0 swaps with 4 and 1 with 3,
  // while row 2 stays; running on to the full height would undo every exchange.
  for (LONG i = 0; i < height / 2; ++i) {
    BYTE* a = base + i * pitch;
    BYTE* b = base + (height - 1 - i) * pitch;
    std::memcpy(temp.data(), a, temp.size());
    std::memcpy(a, b, temp.size());
    std::memcpy(b, temp.data(), temp.size());
  }
  return S_OK;
}

HRESULT KvDibSwapRB(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, ptrdiff_t stride) {
  if (dib == nullptr) return E_POINTER;
  const int type = KvGetPixelType(dib);
  int bytes;
  if (type == KVPT_RGB24) {
    bytes = 3;
  } else if (type == KVPT_RGB32 || type == KVPT_RGBA32) {
    bytes = 4;
  } else {
    return E_NOTIMPL;
  }
  RECT rc;
  if (!ClippedRect(dib, rect, &rc)) return S_OK;
  const ptrdiff_t pitch = KvDibGetStride(dib, stride);
  BYTE* base = KvDibBitsOrDefault(dib, pixels);
  for (LONG y = 0; y < rc.bottom - rc.top; ++y) {
    BYTE* p = base + y * pitch;
    // Bytes 0 and 2 trade places, while green and, in the four-byte types, the last byte stay.
    // Stepping by pixel keeps the loop out of the row padding.
    for (LONG x = 0; x < rc.right - rc.left; ++x, p += bytes) std::swap(p[0], p[2]);
  }
  return S_OK;
}

namespace {

// Cells of one axis of a sub-pixel rectangle and the coverage of its ends.
struct FadeAxis {
  // Both ends are inclusive, so a loop over the cells must run while i <= last.
  LONG first, last;  // inclusive
  LONG coverFirst, coverLast;
  LONG Cover(LONG i) const {
    // A rectangle inside one cell has a single coverage, kept in coverFirst; coverLast means
    // nothing then.
    if (first == last) return coverFirst;
    return i == first ? coverFirst : (i == last ? coverLast : kUtilOne);
  }
};

// Moves v toward k by f / 255; k may lie outside 0..255 and saturates.
BYTE FadeByte(int v, int k, int f) {
  const int t = (k - v) * f + 128;
  return BYTE(std::clamp(v + ((t + (t >> 8)) >> 8), 0, 255));
}

// Expects 0 <= lo < hi, which the clipping in KvDibFadeToColor provides. With lo at 1.5 cells and
// hi at 3.25 cells, the cells are 1 to 3, the first covered by half and the last by a quarter.
FadeAxis MakeFadeAxis(LONG lo, LONG hi) {
  FadeAxis a;
  a.first = lo / kUtilOne;
  // This rounds hi up to a whole cell and steps back one, so an end exactly on a boundary doesn't
  // take in the next cell. The 64-bit sum can't overflow near the top of LONG.
  a.last = LONG((int64_t(hi) + kUtilOne - 1) / kUtilOne) - 1;
  a.coverFirst = lo % kUtilOne == 0 ? kUtilOne : kUtilOne - lo % kUtilOne;
  a.coverLast = hi % kUtilOne == 0 ? kUtilOne : hi % kUtilOne;
  // When both ends share a cell, the coverage is the distance between them, not what either end
  // gives alone.
  if (a.first == a.last) a.coverFirst = hi - lo;
  return a;
}

}  // namespace

HRESULT KvDibFadeToColor(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, ptrdiff_t stride,
                         const KVRGBAFLOAT* colour, float amount, BOOL colourOnly, DWORD flags) {
  if (dib == nullptr || colour == nullptr) return E_POINTER;
  const int type = KvGetPixelType(dib);
  if (type != KVPT_RGB32 && type != KVPT_RGBA32 && type != KVPT_RGBAF) return E_NOTIMPL;
  RECT whole;
  if (!KvRectToSubpixel(RECT{0, 0, dib->biWidth, dib->biHeight}, &whole)) return S_OK;
  RECT r = whole;
  if (rect != nullptr) {
    RECT given = *rect;
    // Without KVCOPY_SUBPIXEL the rectangle is in whole pixels and is scaled first, so that it can
    // be intersected with the scaled picture.
    if (!(flags & KVCOPY_SUBPIXEL) && !KvRectToSubpixel(*rect, &given)) return S_OK;
    if (!IntersectRect(&r, &given, &whole)) return S_OK;
  }
  if (r.right <= r.left || r.bottom <= r.top) return S_OK;
  const FadeAxis cols = MakeFadeAxis(r.left, r.right), rows = MakeFadeAxis(r.top, r.bottom);
  // NaN is caught separately because clamp would let it through, and converting it to an integer
  // below is undefined.
  const float a = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f);
  const LONG full = LONG(a * kUtilOne);
  const float target[4] = {colour->blue, colour->green, colour->red, colour->alpha};
  const int channels = colourOnly ? 3 : 4;
  const ptrdiff_t pitch = KvDibGetStride(dib, stride);
  const bool isFloat = type == KVPT_RGBAF;
  const int pixelBytes = isFloat ? 16 : 4;
  BYTE* base = KvDibBitsOrDefault(dib, pixels);

  // Pixels of full weight use tables built once per call.
  int k[4];
  // A table per channel replaces the arithmetic for the pixels that coverage does not reduce,
  // usually the whole interior.
  BYTE table[4][256];
  const int fullFactor = int(a * 255.0f) % 256;
  for (int c = 0; c < 4; ++c) {
    k[c] = int(target[c] * 255.0f);
    for (int v = 0; v < 256; ++v) table[c][v] = FadeByte(v, k[c], fullFactor);
  }
  for (LONG y = rows.first; y <= rows.last; ++y) {
    // Rows count from the top, but the first row in memory is the bottom one, so y = 0 lands on
    // row biHeight - 1.
    BYTE* p = base + ptrdiff_t(dib->biHeight - y - 1) * pitch + ptrdiff_t(cols.first) * pixelBytes;
    const LONG rowCover = rows.Cover(y);
    for (LONG x = cols.first; x <= cols.last; ++x, p += pixelBytes) {
      const LONG colCover = cols.Cover(x);
      if (isFloat) {
        // Float pixels are blended without clamping, so values outside 0 to 1 survive.
        const float w = a * (rowCover < kUtilOne ? float(rowCover) / kUtilOne : 1.0f) *
                        (colCover < kUtilOne ? float(colCover) / kUtilOne : 1.0f);
        for (int c = 0; c < channels; ++c) {
          float v;
          std::memcpy(&v, p + 4 * c, 4);
          v = v + (target[c] - v) * w;
          std::memcpy(p + 4 * c, &v, 4);
        }
        continue;
      }
      LONG w = full;
      if (rowCover < kUtilOne) w = LONG(int64_t(w) * rowCover / kUtilOne);
      if (colCover < kUtilOne) w = LONG(int64_t(w) * colCover / kUtilOne);
      // Coverage left the weight unchanged, so the tables apply. At a corner both coverages
      // multiply: an amount of 0.5 with half a row and half a column leaves about an eighth of the
      // weight.
      if (w == full) {
        for (int c = 0; c < channels; ++c) p[c] = table[c][p[c]];
      } else {
        const int f = int((int64_t(w) * 255 / kUtilOne) % 256);
        for (int c = 0; c < channels; ++c) p[c] = FadeByte(p[c], k[c], f);
      }
    }
  }
  return S_OK;
}
