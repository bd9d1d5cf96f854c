// Buses: the configuration's defaults, the bus list's order, names and
// lookups, slots, attachments, track outputs after a removal, and bus
// controls that make one undo step per run of moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/stream.h"
#include "platform/unicode.h"
#include "project/buses.h"
#include "project/project_queries.h"
#include "tracks/track.h"
#include "project/tracklist.h"
#include "tracks/marker.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "support/test_env.h"
#include "tests/tarn/project/project_fixture.h"
#include "tests/tarn/tarnk/engine/synth_fakes.h"

namespace {

// A mixer bus as the engine side would hand it over: type, name, user words.
struct BusTestBus : IKVMixerIn {
  explicit BusTestBus(EBUSTYPE t) : type(t) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // References are not counted, because the test owns the bus through a unique_ptr or on the
  // stack. A Release by the project code can therefore never delete it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR n) override {
    // The text is copied, so the caller's buffer may go away after the call.
    name = n;
    return S_OK;
  }
  EBUSTYPE STDMETHODCALLTYPE GetBusType() override { return type; }
  HRESULT STDMETHODCALLTYPE SetUserValue(DWORD_PTR v) override {
    user = v;
    return S_OK;
  }
  DWORD_PTR STDMETHODCALLTYPE GetUserValue() override { return user; }
  HRESULT STDMETHODCALLTYPE SetUserPair(DWORD_PTR a, DWORD_PTR b) override {
    pair[0] = a;
    pair[1] = b;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUserPair(DWORD_PTR* a, DWORD_PTR* b) override {
    *a = pair[0];
    *b = pair[1];
    return S_OK;
  }
  EBUSTYPE type;
  std::u16string name;
  // The user words start at 0 and give back exactly what was put in, so a new bus reads as having
  // nothing stored.
  DWORD_PTR user = 0;
  DWORD_PTR pair[2] = {};
  // Not part of the interface: the control callbacks below write it, so a test can see which value
  // reached the bus last.
  double level = 0;
};

// Adds a default audio configuration and an empty bus list to the project that ProjectTest makes.
// The fakes belong to the buses vector, and the project's list holds plain pointers to them.
class BusesTest : public ProjectTest {
 protected:
  void SetUp() override {
    // The base class has to run first, since it provides the project used in the next lines.
    ProjectTest::SetUp();
    Project_InitAudioConfig(&project->audioConfig);
    KvList_CreateExZ(&project->audioConfig.buses, sizeof(void*), 16, 16, 0, 0, 0, 0);
  }
  void TearDown() override {
    // The attachments are reached through the buses, so they are freed while the list still
    // exists. The list pointer is cleared after its destruction because the base class still takes
    // the project down afterwards.
    Project_FreeBusAttachments(project);
    KvList_Destroy(project->audioConfig.buses);
    project->audioConfig.buses = nullptr;
    // Takes away the callbacks a test has set, so later tests do not call them.
    Bus_SetControls(nullptr);
    ProjectTest::TearDown();
  }
  // Buses handed over in a scrambled order.
  void Build(DWORD audio, DWORD effects) {
    // The counts and the list are kept separately, and both must describe the same buses for the
    // lookups to work.
    project->audioConfig.props.busCounts[0] = audio;
    project->audioConfig.props.busCounts[1] = effects;
    for (DWORD i = 0; i < effects; ++i) Add(KVBUS_EFFECT);
    for (DWORD i = 0; i < audio; ++i) Add(KVBUS_AUDIO);
    Add(KVBUS_MAIN);
    Add(KVBUS_PREVIEW);
    ASSERT_EQ(Project_NameAndSortBuses(project), S_OK);
  }
  void Add(EBUSTYPE type) {
    // The bus is a heap object of its own, so it stays in place when the vector grows and the
    // pointer in the project's list remains valid.
    buses.push_back(std::make_unique<BusTestBus>(type));
    KvList_InsertPtr(project->audioConfig.buses, -1, buses.back().get());
  }
  // The cast holds because the lists built here contain nothing but BusTestBus objects.
  std::u16string NameAt(LONG n) { return static_cast<BusTestBus*>(Project_GetBus(project, n))->name; }
  std::vector<std::unique_ptr<BusTestBus>> buses;
};

TEST_F(BusesTest, ListOrderNamesAndLookups) {
  Build(2, 1);
  // The sorted list starts with the preview bus and the master, followed by the audio buses and
  // then the effect buses. An audio bus n counted from 0 is thus at position 2 + n.
  const std::u16string expected[] = {u"Preview", u"Master", u"Bus A", u"Bus B", u"FX 1"};
  ASSERT_EQ(Project_GetBusListCount(project), 5);
  for (LONG i = 0; i < 5; ++i) EXPECT_EQ(NameAt(i), expected[i]);
  // This lookup counts from 0 within its type, while Project_GetBusByType counts from 1. Audio
  // number 2 is therefore Bus B at position 3, and number 0 finds nothing, not even for the
  // preview bus.
  EXPECT_EQ(Project_GetFxBus(project, 0), Project_GetBus(project, 4));
  EXPECT_EQ(Project_GetMainBus(project), Project_GetBus(project, 1));
  EXPECT_EQ(Project_GetBusByType(project, KVBUS_AUDIO, 2), Project_GetBus(project, 3));
  // Here 0 stands for the master and 1 for the first audio bus.
  EXPECT_EQ(Project_GetBusForIndex(project, 0), Project_GetMainBus(project));
  EXPECT_EQ(Project_GetBusForIndex(project, 1), Project_GetBus(project, 2));
  EXPECT_EQ(Project_GetAudioBus(project, 2), nullptr);
  EXPECT_EQ(Project_GetFxBus(project, 1), nullptr);
  EXPECT_EQ(Project_GetBusByType(project, KVBUS_PREVIEW, 0), nullptr);
  // The index is the list position less one: the preview bus at 0 gives -1, and Bus B at 3 gives
  // 2.
  EXPECT_EQ(Bus_GetIndex(Project_GetPreviewBus(project)), -1);
  EXPECT_EQ(Bus_GetIndex(Project_GetBus(project, 3)), 2);
  EXPECT_TRUE(Project_ContainsBus(project, Project_GetBus(project, 4)));
  // It has the type of a listed bus but was never inserted, so a check that went by type would
  // wrongly find it.
  BusTestBus stranger(KVBUS_AUDIO);
  EXPECT_FALSE(Project_ContainsBus(project, &stranger));
  EXPECT_FALSE(Bus_IsUserBus(Project_GetMainBus(project)));
  EXPECT_TRUE(Bus_IsUserBus(Project_GetFxBus(project, 0)));
}

TEST_F(BusesTest, TheTwentySeventhAudioBusIsLowerCaseA) {
  Build(28, 0);
  // Audio buses 0 to 25 use up the capital letters, and the naming goes on with the small ones
  // instead of the characters that follow Z.
  EXPECT_EQ(NameAt(2 + 25), u"Bus Z");
  EXPECT_EQ(NameAt(2 + 26), u"Bus a");
  EXPECT_EQ(NameAt(2 + 27), u"Bus b");
}

TEST_F(BusesTest, DefaultsAndSlots) {
  tKVAUDIOCONFIG& c = project->audioConfig;
  EXPECT_EQ(c.props.mixerType, KVMIXER_STEREO);
  EXPECT_EQ(c.props.channelCount, 2u);
  EXPECT_EQ(c.props.sampleRate, 44100u);
  EXPECT_EQ(c.props.bitsPerSample, 16u);
  EXPECT_EQ(c.props.formatTag, 1u);
  EXPECT_EQ(c.props.busPorts[31], KVAUDIOCONFIG_NOPORT);
  // Model 11 belongs to surround configurations only.
  struct Case {
    DWORD mixer, model, expected;
  };
  // Model 0 turns into 11 for a surround mixer, and 11 falls back to 0 for a stereo one. Model 5
  // is tied to neither and passes through in both.
  for (const Case& k : {Case{2, 0, 11}, Case{1, 11, 0}, Case{1, 5, 5}, Case{2, 5, 5}}) {
    // The preferences are set before the configuration is made, since Project_InitAudioConfig
    // takes its defaults from them.
    ProjPrefs_SetDword(kPrefDefaultMixerType, k.mixer);
    ProjPrefs_SetDword(kPrefMixerDriverModel, k.model);
    ProjPrefs_SetDword(kPrefMixerAudioCreationFlags, 0x100);
    tKVAUDIOCONFIG fresh;
    Project_InitAudioConfig(&fresh);
    EXPECT_EQ(fresh.props.driverModel, k.expected) << k.mixer << " " << k.model;
  }
  c.props.mixerType = KVMIXER_SURROUND;
  c.props.channelCount = 6;
  c.props.mainBusPorts[0] = 10;
  c.props.mainBusPorts[1] = 11;
  c.props.mainBusPorts[2] = 12;
  // The speaker mask is matched by pairs of bits, one slot for each pair. 3 is bits 0 and 1 and
  // gives slot 10, 12 is bits 2 and 3 and gives 11, and 48 is bits 4 and 5 and gives 12. Bit 6
  // lies beyond six channels, so 64 has no slot.
  EXPECT_EQ(Project_GetMainSlotForSpeakers(project, 12), 11);
  EXPECT_EQ(Project_GetMainSlotForSpeakers(project, 3), 10);
  EXPECT_EQ(Project_GetMainSlotForSpeakers(project, 48), 12);
  EXPECT_EQ(Project_GetMainSlotForSpeakers(project, 64), -1);
  // Here the channel number picks the pair: 5 / 2 = 2 leads to the third slot, while channel 6 is
  // outside the count of 6.
  EXPECT_EQ(Project_GetMainSlot(project, 5), 12);
  EXPECT_EQ(Project_GetMainSlot(project, 6), -1);
  Build(2, 1);
  // Slots are indexed within the type and not by list position: Bus B is at position 3 of the list
  // but uses port entry 1. Effect buses have an array of their own.
  c.props.busPorts[1] = 4;
  c.fxBusPorts[0] = 7;
  EXPECT_EQ(Project_GetBusSlot(project, Project_GetBus(project, 3)), 4);
  EXPECT_EQ(Project_GetBusSlot(project, Project_GetFxBus(project, 0)), 7);
  EXPECT_EQ(Project_GetAudioBusSlot(project, 2), -1);
}

// Indexed by the kind of the attachment and holding the last code sent to it, so a kind used with
// these callbacks must be below 8.
int g_busTestNotified[8];
void BusTest_Notify(tKVBUSATTACHMENT* node, DWORD code) { g_busTestNotified[node->kind] = static_cast<int>(code); }
int g_busTestDestroyed;
// Deletes the node, so a node handed to a bus with these callbacks must come from new.
void BusTest_Destroy(tKVBUSATTACHMENT* node) {
  ++g_busTestDestroyed;
  delete node;
}
const tKVBUSATTACHMENTOPS kBusTestOps = {BusTest_Notify, nullptr, BusTest_Destroy};

TEST_F(BusesTest, AttachmentsOnePerKind) {
  Build(1, 0);
  IKVMixerIn* bus = Project_GetMainBus(project);
  g_busTestDestroyed = 0;
  EXPECT_EQ(Bus_AddAttachment(bus, new tKVBUSATTACHMENT{&kBusTestOps, 5, nullptr}), S_OK);
  EXPECT_EQ(Bus_AddAttachment(bus, new tKVBUSATTACHMENT{&kBusTestOps, 5, nullptr}), S_OK);
  EXPECT_EQ(g_busTestDestroyed, 1);  // the older node of the kind went
  EXPECT_EQ(Bus_AddAttachment(bus, new tKVBUSATTACHMENT{&kBusTestOps, 3, nullptr}), S_OK);
  // This node can live on the stack because the bus does not take over a node it refuses.
  // BusTest_Destroy would otherwise delete it.
  tKVBUSATTACHMENT refused{&kBusTestOps, 6, nullptr};
  EXPECT_EQ(Bus_AddAttachment(bus, &refused), E_UNEXPECTED);
  EXPECT_EQ(Bus_FindAttachment(bus, 0), nullptr);
  ASSERT_NE(Bus_FindAttachment(bus, 5), nullptr);
  // Adding a node fills in its bus, which was null in the initialiser.
  EXPECT_EQ(Bus_FindAttachment(bus, 5)->bus, bus);
  // The array is global, so it is cleared to make sure that only codes sent from here on are
  // counted.
  std::fill(std::begin(g_busTestNotified), std::end(g_busTestNotified), 0);
  // Kinds 5 and 3 are both attached. A call with 3 reaches kind 5 but not kind 3, and the call
  // with 6 leaves kind 3 silent as well, so the number is not simply a kind to leave out.
  Bus_NotifyAttachments(bus, 3, 9);
  EXPECT_EQ(g_busTestNotified[5], 9);
  EXPECT_EQ(g_busTestNotified[3], 0);
  Bus_NotifyAttachments(bus, 6, 4);
  EXPECT_EQ(g_busTestNotified[3], 0);
  EXPECT_EQ(Bus_RemoveAttachment(bus, 3), S_OK);
  // A valid kind that is no longer there gives S_FALSE, while kind 0 is rejected as an error. The
  // node of kind 5 stays attached and is freed in TearDown.
  EXPECT_EQ(Bus_RemoveAttachment(bus, 3), S_FALSE);
  EXPECT_EQ(Bus_RemoveAttachment(bus, 0), E_UNEXPECTED);
}

TEST_F(BusesTest, RemovingBusBRetargetsTrackOutputs) {
  project->audioConfig.props.busCounts[0] = 3;
  struct Case {
    LONG before, after;
  };
  // An output of 0 is the master, and 1 to 3 are Bus A to Bus C. With Bus B gone, tracks that fed
  // it (2) fall back to the master, and those that fed Bus C (3) follow it down to 2.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 2}};
  std::vector<tKVTRACK*> tracks;
  for (const Case& c : cases) {
    tKVTRACK* t = nullptr;
    ASSERT_EQ(Track_Create(project, &t, KVSTREAM_AUDIO), S_OK);
    t->mixer.outputBus = c.before;
    // The assign entries count audio buses from 0, unlike outputBus, so entry 2 belongs to Bus C.
    // The 77 makes it possible to recognise the entry after it has moved.
    t->mixer.assigns[2].flags = 0x5;
    t->mixer.assigns[2].words[0] = 77;
    KvList_InsertPtr(project->tracks, -1, t);
    tracks.push_back(t);
  }
  tKVAUDIOCONFIG after = project->audioConfig;
  after.props.busCounts[0] = 2;
  // Tells which bus is removed, in the numbering of outputBus. The counts alone, 3 before and 2
  // after, would not say whether Bus B or the last bus went.
  project->audioConfig.busShiftFrom = 2;
  Project_FixTrackOutputs(project, &after);
  for (size_t i = 0; i < tracks.size(); ++i) {
    EXPECT_EQ(tracks[i]->mixer.outputBus, cases[i].after) << i;
    EXPECT_EQ(tracks[i]->mixer.assigns[1].flags & 0x5u, 0x5u);  // Bus C's entry moved to Bus B's place
    EXPECT_EQ(tracks[i]->mixer.assigns[1].words[0], 77u);
    // The vacated entry loses flag 0x1 but keeps 0x4.
    EXPECT_EQ(tracks[i]->mixer.assigns[2].flags & 0x5u, 0x4u);
  }
}

// The bus state record the undo steps save.
HRESULT BusTest_WriteBus(tKVUNDOJOURNAL*, IStream* s, tKVUNDORECORD* header) {
  ULONG n = 0;
  // The content of the record does not matter to these tests, so the object id alone is written.
  return s->Write(&header->objectId, 4, &n);
}
HRESULT BusTest_ApplyBus(tKVUNDOJOURNAL*, IStream*, const tKVUNDORECORD&, ULONG) { return S_OK; }
HRESULT BusTest_ControlA(IKVMixerIn* bus, double a, double) {
  static_cast<BusTestBus*>(bus)->level = a;
  return S_OK;
}

TEST_F(BusesTest, RepeatedFaderMovesRecordTheBusOnce) {
  tarn_test::TempDir dir;
  // The project's journal is dropped first so that a new one can be made in the temporary folder.
  UndoJournal_Destroy(project);
  ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
  // The bus code's undo records are looked up by this four-character code, so the kind must be
  // registered before the first move that records a step.
  tKVUNDOKIND kind{UndoFourCC("mxbg"), BusTest_WriteBus, BusTest_ApplyBus};
  UndoKinds_Register(kind);
  tKVBUSCONTROLS controls{BusTest_ControlA, nullptr, nullptr, nullptr, nullptr};
  Bus_SetControls(&controls);
  Build(2, 0);
  tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
  IKVMixerIn* busA = Project_GetAudioBus(project, 0);
  // The last argument is the mode, and 1 asks for an undo step. Four moves in a row of the same
  // control on the same bus end up in one step with one record, while each value still reaches the
  // bus.
  for (double level : {0.1, 0.2, 0.3, 0.4}) Bus_SetControlA(project, busA, level, 0, 0, 1);
  EXPECT_EQ(static_cast<BusTestBus*>(busA)->level, 0.4);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 1u);
  tKVUNDOSTEPINFO info;
  // The image decodes to the newest step. Here that is the only one, and after the third step it
  // is the master's.
  UndoStep_Decode(j->undo.image, &info);
  EXPECT_EQ(info.records, 1u);
  EXPECT_EQ(std::u16string(info.name), u"Bus A Level Change");
  // Another bus of the same family starts its own step; the master too.
  Bus_SetControlA(project, Project_GetAudioBus(project, 1), 0.5, 0, 0, 1);
  Bus_SetControlA(project, Project_GetMainBus(project), 0.5, 0, 0, 1);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 3u);
  UndoStep_Decode(j->undo.image, &info);
  EXPECT_EQ(std::u16string(info.name), u"Master Level Change");
  // The preview bus and mode 0 make no step.
  Bus_SetControlA(project, Project_GetPreviewBus(project), 0.5, 0, 0, 1);
  Bus_SetControlA(project, busA, 0.9, 0, 0, 0);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 3u);
  // Registered kinds outlive the project, so this one is taken out before its callbacks could
  // serve another test.
  UndoKinds_Unregister(UndoFourCC("mxbg"));
}

