// The DLS synthesizer on the music object's software synthesizer: voice
// sets (the General MIDI set here is a small sine DLS file the test
// writes), the device's rendering, pitch and state, and the driver.
#include <gtest/gtest.h>

#include <cstdio>

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/win32.h"
#include "platform/registry/registry_store.h"
#include "softsynths/dlssynth/dlsdevice.h"
#include "softsynths/dlssynth/dlsdriver.h"
#include "softsynths/dlssynth/keyboard.h"
#include "softsynths/dlssynth/voicesets.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "tests/softsynths/dlssynth/sinedls.h"

namespace {

using kvdls::CKvDLSDevice;
using kvdls::CKvDLSDriver;

// The buses in this file are opened at this rate as mono float, so one frame is one float and
// sample counts equal frame counts.
constexpr DWORD kDlsTestRate = 44100;
constexpr DWORD kDlsTestBlock = 512;

// The engine's side of the port callback: packs the notes due in each
// block and counts the blocks.
struct DlsTestEngine {
  struct Note {
    int64_t at;  // 100 ns
    DWORD message;
  };
  std::vector<Note> notes;
  // Where the next fill starts, in the same unit as a note's time. It moves on by each block's
  // duration and is never reset, so every play needs a fresh engine.
  int64_t clock = 0;
  int fills = 0;
  // Makes the callback refuse fills, to test how the device renders when its source fails.
  bool fail = false;

  // The context is the engine's address, given to Open as a DWORD_PTR, so the engine must outlive
  // the time the device is open.
  static HRESULT Callback(IKvMIDIOutPort*, DWORD message, DWORD_PTR context, void* buffer, int64_t duration,
                          DWORD_PTR) {
    auto* self = reinterpret_cast<DlsTestEngine*>(context);
    if (message != KVSYNTH_MSG_FILL) return S_OK;
    // This comes before the count and the clock, so a refused fill changes neither.
    if (self->fail) return E_FAIL;
    ++self->fills;
    auto* events = static_cast<IKvMIDIEventBuffer*>(buffer);
    int64_t start = 0;
    events->GetStartTime(&start);
    // The window includes its start and excludes its end, so a note goes out in exactly one fill.
    // With the clock at 0 and a duration of 1000, a note at 999 is packed now and one at 1000 in
    // the next fill. Notes at the same time go out in list order.
    for (const Note& n : self->notes)
      if (n.at >= self->clock && n.at < self->clock + duration) events->PackShortMessage(n.at, n.message, 0);
    self->clock += duration;
    return S_OK;
  }
};

// Gives each test its own folder with a registry and two voice sets: gm.dls, the General MIDI
// collection, has programs 0 and 1, and one.dls has just program 1. That overlap is what the merge
// test relies on.
class DlsSynthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Plat_RegistrySetFolder(dir_.file("registry").c_str());
    ASSERT_TRUE(dls_test::WriteSineDls(dir_.file("gm.dls"), {{0, 0, 100, "A440"}, {1, 0, 50, "A880"}}));
    ASSERT_TRUE(dls_test::WriteSineDls(dir_.file("one.dls"), {{1, 0, 200, "A220"}}));
    // This has to be set before a driver is made, because the driver already holds the General
    // MIDI set once it is initialized.
    Plat_SetGMCollectionPath(dir_.winPath("gm.dls").c_str());
    ASSERT_EQ(KvMetric_Open(&parent_, u"DlsSynthTest", 1, u"Soft Synths"), S_OK);
  }
  // The drivers and devices are locals of the test bodies, so they are gone before the parent key
  // is closed and COM shuts down.
  void TearDown() override {
    Plat_SetGMCollectionPath(nullptr);
    if (parent_) KvMetric_Close(parent_);
    CoUninitialize();
  }

  // Makes an initialized driver that keeps its settings under the test's parent key. The returned
  // pointer holds the reference that remains, so a test can end the driver by clearing it and make
  // another over the same key.
  PlatComPtr<IKvSoftSynthClass> MakeDriver() {
    PlatComPtr<IKvSoftSynthDriver> driver;
    EXPECT_EQ(kvsynth::CreateDriverClass<CKvDLSDriver>(driver.put()), S_OK);
    PlatComPtr<IKvSoftSynthClass> cls;
    driver->QueryInterface(IID_IKvSoftSynthClass, cls.putVoid());
    EXPECT_EQ(cls->Initialize(reinterpret_cast<DWORD_PTR>(parent_), nullptr), S_OK);
    return cls;
  }
  // The cast is unchecked: it is valid because the class objects here come from MakeDriver.
  static CKvDLSDriver* Dls(IKvSoftSynthClass* cls) { return static_cast<CKvDLSDriver*>(cls); }

  // Opens the driver's device 0 by handing back the description the driver gave. The name in it
  // was allocated for the caller, so it is freed after OpenDevice has read it.
  PlatComPtr<IKvSoftSynthDevice> OpenDevice(IKvSoftSynthClass* cls) {
    tKVSYNTHDEVICEINFO info{};
    info.mask = KVSYNTH_STR_NAME;
    EXPECT_EQ(cls->GetDeviceInfo(0, &info), S_OK);
    PlatComPtr<IKvSoftSynthDevice> device;
    EXPECT_EQ(cls->OpenDevice(&info, device.putVoid()), S_OK);
    KvDeviceInfo_FreeStrings(&info);
    return device;
  }

  // Renders `seconds` of the device's sequenced play of `engine`'s notes
  // (mono, float) in blocks.
  std::vector<float> Play(IKvSoftSynthDevice* device, DlsTestEngine* engine, double seconds) {
    // One 32-bit float per frame gives 4 bytes per frame and 176,400 bytes per second.
    WAVEFORMATEX format{WAVE_FORMAT_IEEE_FLOAT, 1, kDlsTestRate, kDlsTestRate * 4, 4, 32, 0};
    EXPECT_EQ(device->PrepareAudio(&format, kDlsTestBlock), S_OK);
    EXPECT_EQ(device->Open(0, 0, &DlsTestEngine::Callback, reinterpret_cast<DWORD_PTR>(engine), 0), S_OK);
    EXPECT_EQ(device->StartAt(0), S_OK);
    std::vector<float> out;
    // The loop renders whole blocks until this count is reached, so the result can be longer: 0.4
    // s is 17,640 frames, which takes 35 blocks or 17,920 frames.
    const size_t total = static_cast<size_t>(seconds * kDlsTestRate);
    std::vector<float> block(kDlsTestBlock);
    while (out.size() < total) {
      // The start position is the number of frames rendered so far, which keeps the blocks
      // contiguous.
      const LONG got = device->Render(block.data(), static_cast<int64_t>(out.size()), kDlsTestBlock, nullptr);
      EXPECT_EQ(got, static_cast<LONG>(kDlsTestBlock));
      // The expectation above records a failure but does not stop the loop. Without this break, a
      // device that renders nothing would keep it running forever.
      if (got <= 0) break;
      out.insert(out.end(), block.begin(), block.begin() + got);
    }
    // Taking the device all the way down lets a test call Play again on the same device, and makes
    // the second call a real reconnection.
    device->Stop();
    device->Close();
    device->UnprepareAudio();
    return out;
  }

  tarn_test::TempDir dir_;
  HKVMETRIC parent_ = nullptr;
};

