// IIR processing: levels through the cascade, channel masks, state flushing and
// the SSE2 stereo path against the scalar one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarnk/dsp/filters/iir.h"
#include "tarnk/dsp/kernels/cpufeatures.h"

namespace {

// Runs samples through designed CKvIIR cascades and checks both the output and the delay elements
// kept in each section. Process calls take destination, source, frame count and channel mask, and
// the two may be the same interleaved buffer. State carries over from one call to the next, which
// some tests rely on and others reset.
constexpr double kPi = 3.14159265358979323846;

// Needs a two-channel design, as it feeds the same sine to both channels; only channel 0 is
// measured.
double SineLevel(CKvIIR& f, double freq) {
  std::vector<double> x(8000 * 2);
  for (size_t i = 0; i < 8000; ++i) x[2 * i] = x[2 * i + 1] = std::sin(2 * kPi * freq * i);
  f.ProcessDouble(x.data(), x.data(), 8000, 0);
  double sum = 0;  // RMS of the settled half, as an amplitude
  for (size_t i = 4000; i < 8000; ++i) sum += x[2 * i] * x[2 * i];
  // A sine of amplitude A has a mean square of A*A/2, hence the factor 2.
  return std::sqrt(2 * sum / 4000);
}

TEST(IIRProcess, SineLevelsFollowTheDesign) {
  CKvIIR f;
  ASSERT_EQ(S_OK, f.Design(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, 4, 0.1, 0, 0, 2, 0));
  EXPECT_NEAR(std::sqrt(0.5), SineLevel(f, 0.1), 2e-3);
  // Clears what the first tone left in the delay elements.
  f.ResetAll();
  // By the bilinear transform tan(0.3 pi)/tan(0.1 pi) = 4.236; its fourth power is 322, and 1/322
  // is about 0.0031.
  EXPECT_NEAR(0.0031, SineLevel(f, 0.3), 3e-4);
}

TEST(IIRProcess, SettlesOnDcAndFlushesToExactZero) {
  CKvIIR f;
  ASSERT_EQ(S_OK, f.Design(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, 2, 0.1, 0, 0, 1, 0));
  std::vector<float> x(2000, 1.0f);
  f.ProcessFloat(x.data(), x.data(), 2000, 0);
  EXPECT_NEAR(1.0f, x.back(), 1e-6);
  std::vector<float> z(5000, 0.0f);
  f.ProcessFloat(z.data(), z.data(), 5000, 0);
  // Exact zero matters: a tiny subnormal leftover would pass a near-zero check yet can slow the
  // arithmetic.
  for (UINT k = 0; k < f.getNumBiquads(); ++k) {
    EXPECT_EQ(0.0, f.getBiquad(k)->w1[0]);
    EXPECT_EQ(0.0, f.getBiquad(k)->w2[0]);
  }
}

TEST(IIRProcess, ChannelMasks) {
  CKvIIR f;
  ASSERT_EQ(S_OK, f.Design(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, 2, 0.1, 0, 0, 2, 0));
  std::vector<double> src(64, 1.0), dst(64, 7.0);
  f.ProcessDouble(dst.data(), src.data(), 32, 3);
  const double w1ch1 = f.getBiquad(0)->w1[1];
  EXPECT_NE(0.0, w1ch1);
  // Puts the marker value back so that a write to the masked-out channel shows.
  std::fill(dst.begin(), dst.end(), 7.0);
  f.ProcessDouble(dst.data(), src.data(), 32, 1);  // only channel 0
  EXPECT_EQ(1u, f.getLastChannelMask());
  EXPECT_EQ(w1ch1, f.getBiquad(0)->w1[1]);  // nothing cleared
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(7.0, dst[2 * i + 1]);
  f.ProcessDouble(dst.data(), src.data(), 1, 3);  // channel 1 joins from rest
  const tKVIIR_BIQUAD* q = f.getBiquad(0);
  // From rest, an input of 1 gives gain times b0 in the first frame; stale delay elements would
  // add to it.
  EXPECT_NEAR(f.getGain() * q->b0, dst[1], 1e-15);
}

TEST(IIRProcess, FailedDesignWritesZeros) {
  CKvIIR f;
  ASSERT_EQ(S_OK, f.Design(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, 2, 0.1, 0, 0, 2, 0));
  EXPECT_EQ(E_INVALIDARG, f.Design(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, 16, 0.1, 0, 0, 2, 0));
  std::vector<float> x(4, 1.0f);
  f.ProcessFloat(x.data(), x.data(), 2, 0);
  // An emptied cascade gives silence, not the input passed through.
  for (float v : x) EXPECT_EQ(0.0f, v);
}

TEST(IIRProcess, VectorPathMatchesScalarPath) {
  std::vector<double> in(2 * 4096);
  // The (i & 1) term shifts the phase of channel 1 by one radian.
  for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.013 * i) + 0.3 * std::cos(0.31 * i + (i & 1));
  CKvIIR vec, plain;
  ASSERT_EQ(S_OK, vec.Design(KVIIR_BANDPASS, KVIIR_CHEBYSHEV, 4, 0.05, 1.5, 3.0, 2, 0));
  ASSERT_EQ(S_OK, plain.Design(KVIIR_BANDPASS, KVIIR_CHEBYSHEV, 4, 0.05, 1.5, 3.0, 2, KVIIR_FLAG_NOSIMD));
  std::vector<double> a = in, b = in;
  // Four blocks of 1024 stereo frames, 2048 values each, so the state must also carry over alike
  // in both paths.
  for (int block = 0; block < 4; ++block) {
    vec.ProcessDouble(a.data() + block * 2048, a.data() + block * 2048, 1024, 3);
    plain.ProcessDouble(b.data() + block * 2048, b.data() + block * 2048, 1024, 3);
  }
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-12) << i;
}

// Order 8 has four sections and order 6 three, so sections 0 to 2 are taken over and section 3
// keeps its own state.
TEST(IIRProcess, SetDelayElementsFromCopiesSectionsOfTheOther) {
  CKvIIR big, small;
  ASSERT_EQ(S_OK, big.Design(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, 8, 0.1, 0, 0, 2, 0));
  ASSERT_EQ(S_OK, small.Design(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, 6, 0.2, 0, 0, 2, 0));
  std::vector<float> x(256, 0.5f);
  big.ProcessFloat(x.data(), x.data(), 128, 0);
  small.ProcessFloat(x.data(), x.data(), 128, 0);
  CKvIIR copy(&big);
  const double before = copy.getBiquad(3)->w1[0];
  copy.SetDelayElementsFrom(small);
  for (UINT k = 0; k < 3; ++k) EXPECT_EQ(small.getBiquad(k)->w1[1], copy.getBiquad(k)->w1[1]);
  EXPECT_EQ(before, copy.getBiquad(3)->w1[0]);
  CKvIIR empty(nullptr);
  EXPECT_EQ(0u, empty.getNumBiquads());
  // Asking for a section that does not exist gives null.
  EXPECT_EQ(nullptr, empty.getBiquad(0));
}

}  // namespace
