// Operations on the project's track list and on recordings cut into takes.
#pragma once

#include "platform/types.h"
#include "project/project.h"
#include "tracks/track.h"

#define KVTRACK_REMOVED 0x100000u
#define KVTAKE_HEADERBYTES 40u

HRESULT Project_CreateTrack(tKVTRACK** out, tKVPROJECT* project, DWORD kind, tKVLIST* list, LONG index, LPCWSTR name);
HRESULT Project_CreateTrackAt(tKVTRACK** out, tKVPROJECT* project, DWORD kind, LONG index, LPCWSTR name);
HRESULT Project_RemoveTrack(tKVPROJECT* project, tKVTRACK* track, BOOL shrink);
void Project_MoveTrackToRemoved(tKVPROJECT* project, tKVTRACK* track);
void Project_FreeRemovedTracks(tKVPROJECT* project);
void Project_RenumberTracks(tKVPROJECT* project);
tKVTRACK* Project_FindTrackById(tKVPROJECT* project, DWORD id);
LONG Project_FindTrackIndex(tKVPROJECT* project, const tKVTRACK* track);
// Searches circularly from `start` for a track whose media path equals the
// path as the platform compares paths (case matters).
tKVTRACK* Project_FindTrackByMediaPath(tKVPROJECT* project, LPCWSTR path, LONG start);
LONG Project_CountTracksOfKind(tKVPROJECT* project, DWORD kind);

// One take of a recording: 40-byte header, then the name.
struct tKVTAKE {
  LONGLONG start;  // relative to the recording start
  LONGLONG length;
  DWORD number;
  DWORD reserved[3];
  DWORD flags;  // bit 0 set
  DWORD reserved2;
  WCHAR name[1];
};
// Cuts the recording into loop-long takes appended to `list` (of tKVTAKE*).
HRESULT Record_SplitIntoTakes(LONGLONG recStart, LONGLONG recLength, LONGLONG loopStart, LONGLONG loopLength,
                              tKVLIST* list);
// Cuts the ticks [rangeStart, rangeEnd) into whole measures of the time
// signatures in force, one take each ("Record Measure n"), starting at the
// first measure boundary; times relative to recStart (a time). S_FALSE when
// no whole measure fits.
HRESULT Record_SplitIntoMeasures(tKVPROJECT* project, LONGLONG recStart, LONGLONG rangeStart, LONGLONG rangeEnd,
                                 tKVLIST* list);
LONGLONG TimeSig_MeasureTicks(DWORD timeSignature);
struct tKVTIMERANGE {
  LONGLONG start;
  LONGLONG length;
};
int TimeRange_Intersect(tKVTIMERANGE* out, const tKVTIMERANGE* a, const tKVTIMERANGE* b);