TEST_F(BusesTest, SetConfigurationReportsWhatChangedAndTakesTheStream) {
  tKVAUDIOCONFIG next = project->audioConfig;
  EXPECT_EQ(AudioConfig_Compare(project, &next), 0u);
  struct Case {
    void (*edit)(tKVAUDIOCONFIG&);
    DWORD mask;
  };
  // Each edit is made on a fresh copy of the configuration, so the mask shows the effect of that
  // edit alone. A new number of audio buses also reports their slots as changed.
  const Case cases[] = {
      {[](tKVAUDIOCONFIG& c) { c.props.mixerType = KVMIXER_SURROUND; }, KVCONFIG_MIXERTYPE},
      {[](tKVAUDIOCONFIG& c) { c.props.sampleRate = 48000; }, KVCONFIG_FORMAT},
      {[](tKVAUDIOCONFIG& c) { c.props.busCounts[0] = 2; }, KVCONFIG_AUDIOCOUNT | KVCONFIG_AUDIOSLOTS},
      {[](tKVAUDIOCONFIG& c) { c.props.mainBusPorts[0] = 7; }, KVCONFIG_MAINSLOTS},
      {[](tKVAUDIOCONFIG& c) { c.props.mainBusPorts[2] = 7; }, 0},  // a pair stereo does not use
      {[](tKVAUDIOCONFIG& c) { c.previewPort = 9; }, KVCONFIG_PREVIEWSLOT},
  };
  for (const Case& c : cases) {
    tKVAUDIOCONFIG edited = project->audioConfig;
    c.edit(edited);
    EXPECT_EQ(AudioConfig_Compare(project, &edited), c.mask);
  }
  IStream* state = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &state), S_OK);
  next.props.busCounts[0] = 1;
  next.props.busPorts[0] = 4;
  next.props.busPorts[1] = 5;  // beyond the new count: not copied
  next.props.sampleRate = 48000;
  next.pendingState = state;
  ASSERT_EQ(Project_SetAudioConfig(project, &next), S_OK);
  // The stream is moved and not shared: next loses its pointer, so a single owner is left to
  // release it.
  EXPECT_EQ(next.pendingState, nullptr);
  EXPECT_EQ(project->audioConfig.pendingState, state);
  // The mask collects the differences of the whole call, and the pending stream adds a bit of its
  // own.
  EXPECT_EQ(project->audioConfig.changeMask,
            KVCONFIG_AUDIOCOUNT | KVCONFIG_AUDIOSLOTS | KVCONFIG_FORMAT | KVCONFIG_PENDINGSTATE);
  EXPECT_EQ(project->audioConfig.props.busPorts[0], 4);
  EXPECT_EQ(project->audioConfig.props.busPorts[1], KVAUDIOCONFIG_NOPORT);
  EXPECT_EQ(Project_GetAudioBusCount(project), 1u);
  // The test takes the stream back. Clearing the pointer first keeps the project from using or
  // releasing it once the test has done so.
  project->audioConfig.pendingState = nullptr;
  state->Release();

  WAVEFORMATEX own{}, mix{};
  project->audioConfig.props.bitsPerSample = 24;
  // The first two arguments override the device's rate and bits, the last two the tag and bits of
  // the mix format. A 0 leaves the configuration's own value in force, so both formats still run
  // at 48000.
  AudioConfig_SetEngineFormats(0, 0, 3, 32);
  Project_GetWaveFormats(project, &mix, &own);
  EXPECT_EQ(own.nChannels, 2);
  // 2 channels of 24 bits, or 3 bytes, make 6 bytes per frame, and 6 * 48000 = 288000 bytes per
  // second.
  EXPECT_EQ(own.nBlockAlign, 6);
  EXPECT_EQ(own.nAvgBytesPerSec, 6u * 48000u);
  EXPECT_EQ(mix.wFormatTag, 3);
  EXPECT_EQ(mix.wBitsPerSample, 32);
  EXPECT_EQ(mix.nSamplesPerSec, 48000u);
  AudioConfig_SetEngineFormats(96000, 16, 0, 0);  // the device decides in device mode
  Project_GetWaveFormat(project, &own);
  EXPECT_EQ(own.nSamplesPerSec, 96000u);
  EXPECT_EQ(own.wBitsPerSample, 16);
  // These overrides are not part of the project, so they are set back to none for the tests that
  // follow.
  AudioConfig_SetEngineFormats(0, 0, 0, 0);
}

