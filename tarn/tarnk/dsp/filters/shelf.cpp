/*
 * Turns a frequency, gain and pole factor into the numbers a recursive filter runs on. The shelf
 * functions move the requested frequency to where the poles should sit, let
 * KvIIR_FindLowPassCoeffs fill the first five doubles of the record, and then write their own
 * gains over or after those. The band-pass looks its pole frequency up in a table and fills its
 * record itself. Each design call zeroes the two state fields, so it also restarts the filter.
 */
#include "tarnk/dsp/filters/shelf.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kShelfPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;  // the tables' frequencies are Hz at this rate

double Clamp(double f) { return f < 0.0003 ? 0.0003 : (f > 0.49 ? 0.49 : f); }
// Gives the amplitude for half the dB value: 20 dB gives 10^0.5, about 3.162, which is 10 dB.
double HalfGain(double db) { return std::pow(10.0, db * 0.025); }

// The high-frequency correction curve: dB at every 1 kHz from 0 to 15 kHz.
const double kCorrection[16] = {0, -1, -2, -3, -4, -5, -5, -6, -7, -8, -9, -10, -11, -12, -12, -13};

// Interpolates the curve linearly in dB and returns an amplitude factor. For f = 0.05 (2205 Hz)
// the segment is 2 to 3 kHz, v is -2.205 and the result about 0.776.
double Correction(double f) {
  f = Clamp(f);
  const double step = 1000.0 / kRate;
  double hi = step;
  int n = 0;
  for (int k = 1; k <= 15; ++k) {
    if (f <= hi) { n = k; break; }
    hi += step;
  }
  // Past 15 kHz the last segment is extended: hi steps back to 15 kHz, and 0.49 (21609 Hz) comes
  // to about -19.6 dB.
  if (n == 0) {
    hi -= step;
    n = 15;
  }
  const double lo = hi - step;
  const double vlo = kCorrection[n - 1], vhi = kCorrection[n];
  double v;
  if (lo == hi || vlo == vhi || f == lo) v = vlo;
  else if (f == hi) v = vhi;
  else v = vlo + (vhi - vlo) * (f - lo) / (hi - lo);
  return std::pow(10.0, v * 0.05);
}

// Band-pass centre table: row H is where the pole pair goes, each q row where
// the band then peaks (Hz at 44.1 kHz).
const double kQAxis[7] = {0, 0.5, 1.0, 1.5, 2.0, 3.0, 101};
const double kNominal[7] = {0, 50, 100, 1000, 5000, 10000, 22050};
const double kPeak[7][7] = {
    {2, 73, 141, 1500, 10000, 20000, 44100},   {1.5, 73, 141, 1500, 10000, 20000, 44100},
    {1, 52, 110, 1150, 6500, 16000, 35280},    {1, 52, 110, 1070, 5750, 13000, 28748},
    {1, 52, 104, 1040, 5500, 11000, 24257},    {1, 51, 102, 1030, 5300, 11000, 24257},
    {1, 51, 102, 1030, 5300, 11000, 24257},
};

// Column j is picked from the upper q row; the ratio nominal/peak is interpolated along f in both
// rows, then across q, and scales f. With q = 1.0 and f at 1150 Hz, t and s are both 1, the ratio
// is 1000/1150 and the poles go to 1000 Hz.
double CentreFrequency(double q, double f) {
  if (q <= 0) return f;
  int i = 6;  // beyond the axis the last row serves
  for (int k = 1; k < 7; ++k) {
    if (kQAxis[k] >= q) { i = k; break; }
  }
  if (f <= kPeak[i][0] / kRate) return f;
  int j = 6;
  for (int k = 1; k < 7; ++k) {
    if (f <= kPeak[i][k] / kRate) { j = k; break; }
  }
  double ratio[2];
  for (int row = 0; row < 2; ++row) {
    const double* w = kPeak[i - 1 + row];
    const double t = (f - w[j - 1] / kRate) / (w[j] / kRate - w[j - 1] / kRate);
    const double rlo = kNominal[j - 1] / w[j - 1], rhi = kNominal[j] / w[j];
    ratio[row] = rlo + (rhi - rlo) * t;
  }
  const double qHi = q > kQAxis[6] ? kQAxis[6] : q;
  const double s = (qHi - kQAxis[i - 1]) / (kQAxis[i] - kQAxis[i - 1]);
  return f * (ratio[0] + (ratio[1] - ratio[0]) * s);
}

}  // namespace

