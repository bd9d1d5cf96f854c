// The live MIDI side of soft-synth buses: the device's MIDI input port and
// its solo-listen switch, the AutoThru target, and the engine host's MIDI
// input ports that can feed a device.
#include "midi4/autothru.h"
#include "playback/midiports.h"
#include "playback/mixerstate.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/softsynths.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/engine/isoftsynth.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/midiportenum.h"
#include "tarnk/engine/synthport.h"

namespace {

PlatComPtr<IKvSoftSynthDevice> SynthInput_Device(IKVMixerIn* bus) {
  PlatComPtr<IKvSoftSynthDevice> device;
  if (!bus || bus->GetBusType() != KVBUS_SYNTH) return device;
  PlatComPtr<IUnknown> unknown;
  if (SUCCEEDED(bus->GetSoftSynthDevice(unknown.put())) && unknown)
    unknown->QueryInterface(IID_IKvSoftSynthDevice, device.putVoid());
  return device;
}

// The mixer's MIDI input ports in list order, until `visit` answers false.
template <class Fn>
void SynthInput_ForEachPort(Fn&& visit) {
  PlatComPtr<IKVMixer> mixer;
  if (FAILED(BusModel_GetMixer(mixer.put())) || !mixer) return;
  PlatComPtr<IEnumMIDIMixerOut> walk;
  if (FAILED(mixer->EnumMixerMIDIOut(walk.put())) || !walk) return;
  for (;;) {
    IKVMixerMIDIOut* port = nullptr;
    if (walk->Next(1, &port, nullptr) != S_OK || !port) break;
    auto held = PlatComPtr<IKVMixerMIDIOut>::Adopt(port);
    if (!visit(port)) break;
  }
}

}  // namespace

HRESULT SoftSynth_GetInputState(tKVPROJECT*, IKVMixerIn* bus) {
  PlatComPtr<IKvSoftSynthDevice> device = SynthInput_Device(bus);
  return device ? device->GetOptionA() : E_FAIL;
}

HRESULT SoftSynth_ToggleInputState(tKVPROJECT* project, IKVMixerIn* bus) {
  PlatComPtr<IKvSoftSynthDevice> device = SynthInput_Device(bus);
  if (!device) return E_FAIL;
  return device->SetOptionA(SoftSynth_GetInputState(project, bus) == S_OK ? FALSE : TRUE);
}

IUnknown* SoftSynth_GetMidiInput(IKVMixerIn* bus) {
  PlatComPtr<IKvSoftSynthDevice> device = SynthInput_Device(bus);
  IKvMIDIInput* input = nullptr;
  if (!device || device->GetSink(&input) != S_OK) return nullptr;
  return input;
}

HRESULT SoftSynth_SetMidiInput(tKVPROJECT*, IKVMixerIn* bus, IUnknown* input) {
  PlatComPtr<IKvSoftSynthDevice> device = SynthInput_Device(bus);
  if (!device) return E_FAIL;
  // The solo-listen switch outlives the change of port.
  const BOOL solo = device->GetOptionA() == S_OK;
  const HRESULT hr = device->SetSink(input);
  if (SUCCEEDED(hr) && solo) device->SetOptionA(TRUE);
  return hr;
}

HRESULT SoftSynth_SetMidiThruTarget(IKVMixerIn* bus, BOOL on) {
  if (!bus || bus->GetBusType() != KVBUS_SYNTH || !g_kvPrefs.routeMIDIInputAutomatically) return 1;
  HRESULT result = 1;
  if (on && !g_kvPrefs.allowMultipleAutoRoutes) MidiEngine_ResetPorts();
  MidiTracks_ForEachBusOutput(bus, [&](LONG, IKvSynthPort* output) {
    result = on ? MidiEngine_AddPort(output) : MidiEngine_RemovePort(output);
    return true;
  });
  return result;
}

LONG Project_GetPortCount(tKVPROJECT*) {
  LONG count = 0;
  SynthInput_ForEachPort([&](IKVMixerMIDIOut*) {
    ++count;
    return true;
  });
  return count;
}

IUnknown* Project_GetPort(tKVPROJECT*, LONG index) {
  if (index < 0) return nullptr;
  IUnknown* found = nullptr;
  SynthInput_ForEachPort([&](IKVMixerMIDIOut* port) {
    if (index-- > 0) return true;
    port->AddRef();
    found = port;
    return false;
  });
  return found;
}
