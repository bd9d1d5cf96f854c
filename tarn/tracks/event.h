// Events on a track and the groove regions that shift them in time.
//
// Files: event.cpp (creation, lookup, list order), event_edit.cpp (moves,
// trims, splits, range edits, fades, pitch and rate), event_media.cpp (where
// an event sits in its media), groove_region.cpp (regions and the groove
// mapping).
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"

#define KVEVENT_TAG 35u
#define KVGROOVEREGION_TAG 81u
#define KVGROOVEREGION_TOEND 0x1FFFFFFFFFFFFFFFLL
#define KVEVENT_UNBOUNDED 0x7FFFFFFFFFFFFFFFLL  // an event length without end
#define KVEVENT_SOURCE_AUDIO 36u
#define KVEVENT_SOURCE_MIDI 37u

// Event flags.
#define KVEVENTF_PLAY1 0x1u
#define KVEVENTF_PLAY2 0x2u
#define KVEVENTF_SELECTED 0x10u
#define KVEVENTF_REVERSED 0x20u
#define KVEVENTF_KEEPRATE 0x40u  // pitch changes leave the rate alone
#define KVEVENTF_PLAY100 0x100u
#define KVEVENTF_NOEDGEFADES 0x10000u
#define KVEVENTF_MUTED 0x80000u
#define KVEVENTF_FIELD3 0x1C00000u  // 3-bit field, 2 at creation
#define KVEVENTF_FIELD2 0x6000000u  // 2-bit field, 3 at creation
#define KVEVENTF_PLAYBACK 0x10103u  // bits whose change needs a new segment list

// Fade flags.
#define KVFADEF_AUTOIN 0x01u
#define KVFADEF_AUTOOUT 0x02u
#define KVFADEF_STARTMOVED 0x20u
#define KVFADEF_ENDMOVED 0x40u

struct tKVTRACK;
struct tKVPROJECT;
struct tKVGROOVEREC;
struct tKVEVENT;

// Fade lengths are ticks; curves are envelope curve numbers.
struct tKVFADE {
  float gain;
  DWORD flags;  // KVFADEF_*
  LONG inCurve;
  LONG outCurve;
  LONGLONG fadeIn;
  LONGLONG fadeOut;
};
static_assert(sizeof(tKVFADE) == 32, "a fade record is 32 bytes");

using KVEVENTHOOK = void (*)(tKVEVENT*);

struct tKVEVENT {
  DWORD tag;  // KVEVENT_TAG
  tKVTRACK* track;
  DWORD flags;  // KVEVENTF_*; low 17 bits persisted
  DWORD reserved0;
  LONGLONG start;  // ticks
  LONGLONG id;     // stream kind in the top four bits
  LONGLONG length;  // ticks; 100 ns on one-shot tracks; KVEVENT_UNBOUNDED
  LONGLONG mediaOffset;  // 100 ns of media on audio tracks, ticks of MIDI data on MIDI tracks
  float pitch;  // semitones, -24..24
  float rate;   // 0.25..4
  LONGLONG markerOffset;  // ticks from the start; 0 none
  tKVFADE fade;
  DWORD sourceKind;  // KVEVENT_SOURCE_*
  IUnknown* sourceObject;  // a MIDI event's stream object
  LONGLONG warpLength;  // media frames, set by the segment builder
  tKVLIST* warpList;
  DWORD reserved1;
  KVEVENTHOOK* hook;  // points at hookArea
  KVEVENTHOOK hookArea[4];  // first word: called when the event is detached
};

struct tKVGROOVEREGION {
  DWORD tag;  // KVGROOVEREGION_TAG
  tKVTRACK* track;
  DWORD flags;  // low 17 bits persisted
  DWORD word;   // the region word the project file keeps
  LONGLONG start;
  LONGLONG length;  // start + length == 2^63-1: open to the track's end
  LONGLONG id;
  float factor;
  tKVGROOVEREC* groove;
  void* area;  // points at areaWords
  DWORD areaWords[4];
};

// --- Creation and removal (event.cpp) ---
// Creates an event inside the track's list, sorted by start then length; an
// unbounded placement goes before every event with the same start.
HRESULT Event_Create(tKVEVENT** out, tKVPROJECT* project, tKVTRACK* track, LONGLONG start, LONGLONG length,
                     LONGLONG mediaOffset, BOOL unboundedPlacement = FALSE);
