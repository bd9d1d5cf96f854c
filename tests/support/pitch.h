// The fundamental of a steady stretch of sound by autocorrelation: the
// shortest lag whose correlation comes near the best one, refined between
// samples. A bright instrument's strongest partial is often not its
// fundamental, so a spectrum's peak would name the wrong note.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tarn_test {

// Fundamentals from 60 Hz to 1 kHz; 0 when none stands out.
inline double FundamentalHz(const std::vector<float>& mono, size_t from, size_t count, double rate) {
  const int minLag = static_cast<int>(rate / 1000), maxLag = static_cast<int>(rate / 60);
  if (from + count + static_cast<size_t>(maxLag) + 1 >= mono.size()) return 0.0;
  std::vector<double> r(static_cast<size_t>(maxLag) + 2, 0.0);
  for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
    double s = 0.0;
    for (size_t i = from; i < from + count; ++i) s += static_cast<double>(mono[i]) * mono[i + static_cast<size_t>(lag)];
    r[static_cast<size_t>(lag)] = s;
  }
  double best = 0.0;
  for (int lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[static_cast<size_t>(lag)]);
  for (int lag = minLag; lag <= maxLag; ++lag) {
    const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
    if (b < 0.9 * best || b < a || b < c) continue;
    const double shift = (a - c) / (2.0 * (a - 2.0 * b + c));
    return rate / (lag + shift);
  }
  return 0.0;
}

inline double CentsFrom(double f, double want) { return 1200.0 * std::log2(f / want); }

}  // namespace tarn_test
