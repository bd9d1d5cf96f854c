// Where a track's sound goes: the engine mixer behind a MIDI track's port,
// the port and callback pair the engine mixes a track through, and the
// track's row in the track tree.
#include "host/engine.h"
#include "project/project.h"
#include "tracks/midiobject.h"
#include "tracks/track.h"
#include "tarnk/engine/imixerin.h"
#include "tracks/tracktree.h"

namespace {

// Empty until Track_SetEngine fills it, and emptied again by a null argument, so the functions
// here test each entry before calling it.
tKVTRACKENGINE g_trackEngine{};

// Counts the rows before `node` in the subtree's pre-order; true when found.
bool TrackEngine_RowOf(const tKVTRACKNODE* folder, const tKVTRACKNODE* node, LONG* row) {
  // `row` is shared by all levels of the recursion and the root itself is not counted. If the root
  // holds a folder with two tracks and then a third track, that track is found after the counter
  // has gone through the folder, 1, and its tracks, 2 and 3, so its row is 3.
  for (LONG i = 0; folder->children && i < folder->children->count; ++i) {
    const tKVTRACKNODE* child = static_cast<tKVTRACKNODE**>(folder->children->items)[i];
    if (child == node) return true;
    ++*row;
    if (TrackNode_IsFolder(child) && TrackEngine_RowOf(child, node, row)) return true;
  }
  return false;
}

LONG TrackEngine_Answer(const tKVMIXTARGET& pair, LONG port, void (**callback)(), void** context) {
  // Either out pointer may be null when the caller wants only the port number.
  if (callback) *callback = pair.callback;
  if (context) *context = pair.context;
  return port;
}

}  // namespace

void Track_SetEngine(const tKVTRACKENGINE* engine) {
  g_trackEngine = engine ? *engine : tKVTRACKENGINE{};
}

LONG Track_GetTreeNodeValue(const tKVTRACK* track) {
  const tKVPROJECT* project = track->project;
  if (!track->treeNode || !project || !project->treeRoot) return -1;
  LONG row = 0;
  // After a failed search the counter holds the number of rows passed, which is no position, so it
  // is dropped for -1.
  return TrackEngine_RowOf(project->treeRoot, track->treeNode, &row) ? row : -1;
}

// The mixer comes with a reference that the caller must release; the functions below do so by
// adopting it. Audio tracks get null, as do MIDI tracks without a port.
IUnknown* Track_GetOutputMixer(tKVTRACK* track) {
  if (track->streamKind != KVSTREAM_MIDI || !track->midi || !g_trackEngine.getPortMixer) return nullptr;
  const LONG port = MidiTrack_GetPortIndex(track->midi);
  if (port < 0) return nullptr;
  IUnknown* mixer = nullptr;
  if (FAILED(g_trackEngine.getPortMixer(track->project, port, &mixer))) return nullptr;
  return mixer;
}

IKVMixerIn* Track_GetOutputMixerInterface(tKVTRACK* track) {
  auto mixer = PlatComPtr<IUnknown>::Adopt(Track_GetOutputMixer(track));
  if (!mixer) return nullptr;
  IKVMixerIn* in = nullptr;
  // Keeps a failed query from passing a stray pointer on to the caller.
  if (FAILED(mixer->QueryInterface(IID_IKVMixerIn, reinterpret_cast<void**>(&in)))) in = nullptr;
  return in;
}

BOOL Track_PlaysThroughSoftSynth(tKVTRACK* track) {
  auto mixer = PlatComPtr<IUnknown>::Adopt(Track_GetOutputMixer(track));
  if (!mixer) return FALSE;
  const BOOL synth = g_trackEngine.mixerKind && g_trackEngine.mixerKind(mixer.get()) == KVTRACK_MIXERSOFTSYNTH;
  return synth;
}

void Track_RefreshSynthPort(tKVTRACK* track) {
  auto mixer = PlatComPtr<IUnknown>::Adopt(Track_GetOutputMixer(track));
  if (!mixer) return;
  if (g_trackEngine.setAutoRouteTarget) g_trackEngine.setAutoRouteTarget(mixer.get(), TRUE);
}

void Track_RelearnMidiPort(tKVTRACK* track) {
  if (!track || !track->midi || !track->project) return;
  const GUID id = MidiTrack_GetPortId(track->midi);
  // A zero id names no port, so the engine is not asked for it.
  IKvSynthPort* port = id != GUID{} ? HostEngine_FindMidiOut(id) : nullptr;
  if (!port) return;
  const LONG count = Project_GetMidiOutCount(track->project);
  // The saved id is turned back into an index by comparing port pointers, since the track selects
  // by position in the project's list. If the port is not in that list, the selection stays as it
  // was.
  for (LONG i = 0; i < count; ++i)
    if (Project_GetMidiOut(track->project, i) == port) {
      MidiTrack_SelectPort(track->midi, i);
      return;
    }
}

HRESULT Track_SyncMidiPort(tKVTRACK* track, LONG port) {
  if (!track || !track->midi || port < 0) return 1;
  // Every other result is folded into 1, a success code by the COM convention, so callers must
  // compare with S_OK to learn whether the port was taken.
  return MidiTrack_SelectPort(track->midi, port) == S_OK ? S_OK : 1;
}

LONG Track_GetMixTarget(tKVTRACK* track, void (**callback)(), void** context) {
  const tKVTRACKENGINE& e = g_trackEngine;
  if (track->streamKind == KVSTREAM_AUDIO) {
    // An audio track is mixed through its output bus and needs no mixer lookup; -1 stands for the
    // port when no bus lookup is installed.
    const LONG port = e.busPort ? e.busPort(track->project, track->mixer.outputBus) : -1;
    return TrackEngine_Answer(e.audioSource, port, callback, context);
  }
  auto mixer = PlatComPtr<IUnknown>::Adopt(Track_GetOutputMixer(track));
  // A MIDI track without a mixer still gets a usable answer: the fallback pair with its own port
  // constant.
  if (!mixer) return TrackEngine_Answer(e.fallback, KVTRACK_NOMIXERPORT, callback, context);
  const LONG port = MidiTrack_GetPortIndex(track->midi);
  LONG answer = port;
  const tKVMIXTARGET* pair = &e.midi;
  // A soft synth's bus gives its own port number and takes the soft-synth pair. Without the bus
  // interface the pair stays the MIDI one and the index is shifted, so port 2 becomes
  // KVTRACK_SYNTHPORTBASE + 2.
  if (e.mixerKind && e.mixerKind(mixer.get()) == KVTRACK_MIXERSOFTSYNTH) {
    PlatComPtr<IKVMixerIn> in;
    if (SUCCEEDED(mixer->QueryInterface(IID_IKVMixerIn, in.putVoid())) && in) {
      answer = in->GetPortNumber();
      pair = &e.softSynth;
      in = nullptr;
    } else {
      answer = port + KVTRACK_SYNTHPORTBASE;
    }
  }
  // The mixer can go before the answer is built, because `pair` points into the engine table and
  // not into the mixer.
  mixer = nullptr;
  return TrackEngine_Answer(*pair, answer, callback, context);
}
