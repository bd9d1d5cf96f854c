// The project's tempo map: ticks per quarter, the starting tempo, key and
// time signature, and the tempo, key and time-signature changes along the
// timeline. The map is embedded in the project record. Positions are ticks
// (24,576 per quarter) and time is counted in 100 ns; both are signed 64-bit.
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/engine/tempoticks.h"

#define KVTEMPO_NOKEY 127u
#define KVTEMPO_FIXED 500000u  // the tempo of fixed-tempo mode: 120 BPM

// A time signature word: numerator low 16 bits, denominator high 16 bits.
#define KVTEMPO_TIMESIG(num, den) ((static_cast<DWORD>(den) << 16) | static_cast<DWORD>(num))

// One change (an in-place item of the map's event list). Zero in tempo, key or
// time signature leaves that value unchanged.
struct KvTarn_TempoEvent {
  LONGLONG time;  // 100 ns, derived from the ticks by TempoMapRecalc
  LONGLONG tick;  // the sort key
  DWORD tempo;          // microseconds per quarter
  DWORD key;            // key root as a MIDI note
  DWORD timeSignature;  // KVTEMPO_TIMESIG
  DWORD reserved0;
  DWORD sortPriority;  // nonzero sorts after zero at the same tick
  DWORD reserved1;
  double grid;  // snap grid in ticks for the time signature set here
  HRESULT Persist(IStream* stream, BOOL withContents) const;
  // Overwrites item `index` of list, or appends a new item when index names none.
  static HRESULT Create(IStream* stream, tKVLIST* list, LONG index);
};
static_assert(sizeof(KvTarn_TempoEvent) == 48, "tempo events are 48-byte items");

struct tKVPROJECT;

struct KvTarn_TempoMap {
  DWORD ticksPerQuarter;  // 0: never initialised
  DWORD tempo;            // default tempo, microseconds per quarter
  DWORD key;              // default key, KVTEMPO_NOKEY none
  DWORD timeSignature;    // default time signature
  tKVLIST* events;        // KvTarn_TempoEvent, in place, sorted by tick
  DWORD initialTempo;
  DWORD initialKey;
  DWORD reserved[3];
  LONGLONG playTickOffset;
  LONGLONG playTimeOffset;
  double defaultGrid;
  HRESULT Persist(IStream* stream, BOOL withContents) const;
  static HRESULT Create(IStream* stream, BOOL withContents, KvTarn_TempoMap* map);
};

// --- Conversions (signed 64-bit positions; see tempomap.cpp for rounding) ---
LONGLONG TempoMapTicksToTime(const KvTarn_TempoMap* map, LONGLONG ticks);
LONGLONG TempoMapTimeToTicks(const KvTarn_TempoMap* map, LONGLONG time);
LONGLONG TempoMapFracTicksToTime(const KvTarn_TempoMap* map, double ticks);
LONGLONG TempoMapTicksToTimeEx(const KvTarn_TempoMap* map, LONGLONG ticks);
LONGLONG TempoMapTimeToTicksEx(const KvTarn_TempoMap* map, LONGLONG time);
LONGLONG TempoMapTimeToTicksAtTempo(KvTarn_TempoMap* map, LONGLONG time, LONGLONG tickPosition, LONG tempo);
DWORD TempoMapGetTempoWithOverride(KvTarn_TempoMap* map, LONGLONG tickA, LONGLONG tickPosition, LONG tempo);
LONGLONG TempoMapTickAfterEdgeFades(const KvTarn_TempoMap* map, LONGLONG ticks);
LONGLONG Project_TicksToTime(LONGLONG ticks);
LONGLONG Project_TimeToTicks(LONGLONG time);
LONGLONG TicksToTimeAtBpm(double bpm, LONGLONG ticks);
LONGLONG TimeToTicksAtBpm(double bpm, LONGLONG time);
LONGLONG TimeToTicksAtBpmTrunc(double bpm, LONGLONG time);
LONGLONG TicksToTimeAtBpmTrunc(double bpm, LONGLONG ticks);
LONGLONG ScaleInt64(LONGLONG value, double factor);