TEST(DlsKeyboardTable, AccidentalsAndChords) {
  struct {
    DWORD note;
    BOOL black;
  } notes[] = {{60, 0}, {61, 1}, {64, 0}, {66, 1}, {70, 1}, {71, 0}, {127, 0}};
  for (const auto& n : notes) EXPECT_EQ(IsAccidental(n.note), n.black) << n.note;
  // An index past the table falls back to entry 0 instead of reading beyond the end.
  EXPECT_EQ(GetChordKeys(42), GetChordKeys(0));
  // Lists end with -1, so the first chord is a single key.
  EXPECT_EQ(GetChordKeys(0)[1], -1);
  const LONG* ninth = GetChordKeys(8);
  // The entries are semitones above the root. Six values are compared so that the terminator is
  // checked along with the five notes; 14 is an octave plus a whole tone.
  EXPECT_EQ(std::vector<LONG>(ninth, ninth + 6), (std::vector<LONG>{0, 4, 7, 11, 14, -1}));
  EXPECT_EQ(GetChordKeys(10)[1], 12);
}

TEST_F(DlsSynthTest, GmCollectionLoadsOnceAndIsTheDefault) {
  auto cls = MakeDriver();
  kvdls::CKvVoiceSetManager* sets = Dls(cls.get())->VoiceSets();
  ASSERT_NE(sets, nullptr);
  // The set is there before the test adds anything, so the driver loaded it while being
  // initialized.
  EXPECT_EQ(sets->Count(), 1u);
  tKVVOICESETINFO info{};
  info.size = sizeof info;
  // Index -1 asks for the default set.
  ASSERT_EQ(sets->GetVoiceSet(-1, &info), S_OK);
  EXPECT_TRUE(info.guid == GUID_DefaultGMCollection);
  EXPECT_EQ(info.isDefault, 1u);
  EXPECT_EQ(info.instruments, 2u);
  // Adding it again answers the loaded set.
  tKVVOICESETINFO again = kvdls::GmVoiceSet();
  EXPECT_EQ(sets->AddVoiceSet(&again), S_OK);
  EXPECT_EQ(sets->Count(), 1u);
  // Comparing the pointers shows that no second copy of the collection was loaded.
  EXPECT_EQ(again.collection, info.collection);
  // The manager answers through the driver's service.
  PlatComPtr<IKvVoiceSetManager> viaService;
  EXPECT_EQ(cls->QueryService(IID_IKvVoiceSetManager, viaService.putVoid()), S_OK);
  // The service hands out the interface, so the manager is converted to that base before
  // comparing; the two addresses need not be equal otherwise.
  EXPECT_EQ(viaService.get(), static_cast<IKvVoiceSetManager*>(sets));
  // Removing the default leaves none.
  EXPECT_EQ(sets->RemoveVoiceSet(&info), S_OK);
  EXPECT_EQ(sets->GetDefaultVoiceSet(&info), E_UNEXPECTED);
}