TEST_F(BusesTest, AddingBusesStopsAtTheLimitsAndWhileRecording) {
  // Static because the query is a plain function, and a lambda that captured a local variable
  // could not be passed as one.
  static BOOL recording = FALSE;
  AudioConfig_SetRecordingQuery([] { return recording; });
  // One below the limit of 26 audio buses, so one more is allowed, while the 32 effect buses are
  // already at theirs.
  project->audioConfig.props.busCounts[0] = 25;
  project->audioConfig.props.busCounts[1] = 32;
  EXPECT_TRUE(Project_CanAddAudioBus(project));
  EXPECT_FALSE(Project_CanAddFxBus(project));
  project->audioConfig.props.busCounts[0] = 26;
  EXPECT_FALSE(Project_CanAddAudioBus(project));
  // With no audio buses the limit cannot be the reason, so the refusal below comes from recording
  // alone.
  project->audioConfig.props.busCounts[0] = 0;
  recording = TRUE;
  EXPECT_FALSE(Project_CanAddAudioBus(project));
  AudioConfig_SetRecordingQuery(nullptr);
}

HRESULT BusTest_ControlC(IKVMixerIn* bus, const double values[5], double gain) {
  // The level is stored even when the call goes on to report failure. A first value below 0 is how
  // a test asks for that failure.
  static_cast<BusTestBus*>(bus)->level = values[0] * gain;
  return values[0] < 0 ? E_FAIL : S_OK;
}

