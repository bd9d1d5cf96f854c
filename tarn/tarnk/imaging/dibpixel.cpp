// Reading and writing single pixels of any pixel type.
#include <cstring>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibutil.h"
#include "tarnk/imaging/quantizer.h"
#include "tarnk/imaging/xchg.h"

namespace {

// Preset 3 on the generic path: 16-bit work pixels, exact x 257 widening.
constexpr LONG kSinglePixelMode = 19;

bool InsidePicture(const BITMAPINFOHEADER* dib, LONG x, LONG y) {
  return x >= 0 && x < dib->biWidth && y >= 0 && y < dib->biHeight;
}

// y counts from the top while rows are stored bottom-up: in a picture 100 high, y = 0 is memory
// row 99. At 24 bits, x = 5 is bit 120: byte 15, bit 0. Callers check the position first, as
// nothing is tested here.
void SeekPixel(const BITMAPINFOHEADER* dib, void* pixels, ptrdiff_t stride, LONG x, LONG y, BYTE** at, LONG* bit) {
  const ptrdiff_t pitch = KvDibGetStride(dib, stride);
  const int64_t bitPos = int64_t(x) * dib->biBitCount;
  *at = KvDibBitsOrDefault(dib, pixels) + ptrdiff_t(dib->biHeight - y - 1) * pitch + ptrdiff_t(bitPos / 8);
  *bit = LONG(bitPos % 8);
}

}  // namespace

HRESULT KvDibGetPixel(const BITMAPINFOHEADER* dib, void* pixels, ptrdiff_t stride, LONG x, LONG y,
                      KVDIBPIXEL16* out) {
  if (dib == nullptr || out == nullptr) return E_POINTER;
  const int type = KvGetPixelType(dib);
  // A position outside the picture gives the same code as an unknown type here, whereas
  // KvDibSetPixel returns E_INVALIDARG for it.
  if (!KvIsPixelType(type) || !InsidePicture(dib, x, y)) return E_NOTIMPL;
  tKVDIBXCHGPARAMS r;
  // The DIB's own type on both sides yields a reader and writer for this one format.
  KV_RETURN_IF_FAILED(KvXCHGGetFunctionPointers(type, type, kSinglePixelMode, &r, nullptr));
  KvXchgSetSourceTable(&r, dib);
  SeekPixel(dib, pixels, stride, x, y, &r.readPtr, &r.readBit);
  r.pfnRead(&r);
  // The mode selects 16-bit work pixels, so the result is in w, not b.
  std::memcpy(out, r.pixel[0].w, sizeof(*out));
  return S_OK;
}

HRESULT KvDibSetPixel(BITMAPINFOHEADER* dib, void* pixels, ptrdiff_t stride, LONG x, LONG y,
                      const KVDIBPIXEL16* pixel) {
  if (dib == nullptr || pixel == nullptr) return E_POINTER;
  const int type = KvGetPixelType(dib);
  if (!KvIsPixelType(type)) return E_NOTIMPL;
  if (!InsidePicture(dib, x, y)) return E_INVALIDARG;
  tKVDIBXCHGPARAMS r;
  KV_RETURN_IF_FAILED(KvXCHGGetFunctionPointers(type, type, kSinglePixelMode, &r, nullptr));
  KvXchgSetSourceTable(&r, dib);
  // A palette picture maps the colour through a quantizer of its own table.
  BYTE* quantizer = nullptr;
  // Built and released on every call, which makes setting many palette pixels one by one costly;
  // KvDibSet builds it once per rectangle.
  if (type == KVPT_PAL4 || type == KVPT_PAL8) KV_RETURN_IF_FAILED(KvDibCreateColorQuantizer(&quantizer, dib));
  r.inverseMap = quantizer;
  // pfnWrite takes its colour from the first work cell, so this has to be filled before the call.
  std::memcpy(r.pixel[0].w, pixel, sizeof(*pixel));
  SeekPixel(dib, pixels, stride, x, y, &r.writePtr, &r.writeBit);
  r.pfnWrite(&r);
  KvDibFreeColorQuantizer(quantizer);
  return S_OK;
}