TEST_F(DlsSynthTest, MergeFillsMissingPatchesAndMissingFilesFail) {
  auto cls = MakeDriver();
  kvdls::CKvVoiceSetManager* sets = Dls(cls.get())->VoiceSets();
  tKVVOICESETINFO one{};
  one.size = sizeof one;
  lstrcpynW(one.path, dir_.winPath("one.dls").c_str(), 260);
  // With merging on, the set has two instruments although its file has one: program 0 is filled in
  // from the default set, while program 1 is present already and stays the file's own.
  ASSERT_EQ(sets->Load(&one, true), S_OK);
  // Its own program 1 first, then the default's program 0 it lacks.
  EXPECT_EQ(one.instruments, 2u);
  // Starts at a value that is no patch here, so the 0 read below must have been written by the
  // call.
  DWORD patch = 99;
  ASSERT_EQ(one.collection->EnumInstrument(1, &patch, nullptr, 0), S_OK);
  EXPECT_EQ(patch, 0u);
  PlatComPtr<IDirectMusicInstrument> filled;
  EXPECT_EQ(one.collection->GetInstrument(0, filled.put()), S_OK);
  tKVDLSINSTRUMENTINFO from{};
  from.size = sizeof from;
  DWORD index = 0;
  // The set's index is looked up because GetInstrumentInfo takes the instrument's position first
  // and the set's index second.
  ASSERT_EQ(sets->FindVoiceSet(&index, &one), S_OK);
  ASSERT_EQ(sets->GetInstrumentInfo(1, index, &from), S_OK);
  // A filled-in instrument keeps the identity of the collection it came from, not that of the set
  // it was merged into.
  EXPECT_TRUE(from.collection == GUID_DefaultGMCollection);
  EXPECT_EQ(std::u16string(from.name), u"A440");

  tKVVOICESETINFO missing{};
  missing.size = sizeof missing;
  lstrcpynW(missing.path, dir_.winPath("nothing.dls").c_str(), 260);
  EXPECT_EQ(sets->AddVoiceSet(&missing), static_cast<HRESULT>(0x88781182u));
  tKVVOICESETINFO empty{};
  empty.size = sizeof empty;
  // With neither a path nor a known identity there is nothing to load, which is a different error
  // from a file that cannot be loaded.
  EXPECT_EQ(sets->AddVoiceSet(&empty), E_INVALIDARG);
}

TEST_F(DlsSynthTest, SineVoiceSetPlaysExactPitch) {
  auto cls = MakeDriver();
  auto device = OpenDevice(cls.get());
  ASSERT_TRUE(device);
  // A4 on program 0, then A5 on the same instrument.
  struct {
    DWORD note;
    double hz;
  } cases[] = {{69, 440.0}, {81, 880.0}};
  for (const auto& c : cases) {
    DlsTestEngine engine;
    // A short message has the status in the low byte, then the note, then the velocity. Note 69 at
    // velocity 100 packs to 0x644590.
    engine.notes.push_back({0, 0x90u | c.note << 8 | 100u << 16});
    const std::vector<float> out = Play(device.get(), &engine, 0.4);
    const double hz = dls_test::ToneFrequency(out, kDlsTestRate / 10, kDlsTestRate);
    // One cent at 440 Hz is about 0.25 Hz, so even a slight error in the tuning or the resampling
    // ratio fails here.
    EXPECT_NEAR(dls_test::Cents(hz, c.hz), 0.0, 1.0) << hz;
    // One callback per block: the blocks hold no leftover frames.
    EXPECT_EQ(engine.fills, static_cast<int>(out.size() / kDlsTestBlock));
  }
}