TEST_F(BusesTest, DragOfControlCIsOneStepRolledBackWhenTheLastMoveFails) {
  tarn_test::TempDir dir;
  UndoJournal_Destroy(project);
  ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
  static int applied = 0;
  // The initialiser of a static runs once per process, so the count is set to 0 again for a
  // repeated run of the test.
  applied = 0;
  tKVUNDOKIND kind{UndoFourCC("mxbg"), BusTest_WriteBus,
                   [](tKVUNDOJOURNAL*, IStream*, const tKVUNDORECORD&, ULONG) {
                     ++applied;
                     return S_OK;
                   }};
  UndoKinds_Register(kind);
  tKVBUSCONTROLS controls{nullptr, nullptr, BusTest_ControlC, nullptr, nullptr};
  Bus_SetControls(&controls);
  Build(1, 0);
  tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
  IKVMixerIn* busA = Project_GetAudioBus(project, 0);
  const double move[5] = {0.5, 0, 0, 0, 0};
  const double fail[5] = {-1, 0, 0, 0, 0};
  // Mode 1 opens the drag, 0 continues it and 2 closes it. The three calls leave one finished
  // step, and nothing has been applied back.
  Bus_SetControlC(project, busA, move, 0, 1);
  Bus_SetControlC(project, busA, move, 0, 0);
  Bus_SetControlC(project, busA, move, 0, 2);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 1u);
  EXPECT_EQ(applied, 0);
  Bus_SetControlC(project, busA, move, 0, 1);
  // The failure of the closing move rolls the second drag back: its record is applied once and its
  // step is dropped, so the count stays at the 1 left by the first drag.
  Bus_SetControlC(project, busA, fail, 0, 2);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 1u);
  EXPECT_EQ(applied, 1);
  UndoKinds_Unregister(UndoFourCC("mxbg"));
}

