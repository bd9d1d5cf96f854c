// MIDI stream blocks and MIDI track records from outside bytes: the blocks
// of a stream (count, headers, sized events) and one block alone, read,
// written back, edited and read in merged, looped order; a track's record
// read and applied, and its plug-in sections.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "midi4/miditrack.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"

namespace {

PlatComPtr<IStream> MemoryOf(const uint8_t* data, size_t size) {
  PlatComPtr<IStream> s;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, s.put()))) abort();
  ULONG n = 0;
  if (size) s->Write(data, static_cast<ULONG>(size), &n);
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  return s;
}

void ReadMerged(CKvMidiStream* s, DWORD mask) {
  s->Seek(0, mask);
  LONGLONG last = -1;
  for (int i = 0; i < 256; ++i) {
    const tKVMIDIEVENT* e = nullptr;
    LONGLONG off = 0;
    if (s->ReadEvent(&e, &off, TRUE, mask) != S_OK) break;
    const LONGLONG at = static_cast<LONGLONG>(e->time) + off;
    if (at < last) abort();  // the merge never goes back in time
    last = at;
  }
}

void Blocks(const uint8_t* data, size_t size) {
  CKvMidiStream* s = nullptr;
  if (FAILED(CKvMidiStream::CreateEmpty(&s))) abort();
  PlatComPtr<IStream> in = MemoryOf(data, size);
  s->LoadBlocks(in.get());
  // Whatever was read is whole: it writes out and reads back the same.
  PlatComPtr<IStream> out = MemoryOf(nullptr, 0);
  if (FAILED(s->SaveBlocks(out.get()))) abort();
  LARGE_INTEGER zero{};
  out->Seek(zero, STREAM_SEEK_SET, nullptr);
  CKvMidiStream* back = nullptr;
  if (FAILED(CKvMidiStream::CreateEmpty(&back))) abort();
  if (back->LoadBlocks(out.get()) != S_OK || back->GetBlockCount() != s->GetBlockCount()) abort();
  back->Release();

  ReadMerged(s, KVMIDIREAD_ALL);
  const LONGLONG start = size > 0 ? data[0] * 4096LL : 0, length = size > 1 ? data[1] * 8192LL : -1;
  s->SetLoop(FALSE, &start, &length);
  ReadMerged(s, KVMIDIREAD_CHANNEL);
  tKVMIDIBLOCK* b = nullptr;
  if (s->GetBlock(0, &b) == S_OK && b->events->count > 0) {
    LONG pos = 0;
    tKVMIDIEVENT moved = *MidiBlock_Event(b, 0);
    if (!MidiEvent_IsLong(moved)) {
      moved.time += 100000;
      s->ReplaceEvent(&pos, b, &moved);
    }
    s->DeleteEvent(b->events->count - 1, b);
  }
  in = MemoryOf(data, size);
  s->LoadBlock(in.get(), 0);
  s->Release();
}

void Record(const uint8_t* data, size_t size) {
  IKVMidiTrack* t = nullptr;
  if (FAILED(MidiTrackCreate(&t))) abort();
  PlatComPtr<IStream> in = MemoryOf(data, size);
  MidiTrack_Load(t, in.get());
  PlatComPtr<IStream> out = MemoryOf(nullptr, 0);
  if (FAILED(t->Save(out.get(), TRUE, FALSE))) abort();
  in = MemoryOf(data, size);
  t->LoadPlugins(in.get(), 2);
  t->GetTempo();
  t->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Blocks(data, size);
  Record(data, size);
  return 0;
}
