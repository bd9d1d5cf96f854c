// The HSL model and the broadcast-legal checks.
#include <gtest/gtest.h>

#include "tarnk/imageproc/colour.h"

namespace {

TEST(ColourHsl, ConversionsAndTheWayBack) {
  const struct {
    KVRGBA in;
    double hue, saturation, lightness;
    KVRGBA back;
  } cases[] = {
      {{0, 0, 255, 255}, 1.0, 1.0, 0.5, {0, 0, 255, 255}},  // pure red: hue 1.0, sector 6
      {{50, 100, 200, 255}, 0.0555555556, 0.6, 0.4901960784, {49, 99, 200, 255}},
      {{128, 128, 128, 255}, 0.0, 0.0, 0.5019607843, {128, 128, 128, 255}},
      {{255, 255, 255, 0}, 0.0, 0.0, 1.0, {255, 255, 255, 0}},
      {{0, 0, 0, 255}, 0.0, 0.0, 0.0, {0, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.in.red) << "," << int(c.in.green) << "," << int(c.in.blue));
    KVHSL hsl;
    KVRGBA_To_KVHSL(&hsl, &c.in);
    EXPECT_NEAR(hsl.hue, c.hue, 1e-9);
    EXPECT_NEAR(hsl.saturation, c.saturation, 1e-9);
    EXPECT_NEAR(hsl.lightness, c.lightness, 1e-9);
    KVRGBA back{1, 2, 3, 4};
    KVHSL_To_KVRGBA(&back, &hsl);
    EXPECT_EQ(back.red, c.back.red);
    EXPECT_EQ(back.green, c.back.green);
    EXPECT_EQ(back.blue, c.back.blue);
    EXPECT_EQ(back.alpha, c.back.alpha);
  }
  // Lightness 0 is black whatever the saturation; a hue beyond the sectors
  // leaves the colour alone.
  KVRGBAFLOAT f{0.5f, 0.5f, 0.5f, 0.5f};
  const KVHSL dark{0.3, 1.0, 0.0, 1.0};
  KVHSL_To_KVRGBAFLOAT(&f, &dark);
  EXPECT_EQ(f.red, 0.0f);
  EXPECT_EQ(f.alpha, 1.0f);
  KVDIBPIXEL p{0.25f, 0.25f, 0.25f, 0.0f};
  const KVHSL wild{1.5, 1.0, 0.5, 1.0};
  KVHSL_To_KVDIBPIXEL(&p, &wild);
  EXPECT_EQ(p.blue, 0.25f);
  EXPECT_EQ(p.alpha, 1.0f);
}

TEST(ColourBroadcast, GreysAreLegalAndYellowIsCorrected) {
  for (float v : {0.0f, 0.5f, 1.0f}) {
    KVRGBAFLOAT grey{v, v, v, 1.0f};
    EXPECT_EQ(HotCheckNTSCYIQ(&grey), 0);
    EXPECT_EQ(HotCheckNTSCYUV(&grey), 0);
    EXPECT_EQ(HotCheckPALYUV(&grey), 0);
    EXPECT_EQ(HotCheckNTSCYUVReturn(&grey), 0);
    EXPECT_EQ(grey.red, v);
  }
  KVRGBAFLOAT yellow{0.0f, 1.0f, 1.0f, 0.7f};
  EXPECT_EQ(HotCheckNTSCYUV(&yellow), 1);
  EXPECT_EQ(yellow.blue, 0.0f);
  ASSERT_EQ(HotCheckNTSCYUVReturn(&yellow), 1);
  EXPECT_EQ(HotCheckNTSCYUV(&yellow), 0);
  EXPECT_EQ(yellow.alpha, 0.7f);
  EXPECT_GT(yellow.blue, 0.0f);  // less chroma: blue rises towards the grey
  // PAL's correction, then NTSC's on its result, as the colour picker does.
  KVRGBAFLOAT hot{1.0f, 0.0f, 1.0f, 1.0f};
  HotCheckPALYUVReturn(&hot);
  HotCheckNTSCYIQReturn(&hot);
  EXPECT_EQ(HotCheckPALYUV(&hot), 0);
  EXPECT_EQ(HotCheckNTSCYIQ(&hot), 0);
}

}  // namespace
