// The channel through which synth ports report to the program's MIDI
// player callback: the record each call receives and the callback's form.
#pragma once

#include <cstdint>

#include "tarnk/engine/imixer.h"

struct IKvSynthPort;

namespace kvengine {

struct KvBlockInfo;

// In memory, in the program's field order with native pointers.
struct KvMidiPlayerRecord {
  DWORD size;
  IKVMixer* mixer;
  DWORD reserved08;
  IKvSynthPort* port;  // the port that posts
  DWORD reserved10;
  DWORD flags;
  DWORD reserved18[8];
  DWORD_PTR value;
  DWORD_PTR values[4];
  DWORD infoWord70;
  double tempo;
  int64_t loopStart;
  int64_t loopLength;
  DWORD infoWord8c;
  DWORD_PTR loopValue;
  int64_t infoValue68;
};

// Request flags the mixer adds.
inline constexpr DWORD kMidiPlayerTempoValid = 0x1000;
inline constexpr DWORD kMidiPlayerValue68Valid = 0x2000;
inline constexpr DWORD kMidiPlayerLoopValid = 0x4000;
inline constexpr DWORD kMidiPlayerInfoGiven = 0x20000;

// (record, message, context, the port's MIDI id, value 1, value 2).
typedef LONG(CALLBACK* KVMIDIPLAYERCALLBACK)(KvMidiPlayerRecord* record, DWORD message, void* context, LONG portId,
                                             DWORD_PTR value1, DWORD_PTR value2);

// The messages of the play states; a preview target adds 14, the
// metronome synth 54.
inline constexpr DWORD kSynthMsgPrepared = 0;
inline constexpr DWORD kSynthMsgUnprepared = 1;
inline constexpr DWORD kSynthMsgPreviewOffset = 14;
inline constexpr DWORD kSynthMsgMetronomeOffset = 54;

}  // namespace kvengine
