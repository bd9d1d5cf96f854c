// Event edits: moves, trims, splits, range edits, offsets, pitch, rate,
// fades and flags. Each edit takes the project's write lock (it nests), marks
// the track changed and sets the project's update bits. Positions are
// clamped rather than refused.
#include <cmath>
#include <utility>

#include "project/project.h"
#include "tracks/track.h"
#include "tracks/event.h"
#include "tracks/tempomap.h"
#include "tracks/track_time.h"

namespace {

// The project is reached through the track, so an event without a track yields nullptr here.
tKVPROJECT* EventEdit_Project(const tKVEVENT* e) { return e->track ? e->track->project : nullptr; }

// MIDI is ruled out before the type is looked at. The answer decides the unit of event->length:
// one-shot audio events store a time span, the others store ticks.
bool EventEdit_IsOneShot(const tKVTRACK* t) {
  return t && t->streamKind != KVSTREAM_MIDI && t->type == KVTRACKTYPE_ONESHOT;
}

// Without a tempo map both conversions give 0, so the difference of two calls is 0 as well.
LONGLONG EventEdit_Time(const tKVTRACK* t, LONGLONG tick) {
  const KvTarn_TempoMap* map = Track_TempoMap(t);
  return map ? TempoMapTicksToTime(map, tick) : 0;
}

LONGLONG EventEdit_Ticks(const tKVTRACK* t, LONGLONG time) {
  const KvTarn_TempoMap* map = Track_TempoMap(t);
  return map ? TempoMapTimeToTicks(map, time) : 0;
}

LONGLONG EventEdit_Clamp(LONGLONG v, LONGLONG low, LONGLONG high) { return v < low ? low : v > high ? high : v; }

// The % operator keeps the sign of its left side, so a negative remainder is lifted by one length:
// -30 in a length of 100 becomes 70.
LONGLONG EventEdit_Wrap(LONGLONG value, LONGLONG length) {
  if (length <= 0) return value;  // no media length: nothing to wrap into
  LONGLONG r = value % length;
  return r < 0 ? r + length : r;
}

// Pitch and rate follow each other on audio tracks that do not loop, unless
// the event keeps its rate.
bool EventEdit_PitchMovesRate(const tKVEVENT* e) {
  const tKVTRACK* t = e->track;
  return t && t->streamKind != KVSTREAM_MIDI && t->type != KVTRACKTYPE_LOOP && !(e->flags & KVEVENTF_KEEPRATE);
}

// A looping event keeps its offset untouched; any other is held within 0 and the media length.
void EventEdit_ClampOffset(tKVEVENT* e) {
  if (!Event_IsLooping(e)) e->mediaOffset = Event_ClampToMedia(e, e->mediaOffset);
}

}  // namespace

// Makes both fades fit into length without overlapping. Fades that already fit stay as they are, a
// lone fade is cut to the whole length, and two fades shrink in proportion: 150 in and 50 out over
// a length of 100 become 75 and 25.
void Fade_Normalize(tKVFADE* fade, LONGLONG length) {
  if (fade->fadeIn < 0) fade->fadeIn = 0;
  if (fade->fadeOut < 0) fade->fadeOut = 0;
  if (fade->fadeIn + fade->fadeOut <= length) return;
  if (!fade->fadeIn) {
    fade->fadeOut = length;
  } else if (!fade->fadeOut) {
    fade->fadeIn = length;
  } else {
    const double share = static_cast<double>(fade->fadeIn) / static_cast<double>(fade->fadeIn + fade->fadeOut);
    fade->fadeIn = static_cast<LONGLONG>(share * static_cast<double>(length));
    // Taken as the remainder, so truncating fadeIn cannot leave the sum short of length.
    fade->fadeOut = length - fade->fadeIn;
  }
}

// Takes ticks, whatever the track type. For a one-shot the span is converted through the tempo map
// from event->start, so the start must already be final when this is called. KVEVENT_UNBOUNDED is
// a marker, not a span, and is stored unconverted.
void Event_SetLength(tKVEVENT* event, LONGLONG length) {
  if (length != KVEVENT_UNBOUNDED && EventEdit_IsOneShot(event->track))
    length = EventEdit_Time(event->track, event->start + length) - EventEdit_Time(event->track, event->start);
  event->length = length;
}

