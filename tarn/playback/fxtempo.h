// The plug-in tempo service: a locked snapshot of the project's tempo map at
// 24,576 ticks per quarter, with the tempo changes and the meter changes in
// two index lists and each meter change's measure precomputed, so effects
// can ask for tempo, meter and musical positions from the engine's threads
// while the GUI thread edits the map. While the program runs as another
// host's device it answers a fixed 120 BPM, 4/4 (or what that host sends).
#pragma once

#include <vector>

#include "platform/threads/critical_section.h"
#include "platform/types.h"
#include "playback/trackgraph.h"
#include "tracks/tempomap.h"

struct tKVPROJECT;


// One tempo or meter change, in the snapshot's resolution.
struct FxTempoChange {
  LONGLONG time;  // 100 ns
  LONGLONG tick;  // 24,576 per quarter
  DWORD tempo;    // microseconds per quarter, 0 = unchanged
  DWORD key;
  DWORD timeSignature;  // numerator low 16 bits, denominator high 16 bits; 0 = unchanged
  LONG measure;         // 0-based measure where this meter change starts, -1 without meter
};

struct FxTempoSnapshot {
  DWORD ticksPerQuarter;
  DWORD tempo;  // default, microseconds per quarter
  DWORD timeSignature;
  std::vector<FxTempoChange> changes;
  std::vector<LONG> tempoIndex;  // indexes into changes
  std::vector<LONG> meterIndex;
  LONG refs;
  LONG fixedMode;
  LONG fixedNumerator;
  LONG fixedDenominator;
  double fixedTempo;  // BPM
  CRITICAL_SECTION lock;
};

HRESULT FxTempo_Startup(tKVPROJECT* project);
void FxTempo_Shutdown();
// Rebuilds from the map; 1 without a snapshot.
HRESULT FxTempo_Update(const KvTarn_TempoMap* map);
// On exactly while the mixer runs on the host's device driver model.
void FxTempo_SetFixedMode(BOOL on);
// Fixed mode only: a block's host tempo (flag 0x1000) and time signature
// (flag 0x2000). E_UNEXPECTED always.
HRESULT FxTempo_SetHostTempo(const tKVPORTREQUEST* request);
FxTempoSnapshot* FxTempo_Get();
void FxTempo_AddRef(FxTempoSnapshot* s);
void FxTempo_Release(FxTempoSnapshot* s);

LONGLONG FxTempo_TimeToTicks(FxTempoSnapshot* s, LONGLONG time);
LONGLONG FxTempo_TicksToTime(FxTempoSnapshot* s, LONGLONG ticks);
LONG FxTempo_TempoCount(FxTempoSnapshot* s);
LONG FxTempo_MeterCount(FxTempoSnapshot* s);
void FxTempo_GetTempo(FxTempoSnapshot* s, LONG index, LONGLONG* tick, double* bpm);
void FxTempo_GetMeter(FxTempoSnapshot* s, LONG index, LONG* measure, LONG* numerator, LONG* denominator);
LONG FxTempo_TempoIndexAt(FxTempoSnapshot* s, LONGLONG tick, LONG hint);
LONG FxTempo_MeterIndexAt(FxTempoSnapshot* s, LONGLONG tick, LONG hint);
void FxTempo_MeasureBeatAt(FxTempoSnapshot* s, LONGLONG tick, LONG* measure, LONG* beat, LONGLONG* remainder,
                           LONG* hint);
LONGLONG FxTempo_TicksAt(FxTempoSnapshot* s, LONG measure, LONG beat, LONGLONG offset, LONG* hint);
