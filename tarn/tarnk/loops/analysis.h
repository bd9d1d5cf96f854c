// Transient detection, stretch markers and fade segments.
#pragma once

#include "tarnk/kvapi.h"
#include "tarnk/loops/loop.h"

// Flags of autoreg_CreateFadeSegments2.
#define KVAUTOREG_RESNAP 0x1u
#define KVAUTOREG_RESPACE 0x4u
#define KVAUTOREG_SNAP 0x8u
#define KVAUTOREG_REBUILD_ALT 0x10u
#define KVAUTOREG_REBUILD 0x1000u
#define KVAUTOREG_REDETECT 0x2000u

extern "C" {
KVAPI HRESULT loop_CreateFadeSegments2(tKVLOOP* loop, KVLOOPPROGRESSPROC callback, void* context);
KVAPI HRESULT autoreg_CreateFadeSegments2(tKVLOOP* loop, DWORD flags, KVLOOPPROGRESSPROC callback, void* context);
// Finds the transients of frames [start, start + frames) into stretch
// information 2's transient list. 1 when the audio is too short to analyse.
KVAPI HRESULT autoreg_DetectTransients(tKVLOOP* loop, INT32 start, INT32 frames, KVLOOPPROGRESSPROC callback,
                                       void* context);
// Whether loop_CreateFadeSegments2 would detect the loop's transients: it
// has none stored (nor stretch markers beside an empty list) and no legacy
// stretch information to convert instead.
KVAPI BOOL loop_NeedsTransientDetection(const tKVLOOP* loop);
// Gives the loop an empty transient list of the loop layer's own kind, in
// place of any it had: what detection fills, or a caller copies known
// transients into before autoreg_CreateFadeSegments2 (KVAUTOREG_REBUILD).
KVAPI HRESULT loop_CreateTransientList(tKVLOOP* loop);
// Detection threshold of a legacy sensitivity index.
KVAPI double autoreg_SensitivityThreshold(INT32 index);

KVAPI HRESULT loop_CreateFadeSegments(tKVLOOP* loop, KVLOOPPROGRESSPROC callback, void* context);
KVAPI HRESULT autoreg_CreateFadeSegments(tKVLOOP* loop, DWORD flags, KVLOOPPROGRESSPROC callback, void* context);
}

namespace kvloop {
// Channel c of frame j (taken cyclically) as a value in -1..1.
double AnalysisSample(const tKVLOOP* loop, INT64 frame, int channel);
// Zero crossings of a channel near a position.
INT64 ZeroCrossingNear(const tKVLOOP* loop, INT64 position, INT64 radius, int channel);
INT64 ZeroCrossingBack(const tKVLOOP* loop, INT64 position, INT64 window, int count, int channel);
}  // namespace kvloop
