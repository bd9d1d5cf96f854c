/*
 * Turns a ratio into an integer fraction, first by an optional exact search among common sample
 * rates, then by continued-fraction convergents kept within the limit.
 */
#include "tarnk/dsp/resampling/rate_fraction.h"

#include <cmath>

namespace kvdsp {

namespace {
const INT32 kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
}

bool RateFraction(double value, INT32 limit, bool useRateTable, INT32* num, INT32* den, double* error) {
  *num = 0;
  *den = 1;
  *error = value;
  if (useRateTable) {
    for (INT32 a : kRates) {
      for (INT32 b : kRates) {
        // Exact equality suits a value computed by the same division. The first match wins, so 1.0
        // gives 8000/8000, and limit is not applied here.
        if (static_cast<double>(a) / static_cast<double>(b) == value) {
          *num = a;
          *den = b;
          *error = 0.0;
          return true;
        }
      }
    }
  }
  if (limit <= 0 || !(value > 0) || !std::isfinite(value)) return false;
  // Continued fraction with the last step as the best semiconvergent in range.
  int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  double x = value;
  for (int step = 0; step < 64; ++step) {
    const double a = std::floor(x);
    if (a > 4.0e9) break;
    const int64_t ai = static_cast<int64_t>(a);
    const int64_t h2 = ai * h1 + h0, k2 = ai * k1 + k0;
    if (h2 > limit || k2 > limit) {
      // Largest multiplier that stays within the limit; keep it only when it
      // is closer than the last convergent.
      int64_t m = k1 ? (limit - k0) / k1 : ai;
      // For 3.14159 and limit 100, 22/7 would be followed by 333/106; m becomes 4, and 91/29 is
      // farther off, so 22/7 stays.
      if (h1) m = std::min<int64_t>(m, (limit - h0) / h1);
      if (m > 0) {
        const int64_t hs = m * h1 + h0, ks = m * k1 + k0;
        if (k1 == 0 || std::fabs(value - double(hs) / double(ks)) < std::fabs(value - double(h1) / double(k1))) {
          h1 = hs;
          k1 = ks;
        }
      }
      break;
    }
    h0 = h1; h1 = h2; k0 = k1; k1 = k2;
    const double rest = x - a;
    if (rest == 0.0) break;
    x = 1.0 / rest;
  }
  // Tiny values end with h1 at 0: 0.001 with limit 100 fails, leaving num 0 and den 1.
  if (k1 == 0 || h1 == 0) return false;
  *num = static_cast<INT32>(h1);
  *den = static_cast<INT32>(k1);
  *error = value - static_cast<double>(h1) / static_cast<double>(k1);
  return true;
}

}  // namespace kvdsp
