// How a track's media maps onto the timeline: its native tempo, its length
// in ticks, event lengths and ends in ticks, media offsets, key shifts and
// the pitch ratio table.
#pragma once

#include "platform/types.h"
#include "project/projlock.h"

struct tKVTRACK;
struct tKVEVENT;
struct tKVPROJECT;

// Update bits of event edits (with the project's KVDIRTY_TRACKCONTENTS and
// KVDIRTY_TRACKEVENTSMOVED).
#define KVDIRTY_EVENTCONTENT 0x4u
#define KVDIRTY_REPAINT 0x8u
#define KVDIRTY_EVENTSCHANGED 0x2u
#define KVDIRTY_EVENTORDER 0x20u
#define KVDIRTY_FADECURVES 0x1u

// BPM at which the track's media plays: loops from their beats and length,
// Meterloomed songs their stored tempo, 120 otherwise.
double Track_GetNativeTempo(const tKVTRACK* track);
// 100 ns of media and ticks at the native tempo; 0 on one-shot tracks.
LONGLONG Track_TicksToMediaTime(const tKVTRACK* track, LONGLONG ticks);
LONGLONG Track_MediaTimeToTicks(const tKVTRACK* track, LONGLONG time);
// The media length in ticks: loops beats x 24,576, one-shots 0.
HRESULT Track_GetLength(const tKVTRACK* track, LONGLONG* ticks);
LONGLONG Track_GetLengthTicks(const tKVTRACK* track);
// Length and end in ticks (one-shot events store their length as time).
LONGLONG Event_GetLength(const tKVEVENT* event);
LONGLONG Event_GetEnd(const tKVEVENT* event);
// Media offset in absolute media time (Meterloomed tracks add the loop offset).
LONGLONG Event_GetSourceOffset(const tKVEVENT* event);
void Event_SetSourceOffset(tKVEVENT* event, LONGLONG offset);
// 1 on MIDI and loop tracks: their media repeats.
int Event_IsLooping(const tKVEVENT* event);
// Semitones from a root note to the current project's key at a tick, -6..+5.
LONG Key_PitchShiftToRoot(DWORD rootNote, LONGLONG tick);
// Adds offset to the start of every event from index on (never below 0);
// 1 when nothing moved.
int Track_ShiftEventsFrom(tKVPROJECT* project, tKVTRACK* track, LONG index, LONGLONG offset);

// x to the integer power n by repeated squaring (1 for n = 0).
double Math_PowInt(double x, int n);
// The rate ratio of a pitch shift in semitones; one function for every
// caller so that all agree to the last bit.
double Pitch_SemitonesToRatio(double semitones);
double RateToSemitones(double ratio);

// The track's tempo map: its project's, or the current project's.
struct KvTarn_TempoMap;
const KvTarn_TempoMap* Track_TempoMap(const tKVTRACK* track);
// Whether the track's events keep their length as time (one-shot tracks of
// other than MIDI): a piece of media placed there plays for its own time.
BOOL Track_KeepsTimeLengths(const tKVTRACK* track);
// The ticks that `time` covers from `start` on the track's tempo map.
LONGLONG Track_TimeSpanToTicks(const tKVTRACK* track, LONGLONG start, LONGLONG time);
// Marks the track changed and ORs the update bits into its project's word.
void Track_MarkChanged(tKVTRACK* track, DWORD bits);
