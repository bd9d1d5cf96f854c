// Tempo matching: the tempo in force before a tick position is changed so
// that the position falls on a given time (the marker bars' "Adjust Tempo
// to Match" command and tempo-changing marker drags).
#pragma once

#include "platform/types.h"

struct tKVPROJECT;
struct tKVTRACKVIEW;

#define KVTEMPOMATCH_STR_OUTOFRANGE 2197u
#define KVTEMPOMATCH_ANIMATION_MS 600
// The answer of a match whose tempo the allowed range does not hold.
#define KVTEMPOMATCH_OUTOFRANGE static_cast<HRESULT>(0x80070057u)

// Makes `position` (ticks) fall on `target` (100 ns). With `message` an
// out-of-range tempo is told and nothing changes, else it is clamped. With
// `startBpm` the result is blended from the BPM there (stored on blend 0).
HRESULT Tempo_Match(tKVPROJECT* project, tKVTRACKVIEW* view, LONGLONG position, LONGLONG target, BOOL message,
                    BOOL undo, BOOL moveCursor, double blend, double* startBpm);
// The same, eased in over 600 ms while the view does not follow playback; one undo step.
HRESULT Tempo_MatchAnimated(tKVPROJECT* project, tKVTRACKVIEW* view, LONGLONG position, LONGLONG target,
                            BOOL moveCursor);
// The microseconds a quarter that make `ticks` last `time` (100 ns); 0 when either is 0.
DWORD Tempo_MatchValue(LONGLONG ticks, LONGLONG time);