// Returns 1 and leaves *index at -1 when the start is already right; otherwise returns 0 with the
// event's new list index.
int Event_Move(tKVPROJECT* project, tKVEVENT* event, LONGLONG start, LONG* index) {
  if (index) *index = -1;
  if (start == event->start) return 1;
  tKVTRACK* t = event->track;
  const LONG current = Project_FindEventIndex(project, event);
  LONG at = 0;
  {
    // The place is looked up with a copy carrying the new start, while the real event still sits
    // in the list under its old one.
    tKVEVENT probe = *event;
    probe.start = start;
    at = Track_FindEventInsertIndex(t, &probe);
  }
  ProjectLock hold(project, ProjectLock::kWrite);
  event->start = start;
  // An event that lies before the insertion point is counted in it, so the index drops by one:
  // from 1 with an insertion index of 4, the target is 3.
  LONG target = current >= 0 && current < at ? at - 1 : at;
  if (current >= 0 && target != current) {
    KvList_MoveRange(t->events, current, target, 1);
    Project_SetDirty(project, KVDIRTY_EVENTORDER);
  }
  Track_MarkChanged(t, KVDIRTY_TRACKEVENTSMOVED);
  if (index) *index = target;
  return 0;
}

// Either pointer may be null to leave that value alone. The return value comes from Event_Move
// only: 1 can mean the start was unchanged although the length was edited.
int Event_SetStartAndLength(tKVEVENT* event, LONGLONG* start, LONGLONG* length, BOOL keepMedia, LONG* index) {
  tKVTRACK* t = event->track;
  tKVPROJECT* project = t ? t->project : nullptr;
  ProjectLock hold(project, ProjectLock::kWrite);
  int result = 0;
  LONGLONG delta = 0, lengthDelta = 0;
  bool changed = false;
  if (start) {
    const LONGLONG old = event->start;
    result = Event_Move(project, event, *start < 0 ? 0 : *start, index);
    if (result == 0) {
      *start = event->start;
      delta = event->start - old;
      // The marker counts from the event's start, so it moves against the start to keep its place
      // on the timeline: start 100 with marker 50 moved to 120 gives marker 30, still at 150. An
      // offset of 0 is left alone.
      if (event->markerOffset) event->markerOffset -= delta;
      changed = true;
    }
  }
  if (length) {
    LONGLONG want = *length <= 0 ? 1 : *length;
    const LONGLONG before = Event_GetLength(event);
    LONGLONG stored = want;
    if (EventEdit_IsOneShot(t)) {
      // Measured from the start set above, which is why the start is handled before the length.
      // The caller gets this time span back in *length, not ticks.
      stored = EventEdit_Time(t, event->start + want) - EventEdit_Time(t, event->start);
      *length = stored;
    }
    if (stored != event->length) {
      event->length = stored;
      changed = true;
    }
    lengthDelta = Event_GetLength(event) - before;
  }
  const LONGLONG n = Event_GetLength(event);
  // These limits apply even if nothing changed. The fade-in is served first and the fade-out gets
  // what is left: with length 100 and fades 80 and 50, the fade-out ends at 20.
  event->markerOffset = EventEdit_Clamp(event->markerOffset, 0, n);
  event->fade.fadeIn = EventEdit_Clamp(event->fade.fadeIn, 0, n);
  event->fade.fadeOut = EventEdit_Clamp(event->fade.fadeOut, 0, n - event->fade.fadeIn);
  // Moves the offset along with the start, so the edge slides over the media; without keepMedia
  // the media travels with the event.
  if (keepMedia && start && delta) Event_ShiftOffset(event, delta);
  if (changed) {
    if (delta) event->fade.flags |= KVFADEF_STARTMOVED;
    // The end moves by the sum of both changes. A start 20 later with a length 20 shorter leaves
    // it in place, so the flag stays unset.
    if (delta + lengthDelta) event->fade.flags |= KVFADEF_ENDMOVED;
    Track_MarkChanged(t, KVDIRTY_TRACKEVENTSMOVED);
  }
  return result;
}

