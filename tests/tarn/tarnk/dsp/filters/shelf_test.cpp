// Shelf and band-pass coefficient designs.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnk/dsp/filters/shelf.h"

namespace {

// Compares filter coefficients with closed-form values. The designers take a frequency as a
// fraction of the sample rate, a gain in dB and a q, and the tests read back the fields they
// wrote. KvIIR_FindLowPassCoeffs is checked by formula first and then supplies the reference for
// the high-shelf cut.
constexpr double kPi = 3.14159265358979323846;

TEST(ShelfDesign, PolePair) {
  // The 9s show that slot 0 is cleared, and the 7 that slot 5 is left alone.
  double rec[6] = {9, 9, 9, 9, 9, 7};
  KvIIR_FindLowPassCoeffs(rec, 0.1, 0.5);
  const double r = std::exp(-kPi * 0.1 / 0.5);
  EXPECT_EQ(0.0, rec[0]);
  EXPECT_DOUBLE_EQ(2 * r * std::cos(2 * kPi * 0.1), rec[2]);
  EXPECT_DOUBLE_EQ(r * r, rec[3]);
  EXPECT_DOUBLE_EQ(1 - rec[2] + rec[3], rec[4]);
  EXPECT_EQ(7.0, rec[5]);  // untouched
  // Unity gain at 0 Hz: a constant input settles at itself.
  double y1 = 0, y2 = 0, y = 0;
  // The pole radius is exp(-0.628), about 0.53, so the start-up transient is gone long before step
  // 2000.
  for (int i = 0; i < 2000; ++i) { y = rec[4] * 1.0 + rec[2] * y1 - rec[3] * y2; y2 = y1; y1 = y; }
  EXPECT_NEAR(1.0, y, 1e-9);
}

TEST(ShelfDesign, HighShelves) {
  const struct { double hz, db; } boost[] = {{1000, -1}, {500, -0.5}};
  for (const auto& b : boost) {
    tKVIIR_SHELF_COEFFS c{};
    const tKVIIR_FIND_COEFFS in{b.hz / 44100.0, 6.0, 0.7};
    KvIIR_FindHiShelfBoostCoeffs(&c, &in);
    EXPECT_NEAR(std::pow(10.0, b.db * 0.05), c.highFreqGain, 1e-12) << b.hz;
    EXPECT_EQ(1.0, c.lowPassGain);
    // Only half the dB goes into the amount: 10^0.15 - 1 is about 0.41.
    EXPECT_NEAR(std::pow(10.0, 6.0 * 0.025) - 1.0, c.shelfAmount, 1e-12);
  }
  tKVIIR_SHELF_COEFFS cut{};
  tKVIIR_FIND_COEFFS in{0.125, -30.0, 0.3};
  KvIIR_FindHiShelfCutCoeffs(&cut, &in);
  EXPECT_EQ(1.0, cut.level);
  // Exactly -1, where the boost formula would give about -0.82 for -30 dB.
  EXPECT_EQ(-1.0, cut.shelfAmount);
  double expect[5];
  // The cut moves the corner by a factor that depends on frequency: 0.125 * 0.4 = 0.05 here,
  // 0.0001 * 1.6 = 0.00016 below.
  KvIIR_FindLowPassCoeffs(expect, 0.05, 0.3);
  EXPECT_DOUBLE_EQ(expect[2], cut.c1);
  in.frequency = 0.0001;
  KvIIR_FindHiShelfCutCoeffs(&cut, &in);
  KvIIR_FindLowPassCoeffs(expect, 0.00016, 0.3);
  EXPECT_DOUBLE_EQ(expect[2], cut.c1);
}

TEST(ShelfDesign, LowShelves) {
  tKVIIR_SHELF_COEFFS c{};
  c.highFreqGain = 5.0;
  const tKVIIR_FIND_COEFFS cut{0.05, -25.0, 0.5};
  KvIIR_FindLowShelfCutCoeffs(&c, &cut);
  EXPECT_EQ(0.0, c.level);
  EXPECT_EQ(1.0, c.shelfAmount);
  EXPECT_EQ(5.0, c.highFreqGain);
  const tKVIIR_FIND_COEFFS boost{0.05, 6.0, 0.5};
  KvIIR_FindLowShelfBoostCoeffs(&c, &boost);
  EXPECT_EQ(1.0, c.level);
  EXPECT_NEAR(std::pow(10.0, 0.15) - 1.0, c.shelfAmount, 1e-12);
}

TEST(ShelfDesign, BandPassPlacesPolesBelowThePeak) {
  // Both peaks must give poles at 1000 Hz, so the ratio between peak and pole depends on q.
  const struct { double q, hz; } cases[] = {{3.0, 1030}, {0.5, 1500}};
  for (const auto& t : cases) {
    tKVIIR_BANDPASS_COEFFS c{};
    c.peakAmount = 42.0;
    const tKVIIR_FIND_COEFFS in{t.hz / 44100.0, 0.0, t.q};
    KvIIR_FindBandPassCoeffs(&c, &in);
    const double f2 = 1000.0 / 44100.0;
    EXPECT_NEAR(std::exp(-2 * kPi * f2 / t.q), c.c2, 1e-9) << t.q;
    EXPECT_EQ(42.0, c.peakAmount);  // gain 0 leaves it
  }
  tKVIIR_BANDPASS_COEFFS low{};
  const tKVIIR_FIND_COEFFS lowIn{0.5 / 44100.0, 6.0, 2.0};  // at or below the row's first column
  KvIIR_FindBandPassCoeffs(&low, &lowIn);
  EXPECT_NEAR(std::exp(-2 * kPi * 0.0003 / 2.0), low.c2, 1e-12);
  // The full 6 dB counts here: 0.325 * (10^0.3 - 1) is about 0.323.
  EXPECT_NEAR(0.65 / 2.0 * (std::pow(10.0, 0.3) - 1.0), low.peakAmount, 1e-12);
}

}  // namespace
