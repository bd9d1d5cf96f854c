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
  DWORD infoTicksPerQuarter;
  double tempo;
  int64_t loopStart;
  int64_t loopLength;
  DWORD infoTickLoopOn;
  DWORD_PTR loopValue;
  int64_t infoSignature;
};

// Request flags the mixer adds.
inline constexpr DWORD kMidiPlayerTempoValid = 0x1000;
inline constexpr DWORD kMidiPlayerSignatureValid = 0x2000;
inline constexpr DWORD kMidiPlayerLoopValid = 0x4000;
inline constexpr DWORD kMidiPlayerInfoGiven = 0x20000;

// (record, message, context, the port's MIDI id, value 1, value 2).
typedef LONG(CALLBACK* KVMIDIPLAYERCALLBACK)(KvMidiPlayerRecord* record, DWORD message, void* context, LONG portId,
                                             DWORD_PTR value1, DWORD_PTR value2);

// The program's port-event callback: (mixer, port, value, context, eight
// values).
typedef LONG(CALLBACK* KVPORTEVENTCALLBACK)(IKVMixer* mixer, IKVMixerIn* port, DWORD_PTR value, DWORD_PTR context,
                                            DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR,
                                            DWORD_PTR, DWORD_PTR);

// The messages of the play states; a preview target adds 14, the
// metronome synth 54.
inline constexpr DWORD kSynthMsgPrepared = 0;
inline constexpr DWORD kSynthMsgUnprepared = 1;
inline constexpr DWORD kSynthMsgPlayingStarted = 4;
inline constexpr DWORD kSynthMsgPlayingEnded = 5;
inline constexpr DWORD kSynthMsgStartRequested = 6;
inline constexpr DWORD kSynthMsgStarted = 7;
inline constexpr DWORD kSynthMsgStopRequested = 8;
inline constexpr DWORD kSynthMsgStopped = 9;
inline constexpr DWORD kSynthMsgPrerolled = 10;
inline constexpr DWORD kSynthMsgSeekDone = 11;
// value 1: the 56-byte timing record.
inline constexpr DWORD kSynthMsgTimingRecord = 12;
// value 1: the device's IKvMIDIEventBuffer; value 2: an int64_t holding the
// span asked for, which the program may change when it answers KVS_NOTHINGTOPLAY or
// KVS_MORETOPLAY (nothing to play).
inline constexpr DWORD kSynthMsgEventRequest = 13;
// Not offset by role. value 1: a 72-byte timing answer the program fills;
// value 2: the moment (100 ns).
inline constexpr DWORD kSynthMsgTimeRequest = 53;
// The MIDI player bracket: begin and end, preview begin and end.
inline constexpr DWORD kMidiPlayerBegin = 0;
inline constexpr DWORD kMidiPlayerEnd = 1;
inline constexpr DWORD kMidiPlayerPreviewBegin = 14;
inline constexpr DWORD kMidiPlayerPreviewEnd = 15;
inline constexpr DWORD kSynthMsgPreviewOffset = 14;
inline constexpr DWORD kSynthMsgMetronomeOffset = 54;

}  // namespace kvengine
