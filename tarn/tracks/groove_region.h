// Groove regions: a groove of the pool applied to a tick range of a track,
// the mapping of positions through a groove, and the region edits.
#pragma once

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/event.h"

struct tKVGROOVEREC;

#define KVGROOVEREGION_OPENEND 0x7FFFFFFFFFFFFFFFLL  // start + length of an open-ended region

// --- Mapping ---
HRESULT Groove_Interpolate(LONGLONG* position, LONGLONG fromStart, LONGLONG toStart, LONGLONG fromLength,
                           LONGLONG toLength);
HRESULT GrooveMapInPeriod(const tKVGROOVEREC* groove, LONGLONG* position, LONGLONG base, LONGLONG regionStart,
                          LONGLONG regionEnd, LONG pointCount);
LONGLONG GrooveMapPosition(const tKVGROOVEREC* groove, LONGLONG position, LONGLONG regionStart, LONGLONG regionEnd);
LONGLONG Track_GrooveShiftAt(const tKVTRACK* track, LONGLONG tick);
int Track_ApplyGroove(const tKVTRACK* track, LONGLONG* position, LONGLONG* length);

// --- Queries ---
int Track_CanHaveGrooveRegions(const tKVTRACK* track);
int Track_HasGrooveRegions(const tKVTRACK* track);
int Region_IsOpenEnded(const tKVGROOVEREGION* region);
LONGLONG Region_GetEnd(const tKVGROOVEREGION* region);
LONG Project_FindGrooveRegionIndex(tKVPROJECT* project, const tKVGROOVEREGION* region);
LONG Track_FindGrooveRegionInsertIndex(const tKVTRACK* track, const tKVGROOVEREGION* region);
LONG Track_FindGrooveRegionByStart(const tKVTRACK* track, LONGLONG tick);
LONG Track_FindGrooveRegionAt(const tKVTRACK* track, LONGLONG tick);
void Track_SortGrooveRegions(tKVTRACK* track);
// The first region from the index overlapping the range (a negative length
// reaches to the track's end), -1 when none.
LONG Track_FindGrooveRegionInRange(tKVPROJECT* project, tKVTRACK* track, LONG from, LONGLONG start, LONGLONG length);
// 1 and the name of the groove of the region at the tick, at most size - 1
// characters; 0 when no region or no groove is there.
int Track_GetGrooveNameAt(const tKVTRACK* track, LONGLONG tick, LPWSTR buffer, LONG size);

// --- Edits (each under the project's write lock) ---
void Region_Init(tKVPROJECT* project, tKVTRACK* track, tKVGROOVEREGION* region, LONGLONG start,
                 tKVGROOVEREC* groove);
HRESULT Track_AddGrooveRegion(tKVGROOVEREGION** out, tKVPROJECT* project, tKVTRACK* track, LONGLONG start,
                              LONGLONG length, tKVGROOVEREC* groove, BOOL unboundedPlacement);
// E_FAIL for an empty groove pool, KVERR_NOTFOUND when no usable groove has
// the name.
HRESULT Track_AddGrooveRegionByName(tKVGROOVEREGION** out, tKVPROJECT* project, tKVTRACK* track, LONGLONG start,
                                    LONGLONG length, LPCWSTR name, BOOL unboundedPlacement);
HRESULT Region_SetGrooveLocked(tKVPROJECT* project, tKVGROOVEREGION* region, tKVGROOVEREC* groove);
void Region_ReleaseGrooveLocked(tKVPROJECT* project, tKVGROOVEREGION* region);
HRESULT Track_DeleteGrooveRegion(tKVPROJECT* project, tKVTRACK* track, LONG index, BOOL rebuild);
HRESULT Project_DeleteGrooveRegion(tKVPROJECT* project, tKVGROOVEREGION* region, BOOL rebuild);
void Track_DeleteAllGrooveRegions(tKVPROJECT* project, tKVTRACK* track, BOOL rebuild);
int Track_DeleteGrooveRegionAt(tKVPROJECT* project, tKVTRACK* track, LONGLONG tick);
int Region_Move(tKVPROJECT* project, tKVGROOVEREGION* region, LONGLONG start, LONG* index);
int Region_SetStartAndLength(tKVPROJECT* project, tKVGROOVEREGION* region, LONGLONG* start, LONGLONG* length,
                             LONG* index);
int Region_TrimStartAt(tKVPROJECT* project, tKVGROOVEREGION* region, LONGLONG tick);
int Region_TrimEndAt(tKVPROJECT* project, tKVGROOVEREGION* region, LONGLONG tick);
HRESULT Region_Split(tKVPROJECT* project, tKVGROOVEREGION* region, LONGLONG tick, LONGLONG gap, BOOL shiftLater,
                     tKVGROOVEREGION** second);
int Track_ShiftGrooveRegionsFrom(tKVPROJECT* project, tKVTRACK* track, LONG index, LONGLONG offset);
int Track_ClearGrooveRange(tKVPROJECT* project, tKVTRACK* track, LONGLONG rangeStart, LONGLONG rangeEnd,
                           LONG protect, BOOL deleteOnly);
HRESULT Track_SetGrooveAt(tKVPROJECT* project, tKVTRACK* track, tKVGROOVEREC* groove, LONGLONG tick);
