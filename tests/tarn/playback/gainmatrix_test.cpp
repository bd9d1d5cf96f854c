// The gain matrix ramp: coefficients stepped by forward differences, the
// kernel choice by presence, and the quadratic fit of pan matrices.
#include <gtest/gtest.h>

#include <vector>

#include "playback/gainmatrix.h"

namespace {

// Polynomial 0 is the left gain, 1 the right gain and 2, set by hand where needed, left into
// right. The presence bits decide which of them count.
tKVGAINMATRIXRAMP Diagonal(tKVRAMPPOLY left, tKVRAMPPOLY right, DWORD presence) {
  tKVGAINMATRIXRAMP r{};
  r.presence = presence;
  r.poly[0] = left;
  r.poly[1] = right;
  return r;
}

TEST(GainMatrixRampTest, LineAndQuadraticCoefficientsStepExactly) {
  std::vector<float> ones(2000, 1.0f), out(2000);
  const tKVRAMPPOLY line{1, {1.0, 0.001, 0, 0}};
  const tKVRAMPPOLY square{2, {0, 0, 1.0, 0}};
  tKVGAINMATRIXRAMP r = Diagonal(line, square, KVGMR_LL | KVGMR_RR);
  GainMatrixRamp_Mix(&r, ones.data(), out.data(), 1000, FALSE);
  // Output is interleaved, so 2 * 999 is the left sample of the last frame: 1 + 999 * 0.001. It
  // needs a tolerance because 0.001 has no exact binary form, while the right side's squares 0, 1,
  // 4, 9 step in whole numbers and must be exact.
  EXPECT_NEAR(out[2 * 999], 1.999f, 1e-6);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[3], 1.0f);
  EXPECT_EQ(out[5], 4.0f);
  EXPECT_EQ(out[7], 9.0f);
}

TEST(GainMatrixRampTest, HigherDegreesDropWhenTheirTopTermIsZero) {
  struct Case {
    tKVRAMPPOLY poly;
    LONG kind;
  };
  // The kind is the highest power with a non-zero coefficient plus one, whatever degree is
  // declared: degree 3 with {1, 2, 3, 0} gives 3, and with only the constant left it gives 1.
  const Case cases[] = {
      {{3, {1, 2, 3, 0}}, 3},
      {{3, {1, 0, 0, 0}}, 1},
      {{2, {1, 2, 0, 0}}, 2},
      {{3, {0, 0, 0, 1}}, 4},
  };
  for (const Case& c : cases) {
    tKVRAMPDIFF d;
    RampPoly_ToDifferences(&c.poly, &d);
    EXPECT_EQ(d.kind, c.kind);
  }
}

TEST(GainMatrixRampTest, PresenceDecidesWhatIsWritten) {
  const float src[4] = {1, 2, 3, 4};
  const tKVRAMPPOLY half{0, {0.5, 0, 0, 0}};
  // Nothing present: zeroes without accumulating, leaves the block with.
  float dst[4] = {9, 9, 9, 9};
  tKVGAINMATRIXRAMP none{};
  GainMatrixRamp_Mix(&none, src, dst, 2, TRUE);
  EXPECT_EQ(dst[0], 9.0f);
  GainMatrixRamp_Mix(&none, src, dst, 2, FALSE);
  EXPECT_EQ(dst[3], 0.0f);
  // The right gain only: the left output is stored as zeros.
  float right[4] = {9, 9, 9, 9};
  tKVGAINMATRIXRAMP r = Diagonal({}, half, KVGMR_RR);
  GainMatrixRamp_Mix(&r, src, right, 2, FALSE);
  // The source frames are (1, 2) and (3, 4), so the right side is 0.5 * 2 and 0.5 * 4, and the old
  // 9s on the left are overwritten.
  EXPECT_EQ(right[0], 0.0f);
  EXPECT_EQ(right[1], 1.0f);
  EXPECT_EQ(right[2], 0.0f);
  EXPECT_EQ(right[3], 2.0f);
  // Left into right with both direct gains.
  float cross[4] = {};
  tKVGAINMATRIXRAMP c = Diagonal(half, half, KVGMR_LL | KVGMR_RR | KVGMR_LR);
  c.poly[2] = {0, {2.0, 0, 0, 0}};
  GainMatrixRamp_Mix(&c, src, cross, 2, FALSE);
  EXPECT_EQ(cross[0], 0.5f);
  // Half of the right sample 2 plus twice the left sample 1.
  EXPECT_EQ(cross[1], 1.0f + 2.0f);
}

TEST(PanMatrixFitTest, ThreeSamplesGiveTheQuadraticThroughThem) {
  const double t[3] = {0, 50, 100};
  float m[3][4] = {};
  for (int i = 0; i < 3; ++i) {
    const double x = t[i];
    // The samples are 0.25, 0.5 and 0.25 at 0, 50 and 100, a parabola the fit must recover.
    m[i][0] = static_cast<float>(0.25 + 0.01 * x - 0.0001 * x * x);
    m[i][1] = 0.5f;
  }
  tKVGAINMATRIXRAMP r;
  PanMatrix_FitQuadratic(t, m, &r);
  // The two cross columns stay zero in every sample, so their bits must not be set.
  EXPECT_EQ(r.presence, KVGMR_LL | KVGMR_RR);
  EXPECT_NEAR(r.poly[0].c[0], 0.25, 1e-6);
  EXPECT_NEAR(r.poly[0].c[1], 0.01, 1e-7);
  EXPECT_NEAR(r.poly[0].c[2], -0.0001, 1e-9);
  EXPECT_NEAR(r.poly[1].c[0], 0.5, 1e-7);
  EXPECT_NEAR(r.poly[1].c[2], 0.0, 1e-9);
}

TEST(PanMatrixFitTest, AOneFramePieceIsALineOrAConstant) {
  float m[3][4] = {{0.2f, 0, 0, 0}, {0.2f, 0, 0, 0}, {0.6f, 0, 0, 0}};
  // With two equal times a quadratic would divide by zero, so the fit falls back to the line from
  // 0.2 at 0 to 0.6 at 1, slope 0.4.
  const double oneFrame[3] = {0, 0, 1};  // start and middle coincide
  tKVGAINMATRIXRAMP r;
  PanMatrix_FitQuadratic(oneFrame, m, &r);
  EXPECT_EQ(r.poly[0].degree, 1);
  EXPECT_NEAR(r.poly[0].c[1], 0.4, 1e-6);
  EXPECT_EQ(r.presence, KVGMR_LL);
  // With no time between the samples there is no slope either; the first sample, 0.2, becomes the
  // constant.
  const double same[3] = {0, 0, 0};
  PanMatrix_FitQuadratic(same, m, &r);
  EXPECT_EQ(r.poly[0].degree, 0);
  EXPECT_FLOAT_EQ(static_cast<float>(r.poly[0].c[0]), 0.2f);
}

}  // namespace