// Returns 1 when the cut would leave nothing of the event, and 0 when it was made or the event
// already ends by tick.
int Event_TrimEndAt(tKVPROJECT* project, tKVEVENT* event, LONGLONG tick) {
  if (tick <= event->start) return 1;
  if (tick >= Event_GetEnd(event)) return 0;
  ProjectLock hold(project, ProjectLock::kWrite);
  Event_SetLength(event, tick - event->start);
  const LONGLONG n = Event_GetLength(event);
  event->markerOffset = EventEdit_Clamp(event->markerOffset, 0, n);
  // The old fade-out belonged to the end that was cut off, so it is dropped and the new edge is
  // flagged as automatic.
  event->fade.fadeOut = 0;
  event->fade.flags |= KVFADEF_AUTOOUT;
  event->fade.fadeIn = EventEdit_Clamp(event->fade.fadeIn, 0, n);
  Track_MarkChanged(event->track, KVDIRTY_EVENTCONTENT);
  return 0;
}

// The returns mirror Event_TrimEndAt: 0 when there is nothing to cut in front, 1 when tick lies at
// or past the end.
int Event_TrimStartAt(tKVPROJECT* project, tKVEVENT* event, LONGLONG tick) {
  if (tick <= event->start) return 0;
  if (tick >= Event_GetEnd(event)) return 1;
  ProjectLock hold(project, ProjectLock::kWrite);
  const LONGLONG diff = tick - event->start;
  const LONGLONG oldLength = Event_GetLength(event);
  // Must run before the start changes, because the media position is measured from the old start
  // and offset.
  Event_SetSourceOffset(event, Event_GetMediaPosAt(event, tick));
  event->start = tick;
  // Follows the new start, since a one-shot's length is converted from there.
  Event_SetLength(event, oldLength - diff);
  const LONGLONG n = Event_GetLength(event);
  // A marker in the removed front lands on the new start: marker 20 with 30 cut gives -10, clamped
  // to 0.
  if (event->markerOffset) event->markerOffset = EventEdit_Clamp(event->markerOffset - diff, 0, n);
  event->fade.fadeIn = 0;
  event->fade.flags |= KVFADEF_AUTOIN;
  event->fade.fadeOut = EventEdit_Clamp(event->fade.fadeOut, 0, n);
  Track_MarkChanged(event->track, KVDIRTY_EVENTCONTENT);
  return 0;
}

// Cuts the event in two at tick, which must lie strictly inside it; otherwise S_FALSE comes back
// and nothing changes. With shiftLater the second part is created at tick and then shifted with
// the events after it; without it, only that part is placed at tick + gap, not below 0.
HRESULT Event_Split(tKVPROJECT* project, tKVEVENT* event, LONGLONG tick, LONGLONG gap, BOOL shiftLater,
                    tKVEVENT** second) {
  if (second) *second = nullptr;
  const LONGLONG oldLength = Event_GetLength(event);
  if (!(event->start < tick && tick - event->start < oldLength)) return S_FALSE;
  tKVTRACK* t = event->track;
  ProjectLock hold(project, ProjectLock::kWrite);
  LONGLONG start2 = tick;
  if (!shiftLater) start2 = tick + gap < 0 ? 0 : tick + gap;
  tKVEVENT* part = nullptr;
  // A failure leaves the first event untouched, as its own edits come later.
  KV_RETURN_IF_FAILED(Event_Create(&part, project, t, start2, 0, 0, TRUE));
  if (shiftLater && gap) {
    const LONG from = Project_FindEventIndex(project, part);
    Track_ShiftEventsFrom(project, t, from, gap);
  }
  const LONGLONG first = tick - event->start;
  const LONGLONG fadeIn = event->fade.fadeIn, fadeOut = event->fade.fadeOut;
  const tKVFADE fade = event->fade;
  const LONGLONG marker = event->markerOffset;
  Event_SetLength(event, first);
  // Done after the shift, so a one-shot's time span is converted from the part's final start.
  Event_SetLength(part, oldLength - first);
  part->pitch = event->pitch;
  part->rate = event->rate;
  part->flags = event->flags;
  // Still valid after the first event was shortened, as the position depends on its start and
  // offset, not on its length.
  const LONGLONG mediaAt = Event_GetMediaPosAt(event, tick);
  if (t->streamKind == KVSTREAM_MIDI) {
    Event_SetMidiOffset(part, mediaAt);
  } else {
    Event_SetSourceOffset(part, Event_IsLooping(part) ? mediaAt : Event_ClampToMedia(part, mediaAt));
  }
  // Gain and curves go to both parts, but each keeps only the fade at its outer edge, cut to its
  // own length. Splitting length 100 at 30 turns fades of 40 and 80 into 30 on the first part and
  // 70 on the second.
  part->fade = fade;
  event->fade.fadeIn = fadeIn < first ? fadeIn : first;
  event->fade.fadeOut = 0;
  event->fade.flags |= KVFADEF_AUTOOUT | KVFADEF_ENDMOVED;
  const LONGLONG rest = oldLength - first;
  part->fade.fadeIn = 0;
  part->fade.flags |= KVFADEF_AUTOIN | KVFADEF_STARTMOVED;
  part->fade.fadeOut = fadeOut < rest ? fadeOut : rest;
  // The marker goes to the part that holds it: split at 30, marker 50 becomes 20 in the second
  // part and 0 in the first.
  event->markerOffset = marker < first ? marker : 0;
  part->markerOffset = marker >= first ? marker - first : 0;
  Track_MarkChanged(t, KVDIRTY_EVENTCONTENT | KVDIRTY_REPAINT | KVDIRTY_EVENTSCHANGED);
  if (second) *second = part;
  return S_OK;
}

