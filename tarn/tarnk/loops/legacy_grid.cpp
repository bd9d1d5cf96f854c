// The beat-grid walk over legacy beats: the grid of the loop's spacing, with
// beats taking the place of grid points near them and strong beats added
// between them.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/loops/legacy.h"

namespace kvloop {

INT64 LegacyGridStep(const tKVLOOP* loop, INT32 spacing) {
  const double divisions = std::max(loop->info.beats / 4.0 * std::ldexp(1.0, spacing), 1.0);
  return static_cast<INT64>(loop_GetFrameCount(loop) / divisions + 0.5);
}

HRESULT WalkLegacyGrid(const tKVLOOP* loop, INT64 step, double threshold, LegacyGridSink& sink) {
  const INT64 N = loop_GetFrameCount(loop);
  if (N <= 0) return E_FAIL;
  // Grid points and beats stay 51 ms apart.
  const INT64 minGap = static_cast<INT64>(loop->format.nSamplesPerSec * 0.051);
  if (step < 1) step = 2;
  while (step < minGap) step *= 2;
  if (step > N) step = N;
  const bool strengthTest = threshold != 100000.0;

  HRESULT hr = sink.AddBeat(0, 100000.0f);
  KV_RETURN_IF_FAILED(hr);
  INT64 q = step, a = 0;  // next grid point, last position placed
  INT64 lastBeat = 0;
  bool lastByStrength = false;
  const tKVLIST* beats = loop->stretch.beats;
  const LONG count = beats ? beats->count : 0;
  for (LONG i = 1; i < count; ++i) {
    const tKVLEGACYBEAT beat = static_cast<const tKVLEGACYBEAT*>(beats->items)[i];
    const INT64 b = beat.position;
    const bool last = i == count - 1;
    bool placed = false;
    if (!last) {
      for (; q <= std::min(b + minGap, N - step); q += step) {
        if (b - q > minGap && q - a > minGap) {
          hr = sink.AddGridPoint(q);
          a = q;
        } else if (!strengthTest) {
          hr = sink.AddBeat(q, beat.strength);
          a = q;
          placed = true;
        } else if (!placed && std::llabs(q - b) <= minGap) {
          hr = sink.AddBeat(b, beat.strength);
          a = b;
          placed = true;
        }
        KV_RETURN_IF_FAILED(hr);
      }
    }
    lastBeat = b;
    if (!placed && beat.strength >= threshold && b - a > minGap) {
      KV_RETURN_IF_FAILED(sink.AddBeat(b, beat.strength));
      a = b;
      lastByStrength = last;
    }
  }
  // The rest of the grid, short of a sliver at the very end.
  INT64 end = (N - 1) / step * step;
  if (N - end < 20) end -= step;
  for (; q <= end; q += step) {
    if (lastByStrength && std::llabs(q - lastBeat) <= minGap) continue;
    KV_RETURN_IF_FAILED(sink.AddGridPoint(q));
  }
  return S_OK;
}

}  // namespace kvloop
