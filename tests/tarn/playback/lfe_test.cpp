// The LFE low-pass: designed before playback, only for the LFE pair, and its
// response judged by scipy's Butterworth design.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "playback/panlaw.h"
#include "playback/trackmix.h"
#include "support/test_env.h"

namespace {

std::vector<double> ScipyMagnitudes(int order, int cutoff, int rate, const std::vector<double>& freqs) {
  std::string cmd = "/usr/bin/python3 " + tarn_test::DataDir() + "/../tarn/playback/lfe_reference.py " +
                    std::to_string(order) + " " + std::to_string(cutoff) + " " + std::to_string(rate);
  for (double f : freqs) cmd += " " + std::to_string(f);
  std::vector<double> out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return out;
  double v;
  while (std::fscanf(pipe, "%lf", &v) == 1) out.push_back(v);
  EXPECT_EQ(pclose(pipe), 0) << cmd;
  return out;
}

// |H(f)| from the filter's impulse response on the left channel.
std::vector<double> OurMagnitudes(tKVLFELOWPASS* lp, int rate, const std::vector<double>& freqs) {
  const LONG n = 1 << 15;
  std::vector<float> block(2 * static_cast<size_t>(n), 0.0f);
  block[0] = 1.0f;
  LfeLowPass_Process(lp, KVSPK_CENTREPAIR, block.data(), n);
  std::vector<double> out;
  for (double f : freqs) {
    double re = 0, im = 0;
    for (LONG k = 0; k < n; ++k) {
      const double phase = -2.0 * M_PI * f * k / rate;
      re += block[2 * static_cast<size_t>(k)] * std::cos(phase);
      im += block[2 * static_cast<size_t>(k)] * std::sin(phase);
    }
    out.push_back(std::hypot(re, im));
  }
  return out;
}

TEST(LfeLowPassTest, ResponseMatchesScipysButterworth) {
  const std::vector<double> freqs = {10, 40, 80, 120, 160, 240, 480, 1000};
  struct Case {
    DWORD kind;
    int order;
    DWORD cutoff;
  };
  for (const Case& c : {Case{0, 3, 120}, Case{1, 5, 80}, Case{2, 8, 240}}) {
    tKVLFELOWPASS lp{};
    lp.enabled = 1;
    lp.cutoff = c.cutoff;
    lp.kind = c.kind;
    ASSERT_EQ(LfeLowPass_Prepare(&lp, 44100), S_OK);
    const std::vector<double> want = ScipyMagnitudes(c.order, static_cast<int>(c.cutoff), 44100, freqs);
    ASSERT_EQ(want.size(), freqs.size());
    const std::vector<double> got = OurMagnitudes(&lp, 44100, freqs);
    for (size_t i = 0; i < freqs.size(); ++i) {
      if (want[i] < 1e-4) {
        EXPECT_LT(got[i], 2e-4) << "kind " << c.kind << " at " << freqs[i] << " Hz";
      } else {
        EXPECT_NEAR(20 * std::log10(got[i]), 20 * std::log10(want[i]), 0.05)
            << "kind " << c.kind << " at " << freqs[i] << " Hz";
      }
    }
    LfeLowPass_Free(&lp);
  }
}

TEST(LfeLowPassTest, DesignedOnlyWhenASettingChangesAndAppliedOnlyToTheLfe) {
  tKVLFELOWPASS lp{};
  lp.enabled = 1;
  lp.cutoff = 120;
  ASSERT_EQ(LfeLowPass_Prepare(&lp, 48000), S_OK);
  CKvIIR* first = lp.filter;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LfeLowPass_Prepare(&lp, 48000), S_OK);
  EXPECT_EQ(lp.filter, first);
  lp.cutoff = 80;
  EXPECT_EQ(LfeLowPass_Prepare(&lp, 48000), S_OK);
  EXPECT_EQ(lp.designedCutoff, 80u);
  float front[4] = {1, 1, 0, 0};
  LfeLowPass_Process(&lp, KVSPK_FRONTPAIR, front, 2);
  EXPECT_EQ(front[0], 1.0f);
  lp.enabled = 0;
  EXPECT_EQ(LfeLowPass_Prepare(&lp, 44100), S_FALSE);
  LfeLowPass_Free(&lp);
}

}  // namespace
