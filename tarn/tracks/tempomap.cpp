// Tempo map conversions and queries. All work is in double precision;
// "rounded" adds 0.5 and truncates toward zero, so negative positions do not
// round to nearest: stored positions and files rely on exactly this.
#include "host/engine.h"
#include "tracks/tempomap.h"
#include "tracks/tempomap_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "project/project.h"
#include "project/projprefs.h"

namespace {

BOOL TempoHost_No() { return FALSE; }
// The plug-in tempo service follows the current project's map.
void TempoHost_RefreshPlugInTempo(KvTarn_TempoMap* map) {
  // Only the current project's map is passed on, so a change to another project's map leaves the
  // plug-in tempo alone.
  const tKVPROJECT* current = Project_GetCurrent();
  if (current && &current->tempoMap == map) HostEngine_PlugInTempoChanged(map);
}

constexpr KvTarn_TempoHost kTempoHostDefault = {TempoHost_No, TempoHost_No, TempoHost_No,
                                                TempoHost_RefreshPlugInTempo};
// One table for the whole process. Its functions are called without a null check, so a host has to
// fill in each of them.
KvTarn_TempoHost g_tempoHost = kTempoHostDefault;

// Truncation toward zero that saturates instead of overflowing.
LONGLONG TempoTrunc(double v) {
  // As a double this literal becomes 2^63, one past the largest LONGLONG. The comparison therefore
  // has to be >=, or 2^63 itself would reach the cast, which is undefined for a value out of
  // range.
  constexpr double kLimit = 9223372036854775807.0;
  // NaN is the one value that differs from itself; it becomes 0.
  if (!(v == v)) return 0;
  if (v >= kLimit) return std::numeric_limits<LONGLONG>::max();
  if (v <= -kLimit) return std::numeric_limits<LONGLONG>::min();
  return static_cast<LONGLONG>(v);
}

// 2.5 gives 3, but -2.7 becomes -2.2 and then -2.
LONGLONG TempoRound(double v) { return TempoTrunc(v + 0.5); }

}  // namespace

DWORD TempoMap_Effective(DWORD tempo) { return g_tempoHost.isFixedTempo() ? KVTEMPO_FIXED : tempo; }

void TempoMap_NotifyChanged(KvTarn_TempoMap* map) { g_tempoHost.tempoChanged(map); }

BOOL TempoMap_IsLiveEdit() { return g_tempoHost.isLiveTempoEdit(); }

// The table is copied, so the caller's struct need not outlive the call. Null restores the default
// answers.
void TempoMap_SetHost(const KvTarn_TempoHost* host) { g_tempoHost = host ? *host : kTempoHostDefault; }

BOOL TempoMapIsFixedTempo() { return g_tempoHost.isFixedTempo(); }

namespace {

// The base of a conversion at `ticks`: the last event at or before it and
// the tempo in force there. `forced` replaces every tempo (fixed mode).
struct TempoBase {
  // Before the first event a conversion measures from tick 0 at time 0.
  LONGLONG tick = 0;
  LONGLONG time = 0;
  DWORD tempo = 0;
};

// The last event whose `key` (tick or time) is at or before `limit`, and
// the last tempo set up to there (the default before any).
template <LONGLONG KvTarn_TempoEvent::*Key>
TempoBase TempoMap_Base(const KvTarn_TempoMap* map, LONGLONG limit) {
  TempoBase b;
  b.tempo = map->tempo;
  const LONG n = TempoMap_Count(map);
  const KvTarn_TempoEvent* e = n ? TempoMap_At(map, 0) : nullptr;
  // The scan stops at the first event past the limit, so events must be in ascending order by tick
  // and by time. An event without a tempo still moves the base but keeps the earlier tempo: with
  // 500000 at tick 0 and only a key at tick 100, the base at tick 150 is tick 100 with 500000.
  for (LONG i = 0; i < n && e[i].*Key <= limit; ++i) {
    if (e[i].tempo) b.tempo = e[i].tempo;
    b.tick = e[i].tick;
    b.time = e[i].time;
  }
  return b;
}

TempoBase TempoMap_BaseAtTick(const KvTarn_TempoMap* map, LONGLONG ticks, DWORD forced) {
  TempoBase b = TempoMap_Base<&KvTarn_TempoEvent::tick>(map, ticks);
  // Only the tempo is replaced; tick and time stay those stored in the event.
  if (forced) b.tempo = forced;
  return b;
}

TempoBase TempoMap_BaseAtTime(const KvTarn_TempoMap* map, LONGLONG time) {
  TempoBase b = TempoMap_Base<&KvTarn_TempoEvent::time>(map, time);
  b.tempo = TempoMap_Effective(b.tempo);
  return b;
}

LONGLONG TempoMap_ScanTicksToTime(const KvTarn_TempoMap* map, LONGLONG ticks, DWORD forced) {
  if (!map->ticksPerQuarter) return 0;
  const TempoBase b = TempoMap_BaseAtTick(map, ticks, forced);
  // A tempo is in microseconds per quarter and times are in 100 ns units, hence the 10. At 500000
  // and 24576 ticks per quarter, a tick lasts 10 / 24576 * 500000 = 203.45 units and a quarter
  // 5000000.
  const double k = 10.0 / map->ticksPerQuarter;
  return TempoRound(static_cast<double>(b.time) + (k * b.tempo) * static_cast<double>(ticks - b.tick));
}

}  // namespace

