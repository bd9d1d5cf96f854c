// Single pixels, flipping, red-blue exchange and fading.
#include "tarnk/imaging/dibutil.h"

#include <gtest/gtest.h>

#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

using namespace imagingtest;

namespace {

std::vector<WORD> PixelValues(const KVDIBPIXEL16& p) { return {p.blue, p.green, p.red, p.alpha}; }

TEST(DibPixel, SetAndGetKeepTheHighBytesOfAByteType) {
  DibPtr dib = MakeDib(28, 3, 2);
  const KVDIBPIXEL16 in{0x1234, 0xFF00, 0x00FF, 0xFFFF};
  ASSERT_EQ(KvDibSetPixel(dib.get(), nullptr, 0, 2, 0, &in), S_OK);
  KVDIBPIXEL16 out{};
  ASSERT_EQ(KvDibGetPixel(dib.get(), nullptr, 0, 2, 0, &out), S_OK);
  EXPECT_EQ(PixelValues(out), (std::vector<WORD>{0x1212, 0xFFFF, 0x0000, 0xFFFF}));
  EXPECT_EQ(Hex(Px32(dib.get(), 2, 0), 4), "12 FF 00 FF ");
  EXPECT_EQ(KvDibGetPixel(dib.get(), nullptr, 0, 3, 0, &out), E_NOTIMPL);
  EXPECT_EQ(KvDibSetPixel(dib.get(), nullptr, 0, 3, 0, &in), E_INVALIDARG);
  EXPECT_EQ(KvDibSetPixel(dib.get(), nullptr, 0, 0, -1, &in), E_INVALIDARG);
}

TEST(DibPixel, PalettePicturesMapThroughTheirOwnTable) {
  DibPtr dib = MakeDib(23, 3, 1, {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}});
  const KVDIBPIXEL16 blue{0xF000, 0x0800, 0, 0xFFFF}, red{0, 0, 0xFFFF, 0xFFFF};
  ASSERT_EQ(KvDibSetPixel(dib.get(), nullptr, 0, 1, 0, &blue), S_OK);
  ASSERT_EQ(KvDibSetPixel(dib.get(), nullptr, 0, 2, 0, &red), S_OK);
  EXPECT_EQ(Hex(KvDibGetBits(dib.get()), 2), "02 10 ");
  KVDIBPIXEL16 out{};
  ASSERT_EQ(KvDibGetPixel(dib.get(), nullptr, 0, 1, 0, &out), S_OK);
  EXPECT_EQ(PixelValues(out), (std::vector<WORD>{0xFF00, 0, 0, 0xFFFF}));
}

TEST(DibPixel, FlipExchangesRowsAndSwapExchangesRedAndBlue) {
  DibPtr dib = MakeDib(27, 2, 3);
  for (LONG y = 0; y < 3; ++y) std::memset(Row(dib.get(), y), y + 1, 6);
  ASSERT_EQ(KvDibFlip(dib.get(), nullptr, nullptr, 0, FALSE, TRUE), S_OK);
  EXPECT_EQ(Row(dib.get(), 0)[0], 3);
  EXPECT_EQ(Row(dib.get(), 1)[0], 2);
  EXPECT_EQ(Row(dib.get(), 2)[0], 1);
  DibPtr ten = MakeDib(30, 2, 2);
  EXPECT_EQ(KvDibFlip(ten.get(), nullptr, nullptr, 0, FALSE, TRUE), E_NOTIMPL);

  DibPtr c = MakeDib(29, 2, 1);
  const BYTE px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(KvDibGetBits(c.get()), px, 8);
  ASSERT_EQ(KvDibSwapRB(c.get(), nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(Hex(KvDibGetBits(c.get()), 8), "03 02 01 04 07 06 05 08 ");
  ASSERT_EQ(KvDibSwapRB(c.get(), nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(std::memcmp(KvDibGetBits(c.get()), px, 8), 0);
  DibPtr f = MakeDib(32, 1, 1);
  EXPECT_EQ(KvDibSwapRB(f.get(), nullptr, nullptr, 0), E_NOTIMPL);
}

TEST(DibFade, AmountsCoverageAndColourOnly) {
  const KVRGBAFLOAT white{1, 1, 1, 1};
  struct {
    float amount;
    BYTE result;
  } amounts[] = {{0.0f, 0}, {1.0f, 255}, {2.0f, 255}, {-1.0f, 0}, {0.5f, 127}};
  for (const auto& a : amounts) {
    DibPtr dib = MakeDib(28, 1, 1);
    ASSERT_EQ(KvDibFadeToColor(dib.get(), nullptr, nullptr, 0, &white, a.amount, FALSE, 0), S_OK);
    EXPECT_EQ(Px32(dib.get(), 0, 0)[0], a.result) << a.amount;
  }
  // x = 0.5 .. 2.5: columns 0 and 2 half, column 1 fully.
  DibPtr dib = MakeDib(29, 4, 1);
  const RECT r{8192, 0, 2 * 16384 + 8192, 16384};
  ASSERT_EQ(KvDibFadeToColor(dib.get(), nullptr, &r, 0, &white, 1.0f, TRUE, KVCOPY_SUBPIXEL), S_OK);
  EXPECT_EQ(Hex(KvDibGetBits(dib.get()), 16), "7F 7F 7F 00 FF FF FF 00 7F 7F 7F 00 00 00 00 00 ");
  DibPtr fl = MakeDib(32, 2, 1);
  const RECT half{0, 0, 1, 1};
  ASSERT_EQ(KvDibFadeToColor(fl.get(), nullptr, &half, 0, &white, 0.25f, FALSE, 0), S_OK);
  const float* p = reinterpret_cast<float*>(KvDibGetBits(fl.get()));
  EXPECT_FLOAT_EQ(p[0], 0.25f);
  EXPECT_FLOAT_EQ(p[4], 0.0f);
  DibPtr rgb = MakeDib(27, 1, 1);
  EXPECT_EQ(KvDibFadeToColor(rgb.get(), nullptr, nullptr, 0, &white, 1, FALSE, 0), E_NOTIMPL);
}

}  // namespace
