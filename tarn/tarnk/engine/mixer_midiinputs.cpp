// The MIDI input ports through the mixer's play steps: opened with the play
// preparation, armed with their devices running while the play streams run,
// listening while armed, prepared to record at the cue, running on the
// transport's line from the start and stopped with the transport, which
// tells the program to finish a take (message 39).
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/mixer.h"

namespace kvengine {

namespace {

CKvMIDIInputPort* InputPortOf(IUnknown* p) { return static_cast<CKvMIDIInputPort*>(static_cast<IKVMixerMIDIOut*>(p)); }
bool InputPortHas(IUnknown* p, DWORD bits) { return (InputPortOf(p)->State() & bits) == bits; }

constexpr DWORD kInputOpen = kMidiPortActive | kMidiPortOpen;
constexpr DWORD kInputArmed = kInputOpen | kMidiPortQueue;

}  // namespace

void Mixer::OpenMidiInputs() {
  for (IUnknown* p : midiOutPorts_)
    if (InputPortHas(p, kMidiPortActive) && !InputPortHas(p, kMidiPortOpen)) InputPortOf(p)->Open();
}

void Mixer::CloseMidiInputs() {
  for (IUnknown* p : midiOutPorts_)
    if (InputPortHas(p, kInputOpen)) InputPortOf(p)->Close();
}

void Mixer::ArmMidiInputs() {
  // A port switched on since the play was prepared opens here; one the
  // program refused stays closed.
  OpenMidiInputs();
  for (IUnknown* p : midiOutPorts_) {
    if (!InputPortHas(p, kInputOpen)) continue;
    CKvMIDIInputPort* port = InputPortOf(p);
    port->Arm();
    if (!InputPortHas(p, kInputArmed)) continue;
    HRESULT hr = port->AddLongBuffers();
    if (SUCCEEDED(hr)) hr = port->StartInput();
    // An input whose device cannot be had (another user holds it) stays
    // out of this run; the play goes on without it.
    if (FAILED(hr)) {
      port->StopInput();
      port->ReleaseLongBuffers();
      port->Disarm();
    }
  }
}

void Mixer::DisarmMidiInputs() {
  for (IUnknown* p : midiOutPorts_) {
    CKvMIDIInputPort* port = InputPortOf(p);
    port->StopListening();
    port->StopInput();
    port->ReleaseLongBuffers();
    port->Disarm();
  }
}

void Mixer::ListenMidiInputs(bool listen) {
  for (IUnknown* p : midiOutPorts_) {
    if (!listen) {
      InputPortOf(p)->StopListening();
    } else if (InputPortHas(p, kInputArmed | kMidiPortInputStarted)) {
      InputPortOf(p)->Listen();
    }
  }
}

HRESULT Mixer::CueMidiInputs(int64_t time, DWORD mode) {
  const auto t = static_cast<uint64_t>(time);
  for (IUnknown* p : midiOutPorts_) {
    if (!InputPortHas(p, kInputArmed)) continue;
    if (InputPortHas(p, kMidiPortRecording) && !InputPortHas(p, kMidiPortRunning)) continue;
    const HRESULT hr = InputPortOf(p)->PrepareRecording(static_cast<DWORD>(t), static_cast<DWORD>(t >> 32), mode, 0);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT Mixer::StartMidiInputs(int64_t time, DWORD mode) {
  for (IUnknown* p : midiOutPorts_) {
    if (!InputPortHas(p, kInputArmed | kMidiPortRecording) || InputPortHas(p, kMidiPortRunning)) continue;
    const HRESULT hr = InputPortOf(p)->Start(time, mode, nullptr);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void Mixer::StopMidiInputs() {
  for (IUnknown* p : midiOutPorts_) {
    if (!InputPortHas(p, kInputArmed | kMidiPortRunning)) continue;
    CKvMIDIInputPort* port = InputPortOf(p);
    // The last word is the take's path; the program keeps its own when none is given.
    port->Stop(0, 0, 1, 0);
    // The device goes on for the port to listen while the streams stay open.
    if (InputPortHas(p, kInputArmed)) port->StartInput();
  }
}

}  // namespace kvengine
