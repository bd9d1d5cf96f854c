// Interlace copy and field merge. Every rebuilt line's neighbours are kept
// lines, so the copy gives the same result in place.
#include "tarnk/imageproc/fields.h"

#include <cstring>
#include <initializer_list>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibparams.h"
#include "tarnk/imaging/xchg.h"

namespace {

// Keeps one field of a picture and rebuilds the other, or weaves one field into another picture.
// KvDibCopyInterlace brings the rectangles to whole pixels, has the generic parameters clip them,
// then walks the rows: FieldsSeek places the cursors, FieldsCopyRow converts a kept row and
// FieldsRebuildRow averages the two rows beside a missing one. Two exchange records serve this
// because each holds a single read cursor. KvDibMergeFields needs none of it and moves raw row
// bytes, as its pictures must match in depth and size.
RECT FieldsWholePixels(const RECT& r) {
  return RECT{r.left / KV_SUBPIXEL_ONE, r.top / KV_SUBPIXEL_ONE, r.right / KV_SUBPIXEL_ONE, r.bottom / KV_SUBPIXEL_ONE};
}

// Splits a bit offset into a byte and a bit within it: 12 gives byte 1, bit 4. Pixels narrower
// than a byte need this.
void FieldsSeek(BYTE*& ptr, LONG& bit, BYTE* row, LONG rowBit) {
  ptr = row + rowBit / 8;
  bit = rowBit % 8;
}

// Ten pixels go as two groups of four and two singles. Nothing here moves the cursors, so the
// loops count on the read and write calls to advance them.
void FieldsCopyRow(tKVDIBXCHGPARAMS& x, LONG width) {
  for (LONG i = 0; i < width / 4; ++i) {
    x.pfnRead4(&x);
    x.pfnWrite4(&x);
  }
  for (LONG i = 0; i < width % 4; ++i) {
    x.pfnRead(&x);
    x.pfnWrite(&x);
  }
}

// Row r as the average of rows ra and rb; a, b read, a writes.
void FieldsRebuildRow(tKVDIBXCHGPARAMS& a, tKVDIBXCHGPARAMS& b, LONG width) {
  const bool wide = (a.flags & KVXCHG_GENERIC) != 0;
  for (LONG i = 0; i < width; ++i) {
    a.pfnRead(&a);
    b.pfnRead(&b);
    KVXCHGPIXEL& p = a.pixel[0];
    const KVXCHGPIXEL& q = b.pixel[0];
    for (int c = 0; c < 4; ++c) {
      if (wide) {
        // The sum is formed in unsigned, where two full words fit, and the shift drops the half:
        // 10 and 13 give 11.
        p.w[c] = WORD((unsigned(p.w[c]) + q.w[c]) >> 1);
      } else {
        p.b[c] = BYTE((unsigned(p.b[c]) + q.b[c]) >> 1);
      }
    }
    a.pfnWrite(&a);
  }
}

}  // namespace

