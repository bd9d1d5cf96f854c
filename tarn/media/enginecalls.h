// The lists of MIDI player entries the MIDI engine hangs on the engine's
// ports, and the DLS synthesizer's driver. The project model's calls into the
// engine host are host/engine.h, answered from enginecalls.cpp.
#pragma once

#include "host/engine.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

struct tKVPROJECT;
struct IKvReadAudioStream;
struct IKvSynthPort;
struct IKVMixerMIDIOut;

// An object the MIDI engine hangs on a port; deleting it destroys it.
// Kinds 0 and 3 are never hung on a port.
struct tKVMIDIPORTENTRY {
  virtual ~tKVMIDIPORTENTRY() = default;
  DWORD kind = 0;
  void* port = nullptr;  // set when attached
};

// A port keeps at most one entry of each kind in its user block.
tKVMIDIPORTENTRY* MidiPort_FindEntryOfKind(IKvSynthPort* port, DWORD kind);
// Replaces an entry of the same kind (destroying it); the port owns `entry`
// once attached. E_UNEXPECTED for kinds 0 and 3.
HRESULT MidiPort_AddEntry(IKvSynthPort* port, tKVMIDIPORTENTRY* entry);
// 0 after destroying the entry, 1 when there was none; the emptied list is
// taken from the port. E_UNEXPECTED for kinds 0 and 3.
HRESULT MidiPort_RemoveEntryOfKind(IKvSynthPort* port, DWORD kind);
tKVMIDIPORTENTRY* MidiInPort_FindEntryOfKind(IKVMixerMIDIOut* port, DWORD kind);
HRESULT MidiInPort_AddEntry(IKVMixerMIDIOut* port, tKVMIDIPORTENTRY* entry);
// As for outputs, but an emptied list stays with the port.
HRESULT MidiInPort_RemoveEntryOfKind(IKVMixerMIDIOut* port, DWORD kind);
// Frees an input port's entry list and its entries (the input port does not
// own its user pair).
void MidiInPort_FreeEntries(IKVMixerMIDIOut* port);
// The entry of `kind` on the soft-synth output named by `portKey`, or null.
tKVMIDIPORTENTRY* Project_FindMidiOutEntry(REFGUID portKey, DWORD kind);

// The DLS synthesizer's interface on the first built-in soft-synth driver.
inline constexpr IID IID_IKvDlsSynthDriver = {0x1CBA3546, 0xAF71, 0x4A66, {0xA5, 0x79, 0x04, 0xF4, 0xC1, 0xD6, 0x1D, 0x18}};
// The first MIDI driver of sub-kind 0 that answers the soft-synth driver
// interface, asked for IID_IKvDlsSynthDriver. E_FAIL when there is none;
// `out` is null on failure.
HRESULT Project_GetSoftSynthDriverInterface(void** out);
