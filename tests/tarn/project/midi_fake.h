// A fake of the MIDI code: track objects and event streams that keep their
// state as bytes and write them as a u32 length and the bytes.
#pragma once

#include <map>
#include <vector>

#include "midi4/miditrack.h"
#include "project/payload_io.h"
#include "tracks/midiobject.h"
#include "tracks/track.h"

namespace midifake {

// Saves and loads go through one format for both fakes: each write puts out a length and the
// bytes, and the matching load reads that same blob back into a vector. Tests can therefore
// compare or preset the public fields directly instead of driving a real MIDI engine. Install
// hands the two factories to the project code and has to run before a track or event stream is
// made through them. Of then reaches the fake behind a project track.
inline HRESULT WriteBlob(IStream* s, const std::vector<BYTE>& b) {
  BYTE n[4];
  Payload_Put32(n, 0, static_cast<DWORD>(b.size()));
  KV_RETURN_IF_FAILED(Stream_WriteAll(s, n, 4));
  return b.empty() ? S_OK : Stream_WriteAll(s, b.data(), static_cast<DWORD>(b.size()));
}

inline HRESULT ReadBlob(IStream* s, std::vector<BYTE>* b) {
  BYTE n[4];
  KV_RETURN_IF_FAILED(Stream_ReadAll(s, n, 4));
  const DWORD size = Payload_Get32(n, 0);
  // The length comes from the stream, so it is checked before the vector is sized. A refused
  // length leaves the old contents alone; 4096 bytes load, 4097 do not.
  if (size > 4096) return KVERR_FILEREAD;
  // The old contents are replaced before the read, so a stream that ends early loses them and
  // leaves the vector at the new size.
  b->assign(size, 0);
  return size ? Stream_ReadAll(s, b->data(), size) : S_OK;
}

class EventStream final : public IKvMidiEventStream {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IKvMidiEventStream && iid != IID_IUnknown) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IKvMidiEventStream*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs;
    if (!left) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Persist(IStream* s, BOOL) override { return WriteBlob(s, bytes); }
  HRESULT STDMETHODCALLTYPE Load(IStream* s, BOOL) override { return ReadBlob(s, &bytes); }
  // The creator owns this first reference, so NewEventStream hands the object out without an
  // AddRef.
  ULONG refs = 1;
  std::vector<BYTE> bytes;
};

// A MIDI track object whose project-facing operations keep what they are
// given as plain fields and bytes.
class Object final : public CKvMidiTrack {
 public:
  explicit Object(bool onHeap = true) : heap(onHeap) {}
  ~Object() override = default;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs;
    // An object built with onHeap false lives on the stack or inside another object, so reaching
    // zero must not delete it.
    if (!left && heap) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE SetTranspose(LONG, LONG semitones) override {
    pitch = semitones;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnTrackOption(BOOL on) override {
    option = on;
    return S_OK;
  }
  float STDMETHODCALLTYPE GetVolumeTrim(LONG) override { return 0.5f; }
  HRESULT STDMETHODCALLTYPE StopPlay() override {
    stopped = true;
    return S_OK;
  }
  BOOL HasData() override { return mediaData != nullptr; }
  HRESULT SetMediaData(tKVMEDIA* media) override {
    // Only the pointer is kept, neither copied nor freed, and HasData is just a test for null.
    mediaData = media;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* s, BOOL, BOOL) override { return WriteBlob(s, state); }
  HRESULT LoadRecord(IStream* s) override { return ReadBlob(s, &state); }
  // The map makes an empty entry for a kind not seen before, so saving it succeeds and writes a
  // length of 0.
  HRESULT STDMETHODCALLTYPE SavePlugins(IStream* s, DWORD kind, DWORD*) override { return WriteBlob(s, data[kind]); }
  HRESULT STDMETHODCALLTYPE LoadPlugins(IStream* s, DWORD kind) override { return ReadBlob(s, &data[kind]); }
  LONG PortIndex() const override { return port; }
  bool heap;
  ULONG refs = 1;
  LONG pitch = 0;
  BOOL option = FALSE;
  bool stopped = false;
  LONG port = -1;
  tKVMEDIA* mediaData = nullptr;
  std::vector<BYTE> state;
  std::map<DWORD, std::vector<BYTE>> data;
};

// The MIDI engine's factories: a new heap object per track, a new fake stream per event.
inline HRESULT Factory(tKVPROJECT*, DWORD, IKVMidiTrack** out) {
  *out = new Object;
  return S_OK;
}
inline HRESULT NewEventStream(IKvMidiEventStream** out) {
  *out = new EventStream;
  return S_OK;
}
inline void Install() { Track_SetMidiFactory(Factory, NewEventStream); }

// The cast is unchecked, so the track's MIDI object has to be one that Factory or the test made as
// an Object.
inline Object* Of(tKVTRACK* track) { return static_cast<Object*>(track->midi); }

}  // namespace midifake