HRESULT Event_CreateSimple(tKVEVENT** out, tKVPROJECT* project, tKVTRACK* track, LONGLONG start, LONGLONG length);
// Sets up a zeroed or detached record for the track (its stream kind).
HRESULT Event_Init(tKVEVENT* event, tKVPROJECT* project, tKVTRACK* track, LONGLONG start);
void Event_Free(tKVEVENT* event);
HRESULT Event_Detach(tKVPROJECT* project, tKVTRACK* track, tKVEVENT* event);
HRESULT Track_DeleteEvent(tKVPROJECT* project, tKVTRACK* track, LONG index, BOOL rebuild);
HRESULT Project_DeleteEvent(tKVPROJECT* project, tKVEVENT* event, BOOL rebuild);
HRESULT Project_RemoveEvent(tKVPROJECT* project, tKVEVENT* event);
// Inserts a loaded event into the track's event list at its sorted place.
HRESULT Track_InsertEvent(tKVTRACK* track, tKVEVENT* event);
// Moves the event to another track at a new start: S_FALSE when it is
// already on that track, E_FAIL when it cannot be inserted there (it then
// stays where it was).
HRESULT Event_MoveToTrack(tKVPROJECT* project, tKVTRACK* track, tKVEVENT* event, LONGLONG start, BOOL rebuild);

// --- Lookup (event.cpp) ---
LONG Project_FindEventIndex(tKVPROJECT* project, const tKVEVENT* event);
LONG Track_FindEventInsertIndex(const tKVTRACK* track, const tKVEVENT* event);
LONG Track_FindEventByStart(const tKVTRACK* track, LONGLONG tick);
// The event a reference "$track$event" names (both 1-based), or null.
tKVEVENT* Project_FindEventByRef(tKVPROJECT* project, LPCWSTR text);
LONG Track_FindEventAt(const tKVTRACK* track, LONGLONG tick);
int Track_HasEventAt(const tKVTRACK* track, LONGLONG tick);
tKVEVENT* Track_GetSingleSelectedEvent(const tKVTRACK* track, LONG* count);
void Track_SortEvents(tKVTRACK* track);

// --- Where an event sits in its media (event_media.cpp) ---
LONGLONG Event_GetMaxLength(const tKVEVENT* event);
HRESULT Event_GetOffsetAndMediaLength(const tKVEVENT* event, LONGLONG* offset, LONGLONG* mediaLength);
LONGLONG Event_GetEdgeRoom(const tKVEVENT* event, LONGLONG* before, LONGLONG* after);
LONGLONG Event_GetMediaPosAt(const tKVEVENT* event, LONGLONG tick);
double Event_GetPitchRatio(const tKVEVENT* event, LONGLONG tick);
void Event_GetMediaBounds(const tKVEVENT* event, LONGLONG* first, LONGLONG* last);
LONGLONG Event_ClampToMedia(const tKVEVENT* event, LONGLONG position);

// --- Edits (event_edit.cpp); each takes the project's write lock ---
int Event_Move(tKVPROJECT* project, tKVEVENT* event, LONGLONG start, LONG* index);
int Event_SetStartAndLength(tKVEVENT* event, LONGLONG* start, LONGLONG* length, BOOL keepMedia, LONG* index);
void Event_SetLength(tKVEVENT* event, LONGLONG length);  // no lock, no update bits
int Event_TrimEndAt(tKVPROJECT* project, tKVEVENT* event, LONGLONG tick);
int Event_TrimStartAt(tKVPROJECT* project, tKVEVENT* event, LONGLONG tick);
HRESULT Event_Split(tKVPROJECT* project, tKVEVENT* event, LONGLONG tick, LONGLONG gap, BOOL shiftLater,
                    tKVEVENT** second);
int Event_EditRange(tKVPROJECT* project, tKVTRACK* track, LONGLONG rangeStart, LONGLONG rangeEnd, LONG protect,
                    BOOL deleteOnly);
int Event_ShiftOffset(tKVEVENT* event, LONGLONG delta);
int Event_SetMidiOffset(tKVEVENT* event, LONGLONG offset);
int Event_SetPitch(tKVEVENT* event, float semitones);
int Event_SetPitchRaw(tKVEVENT* event, float semitones);
int Event_SetRate(tKVEVENT* event, float rate);
// Limits fade lengths to the event's length in ticks.
void Fade_Normalize(tKVFADE* fade, LONGLONG length);
int Event_SetFades(tKVEVENT* event, const tKVFADE* fade);
int Event_SetFadeCurves(tKVEVENT* event, const tKVFADE* fade);
int Event_SetFlags(tKVEVENT* event, DWORD value, DWORD mask);
int Event_SetThreeBitField(tKVEVENT* event, DWORD value);
int Event_SetTwoBitField(tKVEVENT* event, DWORD value);
int Event_ToggleReverse(tKVEVENT* event);
