// Times as measures, beats and ticks across the project's time-signature
// changes: a change starts a new measure, so a measure cut short by a change
// still counts as a whole one.
#include <algorithm>

#include "project/project.h"
#include "trackview/trackview.h"
#include "tracks/tempomap.h"

namespace {

// Converts tick positions to text and back by walking the tempo map's events in tick order. Both
// directions start a TvText_Walk at tick 0 with the map's own signature, pass the signature
// changes up to the target and finish with plain arithmetic in the last signature reached. They
// share TvText_MeasuresAt, so both count cut measures alike. Without a usable map they fall back
// on the plain Kv conversions with the view's position format.
constexpr int kTvTextChars = 32;

struct TvText_Signature {
  LONG numerator, denominator;
};

// The low word is the numerator and the high word the denominator, so 0x00080006 is 6/8. A zero
// half becomes 4, which keeps the later divisions from dividing by zero.
TvText_Signature TvText_Split(DWORD word) {
  TvText_Signature s{static_cast<LONG>(word & 0xFFFF), static_cast<LONG>(word >> 16)};
  if (s.numerator <= 0) s.numerator = 4;
  if (s.denominator <= 0) s.denominator = 4;
  return s;
}

// Multiplies before dividing to keep precision: 6/8 at 960 ticks per quarter is 6 * 4 * 960 / 8 =
// 2880. The minimum of 1 protects callers that divide by the result.
LONGLONG TvText_MeasureTicks(const TvText_Signature& s, LONG ticksPerQuarter) {
  return std::max<LONGLONG>(1, static_cast<LONGLONG>(s.numerator) * 4 * ticksPerQuarter / s.denominator);
}

const KvTarn_TempoMap* TvText_Map(const tKVTRACKVIEW* view) {
  if (!view || !view->project) return nullptr;
  const KvTarn_TempoMap* map = Project_GetTempoMap(view->project);
  return map && map->ticksPerQuarter ? map : nullptr;
}

// The map's changes are in-place items of its event list, sorted by tick.
const KvTarn_TempoEvent* TvText_Event(const KvTarn_TempoMap* map, LONG index) {
  return static_cast<const KvTarn_TempoEvent*>(map->events->items) + index;
}

// Where the walk stands: the measure count at the last change passed, its
// tick and the signature from there on.
struct TvText_Walk {
  LONGLONG measures = 0;
  LONGLONG base = 0;
  TvText_Signature signature{4, 4};
};

// The measure count at `tick`: a measure cut short by a change counts whole.
LONGLONG TvText_MeasuresAt(const TvText_Walk& walk, LONGLONG tick, LONG tpq) {
  const LONGLONG length = TvText_MeasureTicks(walk.signature, tpq);
  const LONGLONG span = tick - walk.base;
  // At 960 ticks per quarter a 4/4 measure has 3840 ticks, so a change at tick 5000 lies one full
  // and one cut measure in and counts 2.
  return walk.measures + span / length + (span % length ? 1 : 0);
}

// The caller works out the count before this call, since it depends on the signature that is
// replaced here.
void TvText_Pass(TvText_Walk& walk, const KvTarn_TempoEvent* change, LONGLONG measures) {
  walk.measures = measures;
  walk.base = change->tick;
  walk.signature = TvText_Split(change->timeSignature);
}

}  // namespace

int TrackView_TicksToText(const tKVTRACKVIEW* view, LPWSTR buffer, LONGLONG time, LONG format, DWORD flags) {
  _kvposfmt fmt = view->posFormat;
  fmt.format = format;
  const BOOL coarse = (flags & 1) != 0;
  const KvTarn_TempoMap* map = TvText_Map(view);
  if (!map) return KvTicksToText(buffer, kTvTextChars, &fmt, time, TRUE, coarse, 0);
  const LONG tpq = fmt.ticksPerQuarter > 0 ? fmt.ticksPerQuarter : static_cast<LONG>(KVTEMPO_TICKSPERQUARTER);
  TvText_Walk walk;
  walk.signature = TvText_Split(map->timeSignature);
  const LONG count = map->events ? map->events->count : 0;
  for (LONG i = 0; i < count; ++i) {
    const KvTarn_TempoEvent* e = TvText_Event(map, i);
    if (e->tick > time) break;
    // Events with a zero signature word leave the measure length alone and are skipped. A change
    // exactly at the time is passed, so that time opens the new measure.
    if (e->timeSignature) TvText_Pass(walk, e, TvText_MeasuresAt(walk, e->tick, tpq));
  }
  const LONGLONG length = TvText_MeasureTicks(walk.signature, tpq);
  LONGLONG rest = time - walk.base, whole = rest / length;
  rest %= length;
  // Division truncates toward zero, so a time before the base is moved to the measure below: -100
  // in 4/4 at 960 becomes measure -1 with rest 3740.
  if (rest < 0) {
    rest += length;
    --whole;
  }
  fmt.beatsPerMeasure = static_cast<WORD>(walk.signature.numerator);
  fmt.beatUnit = static_cast<WORD>(walk.signature.denominator);
  return KvMeasuresAndTicksToText(buffer, kTvTextChars, &fmt, static_cast<LONG>(walk.measures + whole),
                                  static_cast<LONG>(rest), TRUE, coarse, 0);
}

LONGLONG TrackView_TextToTicks(const tKVTRACKVIEW* view, LPCWSTR text, LONG format) {
  _kvposfmt fmt = view->posFormat;
  fmt.format = format;
  const KvTarn_TempoMap* map = TvText_Map(view);
  if (!map) return KvTextToTicks(text, &fmt, TRUE, 0);
  LONG measures = 0, beats = 0, ticks = 0;
  KvTextToMeasuresBeatsTicks(text, &fmt, TRUE, 0, &measures, &beats, &ticks);
  const LONG tpq = fmt.ticksPerQuarter > 0 ? fmt.ticksPerQuarter : static_cast<LONG>(KVTEMPO_TICKSPERQUARTER);
  TvText_Walk walk;
  walk.signature = TvText_Split(map->timeSignature);
  const LONG count = map->events ? map->events->count : 0;
  for (LONG i = 0; i < count; ++i) {
    const KvTarn_TempoEvent* e = TvText_Event(map, i);
    if (!e->timeSignature) continue;
    const LONGLONG atChange = TvText_MeasuresAt(walk, e->tick, tpq);
    // A measure number equal to the count at the change belongs to the new signature. With a
    // change at tick 5000 that counts 2, measure 2 starts at 5000 and not at 7680.
    if (measures < atChange) break;
    TvText_Pass(walk, e, atChange);
  }
  const LONGLONG length = TvText_MeasureTicks(walk.signature, tpq);
  // A beat is one denominator note: 480 ticks in 6/8 at 960 ticks per quarter.
  const LONGLONG beat = std::max<LONGLONG>(1, 4LL * tpq / walk.signature.denominator);
  return walk.base + (measures - walk.measures) * length + beats * beat + ticks;
}