// Clears the range on one track by deleting, splitting and trimming, or with deleteOnly by
// deleting whole events. The ends may come in either order, and a negative protect shields no
// event. Returns 1 if an event was changed.
int Event_EditRange(tKVPROJECT* project, tKVTRACK* track, LONGLONG rangeStart, LONGLONG rangeEnd, LONG protect,
                    BOOL deleteOnly) {
  if (rangeEnd < rangeStart) std::swap(rangeStart, rangeEnd);
  if (!track->events) return 0;
  ProjectLock hold(project, ProjectLock::kWrite);
  if (protect >= track->events->count) protect = track->events->count - 1;
  // Remembered as a pointer, because deletes and splits shift the indexes during the walk.
  tKVEVENT* kept = protect >= 0 ? static_cast<tKVEVENT**>(track->events->items)[protect] : nullptr;
  int changed = 0;
  // A delete does not advance i, since the next event has moved into that slot.
  for (LONG i = 0; i < track->events->count;) {
    tKVEVENT* e = static_cast<tKVEVENT**>(track->events->items)[i];
    const LONGLONG s = e->start, end = Event_GetEnd(e);
    if (deleteOnly) {
      if (e != kept && end >= rangeStart && s < rangeEnd) {
        Track_DeleteEvent(project, track, i, TRUE);
        changed = 1;
        continue;
      }
      ++i;
      continue;
    }
    // Relies on the list being sorted by start.
    if (s >= rangeEnd) break;
    if (e == kept || end < rangeStart) {
      ++i;
      continue;
    }
    if (s >= rangeStart && end <= rangeEnd) {
      Track_DeleteEvent(project, track, i, TRUE);
      changed = 1;
      continue;
    }
    if (s < rangeStart && end > rangeEnd) {
      // For an event 0..100 and a range 40..60 this leaves 0..40 and 40..100; the second is then
      // trimmed to 60..100.
      Event_Split(project, e, rangeStart, 0, FALSE, nullptr);  // the second part comes later in the walk
    } else if (s >= rangeStart) {
      // Starts inside, ends after: trim the front to the range end.
      if (EventEdit_IsOneShot(track)) {
        // A one-shot's length is a time span, so the cut is measured in time too.
        const LONGLONG cut = EventEdit_Time(track, rangeEnd) - EventEdit_Time(track, s);
        e->length -= cut;
        Event_ShiftOffset(e, EventEdit_Ticks(track, EventEdit_Time(track, rangeEnd)) - s);
      } else {
        e->length = end - rangeEnd;
        Event_ShiftOffset(e, EventEdit_Wrap(rangeEnd - s, Track_GetLengthTicks(track)));
      }
      e->start = rangeEnd;
    } else {
      Event_SetLength(e, rangeStart - s);
    }
    changed = 1;
    ++i;
  }
  // Trimmed events now start at rangeEnd, while a protected event behind them may still start
  // inside the range.
  if (changed) Track_SortEvents(track);
  Track_MarkChanged(track, KVDIRTY_EVENTCONTENT | KVDIRTY_REPAINT | KVDIRTY_EVENTSCHANGED);
  return changed;
}