// The engine unprepares and prepares a bus on every reconnection; loading a
// collection's samples again each time cost seconds with a large SoundFont.
// With the file gone after the first play, the second still sounds.
// A damaged DLS file (a wave pool cut short after a bad pool table) on which
// the synthesizer library's reader faults: read first in a child process,
// it is refused, and this process goes on.
const unsigned char kDlsTestDamaged[] = {
    0x52, 0x49, 0x46, 0x46, 0x7A, 0x20, 0x00, 0x00, 0x44, 0x4C, 0x53, 0x20, 0x63, 0x6F, 0x6C, 0x68,
    0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x4C, 0x49, 0x53, 0x54, 0xAA, 0x00, 0x00, 0x00,
    0x6C, 0x69, 0x6E, 0x73, 0x4C, 0x49, 0x53, 0x54, 0x9E, 0x00, 0x00, 0x00, 0x69, 0x6E, 0x73, 0x20,
    0x69, 0x6E, 0x73, 0x68, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x4C, 0x49, 0x53, 0x54, 0x64, 0x00, 0x00, 0x00, 0x6C, 0x72, 0x67, 0x6E,
    0x4C, 0x49, 0x53, 0x54, 0x58, 0x00, 0x00, 0x00, 0x72, 0x67, 0x6E, 0x20, 0x72, 0x67, 0x6E, 0x68,
    0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x77, 0x73, 0x6D, 0x70, 0x24, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x45, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x0F, 0x00, 0x00, 0x77, 0x6C, 0x6E, 0x6B,
    0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x4C, 0x49, 0x53, 0x54, 0x12, 0x00, 0x00, 0x00, 0x49, 0x4E, 0x46, 0x4F, 0x49, 0x4E, 0x41, 0x4D,
    0x05, 0x00, 0x00, 0x00, 0x41, 0x31, 0x31, 0x30, 0x00, 0x00, 0x70, 0x74, 0x62, 0x6C, 0x0C, 0x00,
    0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x4C, 0x49,
    0x53, 0x54, 0x9C, 0x1F, 0x00, 0x00, 0x77, 0x76, 0x70, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x1E,
    0xC7, 0x3B, 0xC9, 0x29, 0xD8, 0x43, 0xDB, 0x83, 0xF0,
};

TEST_F(DlsSynthTest, ADamagedFileIsRefusedWithoutEndingTheProcess) {
  auto cls = MakeDriver();
  kvdls::CKvVoiceSetManager* sets = Dls(cls.get())->VoiceSets();
  {
    // The inner scope closes the stream, so the whole file is on disk before the manager reads it.
    std::ofstream out(dir_.file("damaged.dls"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(kDlsTestDamaged), sizeof kDlsTestDamaged);
  }
  tKVVOICESETINFO damaged{};
  damaged.size = sizeof damaged;
  lstrcpynW(damaged.path, dir_.winPath("damaged.dls").c_str(), 260);
  EXPECT_EQ(sets->AddVoiceSet(&damaged), static_cast<HRESULT>(0x88781182u));
  // The refused file must not leave an entry behind; the one set counted is the General MIDI set.
  EXPECT_EQ(sets->Count(), 1u);
  // A sound file still loads after it.
  tKVVOICESETINFO one{};
  one.size = sizeof one;
  lstrcpynW(one.path, dir_.winPath("one.dls").c_str(), 260);
  EXPECT_EQ(sets->AddVoiceSet(&one), S_OK);
}

TEST_F(DlsSynthTest, ReconnectingAtTheSameFormatKeepsTheDownloads) {
  auto cls = MakeDriver();
  auto device = OpenDevice(cls.get());
  ASSERT_TRUE(device);
  DlsTestEngine first;
  first.notes.push_back({0, 0x90u | 69u << 8 | 100u << 16});
  const std::vector<float> before = Play(device.get(), &first, 0.3);
  EXPECT_NEAR(dls_test::Cents(dls_test::ToneFrequency(before, kDlsTestRate / 10, kDlsTestRate), 440.0), 0.0, 1.0);
  // Asserted, because with the file still there the second play could simply reload it and would
  // prove nothing.
  ASSERT_EQ(std::remove(dir_.file("gm.dls").c_str()), 0);
  DlsTestEngine second;
  second.notes.push_back({0, 0x90u | 69u << 8 | 100u << 16});
  // Play took the device down at the end of the first run, so this prepares it again at the same
  // format. The right pitch shows that the instrument's samples outlived the reconnection.
  const std::vector<float> after = Play(device.get(), &second, 0.3);
  EXPECT_NEAR(dls_test::Cents(dls_test::ToneFrequency(after, kDlsTestRate / 10, kDlsTestRate), 440.0), 0.0, 1.0);
}

// Every loader of the process shares one listing per file, until the file
// changes on disk.
TEST_F(DlsSynthTest, ACollectionRewrittenOnDiskIsListedAgain) {
  // Counts the instruments of one.dls through a new loader on every call, so whatever carries over
  // between calls is shared by the process and not held by one loader. A failure gives -1, which
  // matches no expected count.
  const auto count = [&] {
    PlatComPtr<IDirectMusicLoader8> loader;
    EXPECT_EQ(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusicLoader8,
                               loader.putVoid()),
              S_OK);
    PlatComPtr<IDirectMusicCollection> collection;
    if (!loader || FAILED(loader->LoadObjectFromFile(CLSID_DirectMusicCollection, IID_IDirectMusicCollection,
                                                     dir_.winPath("one.dls").c_str(), collection.putVoid())))
      return -1;
    DWORD n = 0, patch = 0;
    while (collection->EnumInstrument(n, &patch, nullptr, 0) == S_OK) ++n;
    return static_cast<int>(n);
  };
  EXPECT_EQ(count(), 1);
  // The unchanged file is listed a second time, which gives the shared listing a chance to be
  // reused before the file changes.
  EXPECT_EQ(count(), 1);
  ASSERT_TRUE(dls_test::WriteSineDls(dir_.file("one.dls"), {{1, 0, 200, "A220"}, {2, 0, 100, "A440"}}));
  // A stale listing would still answer 1.
  EXPECT_EQ(count(), 2);
}

