// MIDI files from outside bytes: the plain or RMID wrapper, the parse of the
// header and every track, the reader as media with its block readers read
// in merged order, the editable copy, and the writer: whatever the reader
// takes, the writer writes as a file the reader takes again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "midi4/midiblockreader.h"
#include "midi4/midifile.h"
#include "platform/com/unknown.h"
#include "tarnk/media/fileio/mediaread.h"

namespace {

void ReadMerged(IKVMidiStream* s) {
  s->SetLoop(FALSE, nullptr, nullptr);
  s->Seek(0, KVMIDIREAD_ALL);
  LONGLONG last = -1;
  for (int i = 0; i < 512; ++i) {
    const tKVMIDIEVENT* e = nullptr;
    LONGLONG off = 0;
    if (s->ReadEvent(&e, &off, TRUE, KVMIDIREAD_ALL) != S_OK) break;
    const LONGLONG at = static_cast<LONGLONG>(e->time) + off;
    if (at < last) abort();  // the merge never goes back in time
    last = at;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t offset = 0;
  DWORD length = 0;
  if (FAILED(MidiFile_Locate(data, size, &offset, &length)) || length > size - offset) return 0;
  MidiFileData parsed;
  if (FAILED(MidiFile_Parse(data + offset, length, &parsed))) return 0;

  const std::u16string path = tarn_fuzz::WriteScratch("in.mid", data, size);
  PlatComPtr<IKvMediaFile> file;
  if (FAILED(MidiFile_Open(path.c_str(), file.put(), FALSE, FALSE))) abort();  // the parse took it
  LONG count = 0;
  file->GetStreamCount(&count);
  for (LONG i = 0; i < count && i < 4; ++i) {
    IUnknown* object = nullptr;
    if (FAILED(file->OpenStream(&object, KVMEDIATYPE_MIDI, i, 0, 0, nullptr))) abort();
    auto* s = static_cast<IKVMidiStream*>(object);
    ReadMerged(s);
    if (i == 0) {
      IKVMidiStream* copy = nullptr;
      if (FAILED(MidiStreamCreateFromReader(s, &copy))) abort();
      const std::u16string out = tarn_fuzz::WinPath(tarn_fuzz::ScratchPath("out.mid"));
      if (FAILED(MidiFile_SaveStream(copy, out.c_str(), KVMIDIWRITE_RMID, KVMIDISAVE_FORMAT1, -1, 0))) abort();
      copy->Release();
      PlatComPtr<IKvMediaFile> again;
      if (FAILED(MidiFile_Open(out.c_str(), again.put(), FALSE, TRUE))) abort();
    }
    s->Release();
  }
  return 0;
}
