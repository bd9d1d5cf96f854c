// Tempo map edits. Every edit but TempoMapInit and TempoMapClampTempo ends by
// recalculating the event times. Callers hold the project's write lock.
#include <climits>
#include <algorithm>
#include <cmath>
#include <vector>

#include "project/project.h"
#include "tarnk/loops/loop.h"
#include "tracks/tempomap.h"
#include "tracks/tempomap_internal.h"

namespace {

// Shared by the whole process rather than kept in a map. It stays 0 until Project_SetFixedBpm is
// called, and a change recalculates only the current project's map.
double g_fixedBpm = 0.0;

// Does nothing when the list exists, so an edit can call it before an insert. The events lie side
// by side in the list's storage, which is what lets TempoMap_At index them as an array.
HRESULT TempoEdit_CreateList(KvTarn_TempoMap* map) {
  if (map->events) return S_OK;
  return KvList_CreateExZ(&map->events, sizeof(KvTarn_TempoEvent), 16, 16, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0,
                          0, 0);
}

// A time signature word whose denominator is 0 would make every measure
// length a division by zero, so it is never stored.
bool TempoEdit_BadSig(DWORD sig) { return sig && sig != 0xFFFFFFFFu && !(sig >> 16); }

// A linear scan that stops at the first later event, so it relies on the list being sorted by
// tick. With events at 0, 100, 100 and 200, tick 150 gives index 2, the last of the equal pair.
// The result is -1 when there are no events or all of them lie after the tick.
LONG TempoEdit_LastAtOrBefore(const KvTarn_TempoMap* map, LONGLONG tick) {
  LONG found = -1;
  for (LONG i = 0, n = TempoMap_Count(map); i < n && TempoMap_At(map, i)->tick <= tick; ++i) found = i;
  return found;
}

// Applies a SetValuesAt argument: 0 leaves, -1 clears, anything else stores.
void TempoEdit_Apply(DWORD& field, LONG value) {
  // Clearing stores 0, which on an event means "unchanged", so the value of an earlier event or
  // the default takes over again.
  if (value == -1)
    field = 0;
  else if (value)
    field = static_cast<DWORD>(value);
}

}  // namespace

// Rebuilds the time of each event in one pass from tick 0. Run it after any change to a tick or a
// tempo, since one such change moves the time of every later event. It expects the events in tick
// order.
HRESULT TempoMapRecalc(KvTarn_TempoMap* map) {
  if (map->ticksPerQuarter) {
    // Tempo is in microseconds and time in 100 ns, hence the 10. At 24,576 ticks per quarter and
    // tempo 500000, an event at tick 24,576 gets 5,000,000 units, or half a second. The sum stays
    // in floating point, so the truncation for one event isn't carried into the next.
    const double k = 10.0 / map->ticksPerQuarter;
    double acc = 0.0;
    DWORD tempo = TempoMap_Effective(map->tempo);
    LONGLONG prevTick = 0;
    for (LONG i = 0, n = TempoMap_Count(map); i < n; ++i) {
      KvTarn_TempoEvent* e = TempoMap_At(map, i);
      // Tick distances are signed 64-bit: maps reach past 2^32 ticks and below 0.
      acc += (tempo * k) * static_cast<double>(e->tick - prevTick);
      // A damaged file's ticks can put the time beyond 64 bits: hold it at the ends.
      e->time = acc >= 9.2e18 ? LLONG_MAX : acc <= -9.2e18 ? LLONG_MIN : static_cast<LONGLONG>(acc);
      // The tempo changes only after the event's own time is set: the stretch before an event runs
      // at the older tempo.
      if (e->tempo) tempo = TempoMap_Effective(e->tempo);
      prevTick = e->tick;
    }
  }
  TempoMap_NotifyChanged(map);
  return S_OK;
}

// The pointer must become null, because TempoMap_Count and TempoEdit_CreateList both take a
// non-null pointer for a live list.
HRESULT TempoMapFreeEvents(KvTarn_TempoMap* map) {
  KvList_Destroy(map->events);
  map->events = nullptr;
  return S_OK;
}

void TempoMapClearPlayOffsets(KvTarn_TempoMap* map) {
  map->playTickOffset = 0;
  map->playTimeOffset = 0;
}

