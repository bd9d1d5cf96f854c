// Pan laws: the five laws at hard left, centre and hard right for a stereo
// output and the pairs of a 5.1 mixer, speaker enables, and the solvers.
#include <gtest/gtest.h>

#include <cmath>

#include "playback/panlaw.h"

namespace {

// Checks the four-entry matrix that PanLaw_Matrix builds from a gain record, and the solvers that
// go the other way, from a level ratio to a position. Gains makes the record, and the tests
// compare the matrix entries with expected numbers for a given law, pan and speaker mask. The
// solver test feeds the solved pan back through PanLaw_Matrix, so the two have to agree.
constexpr float kMinus3 = 0.70794578f;  // 10^(-3/20)
constexpr float kMinus6 = 0.50118723f;
// Kept apart from kMinus3: the two differ by about 0.0008, which on a gain of 0.5 is 0.0004, far
// outside the 2e-6 tolerance below.
constexpr float kRoot = 0.70710678f;

// The left and right gains differ so that swapped channels change the result. The default mask
// sets the six low speaker bits, so no 5.1 speaker is muted.
tKVGAINREC Gains(float pan, float frontRear = 0.0f, float centre = 0.0f, DWORD speakers = 0x3F) {
  tKVGAINREC g{};
  g.gainLeft = 0.5f;
  g.gainRight = 0.8f;
  g.pan = pan;
  g.frontRear = frontRear;
  g.centre = centre;
  g.speakers = speakers;
  return g;
}

TEST(PanLawTest, FiveLawsAtLeftCentreAndRightPerPair) {
  struct Case {
    DWORD type;
    DWORD mask;
    float pan;
    float want[4];  // LL RR LR RL
  };
  // In the front and rear pair rows, front/rear at 0 multiplies in the law's own centre factor as
  // well: constant power at pan 0 gives 0.5 * 0.7071 * 0.7071 = 0.25. Add-channels loses nothing
  // at its centre.
  const Case cases[] = {
      // Stereo.
      {KVPAN_ADDCHANNELS, 0, -1, {0.5f, 0, 0, 0.5f}},
      {KVPAN_ADDCHANNELS, 0, 0, {0.5f, 0.8f, 0, 0}},
      {KVPAN_ADDCHANNELS, 0, 1, {0, 0.8f, 0.8f, 0}},
      {KVPAN_CONSTANTPOWER, 0, -1, {0.5f, 0, 0, 0}},
      {KVPAN_CONSTANTPOWER, 0, 0, {0.5f * kRoot, 0.8f * kRoot, 0, 0}},
      {KVPAN_CONSTANTPOWER, 0, 1, {0, 0.8f, 0, 0}},
      {KVPAN_BALANCE0, 0, -1, {0.5f, 0, 0, 0}},
      {KVPAN_BALANCE0, 0, 0, {0.5f, 0.8f, 0, 0}},
      {KVPAN_BALANCE0, 0, 1, {0, 0.8f, 0, 0}},
      {KVPAN_BALANCE3, 0, -1, {0.5f, 0, 0, 0}},
      {KVPAN_BALANCE3, 0, 0, {0.5f * kMinus3, 0.8f * kMinus3, 0, 0}},
      {KVPAN_BALANCE3, 0, 1, {0, 0.8f, 0, 0}},
      {KVPAN_BALANCE6, 0, -1, {0.5f, 0, 0, 0}},
      {KVPAN_BALANCE6, 0, 0, {0.5f * kMinus6, 0.8f * kMinus6, 0, 0}},
      {KVPAN_BALANCE6, 0, 1, {0, 0.8f, 0, 0}},
      // Front pair, front/rear at 0.
      {KVPAN_ADDCHANNELS, KVSPK_FRONTPAIR, -1, {0.5f, 0, 0, 0.5f}},
      {KVPAN_CONSTANTPOWER, KVSPK_FRONTPAIR, -1, {0.5f * kRoot, 0, 0, 0}},
      {KVPAN_CONSTANTPOWER, KVSPK_FRONTPAIR, 0, {0.25f, 0.4f, 0, 0}},
      {KVPAN_BALANCE6, KVSPK_FRONTPAIR, 0, {0.5f * kMinus6 * kMinus6, 0.8f * kMinus6 * kMinus6, 0, 0}},
      // Rear pair.
      {KVPAN_ADDCHANNELS, KVSPK_REARPAIR, 1, {0, 0.8f, 0.8f, 0}},
      {KVPAN_CONSTANTPOWER, KVSPK_REARPAIR, 1, {0, 0.8f * kRoot, 0, 0}},
      {KVPAN_BALANCE3, KVSPK_REARPAIR, 0, {0.5f * kMinus3 * kMinus3, 0.8f * kMinus3 * kMinus3, 0, 0}},
      {KVPAN_BALANCE3, KVSPK_REARPAIR, -1, {0.5f * kMinus3, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const tKVGAINREC g = Gains(c.pan);
    // No expected entry is -9, so one that PanLaw_Matrix leaves unwritten shows up as a mismatch.
    float m[4] = {-9, -9, -9, -9};
    ASSERT_EQ(PanLaw_Matrix(&g, m, c.type, c.mask), S_OK);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(m[k], c.want[k], 2e-6) << "type " << c.type << " mask " << c.mask << " pan " << c.pan << " k " << k;
    }
  }
}

TEST(PanLawTest, CentrePairAndSpeakerEnables) {
  // Centre level 1 at the centre: half the left gain into the centre, half
  // the right into the LFE.
  tKVGAINREC g = Gains(0.0f, 0.0f, 1.0f);
  float m[4];
  PanLaw_Matrix(&g, m, KVPAN_ADDCHANNELS, KVSPK_CENTREPAIR);
  EXPECT_FLOAT_EQ(m[KVMTX_LL], 0.25f);
  EXPECT_FLOAT_EQ(m[KVMTX_RL], 0.25f);
  EXPECT_FLOAT_EQ(m[KVMTX_RR], 0.4f);
  // The LFE is the right output of this pair, so disabling it has to clear both entries that feed
  // it, RR and LR.
  g.speakers = 0x3F & ~KVSPK_LFE;
  PanLaw_Matrix(&g, m, KVPAN_CONSTANTPOWER, KVSPK_CENTREPAIR);
  EXPECT_EQ(m[KVMTX_RR], 0.0f);
  EXPECT_EQ(m[KVMTX_LR], 0.0f);
  EXPECT_GT(m[KVMTX_LL], 0.0f);
  g = Gains(0.0f, 0.0f, 0.0f, 0x3F & ~KVSPK_FRONTLEFT);
  PanLaw_Matrix(&g, m, KVPAN_BALANCE0, KVSPK_FRONTPAIR);
  EXPECT_EQ(m[KVMTX_LL], 0.0f);
  EXPECT_GT(m[KVMTX_RR], 0.0f);
  // Unknown law types leave the matrix as it was.
  float untouched[4] = {7, 7, 7, 7};
  PanLaw_Matrix(&g, untouched, 9, 0);
  EXPECT_EQ(untouched[0], 7.0f);
}

TEST(PanLawTest, SolversFindTheLevelRatio) {
  for (DWORD type : {KVPAN_CONSTANTPOWER, KVPAN_BALANCE3}) {
    for (double db : {6.0, 0.0, -6.0}) {
      double pan = 9;
      ASSERT_EQ(PanLaw_SolvePan(type, db, 0.0, &pan), S_OK);
      tKVGAINREC g = Gains(static_cast<float>(pan), 0.0f, 0.0f, 0xFFFFFFF7u);
      g.gainLeft = g.gainRight = 1.0f;
      float m[4];
      PanLaw_Matrix(&g, m, type, KVSPK_REARPAIR);
      // Divides what reaches the left output by what reaches the right. For 6 dB the target is
      // 10^(6/20) = 1.995; the tolerance is relative, so about 1.973 to 2.017 passes.
      const double ratio = (m[KVMTX_LL] + m[KVMTX_RL]) / (m[KVMTX_RR] + m[KVMTX_LR]);
      EXPECT_NEAR(ratio / std::pow(10.0, db / 20.0), 1.0, 0.011) << type << " " << db;
    }
  }
  double y = 9;
  EXPECT_EQ(PanLaw_SolveFrontRear(KVPAN_CONSTANTPOWER, 0.0, 0.0, &y), S_OK);
  EXPECT_NEAR(y, 0.0, 0.05);
  EXPECT_EQ(PanLaw_SolveOther(0, 0, 0, 0, 0, 0, 0, 0, 0, 0), E_FAIL);
}

}  // namespace