TEST_F(BusesTest, FreeBusesReleasesEveryList) {
  Build(1, 1);
  KvList_CreateExZ(&project->audioConfig.outputs, sizeof(void*), 4, 4, 0, 0, 0, 0);
  // Releasing the list does not free this bus, since the fake's Release does nothing. The test
  // deletes it at the end.
  BusTestBus* out = new BusTestBus(KVBUS_OUTPUT);
  KvList_InsertPtr(project->audioConfig.outputs, -1, out);
  EXPECT_EQ(Project_GetOutputCount(project), 1);
  EXPECT_EQ(Project_GetOutput(project, 0), out);
  EXPECT_EQ(Project_GetOutput(project, 1), nullptr);
  EXPECT_EQ(Project_GetInputCount(project), 0);
  Project_FreeBuses(project, 0, TRUE);
  // The pointers are cleared along with the lists, so the count below reads 0 instead of touching
  // freed memory.
  EXPECT_EQ(project->audioConfig.buses, nullptr);
  EXPECT_EQ(project->audioConfig.outputs, nullptr);
  EXPECT_EQ(Project_GetBusListCount(project), 0);
  delete out;
}

// A soft-synth bus holding an instrument (or none).
struct BusTestSynthBus : BusTestBus {
  // The device is borrowed without taking a reference, so its owner must outlive the bus.
  explicit BusTestSynthBus(IUnknown* d) : BusTestBus(KVBUS_SOFTSYNTH), device(d) {}
  HRESULT STDMETHODCALLTYPE GetSoftSynthDevice(IUnknown** out) override {
    *out = device;
    // The caller receives a reference of its own and has to release it, as usual for COM out
    // parameters. Without a device it gets null and E_FAIL.
    if (device) device->AddRef();
    return device ? S_OK : E_FAIL;
  }
  IUnknown* device;
};

