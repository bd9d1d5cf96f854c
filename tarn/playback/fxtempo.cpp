/*
 * Keeps one shared copy of the song's tempo map and converts between times in 100 ns units, ticks
 * and measure positions. Startup creates it, FxTempo_Update refills it from the project's map, and
 * the query functions read it under its lock. Tempo and meter changes share one list, with two
 * index lists picking out each kind; entry 0 of either kind is the map's base value, and entry k
 * is the change at k - 1. In fixed mode the map is bypassed for a single tempo and meter. The
 * snapshot is reference counted, so a holder can go on asking after shutdown.
 */
#include "playback/fxtempo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "platform/threads/interlocked.h"
#include "playback/fxhostfactory.h"
#include "playback/rewiremode.h"
#include "project/project.h"
#include "tarnk/engine/rendercontext.h"

namespace {

// Owns one reference, given back by FxTempo_Shutdown.
FxTempoSnapshot* g_fxTempo = nullptr;

// "Rounded": add 0.5, truncate toward zero.
LONGLONG FxTempo_Round(double v) { return static_cast<LONGLONG>(v + 0.5); }

LONG FxTempo_Numerator(DWORD sig) { return static_cast<LONG>(sig & 0xFFFF); }
LONG FxTempo_Denominator(DWORD sig) { return static_cast<LONG>(sig >> 16); }

// Empties the lists together, since the index lists point into changes. The base and fixed values
// stay. Call it with the lock held.
void FxTempo_Clear(FxTempoSnapshot* s) {
  s->changes.clear();
  s->tempoIndex.clear();
  s->meterIndex.clear();
}

// Ticks of one counted beat: a quarter is 24,576, an eighth half of it.
LONGLONG FxTempo_BeatTicks(LONG denominator) {
  // An eighth gives 98,304 / 8 = 12,288 ticks. The floor of 1 keeps later divisions from dividing
  // by zero, and a denominator of 0 or less counts as a quarter.
  return denominator > 0 ? std::max<LONGLONG>(1, 4LL * KVTEMPO_TICKSPERQUARTER / denominator) : KVTEMPO_TICKSPERQUARTER;
}

// One stretch of constant meter: where it begins, in ticks and in measures counted from 0, and its
// signature.
struct FxMeterSegment {
  LONGLONG tick;
  LONG measure;
  LONG numerator;
  LONG denominator;
};

// Turns a meter entry number into its segment: 0 is the base signature, and numbers past the last
// change give the last one. The caller holds the lock.
FxMeterSegment FxTempo_Segment(const FxTempoSnapshot* s, LONG index) {
  if (s->fixedMode) return {0, 0, s->fixedNumerator, s->fixedDenominator};
  if (index <= 0 || s->meterIndex.empty())
    return {0, 0, FxTempo_Numerator(s->timeSignature), FxTempo_Denominator(s->timeSignature)};
  const FxTempoChange& c = s->changes[s->meterIndex[std::min<size_t>(index, s->meterIndex.size()) - 1]];
  return {c.tick, c.measure, FxTempo_Numerator(c.timeSignature), FxTempo_Denominator(c.timeSignature)};
}

// Returns how many listed changes lie at or before tick, which is also the entry in force. With
// changes at 100 and 200, tick 150 gives 1 and tick 200 gives 2. The hint only shortens the walk,
// and is clamped because an update may have shrunk the list. Changes must be in tick order.
LONG FxTempo_IndexAt(const FxTempoSnapshot* s, const std::vector<LONG>& index, LONGLONG tick, LONG hint) {
  const LONG n = static_cast<LONG>(index.size());
  LONG r = std::clamp<LONG>(hint, 0, n);
  while (r < n && s->changes[index[r]].tick <= tick) ++r;
  while (r > 0 && s->changes[index[r - 1]].tick > tick) --r;
  return r;
}

struct FxTempoLock {
  explicit FxTempoLock(FxTempoSnapshot* s) : held(&s->lock) {}
  PlatCriticalSectionLock held;
};

}  // namespace

