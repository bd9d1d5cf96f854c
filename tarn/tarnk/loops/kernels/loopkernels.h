// The loop layer's render kernels: one routine per piece kind, made in
// variants by source sample format (16-bit PCM or 32-bit float), source
// channels and output channels. Every kernel renders local frames
// [first, end) to out[i × output channels], reads the loop's audio as a ring
// of srcLen frames and either overwrites the output or adds to it.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

// A constant gain or a ramp from the start gain to the end gain over length
// frames; the current frame is -start frames into the ramp.
#define KVGAINRAMP_LINEAR 1
#define KVGAINRAMP_QUADRATIC_END 2     // flat at its end
#define KVGAINRAMP_QUADRATIC_START -2  // flat at its start
struct tKVGAINRAMP {
  INT32 start;
  float startGain;
  INT32 length;  // 0 or less: constant start gain
  float endGain;
  INT32 shape;
};

// Copy, fade-in and fade-out kernels.
typedef int (*KVLOOPCOPYKERNEL)(float* out, const void* src, DWORD pos, DWORD first, DWORD end, DWORD fadePos,
                                DWORD fadeLen, const tKVGAINRAMP* gain1, const tKVGAINRAMP* gain2, DWORD srcLen,
                                INT32 srcChannels, INT32 overwrite);
// Crossfade kernels: posIn is read by the fading-in read, posOut by the
// fading-out read.
typedef int (*KVLOOPXFADEKERNEL)(float* out, const void* src, DWORD posIn, DWORD posOut, DWORD first, DWORD end,
                                 DWORD xfPos, DWORD xfLen, const tKVGAINRAMP* gain, const tKVGAINRAMP* gain2,
                                 DWORD srcLen, INT32 srcChannels, INT32 overwrite);
// Varispeed kernels: the sliceLen frames from pos spread over fadeLen frames.
typedef int (*KVLOOPVARIKERNEL)(float* out, const void* src, DWORD pos, DWORD first, DWORD end, DWORD fadePos,
                                DWORD fadeLen, DWORD sliceLen, const tKVGAINRAMP* gain1, const tKVGAINRAMP* gain2,
                                DWORD srcLen, INT32 srcChannels, INT32 replace);
// Scaled wrap-copy store routines: stereo output, overwrite, constant gain
// (scale included); out 8-byte aligned.
typedef void (*KVLOOPSTOREPROC)(float* out, const void* src, DWORD pos, DWORD srcLen, DWORD first, DWORD end,
                                float gain);
// Crossfade store routines: stereo output, overwrite, the gain folded into
// the weights.
typedef void (*KVLOOPXFSTOREPROC)(float* out, const void* src, DWORD posIn, DWORD posOut, DWORD srcLen, DWORD first,
                                  DWORD end, double wIn, double dIn, double ddIn, double wOut, double dOut,
                                  double ddOut);

extern "C" {
// The gain at the current frame and its first and second differences, both
// gains scaled by base.
KVAPI void loop_GainRampCoefficients(const tKVGAINRAMP* ramp, double base, double* value, double* d1, double* d2);

// Kernel variants. pcm16 nonzero: 16-bit sources, else float; srcChannels 1
// means mono, anything else stereo; outChannels 2 means stereo, anything else
// mono. The fade and varispeed families exist for stereo output only.
KVAPI KVLOOPCOPYKERNEL loop_GetCopyKernel(BOOL pcm16, INT32 srcChannels, INT32 outChannels);
KVAPI KVLOOPXFADEKERNEL loop_GetCrossfadeKernel(BOOL pcm16, INT32 srcChannels, INT32 outChannels);
KVAPI KVLOOPCOPYKERNEL loop_GetFadeInKernel(BOOL pcm16, INT32 srcChannels);
KVAPI KVLOOPCOPYKERNEL loop_GetFadeOutKernel(BOOL pcm16, INT32 srcChannels);
KVAPI KVLOOPVARIKERNEL loop_GetVarispeedKernel(BOOL pcm16, INT32 srcChannels);
// Store routines: SSE for every source kind; SSE2 for 16-bit sources only
// (null for float); the crossfade store on SSE2.
KVAPI KVLOOPSTOREPROC loop_GetStoreScaledSSE(BOOL pcm16, INT32 srcChannels);
KVAPI KVLOOPSTOREPROC loop_GetStoreScaledSSE2(BOOL pcm16, INT32 srcChannels);
KVAPI KVLOOPXFSTOREPROC loop_GetCrossfadeStoreSSE2(BOOL pcm16, INT32 srcChannels);
}
