// Port records of earlier files: the track's port and the audio
// configuration's soft-synth routing, by table; and a MIDI data list whose
// first chunk is a port record read through the older reader in a file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "project/payload_io.h"
#include "project/projfile.h"
#include "tarnk/core/files/streams.h"
#include "tests/tarn/project/projfile_fixture.h"

namespace {

// The services are plain function pointers without a context argument, so the fake outputs are
// kept in statics the callbacks can reach. TearDown resets them, or the next test would see these
// names.
std::vector<std::u16string>& MidiListsOutputs() {
  static std::vector<std::u16string> names;
  return names;
}
LONG& MidiListsEnabled() {
  static LONG n = 0;
  return n;
}
LONG MidiListsCountEnabled() { return MidiListsEnabled(); }
// Refuses an index outside the list, otherwise copies at most capacity - 1 characters and
// terminates the name. With a capacity of 4, "Port A" comes back as "Por". The capacity must be at
// least 1, as the terminator is written in any case.
BOOL MidiListsName(LONG index, LPWSTR name, DWORD capacity) {
  if (index < 0 || index >= static_cast<LONG>(MidiListsOutputs().size())) return FALSE;
  const std::u16string& n = MidiListsOutputs()[static_cast<size_t>(index)];
  DWORD i = 0;
  for (; i + 1 < capacity && i < n.size(); ++i) name[i] = n[i];
  name[i] = 0;
  return TRUE;
}

// u32 unused, u32 size, u32 type, then the port word or the 522-byte name.
std::vector<BYTE> MidiListsRecord(DWORD type, DWORD size, DWORD port, const std::u16string& name) {
  std::vector<BYTE> r(12, 0);
  Payload_Put32(r.data(), 0, 0xDEADBEEF);
  // The size is whatever the caller claims and need not match the bytes that follow. The table
  // uses this to claim 4 or 8 for a record that really carries its port.
  Payload_Put32(r.data(), 4, size);
  Payload_Put32(r.data(), 8, type);
  if (type == KVPROJFILE_PORTTYPE_SOFTSYNTH) {
    r.resize(16);
    Payload_Put32(r.data(), 12, port);
  } else {
    // The name field has its full length whatever the name, and the zero fill after the last
    // character ends it.
    r.resize(12 + KVPROJFILE_PORTNAMEBYTES, 0);
    for (size_t i = 0; i < name.size(); ++i) {
      r[12 + 2 * i] = static_cast<BYTE>(name[i]);
      r[13 + 2 * i] = static_cast<BYTE>(name[i] >> 8);
    }
  }
  return r;
}

class MidiListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    projfiletest::InstallFakes();
    // Starts from the set InstallFakes left, so the mixer and synthesizer fakes stay in place
    // while the two MIDI output callbacks are added.
    tKVPROJFILESERVICES s = ProjFile_Services();
    s.countEnabledMidiOutputs = MidiListsCountEnabled;
    s.getMidiOutputName = MidiListsName;
    ProjFile_SetServices(&s);
    project = Project_Create();
    track = projfiletest::AddTrack(project, KVSTREAM_MIDI, 0, nullptr);
  }
  void TearDown() override {
    // The project goes first, while the fakes its MIDI track was made with are still installed.
    Project_Destroy(project, 0);
    projfiletest::RemoveFakes();
    MidiListsOutputs().clear();
    MidiListsEnabled() = 0;
  }
  HRESULT Read(const std::vector<BYTE>& bytes) {
    // The stream is made over memory that must be writable and must outlive it. The private copy
    // meets both needs, since the stream is released before this method returns.
    std::vector<BYTE> copy = bytes;
    IStream* s = nullptr;
    if (FAILED(KvCreateStreamFromMemory(copy.data(), static_cast<DWORD>(copy.size()), static_cast<DWORD>(copy.size()),
                                        &s)))
      return E_FAIL;
    const HRESULT hr = ProjFile_ReadOldPortRecord(project, s, track);
    s->Release();
    return hr;
  }
  // The qualified call reads the port index with the base class's own method, even if the fake
  // overrides it.
  LONG Port() { return static_cast<CKvMidiTrack*>(midifake::Of(track))->CKvMidiTrack::PortIndex(); }
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
};

