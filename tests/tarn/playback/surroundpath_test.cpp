// Surround pan keyframes: the smooth path through envelopes 1 (the room's
// x with its sign reversed), 2 (y) and 30 (smoothness), its clamp where the
// curve overshoots the room, and the surround pan-envelope mix that follows
// the path while the centre keeps its own level.
#include <gtest/gtest.h>

#include <vector>

#include "mix_fixture.h"
#include "playback/envmix.h"
#include "playback/panlaw.h"
#include "playback/surroundpath.h"

namespace {

class SurroundPathTest : public tarn_test::MixTest {};

TEST_F(SurroundPathTest, ThePathRunsThroughTheKeyframesAndStaysInTheRoom) {
  // Three keyframes: x 1, -1, -1 (held as -1, 1, 1) and y 0, 1, -1. The
  // spline overshoots past both walls between them; the expected values
  // come from the same construction worked in double precision outside.
  tKVENVELOPE* xs = AddEnvelope(KVENV_PAN, {{0, -1.0f, 1}, {960, 1.0f, 1}, {1920, 1.0f, 1}});
  tKVENVELOPE* ys = AddEnvelope(KVENV_FRONTREAR, {{0, 0.0f, 1}, {960, 1.0f, 1}, {1920, -1.0f, 1}});
  tKVENVELOPE* smooth = AddEnvelope(KVENV_CENTRE, {{0, 1.0f, 1}, {960, 1.0f, 1}, {1920, 1.0f, 1}});
  struct Case {
    LONGLONG tick;
    float x, y;
  };
  const Case cases[] = {
      {0, 1.0f, 0.0f},
      {480, 0.2347871f, 0.6451064f},
      {960, -1.0f, 1.0f},
      {840, -0.7343036f, 1.0f},   // y would be 1.068
      {1260, -1.0f, 0.3646692f},  // x would be -1.277
      {5000, -1.0f, -1.0f},       // after the last keyframe
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    float x = 9, y = 9, s = 9;
    ASSERT_EQ(SurroundPath_Evaluate(xs, ys, smooth, &x, &y, &s, c.tick), S_OK);
    EXPECT_NEAR(x, c.x, 1e-6);
    EXPECT_NEAR(y, c.y, 1e-6);
    EXPECT_NEAR(s, 1.0f, 1e-6);
  }
  // The set form finds the same envelopes; null outs are skipped.
  float y = 0;
  ASSERT_EQ(SurroundKeys_EvaluateAt(&track->envelopes, nullptr, &y, nullptr, 480), S_OK);
  EXPECT_NEAR(y, 0.6451064f, 1e-6);
  EXPECT_TRUE(SurroundKeys_HasPath(&track->envelopes));
  EXPECT_EQ(SurroundKeys_Count(&track->envelopes), 3);
}

TEST_F(SurroundPathTest, KeyframeCurvesShapeTheirSegment) {
  // A hold keyframe keeps its position until the next one.
  tKVENVELOPE* xs = AddEnvelope(KVENV_PAN, {{0, -1.0f, KVENVCURVE_HOLD}, {960, 1.0f, 1}});
  tKVENVELOPE* ys = AddEnvelope(KVENV_FRONTREAR, {{0, 0.0f, 1}, {960, 0.0f, 1}});
  tKVENVELOPE* smooth = AddEnvelope(KVENV_CENTRE, {{0, 1.0f, 1}, {960, 1.0f, 1}});
  float x = 0;
  ASSERT_EQ(SurroundPath_Evaluate(xs, ys, smooth, &x, nullptr, nullptr, 959), S_OK);
  EXPECT_EQ(x, 1.0f);
  ASSERT_EQ(SurroundPath_Evaluate(xs, ys, smooth, &x, nullptr, nullptr, 960), S_OK);
  EXPECT_EQ(x, -1.0f);
  const struct {
    LONG curve;
    double at, value;
  } shapes[] = {{KVENVCURVE_LINEAR, 0.25, 0.25},  {KVENVCURVE_HOLD, 0.5, 0.0},   {KVENVCURVE_HOLD, 1.0, 1.0},
                {KVENVCURVE_FAST, 0.5, 0.25},     {KVENVCURVE_SLOW, 0.5, 0.75},  {KVENVCURVE_SMOOTH, 0.25, 0.15625},
                {KVENVCURVE_SHARP, 0.5, 0.5},     {KVENVCURVE_SHARP, 0.25, 0.4375}, {7, 0.3, 0.3}};
  for (const auto& s : shapes) EXPECT_DOUBLE_EQ(SurroundKeys_Shape(s.curve, s.at), s.value) << s.curve;
}

TEST_F(SurroundPathTest, MissingOrShortEnvelopes) {
  tKVENVELOPE* xs = AddEnvelope(KVENV_PAN, {{0, -0.5f, 1}, {960, 0.5f, 1}, {1920, 0.5f, 1}});
  float x = 7, y = 7, s = 7;
  EXPECT_EQ(SurroundPath_Evaluate(xs, nullptr, xs, &x, &y, &s, 0), static_cast<HRESULT>(0x8000FFFF));
  EXPECT_EQ(SurroundKeys_EvaluateAt(&track->envelopes, &x, &y, &s, 0), static_cast<HRESULT>(0x8000FFFF));
  EXPECT_EQ(x, 7.0f);
  EXPECT_EQ(y, 7.0f);
  EXPECT_TRUE(SurroundKeys_Exist(&track->envelopes));
  // Partners with fewer points than the keyframes give their own value at
  // the keyframes instead of being read past their end.
  tKVENVELOPE* ys = AddEnvelope(KVENV_FRONTREAR, {{0, 0.5f, 1}});
  tKVENVELOPE* smooth = AddEnvelope(KVENV_CENTRE, {{0, 1.0f, 1}});
  ASSERT_EQ(SurroundPath_Evaluate(xs, ys, smooth, &x, &y, &s, 1500), S_OK);
  EXPECT_EQ(y, 0.5f);
  EXPECT_EQ(s, 1.0f);
  EXPECT_EQ(x, -0.5f);
  // No keyframes at all: nothing to evaluate.
  EXPECT_EQ(SurroundKeys_Count(nullptr), 0);
  EXPECT_FALSE(SurroundKeys_Exist(nullptr));
}

TEST_F(SurroundPathTest, TheEngineFormMovesWithIncompleteKeyframes) {
  // A pan envelope alone (a bus's, or a stereo project's made surround)
  // still pans: front/back stands in the middle.
  tKVENVELOPE* xs = AddEnvelope(KVENV_PAN, {{0, 1.0f, 1}, {960, -1.0f, 1}});
  float x = 7, y = 7;
  ASSERT_EQ(SurroundPan_Evaluate(xs, nullptr, nullptr, 0, &x, &y, nullptr), S_OK);
  EXPECT_EQ(x, -1.0f);
  EXPECT_EQ(y, 0.0f);
  ASSERT_EQ(SurroundPan_Evaluate(xs, nullptr, nullptr, 480, &x, &y, nullptr), S_OK);
  EXPECT_NEAR(x, 0.0f, 1e-6);  // round ends meet in the middle
  // Front/back without keyframes follows its own curve; x keeps its value.
  tKVENVELOPE* ys = AddEnvelope(KVENV_FRONTREAR, {{0, 0.0f, 1}, {960, 1.0f, 1}});
  x = 7;
  EXPECT_EQ(SurroundPan_Evaluate(nullptr, ys, nullptr, 480, &x, &y, nullptr), S_FALSE);
  EXPECT_EQ(x, 7.0f);
  EXPECT_FLOAT_EQ(y, 0.5f);
}

TEST_F(SurroundPathTest, ThePanEnvelopeMixFollowsTheRoomPositionAndKeepsTheCentreLevel) {
  // Keyframes that hold x = 0.5, y = -0.25 with a smoothness of 0.2 mix as
  // the static pan at that position with the window's own centre level.
  FillBuffer(256);
  AddEnvelope(KVENV_PAN, {{0, -0.5f, 1}});
  AddEnvelope(KVENV_FRONTREAR, {{0, -0.25f, 1}});
  AddEnvelope(KVENV_CENTRE, {{0, 0.2f, 1}});
  tKVSOURCEWINDOW w{};
  w.track = track;
  w.format = &format;
  w.wanted = 256;
  w.gainLeft = w.gainRight = 0.8f;
  w.centre = 0.7f;
  w.channelFlags = 0x3F;
  w.timeScale = 1.0;
  w.panEnv = EnvEdit_FindEnvelope(&track->envelopes, KVENV_PAN);
  w.frontRearEnv = EnvEdit_FindEnvelope(&track->envelopes, KVENV_FRONTREAR);
  w.centreEnv = EnvEdit_FindEnvelope(&track->envelopes, KVENV_CENTRE);
  for (DWORD panType : {KVPAN_CONSTANTPOWER, KVPAN_ADDCHANNELS, KVPAN_BALANCE3}) {
    for (DWORD mask : {KVSPK_FRONTPAIR, KVSPK_REARPAIR, KVSPK_CENTREPAIR}) {
      SCOPED_TRACE(testing::Message() << "type " << panType << " mask " << mask);
      w.panType = panType;
      std::vector<float> byPath(512), byStatic(512), scratch(512);
      ASSERT_EQ(MixKernel_PanEnv(&w, byPath.data(), scratch.data(), FALSE, mask), 256);
      tKVSOURCEWINDOW still = w;
      still.pan = 0.5f;
      still.frontRear = -0.25f;
      ASSERT_EQ(MixKernel_StaticPan(&still, byStatic.data(), scratch.data(), FALSE, mask), 256);
      for (size_t i = 0; i < byPath.size(); ++i) ASSERT_NEAR(byPath[i], byStatic[i], 1e-5) << i;
    }
  }
}

}  // namespace
