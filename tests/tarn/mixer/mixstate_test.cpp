// Mix state: gains in tenths of a dB, the pan control's speaker flags, and
// the track setters' undo steps (folding, keyframes at the cursor, refusals).
#include "mixer/mixstate.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "tests/tarn/mixer/mixstate_fixture.h"

namespace {

// Checks the gain and speaker-flag conversions first, as plain functions, and then the track
// setters on a real project through MixStateTest. The gain tests compare fixed values, an
// independent calculation in Python and a round trip over every fader position. The setter tests
// change a track, count the undo steps made and walk them back and forth to see which values each
// step holds.
TEST(MixStateGain, TenthsOfADecibelMatchTwentyLogTen) {
  // Worked example: 0.5 gives -60.206, the nudge makes it -60.306, and truncation leaves -60. The
  // nudge also keeps a result such as 119.9999999 from dropping to 119. It is too small to lift
  // 0.999, at about -0.087, to a whole tenth.
  struct Case {
    double gain;
    LONG floor;
    LONG tenths;
  } cases[] = {
      // 200·log10(gain), nudged by 0.1 away from zero and truncated.
      {0.5, -600, -60},   {2.0, -600, 60},      {0.25, -600, -120},  {10.0, -600, 200},
      {3.981071705534973, -600, 120},           {0.999, -600, 0},    {1.001, -600, 0},
      {1.0, -600, 0},     {1e-3, -600, -600},   {1e-7, -600, -600},  {1e-7, -720, -720},
      // Silence and gains that are no level at all give the floor.
      {0.0, -600, -600},  {-0.5, -600, -600},   {-INFINITY, -720, -720},
      {std::numeric_limits<double>::quiet_NaN(), -720, -720},
  };
  for (const Case& c : cases) EXPECT_EQ(Gain_ToDbTenths(c.gain, c.floor), c.tenths) << c.gain;
  EXPECT_EQ(Gain_ToDbTenths(INFINITY, -600), Gain_ToDbTenths(DBL_MAX, -600));
  // Infinity is read as the largest double, whose 200·log10 is about 61,651, so it must not wrap
  // or fall to the floor.
  EXPECT_GT(Gain_ToDbTenths(INFINITY, -600), 60000);
}

// A sweep of gains from far below the floor to +40 dB, each read by Python:
// 200·log10 nudged by 0.1 away from zero, truncated, held at the floor.
TEST(MixStateGain, ASweepOfGainsMatchesPython) {
  std::string gains;
  std::vector<double> sweep;
  // The exponent runs from -4 to 1.96, which is -800 to 392 tenths in steps of 2.98. The low end
  // lies under both floors, so the clamp is tested too. No gain is zero or negative, because
  // math.log10 would raise on it.
  for (int i = 0; i <= 400; ++i) sweep.push_back(std::pow(10.0, -4.0 + i * 0.0149));
  for (double g : {0.5, 1.0, 2.0, 0.0316227766, 0.99999}) sweep.push_back(g);
  char text[40];
  for (double g : sweep) {
    // Seventeen significant digits bring a double back exactly, so Python works on the same gain.
    std::snprintf(text, sizeof text, "%.17g ", g);
    gains += text;
  }
  tarn_test::TempDir dir;
  tarn_test::WriteFile(dir.file("tenths.py"),
                       "import math,sys\n"
                       "for g in sys.argv[2:]:\n"
                       "  g=float(g); fl=int(sys.argv[1])\n"
                       "  if g==1.0: print(0); continue\n"
                       "  d=200*math.log10(g)\n"
                       "  print(int(d+0.1) if g>1.0 else max(fl,int(d-0.1)))\n");
  for (LONG floor : {LONG(-600), LONG(-720)}) {
    std::string out;
    // The script path is quoted, but the gains are left bare so that the shell splits them into
    // separate arguments after the floor.
    const std::string cmd = tarn_test::PythonCommand() + " '" + dir.file("tenths.py") + "' " + std::to_string(floor) + " " + gains;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
      char line[64];
      while (std::fgets(line, sizeof line, pipe)) out += line;
      pclose(pipe);
    }
    std::istringstream python(out);
    for (double g : sweep) {
      LONG want = 0;
      // If Python did not start or stopped early, the output runs out here and the test fails
      // instead of passing with nothing compared.
      ASSERT_TRUE(python >> want) << "Python gave no answer for " << g;
      EXPECT_EQ(Gain_ToDbTenths(g, floor), want) << g << " floor " << floor;
    }
  }
}

