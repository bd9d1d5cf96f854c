// The vector versions of the mix kernels into a float bus (from float and
// from 16-bit sources), and the gain pattern they step through. Internal to
// the sample kernels.
#pragma once

#include "tarnk/dsp/kernels/mix.h"

namespace kvdsp {

// Longest channel count the vector versions take; wider blocks go to the
// portable loop, which gives the same samples.
inline constexpr DWORD kVectorMixMaxChannels = 8;
// Room for the gain pattern of any channel count up to that limit at eight
// lanes: lcm(8, channels) floats at most 56.
inline constexpr int kGainPatternFloats = 64;

// Fills pattern with the channel gains as floats, repeated until the pattern
// spans a whole number of lane groups as well as of frames; returns the
// number of lane groups it spans (1..channels).
inline int BuildGainPattern(float* pattern, int lanes, DWORD channels, const double* gains) {
  int groups = 1;
  while ((groups * lanes) % static_cast<int>(channels) != 0) ++groups;
  for (int i = 0; i < groups * lanes; ++i) pattern[i] = static_cast<float>(gains[i % channels]);
  return groups;
}

// SSE2 and AVX2 versions of the float-bus pairs (32 from 32, 32 from 17);
// null for other pairs.
KVMIXFUNC Sse2MixKernel(KVSAMPLETYPE destination, KVSAMPLETYPE source);
KVMIXFUNC Avx2MixKernel(KVSAMPLETYPE destination, KVSAMPLETYPE source);

}  // namespace kvdsp
