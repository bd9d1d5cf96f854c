// Drop shadow: the source's alpha, placed at the destination rectangle moved
// by the offset and softened, laid over the destination in the shadow colour.
// The destination's alpha grows by the shadow's, so something composited on
// top later casts it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imageproc/gaussian.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy.h"
#include "tarnk/imaging/dibparams.h"
#include "tarnk/skins/dibbits.h"

namespace {

// Tints the destination through a softened copy of the source's alpha. KvDropShadow works out the
// bytes per pixel and passes everything to KvDropShadow_Pixel, which clears a scratch picture of
// the destination's size, copies the source into the moved rectangle there, blurs the scratch
// alpha and then composites row by row. Each step reads what the one before left in the scratch
// picture, so their order is fixed. The scratch picture belongs to KvDropShadow_Pixel, which frees
// it on failure and on success.
constexpr DWORD kShadowCopyMode = KVCOPY_SUBPIXEL | 3;
constexpr int kShadowAlpha = 3;

// Limits v before the cast, so a huge offset is not converted to a LONG that cannot hold it. With
// hi 640, 12.7 gives 12, -3 gives 0 and 900 gives 640.
LONG ShadowClampTrunc(double v, LONG hi) { return v > 0.0 ? LONG(std::min(v, double(hi))) : 0; }

struct ShadowArea {
  LONG left, top, right, bottom;
};

// Rounds outward so that partly covered pixels count: edges at 1.5 and 3.25 with an offset of 2
// give 3 and 6, that is columns 3 to 5. A rectangle moved right off the picture clamps to an empty
// range.
ShadowArea ShadowAreaOf(const RECT& d, const tKVDROPSHADOW& s, LONG w, LONG h) {
  const double one = KV_SUBPIXEL_ONE;
  return ShadowArea{ShadowClampTrunc(std::floor(d.left / one) + s.offsetX, w),
                    ShadowClampTrunc(std::floor(d.top / one) + s.offsetY, h),
                    ShadowClampTrunc(std::ceil(d.right / one) + s.offsetX, w),
                    ShadowClampTrunc(std::ceil(d.bottom / one) + s.offsetY, h)};
}

// Alpha adds up and saturates, so 200 over 100 gives 255. Capping the colours at the new alpha
// keeps them within the bound of premultiplied pixels.
void ShadowComposite8(BYTE* d, BYTE a, const BYTE colour[3]) {
  const BYTE n = BYTE(std::min(255, int(a) + d[3]));
  d[3] = n;
  for (int c = 0; c < 3; ++c) d[c] = std::min(KvSkin_BlendChannel(d[c], colour[c], a), n);
}

// For a clear pixel, a 0.5 and colour 1, alpha and channel both become 0.5.
void ShadowCompositeFloat(float* d, float a, const float colour[3]) {
  const float n = std::clamp(a + d[3], 0.0f, 1.0f);
  d[3] = n;
  for (int c = 0; c < 3; ++c) d[c] = std::min(d[c] + (colour[c] - d[c]) * a, n);
}

}  // namespace

