// IIR design: responses against scipy's designs (tests/data/dsp/iir_response.csv,
// made by make_iir_table.py), section layout, gains and refused requests.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/test_env.h"
#include "tarnk/dsp/filters/iir.h"

namespace {

// Designs cascades with CKvIIR and checks them from their coefficients alone; no samples run
// through a filter here. Magnitude evaluates the transfer function of a finished design, and the
// tests compare it with the rows LoadTable reads or with gains known in closed form. The last test
// covers the requests Design turns down and what each refusal leaves in the object.
constexpr double kPi = 3.14159265358979323846;

// |H| of the designed cascade at f (fraction of the rate), dry path included.
double Magnitude(const CKvIIR& filter, double f) {
  // e1 is one sample of delay on the unit circle, e2 two. At f = 0.5, e1 is -1 and e2 is 1.
  const std::complex<double> e1 = std::polar(1.0, -2 * kPi * f), e2 = e1 * e1;
  std::complex<double> h = filter.getGain();
  for (UINT i = 0; i < filter.getNumBiquads(); ++i) {
    const tKVIIR_BIQUAD* q = filter.getBiquad(i);
    // The feedback coefficients are stored with the sign of the recursion, where past outputs are
    // added, so the denominator subtracts them.
    h *= (q->b0 + q->b1 * e1 + q->b2 * e2) / (1.0 - q->a1 * e1 - q->a2 * e2);
  }
  // The dry path joins before the absolute value because phase counts: a wet part of -0.5 with a
  // dry part of 1 gives 0.5, not 1.5.
  return std::abs(h + filter.getDry());
}

struct Row {
  int family, type, order;
  double frequency, octaves, f, magnitude;
};

std::vector<Row> LoadTable() {
  std::vector<Row> rows;
  std::ifstream in(tarn_test::DataDir() + "/dsp/iir_response.csv");
  std::string line;
  // Drops the heading line.
  std::getline(in, line);
  while (std::getline(in, line)) {
    Row r{};
    char c;
    std::istringstream s(line);
    // c swallows the comma between fields, so the reads must keep the column order of the table.
    s >> r.family >> c >> r.type >> c >> r.order >> c >> r.frequency >> c >> r.octaves >> c >> r.f >> c >> r.magnitude;
    // A line that does not parse in full is left out instead of adding a half-filled row.
    if (s) rows.push_back(r);
  }
  return rows;
}

// Every family, type and order of the table. Butterworth and Chebyshev agree
// with scipy within 1e-9 plus 1e-7 of the value; Bessel within 1e-6 plus 2e-4
// of the value, as its pole table carries 7 digits (order 3's real pole 4).
TEST(IIRDesign, MatchesScipyTable) {
  const std::vector<Row> rows = LoadTable();
  // Without this a missing file would give no rows and the loop would pass having compared
  // nothing.
  ASSERT_GT(rows.size(), 1000u);
  int checked = 0;
  for (const Row& r : rows) {
    CKvIIR filter;
    // The table lists family before type, while Design takes the type first.
    ASSERT_EQ(S_OK, filter.Design(static_cast<KVIIR_TYPE>(r.type), static_cast<KVIIR_DESIGN>(r.family), r.order,
                                  r.frequency, r.octaves, 0.0, 2, 0));
    const double ours = Magnitude(filter, r.f);
    // The relative part rules in the pass band, the absolute part deep in the stop band. For a
    // magnitude of 0.5 the limit is about 1.01e-4 for Bessel and 5.1e-8 for the others.
    const double tolerance = r.family == KVIIR_BESSEL ? 1e-6 + 2e-4 * r.magnitude : 1e-9 + 1e-7 * r.magnitude;
    EXPECT_NEAR(ours, r.magnitude, tolerance)
        << "family " << r.family << " type " << r.type << " order " << r.order << " fc " << r.frequency << " f " << r.f;
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(rows.size()));
}

// Low-pass and high-pass orders pack two to a section, so order 3 needs 2 sections; band filters
// need one section per order. The band-pass is measured halfway between its edges: one octave
// around 0.1 runs from 0.0707 to 0.1414, which puts the middle at 0.1061.
TEST(IIRDesign, SectionCountsAndCornerGains) {
  struct Case {
    KVIIR_TYPE type;
    KVIIR_DESIGN design;
    UINT order;
    double frequency, octaves;
    UINT sections;
    double f, magnitude;
  } cases[] = {
      {KVIIR_LOWPASS, KVIIR_BUTTERWORTH, 4, 0.1, 0, 2, 0.1, std::sqrt(0.5)},
      {KVIIR_LOWPASS, KVIIR_BUTTERWORTH, 4, 0.1, 0, 2, 0.0, 1.0},
      {KVIIR_HIGHPASS, KVIIR_BUTTERWORTH, 3, 0.1, 0, 2, 0.1, std::sqrt(0.5)},
      {KVIIR_HIGHPASS, KVIIR_BUTTERWORTH, 3, 0.1, 0, 2, 0.5, 1.0},
      {KVIIR_LOWPASS, KVIIR_BUTTERWORTH, 1, 0.1, 0, 1, 0.1, std::sqrt(0.5)},
      {KVIIR_BANDPASS, KVIIR_BUTTERWORTH, 2, 0.1, 1, 2, (0.1 / std::sqrt(2.0) + 0.1 * std::sqrt(2.0)) / 2, 1.0},
      {KVIIR_BANDSTOP, KVIIR_CHEBYSHEV, 3, 0.1, 1, 3, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    CKvIIR filter;
    ASSERT_EQ(S_OK, filter.Design(c.type, c.design, c.order, c.frequency, c.octaves, 0.0, 2, 0));
    EXPECT_EQ(c.sections, filter.getNumBiquads()) << c.type << "/" << c.order;
    EXPECT_NEAR(c.magnitude, Magnitude(filter, c.f), 1e-9) << c.type << "/" << c.order << " at " << c.f;
    // Two channels give mask bits 0 and 1, already set by Design before any processing.
    EXPECT_EQ(3u, filter.getLastChannelMask());
    EXPECT_EQ(2u, filter.getChannels());
  }
  CKvIIR hp;
  ASSERT_EQ(S_OK, hp.Design(KVIIR_HIGHPASS, KVIIR_BUTTERWORTH, 3, 0.1, 0, 0, 1, 0));
  EXPECT_EQ(0.0, hp.getBiquad(0)->a2);  // the first-order section comes first
  EXPECT_NEAR(0.0, Magnitude(hp, 0.0), 1e-12);
  CKvIIR stop;
  ASSERT_EQ(S_OK, stop.Design(KVIIR_BANDSTOP, KVIIR_CHEBYSHEV, 3, 0.1, 1, 0, 1, 0));
  // The middle of the stopped band, where the cascade must nearly cancel.
  EXPECT_LT(Magnitude(stop, 0.1), 0.01);
}

TEST(IIRDesign, GainTurnsFiltersIntoShelvesAndPeaks) {
  CKvIIR shelf;
  ASSERT_EQ(S_OK, shelf.Design(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, 2, 0.1, 0, 6.0, 1, 0));
  EXPECT_EQ(1.0, shelf.getDry());
  // 6 dB is a factor of 10^(6/20) = 1.995 at DC, dry path included. Near half the rate the
  // low-pass fades out and leaves the dry 1.
  EXPECT_NEAR(std::pow(10.0, 0.3), Magnitude(shelf, 0.0), 1e-9);
  EXPECT_NEAR(1.0, Magnitude(shelf, 0.4999), 1e-3);
  // A band-stop with a depth is a band-pass cut: about -6 dB mid-band (the
  // band-pass is normalised in magnitude, not phase, at the band's middle).
  CKvIIR dip;
  ASSERT_EQ(S_OK, dip.Design(KVIIR_BANDSTOP, KVIIR_BUTTERWORTH, 2, 0.1, 1, 6.0, 1, 0));
  EXPECT_NEAR(std::pow(10.0, -0.3), Magnitude(dip, (0.1 / std::sqrt(2.0) + 0.1 * std::sqrt(2.0)) / 2), 0.03);
  // A band-pass lets nothing through at DC, so only the dry path remains.
  EXPECT_NEAR(1.0, Magnitude(dip, 0.0), 1e-9);
}

TEST(IIRDesign, ResonatorAndNotch) {
  CKvIIR res;
  ASSERT_EQ(S_OK, res.Design(KVIIR_BANDPASS, KVIIR_ZPLANE, 0, 0.1, 2.0, 0, 1, 0));
  EXPECT_NEAR(1.0, Magnitude(res, 0.1), 1e-9);
  // Lower gain on both sides shows that the peak lies at the centre and is not just a point of
  // gain 1 on a slope.
  EXPECT_LT(Magnitude(res, 0.095), 1.0);
  EXPECT_LT(Magnitude(res, 0.105), 1.0);
  CKvIIR bad;
  EXPECT_EQ(E_FAIL, bad.Design(KVIIR_BANDPASS, KVIIR_ZPLANE, 0, 0.45, 0.7, 0, 1, 0));
  // A design that fails with E_FAIL leaves no sections behind.
  EXPECT_EQ(0u, bad.getNumBiquads());
  CKvIIR notch;
  ASSERT_EQ(S_OK, notch.Design(KVIIR_BANDSTOP, KVIIR_ZPLANE, 0, 0.1, 2.0, 0, 1, 0));
  EXPECT_NEAR(0.0, Magnitude(notch, 0.1), 1e-9);
}

// Refusals come in two kinds. A bad frequency or channel count keeps the earlier design, while a
// bad order or family empties the cascade.
TEST(IIRDesign, RefusedRequests) {
  CKvIIR f;
  ASSERT_EQ(S_OK, f.Design(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, 2, 0.1, 0, 0, 2, 0));
  EXPECT_EQ(E_INVALIDARG, f.Design(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, 2, 0.5000001, 0, 0, 2, 0));
  EXPECT_EQ(1u, f.getNumBiquads());  // untouched
  // Half the rate itself is still accepted; only values above it are refused.
  EXPECT_EQ(S_OK, f.Design(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, 2, 0.5, 0, 0, 2, 0));
  // Channels the delay elements cannot hold.
  EXPECT_EQ(E_INVALIDARG, f.Design(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, 2, 0.1, 0, 0, 3, 0));
  EXPECT_EQ(E_INVALIDARG, f.Design(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, 2, 0.1, 0, 0, 0, 0));
  EXPECT_EQ(2u, f.getChannels());
  const struct { KVIIR_DESIGN design; UINT order; KVIIR_TYPE type; } bad[] = {
      {KVIIR_BUTTERWORTH, 16, KVIIR_LOWPASS}, {KVIIR_BUTTERWORTH, 0, KVIIR_LOWPASS},
      {KVIIR_BESSEL, 11, KVIIR_LOWPASS},      {KVIIR_BESSEL, 15, KVIIR_HIGHPASS},
      {KVIIR_ZPLANE, 2, KVIIR_LOWPASS},
  };
  // Only the first round starts from a working design and so shows the clearing; the later ones
  // start from an empty cascade and show that it stays empty.
  for (const auto& b : bad) {
    EXPECT_EQ(E_INVALIDARG, f.Design(b.type, b.design, b.order, 0.1, 1.0, 0, 2, 0)) << b.design << "/" << b.order;
    EXPECT_EQ(0u, f.getNumBiquads());
    EXPECT_EQ(0.0, f.getGain());
  }
  // The highest orders accepted, 10 for Bessel and 15 for Chebyshev, also show that the object can
  // be designed again after a refusal.
  EXPECT_EQ(S_OK, f.Design(KVIIR_LOWPASS, KVIIR_BESSEL, 10, 0.1, 0, 0, 2, 0));
  EXPECT_EQ(S_OK, f.Design(KVIIR_LOWPASS, KVIIR_CHEBYSHEV, 15, 0.1, 0, 0, 2, 0));
}

}  // namespace
