// The pitch ratio every caller shares: exact octaves, linear steps inside
// the fixed semitone table, never the library's exponential.
#include <gtest/gtest.h>

#include <cmath>
#include <climits>

#include "tracks/track_time.h"

namespace {

constexpr double kPitchTestT1 = 69432 / 65536.0;
constexpr double kPitchTestT11 = 123715 / 65536.0;

TEST(PitchRatio, TableCasesAreExact) {
  struct Case {
    double semitones, ratio;
  };
  for (const Case& c : {
           Case{0, 1.0},
           Case{12, 2.0},
           Case{-12, 0.5},
           Case{24, 4.0},
           // The remainder folds into the octave below, never negative.
           Case{-0.5, 0.5 * (kPitchTestT11 + (2.0 - kPitchTestT11) * 0.5)},
           // The table's entry, not 2^(7/12) = 1.4983070768...
           Case{7, 98193 / 65536.0},
           Case{24.5, 4.0 * (1.0 + (kPitchTestT1 - 1.0) * 0.5)},
           Case{-13, 0.25 * kPitchTestT11},
       }) {
    SCOPED_TRACE(c.semitones);
    EXPECT_EQ(Pitch_SemitonesToRatio(c.semitones), c.ratio);
  }
  EXPECT_NEAR(Pitch_SemitonesToRatio(-0.5), 0.9719, 1e-4);
  EXPECT_NE(Pitch_SemitonesToRatio(7), std::pow(2.0, 7.0 / 12.0));
}

TEST(PitchRatio, TinyNegativeShiftStaysInsideTheTable) {
  // -1e-17 folds to a remainder that rounds to exactly 12.
  const double r = Pitch_SemitonesToRatio(-1e-17);
  EXPECT_GT(r, 0.99);
  EXPECT_LE(r, 1.0);
}

TEST(PitchRatio, PowIntBySquaring) {
  struct Case {
    double x;
    int n;
    double result;
  };
  for (const Case& c : {Case{2.0, 0, 1.0}, Case{2.0, 10, 1024.0}, Case{2.0, -3, 0.125}, Case{-3.0, 3, -27.0},
                        Case{1.5, 2, 2.25}, Case{0.5, -2, 4.0}}) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(Math_PowInt(c.x, c.n), c.result);
  }
  // The most negative exponent does not overflow its magnitude.
  EXPECT_EQ(Math_PowInt(1.0, INT_MIN), 1.0);
  EXPECT_EQ(Math_PowInt(2.0, INT_MIN), 0.0);
}

}  // namespace
