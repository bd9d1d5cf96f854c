// The project's MIDI tracks follow their ports when outputs before them are
// switched on or off and the engine's outputs are numbered again.
#include "midi4/miditrack.h"
#include "playback/midiports.h"
#include "project/project.h"
#include "project/track.h"

namespace {

// Calls move(midi, port) for every MIDI track that has a MIDI object.
template <class Move>
void MidiTracks_ForEach(tKVPROJECT* project, Move move) {
  tKVLIST* tracks = project ? project->tracks : nullptr;
  for (LONG i = 0; tracks && i < tracks->count; ++i) {
    tKVTRACK* track = static_cast<tKVTRACK**>(tracks->items)[i];
    if (!track || track->streamKind != KVSTREAM_MIDI || !track->midi) continue;
    move(track->midi, MidiTrack_GetPortIndex(track->midi));
  }
}

}  // namespace

void MidiTracks_ShiftPortsUp(tKVPROJECT* project, LONG from) {
  MidiTracks_ForEach(project, [from](IKVMidiTrack* midi, LONG port) {
    if (port >= 0 && port >= from) MidiTrack_RenumberPort(midi, port + 1);
  });
}

void MidiTracks_ShiftPortsDown(tKVPROJECT* project, LONG from) {
  // A track on port 0 stays there and plays through whatever output comes first.
  MidiTracks_ForEach(project, [from](IKVMidiTrack* midi, LONG port) {
    if (port > 0 && port >= from) MidiTrack_RenumberPort(midi, port - 1);
  });
}