// Moves the offset by delta ticks in the unit each track type uses. MIDI and loop offsets wrap
// around the media; the others stop at its ends.
int Event_ShiftOffset(tKVEVENT* event, LONGLONG delta) {
  tKVTRACK* t = event->track;
  if (!delta || !t) return 0;
  ProjectLock hold(EventEdit_Project(event), ProjectLock::kWrite);
  if (t->streamKind == KVSTREAM_MIDI) {
    event->mediaOffset = EventEdit_Wrap(event->mediaOffset + delta, Track_GetLengthTicks(t));
  } else if (t->type == KVTRACKTYPE_LOOP) {
    const LONGLONG ticks = Track_MediaTimeToTicks(t, event->mediaOffset);
    const LONGLONG length = Track_MediaTimeToTicks(t, t->mediaLength);
    event->mediaOffset = Track_TicksToMediaTime(t, EventEdit_Wrap(ticks + delta, length));
  } else if (t->type == KVTRACKTYPE_ONESHOT) {
    // The timeline span is scaled by the pitch ratio: at a ratio of 2, one second of timeline uses
    // two seconds of media.
    const double ratio = Pitch_SemitonesToRatio(static_cast<double>(t->pitch) + event->pitch);
    const double span = EventEdit_Time(t, event->start + delta) - EventEdit_Time(t, event->start);
    event->mediaOffset = Event_ClampToMedia(event, event->mediaOffset + static_cast<LONGLONG>(ratio * span + 0.5));
  } else {
    event->mediaOffset = Event_ClampToMedia(event, event->mediaOffset + Track_TicksToMediaTime(t, delta));
  }
  Track_MarkChanged(t, KVDIRTY_EVENTCONTENT);
  return 0;
}

// Stores the offset as given, without wrapping, and flags only the project.
int Event_SetMidiOffset(tKVEVENT* event, LONGLONG offset) {
  if (offset == event->mediaOffset) return 0;
  // The MIDI stream object takes the offset once MIDI events have one.
  event->mediaOffset = offset;
  if (event->track && event->track->project) Project_SetDirty(event->track->project, KVDIRTY_EVENTCONTENT);
  return 0;
}

int Event_SetPitch(tKVEVENT* event, float semitones) {
  if (!event->track) return 1;
  // Two octaves either way is a ratio of 0.25 to 4, the same range Event_SetRate allows.
  semitones = semitones < -24.0f ? -24.0f : semitones > 24.0f ? 24.0f : semitones;
  if (semitones == event->pitch) return 0;
  ProjectLock hold(EventEdit_Project(event), ProjectLock::kWrite);
  event->pitch = semitones;
  if (EventEdit_PitchMovesRate(event)) event->rate = static_cast<float>(Pitch_SemitonesToRatio(semitones));
  EventEdit_ClampOffset(event);
  Track_MarkChanged(event->track, KVDIRTY_EVENTCONTENT);
  return 1;
}

// Only stores the value: lock, limits, the linked rate and change marks are left to the caller.
int Event_SetPitchRaw(tKVEVENT* event, float semitones) {
  if (semitones == event->pitch) return 1;
  event->pitch = semitones;
  return 0;
}

int Event_SetRate(tKVEVENT* event, float rate) {
  rate = rate < 0.25f ? 0.25f : rate > 4.0f ? 4.0f : rate;
  // Values a hair from 1 become exactly 1, so the equality test below can recognise normal speed.
  if (rate >= 0.999999f && rate <= 1.000001f) rate = 1.0f;
  if (rate == event->rate || !event->track) return 0;
  ProjectLock hold(EventEdit_Project(event), ProjectLock::kWrite);
  event->rate = rate;
  if (EventEdit_PitchMovesRate(event)) event->pitch = static_cast<float>(RateToSemitones(rate));
  EventEdit_ClampOffset(event);
  Track_MarkChanged(event->track, KVDIRTY_EVENTCONTENT);
  return 0;
}

