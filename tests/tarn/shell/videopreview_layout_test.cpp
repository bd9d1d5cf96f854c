// The video preview's size arithmetic: fitting by whole-number scaling and
// the preview divisor it asks for; the status bar's display text with the
// measured rate.
#include <gtest/gtest.h>

#include <string>

#include "shell/videopreview.h"

namespace {

TEST(VideoPreviewLayout, FitAndDivisorTable) {
  struct Case {
    SIZE media, area;
    double aspect;
    BOOL square;
    SIZE fitted;
    int divisor;
  };
  const Case cases[] = {
      {{720, 480}, {400, 300}, 1.0, FALSE, {360, 240}, 2},
      {{320, 240}, {700, 500}, 1.0, FALSE, {640, 480}, 1},
      {{720, 480}, {300, 250}, 1.0, FALSE, {240, 160}, 4},  // a ratio of 3 previews at 4
      {{720, 480}, {720, 480}, 0.9, TRUE, {648, 480}, 1},   // square pixels: 720 x 0.9
      {{720, 480}, {0, 300}, 1.0, FALSE, {0, 0}, 4},
  };
  for (const Case& c : cases) {
    const SIZE fitted = VideoPreview_FitSize(c.media, c.area, c.aspect, c.square);
    EXPECT_EQ(fitted.cx, c.fitted.cx) << c.media.cx << "x" << c.media.cy << " in " << c.area.cx << "x" << c.area.cy;
    EXPECT_EQ(fitted.cy, c.fitted.cy);
    EXPECT_EQ(VideoPreview_DivisorFor(c.media, fitted), c.divisor);
  }
}

// The measured rate joins the pane's size once the renderer's measuring
// ring is more than a tenth full (any filling for a video of 6 fps or less).
TEST(VideoPreviewLayout, DisplayTextShowsTheMeasuredRateOnceMeasured) {
  struct Case {
    double rate, measured, filled;
    const char16_t* text;
  };
  const Case cases[] = {
      {25.0, 24.5, 0.5, u"Display: 160x120, 24.50 fps"},
      {25.0, 24.5, 0.1, u"Display: 160x120"},  // not over a tenth yet
      {25.0, 25.0, 0.0, u"Display: 160x120"},  // stopped
      {5.0, 4.75, 0.03125, u"Display: 160x120, 4.75 fps"},
      {5.0, 5.0, 0.0, u"Display: 160x120"},
  };
  for (const Case& c : cases) {
    const double stats[3] = {c.rate, c.measured, c.filled};
    WCHAR text[64];
    const int n = VideoPreview_DisplayText(text, 64, SIZE{160, 120}, c.rate, stats);
    EXPECT_EQ(std::u16string(text, size_t(n)), std::u16string(c.text)) << c.rate << " filled " << c.filled;
  }
  WCHAR text[64];
  const int n = VideoPreview_DisplayText(text, 64, SIZE{160, 120}, 25.0, nullptr);
  EXPECT_EQ(std::u16string(text, size_t(n)), u"Display: 160x120") << "no renderer";
  WCHAR tight[20];
  const double stats[3] = {25.0, 24.5, 0.5};
  const int m = VideoPreview_DisplayText(tight, 20, SIZE{160, 120}, 25.0, stats);
  EXPECT_LT(m, 20);
  EXPECT_EQ(tight[m], 0) << "the text ends inside the buffer";
}

}  // namespace
