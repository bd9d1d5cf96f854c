// The whole-pixel composite and the entry point that chooses a path.
#include "tarnk/imageproc/composite.h"

#include <cstring>
#include <initializer_list>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imageproc/composite_modes.h"
#include "tarnk/imageproc/composite_rows.h"
#include "tarnk/imageproc/regions.h"
#include "tarnk/imaging/dib.h"

namespace {

using CompositeRowKernel = void (*)(BYTE* d, const BYTE* s, LONG count, const tKVCOMPOSITEPARAMS* params);

// Each mode gets its own instance, so the mode is settled at compile time and not for each pixel.
template <int Mode>
void CompositeRow(BYTE* d, const BYTE* s, LONG count, const tKVCOMPOSITEPARAMS* params) {
  const int q = kvcomposite::OpacityToQ(params->opacity);
  // At full strength BLEND is a plain copy; memmove keeps it correct when the two rows overlap.
  if (Mode == KVCOMPOSITE_BLEND && q == kvcomposite::kFull) {
    std::memmove(d, s, size_t(count) * 4);
    return;
  }
  // VectorRow returns how many pixels it finished from the left, 0 if it declined, and the pixel
  // form does the rest. With AVX2 and 11 pixels of ADD, it does 8 and this loop does 3.
  for (LONG x = kvcomposite::VectorRow(Mode, d, s, count, q); x < count; ++x)
    kvcomposite::CompositePixel<Mode>(d + 4 * x, s + 4 * x, q);
}

// Indexed by mode, so the order must follow the KVCOMPOSITE_ values from 0; overlay is -1 and must
// be handled before any lookup.
const CompositeRowKernel kCompositeRows[KVCOMPOSITE_MODECOUNT] = {
    &CompositeRow<0>, &CompositeRow<1>, &CompositeRow<2>, &CompositeRow<3>, &CompositeRow<4>,  &CompositeRow<5>,
    &CompositeRow<6>, &CompositeRow<7>, &CompositeRow<8>, &CompositeRow<9>, &CompositeRow<10>, &CompositeRow<11>,
};

// Whether the memory spans of two blocks of rows do not meet.
bool CompositeBlocksApart(const BYTE* d, LONG dStride, const BYTE* s, LONG sStride, LONG width, LONG height) {
  auto span = [width, height](const BYTE* p, LONG stride, const BYTE** lo, const BYTE** hi) {
    // With a negative stride the last row has the lowest address: 3 rows at -400 put it 800 bytes
    // below p. The product is taken in ptrdiff_t so that large pictures do not overflow 32 bits.
    const ptrdiff_t last = ptrdiff_t(height - 1) * stride;
    *lo = last < 0 ? p + last : p;
    *hi = (last < 0 ? p : p + last) + ptrdiff_t(width) * 4;
  };
  const BYTE *dLo, *dHi, *sLo, *sHi;
  span(d, dStride, &dLo, &dHi);
  span(s, sStride, &sLo, &sHi);
  // The upper ends are exclusive, so blocks that merely touch count as apart.
  return dHi <= sLo || sHi <= dLo;
}

}  // namespace

// Parameters are checked before clipping, so a bad mode fails even when nothing would be drawn.
// Row 0 is the row at the given pointers, and strides may be negative.
HRESULT KvDibCompositeUnscaled(BYTE* dstBits, const RECT* dstClip, LONG dstStride, const RECT* dstRect,
                               const BYTE* srcBits, const RECT* srcClip, LONG srcStride, const RECT* srcRect,
                               int bytesPerPixel, const tKVCOMPOSITEPARAMS* params, DWORD /*reserved*/) {
  if (params == nullptr) return E_INVALIDARG;
  if (!kvcomposite::ModeServed(params->mode)) return E_NOTIMPL;
  if (params->mode == KVCOMPOSITE_OVERLAY && params->compositor == nullptr) return E_INVALIDARG;
  LONG width = 0, height = 0;
  BYTE *src = nullptr, *dst = nullptr;
  KV_RETURN_IF_FAILED(KvDibPrepareCopy(&width, &height, &src, &dst, dstBits, dstClip, dstStride, dstRect, srcBits,
                                       srcClip, srcStride, srcRect, bytesPerPixel));
  // This precedes the pixel size test, so an empty area succeeds whatever the pixel size.
  if (width <= 0 || height <= 0) return S_OK;
  if (bytesPerPixel != 4) return E_NOTIMPL;
  // Rows are independent unless the two blocks share memory, so pictures
  // stored bottom-up are walked in memory order, which the processor
  // prefetches best.
  const bool upward = dstStride < 0 && srcStride < 0 && CompositeBlocksApart(dst, dstStride, src, srcStride, width, height);
  for (LONG i = 0; i < height; ++i) {
    const LONG y = upward ? height - 1 - i : i;
    BYTE* d = dst + ptrdiff_t(y) * dstStride;
    const BYTE* s = src + ptrdiff_t(y) * srcStride;
    if (params->mode == KVCOMPOSITE_OVERLAY) {
      params->compositor->pfnBlendRow(reinterpret_cast<KVRGBA*>(d), reinterpret_cast<const KVRGBA*>(s),
                                      kvcomposite::OpacityToAlpha8(params->opacity), int(width));
    } else {
      kCompositeRows[params->mode](d, s, width, params);
    }
  }
  return S_OK;
}

