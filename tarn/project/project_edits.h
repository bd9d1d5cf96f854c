// Project-level edits made as one undo step each (tempo changes, track
// pitch, groove clean-up) and the small helpers beside them: tempo in BPM
// and its clamping range, the frame-rate table, a bounded string copy.
#pragma once

#include "platform/types.h"
#include "project/project.h"
#include "tracks/track.h"

// Tempo as microseconds per quarter and as BPM (thousandths kept).
double Tempo_UsPerQuarterToBpm(DWORD microseconds);
LONGLONG Tempo_BpmToUsPerQuarter(double bpm);
// The tempo range the project holds (lowest and highest BPM of its map,
// kept by Tempo_RecomputeRange) and the tempo slider's range (the track
// list sets it); a typed tempo outside both is clamped to 40..300 BPM.
void Tempo_SetSliderRange(double low, double high);
void Tempo_RecomputeRange(tKVPROJECT* project);
double Tempo_RangeLow();
double Tempo_RangeHigh();
#define KVTEMPO_CLAMPLOWBPM 40.0
#define KVTEMPO_CLAMPHIGHBPM 300.0

// Sets tempo, key and time signature in force at a tick (0 leaves a value);
// as step 19 "Modify Tempo/Key Change" when asked.
HRESULT Project_ChangeTempoEvent(tKVPROJECT* project, LONGLONG tick, DWORD tempo, DWORD key, DWORD timeSignature,
                                 BOOL asStep);
// One track, or every selected track (tempo-mapped ones only when they keep
// their pitch); relative adds to the current pitch. Step 25.
HRESULT Track_ChangePitch(tKVPROJECT* project, tKVTRACK* track, float semitones, BOOL relative);
// Step 908: every groove no track uses leaves the pool; rolled back on failure.
HRESULT Project_DeleteUnusedGrooves(tKVPROJECT* project);
// Step 905: the groove regions of one track, or of every selected track;
// no step when there were none.
HRESULT Project_EraseGrooveRegions(tKVPROJECT* project, tKVTRACK* track);

struct tKVFRAMERATE {
  DWORD timeFormat;
  double framesPerSecond;
};
void TimeFormat_InitFrameRate(tKVFRAMERATE* record, int index);
// Copies at most n - 1 characters and terminates; the length copied.
int Str_CopyN(LPWSTR dst, LPCWSTR src, int n);
