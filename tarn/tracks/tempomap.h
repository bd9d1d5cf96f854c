// The project's tempo map: ticks per quarter, the starting tempo, key and
// time signature, and the tempo, key and time-signature changes along the
// timeline. The map is embedded in the project record.
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"

#define KVTEMPO_TICKSPERQUARTER 24576u
#define KVTEMPO_NOKEY 127u

// One change (an in-place item of the map's event list).
struct KvTarn_TempoEvent {
  LONGLONG time;  // 100 ns
  LONGLONG tick;
  DWORD tempo;          // microseconds per quarter
  DWORD key;            // MIDI note, KVTEMPO_NOKEY none
  DWORD timeSignature;  // numerator low 16 bits, denominator high 16 bits; 0 unchanged
  DWORD grid[5];
  HRESULT Persist(IStream* stream, BOOL withContents) const;
  // Overwrites item `index` of list, or appends a new item when index names none.
  static HRESULT Create(IStream* stream, tKVLIST* list, LONG index);
};
static_assert(sizeof(KvTarn_TempoEvent) == 48, "tempo events are 48-byte items");

struct tKVPROJECT;

struct KvTarn_TempoMap {
  DWORD ticksPerQuarter;
  DWORD tempo;          // microseconds per quarter
  DWORD key;            // MIDI note, KVTEMPO_NOKEY none
  DWORD timeSignature;  // numerator low 16 bits, denominator high 16 bits
  tKVLIST* events;      // KvTarn_TempoEvent, in place
  HRESULT Persist(IStream* stream, BOOL withContents) const;
  static HRESULT Create(IStream* stream, BOOL withContents, KvTarn_TempoMap* map);
};

// Sets up an empty map (creates its event list); E_OUTOFMEMORY.
HRESULT TempoMap_Init(KvTarn_TempoMap* map, DWORD ticksPerQuarter, DWORD tempo, DWORD key, DWORD timeSignature);
void TempoMap_Free(KvTarn_TempoMap* map);
// 100 ns from ticks at the map's starting tempo and back (rounded).
LONGLONG TempoMap_TicksToTime(const KvTarn_TempoMap* map, LONGLONG ticks);