TEST_F(DlsSynthTest, ProgramChangesSelectInstrumentsAndBecomeThePatch) {
  auto cls = MakeDriver();
  auto device = OpenDevice(cls.get());
  DlsTestEngine engine;
  // A program change has one data byte, the program. It is listed before the note because both are
  // due at time 0 and the engine packs them in list order.
  engine.notes.push_back({0, 0xC0u | 1u << 8});
  engine.notes.push_back({0, 0x90u | 57u << 8 | 100u << 16});
  const std::vector<float> out = Play(device.get(), &engine, 0.3);
  // Program 1 plays an 880 Hz wave at its unity note: A3 comes out at A4.
  EXPECT_NEAR(dls_test::Cents(dls_test::ToneFrequency(out, kDlsTestRate / 10, kDlsTestRate), 440.0), 0.0, 1.0);
  // The change came in through the event buffer, not through SetChannelPatch, yet it has to show
  // up as the channel's stored patch.
  EXPECT_EQ(static_cast<CKvDLSDevice*>(device.get())->ChannelPatch(0), 1u);
}

TEST_F(DlsSynthTest, FailedCallbackAndOversizedBlocks) {
  auto cls = MakeDriver();
  auto device = OpenDevice(cls.get());
  WAVEFORMATEX format{WAVE_FORMAT_IEEE_FLOAT, 1, kDlsTestRate, kDlsTestRate * 4, 4, 32, 0};
  // Prepares for 256 frames, fewer than the first Render asks for. The buffer holds 1,024 samples,
  // so the request itself stays within it.
  ASSERT_EQ(device->PrepareAudio(&format, 256), S_OK);
  DlsTestEngine engine;
  ASSERT_EQ(device->Open(0, 0, &DlsTestEngine::Callback, reinterpret_cast<DWORD_PTR>(&engine), 0), S_OK);
  ASSERT_EQ(device->StartAt(0), S_OK);
  std::vector<float> block(1024);
  // The device cuts the request to the prepared size and reports what it rendered; a caller must
  // advance by the answer, not by what it asked for.
  EXPECT_EQ(device->Render(block.data(), 0, 1024, nullptr), 256);
  engine.fail = true;
  // A failed fill turns the block into silence instead of an error, and the device can still be
  // closed normally.
  EXPECT_EQ(device->Render(block.data(), 0, 256, nullptr), KVSYNTH_RENDER_SILENT);
  EXPECT_EQ(device->Close(), S_OK);
  // Closing a device that is not open is reported, not ignored.
  EXPECT_EQ(device->Close(), KVERR_NOTENABLED);
}

