// What the MIDI track code offers the project model: the MIDI object a MIDI
// track plays through and the MIDI stream of each of its events. The MIDI
// code implements both; the project model holds them, persists them through
// their own payloads and forwards track settings.
#pragma once

#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

struct tKVMEDIA;

// An event's MIDI data (payload kind 37): the interface of the stream
// object a MIDI event holds as its source object.
inline constexpr IID IID_IKvMidiEventStream = {0x2071AAEB, 0x1DB0, 0x4435, {0x80, 0xEC, 0x83, 0xBA, 0xD8, 0xC5, 0xDC, 0xBE}};
struct IKvMidiEventStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Persist(IStream* stream, BOOL withContents) = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IStream* stream, BOOL withContents) = 0;
};
PLAT_INTERFACE(IKvMidiEventStream, IID_IKvMidiEventStream, IUnknown);

// A MIDI track's object (payload kind 34, file chunks of the MIDI track lists).
struct IKvTrackMidiObject {
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual void SetPitch(LONG semitones) = 0;
  virtual void SetOption(BOOL on) = 0;
  virtual float GetVolume(DWORD arg) = 0;
  virtual void SetVolume(float value, DWORD arg) = 0;
  virtual void Stop() = 0;
  // The MIDI data of the track's media, handed over once when the object has none.
  virtual BOOL HasData() = 0;
  virtual HRESULT SetMediaData(tKVMEDIA* media) = 0;
  // The whole state; the project file passes both flags 0.
  virtual HRESULT Persist(IStream* stream, DWORD flag1, DWORD flag2) = 0;
  virtual HRESULT Load(IStream* stream, DWORD flag) = 0;
  // The data of one kind (0, 2 or 3).
  virtual HRESULT WriteData(IStream* stream, DWORD kind, DWORD reserved) = 0;
  virtual HRESULT ReadData(IStream* stream, DWORD kind) = 0;
  // A new, empty stream for an event of the track.
  virtual HRESULT NewEventStream(IKvMidiEventStream** out) = 0;
  // The engine port the track plays to, -1 when none.
  virtual LONG GetPortIndex() = 0;
};
