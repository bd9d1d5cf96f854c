// Where an event sits in its media: offsets, lengths and positions in ticks
// and media time, by track type.
#include "project/project.h"
#include "tracks/track.h"
#include "tracks/event.h"
#include "tracks/tempomap.h"
#include "tracks/track_time.h"

namespace {

// MIDI is a stream kind, not a track type, so it is tested apart from the type.
bool EventMedia_IsMidi(const tKVTRACK* t) { return t->streamKind == KVSTREAM_MIDI; }
bool EventMedia_IsOneShot(const tKVTRACK* t) { return !EventMedia_IsMidi(t) && t->type == KVTRACKTYPE_ONESHOT; }

// The remainder into 0..length-1; positions are left alone when the media
// has no length.
LONGLONG EventMedia_Wrap(LONGLONG value, LONGLONG length) {
  if (length <= 0) return value;
  LONGLONG r = value % length;
  if (r < 0) r += length;
  return r;
}

// (a x b) / c without overflowing 64 bits in the product.
LONGLONG EventMedia_MulDiv(LONGLONG a, LONGLONG b, LONGLONG c) {
  // A zero divisor gives 0, so a loop without a usable meter adds nothing to the position.
  if (!c) return 0;
  return static_cast<LONGLONG>(static_cast<__int128>(a) * b / c);
}

LONGLONG EventMedia_Time(const tKVEVENT* e, LONGLONG tick) {
  const KvTarn_TempoMap* map = Track_TempoMap(e->track);
  return map ? TempoMapTicksToTime(map, tick) : 0;
}

LONGLONG EventMedia_Ticks(const tKVEVENT* e, LONGLONG time) {
  const KvTarn_TempoMap* map = Track_TempoMap(e->track);
  return map ? TempoMapTimeToTicks(map, time) : 0;
}

// Ticks from the event's start that `mediaTime` of media spans at its pitch.
LONGLONG EventMedia_OneShotTicks(const tKVEVENT* e, LONGLONG mediaTime) {
  // Pitch is taken at the event's start. At a ratio of 2, four seconds of media fill two; that
  // span is laid from the start's own time, as the tick count depends on the tempo there.
  const double ratio = Event_GetPitchRatio(e, e->start);
  const LONGLONG span = static_cast<LONGLONG>(static_cast<double>(mediaTime) / ratio + 0.5);
  return EventMedia_Ticks(e, EventMedia_Time(e, e->start) + span) - e->start;
}

}  // namespace

// Adds up semitones from the loop's root note, the track and the event, then converts the sum.
// Meterloomed audio without KVTRACKF_KEEPPITCH adds none of them.
double Event_GetPitchRatio(const tKVEVENT* event, LONGLONG tick) {
  const tKVTRACK* t = event->track;
  if (!t) return 1.0;
  const bool meterloomed = t->type == KVTRACKTYPE_METERLOOMED && !EventMedia_IsMidi(t);
  const bool keepsPitch = (t->flags & KVTRACKF_KEEPPITCH) != 0;
  double x = 0.0;
  const DWORD info = t->loop.info.flags;
  if ((info & 0x2u) && !(info & KVLOOP_ONESHOT) && (!meterloomed || keepsPitch))
    x = Key_PitchShiftToRoot(t->loop.info.rootNote, tick);
  if (!meterloomed || keepsPitch) x += static_cast<double>(t->pitch) + static_cast<double>(event->pitch);
  return Pitch_SemitonesToRatio(x);
}

void Event_GetMediaBounds(const tKVEVENT* event, LONGLONG* first, LONGLONG* last) {
  *first = 0;
  *last = event->track ? event->track->mediaLength : 0;
}

// The lower bound is applied last and wins. A position equal to the media length is allowed.
LONGLONG Event_ClampToMedia(const tKVEVENT* event, LONGLONG position) {
  LONGLONG first = 0, last = 0;
  Event_GetMediaBounds(event, &first, &last);
  if (position > last) position = last;
  return position < first ? first : position;
}