// Live play packs into the sequencer buffer; bank bytes go out masked.
TEST_F(DlsSynthTest, StoredBankGoesOutMasked) {
  auto cls = MakeDriver();
  auto device = OpenDevice(cls.get());
  auto* dls = static_cast<CKvDLSDevice*>(device.get());
  WAVEFORMATEX format{WAVE_FORMAT_IEEE_FLOAT, 1, kDlsTestRate, kDlsTestRate * 4, 4, 32, 0};
  ASSERT_EQ(device->PrepareAudio(&format, kDlsTestBlock), S_OK);
  DlsTestEngine engine;
  ASSERT_EQ(device->Open(0, 0, &DlsTestEngine::Callback, reinterpret_cast<DWORD_PTR>(&engine), 0), S_OK);
  // Start without a sequenced position begins live play, so the patch set next is packed for the
  // coming block.
  ASSERT_EQ(device->Start(0), S_OK);
  // A patch holds its two bank bytes in bits 16 and 8 and the program in the low byte. Both bank
  // values here exceed 127 on purpose.
  ASSERT_EQ(dls->SetChannelPatch(3, 200u << 16 | 130u << 8 | 5u), S_OK);
  // A system message is dropped, not packed.
  EXPECT_EQ(device->SendShortMessage(0xF8, 0), S_OK);
  std::vector<float> block(kDlsTestBlock);
  device->Render(block.data(), 0, kDlsTestBlock, nullptr);
  // Each bank byte loses its top bit: 200 becomes 72 and 130 becomes 2, while program 5 is
  // unchanged. The stored patch is read after Render, once the messages have been played.
  EXPECT_EQ(dls->ChannelPatch(3), (200u & 0x7F) << 16 | (130u & 0x7F) << 8 | 5u);
  device->Close();
}

TEST_F(DlsSynthTest, StateRoundTripsByVersion) {
  auto cls = MakeDriver();
  auto device = OpenDevice(cls.get());
  auto* dls = static_cast<CKvDLSDevice*>(device.get());
  // Four different values, so that a field read from the wrong offset shows.
  const DWORD settings[4] = {1, 2, 3, 4};
  device->SetPortSettings(settings);
  dls->SetChannelPatch(2, 7);
  dls->SetPageChannel(9);
  PlatComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
  // The project's mixer list saves it through IPersistStream.
  PlatComPtr<IPersistStream> persist;
  ASSERT_EQ(device->QueryInterface(IID_IPersistStream, persist.putVoid()), S_OK);
  ASSERT_EQ(persist->Save(stream.get(), FALSE), S_OK);
  HGLOBAL memory = nullptr;
  GetHGlobalFromStream(stream.get(), &memory);
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(memory));
  // The bytes are copied while the memory is locked, because the pointer may not be used after
  // GlobalUnlock.
  std::vector<BYTE> saved(bytes, bytes + GlobalSize(memory));
  GlobalUnlock(memory);
  ASSERT_EQ(saved.size(), 1200u);
  // Reads the low three bytes of a little-endian value, which is enough for the small numbers
  // checked here.
  auto word = [&](size_t at) { return static_cast<DWORD>(saved[at] | saved[at + 1] << 8 | saved[at + 2] << 16); };
  EXPECT_EQ(word(0), 3u);
  // The second word counts the bytes after the two header words: 1,200 - 8 = 1,192.
  EXPECT_EQ(word(4), 1192u);
  // Channel patches start at 1052 with four bytes each, so channel 2 sits at 1060. The page
  // channel follows at 1180, and the four port settings fill 1184 to 1199.
  EXPECT_EQ(word(1052 + 2 * 4), 7u);
  EXPECT_EQ(word(1180), 9u);
  EXPECT_EQ(word(1184 + 12), 4u);

  struct {
    DWORD version;
    size_t bytes;
    DWORD patch2;
    DWORD page;
    DWORD settings0;  // what the device holds after loading
  } cases[] = {{1, 1052, 0, 0, 9}, {2, 1184, 7, 9, 9}, {3, 1200, 7, 9, 1}};
  for (const auto& c : cases) {
    auto other = OpenDevice(cls.get());
    auto* target = static_cast<CKvDLSDevice*>(other.get());
    const DWORD before[4] = {9, 9, 9, 9};
    // The device starts with values unlike the saved ones, so the checks can tell a loaded field
    // from a reset or an untouched one. For version 1, patch 55 must become 0 while setting 9 must
    // stay.
    other->SetPortSettings(before);
    target->SetChannelPatch(2, 55);
    // Each older version is a prefix of the newest record: version 1 stops before the patches,
    // version 2 after the page channel, and version 3 adds the port settings.
    std::vector<BYTE> record(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(c.bytes));
    // Just the version changes. The count word still says 1,192, so the shorter records must load
    // by their version's length.
    record[0] = static_cast<BYTE>(c.version);
    PlatComPtr<IStream> in;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, in.put()), S_OK);
    in->Write(record.data(), static_cast<ULONG>(record.size()), nullptr);
    LARGE_INTEGER zero{};
    // Writing left the position at the end, so the stream is rewound for LoadState to find the
    // record.
    in->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(other->LoadState(in.get()), S_OK) << c.version;
    EXPECT_EQ(target->ChannelPatch(2), c.patch2) << c.version;
    EXPECT_EQ(target->PageChannel(), c.page) << c.version;
    DWORD now[4] = {};
    other->GetPortSettings(now);
    EXPECT_EQ(now[0], c.settings0) << c.version;
    tKVVOICESETINFO set{};
    set.size = sizeof set;
    target->GetVoiceSet(&set);
    EXPECT_TRUE(set.guid == GUID_DefaultGMCollection);
  }

  // An unknown version and a cut record leave the device and the stream.
  for (size_t cut : {size_t{0}, size_t{600}}) {
    std::vector<BYTE> record = saved;
    if (cut) record.resize(cut);
    else record[0] = 4;
    PlatComPtr<IStream> in;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, in.put()), S_OK);
    in->Write(record.data(), static_cast<ULONG>(record.size()), nullptr);
    LARGE_INTEGER zero{};
    in->Seek(zero, STREAM_SEEK_SET, nullptr);
    // A marker that the saved record does not hold (it has 7), so a partial load would be noticed.
    dls->SetChannelPatch(2, 66);
    device->LoadState(in.get());
    EXPECT_EQ(dls->ChannelPatch(2), 66u);
    ULARGE_INTEGER at{};
    in->Seek(zero, STREAM_SEEK_CUR, &at);
    // A refused record is given back unread, so the caller can still handle it from its first
    // byte.
    EXPECT_EQ(at.QuadPart, 0u);
  }
}

