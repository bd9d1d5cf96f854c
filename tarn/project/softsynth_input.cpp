// The live MIDI side of soft-synth buses: the device's MIDI input port, its
// solo-listen switch and the AutoThru target.
#include "host/engine.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/softsynths.h"
#include "project/synthinfo.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/engine/isoftsynth.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/midiportenum.h"
#include "tarnk/engine/synthport.h"

namespace {

PlatComPtr<IKvSoftSynthDevice> SynthInput_Device(IKVMixerIn* bus) {
  PlatComPtr<IKvSoftSynthDevice> device;
  // A null bus, another bus type and a device without the interface all give the same empty
  // pointer, so callers need only one test.
  if (!bus || bus->GetBusType() != KVBUS_SYNTH) return device;
  PlatComPtr<IUnknown> unknown;
  if (SUCCEEDED(bus->GetSoftSynthDevice(unknown.put())) && unknown)
    unknown->QueryInterface(IID_IKvSoftSynthDevice, device.putVoid());
  return device;
}

}  // namespace

HRESULT SoftSynth_GetInputState(tKVPROJECT*, IKVMixerIn* bus) {
  PlatComPtr<IKvSoftSynthDevice> device = SynthInput_Device(bus);
  return device ? device->GetOptionA() : E_FAIL;
}

HRESULT SoftSynth_ToggleInputState(tKVPROJECT* project, IKVMixerIn* bus) {
  PlatComPtr<IKvSoftSynthDevice> device = SynthInput_Device(bus);
  if (!device) return E_FAIL;
  // Any answer but S_OK, failures included, counts as off and therefore switches the option on.
  return device->SetOptionA(SoftSynth_GetInputState(project, bus) == S_OK ? FALSE : TRUE);
}

IUnknown* SoftSynth_GetMidiInput(IKVMixerIn* bus) {
  PlatComPtr<IKvSoftSynthDevice> device = SynthInput_Device(bus);
  IKvMIDIInput* input = nullptr;
  // The reference from GetSink is passed on unreleased, so the caller must release it.
  if (!device || device->GetSink(&input) != S_OK) return nullptr;
  return input;
}

HRESULT SoftSynth_SetMidiInput(tKVPROJECT*, IKVMixerIn* bus, IUnknown* input) {
  PlatComPtr<IKvSoftSynthDevice> device = SynthInput_Device(bus);
  if (!device) return E_FAIL;
  // The solo-listen switch outlives the change of port.
  const BOOL solo = device->GetOptionA() == S_OK;
  const HRESULT hr = device->SetSink(input);
  // Only an option that was on is set again; one that was off is not touched, and a failed SetSink
  // skips this step. The result of SetSink is what the caller gets.
  if (SUCCEEDED(hr) && solo) device->SetOptionA(TRUE);
  return hr;
}

HRESULT SoftSynth_SetMidiThruTarget(IKVMixerIn* bus, BOOL on) {
  if (!bus || bus->GetBusType() != KVBUS_SYNTH || !g_kvPrefs.routeMIDIInputAutomatically) return 1;
  HRESULT result = 1;
  // The reset has to come before the loop, or it would also drop the outputs just added.
  if (on && !g_kvPrefs.allowMultipleAutoRoutes) HostEngine_ResetMidiPorts();
  HostEngine_ForEachBusOutput(bus, [&](LONG, IKvSynthPort* output) {
    // Each output overwrites the result, so the caller sees the last one's answer, or 1 when the
    // bus has no outputs.
    result = on ? HostEngine_AddMidiPort(output) : HostEngine_RemoveMidiPort(output);
    return true;
  });
  return result;
}
