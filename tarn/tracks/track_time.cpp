#include "tracks/track_time.h"

#include <cmath>

#include "project/project.h"
#include "tracks/track.h"
#include "tracks/event.h"
#include "tracks/tempomap.h"

namespace {

// 2^(k/12), k = 0..12, each truncated to a multiple of 1/65536: every
// caller (events, previews, the track view, the engine's conversions) must
// reach the same ratio to the last bit, so the table is fixed, never computed.
constexpr double kPitchTable[13] = {
    65536 / 65536.0,  69432 / 65536.0,  73561 / 65536.0,  77935 / 65536.0,  82570 / 65536.0,
    87480 / 65536.0,  92681 / 65536.0,  98193 / 65536.0,  104031 / 65536.0, 110217 / 65536.0,
    116771 / 65536.0, 123715 / 65536.0, 131072 / 65536.0,
};

}  // namespace

double Math_PowInt(double x, int n) {
  // |n| as unsigned so that INT_MIN does not overflow.
  unsigned int bits = n < 0 ? 0u - static_cast<unsigned int>(n) : static_cast<unsigned int>(n);
  double result = 1.0, square = x;
  for (; bits; bits >>= 1) {
    if (bits & 1u) result *= square;
    square *= square;
  }
  return n < 0 ? 1.0 / result : result;
}

double Pitch_SemitonesToRatio(double semitones) {
  // Whole octaves by the exact power of two, the rest by linear steps in
  // the table, so that no library exponential enters the result.
  const double whole = std::trunc(semitones);
  if (!(std::fabs(whole) < 2147483647.0)) return semitones > 0 ? HUGE_VAL : 0.0;
  int octaves = static_cast<int>(whole) / 12;
  double rest = semitones - 12.0 * octaves;
  if (octaves <= 0 && rest < 0) {
    rest += 12.0;
    --octaves;
  }
  // A rest a hair below 0 becomes exactly 12 after the fold: keep the index
  // inside the table.
  const int index = std::min(static_cast<int>(rest), 11);
  const double step = kPitchTable[index] + (kPitchTable[index + 1] - kPitchTable[index]) * (rest - index);
  return Math_PowInt(2.0, octaves) * step;
}

double RateToSemitones(double ratio) { return 12.0 * std::log2(ratio); }

const KvTarn_TempoMap* Track_TempoMap(const tKVTRACK* track) {
  tKVPROJECT* p = track && track->project ? track->project : Project_GetCurrent();
  return p ? Project_GetTempoMap(p) : nullptr;
}

BOOL Track_KeepsTimeLengths(const tKVTRACK* track) {
  return track && track->streamKind != KVSTREAM_MIDI && track->type == KVTRACKTYPE_ONESHOT;
}

LONGLONG Track_TimeSpanToTicks(const tKVTRACK* track, LONGLONG start, LONGLONG time) {
  const KvTarn_TempoMap* map = Track_TempoMap(track);
  if (!map) return 0;
  return TempoMapTimeToTicks(map, TempoMapTicksToTime(map, start) + time) - start;
}

void Track_MarkChanged(tKVTRACK* track, DWORD bits) {
  if (!track) return;
  track->flags |= KVTRACKF_CHANGED;
  if (track->project) Project_SetDirty(track->project, KVDIRTY_TRACKCONTENTS | bits);
}

double Track_GetNativeTempo(const tKVTRACK* track) {
  if (track->streamKind == KVSTREAM_MIDI) return 120.0;  // the MIDI object answers once it exists
  if (track->type == KVTRACKTYPE_LOOP && track->mediaLength > 0)
    return static_cast<double>(track->loop.info.beats) * 600000000.0 / static_cast<double>(track->mediaLength);
  if (track->type == KVTRACKTYPE_METERLOOMED) return track->loop.info.tempo;
  return 120.0;
}

LONGLONG Track_TicksToMediaTime(const tKVTRACK* track, LONGLONG ticks) {
  if (track->streamKind != KVSTREAM_MIDI && track->type == KVTRACKTYPE_ONESHOT) return 0;
  return TicksToTimeAtBpm(Track_GetNativeTempo(track), ticks);
}