// Equal sizes at whole-pixel positions take the unscaled path; different sizes or fractional
// positions take the sub-pixel path. The rectangles are converted to the unit of the chosen path
// first.
HRESULT KvDibComposite(BITMAPINFOHEADER* dst, void* dstBits, const RECT* dstRect, LONG dstStride,
                       BITMAPINFOHEADER* src, void* srcBits, const RECT* srcRect, LONG srcStride,
                       const tKVCOMPOSITEPARAMS* params, DWORD flags) {
  constexpr LONG kOne = 16384;
  if (params == nullptr) return E_INVALIDARG;
  if (dst == nullptr || src == nullptr) return E_POINTER;
  bool subpixel = (flags & KVCOMPOSITE_SUBPIXEL) != 0;
  // A missing rectangle means the whole picture, in the unit that the caller's flag selects.
  auto whole = [subpixel](const BITMAPINFOHEADER* h) {
    const LONG k = subpixel ? kOne : 1;
    return RECT{0, 0, LONG(int64_t(h->biWidth) * k), LONG(int64_t(h->biHeight) * k)};
  };
  RECT d = dstRect ? *dstRect : whole(dst);
  RECT s = srcRect ? *srcRect : whole(src);
  const bool sameSize = d.right - d.left == s.right - s.left && d.bottom - d.top == s.bottom - s.top;
  if (sameSize && subpixel) {
    const LONG all[8] = {d.left, d.top, d.right, d.bottom, s.left, s.top, s.right, s.bottom};
    bool whole16384 = true;
    // One fractional edge in either rectangle keeps both on the sub-pixel path. Edges 32768 and
    // 65536 are whole and become 2 and 4.
    for (LONG v : all) whole16384 = whole16384 && v % kOne == 0;
    if (whole16384) {
      d = RECT{d.left / kOne, d.top / kOne, d.right / kOne, d.bottom / kOne};
      s = RECT{s.left / kOne, s.top / kOne, s.right / kOne, s.bottom / kOne};
      subpixel = false;
    }
  } else if (!sameSize && !subpixel) {
    // Different sizes need scaling, which only the sub-pixel path does, so whole-pixel rectangles
    // are brought to its unit.
    for (RECT* r : {&d, &s}) {
      const int64_t v[4] = {int64_t(r->left) * kOne, int64_t(r->top) * kOne, int64_t(r->right) * kOne,
                            int64_t(r->bottom) * kOne};
      for (int64_t x : v) {
        // The product must fit 32 bits: 131071 is the largest coordinate that passes, as 131072 *
        // 16384 is 2^31.
        if (x > INT32_MAX || x < INT32_MIN) return E_INVALIDARG;
      }
      *r = RECT{LONG(v[0]), LONG(v[1]), LONG(v[2]), LONG(v[3])};
    }
    subpixel = true;
  }
  const int dstType = KvGetPixelType(dst), srcType = KvGetPixelType(src);
  BYTE depths[4] = {};
  const int pixelSize = KvGetPixelBitsPerChannel(srcType, depths) / 8;
  if (params->mode == KVCOMPOSITE_OVERLAY) {
    if (params->compositor == nullptr) return E_INVALIDARG;
    // This comes before the type pairing below, so a float source under an overlay reports
    // E_NOTIMPL and not E_INVALIDARG.
    if (srcType == KVPT_RGBAF) return E_NOTIMPL;
  }
  // The two 32-bit types may be mixed, but float goes only with float.
  const bool both32 = (dstType == KVPT_RGB32 || dstType == KVPT_RGBA32) && (srcType == KVPT_RGB32 || srcType == KVPT_RGBA32);
  const bool bothFloat = dstType == KVPT_RGBAF && srcType == KVPT_RGBAF;
  if (!both32 && !bothFloat) return E_INVALIDARG;
  const LONG ds = LONG(KvDibGetStride(dst, dstStride)), ss = LONG(KvDibGetStride(src, srcStride));
  BYTE* dBits = KvDibBitsOrDefault(dst, dstBits);
  BYTE* sBits = KvDibBitsOrDefault(src, srcBits);
  // Rows from the top of the picture: row 0 is the last row in memory.
  BYTE* dTop = dBits + ptrdiff_t(dst->biHeight - 1) * ds;
  const BYTE* sTop = sBits + ptrdiff_t(src->biHeight - 1) * ss;
  const RECT dBounds{0, 0, dst->biWidth, dst->biHeight}, sBounds{0, 0, src->biWidth, src->biHeight};
  if (subpixel) {
    return KvDibCompositeSP(dTop, &dBounds, -ds, &d, sTop, &sBounds, -ss, &s, pixelSize, params, flags);
  }
  // Strides are negated because rows are counted from the top of the picture, at the far end of
  // memory. With positive ds and ss, this is also what allows the upward walk. The final 3 is
  // ignored by the callee.
  return KvDibCompositeUnscaled(dTop, &dBounds, -ds, &d, sTop, &sBounds, -ss, &s, pixelSize, params, 3);
}
