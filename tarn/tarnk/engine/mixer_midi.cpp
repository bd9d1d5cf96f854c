// The mixer's MIDI port lists: filled from the MIDI driver manager's
// devices and handed to the program through two enumerators.
#include <new>

#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/midiportenum.h"
#include "tarnk/engine/mixer.h"

namespace kvengine {

HRESULT Mixer::EnumMixerMIDIIn(IEnumMIDIMixerIn** out) {
  if (!out) return E_POINTER;
  *out = NewMixerMidiInEnum(static_cast<IKVMixer*>(this), &midiInPorts_);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT Mixer::EnumMixerMIDIOut(IEnumMIDIMixerOut** out) {
  if (!out) return E_POINTER;
  *out = NewMixerMidiOutEnum(static_cast<IKVMixer*>(this), &midiOutPorts_);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT Mixer::SetMIDIDriverManager(IKvMIDIDriverManager* manager) {
  if (!manager) return S_FALSE;
  manager->AddRef();
  if (midiManager_) midiManager_->Release();
  midiManager_ = manager;
  // The ports of a previous manager go with it.
  ReleaseAll(midiOutPorts_);
  IKvEnumMIDIDrivers* drivers = nullptr;
  HRESULT hr = manager->EnumDrivers(&drivers);
  if (FAILED(hr) || !drivers) return FAILED(hr) ? hr : S_FALSE;
  hr = S_OK;
  IKvSoftSynthDriver* driver = nullptr;
  while (SUCCEEDED(hr) && drivers->Next(1, &driver, nullptr) == S_OK && driver) {
    // Every MIDI input device becomes a port that delivers its MIDI to the
    // program. Synth ports over the output devices come with the synth
    // port itself.
    IEnumMIDIIn* inputs = nullptr;
    if (SUCCEEDED(driver->EnumMIDIIn(&inputs)) && inputs) {
      IKvMIDIInput* device = nullptr;
      while (inputs->Next(1, &device, nullptr) == S_OK && device) {
        CKvMIDIInputPort* port = new (std::nothrow) CKvMIDIInputPort(this, device, 0);
        device->Release();
        device = nullptr;
        if (!port) {
          hr = E_OUTOFMEMORY;
          break;
        }
        midiOutPorts_.push_back(static_cast<IKVMixerMIDIOut*>(port));
      }
      inputs->Release();
    }
    driver->Release();
    driver = nullptr;
  }
  drivers->Release();
  return hr;
}

}  // namespace kvengine
