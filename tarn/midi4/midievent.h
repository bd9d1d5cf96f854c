// The records every MIDI part shares: one event (32 bytes, also its wire
// form) and one block of events (a track of a MIDI file, or one channel of a
// format-0 file), with the tick constants and the helpers that read an
// event's message word.
#pragma once

#include <cstddef>

#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/containers/midiheap.h"
#include "tracks/tempomap.h"

// Ticks per quarter note, and the smallest stream length: one 4-quarter bar.
inline constexpr LONGLONG kKvMidiTicksPerBar = 4 * KVTEMPO_TICKSPERQUARTER;

// Event flags word.
#define KVMIDIEVENT_FROMFILE 0x00000001u
#define KVMIDIEVENT_SELECTED 0x00000002u

// Message word: bit 31 marks a long message whose bytes start at offset 28.
#define KVMIDIMSG_LONG 0x80000000u
#define KVMIDIMSG_LONGLENGTH 0x00FFFFFFu

struct tKVMIDIEVENT {
  DWORD block;     // index of the block that holds it
  DWORD time;      // ticks from the start of the block
  DWORD flags;     // KVMIDIEVENT_*
  DWORD source;    // identifier of the block it was read into
  DWORD reserved1;
  DWORD message;   // short message, or KVMIDIMSG_LONG | byte length
  DWORD reserved2;
  // A note-on's duration in ticks; a long message's first bytes, which
  // continue past the record (an event handed to the stream is always in
  // this stored form: a long message's bytes follow it in the same memory).
  union {
    DWORD duration;
    BYTE data[4];
  };
};
static_assert(sizeof(tKVMIDIEVENT) == 32);
static_assert(offsetof(tKVMIDIEVENT, message) == 20);
static_assert(offsetof(tKVMIDIEVENT, duration) == 28);
inline constexpr DWORD kKvMidiEventBytes = 32;           // wire size of a short event
inline constexpr DWORD kKvMidiLongHeadBytes = 28;        // record bytes before a long message's data

// A long message's bytes, which run on past the record.
inline const BYTE* MidiEvent_Bytes(const tKVMIDIEVENT& e) { return reinterpret_cast<const BYTE*>(&e) + 28; }
inline BYTE* MidiEvent_Bytes(tKVMIDIEVENT& e) { return reinterpret_cast<BYTE*>(&e) + 28; }

inline bool MidiEvent_IsLong(const tKVMIDIEVENT& e) { return (e.message & KVMIDIMSG_LONG) != 0; }
inline DWORD MidiEvent_LongLength(const tKVMIDIEVENT& e) { return e.message & KVMIDIMSG_LONGLENGTH; }
inline BYTE MidiEvent_Status(const tKVMIDIEVENT& e) { return static_cast<BYTE>(e.message & 0xFF); }
inline bool MidiEvent_IsNoteOn(const tKVMIDIEVENT& e) {
  return !MidiEvent_IsLong(e) && (MidiEvent_Status(e) & 0xF0) == 0x90;
}
// The kind byte of a long message (0xF0, 0xF7 or 0xFF); 0 for a short one or an empty long one.
inline BYTE MidiEvent_LongKind(const tKVMIDIEVENT& e) {
  return MidiEvent_IsLong(e) && MidiEvent_LongLength(e) ? MidiEvent_Bytes(e)[0] : 0;
}
// Time plus a note-on's duration, carried into 64 bits.
inline LONGLONG MidiEvent_End(const tKVMIDIEVENT& e) {
  return static_cast<LONGLONG>(e.time) + (MidiEvent_IsNoteOn(e) ? static_cast<LONGLONG>(e.duration) : 0);
}
// Bytes a stored event takes (and its wire size): 32 for a short event; for
// a long one its head, its data and room to a multiple of 4.
inline DWORD MidiEvent_StoredSize(const tKVMIDIEVENT& e) {
  return MidiEvent_IsLong(e) ? (MidiEvent_LongLength(e) & 0xFFFFFCu) + 36 : kKvMidiEventBytes;
}

// An event's node in a block: its list position and the event right behind it.
struct tKVMIDINODE {
  DWORD index;
  tKVMIDIEVENT* event;
};

// Block flags.
#define KVMIDIBLOCK_SELECTED 0x01u
#define KVMIDIBLOCK_REGIONSELECTED 0x02u
#define KVMIDIBLOCK_MUTED 0x04u
#define KVMIDIBLOCK_SOLOED 0x08u
#define KVMIDIBLOCK_MUTEDINEFFECT 0x10u

inline constexpr int kKvMidiBlockNameUnits = 260;

struct tKVMIDIBLOCK {
  LONG index;
  LONG identifier;  // the producer's number; copied into its events' source
  DWORD flags;      // KVMIDIBLOCK_*
  WCHAR name[kKvMidiBlockNameUnits];
  LONG channel;  // 0-15, or -1 for none or several
  DWORD highestNote;
  DWORD lowestNote;
  LONGLONG length;
  LONGLONG start;
  HKVMIDIHEAP heap;
  tKVLIST* events;  // tKVMIDINODE pointers in time order
  LONG eventCount;
  LONG owned;
};

inline tKVMIDINODE* MidiBlock_Node(const tKVMIDIBLOCK* b, LONG i) {
  return static_cast<tKVMIDINODE**>(b->events->items)[i];
}
inline tKVMIDIEVENT* MidiBlock_Event(const tKVMIDIBLOCK* b, LONG i) { return MidiBlock_Node(b, i)->event; }
