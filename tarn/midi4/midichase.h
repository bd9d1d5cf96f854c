// Chase: the messages that bring a receiver into the state a stream has
// built up to a position (latest controllers, program, pressures and pitch
// bend of every channel, and the order-dependent messages: system
// exclusive, parameter-number selections and, unless chased as state,
// program changes). One routine serves every reader that starts playing
// in the middle of a stream: the track's stream sinks and the engine's
// preview.
#pragma once

#include "midi4/midievent.h"

struct IKVMidiStream;

// A reader's chase list: pointers into the stream's events (not copies),
// sorted by time, null-terminated, with the position it was built for.
struct tKVMIDICHASE {
  const tKVMIDIEVENT** list;  // null when there is none
  DWORD bytes;                // allocated size of the list
  LONG count;
  LONG readIndex;
  LONGLONG position;  // ticks; also the delta every chase event is read with
};

// Slots of the temporary table that keeps the latest event of each kind.
inline constexpr int kKvMidiChaseProgramSlot = 2048;       // + channel
inline constexpr int kKvMidiChasePolyPressureSlot = 2064;  // + channel x 128 + note
inline constexpr int kKvMidiChaseChannelPressureSlot = 4112;  // + channel
inline constexpr int kKvMidiChasePitchBendSlot = 4128;     // + channel
inline constexpr int kKvMidiChaseSlots = 4144;

// The program-change setting: on, program changes are chased as state
// (only the latest is sent); off, every one before the position is replayed
// in order. Off until the program sets it from its preferences.
void MidiChase_SetProgramChangesAsState(BOOL on);
BOOL MidiChase_ProgramChangesAsState();

// Brings the list up to `position` over `reader` (a stream of ours, usually
// a clone only this caller reads): incremental when moving forward from
// the list's position, trimmed when moving back, rebuilt from 0 with reset
// set. The reader's loop, filter, callback and read place are as before on
// return, so reading goes on where it was. E_OUTOFMEMORY with the list
// cleared when memory runs out; E_NOINTERFACE for a stream not of ours.
HRESULT MidiChase_Prepare(tKVMIDICHASE* chase, IKVMidiStream* reader, LONGLONG position, BOOL reset);
// S_OK with the entry at the read index (its delta is the chase position)
// and the index moved on; S_FALSE when none is left.
HRESULT MidiChase_Read(tKVMIDICHASE* chase, const tKVMIDIEVENT** event, LONGLONG* delta);
inline void MidiChase_ResetRead(tKVMIDICHASE* chase) { chase->readIndex = 0; }
inline BOOL MidiChase_IsDone(const tKVMIDICHASE* chase) {
  return !chase->list || chase->readIndex >= chase->count ? TRUE : FALSE;
}
// Frees the list; count, position and read index back to 0.
void MidiChase_Free(tKVMIDICHASE* chase);
