// What the two halves of the tempo map share: item access and the host
// stand-ins. Conversions run for every segment piece, so these stay inline.
#pragma once

#include "tracks/tempomap.h"

inline LONG TempoMap_Count(const KvTarn_TempoMap* map) { return map->events ? map->events->count : 0; }

inline KvTarn_TempoEvent* TempoMap_At(const KvTarn_TempoMap* map, LONG index) {
  return static_cast<KvTarn_TempoEvent*>(map->events->items) + index;
}

DWORD TempoMap_Effective(DWORD tempo);
void TempoMap_NotifyChanged(KvTarn_TempoMap* map);
BOOL TempoMap_IsLiveEdit();
