#include "tarnk/engine/midiadvance.h"

namespace kvengine {

HRESULT KvAdvanceMidiOutput(KvMidiAdvancePort& port, int64_t elapsed, const KvBlockInfo* info) {
  int64_t latency = 0;
  DWORD buffers = 0;
  if (FAILED(port.DeviceLatency(&latency, &buffers))) return S_OK;
  const int64_t step = latency / static_cast<int64_t>(buffers ? buffers : 1);
  const int64_t t0 = port.MidiTime();
  int64_t advanced = 0;
  for (;;) {
    const int64_t before = port.MidiTime();
    if (port.RenderEvents(before, elapsed - advanced, step, info) != 0) break;
    advanced = port.MidiTime() - t0;
    // A step that cannot advance, or a port whose time stood still, would
    // never cover the time: one call is all it gets.
    if (advanced >= elapsed || step <= 0 || port.MidiTime() == before) break;
  }
  return S_OK;
}

}  // namespace kvengine