LONGLONG TempoMapTicksToTime(const KvTarn_TempoMap* map, LONGLONG ticks) {
  if (!map->ticksPerQuarter) return 0;
  // In fixed mode the events are skipped altogether and time runs in a straight line from tick 0.
  if (TempoMapIsFixedTempo())
    return TempoRound((10.0 / map->ticksPerQuarter) * KVTEMPO_FIXED * static_cast<double>(ticks));
  return TempoMap_ScanTicksToTime(map, ticks, 0);
}

LONGLONG TempoMapFracTicksToTime(const KvTarn_TempoMap* map, double ticks) {
  if (!map->ticksPerQuarter) return 0;
  const DWORD forced = TempoMapIsFixedTempo() ? KVTEMPO_FIXED : 0;
  TempoBase b;
  b.tempo = forced ? forced : map->tempo;
  const LONG n = TempoMap_Count(map);
  // Has its own scan because the position is fractional: 99.5 must stay before an event at tick
  // 100, which rounding it first would not keep.
  for (LONG i = 0; i < n; ++i) {
    const KvTarn_TempoEvent* e = TempoMap_At(map, i);
    if (static_cast<double>(e->tick) > ticks) break;
    if (e->tempo) b.tempo = forced ? forced : e->tempo;
    b.tick = e->tick;
    b.time = e->time;
  }
  const double k = 10.0 / map->ticksPerQuarter;
  return TempoRound(static_cast<double>(b.time) + (k * b.tempo) * (ticks - static_cast<double>(b.tick)));
}

LONGLONG TempoMapTimeToTicks(const KvTarn_TempoMap* map, LONGLONG time) {
  if (!map->ticksPerQuarter) return 0;
  // 2e-7 quarters per 100 ns is 120 BPM: 5000000 units make one quarter.
  if (TempoMapIsFixedTempo()) return TempoRound(map->ticksPerQuarter * 2e-7 * static_cast<double>(time));
  const TempoBase b = TempoMap_BaseAtTime(map, time);
  // A zero tempo would divide by zero below, so the position stays at the base event.
  if (!b.tempo) return b.tick;
  // In doubles: a damaged map's times may lie at the 64-bit ends.
  const double dt = static_cast<double>(time) - static_cast<double>(b.time);
  // Only the distance from the base is rounded, and the base tick is added as an integer, which
  // keeps large ticks exact. At 500000 and 24576 ticks per quarter, 1000000 units past the base
  // are 4915.2 ticks, so 4915 is added.
  return b.tick + TempoRound(dt * (map->ticksPerQuarter / (b.tempo * 10.0)));
}