// The map's events pointer must be null or a live list on entry, since it is destroyed here. A bad
// time signature is refused before anything changes.
HRESULT TempoMapInit(KvTarn_TempoMap* map, DWORD tempo, DWORD key, DWORD timeSignature) {
  if (TempoEdit_BadSig(timeSignature)) return E_INVALIDARG;
  // Must come before the record is overwritten, or the old list's pointer would be lost and the
  // list leaked.
  TempoMapFreeEvents(map);
  *map = KvTarn_TempoMap{};
  map->ticksPerQuarter = KVTEMPO_TICKSPERQUARTER;
  map->tempo = tempo;
  map->key = key;
  map->timeSignature = timeSignature;
  map->initialTempo = TempoMap_Effective(tempo);
  map->initialKey = key;
  // If this fails the defaults are already in place, and a later TempoMapSetEvent tries to create
  // the list again.
  const HRESULT hr = TempoEdit_CreateList(map);
  TempoMap_NotifyChanged(map);
  return hr;
}

// Merges into the first event already at the tick, where zero arguments leave the old values, or
// inserts a new event at its sorted place.
HRESULT TempoMapSetEvent(KvTarn_TempoMap* map, LONGLONG tick, DWORD tempo, DWORD key, DWORD timeSignature) {
  if (!map->ticksPerQuarter || TempoEdit_BadSig(timeSignature)) return E_INVALIDARG;
  KV_RETURN_IF_FAILED(TempoEdit_CreateList(map));
  const LONG n = TempoMap_Count(map);
  LONG at = 0;
  while (at < n && TempoMap_At(map, at)->tick < tick) ++at;
  if (at < n && TempoMap_At(map, at)->tick == tick) {
    KvTarn_TempoEvent* e = TempoMap_At(map, at);
    if (tempo) e->tempo = tempo;
    if (key) e->key = key;
    if (timeSignature) e->timeSignature = timeSignature;
  } else {
    while (at < n && TempoMap_At(map, at)->tick <= tick) ++at;
    KvTarn_TempoEvent e{};
    e.tick = tick;
    e.tempo = tempo;
    e.key = key;
    e.timeSignature = timeSignature;
    KV_RETURN_IF_FAILED(KvList_InsertOne(map->events, at, &e));
  }
  return TempoMapRecalc(map);
}

// Unlike TempoMapSetEvent this never inserts: it changes the event in force at the tick, or the
// defaults when no event comes that early. A time signature of -1 passes the check because
// TempoEdit_BadSig exempts 0xFFFFFFFF.
HRESULT TempoMapSetValuesAt(KvTarn_TempoMap* map, LONGLONG tick, LONG tempo, LONG key, LONG timeSignature) {
  if (!map->ticksPerQuarter || TempoEdit_BadSig(static_cast<DWORD>(timeSignature))) return E_INVALIDARG;
  const LONG i = TempoEdit_LastAtOrBefore(map, tick);
  if (i >= 0) {
    KvTarn_TempoEvent* e = TempoMap_At(map, i);
    TempoEdit_Apply(e->tempo, tempo);
    TempoEdit_Apply(e->key, key);
    TempoEdit_Apply(e->timeSignature, timeSignature);
  } else {
    // The defaults can never be "unchanged": -1 leaves them alone too.
    if (tempo && tempo != -1) map->tempo = static_cast<DWORD>(tempo);
    if (key && key != -1) map->key = static_cast<DWORD>(key);
    if (timeSignature && timeSignature != -1) map->timeSignature = static_cast<DWORD>(timeSignature);
  }
  return TempoMapRecalc(map);
}

// A valid index overwrites all three values, zeros included, and ignores the tick. Any other index
// selects the search by tick below.
HRESULT TempoMapSetEventValues(KvTarn_TempoMap* map, LONG index, LONGLONG tick, DWORD tempo, DWORD key,
                               DWORD timeSignature) {
  if (!map->ticksPerQuarter || TempoEdit_BadSig(timeSignature)) return E_INVALIDARG;
  if (index >= 0 && index < TempoMap_Count(map)) {
    KvTarn_TempoEvent* e = TempoMap_At(map, index);
    e->tempo = tempo;
    e->key = key;
    e->timeSignature = timeSignature;
    return TempoMapRecalc(map);
  }
  // Each value goes to the last event at or before the tick that sets a
  // value of its kind, or to the map's default.
  auto place = [&](DWORD value, DWORD KvTarn_TempoEvent::*field, DWORD& fallback) {
    if (!value) return;
    // With a tempo event at 0 and a key-only event at 100, a call for tick 150 puts the tempo in
    // the first and the key in the second, so the key-only event doesn't become a tempo change.
    for (LONG i = TempoEdit_LastAtOrBefore(map, tick); i >= 0; --i) {
      KvTarn_TempoEvent* e = TempoMap_At(map, i);
      if (e->*field) {
        e->*field = value;
        return;
      }
    }
    fallback = value;
  };
  place(tempo, &KvTarn_TempoEvent::tempo, map->tempo);
  place(key, &KvTarn_TempoEvent::key, map->key);
  place(timeSignature, &KvTarn_TempoEvent::timeSignature, map->timeSignature);
  return TempoMapRecalc(map);
}

