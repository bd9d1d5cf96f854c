// Filling a rectangle of a DIB with one colour in any pixel type.
#include <algorithm>
#include <cmath>

#include "platform/window/rect.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy.h"
#include "tarnk/imaging/dibparams.h"
#include "tarnk/imaging/quantizer.h"
#include "tarnk/imaging/xchg.h"

namespace {

// Colours outside 0..1 (and NaN) would wrap when scaled; clamp them first.
double ClampUnit(float v) { return std::isnan(v) ? 0.0 : std::clamp(double(v), 0.0, 1.0); }

}  // namespace

// The colour is converted once into the work cells, then written over the clipped rectangle row by
// row through the accessors for the DIB's own type.
HRESULT KvDibSet(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, ptrdiff_t stride, float red, float green,
                 float blue, float alpha, DWORD flags) {
  if (dib == nullptr) return E_POINTER;
  const int type = KvGetPixelType(dib);
  if (!KvIsPixelType(type)) return E_NOTIMPL;
  const RECT whole{0, 0, dib->biWidth, dib->biHeight};
  RECT rc = whole;
  if (rect != nullptr) {
    RECT given = *rect;
    if (flags & KVCOPY_SUBPIXEL) {
      // Sub-pixel edges are cut to whole pixels toward zero, so 40960 (2.5 pixels) becomes 2 and
      // no edge is blended.
      given = RECT{given.left / KV_SUBPIXEL_ONE, given.top / KV_SUBPIXEL_ONE, given.right / KV_SUBPIXEL_ONE,
                   given.bottom / KV_SUBPIXEL_ONE};
    }
    // A rectangle outside the picture counts as success with nothing drawn.
    if (!IntersectRect(&rc, &given, &whole)) return S_OK;
  }
  const LONG width = rc.right - rc.left, height = rc.bottom - rc.top;
  if (width <= 0 || height <= 0) return S_OK;
  BYTE* quantizer = nullptr;
  if (type == KVPT_PAL4 || type == KVPT_PAL8) KV_RETURN_IF_FAILED(KvDibCreateColorQuantizer(&quantizer, dib));
  tKVDIBXCHGPARAMS x;
  // The sub-pixel bit has been dealt with above and is kept out of the accessor mode.
  const HRESULT hr = KvXCHGGetFunctionPointers(type, type, LONG(flags & ~KVCOPY_SUBPIXEL), &x, nullptr);
  if (FAILED(hr)) {
    // The quantizer already exists at this point, so this exit has to release it too.
    KvDibFreeColorQuantizer(quantizer);
    return hr;
  }
  x.inverseMap = quantizer;
  const double colour[4] = {ClampUnit(blue), ClampUnit(green), ClampUnit(red), ClampUnit(alpha)};
  KVXCHGPIXEL px{};
  const bool fast = (x.flags & KVXCHG_GENERIC) == 0;
  // Fractions are cut off, not rounded: 0.5 becomes 127 in bytes or 32767 in words.
  for (int c = 0; c < 4; ++c) {
    if (fast) {
      px.b[c] = BYTE(int(colour[c] * 255.0));
    } else {
      px.w[c] = WORD(int(colour[c] * 65535.0));
    }
  }
  // pfnWrite4 writes four cells at once, so each must hold the colour.
  for (auto& cell : x.pixel) cell = px;
  const ptrdiff_t pitch = KvDibGetStride(dib, stride);
  // The bottom row of the rectangle, which comes first in memory; adding the pitch moves up the
  // picture.
  BYTE* first = KvDibBitsOrDefault(dib, pixels) + ptrdiff_t(dib->biHeight - rc.bottom) * pitch;
  const int bits = dib->biBitCount;
  for (LONG y = 0; y < height; ++y) {
    const int64_t at = int64_t(bits) * rc.left;
    x.writePtr = first + y * pitch + at / 8;
    x.writeBit = LONG(at % 8);
    // Ten pixels take two calls of four and two single ones. The loops never move writePtr
    // themselves and rely on the write functions to advance it.
    for (LONG i = 0; i < width / 4; ++i) x.pfnWrite4(&x);
    for (LONG i = 0; i < width % 4; ++i) x.pfnWrite(&x);
  }
  KvDibFreeColorQuantizer(quantizer);
  return S_OK;
}

HRESULT KvDibFillRect(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, ptrdiff_t stride,
                      const KVRGBAFLOAT* colour, DWORD flags) {
  if (colour == nullptr) return E_POINTER;
  // The record holds blue first while KvDibSet takes red first, so the fields are passed by name.
  return KvDibSet(dib, pixels, rect, stride, colour->red, colour->green, colour->blue, colour->alpha, flags);
}

// Returns E_NOTIMPL for every input and leaves the picture untouched.
HRESULT KvDibFillRectChannel(BITMAPINFOHEADER*, void*, const RECT*, ptrdiff_t, int, float, DWORD) {
  return E_NOTIMPL;
}