HRESULT KvDropShadow_Pixel(BITMAPINFOHEADER* dst, void* dstPixels, DWORD, const RECT* dstRect,
                           BITMAPINFOHEADER* src, void* srcPixels, DWORD, DWORD, DWORD reserved, int pixelSize,
                           const tKVDROPSHADOW* params) {
  if (dst == nullptr || dstPixels == nullptr || src == nullptr || srcPixels == nullptr || params == nullptr) {
    return E_POINTER;
  }
  // A caller-supplied scratch area is not offered.
  if (reserved != 0) return E_INVALIDARG;
  const LONG w = dst->biWidth, h = dst->biHeight;
  const RECT d = dstRect ? *dstRect : RECT{0, 0, w * KV_SUBPIXEL_ONE, h * KV_SUBPIXEL_ONE};
  const ShadowArea area = ShadowAreaOf(d, *params, w, h);
  const bool floats = pixelSize == 16;
  BITMAPINFOHEADER* scratch = nullptr;
  KV_RETURN_IF_FAILED(KvDibAlloc(&scratch, floats ? KVPT_RGBAF : KVPT_RGBA32, w, h, nullptr, 0, 0));
  // Offsets far outside the picture are held where they still miss it.
  const double ox = std::clamp(params->offsetX * KV_SUBPIXEL_ONE, -1e9, 1e9);
  const double oy = std::clamp(params->offsetY * KV_SUBPIXEL_ONE, -1e9, 1e9);
  const RECT moved{KvSaturateLong(d.left + ox), KvSaturateLong(d.top + oy), KvSaturateLong(d.right + ox),
                   KvSaturateLong(d.bottom + oy)};
  // The scratch picture is allocated without KVDIB_ZEROINIT and the copy fills just the moved
  // rectangle, so stale alpha elsewhere would show up as shadow or be spread by the blur.
  HRESULT hr = KvDibSet(scratch, nullptr, nullptr, 0, 0.0f, 0.0f, 0.0f, 0.0f, 3);
  if (SUCCEEDED(hr)) hr = KvDibCopy(scratch, nullptr, &moved, 0, src, srcPixels, nullptr, 0, kShadowCopyMode);
  BYTE* bits = KvDibBitsOrDefault(scratch, nullptr);
  const LONG stride = LONG(KvDibGetStride(scratch, 0));
  // Blurs in place and on the alpha channel alone, the one channel the composite reads from the
  // scratch picture.
  if (SUCCEEDED(hr) && params->blurRadius > 0.0) {
    const RECT clip{0, 0, w, h};
    hr = KvDibGaussianChannelBlur(bits, &clip, stride, nullptr, bits, &clip, stride, nullptr, params->blurRadius,
                                  params->blurRadius, kShadowAlpha, pixelSize);
  }
  if (FAILED(hr)) {
    KvDibFree(scratch, 0);
    return hr;
  }
  BYTE* out = static_cast<BYTE*>(dstPixels);
  const ptrdiff_t outStride = KvDibGetStride(dst, 0);
  // Truncates, so 0.5 becomes 127; components are expected in 0 to 1, as larger ones do not fit a
  // byte.
  const BYTE colour8[3] = {BYTE(params->colour.blue * 255), BYTE(params->colour.green * 255),
                           BYTE(params->colour.red * 255)};
  const float colourF[3] = {params->colour.blue, params->colour.green, params->colour.red};
  for (LONG y = area.top; y < area.bottom; ++y) {
    // Both pictures are bottom-up.
    const BYTE* sRow = bits + ptrdiff_t(h - 1 - y) * stride;
    BYTE* dRow = out + ptrdiff_t(h - 1 - y) * outStride;
    for (LONG x = area.left; x < area.right; ++x) {
      if (floats) {
        float a;
        std::memcpy(&a, sRow + x * 16 + 12, 4);
        float px[4];
        std::memcpy(px, dRow + x * 16, 16);
        ShadowCompositeFloat(px, a, colourF);
        std::memcpy(dRow + x * 16, px, 16);
      } else {
        ShadowComposite8(dRow + x * 4, sRow[x * 4 + 3], colour8);
      }
    }
  }
  KvDibFree(scratch, 0);
  return S_OK;
}

HRESULT KvDropShadow(BITMAPINFOHEADER* dst, void* dstPixels, DWORD unused1, const RECT* dstRect,
                     BITMAPINFOHEADER* src, void* srcPixels, DWORD unused2, DWORD unused3, DWORD, DWORD, DWORD, DWORD,
                     const tKVDROPSHADOW* params) {
  if (dst == nullptr) return E_POINTER;
  return KvDropShadow_Pixel(dst, dstPixels, unused1, dstRect, src, srcPixels, unused2, unused3, 0,
                            dst->biBitCount / 8, params);
}