TEST_F(DlsSynthTest, DriverAnswersAndSettings) {
  auto cls = MakeDriver();
  tKVSYNTHDEVICEINFO info{};
  // A marker: the driver has one device, and asking for index 1 must leave the caller's record as
  // it was.
  info.kind = 5;
  EXPECT_EQ(cls->GetDeviceInfo(1, &info), S_FALSE);
  EXPECT_EQ(info.kind, 5u);
  info = tKVSYNTHDEVICEINFO{};
  EXPECT_EQ(cls->GetDeviceInfo(0, &info), S_OK);
  EXPECT_EQ(info.kind, KVSYNTH_KIND_DLS);
  EXPECT_EQ(info.id1, 1u);
  EXPECT_EQ(info.id2, 1);
  // The rest of the record stays valid, so the refusal can come from nothing but the wrong kind.
  info.kind = KVSYNTH_KIND_VST;
  void* device = nullptr;
  EXPECT_EQ(cls->OpenDevice(&info, &device), E_INVALIDARG);
  // A buffer of one character has room for the terminator alone, and it must be written there.
  WCHAR name[1] = {u'x'};
  cls->GetName(name, 1);
  EXPECT_EQ(name[0], 0);

  // A non-default set is saved; the GM set deletes the values.
  kvdls::CKvVoiceSetManager* sets = Dls(cls.get())->VoiceSets();
  tKVVOICESETINFO one{};
  one.size = sizeof one;
  lstrcpynW(one.path, dir_.winPath("one.dls").c_str(), 260);
  ASSERT_EQ(sets->SetDefaultVoiceSet(&one), S_OK);
  // The driver is released before the key is read, so the test sees what outlasts it. The key is
  // also closed before the next driver uses it.
  cls = nullptr;
  HKVMETRIC key = nullptr;
  ASSERT_EQ(KvMetric_OpenSubKey(&key, parent_, u"DLS Soft Synth"), S_OK);
  WCHAR path[260] = {};
  KvGetMetricStringEx(key, kvdls::kDlsSettingPath, path, 260, u"", TRUE);
  EXPECT_EQ(std::u16string(path), dir_.winPath("one.dls"));
  KvMetric_Close(key);
  // The next driver starts on it.
  cls = MakeDriver();
  tKVVOICESETINFO def{};
  def.size = sizeof def;
  ASSERT_EQ(Dls(cls.get())->VoiceSets()->GetDefaultVoiceSet(&def), S_OK);
  EXPECT_EQ(std::u16string(def.path), dir_.winPath("one.dls"));
  tKVVOICESETINFO gm = kvdls::GmVoiceSet();
  // Going back to the General MIDI set has to remove the stored path; otherwise the next driver
  // would start on one.dls again.
  ASSERT_EQ(Dls(cls.get())->VoiceSets()->SetDefaultVoiceSet(&gm), S_OK);
  cls = nullptr;
  ASSERT_EQ(KvMetric_OpenSubKey(&key, parent_, u"DLS Soft Synth"), S_OK);
  EXPECT_NE(KvDoesMetricExist(key, kvdls::kDlsSettingPath, 0), S_OK);
  KvMetric_Close(key);
}

}  // namespace

