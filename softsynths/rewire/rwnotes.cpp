// Live MIDI to a ReWire device's port (see rwnotes.h).
#include "softsynths/rewire/rwnotes.h"

namespace {
// Packs live messages into the event buffer under a port's address while marking which of the 128
// notes are held. AllNotesOff goes through the same Send to release each marked note.
constexpr DWORD kRwNotesNoteOff = 0x80;
constexpr DWORD kRwNotesNoteOn = 0x90;
constexpr DWORD kRwNotesController = 0xB0;
constexpr DWORD kRwNotesAllNotesOff = 123;
}  // namespace

HRESULT RwHeldNotes::Send(KvReWireEventBuffer* buffer, const RwPortAddress& port, int64_t time, DWORD message) {
  DWORD status = message & 0xF0;
  DWORD channel = message & 0x0F;
  DWORD data1 = (message >> 8) & 0x7F;
  if (status == kRwNotesController && data1 == kRwNotesAllNotesOff && channel != port.channel) return S_OK;
  // Set on each send, because the buffer keeps the address of whichever port used it last.
  buffer->SetChannel(port.bus, port.channel);
  HRESULT hr = buffer->PackShortMessage(time, message, 0);
  if (status == kRwNotesNoteOff) held_[data1] = 0;
  if (status == kRwNotesNoteOn) held_[data1] = 1;
  return hr;
}

void RwHeldNotes::AllNotesOff(KvReWireEventBuffer* buffer, const RwPortAddress& port, int64_t time) {
  // Note 60 on channel 2 is sent as 0x3C82, with the velocity bits left 0.
  for (DWORD note = 0; note < 128; ++note)
    if (held_[note]) Send(buffer, port, time, kRwNotesNoteOff | (port.channel & 0x0F) | (note << 8));
  for (uint32_t& h : held_) h = 0;
}