TEST_F(BusesTest, SoftSynthBusesAreFoundByTheirInstrumentsClassId) {
  // Adopt takes over the reference the new object starts with instead of adding another, so the
  // object goes when the pointer does.
  auto first = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  auto second = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  GUID id{};
  // Both instruments are of the same class and share this id, so the searches below can tell them
  // apart by order alone.
  KvSynth_GetPortGuid(first.get(), &id);
  Build(0, 0);
  // Entry 2 counts the soft-synth buses. They are appended by hand after Build has already sorted
  // the others.
  project->audioConfig.props.busCounts[2] = 3;
  std::vector<std::unique_ptr<BusTestSynthBus>> synths;
  for (IUnknown* device : {static_cast<IUnknown*>(nullptr), static_cast<IUnknown*>(first.get()),
                           static_cast<IUnknown*>(second.get())}) {
    synths.push_back(std::make_unique<BusTestSynthBus>(device));
    KvList_InsertPtr(project->audioConfig.buses, -1, synths.back().get());
  }
  EXPECT_EQ(Project_FindSoftSynthByClsid(project, id), synths[1].get()) << "the bus without an instrument is passed";
  // The number counts matching buses from 0 and skips the one without an instrument: 0 is
  // synths[1], 1 is synths[2], and 2 finds nothing.
  EXPECT_EQ(Project_FindSoftSynthN(project, 1, id), synths[2].get());
  EXPECT_EQ(Project_FindSoftSynthN(project, 2, id), nullptr);
  EXPECT_EQ(Project_FindSoftSynthByClsid(project, GUID{}), nullptr);
  // The synth buses are locals and are gone before TearDown walks the list, so their three
  // pointers at its end have to be removed here.
  KvList_DeleteList(project->audioConfig.buses, project->audioConfig.buses->count - 3, 3, FALSE);
  project->audioConfig.props.busCounts[2] = 0;
}

