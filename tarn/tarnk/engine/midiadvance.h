// The per-block advance of a MIDI output port: once per device cycle while
// the transport plays, a running port renders its events for the time that
// passed, in steps of its device's buffer time.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "tarnk/engine/rendercontext.h"
#include "tarnk/kvapi.h"

namespace kvengine {

// What the advance needs of a MIDI output port.
struct KvMidiAdvancePort {
  // The port device's latency and the number of buffers it is split into.
  virtual HRESULT DeviceLatency(int64_t* time, DWORD* buffers) = 0;
  // The port's current MIDI time (100-ns units); rendering moves it on.
  virtual int64_t MidiTime() = 0;
  // Renders events from `now` for at most `remaining`, one `step` at most;
  // nonzero ends the port's advance for this block.
  virtual LONG RenderEvents(int64_t now, int64_t remaining, int64_t step, const KvBlockInfo* info) = 0;

 protected:
  ~KvMidiAdvancePort() = default;
};

// Renders until the port's time has moved on by `elapsed` or it answers
// nonzero. A device of 0 buffers counts as 1; a step of 0 or less renders
// once (it could never cover the time).
KVAPI HRESULT KvAdvanceMidiOutput(KvMidiAdvancePort& port, int64_t elapsed, const KvBlockInfo* info);

}  // namespace kvengine
