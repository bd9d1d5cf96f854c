// Clipping rectangle pairs and the whole-pixel and sub-pixel records.
#include "tarnk/imaging/dibparams.h"

#include <gtest/gtest.h>

#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

using namespace imagingtest;

namespace {

// Checks the geometry worked out before a copy starts. KvDibPrepareRects clips a destination and
// source pair; the generic record then holds steps, start row and bit offset in whole pixels, and
// the sub-pixel record does the same for edges in 1/16384 of a pixel. The last test covers the
// bilinear samplers and the interpolation helper.
std::vector<LONG> V(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

TEST(DibRects, ClippingMovesThePartnerInProportion) {
  DibPtr dst = MakeDib(28, 100, 100), src = MakeDib(28, 200, 100);
  struct {
    RECT d, s;
    // Trims are in source pixels: 20 destination pixels lost at double width count as 10. When
    // nothing is left, both rectangles become empty and the trims hold the full source size.
    std::vector<LONG> dOut, sOut, trims;
  } cases[] = {
      {{-10, 0, 90, 100}, {0, 0, 100, 100}, {0, 0, 90, 100}, {10, 0, 100, 100}, {10, 0, 0, 0}},
      // Twice as wide as the source, 20 pixels off the left edge.
      {{-20, 0, 80, 100}, {0, 0, 50, 100}, {0, 0, 80, 100}, {10, 0, 50, 100}, {10, 0, 0, 0}},
      {{0, 0, 100, 100}, {150, 0, 250, 100}, {0, 0, 50, 100}, {150, 0, 200, 100}, {0, 0, 50, 0}},
      {{200, 0, 300, 50}, {0, 0, 10, 10}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 10, 10}},
  };
  for (const auto& c : cases) {
    RECT d, s, t;
    KvDibPrepareRects(dst.get(), &d, &c.d, src.get(), &s, &c.s, &t);
    EXPECT_EQ(V(d), c.dOut);
    EXPECT_EQ(V(s), c.sOut);
    EXPECT_EQ(V(t), c.trims);
  }
  // Without a source rectangle the whole source is used.
  RECT d, s, t;
  const RECT partly{-50, 0, 50, 100};
  KvDibPrepareRects(dst.get(), &d, &partly, src.get(), &s, nullptr, &t);
  // Half of the destination is cut off, yet the source is not moved to match when its rectangle
  // was null.
  EXPECT_EQ(V(s), (std::vector<LONG>{0, 0, 200, 100}));
  EXPECT_EQ(V(t), (std::vector<LONG>{0, 0, 0, 0}));
}

TEST(DibRects, GenericRecordStepsAndRows) {
  DibPtr dst = MakeDib(28, 2, 4), src = MakeDib(28, 3, 4);
  tKVDIBGENERICPARAMS p;
  ASSERT_TRUE(KvDibPrepareGenericParams(&p, dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, 3));
  EXPECT_EQ(p.scaled, 1);
  // Steps join the end pixels: (3 - 1) / (2 - 1) = 2 pixels, or 32768. Equal heights give 16384,
  // one pixel.
  EXPECT_EQ(p.stepX, 32768);
  EXPECT_EQ(p.stepY, 16384);
  KvDibCleanupGenericParams(&p);
  const RECT same{0, 1, 2, 3};
  ASSERT_TRUE(KvDibPrepareGenericParams(&p, dst.get(), nullptr, &same, 0, src.get(), nullptr, &same, 0, 3));
  // Scaling depends on the rectangles, not on the different picture widths.
  EXPECT_EQ(p.scaled, 0);
  EXPECT_EQ(p.stepX, 16384);
  EXPECT_EQ(p.dstRow, KvDibGetBits(dst.get()) + 1 * 8);  // rows 1-2 start at memory row 4 - 3
  DibPtr mono = MakeDib(16, 20, 2);
  const RECT odd{11, 0, 15, 2};
  ASSERT_TRUE(KvDibPrepareGenericParams(&p, mono.get(), nullptr, &odd, 0, mono.get(), nullptr, &odd, 0, 3));
  // Column 11 of a 1-bit row is byte 1, bit 3.
  EXPECT_EQ(p.dstRow, KvDibGetBits(mono.get()) + 1);
  EXPECT_EQ(p.dstBit, 3);
  const RECT outside{50, 50, 60, 60};
  EXPECT_FALSE(KvDibPrepareGenericParams(&p, dst.get(), nullptr, &outside, 0, src.get(), nullptr, nullptr, 0, 3));
  // A palette destination gets its quantizer.
  DibPtr pal = MakeDib(24, 2, 2, {{0, 0, 0, 0}, {255, 255, 255, 0}});
  ASSERT_TRUE(KvDibPrepareGenericParams(&p, pal.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, 3));
  EXPECT_NE(p.quantizer, nullptr);
  KvDibCleanupGenericParams(&p);
}

TEST(DibRects, SubpixelRecordRefusesSlivers) {
  DibPtr dst = MakeDib(28, 10, 10), src = MakeDib(28, 10, 10);
  tKVSUBPIXELPARAMS p;
  // Half a pixel each way is refused, while 1.5 x 3 pixels below is accepted.
  const RECT half{0, 0, 8192, 8192};
  EXPECT_FALSE(DibPrepareSubpixelParam(&p, dst.get(), nullptr, &half, 0, src.get(), nullptr, nullptr, 0, 3));
  const RECT oneAndHalf{0, 0, 24576, 16384 * 3};
  ASSERT_TRUE(DibPrepareSubpixelParam(&p, dst.get(), nullptr, &oneAndHalf, 0, src.get(), nullptr, nullptr, 0, 3));
  EXPECT_EQ(p.stepX, 0);
  EXPECT_EQ(p.dstPitch, -Stride(dst.get()));
  // Rows are stored bottom-up, so the top row is the last in memory and the pitch is negative.
  EXPECT_EQ(p.dstTop, KvDibGetBits(dst.get()) + 9 * Stride(dst.get()));
  // Ten source pixels over 1.5 give 6.67, stored as 109226; the product needs 64 bits.
  EXPECT_EQ(p.ratioX, LONG(int64_t(16384) * 10 * 16384 / 24576));
}

TEST(DibRects, BilinearSamples) {
  BYTE px[16] = {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255};
  BYTE out[4];
  KvSampleBilinear8(px, 8, 8192, 8192, out);
  // Halfway between 0 and 255 is 127.5, cut to 127.
  EXPECT_EQ(out[0], 127);
  float f[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  float fo[4];
  // A row distance of 0 keeps the read within the two pixels of f; 4096 / 16384 is 0.25.
  KvSampleBilinearFloat(f, 0, 4096, 0, fo);
  EXPECT_FLOAT_EQ(fo[0], 0.25f);
  EXPECT_DOUBLE_EQ(KvLerp(2, 4, 0.25), 2.5);
}

}  // namespace
