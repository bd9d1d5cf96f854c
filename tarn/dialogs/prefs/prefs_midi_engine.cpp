// The MIDI page's side of the engine in the running program: the mixer's
// MIDI ports of the driver type in use with their flags and thru sources,
// and the apply that switches the ports and sets the thru sources.
#include <cstring>

#include "dialogs/prefs/prefs_midi.h"
#include "platform/com/unknown.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "platform/window/menu.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/midiportenum.h"
#include "tarnk/engine/synthport.h"

namespace {

// Links the page's model to the mixer's live ports. Load walks the MIDI inputs first and the
// playback ports second, because a playback port's source can be named only by finding its device
// among the inputs; Apply goes the other way and turns route GUIDs back into devices. Both number
// ports by their place in the mixer's walk, filtered by driver type, so flags and routes fit only
// while that order holds. A port that can't tell its driver type counts as one of the type in use.
DWORD MidiEngine_DriverType(IUnknown* port) {
  PlatComPtr<IKvMidiPortInfo> info;
  if (SUCCEEDED(port->QueryInterface(IID_IKvMidiPortInfo, info.putVoid())) && info) return info->GetDriverType();
  return g_kvPrefs.midiDriverType;
}

GUID MidiEngine_Guid(IUnknown* port) {
  // A port without this interface keeps the zero GUID, which the model reads as no route, so it
  // can't be shown as a source.
  GUID g{};
  PlatComPtr<IKvPortGuid> id;
  if (SUCCEEDED(port->QueryInterface(IID_IKvPortGuid, id.putVoid())) && id) id->GetGuid(&g);
  return g;
}

// Calls fn(port) for each port of the driver type in use, at most the
// page's slots, in the mixer's order.
template <class Port, class Walk, class Fn>
void MidiEngine_ForEach(Walk* walk, Fn&& fn) {
  if (!walk) return;
  size_t n = 0;
  for (;;) {
    Port* port = nullptr;
    if (walk->Next(1, &port, nullptr) != S_OK || !port) break;
    // Takes over the reference that Next returned, so it is released on every way out of this
    // pass, including continue and break.
    auto held = PlatComPtr<Port>::Adopt(port);
    if (MidiEngine_DriverType(port) != g_kvPrefs.midiDriverType) continue;
    // Counted after the driver type filter, so ports of other types use up no slot. The callback
    // runs 128 times at most, which keeps its slot numbers inside the model's arrays.
    if (n++ >= KVMIDIPAGE_SLOTS) break;
    fn(port);
  }
}

PlatComPtr<IKVMixer> MidiEngine_Mixer() {
  PlatComPtr<IKVMixer> mixer;
  Engine_QueryInterface(IID_IKVMixer, mixer.putVoid());
  return mixer;
}

// The input ports' devices, in list order, for finding and setting thru sources.
std::vector<PlatComPtr<IKvMIDIInput>> MidiEngine_InputDevices(IKVMixer* mixer, tKVMIDIPAGEMODEL* model) {
  std::vector<PlatComPtr<IKvMIDIInput>> devices;
  PlatComPtr<IEnumMIDIMixerOut> walk;
  if (FAILED(mixer->EnumMixerMIDIOut(walk.put()))) return devices;
  MidiEngine_ForEach<IKVMixerMIDIOut>(walk.get(), [&](IKVMixerMIDIOut* port) {
    PlatComPtr<IKvMIDIInput> device;
    port->QueryDeviceInterface(IID_IKvMIDIInput, device.putVoid());
    // Pushed even when the query gave no device, so that entry j here and model input j stay the
    // same port.
    devices.push_back(device);
    // Apply passes no model: it needs only the devices and keeps the names and GUIDs it already
    // has.
    if (!model) return;
    tKVMIDIPAGEPORT entry{};
    port->GetName(entry.name, KVMIDIPAGE_NAMECHARS);
    // Ends the name inside the buffer, whatever length the port's own name has.
    entry.name[KVMIDIPAGE_NAMECHARS - 1] = 0;
    entry.guid = MidiEngine_Guid(port);
    model->inputs.push_back(entry);
  });
  return devices;
}

HRESULT MidiEngine_Load(tKVMIDIPAGEMODEL* model) {
  PlatComPtr<IKVMixer> mixer = MidiEngine_Mixer();
  if (!mixer) return E_UNEXPECTED;
  const std::vector<PlatComPtr<IKvMIDIInput>> inputs = MidiEngine_InputDevices(mixer.get(), model);
  PlatComPtr<IEnumMIDIMixerIn> walk;
  if (SUCCEEDED(mixer->EnumMixerMIDIIn(walk.put())))
    MidiEngine_ForEach<IKvSynthPort>(walk.get(), [&](IKvSynthPort* port) {
      const size_t k = model->outputs.size();
      tKVMIDIPAGEPORT entry{};
      port->GetName(entry.name, KVMIDIPAGE_NAMECHARS);
      entry.name[KVMIDIPAGE_NAMECHARS - 1] = 0;
      entry.guid = MidiEngine_Guid(port);
      model->outputs.push_back(entry);
      PlatComPtr<IKvMIDIOutPort> device;
      PlatComPtr<IKvMIDIInput> source;
      // The source is recognised by its interface pointer and stored as a GUID. A source that is
      // not among the listed inputs leaves the route at zero.
      if (SUCCEEDED(port->QueryInterface(IID_IKvMIDIOutPort, device.putVoid())) && device &&
          device->GetSink(source.put()) == S_OK && source)
        for (size_t j = 0; j < inputs.size() && j < model->inputs.size(); ++j)
          if (inputs[j].get() == source.get()) model->routes[k] = model->inputs[j].guid;
    });
  // The flags are copied by slot and not matched to ports. kMidiPortFlagSlots must not exceed the
  // model's 128 entries.
  BYTE outs[kMidiPortFlagSlots] = {}, ins[kMidiPortFlagSlots] = {};
  Engine_GetMidiPortFlags(outs, ins);
  std::memcpy(model->outputEnabled, outs, sizeof outs);
  std::memcpy(model->inputEnabled, ins, sizeof ins);
  return S_OK;
}

HRESULT MidiEngine_Apply(const tKVMIDIPAGEMODEL* model) {
  // The flags go in first, then the project's ports and connections are brought up to date, and
  // the thru sources come last. Mixer and devices are looked up again after that, so the sources
  // are set on the ports as they then stand.
  Engine_SetMidiPortFlags(model->outputEnabled, kMidiPortFlagSlots, model->inputEnabled, kMidiPortFlagSlots);
  if (tKVPROJECT* project = Project_GetCurrent()) {
    Project_SyncMidiPorts(project, TRUE);
    Project_RefreshMidiConnections(project);
  }
  PlatComPtr<IKVMixer> mixer = MidiEngine_Mixer();
  if (!mixer) return E_UNEXPECTED;
  // Thru sources: every playback port's, set or cleared.
  const std::vector<PlatComPtr<IKvMIDIInput>> inputs = MidiEngine_InputDevices(mixer.get(), nullptr);
  PlatComPtr<IEnumMIDIMixerIn> walk;
  if (FAILED(mixer->EnumMixerMIDIIn(walk.put()))) return S_OK;
  size_t k = 0;
  MidiEngine_ForEach<IKvSynthPort>(walk.get(), [&](IKvSynthPort* port) {
    // Counted before any return, so a port without the output interface still uses its slot: if
    // port 0 is skipped, port 1 still reads route 1.
    const size_t slot = k++;
    PlatComPtr<IKvMIDIOutPort> device;
    if (FAILED(port->QueryInterface(IID_IKvMIDIOutPort, device.putVoid())) || !device) return;
    // Stays null for a disabled port, a zero route or a GUID not among the inputs, and SetSink
    // then clears the source. The pointer is borrowed; the inputs vector holds the reference
    // during the walk.
    IKvMIDIInput* source = nullptr;
    if (model->outputEnabled[slot] && !MidiModel_IsZero(model->routes[slot]))
      for (size_t j = 0; j < model->inputs.size() && j < inputs.size(); ++j)
        if (std::memcmp(&model->inputs[j].guid, &model->routes[slot], sizeof(GUID)) == 0) source = inputs[j].get();
    device->SetSink(source);
  });
  return S_OK;
}

UINT MidiEngine_TrackMenu(HMENU menu, HWND owner, POINT at) {
  // With TPM_RETURNCMD the choice comes back as the return value, 0 when dismissed, and no
  // WM_COMMAND goes to the owner.
  return static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr));
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; without it a const at
// this level would be private to the file.
const tKVMIDIPAGEENGINE kMidiPageProgramEngine = {MidiEngine_Load, MidiEngine_Apply, MidiEngine_TrackMenu};