// Runs each record against its own setup. In the first row three enabled outputs and two synths
// exist, so the new synth gets port 3 + 2 = 5, the synth count becomes 3 and routing slot 2 takes
// 0x41. In the second the name is not found and a synth is added instead: port 0, count 1.
TEST_F(MidiListsTest, PortRecordsByTable) {
  const struct {
    const char* what;
    DWORD synths;
    LONG enabled;
    std::vector<std::u16string> outputs;
    std::vector<BYTE> record;
    HRESULT result;
    LONG port;           // -1: unchanged
    DWORD synthsAfter;
    LONG routingAt;      // index of softSynthRouting checked, -1 none
    LONG routing;
  } cases[] = {
      {"soft synth after two synths and three outputs", 2, 3, {}, MidiListsRecord(3, 12, 0x41, u""), S_OK, 5, 3, 2,
       0x41},
      {"output not installed, nothing enabled, no synth", 0, 0, {u"Other"}, MidiListsRecord(0, 600, 0, u"Gone"), S_OK, 0,
       1, -1, 0},
      {"output found by its exact name", 1, 2, {u"Port A", u"Port B"}, MidiListsRecord(0, 600, 0, u"Port B"), S_OK, 1, 1,
       -1, 0},
      {"the name compares with case", 1, 2, {u"port b", u"Port B"}, MidiListsRecord(0, 600, 0, u"Port B"), S_OK, 1, 1,
       -1, 0},
      {"a synth index past the routing table is refused", 32, 0, {}, MidiListsRecord(3, 12, 7, u""), KVERR_FILEREAD, -1,
       32, -1, 0},
      {"size covering only the type: no effect", 2, 3, {}, MidiListsRecord(3, 4, 9, u""), S_OK, -1, 2, 2, 0},
      {"size covering type and port: no effect", 2, 3, {}, MidiListsRecord(3, 8, 9, u""), S_OK, -1, 2, 2, 0},
      {"short record", 0, 0, {}, std::vector<BYTE>(10, 0), KVERR_FILEREAD, -1, 0, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All rows share one project and track, so count, routing, outputs and port are set afresh for
    // each.
    project->audioConfig.props.busCounts[2] = c.synths;
    std::memset(project->audioConfig.synthPorts, 0, sizeof project->audioConfig.synthPorts);
    MidiListsEnabled() = c.enabled;
    MidiListsOutputs() = c.outputs;
    // Port -1 is the starting value that rows with no effect expect to find unchanged.
    MidiTrack_RenumberPort(track->midi, -1);
    EXPECT_EQ(Read(c.record), c.result);
    EXPECT_EQ(Port(), c.port);
    EXPECT_EQ(project->audioConfig.props.busCounts[2], c.synthsAfter);
    if (c.routingAt >= 0) {
      EXPECT_EQ(project->audioConfig.synthPorts[c.routingAt], c.routing);
    }
  }
}

// A MIDI track list in a file: first a port record, so the whole list goes
// to the older reader, which also passes over a data chunk in it.
TEST_F(MidiListsTest, ADataListOpeningWithAPortRecordIsReadByTheOlderReader) {
  // Builds a chunk of a 16-byte id, a 64-bit size and the body padded to eight bytes. The size
  // counts header and padding: the body {1, 2} gives 24 + 8 = 32, and the 16-byte port record
  // gives 40.
  auto chunk = [](const GUID& id, const std::vector<BYTE>& body) {
    std::string c(24, '\0');
    std::memcpy(&c[0], &id, 16);
    std::string b(body.begin(), body.end());
    b.resize((b.size() + 7) & ~size_t{7}, '\0');
    const ULONGLONG size = 24 + b.size();
    std::memcpy(&c[16], &size, 8);
    return c + b;
  };
  const std::vector<BYTE> record = MidiListsRecord(3, 12, 0x55, u"");
  std::string type(16, '\0');
  std::memcpy(&type[0], &ProjFile_Id(kPfMidiTrackList), 16);
  const std::string members = chunk(g_projFilePortRecordId, record) + chunk(ProjFile_Id(kPfMidiTrackObject), {1, 2});
  // The list: header, list type, members.
  std::string all(24, '\0');
  std::memcpy(&all[0], &KVGUID_RIFF64_LIST, 16);
  // The list's size covers its own header, the type and both members: 24 + 16 + 40 + 32 = 112.
  const ULONGLONG size = 24 + 16 + members.size();
  std::memcpy(&all[16], &size, 8);
  all += type + members;

  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("list.bin"), all));
  HANDLE f = CreateFileW(dir.winPath("list.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, f);
  ULONGLONG left = all.size();
  tKVPFMEMBER m{};
  ASSERT_EQ(ProjFile_NextMember(f, &left, &m), S_OK);
  project->audioConfig.props.busCounts[2] = 1;
  MidiListsEnabled() = 2;
  // The list body begins with its 16-byte type, which is not part of the members, so the reader
  // gets the remaining length.
  EXPECT_EQ(ProjFile_ReadMidiDataList(project, f, &stream, track, m.body - 16), S_OK);
  // Two enabled outputs and one synth put the new synth at port 2 + 1 = 3, and its routing goes
  // into slot 1.
  EXPECT_EQ(Port(), 3);
  EXPECT_EQ(project->audioConfig.synthPorts[1], 0x55);
  EXPECT_TRUE(midifake::Of(track)->state.empty());  // the data chunk was passed over
  // The list is no longer in step with its size: damaged.
  riff64_RestoreLocation(f, m.start + 16);
  // Claims a length of 0 although the position is back before the port record, so the first record
  // already runs past the list.
  EXPECT_EQ(ProjFile_ReadOldPortList(project, f, &stream, track, 0), KVERR_FILEREAD);
  ChunkStream_Destruct(&stream);
  CloseHandle(f);
}

}  // namespace