LONGLONG TempoMapTicksToTimeEx(const KvTarn_TempoMap* map, LONGLONG ticks) {
  // During playback the map is read at the position less the tick offset, and the time offset is
  // added to the result. TempoMapTimeToTicksEx swaps the two offsets, which makes it the way back,
  // up to rounding.
  if (g_tempoHost.isPlaying()) ticks -= map->playTickOffset;
  const DWORD forced = TempoMapIsFixedTempo() ? KVTEMPO_FIXED : 0;
  return TempoMap_ScanTicksToTime(map, ticks, forced) + map->playTimeOffset;
}

LONGLONG TempoMapTimeToTicksEx(const KvTarn_TempoMap* map, LONGLONG time) {
  if (g_tempoHost.isPlaying()) time -= map->playTimeOffset;
  return TempoMapTimeToTicks(map, time) + map->playTickOffset;
}

namespace {

// A time and both edge fades, held at the 64-bit ends as the map's times are
// (a time already held there stays).
LONGLONG TempoMap_PlusFades(LONGLONG time, LONGLONG fade) {
  // Either overflow runs in the direction of the fade's sign, so that sign alone picks the end to
  // hold at.
  LONGLONG both = 0, sum = 0;
  if (__builtin_mul_overflow(fade, 2, &both) || __builtin_add_overflow(time, both, &sum))
    return (fade < 0) ? LLONG_MIN : LLONG_MAX;
  return sum;
}

}  // namespace

LONGLONG TempoMapTickAfterEdgeFades(const KvTarn_TempoMap* map, LONGLONG ticks) {
  const LONGLONG fade = ProjPrefs_GetInt64(kPrefEdgeFadeTime);
  if (TempoMapIsFixedTempo()) {
    // Fixed mode truncates at both steps, where the path below rounds. With a fade of 50000, tick
    // 1000 becomes time 203450, then 303450 with both fades, then 1491.5 ticks, returned as 1491.
    const LONGLONG time = TempoMap_PlusFades(TempoTrunc(static_cast<double>(ticks) * 203.45052083333334), fade);
    return TempoTrunc(static_cast<double>(time) * 0.0049152);
  }
  return TempoMapTimeToTicks(map, TempoMap_PlusFades(TempoMapTicksToTime(map, ticks), fade));
}

LONGLONG Project_TicksToTime(LONGLONG ticks) {
  tKVPROJECT* p = Project_GetCurrent();
  // Without a current project the answer is 0, which a caller cannot tell from the start of the
  // project.
  return p ? TempoMapTicksToTime(Project_GetTempoMap(p), ticks) : 0;
}

LONGLONG Project_TimeToTicks(LONGLONG time) {
  tKVPROJECT* p = Project_GetCurrent();
  return p ? TempoMapTimeToTicks(Project_GetTempoMap(p), time) : 0;
}

LONGLONG TicksToTimeAtBpm(double bpm, LONGLONG ticks) {
  if (bpm == 0.0) return 0;
  // A minute has 600000000 units of 100 ns, so one quarter at 120 BPM gives 5000000. No map is
  // involved.
  return TempoRound(static_cast<double>(ticks) * (1.0 / KVTEMPO_TICKSPERQUARTER) / bpm * 600000000.0);
}

LONGLONG TimeToTicksAtBpm(double bpm, LONGLONG time) {
  // Here the BPM is a factor, not a divisor, so zero needs no guard and gives 0.
  return TempoRound(static_cast<double>(time) * bpm * (1.0 / 600000000) * KVTEMPO_TICKSPERQUARTER);
}

LONGLONG TimeToTicksAtBpmTrunc(double bpm, LONGLONG time) {
  return TempoTrunc(bpm * KVTEMPO_TICKSPERQUARTER * static_cast<double>(time) * (1.0 / 600000000));
}

LONGLONG TicksToTimeAtBpmTrunc(double bpm, LONGLONG ticks) {
  const double rate = bpm * KVTEMPO_TICKSPERQUARTER * (1.0 / 600000000);
  if (rate == 0.0) return 0;
  return TempoTrunc(static_cast<double>(ticks) / rate);
}

LONGLONG ScaleInt64(LONGLONG value, double factor) { return TempoRound(static_cast<double>(value) * factor); }

