// The MIDI payloads: a MIDI track's object and an event's MIDI stream. Their
// bytes are the MIDI code's own; this side creates what is missing and
// hands the stream over.
#include "project/midiobject.h"
#include "project/project.h"
#include "project/track.h"
#include "tracks/event.h"

HRESULT Track_PersistMidiObject(tKVTRACK* track, IStream* stream, BOOL) {
  if (!track || !stream || track->streamKind != KVSTREAM_MIDI) return E_INVALIDARG;
  if (!track->midi) return E_UNEXPECTED;
  return track->midi->Persist(stream, 0, 0);
}

HRESULT Track_LoadMidiObject(IStream* stream, BOOL withContents, tKVTRACK* track, tKVMEDIA* media) {
  if (!track || !stream || track->streamKind != KVSTREAM_MIDI) return E_INVALIDARG;
  if (!track->midi) {
    if (media && !track->media) track->media = media;
    KV_RETURN_IF_FAILED(Track_InitMidi(track->project, track, 1));
    if (!track->midi) return E_UNEXPECTED;
  }
  return track->midi->Load(stream, withContents ? 1 : 0);
}

HRESULT Event_PersistMidiData(tKVEVENT* event, IStream* stream, BOOL withContents) {
  if (!event || !stream) return E_INVALIDARG;
  if (!event->midiStream) return E_UNEXPECTED;
  return event->midiStream->Persist(stream, withContents);
}

HRESULT Event_LoadMidiData(IStream* stream, tKVTRACK* track, BOOL withContents, tKVEVENT* event) {
  if (!event || !stream) return E_INVALIDARG;
  if (!track) track = event->track;
  if (!event->midiStream) {
    if (!track || !track->midi) return E_UNEXPECTED;
    KV_RETURN_IF_FAILED(track->midi->NewEventStream(&event->midiStream));
    if (!event->midiStream) return E_UNEXPECTED;
  }
  return event->midiStream->Load(stream, withContents);
}