void KvIIR_FindLowPassCoeffs(void* record, double frequency, double q) {
  const double f = Clamp(frequency);
  // A design value of 0 or less (or not a number) would divide by zero: the
  // poles then sit at the origin, and the filter passes its input.
  const bool poles = q > 0.0;
  const double r = poles ? std::exp(-kShelfPi * f / q) : 0.0;
  double fields[5];
  fields[0] = fields[1] = 0.0;
  fields[2] = 2 * r * std::cos(2 * kShelfPi * f);
  fields[3] = poles ? std::exp(-2 * kShelfPi * f / q) : 0.0;
  fields[4] = 1.0 - fields[2] + fields[3];
  std::memcpy(record, fields, sizeof(fields));
}

void KvIIR_FindLowShelfCutCoeffs(tKVIIR_SHELF_COEFFS* c, const tKVIIR_FIND_COEFFS* in) {
  const double f = in->frequency;
  KvIIR_FindLowPassCoeffs(c, f < 500.0 / kRate ? f / 2.2 : f / 3.3, in->q);
  const double k = in->gain <= -25.0 ? 0.0 : HalfGain(in->gain);
  c->level = k;
  c->shelfAmount = 1.0 - k;
}

void KvIIR_FindLowShelfBoostCoeffs(tKVIIR_SHELF_COEFFS* c, const tKVIIR_FIND_COEFFS* in) {
  KvIIR_FindLowPassCoeffs(c, in->frequency * 0.6666666666666666, in->q);
  c->level = 1.0;
  c->shelfAmount = HalfGain(in->gain) - 1.0;
}

void KvIIR_FindHiShelfBoostCoeffs(tKVIIR_SHELF_COEFFS* c, const tKVIIR_FIND_COEFFS* in) {
  KvIIR_FindLowPassCoeffs(c, in->frequency, in->q);
  c->highFreqGain = Correction(in->frequency);
  // Replaces the gain for unity at 0 Hz that the call above stored, so it must come after that
  // call.
  c->lowPassGain = 1.0;
  c->level = 1.0;
  c->shelfAmount = HalfGain(in->gain) - 1.0;
}

void KvIIR_FindHiShelfCutCoeffs(tKVIIR_SHELF_COEFFS* c, const tKVIIR_FIND_COEFFS* in) {
  const double f = in->frequency;
  double fp;
  // The multiplier is 0.4 below 0.125, then climbs in a straight line to 0.984 at 0.49, and the
  // result is held beyond both ends. At 0.25 it is 0.6, giving 0.15.
  if (f < 0.0004) fp = 0.00016;
  else if (f > 0.49) fp = 0.49 * ((0.49 - 0.125) * 1.6 + 0.4);
  else if (f < 0.125) fp = f * 0.4;
  else fp = ((f - 0.125) * 1.6 + 0.4) * f;
  KvIIR_FindLowPassCoeffs(c, fp, in->q);
  c->highFreqGain = Correction(fp);
  c->level = 1.0;
  c->shelfAmount = in->gain <= -25.0 ? -1.0 : HalfGain(in->gain) - 1.0;
}

void KvIIR_FindBandPassCoeffs(tKVIIR_BANDPASS_COEFFS* c, const tKVIIR_FIND_COEFFS* in) {
  const double q = in->q;
  const double f1 = Clamp(in->frequency);
  const double fc = CentreFrequency(q, f1);
  if (in->gain != 0.0) {
    const double base = fc <= 0.001814 ? 0.65 : 0.85;
    // The two branches meet at q = 1, where both give base. With base 0.85, q = 0.5 gives 1.3 and
    // q = 2 gives 0.425.
    const double w = q >= 1.0 ? base / q : (1.0 - q) * 0.9 + base;
    c->peakAmount = w * (std::pow(10.0, in->gain * 0.05) - 1.0);
  }
  // The table can move a low frequency under the limit again: at q = 3, 13.23 Hz becomes about 3.2
  // Hz.
  const double f2 = Clamp(fc);
  const double r = std::exp(-kShelfPi * f2 / q);
  c->c1 = 2 * r * std::cos(2 * kShelfPi * f2);
  c->c2 = std::exp(-2 * kShelfPi * f2 / q);
  c->inputGain = std::cos(kShelfPi * f2) * std::sqrt(1.0 - c->c1 + c->c2);
  c->state1 = c->state2 = 0.0;
}