TEST(MixStateGain, FromTenthsAndBackIsTheSamePosition) {
  EXPECT_EQ(Gain_FromDbTenths(0, -600), 1.0);
  // At the floor and below, the gain is exactly zero, not the 0.001 that -60 dB would give. One
  // tenth above it the formula applies: 10^(-599/200) is about 0.0010116.
  EXPECT_EQ(Gain_FromDbTenths(-600, -600), 0.0);
  EXPECT_EQ(Gain_FromDbTenths(-700, -600), 0.0);
  EXPECT_NEAR(Gain_FromDbTenths(-599, -600), 0.0010116, 1e-6);
  EXPECT_NEAR(Gain_FromDbTenths(-60, -720), std::pow(10.0, -0.3), 1e-12);
  // Each whole tenth must survive the trip, or a fader would creep when its own value is read
  // back. The floor passes through a gain of 0.0 and returns as the floor.
  for (LONG floor : {KVLEVEL_HEADERFLOOR, KVLEVEL_STRIPFLOOR})
    for (LONG t = floor; t <= KVLEVEL_CEILING; ++t) ASSERT_EQ(Gain_ToDbTenths(Gain_FromDbTenths(t, floor), floor), t);
}

TEST(MixStatePan, SpeakerFlagsMapBothWays) {
  // The speakers the pan control knows: every combination comes back.
  const DWORD known[] = {0x1, 0x2, 0x4, 0x10, 0x20, 0x100, 0x200, 0x400};
  // Each bit of combo picks one entry of known, so 256 rounds cover all subsets of the eight
  // speakers.
  for (DWORD combo = 0; combo < 256; ++combo) {
    DWORD mask = 0;
    for (int b = 0; b < 8; ++b)
      if (combo & (1u << b)) mask |= known[b];
    ASSERT_EQ(SurroundPan_MapModeBits(SurroundPan_MapStyleBits(mask)), mask) << std::hex << mask;
  }
  EXPECT_EQ(SurroundPan_MapStyleBits(KVSPEAKER_LFE), 0u);
  // 0x3F loses its LFE bit, 0x08, and the five speakers left become the five bits of 0x57.
  EXPECT_EQ(SurroundPan_MapStyleBits(0x3Fu), 0x57u);
  EXPECT_EQ(SurroundPan_MapStyleBits(KVSPEAKER_UNKNOWNLAYOUT), 0u);
  const DWORD channelMasks[][2] = {{2, 0x3}, {4, 0x33}, {6, 0x3F}, {0, KVSPEAKER_UNKNOWNLAYOUT},
                                   {5, KVSPEAKER_UNKNOWNLAYOUT}, {8, KVSPEAKER_UNKNOWNLAYOUT},
                                   {9, KVSPEAKER_UNKNOWNLAYOUT}};
  for (const auto& c : channelMasks) EXPECT_EQ(SurroundPan_ChannelMask(c[0]), c[1]) << c[0];
}

TEST_F(MixStateTest, PositionDragsFoldIntoOneStepPerTrackRun) {
  tKVTRACK* a = Track(u"A");
  tKVTRACK* b = Track(u"B");
  // Zeroed by hand, so the first setter call asks for the position already there and must make no
  // step.
  a->mixer.mix[0] = a->mixer.mix[1] = 0.0f;
  Track_SetSurroundPosition(a, 0.0f, 0.0f);  // what it shows already
  EXPECT_EQ(Steps(), 0u);
  Track_SetSurroundPosition(a, 0.1f, 0.2f);
  Track_SetSurroundPosition(a, 0.3f, 0.4f);
  Track_SetSurroundPosition(a, 0.5f, 0.6f);
  EXPECT_EQ(Steps(), 1u);
  EXPECT_EQ(NewestKind(), 101u);
  Track_SetSurroundPosition(b, 0.5f, 0.5f);
  // The newest step now belongs to b, so this change to a cannot join a's earlier run and opens a
  // third step.
  Track_SetSurroundPosition(a, 0.7f, 0.7f);
  EXPECT_EQ(Steps(), 3u);
  EXPECT_NE(Dirty() & KVDIRTY_MIXSTATE, 0u);
  Move(true);
  // Undo returns to the end of the first run, 0.5, not to 0.1 or 0.3, which were folded away.
  EXPECT_FLOAT_EQ(a->mixer.mix[0], 0.5f);
  Move(true);
  Move(true);
  EXPECT_FLOAT_EQ(a->mixer.mix[0], 0.0f);
  EXPECT_FLOAT_EQ(a->mixer.mix[1], 0.0f);
  EXPECT_FLOAT_EQ(b->mixer.mix[0], 0.0f);
  Move(false);
  EXPECT_FLOAT_EQ(a->mixer.mix[0], 0.5f);
  EXPECT_FLOAT_EQ(a->mixer.mix[1], 0.6f);
}