DWORD TempoMapGetTempoAt(const KvTarn_TempoMap* map, LONGLONG tick) {
  if (TempoMapIsFixedTempo()) return KVTEMPO_FIXED;
  // An event exactly at `tick` already counts. To get the tempo before a change, ask for the tick
  // before it, as Seg_Changes does.
  return TempoMap_BaseAtTick(map, tick, 0).tempo;
}

DWORD TempoMapGetKeyAt(const KvTarn_TempoMap* map, LONGLONG tick) {
  DWORD key = map->key;
  for (LONG i = 0, n = TempoMap_Count(map); i < n && TempoMap_At(map, i)->tick <= tick; ++i)
    if (TempoMap_At(map, i)->key) key = TempoMap_At(map, i)->key;
  return key;
}

namespace {

// The event that set the time signature in force at `tick`, -1 the default.
LONG TempoMap_TimeSigIndex(const KvTarn_TempoMap* map, LONGLONG tick) {
  // Events that carry only a tempo or key are passed over, so the index may lie well before the
  // last event at `tick`.
  LONG found = -1;
  for (LONG i = 0, n = TempoMap_Count(map); i < n && TempoMap_At(map, i)->tick <= tick; ++i)
    if (TempoMap_At(map, i)->timeSignature) found = i;
  return found;
}

}  // namespace

DWORD TempoMapGetTimeSigAt(const KvTarn_TempoMap* map, LONGLONG tick, LONG* index) {
  const LONG i = TempoMap_TimeSigIndex(map, tick);
  if (index) *index = i;
  return i < 0 ? map->timeSignature : TempoMap_At(map, i)->timeSignature;
}

double TempoMapGetGridAt(const KvTarn_TempoMap* map, LONGLONG tick, LONGLONG* originTick) {
  const LONG i = TempoMap_TimeSigIndex(map, tick);
  if (originTick) *originTick = i < 0 ? 0 : TempoMap_At(map, i)->tick;
  return i < 0 ? map->defaultGrid : TempoMap_At(map, i)->grid;
}

void TempoMapSetGridAt(KvTarn_TempoMap* map, LONGLONG tick, double grid) {
  // The grid is stored with the time signature, so this changes it for the whole stretch that
  // signature governs, including the part before `tick`. No change notice is sent from here.
  const LONG i = TempoMap_TimeSigIndex(map, tick);
  (i < 0 ? map->defaultGrid : TempoMap_At(map, i)->grid) = grid;
}

double TempoMapGetMeasureTicks(const KvTarn_TempoMap* map, LONG index, LONGLONG* tick, BOOL useGrid) {
  DWORD sig = map->timeSignature;
  LONGLONG at = 0;
  double grid = 0.0;
  // `index` is exclusive: the search runs backwards from the event before it, and an index of 0
  // gives the map's default signature. In that case `grid` stays 0 and `useGrid` has no effect.
  for (LONG i = std::min(index, TempoMap_Count(map)) - 1; i >= 0; --i) {
    const KvTarn_TempoEvent* e = TempoMap_At(map, i);
    if (!e->timeSignature) continue;
    sig = e->timeSignature;
    at = e->tick;
    grid = e->grid;
    break;
  }
  if (tick) *tick = at;
  // The numerator is in the low 16 bits and the denominator in the high 16. A whole note is 98304
  // ticks, so 6/8 gives 589824 / 8 = 73728. The product is 32-bit and wraps for numerators above
  // 43690.
  const DWORD num = sig & 0xFFFFu, den = sig >> 16;
  const double measure = den ? static_cast<double>(static_cast<DWORD>(num * 98304u) / den) : 0.0;
  if (useGrid && measure <= grid) return grid;
  return measure;
}

HRESULT TempoMapFindEventIndex(const KvTarn_TempoMap* map, LONGLONG tick, LONG* index) {
  LONG found = -1;
  for (LONG i = 0, n = TempoMap_Count(map); i < n && TempoMap_At(map, i)->tick <= tick; ++i) found = i;
  // Success is returned even when no event lies at or before `tick`; -1 is the sign of that. A
  // caller can thus start at index + 1 for the events still ahead, as Seg_Walk does.
  if (index) *index = found;
  return S_OK;
}

