// Gamma tables and correction.
#include "tarnk/imageproc/gamma.h"

#include <cmath>

#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibparams.h"
#include "tarnk/imaging/xchg.h"

namespace {

// Fills power-law look-up tables and runs the blue, green and red of a DIB rectangle through them.
// The caller builds both tables first and hands them to the correction, which uses the byte or the
// word table according to the width of the work pixel. Nothing is kept between calls.
constexpr double kGammaExponent = 0.45;
constexpr double kGammaInv255 = 0.00392156862745098;
constexpr double kGammaInv65535 = 1.5259021896696422e-5;

}  // namespace

int KvBuildGammaTables(BYTE* table8, WORD* table16, double gamma) {
  // A gamma of 0 or below would make every entry 1.0 or entry 0 infinite.
  if (table8 == nullptr || table16 == nullptr || !(gamma > 0.0)) return 0;
  const double e = gamma * kGammaExponent;
  // The cast drops the fraction: with gamma 1 the exponent is 0.45, and entry 64 comes to 136.89,
  // stored as 136.
  for (int i = 0; i < 256; ++i) table8[i] = BYTE(std::pow(i * kGammaInv255, e) * 255.0);
  for (int i = 0; i < 65536; ++i) table16[i] = WORD(std::pow(i * kGammaInv65535, e) * 65535.0);
  return 1;
}

HRESULT KvDibGammaCorrect(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, ptrdiff_t stride,
                          const BYTE* table8, const WORD* table16, DWORD flags) {
  if (table8 == nullptr || table16 == nullptr) return E_INVALIDARG;
  if (dib == nullptr) return E_POINTER;
  tKVDIBGENERICPARAMS p;
  // The same DIB serves as source and destination, so read and write positions below must start
  // together.
  if (!KvDibPrepareGenericParams(&p, dib, pixels, rect, stride, dib, pixels, rect, stride, flags)) return S_FALSE;
  const int type = KvGetPixelType(dib);
  tKVDIBXCHGPARAMS x;
  if (SUCCEEDED(KvXCHGGetFunctionPointers(type, type, LONG(flags), &x, nullptr))) {
    x.srcColorTable = p.srcColorTable;
    x.srcColorCount = p.srcColorTable != nullptr ? dib->biClrUsed : 0;
    x.dstColorTable = p.dstColorTable;
    x.inverseMap = p.quantizer;
    const bool wide = (x.flags & KVXCHG_GENERIC) != 0;
    for (LONG j = 0; j < p.srcHeight; ++j) {
      // A pixel may start inside a byte: bit offset 12 becomes byte 1, bit 4.
      x.readPtr = x.writePtr = p.srcRow + ptrdiff_t(j) * p.srcStride + p.srcBit / 8;
      x.readBit = x.writeBit = p.srcBit % 8;
      for (LONG i = 0; i < p.srcWidth; ++i) {
        x.pfnRead(&x);
        KVXCHGPIXEL& px = x.pixel[0];
        for (int c = 0; c < 3; ++c) {
          if (wide) {
            px.w[c] = table16[px.w[c]];
          } else {
            px.b[c] = table8[px.b[c]];
          }
        }
        x.pfnWrite(&x);
      }
    }
  }
  KvDibCleanupGenericParams(&p);
  return S_OK;
}