TEST_F(MixStateTest, FirstKeyframedChangeAddsAKeyframeAtTheCursor) {
  tKVTRACK* t = Track(u"Keys");
  AddKeyframes(&t->envelopes, {0, 1000}, 0.5f, 0.0f);
  // Between the two keyframes, so the cursor has none of its own yet.
  view->cursor = 500;
  Track_SetSurroundPosition(t, 0.25f, 0.1f);
  EXPECT_EQ(Steps(), 2u);  // "Add Keyframe", then the position
  EXPECT_EQ(NewestKind(), 101u);
  // The point is added to all three envelopes at once, though only x and y were changed.
  for (DWORD id : {KVENV_PAN, KVENV_FRONTREAR, KVENV_CENTRE}) EXPECT_EQ(Points(&t->envelopes, id), 3) << id;
  tKVENVELOPE* x = EnvEdit_FindEnvelope(&t->envelopes, KVENV_PAN);
  EXPECT_FLOAT_EQ(static_cast<tKVENVPOINT*>(x->points->items)[1].value, -0.25f);  // held reversed
  SurroundPanState s{};
  Track_GetSurroundPanState(t, &s, 500);
  EXPECT_NEAR(s.x, 0.25f, 1e-4);
  EXPECT_NEAR(s.y, 0.1f, 1e-4);
  EXPECT_NE(view->aux & KVTVA_REPAINT, 0u);
  // Later changes at the same cursor only move that keyframe.
  Track_SetSurroundPosition(t, -0.5f, 0.1f);
  EXPECT_EQ(Steps(), 2u);
  EXPECT_EQ(Points(&t->envelopes, KVENV_PAN), 3);
  Move(true);
  Move(true);
  EXPECT_EQ(Points(&t->envelopes, KVENV_PAN), 2);
  x = EnvEdit_FindEnvelope(&t->envelopes, KVENV_PAN);
  // With the added keyframe gone, index 1 is the one at tick 1000 again, holding the starting x of
  // 0.5 reversed. The undone keyframe held +0.5, so the sign tells them apart.
  EXPECT_FLOAT_EQ(static_cast<tKVENVPOINT*>(x->points->items)[1].value, -0.5f);
  // Redo brings the keyframe back, then its position.
  Move(false);
  EXPECT_EQ(Points(&t->envelopes, KVENV_PAN), 3);
  Move(false);
  Track_GetSurroundPanState(t, &s, 500);
  EXPECT_NEAR(s.x, -0.5f, 1e-4);
  EXPECT_NEAR(s.y, 0.1f, 1e-4);
  EXPECT_EQ(Steps(), 2u);
}

TEST_F(MixStateTest, SpeakerMutesKeepLfeAndCenterAndSmoothnessFold) {
  tKVTRACK* t = Track(u"Mask");
  // In these rows the result is the requested mask plus the LFE bit, 0x08, if it was set before.
  // So 0x3F asked for 0x37 stays 0x3F and makes no step, while 0x07 becomes 0x0F. LFE can still be
  // switched on, as the second row shows. Mask changes do not fold: the last three rows make a
  // step each.
  struct Case {
    DWORD before, requested, after;
    DWORD steps;
  } cases[] = {{0x3F, 0x37, 0x3F, 0}, {0x37, 0x3F, 0x3F, 1}, {0x3F, 0x07, 0x0F, 1}, {0x08, 0x03, 0x0B, 1}};
  for (const Case& c : cases) {
    t->mixer.speakerWord = c.before;
    const DWORD steps = Steps();
    Track_SetSpeakerMask(t, c.requested);
    EXPECT_EQ(t->mixer.speakerWord, c.after) << std::hex << c.before << " " << c.requested;
    EXPECT_EQ(Steps() - steps, c.steps);
  }
  EXPECT_TRUE(Track_HasSurroundPan(t));
  t->mixer.speakerWord = KVSPEAKER_LFE;
  EXPECT_FALSE(Track_HasSurroundPan(t));
  EXPECT_FALSE(TrackRow_ShowsSurroundKeys(t));

  // The mask cases above left steps behind, so the counts below are relative to this one.
  const DWORD steps = Steps();
  Track_SetSurroundCenter(t, 0.5f);
  Track_SetSurroundCenter(t, 0.25f);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_FLOAT_EQ(t->mixer.mix[2], 0.25f);
  // Without a smoothness envelope nothing changes.
  Track_SetSurroundSmoothness(t, 0.5f);
  EXPECT_EQ(Steps(), steps + 1);
}

TEST_F(MixStateTest, AChangeWhoseStepCannotOpenIsNotMade) {
  tKVTRACK* t = Track(u"Refused");
  t->mixer.speakerWord = 0x3F;
  t->mixer.mix[0] = t->mixer.mix[2] = 0.0f;
  // A step left open elsewhere: the next one cannot begin.
  j->undo.open = 1;
  Track_SetSurroundPosition(t, 0.9f, 0.9f);
  Track_SetSpeakerMask(t, 0x3);
  Track_SetSurroundCenter(t, 0.1f);
  j->undo.open = 0;
  EXPECT_FLOAT_EQ(t->mixer.mix[0], 0.0f);
  EXPECT_EQ(t->mixer.speakerWord, 0x3Fu);
  EXPECT_FLOAT_EQ(t->mixer.mix[2], 0.0f);
  // The refused steps must leave no nesting behind, or later steps would be taken as part of an
  // outer one.
  EXPECT_EQ(j->depth, 0);
}

}  // namespace