LONGLONG TempoMapNextEventTick(const KvTarn_TempoMap* map, LONGLONG tick) {
  // An event at `tick` itself is returned, so stepping from one event to the next means passing
  // its tick plus one.
  for (LONG i = 0, n = TempoMap_Count(map); i < n; ++i)
    if (TempoMap_At(map, i)->tick >= tick) return TempoMap_At(map, i)->tick;
  return -1;
}

LONGLONG TempoMapGetEventTick(const KvTarn_TempoMap* map, LONG index) {
  // An index out of range gives 0, which is also a valid event tick.
  if (index < 0 || index >= TempoMap_Count(map)) return 0;
  return TempoMap_At(map, index)->tick;
}

// Only the last tempo before the range end is compared with the tempo at the
// start: a change that returns to the starting tempo inside the range is no
// change for the segment builder.
int TempoMapTempoChangesIn(const KvTarn_TempoMap* map, LONGLONG start, LONGLONG length) {
  const DWORD e = TempoMapGetTempoAt(map, start);
  DWORD h = e;
  const LONGLONG end = start + length;
  for (LONG i = 0, n = TempoMap_Count(map); i < n; ++i) {
    const KvTarn_TempoEvent* ev = TempoMap_At(map, i);
    // Both ends are exclusive: for start 100 and length 50, an event at 100 is already in the
    // starting tempo and one at 150 is outside.
    if (ev->tick <= start) continue;
    if (ev->tick >= end) break;
    // The starting tempo is the effective one too, so in fixed mode both are equal and no change
    // is reported.
    if (ev->tempo) h = TempoMap_Effective(ev->tempo);
  }
  return h != e ? 1 : 0;
}

namespace {

// BPM to three decimals: 700000 gives 85714 thousandths, or 85.714. The tempo must not be zero;
// callers test for that first.
double TempoMap_Bpm(DWORD tempo) { return static_cast<double>(TempoRound(60000000.0 / tempo * 1000.0)) * 0.001; }

}  // namespace

HRESULT TempoMapGetBpmRange(const KvTarn_TempoMap* map, LONG* minBpm, LONG* maxBpm) {
  LONG lo = 40, hi = 40;
  bool any = false;
  auto take = [&](DWORD tempo) {
    if (!tempo) return;  // an unset tempo has no BPM
    const double bpm = TempoMap_Bpm(tempo);
    // The low end rounds down and the high end up, so the whole-number range encloses the real
    // tempos: 85.714 alone gives 85 to 86.
    const LONG low = static_cast<LONG>(std::min<LONGLONG>(TempoTrunc(bpm), 1000000));
    const LONG high = static_cast<LONG>(std::min<LONGLONG>(TempoTrunc(std::ceil(bpm)), 1000000));
    lo = any ? std::min(lo, low) : low;
    hi = any ? std::max(hi, high) : high;
    any = true;
  };
  take(map->tempo);
  for (LONG i = 0, n = TempoMap_Count(map); i < n; ++i) take(TempoMap_At(map, i)->tempo);
  // The low end is clamped first and the high end then lifted to it, which keeps the range in
  // order. Tempos of 20 to 30 BPM give 40 to 40, and 320 to 350 give 300 to 300.
  lo = std::clamp<LONG>(lo, 40, 300);
  if (hi < lo) hi = lo;
  if (hi > 300) hi = 300;
  if (minBpm) *minBpm = lo;
  if (maxBpm) *maxBpm = hi;
  return S_OK;
}

double Project_GetTempoBPMAt(const KvTarn_TempoMap* map, LONGLONG tick) {
  const DWORD tempo = TempoMapGetTempoAt(map, tick);
  return tempo ? TempoMap_Bpm(tempo) : 0.0;
}

double Project_GetBpmAt(tKVPROJECT* project, LONGLONG tick) {
  // In fixed mode the project argument is not used.
  if (TempoMapIsFixedTempo()) return Project_GetFixedBpm();
  return Project_GetTempoBPMAt(Project_GetTempoMap(project), tick);
}
