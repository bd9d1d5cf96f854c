// Track effect processing: a track's effect chain applied in place to the
// track's buffer while it plays. A chain holding at least one entry as a
// DirectShow filter runs in a kernel track graph, which may hold frames back
// (latency) and give them out later (drain, tails); any other chain calls
// each entry's plug-in directly, block by block, with tempo and positions.
// Every call into a plug-in is guarded: a plug-in that faults is skipped from
// then on and the fault is recorded under "TrackFx".
#pragma once

#include "platform/types.h"
#include "playback/trackgraph.h"

struct tKVPROJECT;
struct tKVTRACK;
struct tKVFXENTRY;
struct _tag_looppoint;
struct IKvTrkGraph;

// Starts (start 1) or stops a track's effect processing; the first failure
// or 0. keepList: leave a direct chain as it is.
HRESULT TrackFx_StartStop(tKVPROJECT* project, tKVTRACK* track, const WAVEFORMATEX* format, BOOL start,
                          LONGLONG position, BOOL keepList);
// Runs the effects over frames rendered at buffer position; *outFrames came
// out at the rendered position. Returns 1 when the effects have nothing more
// to give (never with a track graph).
LONG TrackFx_Process(tKVPLAYGRAPH* graph, tKVTRACK* track, LONGLONG sourcePosition, LONGLONG bufferPosition,
                     LONG frames, BOOL discontinuity, BOOL allSilent, LONG* outFrames, BOOL synchronised,
                     double tempo);
LONG TrackFx_ProcessList(tKVTRACK* track, const WAVEFORMATEX* format, LONGLONG position, float* buffer, LONG frames,
                         BOOL discontinuity, BOOL inputSilent, const _tag_looppoint* loop, LONG* outFrames,
                         BOOL synchronised, double tempo);
void TrackFx_SetPositions(tKVTRACK* track, LONGLONG position, DWORD sampleRate, BOOL discontinuity,
                          BOOL synchronised, double tempo);
void TrackFx_AdvancePositions(tKVTRACK* track, LONGLONG frames);
BOOL TrackFx_HasPending(tKVTRACK* track);
LONGLONG TrackFx_DrainPending(tKVTRACK* track, LONGLONG frames);
double TrackFx_TempoAt(tKVTRACK* track, LONGLONG position);
void TrackFx_SetTempo(tKVFXENTRY* entry, double bpm, BOOL discontinuity);
// Restarts a playing track's effects in the playback's output format.
HRESULT TrackFx_Restart(tKVPROJECT* project, tKVTRACK* track);
// The notice of a track's graph (context: the track): code 3 hands bit 0 of
// the value to the track's graph-rebuild flag. Answers 0.
LONG Engine_TrackFxNotify(IKvTrkGraph* graph, UINT code, void* context, LONG value);
// In command-line mode the program plays with its track effects skipped.
void TrackFx_SetSkipAll(BOOL skip);
BOOL TrackFx_SkipAll();
