// The stages of loop rendering the other loop sources share: the record one
// call works out once, segment lookup over the cycle, and the two render paths.
// Internal to the kernel library.
#pragma once

#include "platform/types.h"
#include "platform/threads/critical_section.h"
#include "tarnk/loops/loop.h"

namespace kvloop {

// What one call knows, worked out once.
struct LoopRenderCall {
  tKVLOOP* loop;
  tKVFADESEGMENT* segments;
  INT32 segmentCount;
  INT64 sourceFrames;  // frames of the loop's audio
  const void* audio;
  DWORD channels;
  DWORD stride;               // floats a frame as the kernels write them
  DWORD samplesPerWholeNote;  // output frames of four quarter notes at the tempo
  INT64 cycleFrames;          // output frames of one loop cycle (loop_GetCycleLength)
  INT64 beatFrames;           // output frames of the loop's beats: the cycle before its floor
  float gain;
  bool overwrite;
  INT32 method;
  const tKVGROOVEWARP* warp;
};

// Segment lookup: the segment whose span holds output position p (-1 for
// none), by span only, and through the groove warp (in one cycle from a).
INT32 loop_FindSegment(const LoopRenderCall& c, INT64 p);
INT32 loop_FindSegmentBySpan(const LoopRenderCall& c, INT64 p);
INT32 loop_FindGrooveSegmentInCycle(const LoopRenderCall& c, INT64 a, INT64 q);
INT32 loop_FindGrooveSegment(const LoopRenderCall& c, INT64 p);
// A segment's span in the cycle, and the offset of p inside it.
void loop_SegmentSpan(const LoopRenderCall& c, INT32 i, INT64* start, INT64* end);
INT64 loop_SegmentOffset(const LoopRenderCall& c, INT32 i, INT64 p);
// Renders count frames of the segment's span from offset to output frames
// outFrame onward (a negative outFrame counts as 0).
void loop_RenderSegment(const LoopRenderCall& c, float* out, tKVFADESEGMENT& seg, INT64 offset, INT64 count,
                        INT32 span, INT64 outFrame, bool overwrite);
// A one-shot plays its audio once from the position, resampled by rate.
HRESULT loop_RenderOneShot(const LoopRenderCall& c, INT32 position, float* out, INT32 frames, double rate,
                           float* scratch, LPCRITICAL_SECTION lock);

}  // namespace kvloop
