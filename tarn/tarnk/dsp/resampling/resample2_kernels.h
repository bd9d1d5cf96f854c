// Interpolation kernels of the streaming converter (internal). Each takes the
// converter, the destination and its room, the source and its frame count in
// the working type, and reports frames produced and consumed.
#pragma once

#include "tarnk/dsp/resampling/resample2.h"

namespace kvdsp {

typedef void (*Resample2Kernel)(tKVRESAMPLE2* r, void* dst, UINT32 dstFrames, UINT32* produced, const void* src,
                                UINT32 srcFrames, UINT32* consumed);

// A Kaiser-windowed sinc of 49 taps whose cut-off lies at 93 % of the lower
// Nyquist frequency: more than 64 dB of signal to noise across the band on
// common rate pairs, images and aliases kept out without a framing filter.
constexpr INT32 kSincTaps = 49;
constexpr double kSincKaiserBeta = 8.0;
constexpr double kSincCutoff = 0.93;
// Frames taken in before the first output (and zero frames fed at the end):
// the output sits kSincTaps / 2 frames behind the newest ring frame.
constexpr INT32 kSincLead = kSincTaps / 2 + 1;
// The sums take all taps but the last in groups of eight.
constexpr INT32 kSincBody = kSincTaps - 1;
static_assert(kSincBody % 8 == 0, "the sums take the taps in groups of eight plus one");
// Table entries per frame of distance; the table spans 0 to kSincLead frames.
constexpr INT32 kSincTablePerFrame = 512;
constexpr INT32 kSincTableSize = kSincTablePerFrame * kSincLead + 1;
// Each sinc ring holds its frames twice in a row, so the window of an
// output is kSincTaps consecutive values wherever the ring position stands.
constexpr INT32 kSincRingSpan = 2 * kSincTaps;
// The most phases of an exact ratio whose coefficients are kept ready
// (kSincTaps doubles each).
constexpr INT32 kMaxCachedPhases = 1024;

// The kernel for an interpolation mode and working type, or null.
Resample2Kernel Resample2KernelFor(INT32 mode, KVSAMPLETYPE workType, bool simd);
// The window table (kSincTableSize entries), built once for the process and
// never written again.
const double* SharedSincTable();
// The scale from distance in frames to table index.
inline constexpr double kSincTableScale = kSincTablePerFrame;
// The tap coefficients of an output whose centre lies d0 frames after the
// newest ring frame's slot 0 (d0 = kSincTaps / 2 - fraction).
void SincCoefficients(const tKVRESAMPLE2* r, double d0, double* coeff);
// Computes the coefficient table of the converter's exact ratio when it has
// few enough phases. Only opening may allocate (mayGrow); a reset while a
// stream runs uses the room there is. Without room the kernel computes the
// coefficients per output instead, with the same results.
void PrepareSincPhases(tKVRESAMPLE2* r, bool mayGrow);

inline double* Resample2History(tKVRESAMPLE2* r, INT32 c) {
  return c < 2 ? r->history[c] : r->historyMore + 4 * (c - 2);
}
inline double* Resample2Ring(tKVRESAMPLE2* r, INT32 c) {
  return c == 0 ? r->ring0 : (c == 1 ? r->ring1 : r->ringsMore + kSincRingSpan * (c - 2));
}

}  // namespace kvdsp
