// Live MIDI from the host to a ReWire device's MIDI port: packed into the
// device's event buffer with the port's bus and channel, and the notes that
// were started remembered, so that stopping never leaves one sounding.
#pragma once

#include <cstdint>

#include "softsynths/rewire/rweventbuffer.h"

struct RwPortAddress {
  uint16_t bus;
  uint16_t channel;  // the event channel, also the MIDI channel of its notes
};

class RwHeldNotes {
 public:
  // Packs `message` at `time`. An all-notes-off controller for another MIDI
  // channel than the port's is dropped (S_OK). A note-on marks its note held
  // whatever its velocity (a velocity 0 reaches the device as a note-off,
  // and all-notes-off later sends one more); a note-off clears it.
  HRESULT Send(KvReWireEventBuffer* buffer, const RwPortAddress& port, int64_t time, DWORD message);
  // A note-off of velocity 0 for every held note, then none is held.
  void AllNotesOff(KvReWireEventBuffer* buffer, const RwPortAddress& port, int64_t time);
  bool Held(uint32_t note) const { return note < 128 && held_[note] != 0; }

 private:
  uint32_t held_[128] = {};
};