HRESULT FxTempo_Startup(tKVPROJECT* project) {
  // A repeated startup keeps the snapshot, and with it the holders' references, and only reloads
  // the map.
  if (g_fxTempo) return project ? FxTempo_Update(&project->tempoMap) : S_OK;
  KV_RETURN_IF_FAILED(FxHost_RegisterFactory());
  auto* s = new (std::nothrow) FxTempoSnapshot{};
  if (!s) {
    FxHost_UnregisterFactory();
    return E_OUTOFMEMORY;
  }
  InitializeCriticalSection(&s->lock);
  s->refs = 1;
  s->fixedNumerator = 4;
  s->fixedDenominator = 4;
  s->fixedTempo = 120.0;
  // Must be set before the next two calls, which reach the snapshot through this global.
  g_fxTempo = s;
  // A program already running as another host's device starts fixed.
  FxTempo_SetFixedMode(EngineHost_GetDriverModel() == kReWireDriverModel);
  const HRESULT hr = project ? FxTempo_Update(&project->tempoMap) : S_OK;
  if (FAILED(hr)) FxTempo_Shutdown();
  return hr;
}

void FxTempo_Shutdown() {
  FxHost_UnregisterFactory();
  FxTempoSnapshot* s = g_fxTempo;
  // Cleared before the release so new callers find none, while attached hosts keep the object
  // alive through their own references.
  g_fxTempo = nullptr;
  if (s) FxTempo_Release(s);
}

