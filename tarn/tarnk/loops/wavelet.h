// One level of the coif3 wavelet analysis that transient detection runs
// over a loop's channels, in a plain, an SSE2 and an AVX2 version chosen by
// the processor (the sample kernels' choice). All three sum the taps of each
// value in the same order in double precision, so they agree bit for bit.
#pragma once

#include <vector>

#include "platform/types.h"

namespace kvloop {

// The signal s of length n taken cyclically, split into its approximation
// approx[k] = sum g[t] * s[(2k - 6 + t) mod n] and (unless detail is null)
// its detail detail[k] = sum h[t] * s[(2k - 11 + t) mod n], t = 0 ... 17,
// k = 0 ... n/2 - 1, g and h the coif3 reconstruction filters. approx may
// not overlap s. scratch holds the unrolled signal (as doubles); a caller running many
// levels passes the same one, so that it is allocated once.
void WaveletLevel(const float* s, INT64 n, float* approx, float* detail, std::vector<double>& scratch);

}  // namespace kvloop
