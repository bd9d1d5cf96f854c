// Events on a track and the groove regions that shift them in time.
#pragma once

#include "platform/types.h"

#define KVEVENT_TAG 35u
#define KVGROOVEREGION_TAG 81u
#define KVGROOVEREGION_TOEND 0x1FFFFFFFFFFFFFFFLL

struct tKVTRACK;
struct tKVPROJECT;
struct tKVGROOVEREC;
struct IKvMidiEventStream;

struct tKVFADE {
  LONGLONG fadeIn;   // 100 ns
  LONGLONG fadeOut;  // 100 ns
  float gain;
  DWORD curves;  // low 3 bits
  DWORD word2;
  DWORD word3;
};

struct tKVEVENT {
  DWORD tag;  // KVEVENT_TAG
  tKVTRACK* track;
  DWORD flags;  // low 17 bits persisted
  LONGLONG start;   // ticks
  LONGLONG length;  // ticks
  LONGLONG mediaOffset;  // 100 ns
  float pitch;  // semitones
  float rate;
  LONGLONG word;
  tKVFADE fade;
  IKvMidiEventStream* midiStream;  // events of MIDI tracks; released with the event
};

struct tKVGROOVEREGION {
  DWORD tag;  // KVGROOVEREGION_TAG
  tKVTRACK* track;
  DWORD flags;
  LONGLONG start;
  LONGLONG length;  // KVGROOVEREGION_TOEND: to the track's end
  DWORD word;
  float weight;
  LONGLONG id;
  tKVGROOVEREC* groove;
};

// A new event on no list yet: tag, owner, start, pitch 0, rate 1, flags
// 0x6000000, fade gain 1.
HRESULT Event_Create(tKVEVENT** out, tKVPROJECT* project, tKVTRACK* track, LONGLONG start, LONGLONG length,
                     LONGLONG mediaOffset);
void Event_Init(tKVEVENT* event, tKVPROJECT* project, tKVTRACK* track, LONGLONG start);
void Event_Free(tKVEVENT* event);
// Inserts into the track's event list sorted by start, then length.
HRESULT Track_InsertEvent(tKVTRACK* track, tKVEVENT* event);