// The event keeps its index and nothing is sorted, so the new tick must still lie between its
// neighbours. TempoMapMoveEvent handles a move past them.
HRESULT TempoMapSetEventTick(KvTarn_TempoMap* map, LONG index, LONGLONG tick) {
  if (!map->events || index < 0 || index >= TempoMap_Count(map)) return E_INVALIDARG;
  TempoMap_At(map, index)->tick = tick;
  return TempoMapRecalc(map);
}

// Both pointers are read and may be written: after a sort they hold the event's new place.
HRESULT TempoMapMoveEvent(KvTarn_TempoMap* map, LONG* index, LONGLONG* tick) {
  const LONG n = TempoMap_Count(map);
  if (!map->events || !n || !index || !tick || *index < 0 || *index >= n) return E_INVALIDARG;
  const LONG i = *index;
  const LONGLONG t = *tick;
  TempoMap_At(map, i)->tick = t;
  // The comparisons are strict, so landing on a neighbour's tick also leads to the sort, where
  // sortPriority decides the order.
  const bool afterPrev = i == 0 || TempoMap_At(map, i - 1)->tick < t;
  const bool beforeNext = i == n - 1 || t < TempoMap_At(map, i + 1)->tick;
  if (!(afterPrev && beforeNext)) {
    KvTarn_TempoEvent* first = TempoMap_At(map, 0);
    // Sorting moves the items themselves, so an event pointer taken earlier may now show a
    // different event.
    std::stable_sort(first, first + n, [](const KvTarn_TempoEvent& a, const KvTarn_TempoEvent& b) {
      if (a.tick != b.tick) return a.tick < b.tick;
      return (a.sortPriority != 0) < (b.sortPriority != 0);
    });
    LONG at = 0;
    while (at < n && TempoMap_At(map, at)->tick != t) ++at;
    if (at + 1 < n && TempoMap_At(map, at + 1)->tick == t) ++at;
    *index = at;
    *tick = TempoMap_At(map, at)->tick;
  }
  return TempoMapRecalc(map);
}

// An event exactly at the tick stays. No sort follows, so a negative delta must not carry later
// events back past those that stay.
HRESULT TempoMapShiftEvents(KvTarn_TempoMap* map, LONGLONG tick, LONGLONG delta) {
  for (LONG i = 0, n = TempoMap_Count(map); i < n; ++i)
    if (TempoMap_At(map, i)->tick > tick) TempoMap_At(map, i)->tick += delta;
  return TempoMapRecalc(map);
}

HRESULT TempoMapDeleteEvent(KvTarn_TempoMap* map, LONG index) {
  if (!map->events) return E_INVALIDARG;
  KV_RETURN_IF_FAILED(KvList_DeleteList(map->events, index, 1, FALSE));
  return TempoMapRecalc(map);
}

// The factor applies to microseconds per quarter, so 2.0 halves the speed: 500000 becomes 1000000,
// from 120 to 60 BPM.
HRESULT TempoMapScaleTempo(KvTarn_TempoMap* map, double factor) {
  auto scale = [factor](DWORD tempo) {
    const double v = factor * tempo;
    // Limits the value first, because converting a double outside the DWORD range is undefined.
    return v >= 4294967295.0 ? 0xFFFFFFFFu : v <= 0.0 ? 0u : static_cast<DWORD>(v);
  };
  map->tempo = scale(map->tempo);
  for (LONG i = 0, n = TempoMap_Count(map); i < n; ++i)
    if (TempoMap_At(map, i)->tempo) TempoMap_At(map, i)->tempo = scale(TempoMap_At(map, i)->tempo);
  return TempoMapRecalc(map);
}

