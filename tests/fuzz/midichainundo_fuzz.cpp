// A MIDI track's plug-ins as the undo journal keeps them, read back from
// changed bytes: counts, state lengths and names are held to what the
// bytes hold, and a damaged list leaves the track's plug-ins as they were.
// What was read is written again and read once more.
#include <cstdint>
#include <vector>

#include "midi4/miditrack_factory.h"
#include "platform/com/stream.h"
#include "project/payloads.h"
#include "project/project.h"
#include "project/tracklist.h"
#include "tarnk/core/files/streams.h"
#include "tracks/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tKVPROJECT* project = [] {
    MidiTrack_InstallFactory();
    return Project_Create();
  }();
  static tKVTRACK* track = [] {
    tKVTRACK* t = nullptr;
    if (!project || FAILED(Project_CreateTrackAt(&t, project, KVSTREAM_MIDI, -1, u"Keys"))) return t;
    Track_InitMidi(project, t, 0);
    return t;
  }();
  if (!track || !track->midi) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  IStream* stream = nullptr;
  if (FAILED(KvCreateStreamFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()), static_cast<DWORD>(bytes.size()),
                                      &stream)))
    return 0;
  const HRESULT read = Track_LoadMidiPlugins(stream, track);
  stream->Release();
  if (FAILED(read)) return 0;
  IStream* again = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &again))) return 0;
  if (SUCCEEDED(Track_PersistMidiPlugins(track, again))) {
    again->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    Track_LoadMidiPlugins(again, track);
  }
  again->Release();
  return 0;
}
