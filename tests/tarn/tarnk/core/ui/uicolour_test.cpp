#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "platform/window/winuser.h"
#include "tarnk/kernel/kernel.h"
#include "tarnk/core/ui/hsl.h"
#include "tarnk/core/ui/uibrush.h"
#include "tarnk/core/ui/uicolour.h"

namespace {

constexpr COLORREF kUcWhite = RGB(255, 255, 255), kUcRed = RGB(255, 0, 0);

void SystemColoursChanged() { KvKernel_UserPrefChanges(nullptr, WM_SYSCOLORCHANGE, 0, 0); }

COLORREF BrushColour(HBRUSH brush) {
  LOGBRUSH lb{};
  EXPECT_EQ(GetObjectW(brush, sizeof lb, &lb), static_cast<int>(sizeof lb));
  return lb.lbColor;
}

class UIColour : public ::testing::Test {
 protected:
  // Every test leaves the defaults behind.
  void TearDown() override { SystemColoursChanged(); }
};

TEST_F(UIColour, IdsSelectSystemCurrentOrDefaultColours) {
  EXPECT_EQ(KvGetUIColorAbsolute(5), GetSysColor(5));
  EXPECT_EQ(KvGetUIColorAbsolute(-5), GetSysColor(5));
  EXPECT_EQ(KvGetUIColorAbsolute(100), RGB(0, 0, 100));
  EXPECT_EQ(KvGetUIColorAbsolute(130), RGB(219, 142, 87));
  EXPECT_EQ(KvGetUIColorAbsolute(161), RGB(230, 230, 230));
  EXPECT_EQ(KvGetUIColorAbsolute(162), 0xFFFFFFFFu);
  EXPECT_EQ(KvGetUIColorAbsolute(-162), 0xFFFFFFFFu);
  EXPECT_EQ(KvGetUIColor(162), 0xFFFFFFFFu);
  EXPECT_EQ(KvGetUIColor(130), RGB(219, 142, 87));
}

TEST_F(UIColour, SettingAColourKeepsTheDefaultReachable) {
  ASSERT_TRUE(KvSetUIColor(104, kUcRed));
  EXPECT_EQ(KvGetUIColorAbsolute(104), kUcRed);
  EXPECT_EQ(KvGetUIColorAbsolute(-104), kUcWhite);
  EXPECT_FALSE(KvSetUIColor(99, kUcRed));
  EXPECT_FALSE(KvSetUIColor(162, kUcRed));
  EXPECT_FALSE(KvSetUIColor(-104, kUcRed));
  EXPECT_EQ(KvGetUIColorAbsolute(-104), kUcWhite);
}

TEST_F(UIColour, TaggedEntriesFollowTheSystemColours) {
  ASSERT_TRUE(KvSetUIColor(150, KVUICOLOR_SYSTEM(COLOR_BTNSHADOW)));
  EXPECT_EQ(KvGetUIColorAbsolute(150), GetSysColor(COLOR_BTNSHADOW));
  // Mid grey moves away from the middle on a true-colour screen; light grey
  // and saturated colours stay.
  ASSERT_EQ(GetSysColor(COLOR_BTNSHADOW), RGB(128, 128, 128));
  ASSERT_TRUE(KvSetUIColor(150, KVUICOLOR_SYSTEM_CONTRAST(COLOR_BTNSHADOW)));
  EXPECT_EQ(KvGetUIColorAbsolute(150), RGB(95, 95, 95));
  ASSERT_TRUE(KvSetUIColor(150, KVUICOLOR_SYSTEM_CONTRAST(COLOR_BTNFACE)));
  EXPECT_EQ(KvGetUIColorAbsolute(150), GetSysColor(COLOR_BTNFACE));
  ASSERT_TRUE(KvSetUIColor(150, KVUICOLOR_SYSTEM_CONTRAST(COLOR_HIGHLIGHT)));
  EXPECT_EQ(KvGetUIColorAbsolute(150), GetSysColor(COLOR_HIGHLIGHT));
  // Other top bytes are no tags.
  ASSERT_TRUE(KvSetUIColor(150, 0x02000000u | kUcRed));
  EXPECT_EQ(KvGetUIColorAbsolute(150), 0x02000000u | kUcRed);
}

TEST_F(UIColour, BrushesKeepTheirColourUntilTheSystemColoursChange) {
  HBRUSH before = KvGetUIBrush(104);
  EXPECT_EQ(BrushColour(before), kUcWhite);
  ASSERT_TRUE(KvSetUIColor(104, kUcRed));
  EXPECT_EQ(KvGetUIBrush(104), before);
  EXPECT_EQ(BrushColour(KvGetUIBrush(104)), kUcWhite);
  HPEN pen = KvGetUIPenWithStyle(104, KVUIPEN_SOLID);

  SystemColoursChanged();
  EXPECT_EQ(KvGetUIColorAbsolute(104), kUcWhite);
  EXPECT_EQ(BrushColour(KvGetUIBrush(104)), kUcWhite);
  // The brush and pen were made again: a colour set now shows in them.
  ASSERT_TRUE(KvSetUIColor(104, kUcRed));
  SystemColoursChanged();
  ASSERT_TRUE(KvSetUIColor(104, kUcRed));
  EXPECT_EQ(BrushColour(KvGetUIBrush(104)), kUcRed);
  LOGPEN lp{};
  ASSERT_EQ(GetObjectW(KvGetUIPenWithStyle(104, KVUIPEN_SOLID), sizeof lp, &lp), static_cast<int>(sizeof lp));
  EXPECT_EQ(lp.lopnColor, kUcRed);
  (void)pen;
}

TEST(Hsl, KnownColours) {
  struct Case {
    COLORREF rgb;
    int h, s, l;
  };
  // Luminance is (max + min) * 240 / 512, so white comes out at 239.
  const Case toHsl[] = {
      {RGB(128, 128, 128), 160, 0, 120}, {RGB(255, 255, 255), 160, 0, 239}, {RGB(0, 0, 0), 160, 0, 0},
      {RGB(255, 0, 0), 0, 240, 120},     {RGB(255, 255, 0), 40, 240, 120},  {RGB(0, 255, 0), 80, 240, 120},
      {RGB(0, 255, 255), 120, 240, 120}, {RGB(0, 0, 255), 160, 240, 120},   {RGB(255, 0, 255), 200, 240, 120},
  };
  for (const Case& c : toHsl) EXPECT_EQ(KvRGBtoHSL(c.rgb), KVHSL(c.h, c.s, c.l)) << std::hex << c.rgb;
  const Case toRgb[] = {
      {RGB(255, 255, 255), 0, 0, 240},   {RGB(255, 255, 255), 77, 0, 240},  {RGB(127, 127, 127), 160, 0, 120},
      {RGB(253, 253, 253), 160, 0, 239}, {RGB(255, 0, 0), 0, 240, 120},     {RGB(255, 255, 0), 40, 240, 120},
      {RGB(0, 255, 0), 80, 240, 120},    {RGB(0, 0, 255), 160, 240, 120},   {RGB(255, 0, 255), 200, 240, 120},
  };
  for (const Case& c : toRgb) EXPECT_EQ(KvHSLtoRGB(KVHSL(c.h, c.s, c.l)), c.rgb) << c.h << "," << c.s << "," << c.l;
}

TEST(Hsl, HueWrapsAndLightColoursUseTheUpperSaturationRule) {
  // Red with some blue: the hue goes below 0 and comes round to 220.
  EXPECT_EQ(KVHSL_HUE(KvRGBtoHSL(RGB(255, 0, 128))), 220);
  // Pale red (L above 120): saturation is measured against 512 - (max + min).
  DWORD pale = KvRGBtoHSL(RGB(255, 200, 200));
  EXPECT_EQ(KVHSL_LUM(pale), 213);
  EXPECT_EQ(KVHSL_SAT(pale), 232);
  // Hue 240 is hue 0.
  EXPECT_EQ(KvHSLtoRGB(KVHSL(240, 240, 120)), KvHSLtoRGB(KVHSL(0, 240, 120)));
}

// Luminance, saturation and each channel are rounded once on the 0-240
// scale, a step of just over one in 255: a round trip may lose three.
TEST(Hsl, RoundTripsStayWithinThreeSteps) {
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 17) {
        COLORREF back = KvHSLtoRGB(KvRGBtoHSL(RGB(r, g, b)));
        EXPECT_NEAR(GetRValue(back), r, 3) << r << "," << g << "," << b;
        EXPECT_NEAR(GetGValue(back), g, 3) << r << "," << g << "," << b;
        EXPECT_NEAR(GetBValue(back), b, 3) << r << "," << g << "," << b;
      }
}

}  // namespace
