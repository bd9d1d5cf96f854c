// The video preview's size arithmetic: fitting by whole-number scaling and
// the preview divisor it asks for.
#include <gtest/gtest.h>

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

}  // namespace