HRESULT FxTempo_Update(const KvTarn_TempoMap* map) {
  FxTempoSnapshot* s = g_fxTempo;
  // Not an error: before startup there is nothing to fill.
  if (!s) return 1;
  if (!map) return E_POINTER;
  FxTempoLock hold(s);
  FxTempo_Clear(s);
  s->tempo = map->tempo;
  s->timeSignature = map->timeSignature;
  s->ticksPerQuarter = KVTEMPO_TICKSPERQUARTER;
  // A map that gives no resolution is read at the service's own.
  const DWORD mapTicks = map->ticksPerQuarter ? map->ticksPerQuarter : KVTEMPO_TICKSPERQUARTER;
  const double scale = static_cast<double>(KVTEMPO_TICKSPERQUARTER / mapTicks);
  try {
    DWORD previousSig = map->timeSignature;
    LONGLONG previousTick = 0;
    LONGLONG measures = 0;
    const LONG count = map->events ? map->events->count : 0;
    for (LONG i = 0; i < count; ++i) {
      const auto& e = static_cast<const KvTarn_TempoEvent*>(map->events->items)[i];
      if (!e.tempo && !e.timeSignature) continue;
      // The measure stays -1 for a tempo-only change; measures are read only through meterIndex,
      // which does not list those.
      FxTempoChange c{e.time, FxTempo_Round(static_cast<double>(e.tick) * scale), e.tempo, e.key, e.timeSignature, -1};
      const LONG at = static_cast<LONG>(s->changes.size());
      if (e.timeSignature) {
        // Whole beats of the previous meter since its start; a beat is a
        // quarter times 4 / denominator.
        const LONGLONG quarters = (e.tick - previousTick) / static_cast<LONGLONG>(mapTicks);
        // A signature with numerator 0 would otherwise divide by zero below.
        const LONG num = std::max<LONG>(1, FxTempo_Numerator(previousSig));
        const double beats = std::floor(static_cast<double>(quarters) * FxTempo_Denominator(previousSig) * 0.25);
        measures += static_cast<LONGLONG>(beats) / num;
        c.measure = static_cast<LONG>(measures);
        previousSig = e.timeSignature;
        previousTick = e.tick;
        s->meterIndex.push_back(at);
      }
      if (e.tempo) s->tempoIndex.push_back(at);
      s->changes.push_back(c);
    }
  } catch (...) {
    // An exception may strike between adding an index and adding its change, so the lists are
    // emptied rather than left pointing past the end.
    FxTempo_Clear(s);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void FxTempo_SetFixedMode(BOOL on) {
  FxTempoSnapshot* s = g_fxTempo;
  if (!s) return;
  FxTempoLock hold(s);
  // Only switching on starts from 120 BPM, 4/4: a repeated "on" keeps what
  // the host sent since.
  if (on && !s->fixedMode) {
    s->fixedTempo = 120.0;
    s->fixedNumerator = 4;
    s->fixedDenominator = 4;
  }
  // The map's lists are kept while fixed mode is on, so switching off returns to them without a
  // reload.
  s->fixedMode = on ? 1 : 0;
}

HRESULT FxTempo_SetHostTempo(const tKVPORTREQUEST* request) {
  FxTempoSnapshot* s = g_fxTempo;
  if (!s || !request) return E_UNEXPECTED;
  FxTempoLock hold(s);
  if (!s->fixedMode) return E_UNEXPECTED;
  // A tempo that is not flagged valid, or not above 0, leaves the previous one in force.
  if ((request->requestFlags & kvengine::kCbTempoValid) && request->tempo > 0.0) s->fixedTempo = request->tempo;
  if (request->requestFlags & kvengine::kCbSignatureValid) {
    // The host's time signature: numerator in the low word, denominator in
    // the high one. A meter no beat arithmetic can use is not taken.
    const auto sig = static_cast<uint64_t>(request->infoSignature);
    const auto numerator = static_cast<LONG>(static_cast<uint32_t>(sig));
    const auto denominator = static_cast<LONG>(static_cast<uint32_t>(sig >> 32));
    if (numerator > 0 && numerator <= 0xFFFF && denominator > 0 && denominator <= 0xFFFF) {
      s->fixedNumerator = numerator;
      s->fixedDenominator = denominator;
    }
  }
  return E_UNEXPECTED;
}

// Adds no reference; a caller that keeps the pointer must call FxTempo_AddRef.
FxTempoSnapshot* FxTempo_Get() { return g_fxTempo; }

void FxTempo_AddRef(FxTempoSnapshot* s) {
  if (s) InterlockedIncrement(&s->refs);
}

// The last release deletes the lock with the snapshot, so it must not come while that lock is
// held.
void FxTempo_Release(FxTempoSnapshot* s) {
  if (!s || InterlockedDecrement(&s->refs) != 0) return;
  DeleteCriticalSection(&s->lock);
  delete s;
}

LONGLONG FxTempo_TimeToTicks(FxTempoSnapshot* s, LONGLONG time) {
  FxTempoLock hold(s);
  // Uses half a second per quarter: 5,000,000 units give 24,576 ticks.
  if (s->fixedMode) return FxTempo_Round(static_cast<double>(time) * KVTEMPO_TICKSPERQUARTER * 0.0000002);
  DWORD tempo = s->tempo;
  LONGLONG baseTick = 0, baseTime = 0;
  for (const FxTempoChange& c : s->changes) {
    if (c.time > time) break;
    baseTick = c.tick;
    baseTime = c.time;
    // A change of meter alone has tempo 0: it moves the base point but keeps the running tempo.
    if (c.tempo) tempo = c.tempo;
  }
  // Without a tempo the division below would be by zero, so time stands still at the last change.
  if (!tempo) return baseTick;
  // Tempo is in microseconds per quarter, and times 10 gives 100 ns units. At 500,000, a point
  // 2,500,000 units after the change lies 12,288 ticks past it.
  return baseTick + FxTempo_Round(static_cast<double>(time - baseTime) * KVTEMPO_TICKSPERQUARTER / (tempo * 10.0));
}

LONGLONG FxTempo_TicksToTime(FxTempoSnapshot* s, LONGLONG ticks) {
  FxTempoLock hold(s);
  if (s->fixedMode) return FxTempo_Round(10.0 / KVTEMPO_TICKSPERQUARTER * 500000.0 * static_cast<double>(ticks));
  DWORD tempo = s->tempo;
  LONGLONG baseTick = 0, baseTime = 0;
  for (const FxTempoChange& c : s->changes) {
    if (c.tick > ticks) break;
    baseTick = c.tick;
    baseTime = c.time;
    if (c.tempo) tempo = c.tempo;
  }
  // The reverse of FxTempo_TimeToTicks: at tempo 600,000, 12,288 ticks past the change add
  // 3,000,000 units.
  return baseTime + FxTempo_Round(10.0 / KVTEMPO_TICKSPERQUARTER * tempo * static_cast<double>(ticks - baseTick));
}

LONG FxTempo_TempoCount(FxTempoSnapshot* s) {
  FxTempoLock hold(s);
  // The extra one is the base tempo, entry 0.
  return s->fixedMode ? 1 : static_cast<LONG>(s->tempoIndex.size()) + 1;
}

LONG FxTempo_MeterCount(FxTempoSnapshot* s) {
  FxTempoLock hold(s);
  return s->fixedMode ? 1 : static_cast<LONG>(s->meterIndex.size()) + 1;
}

void FxTempo_GetTempo(FxTempoSnapshot* s, LONG index, LONGLONG* tick, double* bpm) {
  FxTempoLock hold(s);
  LONGLONG t = 0;
  double b = s->fixedTempo;
  if (!s->fixedMode) {
    index = std::clamp<LONG>(index, 0, static_cast<LONG>(s->tempoIndex.size()));
    DWORD tempo = s->tempo;
    if (index > 0) {
      const FxTempoChange& c = s->changes[s->tempoIndex[index - 1]];
      t = c.tick;
      tempo = c.tempo;
    }
    // Rounds to a thousandth of a BPM, so 461,538 microseconds reads as 130 rather than 130.00013.
    // A tempo of 0 gives 0.
    b = tempo ? FxTempo_Round(60000000.0 / tempo * 1000.0) * 0.001 : 0.0;
  }
  if (tick) *tick = t;
  if (bpm) *bpm = b;
}

void FxTempo_GetMeter(FxTempoSnapshot* s, LONG index, LONG* measure, LONG* numerator, LONG* denominator) {
  FxTempoLock hold(s);
  const LONG clamped = std::clamp<LONG>(index, 0, static_cast<LONG>(s->meterIndex.size()));
  const FxMeterSegment seg = FxTempo_Segment(s, clamped);
  if (measure) *measure = seg.measure;
  if (numerator) *numerator = seg.numerator;
  if (denominator) *denominator = seg.denominator;
}

LONG FxTempo_TempoIndexAt(FxTempoSnapshot* s, LONGLONG tick, LONG hint) {
  FxTempoLock hold(s);
  return s->fixedMode ? 0 : FxTempo_IndexAt(s, s->tempoIndex, tick, hint);
}

LONG FxTempo_MeterIndexAt(FxTempoSnapshot* s, LONGLONG tick, LONG hint) {
  FxTempoLock hold(s);
  return s->fixedMode ? 0 : FxTempo_IndexAt(s, s->meterIndex, tick, hint);
}

// Splits the distance from the meter's start into whole beats and a remainder, then the beats into
// measures. Measures count from 0 and beats from 1: in 4/4, tick 122,880 is 5 beats in, so measure
// 1, beat 2, remainder 0.
void FxTempo_MeasureBeatAt(FxTempoSnapshot* s, LONGLONG tick, LONG* measure, LONG* beat, LONGLONG* remainder,
                           LONG* hint) {
  FxTempoLock hold(s);
  const LONG index = s->fixedMode ? 0 : FxTempo_IndexAt(s, s->meterIndex, tick, hint ? *hint : 0);
  if (hint) *hint = index;
  const FxMeterSegment seg = FxTempo_Segment(s, index);
  const LONGLONG beatTicks = FxTempo_BeatTicks(seg.denominator);
  const LONGLONG delta = tick - seg.tick;
  LONGLONG units = delta / beatTicks;
  LONGLONG rest = delta % beatTicks;
  // Division truncates toward zero, so ticks before the start are moved down a beat, and below a
  // measure, to keep beat and remainder in range. In 4/4, tick -1 becomes measure -1, beat 4,
  // remainder 24,575.
  if (rest < 0) {
    rest += beatTicks;
    --units;
  }
  const LONG num = std::max<LONG>(1, seg.numerator);
  LONGLONG m = units / num, b = units % num;
  if (b < 0) {
    b += num;
    --m;
  }
  if (measure) *measure = seg.measure + static_cast<LONG>(m);
  if (beat) *beat = static_cast<LONG>(b) + 1;
  if (remainder) *remainder = rest;
}

// The reverse of FxTempo_MeasureBeatAt, except that the meter is searched by measure. The hint is
// again only a starting point and is updated for the next call.
LONGLONG FxTempo_TicksAt(FxTempoSnapshot* s, LONG measure, LONG beat, LONGLONG offset, LONG* hint) {
  FxTempoLock hold(s);
  LONG index = 0;
  if (!s->fixedMode) {
    const LONG n = static_cast<LONG>(s->meterIndex.size());
    index = std::clamp<LONG>(hint ? *hint : 0, 0, n);
    while (index < n && s->changes[s->meterIndex[index]].measure <= measure) ++index;
    while (index > 0 && s->changes[s->meterIndex[index - 1]].measure > measure) --index;
  }
  if (hint) *hint = index;
  const FxMeterSegment seg = FxTempo_Segment(s, index);
  const double den = seg.denominator > 0 ? seg.denominator : 4;
  // Works in quarters of a beat; the final 4 removes the beat that counting from 1 adds. Measure
  // 1, beat 2 in 4/4 gives (2 + 4) * 4 - 4 = 20, and 20 / 4 is 5 quarters, or 122,880 ticks.
  const double units = (static_cast<double>(beat) + seg.numerator * static_cast<double>(measure - seg.measure)) * 4.0 - 4.0;
  return FxTempo_Round(units / den * KVTEMPO_TICKSPERQUARTER) + seg.tick + offset;
}
