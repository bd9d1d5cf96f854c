// Port records of earlier project files: a MIDI track's output named by a
// soft-synth routing word or an output name, read from a stream. The first
// byte sets up the configuration the record lands in (soft synths so far,
// enabled outputs); the rest is the record.
#include <cstdint>
#include <vector>

#include "project/project.h"
#include "project/projfile.h"
#include "tarnk/core/files/streams.h"
#include "tests/tarn/project/midi_fake.h"

namespace {

LONG g_portFuzzEnabled = 0;
LONG PortFuzzEnabled() { return g_portFuzzEnabled; }
BOOL PortFuzzName(LONG index, LPWSTR name, DWORD capacity) {
  if (index < 0 || index >= 3 || capacity < 2) return FALSE;
  name[0] = static_cast<WCHAR>(u'A' + index);
  name[1] = 0;
  return TRUE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size) return 0;
  static tKVPROJECT* project = [] {
    midifake::Install();
    tKVPROJFILESERVICES s{};
    s.countEnabledMidiOutputs = PortFuzzEnabled;
    s.getMidiOutputName = PortFuzzName;
    ProjFile_SetServices(&s);
    return Project_Create();
  }();
  static tKVTRACK* track = [] {
    tKVTRACK* t = nullptr;
    if (FAILED(Track_Create(project, &t, KVSTREAM_MIDI)) || FAILED(Track_Setup(project, t, FALSE))) return t;
    Track_InitMidi(project, t, 1);
    return t;
  }();
  if (!project || !track || !track->midi) return 0;
  project->audioConfig.props.busCounts[2] = data[0] & 0x3F;
  g_portFuzzEnabled = data[0] >> 6;
  std::vector<uint8_t> bytes(data + 1, data + size);
  IStream* stream = nullptr;
  if (FAILED(KvCreateStreamFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()), static_cast<DWORD>(bytes.size()),
                                      &stream)))
    return 0;
  ProjFile_ReadOldPortRecord(project, stream, track);
  stream->Release();
  return 0;
}
