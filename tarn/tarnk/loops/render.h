// Rendering a loop at the project tempo into a buffer of float frames.
#pragma once

#include "platform/threads/critical_section.h"
#include "tarnk/kvapi.h"
#include "tarnk/loops/loop.h"

// Floats of the scratch buffer that the renderer needs beside the output
// when the playback rate is not 1.0: KVLOOP_SCRATCH_FLOATS(channels).
#define KVLOOP_SCRATCH_SPAN 0x60000u
#define KVLOOP_SCRATCH_FLOATS(channels) (KVLOOP_SCRATCH_SPAN + 16u * (channels))

// Render flags.
#define KVLOOP_RENDER_OVERWRITE 0x1u

extern "C" {
// Renders frames output frames of the loop from position (output frames
// from the event's start) at *tempo microseconds per quarter note. rate is
// the playback rate (1.0: none). Result 0, or E_FAIL when the loop cannot
// be placed at the tempo (no fade segments, no audio, no beats, no tempo):
// the frames are then silent in overwrite mode and untouched otherwise.
KVAPI HRESULT loop_AddLoopToBuffer2(tKVLOOP* loop, INT32 position, float* out, INT32 frames, INT32 start,
                                    INT32 sourceOffset, DWORD channels, float gain, float gain2, double rate,
                                    const DWORD* tempo, float* scratch, LPCRITICAL_SECTION lock, DWORD reserved,
                                    DWORD flags, const WAVEFORMATEX* outputFormat, const tKVGROOVEWARP* warp);
// The older variant for the legacy stretch information.
KVAPI HRESULT loop_AddLoopToBuffer(tKVLOOP* loop, INT32 position, float* out, INT32 frames, INT32 start,
                                   INT32 sourceOffset, DWORD channels, float gain, float gain2, double rate,
                                   const DWORD* tempo, float* scratch, LPCRITICAL_SECTION lock, DWORD reserved,
                                   DWORD flags, const WAVEFORMATEX* outputFormat);

// Output frames of one loop cycle: beats × samplesPerWholeNote ÷ 4, or a whole note when that is
// below 500 frames.
KVAPI INT64 loop_GetCycleLength(DWORD beats, DWORD samplesPerWholeNote);
// Groove warp mapping of a source position: 0 mapped, 1 (empty warp)
// unchanged, KVERR_NOTFOUND outside the breakpoints, E_FAIL without a warp.
KVAPI HRESULT loop_GrooveMapPosition(const tKVGROOVEWARP* warp, INT64* position);
// Resamplers from a scratch span: count frames from start by step.
KVAPI void loop_InterpolateWrite(const float* source, double start, float* out, DWORD sourceLength, DWORD count,
                                 DWORD channels, double step);
KVAPI void loop_InterpolateAdd(const float* source, double start, float* out, DWORD sourceLength, DWORD count,
                               DWORD channels, double step);
}
