// The knob and the colour picker on the SDL display (Xvfb in CI): what the
// screen shows after injected drags, wheel turns, keys and clicks.
#include <gtest/gtest.h>

#include <string>

#include "platform/window/input.h"
#include "tarnk/controls/colorpick.h"
#include "tarnk/controls/colorpick_internal.h"
#include "tarnk/controls/knob.h"
#include "tests/platform/window/win_support.h"

namespace {

using namespace win_test;

std::string CtlSdlRgb(COLORREF c) {
  return std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c));
}

class ControlsOnScreen : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string why;
    if (!UseWindowBackend(GetParam(), &why)) GTEST_SKIP() << why;
    origin_ = TestOrigin(30, 30);
    top_ = MakeTop(origin_.x, origin_.y, 400, 270, WS_POPUP | WS_VISIBLE);
    ASSERT_TRUE(top_);
    knob_ = CreateWindowExW(0, KVKNOB_CLASS, u"", WS_CHILD | WS_VISIBLE, 10, 10, 41, 41, top_, nullptr, nullptr,
                            nullptr);
    picker_ = CreateWindowExW(0, KVCOLORPICK_CLASS, u"", WS_CHILD | WS_VISIBLE, 70, 10, 320, 250, top_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(5)), nullptr, nullptr);
    ASSERT_TRUE(knob_ && picker_);
    Pump();
  }
  void TearDown() override { Reset(); }
  // A client point of a child as a screen point.
  POINT At(HWND child, int x, int y) {
    POINT p{x, y};
    ClientToScreen(child, &p);
    return p;
  }
  std::string Shown(HWND child, int x, int y, const std::string& want) {
    const POINT p = At(child, x, y);
    return ScreenPixelOnceShown(p.x, p.y, want);
  }
  POINT origin_{};
  HWND top_ = nullptr, knob_ = nullptr, picker_ = nullptr;
};

TEST_P(ControlsOnScreen, TheKnobsPointerFollowsDragsWheelAndKeys) {
  const std::string black = "0,0,0";
  // Value 0: the pointer alone, straight up from the centre (20, 20),
  // radius 20, over the owner's dialog background.
  EXPECT_EQ(Shown(knob_, 20, 4, black), black);
  const std::string face = Shown(knob_, 1, 1, "");
  ASSERT_NE(face, black);
  // A drag one pixel up by the big step: 50 %, the pointer straight down.
  const POINT centre = At(knob_, 20, 20);
  Plat_InjectMouseMove(centre.x, centre.y);
  Plat_InjectMouseButton(0, true);
  Plat_InjectMouseMove(centre.x, centre.y - 1);
  Plat_InjectMouseButton(0, false);
  Pump();
  EXPECT_EQ(Shown(knob_, 20, 36, black), black);
  // A wheel notch up: 100 %, the full circle with the pointer up.
  Plat_InjectMouseWheel(120);
  Pump();
  EXPECT_EQ(Shown(knob_, 20, 4, black), black);
  EXPECT_EQ(Shown(knob_, 40, 20, black), black) << "the circle at 3 o'clock";
  EXPECT_EQ(Shown(knob_, 20, 36, face), face) << "no pointer down any more";
  // Home: back to 0, no arc.
  Plat_InjectKey(VK_HOME, true);
  Plat_InjectKey(VK_HOME, false);
  Pump();
  EXPECT_EQ(Shown(knob_, 40, 20, face), face) << "no arc";
  EXPECT_EQ(Shown(knob_, 20, 4, black), black);
}

TEST_P(ControlsOnScreen, ThePickersRampEndsAndSwatchFollowTheColour) {
  const tKVCOLORPICK* cp = reinterpret_cast<tKVCOLORPICK*>(GetWindowLongPtrW(picker_, 0));
  const RECT& red = cp->ramps[0];
  // The red ramp runs from no red to full red over the colour's green and blue.
  auto rampEnd = [&](LONG x) {
    double fx, fy;
    Cp_PointToFraction(red, POINT{x, red.top}, &fx, &fy);
    KVDIBPIXEL c = cp->colour;
    c.red = static_cast<float>(fx);
    return CtlSdlRgb(Cp_ColorRef(c));
  };
  EXPECT_EQ(Shown(picker_, red.left, red.top + 1, rampEnd(red.left)), rampEnd(red.left));
  EXPECT_EQ(Shown(picker_, red.right - 1, red.top + 1, rampEnd(red.right - 1)), rampEnd(red.right - 1));
  // A click in the middle of the spectrum picks full cyan; the swatch shows it.
  const RECT& s = cp->spectrum;
  const POINT mid = At(picker_, (s.left + s.right) / 2, (s.top + s.bottom) / 2);
  Plat_InjectClick(mid.x, mid.y, 0);
  Pump();
  const RECT& swatch = cp->leftColumn;
  const std::string want = CtlSdlRgb(Cp_ColorRef(cp->colour));
  EXPECT_EQ(Shown(picker_, (swatch.left + swatch.right) / 2, (swatch.top + swatch.bottom) / 2, want), want);
  EXPECT_EQ(Cp_Byte(cp->colour.red), 0);
  // The red ramp's right end now shows full red over the new green and blue.
  EXPECT_EQ(Shown(picker_, red.right - 1, red.top + 1, rampEnd(red.right - 1)), rampEnd(red.right - 1));
}

INSTANTIATE_TEST_SUITE_P(Sdl, ControlsOnScreen, ::testing::Values(kSdl));

}  // namespace
