// Transfer curves between gamma-encoded values and linear light, and the two
// picture conversions that use them.
#include <cmath>

#include "tarnk/imageproc/region_ops.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibparams.h"

namespace {

// Evaluates a transfer curve in either direction and applies it to pictures: 8-bit pixels are
// decoded into floats through a 256-entry table, and float pixels are encoded in place through a
// table or by direct evaluation. Both conversions check the curve number first, turn gamma into an
// exponent with CurveParameter, and release the prepared row geometry before they return.
constexpr int kCurveCount = 6;
constexpr double kBt709Knee = 0.08099999999999999;  // just below 0.081

// A gamma of 0 means no change and yields the exponent 1, which also avoids the division; a gamma
// of 2 yields 0.5.
double CurveParameter(double gamma) { return gamma == 0.0 ? 1.0 : 1.0 / gamma; }

}  // namespace

double KvTransferCurve(int curve, bool encode, double x, double p) {
  // The decoding constants undo the encoding ones: 0.2222 is 1 / 4.5, 0.9099 is 1 / 1.099 and
  // 2.2222 is 1 / 0.45. The knees correspond too, as 4.0 * 0.0228 is 0.0912. A constant changed on
  // one side needs its partner changed.
  switch (curve) {
    case KVCURVE_GAMMA_222: return encode ? std::pow(x, 0.45) : std::pow(x, 2.2222222222222223);
    case KVCURVE_GAMMA_28: return encode ? std::pow(x, 0.35714285714285715) : std::pow(x, 2.8);
    case KVCURVE_BT709:
      if (encode) return x <= 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099;
      return x <= kBt709Knee ? x * 0.2222222222222222 : std::pow((x + 0.099) * 0.9099181073703367, 2.2222222222222223);
    case KVCURVE_SMPTE240M:
      if (encode) return x <= 0.0228 ? 4.0 * x : 1.1115 * std::pow(x, 0.45) - 0.1115;
      return x <= 0.0912 ? x * 0.25 : std::pow((x + 0.1115) * 0.899685110211426, 2.2222222222222223);
    case KVCURVE_LINEAR: return x;
    // Direction plays no part here: encoding and decoding both raise to p, so the reverse
    // conversion needs the reciprocal gamma.
    case KVCURVE_POWER: return std::pow(x, p);
    default: return x;
  }
}

HRESULT KvDibLinearize_KVRGBAFLOAT_From_RGBA(BITMAPINFOHEADER* dst, void* dstBits, const RECT* dstRect,
                                             LONG dstStride, BITMAPINFOHEADER* src, void* srcBits,
                                             const RECT* srcRect, LONG srcStride, int curve, double gamma) {
  if (dst == nullptr || src == nullptr) return E_POINTER;
  if (curve < 0 || curve >= kCurveCount) return E_INVALIDARG;
  const double p = CurveParameter(gamma);
  float table[256];
  for (int i = 0; i < 256; ++i) table[i] = float(KvTransferCurve(curve, false, i / 255.0, p));
  tKVDIBGENERICPARAMS g;
  if (!KvDibPrepareGenericParams(&g, dst, dstBits, dstRect, dstStride, src, srcBits, srcRect, srcStride, 3)) {
    // Cleanup also follows a failed preparation, and the caller still gets S_OK.
    KvDibCleanupGenericParams(&g);
    return S_OK;
  }
  const int srcType = KvGetPixelType(src), dstType = KvGetPixelType(dst);
  HRESULT hr = S_OK;
  // Scaling is refused because the loop uses the destination's width and height for both pictures.
  if ((srcType != KVPT_RGB32 && srcType != KVPT_RGBA32) || dstType != KVPT_RGBAF || g.scaled) {
    hr = E_INVALIDARG;
  } else {
    for (LONG y = 0; y < g.dstHeight; ++y) {
      const BYTE* s = g.srcRow + y * g.srcStride;
      float* d = reinterpret_cast<float*>(g.dstRow + y * g.dstStride);
      // The fourth channel goes through the curve like the other three.
      for (LONG i = 0; i < g.dstWidth * 4; ++i) d[i] = table[s[i]];
    }
  }
  KvDibCleanupGenericParams(&g);
  return hr;
}

HRESULT KvDibApplyTransferFunc_KVRGBAFLOAT(BITMAPINFOHEADER* dib, void* bits, const RECT* rect, LONG stride,
                                           int curve, double gamma, BOOL useTable) {
  if (dib == nullptr) return E_POINTER;
  if (curve < 0 || curve >= kCurveCount) return E_INVALIDARG;
  const double p = CurveParameter(gamma);
  float table[256];
  if (useTable) {
    for (int i = 0; i < 256; ++i) table[i] = float(KvTransferCurve(curve, true, i / 255.0, p));
  }
  tKVDIBGENERICPARAMS g;
  // The same picture serves as source and destination. Pixel types other than the float one are
  // left untouched, with S_OK.
  if (KvDibPrepareGenericParams(&g, dib, bits, rect, stride, dib, bits, rect, stride, 3) &&
      KvGetPixelType(dib) == KVPT_RGBAF) {
    for (LONG y = 0; y < g.dstHeight; ++y) {
      float* d = reinterpret_cast<float*>(g.dstRow + y * g.dstStride);
      for (LONG i = 0; i < g.dstWidth * 4; ++i) {
        if (useTable) {
          const double x = double(d[i]) * 255.0;
          // The index is truncated and held to 0..255: 0.5 becomes 127.5 and takes entry 127.
          // Direct evaluation has no such limit, so values above 1 follow the curve.
          d[i] = table[x <= 0.0 ? 0 : (x >= 255.0 ? 255 : int(x))];
        } else {
          d[i] = float(KvTransferCurve(curve, true, d[i], p));
        }
      }
    }
  }
  KvDibCleanupGenericParams(&g);
  return S_OK;
}
