// What the MIDI track code offers the project model: the MIDI object a MIDI
// track plays through and the MIDI stream of each of its events. The MIDI
// code implements both; the project model holds them, persists them through
// their own payloads and forwards track settings.
#pragma once

#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

// An event's MIDI data (payload kind 37): the interface of the stream
// object a MIDI event holds as its source object.
inline constexpr IID IID_IKvMidiEventStream = {0x2071AAEB, 0x1DB0, 0x4435, {0x80, 0xEC, 0x83, 0xBA, 0xD8, 0xC5, 0xDC, 0xBE}};
struct IKvMidiEventStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Persist(IStream* stream, BOOL withContents) = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IStream* stream, BOOL withContents) = 0;
};
PLAT_INTERFACE(IKvMidiEventStream, IID_IKvMidiEventStream, IUnknown);

// A MIDI track's object (payload kind 34, file chunks of the MIDI track
// lists): declared with its object in midi4/miditrack.h.
struct IKVMidiTrack;
