// The MIDI payloads: a MIDI track's object and an event's MIDI stream. Their
// bytes are the MIDI code's own; this side creates what is missing and
// hands the stream over.
#include "midi4/midiobject.h"
#include "midi4/miditrack.h"
#include "project/payloads.h"
#include "project/project.h"
#include "tracks/track.h"
#include "tracks/event.h"
#include "tracks/media.h"

HRESULT Track_PersistMidiObject(tKVTRACK* track, IStream* stream, BOOL) {
  if (!track || !stream || track->streamKind != KVSTREAM_MIDI) return E_INVALIDARG;
  if (!track->midi) return E_UNEXPECTED;
  return track->midi->Save(stream, FALSE, FALSE);
}

HRESULT Track_LoadMidiObject(IStream* stream, BOOL, tKVTRACK* track, tKVMEDIA* media) {
  if (!track || !stream || track->streamKind != KVSTREAM_MIDI) return E_INVALIDARG;
  if (!track->midi) {
    KV_RETURN_IF_FAILED(Track_InitMidi(track->project, track, 1));
    if (!track->midi) return E_UNEXPECTED;
  }
  if (media && !MidiTrack_HasData(track->midi) && Media_FindStreamN(media, KVSTREAM_MIDI, 0))
    KV_RETURN_IF_FAILED(MidiTrack_SetMediaData(track->midi, media));
  return MidiTrack_Load(track->midi, stream);
}

HRESULT Track_ApplyMidiLists(tKVTRACK* track) {
  if (!track || track->streamKind != KVSTREAM_MIDI || !track->midi) return S_FALSE;
  return track->midi->ApplyBlob();
}

namespace {

// The event's source object as a MIDI stream, reference added; null when it has none.
IKvMidiEventStream* MidiPayload_EventStream(tKVEVENT* event) {
  if (!event->sourceObject) return nullptr;
  IKvMidiEventStream* midi = nullptr;
  if (FAILED(event->sourceObject->QueryInterface(IID_IKvMidiEventStream, reinterpret_cast<void**>(&midi))))
    return nullptr;
  return midi;
}

}  // namespace

HRESULT Event_PersistMidiData(tKVEVENT* event, IStream* stream, BOOL withContents) {
  if (!event || !stream) return E_INVALIDARG;
  auto midi = PlatComPtr<IKvMidiEventStream>::Adopt(MidiPayload_EventStream(event));
  if (!midi) return E_UNEXPECTED;
  const HRESULT hr = midi->Persist(stream, withContents);
  return hr;
}

HRESULT Event_LoadMidiData(IStream* stream, tKVTRACK* track, BOOL withContents, tKVEVENT* event) {
  if (!event || !stream) return E_INVALIDARG;
  if (!track) track = event->track;
  if (!event->sourceObject) {
    if (!track || !track->midi) return E_UNEXPECTED;
    IKvMidiEventStream* made = nullptr;
    KV_RETURN_IF_FAILED(Track_NewMidiEventStream(&made));
    if (!made) return E_UNEXPECTED;
    event->sourceObject = made;
  }
  auto midi = PlatComPtr<IKvMidiEventStream>::Adopt(MidiPayload_EventStream(event));
  if (!midi) return E_UNEXPECTED;  // a source object of another kind
  const HRESULT hr = midi->Load(stream, withContents);
  return hr;
}
