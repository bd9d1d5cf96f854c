// Internal steps shared by the two readers of the legacy stretch
// information: the beat-grid segments and the conversion to stretch
// information 2.
#pragma once

#include "tarnk/dsp/filters/shelf.h"
#include "tarnk/loops/loop.h"

namespace kvloop {

// Receives what the beat-grid walk places: grid points and beats (the walk
// opens with a beat at 0).
class LegacyGridSink {
 public:
  virtual HRESULT AddGridPoint(INT64 position) = 0;
  virtual HRESULT AddBeat(INT64 position, float strength) = 0;

 protected:
  ~LegacyGridSink() = default;
};

// Frames per grid division of a loop at a legacy spacing index (0..6),
// before the walk widens it: the loop's length over its beats ÷ 4 × 2^spacing
// divisions, at least one division.
INT64 LegacyGridStep(const tKVLOOP* loop, INT32 spacing);

// Walks the grid of the given step over the loop's legacy beats. Beats at
// least as strong as the threshold (100000 switches the strength test off) or
// near a grid point take that point's place; the rest of the grid keeps 51 ms
// clear of them.
HRESULT WalkLegacyGrid(const tKVLOOP* loop, INT64 step, double threshold, LegacyGridSink& sink);

// Finds the beats of frames [start, start + frames) into the legacy beat
// list, which opens with a beat at 0.
HRESULT DetectBeats(tKVLOOP* loop, INT64 start, INT64 frames, KVLOOPPROGRESSPROC callback, void* context);

// Empties and destroys the legacy beat list.
void DropLegacyBeats(tKVSTRETCHINFO* info);

// The legacy beat detector's filter at a sample rate (above 0): the kernel's
// high-shelf cut at 1 kHz (at most a fifth of the rate), 0 dB, pole factor
// 0.3, its delay words cleared.
void DesignBeatFilter(INT32 rate, tKVIIR_SHELF_COEFFS* out);

}  // namespace kvloop
