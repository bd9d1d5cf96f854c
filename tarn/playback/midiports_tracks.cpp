// The project's MIDI tracks follow their ports when outputs before them are
// switched on or off and the engine's outputs are numbered again.
#include <functional>

#include "midi4/miditrack.h"
#include "playback/midiports.h"
#include "project/buses.h"
#include "project/project.h"
#include "tracks/track.h"
#include "project/undo/undo.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/engine/isoftsynth.h"

namespace {

// The undo item of a track whose MIDI port changes.

// Calls move(midi, port, track) for every MIDI track that has a MIDI object.
template <class Move>
void MidiTracks_ForEach(tKVPROJECT* project, Move move) {
  tKVLIST* tracks = project ? project->tracks : nullptr;
  for (LONG i = 0; tracks && i < tracks->count; ++i) {
    tKVTRACK* track = static_cast<tKVTRACK**>(tracks->items)[i];
    if (!track || track->streamKind != KVSTREAM_MIDI || !track->midi) continue;
    move(track->midi, MidiTrack_GetPortIndex(track->midi), track);
  }
}

// The instrument behind a bus or a port (referenced), compared by identity.
IKvSoftSynthDevice* MidiTracks_BusInstrument(IKVMixerIn* bus) {
  PlatComPtr<IUnknown> held;
  if (!bus || FAILED(bus->GetSoftSynthDevice(held.put())) || !held) return nullptr;
  IKvSoftSynthDevice* device = nullptr;
  if (FAILED(held->QueryInterface(IID_IKvSoftSynthDevice, reinterpret_cast<void**>(&device)))) device = nullptr;
  return device;
}

IKvSoftSynthDevice* MidiTracks_PortInstrument(IKvSynthPort* port) {
  IKvSoftSynthDevice* device = nullptr;
  if (FAILED(port->QueryInternalInterface(IID_IKvSoftSynthDevice, reinterpret_cast<void**>(&device))))
    device = nullptr;
  return device;
}

// The bus a port was registered for (referenced), or null.
IKVMixerIn* MidiTracks_PortBus(IKvSynthPort* port) {
  IKVMixerIn* bus = nullptr;
  if (FAILED(port->QueryInternalInterface(IID_IKVMixerIn, reinterpret_cast<void**>(&bus)))) bus = nullptr;
  return bus;
}

bool MidiTracks_ListsPorts(IKvSoftSynthDevice* device) {
  PlatComPtr<IUnknown> container;
  return SUCCEEDED(device->QueryInterface(IID_IKvSynthContainer, container.putVoid())) && container;
}

}  // namespace

void MidiTracks_ShiftPortsUp(tKVPROJECT* project, LONG from) {
  MidiTracks_ForEach(project, [from](IKVMidiTrack* midi, LONG port, tKVTRACK*) {
    if (port >= 0 && port >= from) MidiTrack_RenumberPort(midi, port + 1);
  });
}

void MidiTracks_ShiftPortsDown(tKVPROJECT* project, LONG from) {
  // A track on port 0 stays there and plays through whatever output comes first.
  MidiTracks_ForEach(project, [from](IKVMidiTrack* midi, LONG port, tKVTRACK*) {
    if (port > 0 && port >= from) MidiTrack_RenumberPort(midi, port - 1);
  });
}

void MidiTracks_ForEachBusOutput(IKVMixerIn* bus, const std::function<bool(LONG, IKvSynthPort*)>& visit) {
  auto device = PlatComPtr<IKvSoftSynthDevice>::Adopt(MidiTracks_BusInstrument(bus));
  if (!device) return;
  // An instrument that lists MIDI ports of its own takes its MIDI through
  // them: its outputs are the ports registered for its bus, not the
  // instrument's own port, which takes none.
  const bool lists = MidiTracks_ListsPorts(device.get());
  bool more = true;
  for (LONG i = 0; more && i < Engine_GetMidiOutCount(); ++i) {
    IKvSynthPort* port = Engine_GetMidiOut(i);
    auto other = PlatComPtr<IKvSoftSynthDevice>::Adopt(MidiTracks_PortInstrument(port));
    bool ours = other == device;
    if (lists) ours = !ours && PlatComPtr<IKVMixerIn>::Adopt(MidiTracks_PortBus(port)).get() == bus;
    if (ours) more = visit(i, port);
  }
}

LONG Project_FindSynthMidiOut(tKVPROJECT* project, LONG synthIndex) {
  LONG found = -1;
  MidiTracks_ForEachBusOutput(Project_GetSoftSynthBus(project, synthIndex), [&found](LONG i, IKvSynthPort*) {
    found = i;
    return false;
  });
  return found;
}

void MidiTracks_AssignPort(LONG newPort, tKVPROJECT* project, LONG oldPort, LONG outputCount, BOOL recordUndo) {
  MidiTracks_ForEach(project, [&](IKVMidiTrack* midi, LONG port, tKVTRACK* track) {
    if (newPort < 0) {
      if (port == oldPort) MidiTrack_SelectPort(midi, outputCount ? 0 : -1);
    } else if (oldPort < 0) {
      if (port >= 0) return;
      if (recordUndo) Undo_RecordTrack(project, track, kUndoKindTrackMidiPort, 0);
      MidiTrack_SelectPort(midi, newPort);
    } else if (port == oldPort && newPort != oldPort) {
      MidiTrack_SelectPort(midi, newPort);
    }
  });
}

void Project_RefreshMidiTrackPorts(tKVPROJECT* project) {
  MidiTracks_ForEach(project, [](IKVMidiTrack* midi, LONG port, tKVTRACK*) {
    // The identifier names the port; its number is only where it is listed now.
    const GUID id = MidiTrack_GetPortId(midi);
    if (id != GUID{}) {
      const LONG listed = Engine_FindMidiOutIndex(id);
      if (listed < 0) return;
      port = listed;
    }
    MidiTrack_SelectPort(midi, port);
  });
}