// Works on a copy, so the caller's fades are not normalized. Returns 1 when nothing differs.
int Event_SetFades(tKVEVENT* event, const tKVFADE* fade) {
  tKVFADE f = *fade;
  Fade_Normalize(&f, Event_GetLength(event));
  const tKVFADE& o = event->fade;
  if (f.gain == o.gain && f.flags == o.flags && f.inCurve == o.inCurve && f.outCurve == o.outCurve &&
      f.fadeIn == o.fadeIn && f.fadeOut == o.fadeOut)
    return 1;
  ProjectLock hold(EventEdit_Project(event), ProjectLock::kWrite);
  // Must be worked out before the assignment, because o refers to event->fade itself.
  const bool inChanged = f.fadeIn != o.fadeIn, outChanged = f.fadeOut != o.fadeOut;
  event->fade = f;
  if (inChanged) event->fade.flags &= ~KVFADEF_AUTOIN;  // no longer automatic
  if (outChanged) event->fade.flags &= ~KVFADEF_AUTOOUT;
  Track_MarkChanged(event->track, KVDIRTY_EVENTCONTENT);
  return 0;
}

int Event_SetFadeCurves(tKVEVENT* event, const tKVFADE* fade) {
  if (fade->inCurve == event->fade.inCurve && fade->outCurve == event->fade.outCurve) return 1;
  ProjectLock hold(EventEdit_Project(event), ProjectLock::kWrite);
  // A hand-picked curve also ends the automatic state, and the comparison needs the old curve
  // still in place.
  if (fade->inCurve != event->fade.inCurve) event->fade.flags &= ~KVFADEF_AUTOIN;
  if (fade->outCurve != event->fade.outCurve) event->fade.flags &= ~KVFADEF_AUTOOUT;
  event->fade.inCurve = fade->inCurve;
  event->fade.outCurve = fade->outCurve;
  Track_MarkChanged(event->track, KVDIRTY_EVENTCONTENT | KVDIRTY_FADECURVES);
  return 0;
}

// Only bits in mask can change: flags 1100 with mask 0110 and value 0010 give 1010.
int Event_SetFlags(tKVEVENT* event, DWORD value, DWORD mask) {
  const DWORD next = (value & mask) | (event->flags & ~mask);
  if (next == event->flags) return 1;
  ProjectLock hold(EventEdit_Project(event), ProjectLock::kWrite);
  const DWORD changed = next ^ event->flags;
  event->flags = next;
  if (changed & KVEVENTF_PLAYBACK)
    Track_MarkChanged(event->track, KVDIRTY_REPAINT);
  else if (event->track && event->track->project)
    Project_SetDirty(event->track->project, KVDIRTY_REPAINT);
  return 0;
}

namespace {

// Bits of value that do not fit the field are dropped by the mask: with shift 2 and mask 0x1C,
// value 9 is stored as 1.
int EventEdit_SetField(tKVEVENT* event, DWORD mask, int shift, DWORD value) {
  const DWORD next = (event->flags & ~mask) | ((value << shift) & mask);
  if (next == event->flags) return 1;
  ProjectLock hold(EventEdit_Project(event), ProjectLock::kWrite);
  event->flags = next;
  Track_MarkChanged(event->track, KVDIRTY_REPAINT | KVDIRTY_EVENTCONTENT);
  return 0;
}

}  // namespace

int Event_SetThreeBitField(tKVEVENT* event, DWORD value) { return EventEdit_SetField(event, KVEVENTF_FIELD3, 22, value); }
int Event_SetTwoBitField(tKVEVENT* event, DWORD value) { return EventEdit_SetField(event, KVEVENTF_FIELD2, 25, value); }

// The same stretch of media plays backwards: the new offset mirrors the
// media position at the event's end.
int Event_ToggleReverse(tKVEVENT* event) {
  tKVTRACK* t = event->track;
  if (!t) return 1;
  ProjectLock hold(EventEdit_Project(event), ProjectLock::kWrite);
  // Read before the direction flag flips. If the event ends at 500 in media of length 800, the
  // mirrored offset is 300.
  const LONGLONG endPos = Event_GetMediaPosAt(event, Event_GetEnd(event));
  event->flags ^= KVEVENTF_REVERSED;
  LONGLONG offset = EventEdit_Clamp(t->mediaLength - endPos, 0, t->mediaLength);
  if (t->type == KVTRACKTYPE_METERLOOMED && t->streamKind != KVSTREAM_MIDI) offset -= Track_GetDownbeatOffset(t);
  event->mediaOffset = offset;
  Track_MarkChanged(t, KVDIRTY_EVENTCONTENT);
  return 1;
}
