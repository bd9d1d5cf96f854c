// The knob, the colour picker, the extended meter and the placement control
// on the SDL display (Xvfb in CI): what the screen shows after injected
// drags, wheel turns, keys and clicks.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"
#include "platform/window/input.h"
#include "tarnk/controls/colorpick.h"
#include "tarnk/controls/colorpick_internal.h"
#include "tarnk/controls/knob.h"
#include "tarnk/controls/meterex.h"
#include "tarnk/controls/meterex_internal.h"
#include "tarnk/controls/placement.h"
#include "platform/threads/clock.h"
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
    top_ = MakeTop(origin_.x, origin_.y, 560, 270, WS_POPUP | WS_VISIBLE);
    ASSERT_TRUE(top_);
    knob_ = CreateWindowExW(0, KVKNOB_CLASS, u"", WS_CHILD | WS_VISIBLE, 10, 10, 41, 41, top_, nullptr, nullptr,
                            nullptr);
    picker_ = CreateWindowExW(0, KVCOLORPICK_CLASS, u"", WS_CHILD | WS_VISIBLE, 70, 10, 320, 250, top_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(5)), nullptr, nullptr);
    meter_ = CreateWindowExW(0, KVMETEREX_CLASS, u"",
                             WS_CHILD | WS_VISIBLE | KVMXS_VERTICAL | KVMXS_CLIPBOX | KVMXS_OVERRANGE |
                                 KVMXS_HOLDPEAKS | KVMXS_SEPARATE,
                             10, 60, 50, 150, top_, nullptr, nullptr, nullptr);
    place_ = CreateWindowExW(0, KVPLACEMENT_CLASS, u"", WS_CHILD | WS_VISIBLE, 400, 10, 150, 120, top_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(6)), nullptr, nullptr);
    ASSERT_TRUE(knob_ && picker_ && meter_ && place_);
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
  HWND top_ = nullptr, knob_ = nullptr, picker_ = nullptr, meter_ = nullptr, place_ = nullptr;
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

// Two framed channels: channel 0 went over the top (a red clip box),
// channel 1 fell from 0.8 to 0.2 within the hold and keeps its peak row.
TEST_P(ControlsOnScreen, TheExtendedMetersHeldPeakAndClipBox) {
  static const tKVMETEREXTAPER taper[] = {{1.0f, 0, 0.0f}, {0.0f, 0, 1.0f}};
  static const tKVMETEREXCOLOUR band[] = {{1.0f, 0, RGB(0, 200, 0), RGB(0, 60, 0)}, {0.0f, 0, RGB(0, 200, 0), RGB(0, 60, 0)}};
  SendMessageW(meter_, KVMXM_SETTAPER, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(taper));
  SendMessageW(meter_, KVMXM_SETCOLOURS, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(band));
  SendMessageW(meter_, KVMXM_SETCHANNELS, 0, 2);
  // The two paints on a still clock, so the hold cannot run out between them.
  PlatManualClock still(0);
  PlatClock* real = Plat_SetClock(&still);
  float high[2] = {1.5f, 0.8f}, low[2] = {0.3f, 0.2f};
  SendMessageW(meter_, KVMXM_SETLEVELS, MAKEWPARAM(1, 2), reinterpret_cast<LPARAM>(high));
  SendMessageW(meter_, KVMXM_SETLEVELS, MAKEWPARAM(1, 2), reinterpret_cast<LPARAM>(low));
  Plat_SetClock(real);
  const auto* m = reinterpret_cast<const tKVMETEREX*>(GetWindowLongPtrW(meter_, GWLP_USERDATA));
  ASSERT_FALSE(m->state & KVMXST_SHAREDCLIP);
  const tKVMETEREXCHANNEL& c1 = m->channels[1];
  ASSERT_GT(c1.peakPosition, c1.levelPosition);
  const int x = 37, peakRow = m->clipHeight + m->scaleLength - c1.peakPosition;
  const std::string lit = "0,200,0", unlit = "0,60,0", red = "255,0,0";
  EXPECT_EQ(Shown(meter_, x, peakRow, lit), lit) << "the held peak";
  EXPECT_EQ(Shown(meter_, x, peakRow - 2, unlit), unlit);
  EXPECT_EQ(Shown(meter_, x, peakRow + 2, unlit), unlit);
  EXPECT_EQ(Shown(meter_, 1, 1, red), red) << "channel 0's clip box";
}

// Item 0 dragged from the centre; Tab selects item 1, Home moves it to the
// left edge.
TEST_P(ControlsOnScreen, ThePlacementItemFollowsADragAndKeys) {
  tKVPLACEITEM second{};
  SendMessageW(place_, KVPM_ADDITEM, 0, 0);
  SendMessageW(place_, KVPM_GETITEM, 1, reinterpret_cast<LPARAM>(&second));
  second.x = 0.5;
  second.y = 0.8;
  SendMessageW(place_, KVPM_SETITEM, 1, reinterpret_cast<LPARAM>(&second));
  SendMessageW(place_, KVPM_REDRAW, 0, 0);
  Pump();
  const POINT from = At(place_, 75, 60);
  Plat_InjectMouseMove(from.x, from.y);
  Plat_InjectMouseButton(0, true);
  Plat_InjectMouseMove(from.x + 15, from.y - 10);
  Plat_InjectMouseMove(from.x + 30, from.y - 20);
  Plat_InjectMouseButton(0, false);
  Pump();
  Plat_InjectKey(VK_TAB, true);
  Plat_InjectKey(VK_TAB, false);
  Plat_InjectKey(VK_HOME, true);
  Plat_InjectKey(VK_HOME, false);
  Pump();
  EXPECT_EQ(SendMessageW(place_, KVPM_GETSELECTED, 0, 0), 1);
  tKVPLACEITEM first{};
  SendMessageW(place_, KVPM_GETITEM, 0, reinterpret_cast<LPARAM>(&first));
  EXPECT_DOUBLE_EQ(first.x, 105.0 / 150);
  EXPECT_DOUBLE_EQ(first.y, 40.0 / 120);
  // Item 0, no longer selected, shows its own olive at its new place; the
  // field shows through where both items were.
  const std::string olive = "127,127,0", field = CtlSdlRgb(GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(Shown(place_, 105, 40, olive), olive);
  EXPECT_EQ(Shown(place_, 75, 60, field), field);
  EXPECT_EQ(Shown(place_, 75, 96, field), field);
}

INSTANTIATE_TEST_SUITE_P(Sdl, ControlsOnScreen, ::testing::Values(kSdl));

}  // namespace