HRESULT KvDibCopyInterlace(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, ptrdiff_t dstStride,
                           BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect, ptrdiff_t srcStride,
                           int field, DWORD flags) {
  if (dst == nullptr || src == nullptr) return E_POINTER;
  RECT d{}, s{};
  if ((flags & KVFIELDS_SUBPIXEL_RECTS) != 0) {
    // The caller's pointer is redirected to a local copy, so the caller's rectangle stays
    // unchanged and d and s must outlive every later use.
    if (dstRect) dstRect = &(d = FieldsWholePixels(*dstRect));
    if (srcRect) srcRect = &(s = FieldsWholePixels(*srcRect));
  }
  const int srcType = KvGetPixelType(src), dstType = KvGetPixelType(dst);
  if (!KvIsPixelType(srcType) || !KvIsPixelType(dstType)) return E_NOTIMPL;
  const RECT srcWhole{0, 0, src->biWidth, src->biHeight}, dstWhole{0, 0, dst->biWidth, dst->biHeight};
  const RECT& sr = srcRect ? *srcRect : srcWhole;
  const RECT& dr = dstRect ? *dstRect : dstWhole;
  // Empty rectangles succeed before the sizes are compared, so an empty one paired with a larger
  // one is no error.
  if (sr.right - sr.left < 1 || sr.bottom - sr.top < 1 || dr.right - dr.left < 1 || dr.bottom - dr.top < 1) {
    return S_OK;
  }
  if (sr.right - sr.left != dr.right - dr.left || sr.bottom - sr.top != dr.bottom - dr.top) return E_NOTIMPL;
  tKVDIBGENERICPARAMS p;
  if (!KvDibPrepareGenericParams(&p, dst, dstPixels, dstRect, dstStride, src, srcPixels, srcRect, srcStride,
                                 flags & ~KVFIELDS_SUBPIXEL_RECTS)) {
    return S_OK;  // clipped away
  }
  HRESULT hr = S_OK;
  tKVDIBXCHGPARAMS a, b;
  if (p.scaled) {
    hr = E_NOTIMPL;
  } else if (SUCCEEDED(hr = KvXCHGGetFunctionPointers(dstType, srcType, LONG(flags), &a, nullptr)) &&
             SUCCEEDED(hr = KvXCHGGetFunctionPointers(dstType, srcType, LONG(flags), &b, nullptr))) {
    for (tKVDIBXCHGPARAMS* x : {&a, &b}) {
      x->srcColorTable = p.srcColorTable;
      x->srcColorCount = p.srcColorTable != nullptr ? src->biClrUsed : 0;
      x->dstColorTable = p.dstColorTable;
      x->inverseMap = p.quantizer;
    }
    const LONG h = p.srcHeight;
    for (LONG r = 0; r < h; ++r) {
      const int parity = int((p.srcRect.bottom - r) & 1);
      FieldsSeek(a.writePtr, a.writeBit, p.dstRow + r * p.dstStride, p.dstBit);
      if (parity == field) {
        FieldsSeek(a.readPtr, a.readBit, p.srcRow + r * p.srcStride, p.srcBit);
        FieldsCopyRow(a, p.srcWidth);
        continue;
      }
      // At either edge both neighbours become the one row that exists, so the average is a plain
      // copy of it. In a rectangle of height 1 the row stands in for itself.
      const LONG ra = r > 0 ? r - 1 : (r + 1 < h ? r + 1 : r);
      const LONG rb = r + 1 < h ? r + 1 : (r > 0 ? r - 1 : r);
      FieldsSeek(a.readPtr, a.readBit, p.srcRow + ra * p.srcStride, p.srcBit);
      FieldsSeek(b.readPtr, b.readBit, p.srcRow + rb * p.srcStride, p.srcBit);
      FieldsRebuildRow(a, b, p.srcWidth);
    }
  }
  // Every path that got past a successful prepare comes through here, the scaled refusal and
  // failed lookups included.
  KvDibCleanupGenericParams(&p);
  return hr;
}

HRESULT KvDibMergeFields(BITMAPINFOHEADER* dst, void* dstPixels, ptrdiff_t dstStride, BITMAPINFOHEADER* src,
                         void* srcPixels, ptrdiff_t srcStride, int field, DWORD) {
  if (dst == nullptr || src == nullptr) return E_POINTER;
  BYTE depthsD[4], depthsS[4];
  const int bitsD = KvGetPixelBitsPerChannel(KvGetPixelType(dst), depthsD);
  const int bitsS = KvGetPixelBitsPerChannel(KvGetPixelType(src), depthsS);
  if (bitsD != bitsS || bitsD == 0 || dst->biWidth != src->biWidth || dst->biHeight != src->biHeight) {
    return E_NOTIMPL;
  }
  const ptrdiff_t ds = KvDibGetStride(dst, dstStride), ss = KvDibGetStride(src, srcStride);
  BYTE* d = KvDibBitsOrDefault(dst, dstPixels);
  const BYTE* s = KvDibBitsOrDefault(src, srcPixels);
  const LONG height = dst->biHeight;
  const size_t rowBytes = size_t((int64_t(dst->biWidth) * bitsD) / 8);
  // Memory row 0 is the picture's last line: this picks the even lines for
  // field 1 whatever the height's parity.
  const LONG first = field == int(~height & 1) ? 1 : 0;
  for (LONG r = first; r < height; r += 2) std::memmove(d + r * ds, s + r * ss, rowBytes);
  return S_OK;
}
