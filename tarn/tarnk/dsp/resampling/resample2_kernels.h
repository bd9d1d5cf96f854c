// Interpolation kernels of the streaming converter (internal). Each takes the
// converter, the destination and its room, the source and its frame count in
// the working type, and reports frames produced and consumed.
#pragma once

#include "tarnk/dsp/resampling/resample2.h"

namespace kvdsp {

typedef void (*Resample2Kernel)(tKVRESAMPLE2* r, void* dst, UINT32 dstFrames, UINT32* produced, const void* src,
                                UINT32 srcFrames, UINT32* consumed);

constexpr INT32 kSincTaps = 25;
constexpr INT32 kSincTableSize = 4001;

// The kernel for an interpolation mode and working type, or null.
Resample2Kernel Resample2KernelFor(INT32 mode, KVSAMPLETYPE workType, bool simd);
// Fills the 4,001-entry windowed-sinc table.
void BuildSincTable(double* table);

inline double* Resample2History(tKVRESAMPLE2* r, INT32 c) {
  return c < 2 ? r->history[c] : r->historyMore + 4 * (c - 2);
}
inline double* Resample2Ring(tKVRESAMPLE2* r, INT32 c) {
  return c == 0 ? r->ring0 : (c == 1 ? r->ring1 : r->ringsMore + kSincTaps * (c - 2));
}

}  // namespace kvdsp
