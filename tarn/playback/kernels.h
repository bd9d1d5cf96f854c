// Inner loops that apply gains to interleaved stereo float frames: a
// constant gain pair, a constant 2x2 matrix, gain ramps that follow an
// envelope curve and pan ramps for the five pan laws. accumulate 1 adds into
// the destination, 0 overwrites it. The constant gain and matrix kernels
// have an SSE form picked at run time; both forms compute every sample with
// the same single-precision operations, so they agree bit for bit whatever
// the alignment. Ramps restart their forward differences only at fixed
// offsets from the ramp's start, so a ramp mixed in any split of calls gives
// the same samples.
#pragma once

#include "platform/types.h"

// One span of an envelope curve (or of a pan move) between two values.
struct tKVRAMP {
  LONG curve;  // 0 hold, +-1 linear, 2 fast, -2 slow, 4 smooth, -4 sharp
  DWORD word;  // passed along
  float start;
  float end;
  float panStart;
  float panEnd;
  LONGLONG position;  // frames from the ramp's start to the first frame processed
  LONG length;        // frames of the whole ramp; below 1 counts as 1
};

// Frames from the ramp's start at which the forward differences restart.
#define KVRAMP_RESTART_FRAMES 256

// The ramp's value at its position and the differences that step it a frame.
void Ramp_Coefficients(const tKVRAMP* ramp, double* first, double* second, double* third, double* value);

void Kernel_GainRamp(const tKVRAMP* ramp, const float* source, float* destination, LONG frames, BOOL accumulate);
void Kernel_GainRampLeftScaled(const tKVRAMP* ramp, const float* source, float* destination, LONG frames,
                               double factor, BOOL accumulate);
void Kernel_GainRampRightScaled(const tKVRAMP* ramp, const float* source, float* destination, LONG frames,
                                double factor, BOOL accumulate);

// side: 1 when the piece lies left of the centre (type 0 only reads it).
void Kernel_PanRamp(tKVRAMP* first, tKVRAMP* second, const float* source, float* destination, LONG frames,
                    const float gains[2], BOOL accumulate, LONG side, DWORD panType);
void Kernel_PanRampConstantPower(tKVRAMP* ramp, const float gains[2], const float* source, float* destination,
                                 LONG frames, BOOL accumulate);
void Kernel_PanRampAddLeft(const tKVRAMP* rightGain, const tKVRAMP* rightIntoLeft, const float* source,
                           float* destination, LONG frames, double leftGain, BOOL accumulate);
void Kernel_PanRampAddRight(const tKVRAMP* leftGain, const tKVRAMP* leftIntoRight, const float* source,
                            float* destination, LONG frames, double rightGain, BOOL accumulate);
void Kernel_PanRampBalance(tKVRAMP* rightRamp, float* destination, LONG frames, const float gains[2],
                           BOOL accumulate, double centreDb, tKVRAMP* leftRamp, const float* source);

// matrix: left-to-left, right-to-right, left-to-right, right-to-left.
void Kernel_Matrix(float* destination, const float* source, LONG frames, const float matrix[4], BOOL accumulate);
void Kernel_MatrixSse(float* destination, const float* source, LONG frames, const float matrix[4]);
void Kernel_MatrixSseAdd(float* destination, const float* source, LONG frames, const float matrix[4]);
void Kernel_Gain(float* destination, const float* source, LONG frames, const float gains[2], BOOL accumulate);
void Kernel_GainX87(float* destination, const float* source, LONG frames, const float gains[2], BOOL accumulate);
// count floats (a multiple of 4) from a 16-byte aligned destination; gains
// holds the four lane gains.
void Kernel_GainSse(float* destination, const float* source, LONG count, const float gains[4]);
void Kernel_GainSseAdd(float* destination, const float* source, LONG count, const float gains[4]);

// Forces the portable forms (tests and benchmarks compare the two); returns
// the previous setting.
BOOL Kernel_ForcePortable(BOOL force);
BOOL Kernel_UseSse();
