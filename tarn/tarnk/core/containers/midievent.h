// The kernel's MIDI event record: one 32-byte record per message, shared by
// the MIDI streams, the recorder, the players and the MIDI plug-in queues.
// A long message (system exclusive, meta event) keeps its bytes inline from
// the last word on, so such a record is longer than 32 bytes.
#pragma once

#include "platform/types.h"

struct KVMIDIEVENT {
  DWORD block;     // index of the block that holds the event
  DWORD time;      // ticks from the start of the block
  DWORD flags;     // KVMIDIEVENT_SELECTED and the reader's marks
  DWORD source;    // identifier of the block the event was read into
  DWORD bank;      // program change: LSB in byte 1, MSB in byte 2 (byte 0 free for queue state)
  DWORD message;   // short message packed little-endian, or KVMIDIEVENT_LONG | byte count
  DWORD reserved;
  DWORD duration;  // note-on: its length in ticks; long message: where its bytes begin
};
typedef KVMIDIEVENT tKVMIDIEVENT;
static_assert(sizeof(KVMIDIEVENT) == 32, "the event record is a wire form");

#define KVMIDIEVENT_SELECTED 0x00000002u
#define KVMIDIEVENT_LONG 0x80000000u
#define KVMIDIEVENT_LONG_COUNT 0x00FFFFFFu
// Bytes before the inline bytes of a long message.
#define KVMIDIEVENT_LONG_OFFSET 28u

inline BYTE* KvMidiEvent_LongBytes(KVMIDIEVENT* event) { return reinterpret_cast<BYTE*>(&event->duration); }
inline const BYTE* KvMidiEvent_LongBytes(const KVMIDIEVENT* event) {
  return reinterpret_cast<const BYTE*>(&event->duration);
}
