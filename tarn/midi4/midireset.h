// What a receiver must be told when playback of a track stops or a clip
// ends: the pitch bends and the held controllers that were sent. A reset
// recorder notes them as events go out and then hands back, one at a time,
// the messages that put them back. The track, its stream sinks and the
// engine's port players each keep one.
#pragma once

#include "midi4/midievent.h"

// The controllers put back, in the order they are reset.
inline constexpr BYTE kKvMidiResetControllers[15] = {1, 2, 4, 5, 64, 65, 66, 67, 68, 69, 91, 92, 93, 94, 95};

struct KvMidiResetRecorder {
  WORD pitchBendMask = 0;                                   // bit c: channel c's pitch bend moved
  WORD controllerMasks[sizeof(kKvMidiResetControllers)] = {};  // per reset controller, bit c as above
  BYTE resetValues[128] = {};                               // value each controller is reset to

  // Notes a pitch bend or a change of one of the reset controllers.
  void Record(const tKVMIDIEVENT& event);
  // S_OK with the next reset message in *event (a short message at time 0,
  // block 0): pitch-bend centre per noted channel, then the reset controllers
  // in table order; each clears its bit. S_FALSE when nothing is left.
  HRESULT Next(tKVMIDIEVENT* event);
  // Masks and reset values back to zero.
  void Clear();
};
