// The LFE low-pass: designed before playback, only for the LFE pair, and its
// response judged by scipy's Butterworth design.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "playback/panlaw.h"
#include "playback/trackmix.h"
#include "support/test_env.h"

namespace {

// The filter is told its kind, while scipy needs the order that kind stands for: 3, 5 and 8 for
// kinds 0, 1 and 2 in the cases below.
struct LfeCase {
  DWORD kind;
  int order;
  DWORD cutoff;
};

// One scipy run for every case: |H| per case and frequency, in order.
std::vector<double> ScipyMagnitudes(const std::vector<LfeCase>& cases, int rate, const std::vector<double>& freqs) {
  std::string cmd = "/usr/bin/python3 " + tarn_test::DataDir() + "/../tarn/playback/lfe_reference.py " +
                    std::to_string(rate) + " " + std::to_string(freqs.size());
  for (double f : freqs) cmd += " " + std::to_string(f);
  // The script gets the rate, the number of frequencies, the frequencies, and then an order and a
  // cutoff per case; the frequency count marks where the pairs begin.
  for (const LfeCase& c : cases) cmd += " " + std::to_string(c.order) + " " + std::to_string(c.cutoff);
  std::vector<double> out;
  FILE* pipe = popen(cmd.c_str(), "r");
  // An empty result makes the size check in the test stop it before any value is read.
  if (!pipe) return out;
  double v;
  while (std::fscanf(pipe, "%lf", &v) == 1) out.push_back(v);
  EXPECT_EQ(pclose(pipe), 0) << cmd;
  return out;
}

// |H(f)| from the filter's impulse response on the left channel, the
// phasor of each frequency stepped by rotation.
std::vector<double> OurMagnitudes(tKVLFELOWPASS* lp, int rate, const std::vector<double>& freqs) {
  // 16384 frames are about 0.37 s at 44100 Hz. The sum ends there, so the impulse response must
  // have died away by then.
  const LONG n = 1 << 14;
  std::vector<float> block(2 * static_cast<size_t>(n), 0.0f);
  block[0] = 1.0f;
  LfeLowPass_Process(lp, KVSPK_CENTREPAIR, block.data(), n);
  std::vector<double> out;
  for (double f : freqs) {
    // The phasor turns by this much per sample, so the Fourier sum needs one sine and cosine per
    // frequency instead of one per sample.
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * f / rate);
    std::complex<double> phasor = 1.0, sum = 0.0;
    for (LONG k = 0; k < n; ++k) {
      sum += static_cast<double>(block[2 * static_cast<size_t>(k)]) * phasor;
      phasor *= step;
    }
    out.push_back(std::abs(sum));
  }
  return out;
}

TEST(LfeLowPassTest, ResponseMatchesScipysButterworth) {
  const std::vector<double> freqs = {10, 40, 80, 120, 160, 240, 480, 1000};
  const std::vector<LfeCase> cases = {{0, 3, 120}, {1, 5, 80}, {2, 8, 240}};
  const std::vector<double> all = ScipyMagnitudes(cases, 44100, freqs);
  ASSERT_EQ(all.size(), freqs.size() * cases.size());
  for (size_t ci = 0; ci < cases.size(); ++ci) {
    const LfeCase& c = cases[ci];
    tKVLFELOWPASS lp{};
    lp.enabled = 1;
    lp.cutoff = c.cutoff;
    lp.kind = c.kind;
    ASSERT_EQ(LfeLowPass_Prepare(&lp, 44100), S_OK);
    const std::vector<double> got = OurMagnitudes(&lp, 44100, freqs);
    for (size_t i = 0; i < freqs.size(); ++i) {
      // Scipy's values lie case after case, eight frequencies each: case 1 at 80 Hz is entry 8 +
      // 2.
      const double want = all[ci * freqs.size() + i];
      // Below -80 dB a small absolute error is a large one in decibels, so only an upper bound is
      // checked. The order 8 filter at 240 Hz is down to roughly 1e-5 at 1000 Hz.
      if (want < 1e-4) {
        EXPECT_LT(got[i], 2e-4) << "kind " << c.kind << " at " << freqs[i] << " Hz";
      } else {
        EXPECT_NEAR(20 * std::log10(got[i]), 20 * std::log10(want), 0.05)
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
  // With unchanged settings the second Prepare keeps the filter object; only a new cutoff, as
  // below, brings a new design.
  EXPECT_EQ(lp.filter, first);
  lp.cutoff = 80;
  EXPECT_EQ(LfeLowPass_Prepare(&lp, 48000), S_OK);
  EXPECT_EQ(lp.designedCutoff, 80u);
  float front[4] = {1, 1, 0, 0};
  LfeLowPass_Process(&lp, KVSPK_FRONTPAIR, front, 2);
  // The filter is ready and enabled, but the front pair must pass through unchanged.
  EXPECT_EQ(front[0], 1.0f);
  lp.enabled = 0;
  // A disabled filter answers S_FALSE even though the rate has changed as well.
  EXPECT_EQ(LfeLowPass_Prepare(&lp, 44100), S_FALSE);
  LfeLowPass_Free(&lp);
}

}  // namespace
