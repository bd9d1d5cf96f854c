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

// A new event on no list yet: tag, owner, start, pitch 0, rate 1, flags
// 0x6000000, fade gain 1.
HRESULT Event_Create(tKVEVENT** out, tKVPROJECT* project, tKVTRACK* track, LONGLONG start, LONGLONG length,
                     LONGLONG mediaOffset);
void Event_Init(tKVEVENT* event, tKVPROJECT* project, tKVTRACK* track, LONGLONG start);
void Event_Free(tKVEVENT* event);
// Inserts into the track's event list sorted by start, then length.
HRESULT Track_InsertEvent(tKVTRACK* track, tKVEVENT* event);
