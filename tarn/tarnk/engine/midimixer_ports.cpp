// The flat MIDIMixer_ port counts and names, walking the current mixer's
// MIDI port lists, and the record monitor's Mixer_ switches.
#include "platform/com/unknown.h"
#include "tarnk/engine/engine.h"
#include "tarnk/engine/engine_state.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/midiportenum.h"
#include "tarnk/engine/synthport.h"
#include "tarnk/engine/transport_flat.h"

namespace {

// The mixer's ports are its own objects: their driver model is kept on them.
DWORD MidiMixerPorts_Model(IKvSynthPort* port) { return static_cast<kvengine::CKvSynthPort*>(port)->ModelKind(); }
DWORD MidiMixerPorts_Model(IKVMixerMIDIOut* port) {
  return static_cast<kvengine::CKvMIDIInputPort*>(port)->ModelKind();
}

// Calls visit(port) for each active port of the walk, one at a time (each
// released before the next is fetched), until visit answers false.
template <class Port, class Visit>
void MidiMixerPorts_WalkActive(IKvMixerMidiEnum<Port>* walk, Visit&& visit) {
  PlatComPtr<Port> port;
  ULONG fetched = 0;
  while (walk->Next(1, port.put(), &fetched) == S_OK && fetched == 1 && port) {
    // A port's IsInactive answers S_OK while it is active.
    const bool more = port->IsInactive() != S_OK || visit(port.get());
    port = nullptr;
    if (!more) return;
  }
}

template <class Port, class Enum>
LONG MidiMixerPorts_Count(HRESULT (*open)(Enum**), EMIDIDRVMODEL model) {
  PlatComPtr<Enum> walk;
  if (FAILED(open(walk.put())) || !walk) return 0;
  LONG count = 0;
  MidiMixerPorts_WalkActive<Port>(walk.get(), [&](Port* port) {
    if (MidiMixerPorts_Model(port) == static_cast<DWORD>(model)) ++count;
    return true;
  });
  return count;
}

// The active sequencer-side port numbered `index` (counting active ports
// only) gives its name and model. False when there is none; *named is the
// name copy's answer.
bool MidiMixerPorts_Find(LONG index, EMIDIDRVMODEL* model, LPWSTR name, DWORD capacity, HRESULT* named) {
  PlatComPtr<IEnumMIDIMixerIn> walk;
  if (index < 0 || FAILED(MIDIMixer_EnumMixerMIDIIn(walk.put())) || !walk) return false;
  bool found = false;
  LONG at = 0;
  MidiMixerPorts_WalkActive<IKvSynthPort>(walk.get(), [&](IKvSynthPort* port) {
    if (at++ != index) return true;
    found = true;
    if (name) *named = port->GetName(name, capacity);
    if (model) *model = static_cast<EMIDIDRVMODEL>(MidiMixerPorts_Model(port));
    return false;
  });
  return found;
}

}  // namespace

LONG MIDIMixer_NumInPorts(EMIDIDRVMODEL model) {
  return MidiMixerPorts_Count<IKvSynthPort, IEnumMIDIMixerIn>(MIDIMixer_EnumMixerMIDIIn, model);
}

LONG MIDIMixer_NumOutPorts(EMIDIDRVMODEL model) {
  return MidiMixerPorts_Count<IKVMixerMIDIOut, IEnumMIDIMixerOut>(MIDIMixer_EnumMixerMIDIOut, model);
}

HRESULT MIDIMixer_GetOutPortName(LONG index, LPWSTR name, DWORD capacity) {
  if (!name) return E_POINTER;
  HRESULT named = S_FALSE;
  return MidiMixerPorts_Find(index, nullptr, name, capacity, &named) ? named : S_FALSE;
}

HRESULT MIDIMixer_GetOutPortProps(LONG index, EMIDIDRVMODEL* model, LPWSTR name, DWORD capacity) {
  HRESULT named = S_OK;
  return MidiMixerPorts_Find(index, model, name, capacity, &named) ? S_OK : S_FALSE;
}

HRESULT Mixer_StartRecMonitor(DWORD) { return Transport_StartRecMonitor(0); }

HRESULT Mixer_StopRecMonitor(DWORD) {
  const HRESULT stopped = Transport_StopRecMonitor(0);
  Transport_StartRecMonitor(0);
  return stopped;
}
