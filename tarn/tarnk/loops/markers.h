// Internal steps of building stretch markers and fade segments.
#pragma once

#include "tarnk/loops/loop.h"

namespace kvloop {
HRESULT AddStretchMarker(tKVLOOP* loop, INT64 tick, INT64 tickShift, INT64 position, INT64 frameShift, bool enabled);
HRESULT FillSpacingMarkers(tKVLOOP* loop, INT64 frames, INT64 spacing, double ticksPerFrame);
HRESULT BuildStretchMarkers(tKVLOOP* loop, DWORD flags, double tight, double space, float sens, bool legacy);
HRESULT BuildSegments(tKVLOOP* loop);
// Appends a segment with an empty piece list to the loop's segments.
HRESULT AddSegment(tKVLOOP* loop, INT32 start, INT32 length, INT32 shift);
// Legacy stretch information into transients and markers.
HRESULT ConvertLegacy(tKVLOOP* loop);
HRESULT AddLegacyMarkers(tKVLOOP* loop, double ticksPerFrame);
}  // namespace kvloop