LONGLONG Track_MediaTimeToTicks(const tKVTRACK* track, LONGLONG time) {
  if (track->streamKind != KVSTREAM_MIDI && track->type == KVTRACKTYPE_ONESHOT) return 0;
  return TimeToTicksAtBpm(Track_GetNativeTempo(track), time);
}

LONGLONG Track_GetLengthTicks(const tKVTRACK* track) {
  if (track->streamKind == KVSTREAM_MIDI) return 0;  // the MIDI object's length, once it exists
  switch (track->type) {
    case KVTRACKTYPE_LOOP: return static_cast<LONGLONG>(track->loop.info.beats) * KVTEMPO_TICKSPERQUARTER;
    case KVTRACKTYPE_METERLOOMED: return Track_MediaTimeToTicks(track, track->mediaLength);
    default: return 0;
  }
}

HRESULT Track_GetLength(const tKVTRACK* track, LONGLONG* ticks) {
  *ticks = Track_GetLengthTicks(track);
  return S_OK;
}

LONGLONG Event_GetLength(const tKVEVENT* event) {
  const tKVTRACK* t = event->track;
  if (!t || t->streamKind == KVSTREAM_MIDI || t->type != KVTRACKTYPE_ONESHOT || event->length == KVEVENT_UNBOUNDED)
    return event->length;
  const KvTarn_TempoMap* map = Track_TempoMap(t);
  if (!map) return event->length;
  // A length read from a damaged file can be near the largest value: past
  // what a time can hold it stays as stored.
  LONGLONG end = 0, length = 0;
  if (__builtin_add_overflow(TempoMapTicksToTime(map, event->start), event->length, &end) ||
      __builtin_sub_overflow(TempoMapTimeToTicks(map, end), event->start, &length))
    return event->length;
  return length;
}

LONGLONG Event_GetEnd(const tKVEVENT* event) {
  const LONGLONG length = Event_GetLength(event);
  if (length == KVEVENT_UNBOUNDED) return KVEVENT_UNBOUNDED;
  return event->start + length;
}

LONGLONG Event_GetSourceOffset(const tKVEVENT* event) {
  const tKVTRACK* t = event->track;
  if (!t || t->type != KVTRACKTYPE_METERLOOMED || t->streamKind == KVSTREAM_MIDI) return event->mediaOffset;
  const LONGLONG v = event->mediaOffset + Track_GetDownbeatOffset(t);
  return v < 0 ? 0 : v;
}

void Event_SetSourceOffset(tKVEVENT* event, LONGLONG offset) {
  const tKVTRACK* t = event->track;
  if (t && t->type == KVTRACKTYPE_METERLOOMED && t->streamKind != KVSTREAM_MIDI)
    offset -= Track_GetDownbeatOffset(t);
  event->mediaOffset = offset;
}

int Event_IsLooping(const tKVEVENT* event) {
  const tKVTRACK* t = event->track;
  return t && (t->streamKind == KVSTREAM_MIDI || t->type == KVTRACKTYPE_LOOP) ? 1 : 0;
}

LONG Key_PitchShiftToRoot(DWORD rootNote, LONGLONG tick) {
  tKVPROJECT* p = Project_GetCurrent();
  const DWORD root = rootNote & 0xFFu;
  if (!p || !root) return 0;
  const DWORD key = TempoMapGetKeyAt(Project_GetTempoMap(p), tick);
  if (key == KVTEMPO_NOKEY) return 0;
  LONG shift = static_cast<LONG>(key % 12) - static_cast<LONG>(root % 12);
  if (shift > 5) shift -= 12;
  if (shift < -6) shift += 12;
  return shift;
}

int Track_ShiftEventsFrom(tKVPROJECT* project, tKVTRACK* track, LONG index, LONGLONG offset) {
  if (!track->events || index < 0 || index >= track->events->count || !offset) return 1;
  ProjectLock hold(project, ProjectLock::kWrite);
  auto** items = static_cast<tKVEVENT**>(track->events->items);
  for (LONG i = index; i < track->events->count; ++i) {
    const LONGLONG start = items[i]->start + offset;
    items[i]->start = start < 0 ? 0 : start;
  }
  Track_MarkChanged(track, KVDIRTY_TRACKEVENTSMOVED);
  if (offset < 0) Track_SortEvents(track);
  return 0;
}