// Limits are in tenths of a BPM, low not above high: tempo 500000 is 1200 tenths. Event times stay
// as they were until the next TempoMapRecalc.
HRESULT TempoMapClampTempo(KvTarn_TempoMap* map, DWORD lowTenths, DWORD highTenths) {
  auto clamp = [&](DWORD& tempo) {
    if (!tempo) return;
    // Both divisions truncate, so a tempo within the limits can still shift a little: 700000 gives
    // 857 tenths, which gives back 700116.
    const DWORD tenths = std::clamp(600000000u / tempo, lowTenths, highTenths);
    if (tenths) tempo = 600000000u / tenths;
  };
  clamp(map->tempo);
  for (LONG i = 0, n = TempoMap_Count(map); i < n; ++i) clamp(TempoMap_At(map, i)->tempo);
  return S_OK;
}

namespace {

// Writes a tempo where the live override puts it: the last event at or
// before the position, or the default. Answers what was there before.
DWORD TempoEdit_SwapTempo(KvTarn_TempoMap* map, LONGLONG position, LONG tempo, bool restoring) {
  const LONG i = TempoEdit_LastAtOrBefore(map, position);
  if (i >= 0) {
    DWORD& field = TempoMap_At(map, i)->tempo;
    const DWORD old = field;
    field = tempo == -1 ? 0u : static_cast<DWORD>(tempo);
    return old;
  }
  const DWORD old = map->tempo;
  // A default tempo ignores 0 and -1 on the way in, but restoring must write any old word back,
  // even 0.
  if (restoring || (tempo != 0 && tempo != -1)) map->tempo = static_cast<DWORD>(tempo);
  return old;
}

// Runs `query` with `tempo` written in force at `position`, then puts back
// the very word it replaced: writing back the tempo in force would turn a
// key-only event into a tempo change.
template <class Query>
auto TempoEdit_WithOverride(KvTarn_TempoMap* map, LONGLONG position, LONG tempo, Query query) {
  // The map really changes while the query runs, so even this lookup needs the write lock. Ticks
  // stay untouched, so the second swap finds the same event as the first.
  const DWORD old = TempoEdit_SwapTempo(map, position, tempo, false);
  TempoMapRecalc(map);
  const auto result = query();
  TempoEdit_SwapTempo(map, position, static_cast<LONG>(old), true);
  TempoMapRecalc(map);
  return result;
}

}  // namespace

// Outside a live edit, or on a map never initialised, this is a plain conversion that leaves the
// map alone.
LONGLONG TempoMapTimeToTicksAtTempo(KvTarn_TempoMap* map, LONGLONG time, LONGLONG tickPosition, LONG tempo) {
  if (!TempoMap_IsLiveEdit() || !map->ticksPerQuarter) return TempoMapTimeToTicks(map, time);
  return TempoEdit_WithOverride(map, tickPosition, tempo, [&] { return TempoMapTimeToTicks(map, time); });
}

// The override is written at tickPosition, while the tempo is asked for at tickA.
DWORD TempoMapGetTempoWithOverride(KvTarn_TempoMap* map, LONGLONG tickA, LONGLONG tickPosition, LONG tempo) {
  if (!TempoMap_IsLiveEdit() || !map->ticksPerQuarter) return TempoMapGetTempoAt(map, tickA);
  return TempoEdit_WithOverride(map, tickPosition, tempo, [&] { return TempoMapGetTempoAt(map, tickA); });
}

double Project_GetFixedBpm() { return g_fixedBpm; }

void Project_SetFixedBpm(double bpm) {
  // An equal value returns early, so it neither recalculates nor marks the project as changed.
  if (bpm == g_fixedBpm) return;
  g_fixedBpm = bpm;
  if (tKVPROJECT* p = Project_GetCurrent()) {
    TempoMapRecalc(Project_GetTempoMap(p));
    Project_SetDirty(p, 0x80000u);
  }
}

void Project_InitDefaultMusicInfo(tKVLOOPINFO* info) {
  *info = tKVLOOPINFO{};
  info->rootNote = 0x8000003Cu;  // note 60, marked as made by the program
  info->beats = 4;
  info->meterNumerator = 4;
  info->meterDenominator = 4;
}
