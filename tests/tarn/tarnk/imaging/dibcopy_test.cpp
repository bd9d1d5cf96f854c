// KvDibCopy's routes and walks, and filling rectangles.
#include "tarnk/imaging/dibcopy.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tarnk/imaging/dibutil.h"
#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

using namespace imagingtest;

namespace {

// Checks picture copies and rectangle fills by the exact bytes they leave. The copy tests prepare
// a source, run KvDibCopy with mode 2 or 3 plus optional flags, then compare rows or single
// pixels: same-size copies, conversions, scaling, sub-pixel rectangles, feathered edges and the
// 32-bit scaler. Many expected values include the rounding of the library's fixed-point
// arithmetic, so a change there shows up here even when the picture looks the same. The fill test
// covers clamping, clipping, packed pixels and palette lookup.
void FillPattern(BITMAPINFOHEADER* dib, unsigned seed) {
  // biSizeImage includes the row padding, so padding gets pattern bytes too.
  const size_t n = dib->biSizeImage;
  BYTE* p = KvDibGetBits(dib);
  for (size_t i = 0; i < n; ++i) p[i] = BYTE((i * 2654435761u + seed) >> 13);
}

TEST(DibCopy, SameSizeCopiesAreByteIdentical) {
  for (int type : {20, 21, 25, 27, 28, 29, 31, 32}) {
    DibPtr src = MakeDib(type, 13, 7), dst = MakeDib(type, 13, 7);
    FillPattern(src.get(), type);
    if (type == 32) {
      // Arbitrary bytes could form NaN or huge floats, so type 32 gets values from 0 to 1 instead.
      float* f = reinterpret_cast<float*>(KvDibGetBits(src.get()));
      for (size_t i = 0; i < src->biSizeImage / 4; ++i) f[i] = float(i % 97) / 96.0f;
    }
    for (DWORD mode : {2u, 3u}) {
      ASSERT_EQ(KvDibCopy(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, mode), S_OK);
      // Only pixel bytes are compared, because padding need not be copied. The listed types all
      // use whole bytes per pixel, so the division is exact.
      const size_t rowBytes = size_t(13) * src->biBitCount / 8;
      for (LONG y = 0; y < 7; ++y) {
        EXPECT_EQ(std::memcmp(Row(dst.get(), y), Row(src.get(), y), rowBytes), 0)
            << "type " << type << " mode " << mode << " row " << y;
      }
    }
  }
}

TEST(DibCopy, ConversionsThatBypassTheAccessors) {
  // 24-bit into 32-bit gets alpha 255.
  DibPtr rgb = MakeDib(27, 3, 2), out = MakeDib(28, 3, 2);
  FillPattern(rgb.get(), 1);
  ASSERT_EQ(KvDibCopy(out.get(), nullptr, nullptr, 0, rgb.get(), nullptr, nullptr, 0, 2), S_OK);
  for (LONG y = 0; y < 2; ++y) {
    for (LONG x = 0; x < 3; ++x) {
      // The three colour bytes keep their order; only the alpha byte is added.
      EXPECT_EQ(std::memcmp(Px32(out.get(), x, y), Row(rgb.get(), y) + 3 * x, 3), 0);
      EXPECT_EQ(Px32(out.get(), x, y)[3], 255);
    }
  }
  // Floats clamp into bytes.
  DibPtr fl = MakeDib(32, 1, 1), b = MakeDib(29, 1, 1);
  const float values[4] = {1.5f, -0.5f, 0.5f, 1.0f};
  std::memcpy(KvDibGetBits(fl.get()), values, 16);
  ASSERT_EQ(KvDibCopy(b.get(), nullptr, nullptr, 0, fl.get(), nullptr, nullptr, 0, 2), S_OK);
  // 1.5 stops at FF and -0.5 at 00; 0.5 x 255 = 127.5 is cut to 7F, not rounded to 80.
  EXPECT_EQ(Hex(KvDibGetBits(b.get()), 4), "FF 00 7F FF ");
}

TEST(DibCopy, ThroughTheAccessorsAnyPairConverts) {
  DibPtr src = MakeDib(28, 6, 3);
  for (LONG y = 0; y < 3; ++y) {
    for (LONG x = 0; x < 6; ++x) {
      BYTE* p = Px32(src.get(), x, y);
      // Three black columns, then three white ones: colours that a 1-bit picture can hold without
      // loss, so the round trip must be exact.
      p[0] = p[1] = p[2] = x < 3 ? 0 : 255;
      p[3] = 255;
    }
  }
  // Into a two-entry palette, 1-bit mono, 16-bit grey and back.
  DibPtr pal = MakeDib(24, 6, 3, {{0, 0, 0, 0}, {255, 255, 255, 0}});
  DibPtr mono = MakeDib(16, 6, 3), grey = MakeDib(21, 6, 3), back = MakeDib(28, 6, 3);
  // Each format is written from the 32-bit source and read back into another 32-bit picture, so
  // both directions of its conversion are tested.
  for (BITMAPINFOHEADER* d : {pal.get(), mono.get(), grey.get()}) {
    ASSERT_EQ(KvDibCopy(d, nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, 3), S_OK);
    ASSERT_EQ(KvDibCopy(back.get(), nullptr, nullptr, 0, d, nullptr, nullptr, 0, 2), S_OK);
    for (LONG x = 0; x < 6; ++x) EXPECT_EQ(Px32(back.get(), x, 1)[0], x < 3 ? 0 : 255) << d->biBitCount << " x " << x;
  }
  EXPECT_EQ(Hex(KvDibGetBits(pal.get()), 6), "00 00 00 01 01 01 ");
  // The leftmost pixel is the highest bit: 000111 followed by two unused zero bits is 0x1C.
  EXPECT_EQ(KvDibGetBits(mono.get())[0], 0x1C);
}

TEST(DibCopy, ScaledWalkRepeatsAOnePixelColumn) {
  // A source one pixel wide has no right-hand neighbour to step to or mix with, so all ten columns
  // must repeat it.
  DibPtr src = MakeDib(27, 1, 3), dst = MakeDib(27, 10, 3);
  for (LONG y = 0; y < 3; ++y) std::memset(Row(src.get(), y), 40 * (y + 1), 3);
  for (DWORD mode : {2u, 3u}) {
    ASSERT_EQ(KvDibCopy(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, mode), S_OK);
    for (LONG y = 0; y < 3; ++y) {
      for (LONG x = 0; x < 10; ++x) EXPECT_EQ(Row(dst.get(), y)[3 * x], 40 * (y + 1)) << x << "," << y;
    }
  }
  // Scaling down a 24-bit ramp picks or mixes neighbouring columns.
  DibPtr ramp = MakeDib(27, 9, 1), half = MakeDib(27, 5, 1);
  for (LONG x = 0; x < 9; ++x) std::memset(Row(ramp.get(), 0) + 3 * x, 20 * x, 3);
  ASSERT_EQ(KvDibCopy(half.get(), nullptr, nullptr, 0, ramp.get(), nullptr, nullptr, 0, 3), S_OK);
  // End columns map to end columns, so the step is (9 - 1) / (5 - 1) = 2. Source columns 0, 2, 4,
  // 6 and 8 hold 0, 40, 80, 120 and 160.
  EXPECT_EQ(Hex(Row(half.get(), 0), 15), "00 00 00 28 28 28 50 50 50 78 78 78 A0 A0 A0 ");
}

TEST(DibCopy, WholeSubpixelRectanglesEqualTheWholePixelCopy) {
  DibPtr src = MakeDib(27, 9, 7);
  FillPattern(src.get(), 5);
  // 7 x 5 pixels are stretched to 10 x 8, so the two routes must agree while scaling, not just on
  // a plain copy.
  const RECT s{1, 2, 8, 7}, d{2, 1, 12, 9};
  // Sub-pixel coordinates count 16384 to the pixel.
  const RECT s16{s.left * 16384, s.top * 16384, s.right * 16384, s.bottom * 16384};
  const RECT d16{d.left * 16384, d.top * 16384, d.right * 16384, d.bottom * 16384};
  for (DWORD mode : {2u, 3u}) {
    DibPtr a = MakeDib(27, 14, 10), b = MakeDib(27, 14, 10);
    ASSERT_EQ(KvDibCopy(a.get(), nullptr, &d, 0, src.get(), nullptr, &s, 0, mode), S_OK);
    ASSERT_EQ(KvDibCopy(b.get(), nullptr, &d16, 0, src.get(), nullptr, &s16, 0, mode | KVCOPY_SUBPIXEL), S_OK);
    // The whole image is compared, so a pixel touched outside the target rectangle by one route
    // alone fails as well.
    EXPECT_EQ(std::memcmp(KvDibGetBits(a.get()), KvDibGetBits(b.get()), a->biSizeImage), 0) << mode;
  }
}

TEST(DibCopy, SubpixelWalkBlendsPartlyCoveredCells) {
  DibPtr src = MakeDib(27, 4, 4), dst = MakeDib(27, 4, 4);
  for (LONG y = 0; y < 4; ++y) std::memset(Row(src.get(), y), 200, 12);
  // A left edge of 8192 is half a pixel, while the other edges fall on pixel borders.
  const RECT d{8192, 0, 4 * 16384, 4 * 16384};
  ASSERT_EQ(KvDibCopy(dst.get(), nullptr, &d, 0, src.get(), nullptr, nullptr, 0, 3 | KVCOPY_SUBPIXEL), S_OK);
  // Column 0 is half covered; the others whole.
  EXPECT_EQ(Row(dst.get(), 1)[0], 99);
  EXPECT_EQ(Row(dst.get(), 1)[3], 200);
  DibPtr hard = MakeDib(27, 4, 4);
  // Without edge blending the half-covered column takes the full source value.
  ASSERT_EQ(KvDibCopy(hard.get(), nullptr, &d, 0, src.get(), nullptr, nullptr, 0,
                      3 | KVCOPY_SUBPIXEL | KVCOPY_NOEDGEBLEND),
            S_OK);
  EXPECT_EQ(Row(hard.get(), 1)[0], 200);
}

TEST(DibCopy, FeatheredEdgesKeepMoreDestinationNearTheEdge) {
  constexpr LONG kWidth = 8;
  DibPtr src = MakeDib(31, kWidth, 1), dst = MakeDib(31, kWidth, 1);
  WORD* s = reinterpret_cast<WORD*>(KvDibGetBits(src.get()));
  WORD* d = reinterpret_cast<WORD*>(KvDibGetBits(dst.get()));
  // All four channels are set, so the loop runs over 4 x kWidth words.
  for (LONG i = 0; i < kWidth * 4; ++i) {
    s[i] = 65535;
    d[i] = 0;
  }
  // Only the left edge is feathered, over four columns; the width sits in the flags above the
  // mode.
  const DWORD feather = 2 | KVCOPY_FEATHER_LEFT | (4u << KVCOPY_FEATHER_WIDTH_SHIFT);
  ASSERT_EQ(KvDibCopy(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, feather), S_OK);
  // a = 65535 / 5 = 13107; column c keeps (4 - c) x a of the destination.
  const int a = 13107;
  for (LONG c = 0; c < kWidth; ++c) {
    const int e = std::max<int>(0, 4 - c);
    // Column 0 has e = 4 and a weight of 52428; the negative product shifts down to -52428, which
    // leaves 13107. From column 4 on the weight is 0 and the source is unchanged. The product
    // exceeds 32 bits, hence int64_t.
    const int expected = 65535 + int((int64_t(0 - 65535) * (a * e)) >> 16);
    EXPECT_EQ(d[4 * c], expected) << "column " << c;
  }
}

TEST(DibCopy, ScalerRouteForThirtyTwoBitPictures) {
  DibPtr src = MakeDib(28, 5, 5), dst = MakeDib(29, 5, 5);
  FillPattern(src.get(), 9);
  // At equal size even the bicubic request must return the source bytes, the fourth byte included.
  ASSERT_EQ(KvDibCopy(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, 3 | KVCOPY_BICUBIC), S_OK);
  EXPECT_EQ(std::memcmp(KvDibGetBits(dst.get()), KvDibGetBits(src.get()), src->biSizeImage), 0);
  DibPtr big = MakeDib(28, 10, 10);
  ASSERT_EQ(KvDibCopy(big.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, 3), S_OK);
  EXPECT_EQ(std::memcmp(Px32(big.get(), 0, 0), Px32(src.get(), 0, 0), 4), 0);
  // The truncated endpoint step lands a hair short of the last source pixel.
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(Px32(big.get(), 9, 9)[c], Px32(src.get(), 4, 4)[c], 1);
}

TEST(DibFill, ColoursClampAndRectanglesClip) {
  DibPtr dib = MakeDib(28, 4, 3);
  // The float record starts with blue, so the third value is red and the bytes read 00 00 FF FF.
  const KVRGBAFLOAT red{0, 0, 1, 1};
  ASSERT_EQ(KvDibFillRect(dib.get(), nullptr, nullptr, 0, &red, 3), S_OK);
  for (LONG y = 0; y < 3; ++y) EXPECT_EQ(Hex(Px32(dib.get(), 3, y), 4), "00 00 FF FF ");
  // 1.5 is full, not a wrapped byte; negatives are zero.
  ASSERT_EQ(KvDibSet(dib.get(), nullptr, nullptr, 0, 1.5f, -0.5f, 0.5f, 1.0f, 3), S_OK);
  // KvDibSet takes red first, unlike the record above: red 1.5 gives FF in the third byte and blue
  // 0.5 gives 7F in the first.
  EXPECT_EQ(Hex(Px32(dib.get(), 0, 0), 4), "7F 00 FF FF ");
  const RECT outside{10, 10, 20, 20};
  // A rectangle wholly outside the picture counts as success and changes nothing.
  ASSERT_EQ(KvDibSet(dib.get(), nullptr, &outside, 0, 0, 0, 0, 0, 3), S_OK);
  EXPECT_EQ(Hex(Px32(dib.get(), 0, 0), 4), "7F 00 FF FF ");
  // Clipped to columns 1 to 3 and rows 1 to 2, so column 0 keeps the earlier colour.
  const RECT corner{1, 1, 9, 9};
  ASSERT_EQ(KvDibSet(dib.get(), nullptr, &corner, 0, 0, 0, 0, 0, 3), S_OK);
  EXPECT_EQ(Hex(Px32(dib.get(), 0, 1), 4), "7F 00 FF FF ");
  EXPECT_EQ(Hex(Px32(dib.get(), 1, 1), 4), "00 00 00 00 ");
  EXPECT_EQ(Hex(Px32(dib.get(), 3, 2), 4), "00 00 00 00 ");
  // Sub-byte and palette pictures.
  DibPtr mono = MakeDib(17, 12, 1);
  const RECT middle{3, 0, 9, 1};
  ASSERT_EQ(KvDibSet(mono.get(), nullptr, &middle, 0, 1, 1, 1, 1, 3), S_OK);
  // Pixels 3 to 8 are set: five low bits of the first byte and the top bit of the second. The
  // neighbouring bits stay clear.
  EXPECT_EQ(Hex(KvDibGetBits(mono.get()), 2), "1F 80 ");
  DibPtr pal = MakeDib(23, 3, 1, {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}});
  ASSERT_EQ(KvDibSet(pal.get(), nullptr, nullptr, 0, 0, 0, 1, 1, 3), S_OK);
  // Full blue matches table entry 2; three 4-bit indices fill one and a half bytes.
  EXPECT_EQ(Hex(KvDibGetBits(pal.get()), 2), "22 20 ");
  EXPECT_EQ(KvDibFillRectChannel(dib.get(), nullptr, nullptr, 0, 0, 0, 0), E_NOTIMPL);
  BYTE bad[52] = {};
  // A depth of 7 matches no pixel type, and the fill reports E_NOTIMPL, not E_INVALIDARG.
  reinterpret_cast<BITMAPINFOHEADER*>(bad)->biBitCount = 7;
  EXPECT_EQ(KvDibSet(reinterpret_cast<BITMAPINFOHEADER*>(bad), nullptr, nullptr, 0, 0, 0, 0, 0, 3), E_NOTIMPL);
}

}  // namespace