// --- Queries (never fail: without events they answer from the defaults) ---
DWORD TempoMapGetTempoAt(const KvTarn_TempoMap* map, LONGLONG tick);
DWORD TempoMapGetKeyAt(const KvTarn_TempoMap* map, LONGLONG tick);
DWORD TempoMapGetTimeSigAt(const KvTarn_TempoMap* map, LONGLONG tick, LONG* index);
double TempoMapGetGridAt(const KvTarn_TempoMap* map, LONGLONG tick, LONGLONG* originTick);
void TempoMapSetGridAt(KvTarn_TempoMap* map, LONGLONG tick, double grid);
double TempoMapGetMeasureTicks(const KvTarn_TempoMap* map, LONG index, LONGLONG* tick, BOOL useGrid);
HRESULT TempoMapFindEventIndex(const KvTarn_TempoMap* map, LONGLONG tick, LONG* index);
LONGLONG TempoMapNextEventTick(const KvTarn_TempoMap* map, LONGLONG tick);
LONGLONG TempoMapGetEventTick(const KvTarn_TempoMap* map, LONG index);
int TempoMapTempoChangesIn(const KvTarn_TempoMap* map, LONGLONG start, LONGLONG length);
HRESULT TempoMapGetBpmRange(const KvTarn_TempoMap* map, LONG* minBpm, LONG* maxBpm);
BOOL TempoMapIsFixedTempo();
double Project_GetBpmAt(tKVPROJECT* project, LONGLONG tick);
double Project_GetTempoBPMAt(const KvTarn_TempoMap* map, LONGLONG tick);

// --- Edits (callers hold the project's write lock) ---
HRESULT TempoMapRecalc(KvTarn_TempoMap* map);
HRESULT TempoMapFreeEvents(KvTarn_TempoMap* map);
void TempoMapClearPlayOffsets(KvTarn_TempoMap* map);
// Resets the whole record; does not recalculate. E_OUTOFMEMORY.
HRESULT TempoMapInit(KvTarn_TempoMap* map, DWORD tempo, DWORD key, DWORD timeSignature);
HRESULT TempoMapSetEvent(KvTarn_TempoMap* map, LONGLONG tick, DWORD tempo, DWORD key, DWORD timeSignature);
HRESULT TempoMapSetValuesAt(KvTarn_TempoMap* map, LONGLONG tick, LONG tempo, LONG key, LONG timeSignature);
HRESULT TempoMapSetEventValues(KvTarn_TempoMap* map, LONG index, LONGLONG tick, DWORD tempo, DWORD key,
                               DWORD timeSignature);
HRESULT TempoMapSetEventTick(KvTarn_TempoMap* map, LONG index, LONGLONG tick);
HRESULT TempoMapMoveEvent(KvTarn_TempoMap* map, LONG* index, LONGLONG* tick);
HRESULT TempoMapShiftEvents(KvTarn_TempoMap* map, LONGLONG tick, LONGLONG delta);
HRESULT TempoMapDeleteEvent(KvTarn_TempoMap* map, LONG index);
HRESULT TempoMapScaleTempo(KvTarn_TempoMap* map, double factor);
HRESULT TempoMapClampTempo(KvTarn_TempoMap* map, DWORD lowTenths, DWORD highTenths);
void Project_SetFixedBpm(double bpm);
double Project_GetFixedBpm();
struct tKVLOOPINFO;
void Project_InitDefaultMusicInfo(tKVLOOPINFO* info);

// Stand-ins for the engine side until it lands: the map asks whether the
// program runs as a device of another host (fixed tempo), whether the
// transport plays (play offsets) and whether a tempo is being edited live.
// Tests set them; the engine host replaces the defaults (all off).
struct KvTarn_TempoHost {
  BOOL (*isFixedTempo)();
  BOOL (*isPlaying)();
  BOOL (*isLiveTempoEdit)();
  void (*tempoChanged)(KvTarn_TempoMap* map);  // the plug-in tempo snapshot
};
void TempoMap_SetHost(const KvTarn_TempoHost* host);  // null restores the defaults
