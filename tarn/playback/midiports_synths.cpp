// Soft synths whose MIDI ports change while they sit on a bus: the mixer
// registers them again and the MIDI tracks on them find their ports by name.
#include <algorithm>
#include <array>
#include <vector>

#include "midi4/autothru.h"
#include "midi4/miditrack.h"
#include "playback/busmodel.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "playback/mixerstate.h"
#include "playback/playctl.h"
#include "project/project.h"
#include "tracks/track.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/engine/transport_flat.h"

namespace {

constexpr DWORD kPortNameUnits = 260;
using PortName = std::array<WCHAR, kPortNameUnits>;

bool SameName(const WCHAR* a, const WCHAR* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// The first listed output accepted by `match` (its name given), or -1.
template <class Match>
LONG FindOutputNamed(const WCHAR* name, Match match) {
  PortName other{};
  for (LONG i = 0; i < Engine_GetMidiOutCount(); ++i) {
    IKvSynthPort* port = Engine_GetMidiOut(i);
    if (!match(i)) continue;
    Engine_GetMidiOutName(port, other.data(), kPortNameUnits);
    if (SameName(name, other.data())) return i;
  }
  return -1;
}

}  // namespace

void Project_RemapSynthPortsByName(tKVPROJECT* project, IKVMixerIn* bus) {
  tKVLIST* tracks = project ? project->tracks : nullptr;
  // The outputs of the bus's instrument, in list order.
  std::vector<LONG> busOutputs;
  MidiTracks_ForEachBusOutput(bus, [&busOutputs](LONG i, IKvSynthPort*) {
    busOutputs.push_back(i);
    return true;
  });
  for (LONG t = 0; tracks && t < tracks->count; ++t) {
    tKVTRACK* track = static_cast<tKVTRACK**>(tracks->items)[t];
    if (!track || track->streamKind != KVSTREAM_MIDI || !track->midi) continue;
    PortName name{};
    LONG kind = 0;
    track->midi->GetOutputPort(name.data(), kPortNameUnits, &kind);
    if (kind != static_cast<LONG>(kMidiPortKindSoftSynth)) continue;
    LONG found = FindOutputNamed(name.data(), [](LONG) { return true; });
    if (found < 0) {
      found = FindOutputNamed(name.data(), [&busOutputs](LONG i) {
        return std::find(busOutputs.begin(), busOutputs.end(), i) != busOutputs.end();
      });
      // A port renamed by its synth: the track stays on that synth.
      if (found < 0 && !busOutputs.empty()) found = busOutputs.front();
    }
    if (found >= 0 && found != MidiTrack_GetPortIndex(track->midi)) MidiTrack_SelectPort(track->midi, found);
  }
}

HRESULT Project_OnSynthPortsChanged(tKVPROJECT* project, IKVMixerIn* bus) {
  if (!project || !bus) return E_INVALIDARG;
  PlatComPtr<IKVMixer> mixer;
  KV_RETURN_IF_FAILED(BusModel_GetMixer(mixer.put()));
  const bool suspend = PlayCtl_IsBusy() || Project_IsMixerStateSet(project);
  if (suspend) Transport_SuspendEx();
  // The ports going are no echo target any more, and sound no more.
  MidiTracks_ForEachBusOutput(bus, [](LONG, IKvSynthPort* port) {
    MidiEngine_RemovePort(port);
    return true;
  });
  // The mixer registers the instrument's ports as they are now; the engine
  // host's port list follows the mixer's port events.
  HRESULT hr = mixer->ResetSynthBus(bus);
  if (SUCCEEDED(hr)) {
    hr = Project_RebuildBusLists(project, 0);
    Project_RemapSynthPortsByName(project, bus);
    Project_SetDirty(project, KVPROJCHANGE_BUSES);
  }
  if (suspend) Transport_ResumeEx(FAILED(hr) ? 1 : 0);
  return hr;
}

HRESULT Project_OnMixerPortNotify(tKVPROJECT* project, LONG code, IUnknown* port) {
  if (!port || code < 1 || code > 4) return 1;
  PlatComPtr<IKVMixerIn> bus;
  if (FAILED(port->QueryInterface(IID_IKVMixerIn, bus.putVoid())) || !bus) return 1;
  HRESULT hr = S_OK;
  if (code == 4) Project_RefreshMidiTrackPorts(project);
  else hr = Project_OnSynthPortsChanged(project, bus.get());
  return hr;
}
