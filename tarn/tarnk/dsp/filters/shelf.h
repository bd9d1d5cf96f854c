// Coefficients of small recursive filters from a frequency, a gain and a pole
// factor: a resonant pole pair, low and high shelves around it, and a
// band-pass. The caller keeps the record and runs the filter itself.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

struct tKVIIR_FIND_COEFFS {
  double frequency;  // fraction of the sample rate
  double gain;       // dB; 0 means no change
  double q;          // pole factor: pole radius exp(-pi f / q)
};

struct tKVIIR_SHELF_COEFFS {
  double state1;
  double state2;
  double c1;            // 2 R cos(2 pi f)
  double c2;            // R^2, subtracted
  double lowPassGain;   // 1 - c1 + c2: unity at 0 Hz
  double highFreqGain;  // input gain of the pole pair in the high shelves
  double level;
  double shelfAmount;
};

struct tKVIIR_BANDPASS_COEFFS {
  double state1;
  double state2;
  double c1;
  double c2;
  double inputGain;
  double peakAmount;
};

extern "C" {
// The pole pair y = g x + c1 y1 - c2 y2 at f (limited to 0.0003 .. 0.49):
// fills the first five fields of a shelf or band-pass record.
KVAPI void KvIIR_FindLowPassCoeffs(void* record, double frequency, double q);
KVAPI void KvIIR_FindLowShelfCutCoeffs(tKVIIR_SHELF_COEFFS* coeffs, const tKVIIR_FIND_COEFFS* find);
KVAPI void KvIIR_FindLowShelfBoostCoeffs(tKVIIR_SHELF_COEFFS* coeffs, const tKVIIR_FIND_COEFFS* find);
KVAPI void KvIIR_FindHiShelfBoostCoeffs(tKVIIR_SHELF_COEFFS* coeffs, const tKVIIR_FIND_COEFFS* find);
KVAPI void KvIIR_FindHiShelfCutCoeffs(tKVIIR_SHELF_COEFFS* coeffs, const tKVIIR_FIND_COEFFS* find);
KVAPI void KvIIR_FindBandPassCoeffs(tKVIIR_BANDPASS_COEFFS* coeffs, const tKVIIR_FIND_COEFFS* find);
}