namespace {

// The project file's 1,080-byte form of a voice set.
TEST(DlsVoiceSetRecord, FieldsSitAtTheirOffsets) {
  tKVVOICESETINFO info{};
  info.size = sizeof info;
  info.instruments = 128;
  info.isDefault = 1;
  info.users = 2;
  info.name[0] = u'G';
  info.path[0] = u'C';
  info.path[1] = u':';
  info.guid = GUID_DefaultGMCollection;
  BYTE record[KVVOICESET_RECORD_BYTES];
  KvVoiceSet_ToRecord(info, record);
  // The record begins with its own size, low byte first.
  EXPECT_EQ(record[0] | record[1] << 8, 1080);
  EXPECT_EQ(record[4], 128);
  EXPECT_EQ(record[12], 2);
  EXPECT_EQ(record[16], 'G');
  // The offsets follow from the field sizes: the name takes 260 two-byte characters from 16, so
  // the GUID starts at 536 and, 16 bytes later, the path at 552. Its second character is therefore
  // at 554.
  EXPECT_EQ(record[552], 'C');
  EXPECT_EQ(record[554], ':');
  // The GUID's first field is stored low byte first. The top byte is widened to DWORD before the
  // shift because it does not fit a signed int at that position.
  EXPECT_EQ(record[536] | record[537] << 8 | record[538] << 16 | static_cast<DWORD>(record[539]) << 24, 0xF17E8673u);
  // The GUID's last eight bytes start 8 bytes into it, at 544, and are stored in plain order.
  EXPECT_EQ(record[544], 0x87);
  tKVVOICESETINFO back{};
  KvVoiceSet_FromRecord(record, &back);
  EXPECT_TRUE(kvdls::SameVoiceSet(back, info));
  EXPECT_EQ(back.users, 2u);
  // The collection is a pointer valid in one process, so it does not travel in the record and
  // comes back null.
  EXPECT_EQ(back.collection, nullptr);
}

}  // namespace

namespace {

// Seeded mutations of a saved state record: each loads or is refused
// whole, and what loads stays in range.
TEST_F(DlsSynthTest, MutatedStateRecordsLoadSafely) {
  auto cls = MakeDriver();
  auto device = OpenDevice(cls.get());
  auto* dls = static_cast<CKvDLSDevice*>(device.get());
  PlatComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
  ASSERT_EQ(device->SaveState(stream.get()), S_OK);
  HGLOBAL memory = nullptr;
  GetHGlobalFromStream(stream.get(), &memory);
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(memory));
  const std::vector<BYTE> saved(bytes, bytes + GlobalSize(memory));
  GlobalUnlock(memory);
  // A fixed seed makes each round the same on every run, so the round number printed by a failure
  // is enough to reproduce it.
  uint32_t seed = 0x5EED0076u;
  // A linear congruential generator that relies on unsigned arithmetic wrapping at 32 bits. The
  // replacement bytes are taken from the top of the value because the low bits repeat after short
  // periods.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 64; ++round) {
    std::vector<BYTE> record = saved;
    for (int k = 0; k < 4; ++k) record[next() % record.size()] = static_cast<BYTE>(next() >> 24);
    // Random positions seldom hit the 8 header bytes in a record this long, so every fourth round
    // aims at them.
    if (round % 4 == 0) record[next() % 8] = static_cast<BYTE>(next() >> 24);  // version or count
    // The cut comes last: it can leave an empty record, and the remainder by its size in the lines
    // above would then divide by zero.
    if (round % 3 == 0) record.resize(next() % record.size());
    PlatComPtr<IStream> in;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, in.put()), S_OK);
    if (!record.empty()) in->Write(record.data(), static_cast<ULONG>(record.size()), nullptr);
    LARGE_INTEGER zero{};
    in->Seek(zero, STREAM_SEEK_SET, nullptr);
    // The same device takes all 64 records in turn, so damage from one load would also show in
    // later rounds.
    const HRESULT hr = device->LoadState(in.get());
    ULARGE_INTEGER at{};
    in->Seek(zero, STREAM_SEEK_CUR, &at);
    if (FAILED(hr)) {
      EXPECT_EQ(at.QuadPart, 0u) << round;
    }
    // Holds for both outcomes: a loaded record must have its page channel brought into 0 to 15,
    // and a refused one leaves the earlier valid channel.
    EXPECT_LE(dls->PageChannel(), 15u) << round;
  }
}

}  // namespace
