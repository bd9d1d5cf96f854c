// Decoding an 8-bit picture into linear float light and encoding float
// pictures in place through the transfer curves.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnk/imageproc/filters.h"
#include "tarnk/imageproc/region_ops.h"
#include "tarnk/imaging/dib.h"

namespace {

// Checks that bytes decode to linear floats, that float pictures are encoded in place through a
// curve, and that desaturation uses HSL lightness. The helper owns one picture for the length of a
// test and frees it when it goes out of scope, so it must not be copied.
struct TransferDib {
  // A constructor cannot use a fatal assertion, so a failed allocation is recorded and the test
  // carries on.
  TransferDib(int type, LONG w, LONG h) { EXPECT_EQ(KvDibAlloc(&dib, type, w, h, nullptr, 0, KVDIB_ZEROINIT), S_OK); }
  ~TransferDib() { KvDibFree(dib, 0); }
  BYTE* Bits() const { return KvDibBitsOrDefault(dib, nullptr); }
  BITMAPINFOHEADER* dib = nullptr;
};

TEST(TransferCurves, LinearizeFromBytesAndEncodeFloats) {
  TransferDib src(KVPT_RGBA32, 4, 1), dst(KVPT_RGBAF, 4, 1), rgb(KVPT_RGB24, 4, 1);
  // 20 and 21 lie on either side of the BT.709 decoding break at 0.081: 20 / 255 is 0.078 and 21 /
  // 255 is 0.082.
  const BYTE values[16] = {0, 20, 21, 255, 128, 64, 32, 16, 1, 2, 3, 4, 250, 251, 252, 253};
  std::copy(values, values + 16, src.Bits());
  ASSERT_EQ(KvDibLinearize_KVRGBAFLOAT_From_RGBA(dst.dib, nullptr, nullptr, 0, src.dib, nullptr, nullptr, 0,
                                                 KVCURVE_BT709, 0.0),
            S_OK);
  const float* f = reinterpret_cast<const float*>(dst.Bits());
  // The 16 values are four whole pixels, so alpha is expected to pass through the curve too.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(f[i], float(KvTransferCurve(KVCURVE_BT709, false, values[i] / 255.0, 1.0))) << i;
  }
  EXPECT_EQ(f[3], 1.0f);
  EXPECT_EQ(KvDibLinearize_KVRGBAFLOAT_From_RGBA(dst.dib, nullptr, nullptr, 0, rgb.dib, nullptr, nullptr, 0,
                                                 KVCURVE_BT709, 0.0),
            E_INVALIDARG);
  // Encoding through the table quantises first: 0.999 and 0.997 meet.
  float* g = reinterpret_cast<float*>(dst.Bits());
  g[0] = 0.999f;
  g[1] = 0.997f;
  g[2] = 0.25f;
  ASSERT_EQ(KvDibApplyTransferFunc_KVRGBAFLOAT(dst.dib, nullptr, nullptr, 0, KVCURVE_POWER, 2.0, TRUE), S_OK);
  EXPECT_EQ(g[0], g[1]);
  // The call above encoded the picture in place, so the input has to be set again. Without the
  // table, power 2 gives the square root, 0.25 to 0.5.
  g[2] = 0.25f;
  ASSERT_EQ(KvDibApplyTransferFunc_KVRGBAFLOAT(dst.dib, nullptr, nullptr, 0, KVCURVE_POWER, 2.0, FALSE), S_OK);
  EXPECT_FLOAT_EQ(g[2], 0.5f);
}

TEST(TransferCurves, DesaturateByHslKeepsLightnessAndAlphaLimit) {
  std::vector<BYTE> px = {50, 100, 200, 255, 50, 100, 200, 60};
  const RECT clip{0, 0, 2, 1};
  ASSERT_EQ(KvDibDesaturate(px.data(), &clip, 8, nullptr, 4, KVDESATURATE_HSL), S_OK);
  // A plain mean would give 350 / 3, about 117, so the 125 expected below also tells HSL lightness
  // from averaging.
  EXPECT_EQ(px[0], px[1]);
  EXPECT_EQ(px[1], px[2]);
  EXPECT_EQ(px[0], 125);  // lightness (200 + 50) / 2 of 255
  EXPECT_EQ(px[4], 60);   // limited to its alpha
}

}  // namespace
