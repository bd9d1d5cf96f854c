// Render kernel dispatch: one dispatcher per piece kind picks the kernel
// variant from the loop's format and the output channel count.
#pragma once

#include "tarnk/kvapi.h"
#include "tarnk/loops/kernels/loopkernels.h"

extern "C" {
// Render count frames of a piece, from firstOffset frames into it, to output
// frames outFrame onwards. fadePosition is the piece's fade position plus
// firstOffset. replace nonzero overwrites, zero adds. All return 0.
KVAPI HRESULT loop_DispatchCopy(float* out, const void* source, DWORD outFrame, DWORD outChannels,
                                DWORD sourceFrames, DWORD sourcePosition, DWORD firstOffset, DWORD count,
                                DWORD fadePosition, DWORD fadeLength, const WAVEFORMATEX* loopFormat,
                                DWORD samplesPerWholeNote, const tKVGAINRAMP* gain, const tKVGAINRAMP* gain2,
                                DWORD replace);
KVAPI HRESULT loop_DispatchFadeIn(float* out, const void* source, DWORD outFrame, DWORD outChannels,
                                  DWORD sourceFrames, DWORD sourcePosition, DWORD firstOffset, DWORD count,
                                  DWORD fadePosition, DWORD fadeLength, const WAVEFORMATEX* loopFormat,
                                  DWORD samplesPerWholeNote, const tKVGAINRAMP* gain, const tKVGAINRAMP* gain2,
                                  DWORD replace);
KVAPI HRESULT loop_DispatchFadeOut(float* out, const void* source, DWORD outFrame, DWORD outChannels,
                                   DWORD sourceFrames, DWORD sourcePosition, DWORD firstOffset, DWORD count,
                                   DWORD fadePosition, DWORD fadeLength, const WAVEFORMATEX* loopFormat,
                                   DWORD samplesPerWholeNote, const tKVGAINRAMP* gain, const tKVGAINRAMP* gain2,
                                   DWORD replace);
KVAPI HRESULT loop_DispatchCrossfade(float* out, const void* source, DWORD outFrame, DWORD outChannels,
                                     DWORD sourceFrames, DWORD sourcePosition1, DWORD sourcePosition2,
                                     DWORD firstOffset, DWORD count, DWORD fadePosition, DWORD fadeLength,
                                     const WAVEFORMATEX* loopFormat, DWORD samplesPerWholeNote,
                                     const tKVGAINRAMP* gain, const tKVGAINRAMP* gain2, DWORD replace);
KVAPI HRESULT loop_DispatchVarispeed(float* out, const void* source, DWORD outFrame, DWORD outChannels,
                                     DWORD sourceFrames, DWORD sourcePosition, DWORD firstOffset, DWORD count,
                                     DWORD fadePosition, DWORD fadeLength, DWORD sliceLength,
                                     const WAVEFORMATEX* loopFormat, DWORD samplesPerWholeNote,
                                     const tKVGAINRAMP* gain, const tKVGAINRAMP* gain2, DWORD replace);
}
