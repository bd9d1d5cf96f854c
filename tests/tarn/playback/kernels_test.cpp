// The gain, matrix and ramp kernels: ramp coefficients per curve, fades that
// give the same samples however the block is split, the SSE and portable
// forms agreeing bit for bit at every alignment, and the pan ramps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "playback/kernels.h"

namespace {

// Restores the kernel form a test forced.
class KernelsTest : public ::testing::Test {
 protected:
  void TearDown() override { Kernel_ForcePortable(saved_); }
  // Runs when gtest builds the fixture for each test: it selects the non-portable form and keeps
  // the setting that was in force, which TearDown puts back.
  BOOL saved_ = Kernel_ForcePortable(FALSE);
};

// The position is the frame of the ramp at which a block begins, so a fade can be resumed in the
// middle. The pan fields stay zero unless a test sets them.
tKVRAMP MakeRamp(LONG curve, float s, float e, LONG length, LONGLONG position = 0) {
  tKVRAMP r{};
  r.curve = curve;
  r.start = s;
  r.end = e;
  r.length = length;
  r.position = position;
  return r;
}

// A fixed seed gives the same noise on every run, so a mismatch can be repeated.
std::vector<float> Noise(size_t floats, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(floats);
  for (float& x : v) x = dist(gen);
  return v;
}

TEST_F(KernelsTest, RampValuesFollowEachCurve) {
  struct Case {
    LONG curve;
    double (*at)(double m);  // 0 -> 1 shape
  };
  // The sign picks the mirrored form of a curve. A quarter of the way in, curve 2 has already
  // reached 0.4375 and curve -2 only 0.0625. Curve 4 is flat at both ends, -4 is flat in the
  // middle, and both cross 0.5 halfway.
  const Case cases[] = {
      {0, [](double) { return 0.0; }},
      {1, [](double m) { return m; }},
      {-1, [](double m) { return m; }},
      {2, [](double m) { return 1.0 - (1.0 - m) * (1.0 - m); }},
      {-2, [](double m) { return m * m; }},
      {4, [](double m) { return (3.0 - 2.0 * m) * m * m; }},
      {-4, [](double m) { return 3.0 * m - 6.0 * m * m + 4.0 * m * m * m; }},
  };
  const LONG n = 1000;
  std::vector<float> ones(2 * n, 1.0f), out(2 * n);
  for (const Case& c : cases) {
    // Start and end differ by exactly 1, so the expected gain is simply 0.25 plus the shape.
    const tKVRAMP r = MakeRamp(c.curve, 0.25f, 1.25f, n);
    Kernel_GainRamp(&r, ones.data(), out.data(), n, FALSE);
    for (LONG i = 0; i < n; i += 97) {
      // Progress is i / n, not i / (n - 1): the last frame of a line is at 1.249, and the end
      // value belongs to the frame after the ramp.
      const double want = 0.25 + c.at(static_cast<double>(i) / n);
      EXPECT_NEAR(out[2 * i], want, 1e-6) << "curve " << c.curve << " frame " << i;
      EXPECT_EQ(out[2 * i], out[2 * i + 1]);
    }
  }
}

TEST_F(KernelsTest, RampLengthsBelowOneCountAsOne) {
  for (LONG length : {0, 1, -5}) {
    const tKVRAMP r = MakeRamp(-1, 0.0f, 1.0f, length);
    double first, second, third, value;
    Ramp_Coefficients(&r, &first, &second, &third, &value);
    EXPECT_EQ(value, 0.0);
    // Lengths 0 and -5 must give the step of length 1, the whole way from 0 to 1 in one frame,
    // rather than a division by zero or a ramp running backwards.
    EXPECT_EQ(first, 1.0) << length;
  }
}

TEST_F(KernelsTest, AFadeGivesTheSameSamplesHoweverTheBlockIsSplit) {
  const LONG n = 3000;
  const std::vector<float> src = Noise(2 * n, 1);
  for (LONG curve : {1, 2, -2, 4, -4}) {
    const tKVRAMP whole = MakeRamp(curve, 1.0f, 0.0f, n, 0);
    std::vector<float> once(2 * n);
    Kernel_GainRamp(&whole, src.data(), once.data(), n, FALSE);
    for (LONG piece : {1, 7, 512}) {
      std::vector<float> split(2 * n);
      for (LONG at = 0; at < n; at += piece) {
        // 3000 is no multiple of 7 or 512, so the last piece is shorter: 4 and 440 frames.
        const LONG count = std::min(piece, n - at);
        // Each piece is the same fade with only its position moved on. For the bytes to match, a
        // sample may depend on its place in the fade but not on where the block started.
        const tKVRAMP part = MakeRamp(curve, 1.0f, 0.0f, n, at);
        Kernel_GainRamp(&part, src.data() + 2 * at, split.data() + 2 * at, count, FALSE);
      }
      EXPECT_EQ(std::memcmp(once.data(), split.data(), once.size() * sizeof(float)), 0)
          << "curve " << curve << " pieces of " << piece;
    }
  }
}

TEST_F(KernelsTest, SseAndPortableFormsAgreeBitForBitAtEveryAlignment) {
  // 67 stereo frames are 134 floats, two more than a multiple of four, so a kernel working on four
  // floats at a time also has a tail to finish. The 8 spare floats leave room for the shifts.
  const LONG frames = 67;
  const std::vector<float> src = Noise(2 * frames + 8, 2);
  const std::vector<float> base = Noise(2 * frames + 8, 3);
  const float gains[2] = {0.731f, -1.37f};
  const float matrix[4] = {0.61f, 0.9f, 0.33f, -0.27f};
  // Shifts of 0 to 3 floats cover each position within a 16-byte SSE vector, for source and
  // destination independently.
  for (int dstShift = 0; dstShift < 4; ++dstShift) {
    for (int srcShift = 0; srcShift < 4; ++srcShift) {
      for (BOOL accumulate : {FALSE, TRUE}) {
        for (int kernel = 0; kernel < 2; ++kernel) {
          std::vector<float> results[2];
          for (BOOL portable : {FALSE, TRUE}) {
            Kernel_ForcePortable(portable);
            std::vector<float> dst = base;
            if (kernel == 0) {
              Kernel_Gain(dst.data() + dstShift, src.data() + srcShift, frames, gains, accumulate);
            } else {
              Kernel_Matrix(dst.data() + dstShift, src.data() + srcShift, frames, matrix, accumulate);
            }
            results[portable] = dst;
          }
          // The whole buffer is compared, so the floats before the shift and after the last frame
          // count too.
          EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(float)), 0)
              << "kernel " << kernel << " dst+" << dstShift << " src+" << srcShift << " acc " << accumulate;
        }
      }
    }
  }
}

