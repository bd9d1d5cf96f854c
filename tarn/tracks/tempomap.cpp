#include "tracks/tempomap.h"

HRESULT TempoMap_Init(KvTarn_TempoMap* map, DWORD ticksPerQuarter, DWORD tempo, DWORD key, DWORD timeSignature) {
  map->ticksPerQuarter = ticksPerQuarter;
  map->tempo = tempo;
  map->key = key;
  map->timeSignature = timeSignature;
  if (map->events) return S_OK;
  return KvList_CreateExZ(&map->events, sizeof(KvTarn_TempoEvent), 16, 16, KVLIST_INPLACE, 0, 0, 0);
}

void TempoMap_Free(KvTarn_TempoMap* map) {
  KvList_Destroy(map->events);
  map->events = nullptr;
}

LONGLONG TempoMap_TicksToTime(const KvTarn_TempoMap* map, LONGLONG ticks) {
  if (!map->ticksPerQuarter) return 0;
  // tempo is microseconds per quarter: 10 units of 100 ns per microsecond.
  const long double t = static_cast<long double>(ticks) * map->tempo * 10.0L / map->ticksPerQuarter;
  return static_cast<LONGLONG>(t < 0 ? t - 0.5L : t + 0.5L);
}
