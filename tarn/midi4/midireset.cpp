// The reset recorder: which pitch bends and held controllers went out, and
// the messages that put them back.
#include "midi4/midireset.h"

#include <cstring>

namespace {

// Remembers, one bit per channel, which pitch bends and listed controllers went out, and turns
// those bits back into reset messages. Record only sets bits, so a hundred bends on one channel
// cost a single reset. Next clears one bit per call and is called until it answers S_FALSE.
int ResetControllerIndex(BYTE controller) {
  for (int i = 0; i < static_cast<int>(sizeof(kKvMidiResetControllers)); ++i)
    if (kKvMidiResetControllers[i] == controller) return i;
  return -1;
}

void MakeShort(tKVMIDIEVENT* event, DWORD message) {
  std::memset(event, 0, sizeof *event);
  event->message = message;
}

}  // namespace

void KvMidiResetRecorder::Record(const tKVMIDIEVENT& event) {
  if (MidiEvent_IsLong(event)) return;
  const BYTE status = MidiEvent_Status(event);
  const WORD bit = static_cast<WORD>(1u << (status & 0x0F));
  if ((status & 0xF0) == 0xE0) {
    pitchBendMask |= bit;
  } else if ((status & 0xF0) == 0xB0) {
    const int i = ResetControllerIndex(static_cast<BYTE>(event.message >> 8 & 0x7F));
    if (i >= 0) controllerMasks[i] |= bit;
  }
}

HRESULT KvMidiResetRecorder::Next(tKVMIDIEVENT* event) {
  for (DWORD c = 0; c < 16; ++c) {
    if (!(pitchBendMask >> c & 1)) continue;
    pitchBendMask &= static_cast<WORD>(~(1u << c));
    // A bend value has 14 bits, low seven first: 0x00 and 0x40 make 8192, the centre. Channel
    // index 2 gives 0x4000E2.
    if (event) MakeShort(event, (0xE0u | c) | 0x00u << 8 | 0x40u << 16);
    return S_OK;
  }
  for (int i = 0; i < static_cast<int>(sizeof(kKvMidiResetControllers)); ++i) {
    for (DWORD c = 0; c < 16; ++c) {
      if (!(controllerMasks[i] >> c & 1)) continue;
      controllerMasks[i] &= static_cast<WORD>(~(1u << c));
      const DWORD controller = kKvMidiResetControllers[i];
      // The mask keeps the value a valid data byte.
      if (event) MakeShort(event, (0xB0u | c) | controller << 8 | static_cast<DWORD>(resetValues[controller] & 0x7F) << 16);
      return S_OK;
    }
  }
  return S_FALSE;
}

void KvMidiResetRecorder::Clear() { *this = KvMidiResetRecorder{}; }
