// The conversions between a block's stored events and the items a MIDI
// plug-in sees: which stored messages make one item (parameter-number groups,
// a program change with its bank selects), the item's record, and the stored
// messages a plug-in's record becomes.
#pragma once

#include <vector>

#include "midi4/midiplugin.h"

// The stored messages of one item: [first, last] with the one its handle names.
struct tKVMIDIITEMSPAN {
  LONG first;
  LONG last;
  LONG main;
  DWORD kind;  // KVPLUGEV_*
};

// The item whose handle is event i; false when event i is a member of
// another item or, with bank grouping, a bank select standing alone.
bool MidiItem_At(const tKVMIDIBLOCK* block, LONG i, bool bankGrouping, tKVMIDIITEMSPAN* span);
// The handle index of the first item at or after index i (count when none).
LONG MidiItem_NextFrom(const tKVMIDIBLOCK* block, LONG i, bool bankGrouping);

// Fills a plug-in record from an item; a long message's bytes are copied with CoTaskMemAlloc.
void MidiItem_Fill(const tKVMIDIBLOCK* block, const tKVMIDIITEMSPAN& span, IUnknown* port,
                   tKVMIDIPLUGINEVENT* out);
// The stored messages of a plug-in's record in block order, each in stored
// form; *main is the one that carries the record's time and selection.
// S_FALSE (nothing to store) for a long message without data.
HRESULT MidiItem_Build(const tKVMIDIPLUGINEVENT& in, std::vector<std::vector<BYTE>>* events, LONG* main);

// What a plug-in's record sends live, in sending order: short messages, or
// one long message's bytes (a system-exclusive buffer with its leading byte).
struct tKVMIDILIVE {
  std::vector<DWORD> shorts;
  std::vector<BYTE> bytes;
};
HRESULT MidiItem_LiveMessages(const tKVMIDIPLUGINEVENT& in, tKVMIDILIVE* out);

// A stored message as the short message word (channel messages only).
inline BYTE MidiItem_Controller(const tKVMIDIEVENT& e) { return static_cast<BYTE>(e.message >> 8 & 0x7F); }
inline bool MidiItem_IsController(const tKVMIDIEVENT& e, BYTE channel) {
  return !MidiEvent_IsLong(e) && MidiEvent_Status(e) == (0xB0 | channel);
}
