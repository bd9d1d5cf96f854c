// MIDI through the ALSA sequencer. Device 0 each way is the process's own
// port ("TARN MIDI In" takes what other programs send to it, "TARN MIDI
// Out" sends to whoever subscribes); the other devices are the ports of the
// other clients, connected on open.
#pragma once

#include <memory>

#include "platform/sound/backend.h"

class PlatAlsaSeq {
 public:
  // Null where the system has no sequencer.
  static std::unique_ptr<PlatAlsaSeq> Open();
  virtual ~PlatAlsaSeq() = default;
  virtual UINT Count(bool input) = 0;
  virtual bool Info(bool input, UINT index, PlatMidiDeviceInfo* info) = 0;
  virtual MMRESULT OpenOut(UINT index, std::unique_ptr<PlatMidiOutPort>* port) = 0;
  virtual MMRESULT OpenIn(UINT index, PlatMidiSink* sink, std::unique_ptr<PlatMidiInPort>* port) = 0;
};
