// AlphaBlend, TransparentBlt and GradientFill.
#include "gdi_support.h"

using gdi_test::MemCanvas;

namespace {

// Draws between tiny in-memory canvases and compares pixels with values worked out by hand. The
// tests cover blending with per-pixel and constant alpha, keyed copying with stretching, and
// gradients in both directions, along with some arguments that must be refused.
TEST(GdiBlend, PerPixelAlphaIsPremultipliedSourceOver) {
  MemCanvas src(2, 1), dst(2, 1, RGB(255, 255, 255));
  src.bits[0] = 0x80800000u;  // half-transparent red, premultiplied
  src.bits[1] = 0x00000000u;  // fully transparent
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, bf));
  // Red is 0x80 plus 127 of the white below, giving 0xFF; green and blue keep only the 127, which
  // is 0x7F.
  EXPECT_EQ(dst.raw(0, 0), 0x80FF7F7Fu);
  EXPECT_EQ(dst.at(1, 0), RGB(255, 255, 255));
  // The constant alpha scales the source first.
  MemCanvas d2(1, 1, RGB(255, 255, 255));
  bf.SourceConstantAlpha = 128;
  AlphaBlend(d2.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, bf);
  // 128/255 brings the source's colour and alpha from 128 down to 64, so 255 - 64 = 191 of the
  // white remains.
  EXPECT_EQ(d2.at(0, 0), RGB(64 + 191, 191, 191));
}

TEST(GdiBlend, ConstantAlphaAndBadArguments) {
  MemCanvas src(1, 1, RGB(0, 0, 255)), dst(4, 1, RGB(255, 255, 255));
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 128, 0};
  ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, 1, 1, bf));
  EXPECT_EQ(dst.at(3, 0), RGB(127, 127, 255));
  EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 2, 1, bf)) << "source rectangle outside the source";
  EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, -1, 1, src.dc, 0, 0, 1, 1, bf));
}

TEST(GdiBlend, TransparentBltSkipsTheKeyColourAndStretches) {
  MemCanvas src(2, 1, RGB(255, 0, 255));
  SetPixel(src.dc, 1, 0, RGB(0, 128, 0));
  MemCanvas dst(4, 2, RGB(9, 9, 9));
  ASSERT_TRUE(TransparentBlt(dst.dc, 0, 0, 4, 2, src.dc, 0, 0, 2, 1, RGB(255, 0, 255)));
  // Each source pixel becomes a 2 x 2 block, and the block of the key colour leaves the background
  // as it was.
  EXPECT_EQ(dst.art(RGB(0, 128, 0)), "..##\n..##\n");
  EXPECT_EQ(dst.at(0, 0), RGB(9, 9, 9));
}

TEST(GdiBlend, GradientFillRunsFromEdgeToEdge) {
  MemCanvas c(5, 3);
  // Channels are 16 bits wide: 0xFF00 stands for 255 and 0x8000 for 128. The second vertex lies
  // just past the last pixel, so its full colour is not reached.
  TRIVERTEX v[2] = {{0, 0, 0, 0, 0, 0}, {5, 3, 0xFF00, 0x8000, 0, 0}};
  GRADIENT_RECT gr{0, 1};
  ASSERT_TRUE(GradientFill(c.dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_H));
  EXPECT_EQ(c.at(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(c.at(4, 2), RGB(204, 102, 0));  // 4/5 of the way
  EXPECT_EQ(c.at(2, 1), RGB(102, 51, 0));
  ASSERT_TRUE(GradientFill(c.dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_V));
  EXPECT_EQ(c.at(4, 0), RGB(0, 0, 0));
  // Vertically the step is a third: 2/3 of 255 is 170, and 2/3 of 128 is 85.
  EXPECT_EQ(c.at(0, 2), RGB(170, 85, 0));
  GRADIENT_RECT bad{0, 7};
  EXPECT_FALSE(GradientFill(c.dc, v, 2, &bad, 1, GRADIENT_FILL_RECT_H));
}

}  // namespace