// Rendering needs a length, a main bus and an audio track; a disc-at-once
// burn also needs a CD track marker.
TEST_F(BusesTest, RenderAndBurnNeedLengthMainBusAndAudio) {
  EXPECT_FALSE(Project_CanRenderAudio(project)) << "no main bus";
  // Supplies the main bus. The conditions are added one at a time from here on, so each refusal
  // has a single cause left.
  Build(0, 0);
  tKVTRACK* t = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_MIDI, -1, u"Keys"), S_OK);
  // Gives the project a length, so the missing audio is what makes the next check fail.
  project->tracksEnd = 24576;
  EXPECT_FALSE(Project_HasRenderableAudio(project)) << "a MIDI track without a soft synth";
  ASSERT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_AUDIO, -1, u"Drums"), S_OK);
  EXPECT_TRUE(Project_CanRenderAudio(project));
  // Everything needed for rendering is in place, and only the CD track marker is still missing.
  EXPECT_FALSE(Project_CanBurnDiscAtOnce(project));
  ASSERT_EQ(MarkerList_Add(project->cdMarkers, 0, 0, 1, 0, u"T", nullptr), S_OK);
  EXPECT_TRUE(Project_CanBurnDiscAtOnce(project));
  // Bus, audio track and marker all remain, so the length of 0 alone causes the refusal.
  project->tracksEnd = 0;
  EXPECT_FALSE(Project_CanBurnDiscAtOnce(project)) << "nothing to play";
}

}  // namespace
