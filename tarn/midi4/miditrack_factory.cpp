// The factories through which the project model makes MIDI track objects
// and the MIDI streams of events.
#include "midi4/miditrack_factory.h"

#include "midi4/midiengine.h"
#include "midi4/midiundo.h"
#include "midi4/miditrack.h"
#include "tracks/track.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// The engine keeps the track objects it plays; without one (tests, tools)
// a track stands alone.
HRESULT MidiFactory_Track(tKVPROJECT*, DWORD earlierVersion, IKVMidiTrack** out) {
  if (CKvMidiEngine* engine = MidiEngine_Get()) return engine->CreateTrack(out, earlierVersion);
  return MidiTrackCreate(out);
}

HRESULT MidiFactory_EventStream(IKvMidiEventStream** out) {
  *out = nullptr;
  PlatComPtr<IKVMidiStream> stream;
  KV_RETURN_IF_FAILED(MidiStreamCreateEmpty(stream.put()));
  const HRESULT hr = stream->QueryInterface(IID_IKvMidiEventStream, reinterpret_cast<void**>(out));
  return hr;
}

}  // namespace

void MidiTrack_InstallFactory() {
  Track_SetMidiFactory(MidiFactory_Track, MidiFactory_EventStream);
  MidiUndo_InstallJournalOps();  // MIDI edits are undone through the project's journal
}

void MidiTrack_RemoveFactory() { Track_SetMidiFactory(nullptr, nullptr); }