TEST_F(KernelsTest, UnitGainsCopyOrAddTheSourceExactly) {
  const std::vector<float> src = Noise(64, 4);
  const std::vector<float> base = Noise(64, 5);
  const float unit[2] = {1.0f, 1.0f};
  for (BOOL portable : {FALSE, TRUE}) {
    Kernel_ForcePortable(portable);
    std::vector<float> dst = base;
    Kernel_Gain(dst.data(), src.data(), 32, unit, FALSE);
    EXPECT_EQ(dst, src);
    dst = base;
    Kernel_Gain(dst.data(), src.data(), 32, unit, TRUE);
    // Unit gains must not round anything: the sum has to equal a plain float addition.
    for (size_t i = 0; i < dst.size(); ++i) EXPECT_EQ(dst[i], base[i] + src[i]);
  }
}

TEST_F(KernelsTest, MatrixMixesAcrossChannels) {
  const float src[4] = {1.0f, 2.0f, -1.0f, 0.5f};
  const float m[4] = {0.5f, 0.25f, 2.0f, 3.0f};  // LL RR LR RL
  float dst[4] = {};
  Kernel_Matrix(dst, src, 2, m, FALSE);
  // Each output takes its own channel by the direct gain and the other by the cross gain: left is
  // 0.5 * 1 + 3 * 2 = 6.5, right is 0.25 * 2 + 2 * 1 = 2.5.
  EXPECT_FLOAT_EQ(dst[0], 0.5f * 1 + 3.0f * 2);
  EXPECT_FLOAT_EQ(dst[1], 0.25f * 2 + 2.0f * 1);
  EXPECT_FLOAT_EQ(dst[2], 0.5f * -1 + 3.0f * 0.5f);
  EXPECT_FLOAT_EQ(dst[3], 0.25f * 0.5f + 2.0f * -1);
}

TEST_F(KernelsTest, PanRampsAtTheirEnds) {
  const LONG n = 100;
  std::vector<float> ones(2 * n, 1.0f), out(2 * n);
  const float gains[2] = {1.0f, 1.0f};
  struct Case {
    DWORD type;
    LONG side;
    float p0, p1;
    float firstL, firstR;  // frame 0
  };
  // The tolerance of 1e-5 tells close constants apart: type 1 has 0.707 at the centre, not
  // 0.70711, and type 4 has -6 dB, 10^(-6/20) = 0.5011872, not 0.5.
  const Case cases[] = {
      {0, 1, -1.0f, 0.0f, 2.0f, 0.0f},   // all of the right added into the left
      {0, 0, 0.0f, 1.0f, 1.0f, 1.0f},    // centre: untouched
      {1, 0, 0.0f, 0.0f, 0.707f, 0.707f},
      {2, 0, -1.0f, 0.0f, 1.0f, 0.0f},   // balance: the right side reaches exactly 0
      {4, 0, 0.0f, 1.0f, 0.5011872f, 0.5011872f},
  };
  for (const Case& c : cases) {
    // The gain ends are both 0, yet the outputs are not: the level comes from the gains array and
    // the ramp supplies only the pan positions.
    tKVRAMP a = MakeRamp(1, 0, 0, n);
    a.panStart = c.p0;
    a.panEnd = c.p1;
    tKVRAMP b = a;
    Kernel_PanRamp(&a, &b, ones.data(), out.data(), n, gains, FALSE, c.side, c.type);
    EXPECT_NEAR(out[0], c.firstL, 1e-5) << "type " << c.type;
    EXPECT_NEAR(out[1], c.firstR, 1e-5) << "type " << c.type;
    if (c.type == 2) {
      EXPECT_EQ(out[1], 0.0f);
    }
  }
}

}  // namespace