// Returns -1 for audio loops, which have no limit. A one-shot gets what remains after its offset;
// other tracks get the full media length, offset not deducted.
LONGLONG Event_GetMaxLength(const tKVEVENT* event) {
  const tKVTRACK* t = event->track;
  if (!t) return 0;
  if (!EventMedia_IsMidi(t) && t->type == KVTRACKTYPE_LOOP) return -1;
  if (EventMedia_IsOneShot(t)) return EventMedia_OneShotTicks(event, t->mediaLength - event->mediaOffset);
  return Track_GetLengthTicks(t);
}

// Both results are in ticks, either pointer may be null, and without a track both are 0.
HRESULT Event_GetOffsetAndMediaLength(const tKVEVENT* event, LONGLONG* offset, LONGLONG* mediaLength) {
  const tKVTRACK* t = event->track;
  LONGLONG o = 0, l = 0;
  if (t && EventMedia_IsMidi(t)) {
    o = event->mediaOffset;
    l = Track_GetLengthTicks(t);
  } else if (t && EventMedia_IsOneShot(t)) {
    o = EventMedia_OneShotTicks(event, event->mediaOffset);
    l = EventMedia_OneShotTicks(event, t->mediaLength);
  } else if (t) {
    o = Track_MediaTimeToTicks(t, Event_GetSourceOffset(event));
    l = Track_GetLengthTicks(t);
  }
  if (offset) *offset = o;
  if (mediaLength) *mediaLength = l;
  return S_OK;
}

// Returns how much of the event is covered by media. With media 100, offset 20 and length 50 that
// is 50, with 30 left after; length 90 gives 80 and 0. For a looping event, after is the wrapped
// end position instead: length 150 gives 70.
LONGLONG Event_GetEdgeRoom(const tKVEVENT* event, LONGLONG* before, LONGLONG* after) {
  LONGLONG o = 0, l = 0;
  Event_GetOffsetAndMediaLength(event, &o, &l);
  const LONGLONG n = Event_GetLength(event);
  LONGLONG usable = n, rest = 0;
  if (Event_IsLooping(event)) {
    rest = EventMedia_Wrap(o + n, l);
  } else {
    if (usable > l - o) usable = l - o;
    if (usable < 0) usable = 0;
    rest = l - usable - o;
  }
  if (before) *before = o;
  if (after) *after = rest;
  return usable;
}

LONGLONG Event_GetMediaPosAt(const tKVEVENT* event, LONGLONG tick) {
  const tKVTRACK* t = event->track;
  if (!t) return event->mediaOffset;
  LONGLONG d = tick - event->start;
  // Ticks before the event count as its start.
  if (d < 0) d = 0;
  const tKVLOOPINFO& info = t->loop.info;
  // The loop's length in ticks by its own meter: 6 beats over a denominator of 8 are 3 quarters.
  const LONGLONG q = info.meterDenominator
                         ? static_cast<LONGLONG>(info.beats) * 4 * KVTEMPO_TICKSPERQUARTER / info.meterDenominator
                         : 0;
  if (EventMedia_IsMidi(t)) {
    const LONGLONG length = Track_GetLengthTicks(t);
    // Type 0 stretches the media over the loop's meter; other MIDI runs tick for tick.
    const LONGLONG pos = t->type == 0 ? event->mediaOffset + EventMedia_MulDiv(d, length, q) : event->mediaOffset + d;
    return EventMedia_Wrap(pos, length);
  }
  switch (t->type) {
    case KVTRACKTYPE_LOOP:
      // Halfway through the loop's ticks is halfway through its media, and later passes wrap
      // round.
      return EventMedia_Wrap(EventMedia_MulDiv(d, t->mediaLength, q) + event->mediaOffset, t->mediaLength);
    case KVTRACKTYPE_METERLOOMED: {
      if (info.tempo == 0.0f) return event->mediaOffset;
      // A quarter at tempo 120 lasts 5000000 time units.
      const double v = 600000000.0 / info.tempo * static_cast<double>(d) / KVTEMPO_TICKSPERQUARTER;
      return static_cast<LONGLONG>(v) + event->mediaOffset;
    }
    default: {
      LONGLONG span = EventMedia_Time(event, tick) - EventMedia_Time(event, event->start);
      if (span < 0) span = 0;
      // Neither wrapped nor clamped, so the result can pass the media's end; Event_Split clamps it
      // for events that do not loop.
      return static_cast<LONGLONG>(static_cast<double>(span) * Event_GetPitchRatio(event, tick)) + event->mediaOffset;
    }
  }
}
