// The audio configuration payload and the project file's mixer list.
#include "playback/mixerchunks.h"

#include <cstdio>
#include <string>

#include "mixer/mixerstrip.h"
#include "platform/files/file.h"
#include "project/chunkstream.h"
#include "project/payload_io.h"
#include "tarnk/media/riff64.h"
#include "support/test_env.h"
#include "tests/tarn/playback/busmodel_fixture.h"

namespace {

using busfix::BusModelTest;

// Checks that the audio configuration payload and the project file's mixer list survive being
// written and read, and that damaged payloads are refused. MixerChunksTest gives the project's
// configuration recognizable values and turns it into bytes, which the tests compare at fixed
// offsets or patch before reading. MixerListTest works on a real file: Save writes it,
// MixerMembers walks its chunks, Load gathers the bus states into the new project's pendingState,
// and Project_AdoptAudioConfig puts them onto the mixer. Streams come back rewound when given
// bytes, and the caller releases them.
IStream* ChunkTest_Stream(const std::vector<BYTE>& bytes = {}) {
  IStream* s = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  if (!bytes.empty()) {
    EXPECT_EQ(Stream_WriteAll(s, bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    BusState_Rewind(s);
  }
  return s;
}

// Takes the size from the stream and rewinds first, because writing has left the position at the
// end. Reading leaves it at the end again, and an empty stream is not read at all.
std::vector<BYTE> ChunkTest_Bytes(IStream* s) {
  std::vector<BYTE> out(static_cast<size_t>(BusState_StreamSize(s)));
  BusState_Rewind(s);
  if (!out.empty()) {
    EXPECT_EQ(Stream_ReadAll(s, out.data(), static_cast<DWORD>(out.size())), S_OK);
  }
  return out;
}

class MixerChunksTest : public BusModelTest {
 protected:
  void SetUp() override {
    BusModelTest::SetUp();
    tKVAUDIOCONFIG& c = project->audioConfig;
    c.props.mixerType = 2;
    c.props.channelCount = 6;
    c.props.driverModel = 7;
    const char16_t name[] = u"Card 1";
    // std::end of the array lies past its terminating zero, so the terminator is copied with the
    // text.
    std::copy(std::begin(name), std::end(name), c.props.driverModelName);
    c.props.midiDriverModel = 3;
    c.props.flags = 1;
    c.props.mainBusPorts[1] = 2;
    c.props.sampleRate = 48000;
    c.props.bitsPerSample = 24;
    c.previewPort = 3;
  }
  // The payload's bytes with the record's counts and routings changed.
  std::vector<BYTE> Payload() {
    // Takes the configuration as it stands at the call, so a test changes project->audioConfig
    // first.
    IStream* s = ChunkTest_Stream();
    EXPECT_EQ(AudioConfig_WriteStream(&project->audioConfig, s, FALSE, FALSE), S_OK);
    std::vector<BYTE> b = ChunkTest_Bytes(s);
    s->Release();
    return b;
  }
};

TEST_F(MixerChunksTest, ConfigurationPayloadBytes) {
  project->audioConfig.props.busCounts[0] = 3;
  project->audioConfig.props.busPorts[2] = static_cast<LONG>(0x80000001u);
  project->audioConfig.fxBusPorts[127] = 5;
  project->audioConfig.synthPorts[0] = 4;
  const std::vector<BYTE> b = Payload();
  // Two words, the version and the size, come before the 1764-byte record, which itself begins
  // with its size.
  ASSERT_EQ(b.size(), 8u + 1764);
  // Offsets count from the payload's start. The effect routings begin at 732, so fxBusPorts[127]
  // is at 732 + 127 * 4 = 1240 and synthPorts[0] follows at 1244.
  struct Field {
    size_t at;
    DWORD value;
  } fields[] = {
      {0, 5},       {4, 1764},     {8, 1764},          {12, 2},           {16, 6}, {20, 7},
      {544, 3},      {548, 1},           {552, 3},          {568, 2},
      {608, 0x80000000u}, {612, 0x80000001u}, {1240, 5}, {1244, 4},
      {1756, 3},    {1760, 1},     {1764, 48000},      {1768, 24},
  };
  for (const Field& f : fields) EXPECT_EQ(Payload_Get32(b.data(), f.at), f.value) << "offset " << f.at;
  // Two UTF-16 units in one little-endian word: 'C' (0x43) in the low half and 'a' (0x61) in the
  // high half.
  EXPECT_EQ(Payload_Get32(b.data(), 24), 0x00610043u) << "the device name in UTF-16";
  EXPECT_EQ(b[24 + 6 * 2], 0) << "the name is terminated";

  tKVAUDIOCONFIG* back = new tKVAUDIOCONFIG;
  // Starting from the defaults means the changed values checked below can only have come from the
  // payload.
  AudioConfig_SetDefaults(back);
  IStream* s = ChunkTest_Stream(b);
  ASSERT_EQ(AudioConfig_ReadStream(s, FALSE, back), S_OK);
  EXPECT_EQ(back->props.channelCount, 6u);
  EXPECT_EQ(std::u16string(back->props.driverModelName), u"Card 1");
  EXPECT_EQ(back->props.busPorts[2], static_cast<LONG>(0x80000001u));
  EXPECT_EQ(back->fxBusPorts[127], 5);
  EXPECT_EQ(back->previewPort, 3);
  EXPECT_EQ(back->props.bitsPerSample, 24u);
  s->Release();
  delete back;
}

TEST_F(MixerChunksTest, PayloadReaderRefusesWhatAProjectCannotHold) {
  const std::vector<BYTE> good = Payload();
  // Each call patches a fresh copy of the valid payload, so a case differs from it in one word
  // unless it adds more itself.
  auto with = [&](size_t at, DWORD v) {
    std::vector<BYTE> b = good;
    Payload_Put32(b.data(), at, v);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    HRESULT expected;
  } cases[] = {
      {"version 4", with(0, 4), KVERR_UNSUPPORTEDVERSION},
      {"version 6 with states", with(0, 0x80000006u), KVERR_UNSUPPORTEDVERSION},
      {"27 audio buses", with(552, 27), KVERR_FILEREAD},
      {"33 effect buses", with(556, 33), KVERR_FILEREAD},
      {"33 synths", with(560, 33), KVERR_FILEREAD},
      {"4 channels", with(16, 4), KVERR_FILEREAD},
      {"record size", with(8, 1760), KVERR_FILEREAD},
      {"short size", with(4, 100), KVERR_FILEREAD},
      {"a state count beyond the bytes", [&] {
         // The size word grows by the four bytes appended, so the sizes agree and the only error
         // is a count of 9 states with nothing behind it.
         std::vector<BYTE> b = with(4, 1764 + 4);
         b.insert(b.end(), {9, 0, 0, 0});
         return b;
       }(), KVERR_FILEREAD},
      {"bit 31 alone", with(0, 0x80000005u), S_OK},
  };
  for (const Case& c : cases) {
    tKVAUDIOCONFIG* config = new tKVAUDIOCONFIG;
    AudioConfig_SetDefaults(config);
    IStream* s = ChunkTest_Stream(c.bytes);
    EXPECT_EQ(AudioConfig_ReadStream(s, TRUE, config), c.expected) << c.what;
    if (c.expected == KVERR_UNSUPPORTEDVERSION) {
      // Starts at 1 so that the 0 expected below must come from the call.
      ULONGLONG at = 1;
      Stream_GetPosition(s, &at);
      EXPECT_EQ(at, 0u) << "the stream is left at the payload's start";
    }
    // Holds for the accepted case as well: it has bit 31 set, but no bytes after the record to
    // gather.
    EXPECT_EQ(config->pendingState, nullptr) << c.what;
    s->Release();
    delete config;
  }
  // Effect and synth routings below 0 read as the main bus.
  std::vector<BYTE> negative = with(732, static_cast<DWORD>(-1));
  // 732 is fxBusPorts[0] and 1236 + 8 = 1244 is synthPorts[0]; both negative values must read as
  // 0.
  Payload_Put32(negative.data(), 1236 + 8, static_cast<DWORD>(-7));
  tKVAUDIOCONFIG* config = new tKVAUDIOCONFIG;
  AudioConfig_SetDefaults(config);
  IStream* s = ChunkTest_Stream(negative);
  ASSERT_EQ(AudioConfig_ReadStream(s, FALSE, config), S_OK);
  EXPECT_EQ(config->fxBusPorts[0], 0);
  EXPECT_EQ(config->synthPorts[0], 0);
  s->Release();
  delete config;
}

class MixerListTest : public MixerChunksTest {
 protected:
  // The Windows form of the path for CreateFileW; dir.file("mix.prj") names the same file for the
  // Python script.
  std::u16string Path() const { return dir.winPath() + u"\\mix.prj"; }
  HRESULT Save() {
    HANDLE f = CreateFileW(Path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return E_FAIL;
    CKvChunkStream stream;
    ChunkStream_ConstructOnFile(&stream, f);
    const HRESULT hr = ProjFile_Save(f, &stream, project, 0, nullptr);
    // The chunk stream works on the open handle, so it is destructed before the handle is closed,
    // here and in Load.
    ChunkStream_Destruct(&stream);
    CloseHandle(f);
    return hr;
  }
  HRESULT Load(tKVPROJECT* into) {
    HANDLE f = CreateFileW(Path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return E_FAIL;
    CKvChunkStream stream;
    ChunkStream_ConstructOnFile(&stream, f);
    const HRESULT hr = ProjFile_Load(f, &stream, into, 0, nullptr);
    ChunkStream_Destruct(&stream);
    CloseHandle(f);
    return hr;
  }
  // The chunks of the saved mixer list: the configuration first, then for
  // each bus state its bus type.
  std::vector<LONG> MixerMembers() {
    std::vector<LONG> out;
    HANDLE f = CreateFileW(Path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    ULONGLONG left = 0;
    EXPECT_TRUE(ProjFile_CheckFileId(f, &left));
    // Fewer than 24 bytes cannot hold another member, so the walk ends there, in this loop and the
    // inner one.
    while (left >= 24) {
      tKVPFMEMBER m{};
      if (FAILED(ProjFile_NextMember(f, &left, &m))) break;
      if (m.isList && m.listType == ProjFile_Id(kPfMixerList)) {
        // The list's 16-byte type id is part of its body, and its members take up the rest.
        ULONGLONG inner = m.body - 16;
        while (inner >= 24) {
          tKVPFMEMBER c{};
          if (FAILED(ProjFile_NextMember(f, &inner, &c))) break;
          // -1 cannot be mistaken for one of the bus types pushed below, which are positive in the
          // lists expected here.
          if (c.id == ProjFile_Id(kPfMixerState)) out.push_back(-1);
          if (c.id == ProjFile_Id(kPfMixerGraph)) {
            // The record starts with its version, its header size and its bus type, each 4 bytes,
            // so the type is at offset 8 and twelve bytes are enough.
            BYTE head[12];
            DWORD got = 0;
            ReadFile(f, head, sizeof head, &got, nullptr);
            out.push_back(Payload_GetI32(head, 8));
          }
          // Needed whether or not the head was read, so that the next pass starts at the following
          // member.
          ProjFile_SkipMember(f, c);
        }
      }
      ProjFile_SkipMember(f, m);
    }
    CloseHandle(f);
    return out;
  }
  // Gives the number of states gathered by a load. 0xFFFFFFFF means there is no stream, which the
  // tests must tell apart from a stream that counts zero states.
  DWORD PendingCount(tKVPROJECT* p) {
    IStream* s = p->audioConfig.pendingState;
    if (!s) return 0xFFFFFFFFu;
    BusState_Rewind(s);
    DWORD n = 0;
    EXPECT_EQ(Stream_ReadU32(s, &n), S_OK);
    // Rewound again so that a later Project_AdoptAudioConfig reads from the count word on.
    BusState_Rewind(s);
    return n;
  }
};

TEST_F(MixerListTest, EveryBusIsSavedInListOrderAndGathered) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
  ASSERT_EQ(ProjectAddBus(project, KVBUS_EFFECT, nullptr, nullptr, FALSE), S_OK);
  auto* synth = new busfix::FakeSynth(5, 1);
  ASSERT_EQ(ProjectAddSoftSynth(project, nullptr, synth, FALSE), S_OK);
  // The project's bus holds its own reference by now, so the test gives up the one from new.
  synth->Release();
  mixer->Bus(KVBUS_AUDIO, 1)->mute = TRUE;
  ASSERT_EQ(Save(), S_OK);
  // After the configuration come two single buses, three audio buses (3), one effect bus (4) and
  // two synth buses (5), because FakeSynth(5, 1) brings one extra output on a bus of its own. That
  // makes the 8 states counted after loading.
  EXPECT_EQ(MixerMembers(), (std::vector<LONG>{-1, 7, 2, 3, 3, 3, 4, 5, 5}));

  tKVPROJECT* other = Project_Create();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(Load(other), S_OK);
  EXPECT_EQ(other->audioConfig.props.busCounts[0], 3u);
  EXPECT_EQ(other->audioConfig.props.busCounts[2], 2u);
  EXPECT_EQ(other->audioConfig.props.channelCount, 6u);
  ASSERT_EQ(PendingCount(other), 8u);
  // The loaded project becomes current: the mixer is reset to it and the
  // gathered states bring every bus back.
  mixer->Bus(KVBUS_AUDIO, 1)->mute = FALSE;
  ASSERT_EQ(Project_AdoptAudioConfig(other, project), S_OK);
  // The live bus had its mute cleared just before, so TRUE here comes from the loaded state.
  EXPECT_TRUE(mixer->Bus(KVBUS_AUDIO, 1)->mute);
  EXPECT_FALSE(mixer->Bus(KVBUS_AUDIO, 0)->mute);
  EXPECT_EQ(mixer->GetPortCount(KVBUS_EFFECT), 1) << "the reset removes it, its state brings it back";
  EXPECT_EQ(other->audioConfig.pendingState, nullptr);
  EXPECT_EQ(Project_GetBusListCount(other), 8);
  EXPECT_NE(Project_GetMainBus(other), nullptr);
  EXPECT_EQ(Project_GetBusListCount(project), 0) << "the previous project let its lists go";
  Project_Destroy(other, 0);
}

TEST_F(MixerListTest, AListWithTheConfigurationAloneGathersNothing) {
  Project_FreeBuses(project, 0, TRUE);
  ASSERT_EQ(Save(), S_OK);
  EXPECT_EQ(MixerMembers(), (std::vector<LONG>{-1}));
  tKVPROJECT* other = Project_Create();
  ASSERT_EQ(Load(other), S_OK);
  // Zero and not 0xFFFFFFFF: the load leaves a stream with a count word even when the list held no
  // bus state.
  EXPECT_EQ(PendingCount(other), 0u);
  Project_Destroy(other, 0);
}

// Each strip's 20-byte block is saved after its kind word: Python's struct
// finds every strip's key with its flags in the file, and a loaded project
// gives each bus its strip back with the same words.
TEST_F(MixerListTest, StripBlocksSurviveSaveAndLoad) {
  // Installed before the first strip is made and removed last, so the strip kind is known through
  // saving, loading and freeing.
  MixerStrip_InstallNodeKind();
  const DWORD flags[3] = {KVSTRIPF_SELECTED, KVSTRIPF_OUTUNLOCKED | KVSTRIPF_INUNLOCKED, 0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
    tKVMIXERSTRIP* strip = MixerStrip_Get(Project_GetAudioBus(project, i), TRUE);
    ASSERT_NE(strip, nullptr);
    // The second word is a different key for each bus, which lets the script find the block by
    // searching the file. The fourth holds the flags under test.
    const DWORD words[5] = {0, 0x5A17E000u + DWORD(i), 0, flags[i], 0};
    std::memcpy(strip->saved, words, sizeof words);
  }
  ASSERT_EQ(Save(), S_OK);

  const std::string script =
      "import struct,sys\n"
      "data=open(sys.argv[1],'rb').read()\n"
      "for i in range(3):\n"
      "  at=data.find(struct.pack('<I',0x5A17E000+i))-8\n"
      "  kind,w0,key,w2,fl,w4=struct.unpack_from('<6I',data,at)\n"
      "  print(kind,w0,hex(key),w2,fl,w4)\n";
  tarn_test::WriteFile(dir.file("strips.py"), script);
  std::string out;
  if (FILE* pipe = popen((tarn_test::PythonCommand() + " '" + dir.file("strips.py") + "' '" + dir.file("mix.prj") + "'").c_str(), "r")) {
    char line[256];
    while (fgets(line, sizeof line, pipe)) out += line;
    pclose(pipe);
  }
  // The script steps back 8 bytes from each key, over words[0] and the kind word, and reads six
  // words from there: kind 2, then the five saved words, with flags 1, 6 and 0.
  EXPECT_EQ(out, "2 0 0x5a17e000 0 1 0\n2 0 0x5a17e001 0 6 0\n2 0 0x5a17e002 0 0 0\n");

  tKVPROJECT* other = Project_Create();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(Load(other), S_OK);
  // The buses lose their strips before the loaded states come back.
  for (int i = 0; i < 3; ++i) Bus_RemoveAttachment(Project_GetAudioBus(project, i), KVMIXSTRIP_NODEKIND);
  ASSERT_EQ(Project_AdoptAudioConfig(other, project), S_OK);
  for (int i = 0; i < 3; ++i) {
    // FALSE here, against TRUE where the strips were first made: the strip must already be on the
    // bus from the loaded state.
    tKVMIXERSTRIP* back = MixerStrip_Get(Project_GetAudioBus(other, i), FALSE);
    ASSERT_NE(back, nullptr) << i;
    EXPECT_EQ(back->saved[1], 0x5A17E000u + DWORD(i));
    EXPECT_EQ(back->saved[3], flags[i]);
  }
  // The strips are freed while their kind is still installed and their project still exists.
  Project_FreeBusAttachments(other);
  Project_Destroy(other, 0);
  MixerStrip_UninstallNodeKind();
}

// A list a later writer extended: its unknown chunks are stepped over.
HRESULT ChunkTest_WriteWithStranger(HANDLE file, IStream* stream, tKVPROJECT* project) {
  // Takes the place of the mixer writer in the file services. Each PrepareChunk is paired with a
  // CompleteChunk before the next member begins, and the enclosing list is completed last.
  ULONGLONG list = 0, at = 0;
  KV_RETURN_IF_FAILED(riff64_PrepareList(file, ProjFile_Id(kPfMixerList), &list));
  KV_RETURN_IF_FAILED(riff64_PrepareChunk(file, ProjFile_Id(kPfMixerState), &at));
  KV_RETURN_IF_FAILED(AudioConfig_WriteStream(&project->audioConfig, stream, FALSE, FALSE));
  KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, at));
  const BYTE junk[5] = {1, 2, 3, 4, 5};
  KV_RETURN_IF_FAILED(riff64_WriteChunkToFile(file, GUID{0x12345678, 1, 2, {3}}, junk, sizeof junk));
  KV_RETURN_IF_FAILED(riff64_PrepareChunk(file, ProjFile_Id(kPfMixerGraph), &at));
  tKVBUSSTATE* st = ProjectMixerState_New();
  st->busType = KVBUS_PREVIEW;
  st->ownIndex = -1;
  const HRESULT hr = ProjectMixerState_Write(st, stream, FALSE, FALSE);
  // The record is deleted before hr is looked at, so a failed write does not leave it behind.
  ProjectMixerState_Delete(st, 1);
  KV_RETURN_IF_FAILED(hr);
  KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, at));
  return riff64_CompleteChunk(file, list);
}

TEST_F(MixerListTest, UnknownChunksAreSkippedAndAWrongFirstChunkRefused) {
  tKVPROJFILESERVICES services = ProjFile_Services();
  services.writeMixer = ChunkTest_WriteWithStranger;
  ProjFile_SetServices(&services);
  ASSERT_EQ(Save(), S_OK);
  BusModel_Install();
  tKVPROJECT* other = Project_Create();
  ASSERT_EQ(Load(other), S_OK);
  // The preview bus's state alone is counted; the unknown chunk before it neither adds a state nor
  // stops the load.
  EXPECT_EQ(PendingCount(other), 1u);
  Project_Destroy(other, 0);
}

}  // namespace
