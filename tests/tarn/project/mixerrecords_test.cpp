// The mixer family of persistence and its undo records: the audio
// configuration, bus states and bus effects put back by undo and redo, with
// the bus model's record reader and writer faked and real kit plug-ins on
// the bus chains.
#include "project/mixerrecords.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "project/buses.h"
#include "project/fxstate.h"
#include "project/payload_io.h"
#include "project/payloads.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "project/undo/undopayloads.h"
#include "support/test_env.h"
#include "tests/tarn/project/project_fixture.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// A bus with a fader level and an optional effect chain.
struct MixRecBus : IKVMixerIn {
  explicit MixRecBus(EBUSTYPE t) : type(t) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The counts are constant because the fixture's unique_ptr owns each bus; a Release from the
  // project code must not destroy it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
  EBUSTYPE STDMETHODCALLTYPE GetBusType() override { return type; }
  HRESULT STDMETHODCALLTYPE SetUserValue(DWORD_PTR v) override {
    user = v;
    return S_OK;
  }
  DWORD_PTR STDMETHODCALLTYPE GetUserValue() override { return user; }
  HRESULT STDMETHODCALLTYPE SetUserPair(DWORD_PTR, DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserPair(DWORD_PTR* a, DWORD_PTR* b) override {
    *a = *b = 0;
    return S_OK;
  }
  // The caller receives its own reference to the chain and has to release it. A bus without a
  // chain answers E_FAIL and a null pointer.
  HRESULT STDMETHODCALLTYPE GetEffectChain(IUnknown** out) override {
    *out = chain;
    if (chain) chain->AddRef();
    return chain ? S_OK : E_FAIL;
  }
  EBUSTYPE type;
  DWORD_PTR user = 0;
  double level = 1.0;
  // Borrowed without a reference, so a test that sets it clears it again before its graph goes
  // away.
  IUnknown* chain = nullptr;
};

// The bus model's side, faked: a bus state is its type, index and level.
struct MixRecState {
  EBUSTYPE type = 0;
  LONG index = 0;
  double level = 1.0;
  // Gathers the bits passed to Defer, so a test can tell a plain kept state from one kept with
  // parts held back.
  DWORD deferred = 0;
};

// The functions are static because the table holds plain function pointers with no context. The
// project they work on and the log of their calls are therefore static too, and outlive a single
// test.
struct MixRecFake {
  static inline tKVPROJECT* project = nullptr;
  // Counts NewState calls less DeleteState calls, so a value above zero at the end means a state
  // was never freed.
  static inline int live = 0;
  static inline std::vector<BOOL> configForms;
  static inline bool defaultsSeen = false;
  static inline std::vector<DWORD> removedFxBuses;
  static inline bool failStateRead = false;

  // Writes twelve bytes: the mixer type and the two bus counts. The requested form is logged but
  // does not alter the bytes, which is why ReadConfig can ignore its own flag.
  static HRESULT WriteConfig(IStream* s, const tKVAUDIOCONFIG* c, BOOL withStates) {
    configForms.push_back(withStates);
    KV_RETURN_IF_FAILED(Stream_WriteU32(s, c->props.mixerType));
    KV_RETURN_IF_FAILED(Stream_WriteU32(s, c->props.busCounts[0]));
    return Stream_WriteU32(s, c->props.busCounts[1]);
  }
  static HRESULT ReadConfig(IStream* s, BOOL, tKVAUDIOCONFIG* c) {
    // Checked before the reads. The record carries no sample rate, so a nonzero one shows that the
    // caller filled in defaults first.
    defaultsSeen = c->props.sampleRate != 0;
    KV_RETURN_IF_FAILED(Stream_ReadU32(s, &c->props.mixerType));
    KV_RETURN_IF_FAILED(Stream_ReadU32(s, &c->props.busCounts[0]));
    return Stream_ReadU32(s, &c->props.busCounts[1]);
  }
  // The layout is the type at 0, the index at 4 and the level as a double at 8, sixteen bytes in
  // all. ReadState depends on the same offsets.
  static HRESULT WriteState(IStream* s, tKVPROJECT*, IKVMixerIn* bus, BOOL) {
    BYTE b[16];
    Payload_Put32(b, 0, bus->GetBusType());
    Payload_Put32(b, 4, static_cast<DWORD>(Bus_GetIndex(bus)));
    Payload_PutF64(b, 8, static_cast<MixRecBus*>(bus)->level);
    return Stream_WriteAll(s, b, sizeof b);
  }
  static void* NewState() {
    ++live;
    return new MixRecState;
  }
  static HRESULT ReadState(IStream* s, BOOL, void* state) {
    // Fails before the stream or the state is touched, so the caller is left with a fresh state
    // that it has to free.
    if (failStateRead) return E_FAIL;
    BYTE b[16];
    KV_RETURN_IF_FAILED(Stream_ReadAll(s, b, sizeof b));
    auto* st = static_cast<MixRecState*>(state);
    st->type = Payload_Get32(b, 0);
    st->index = Payload_GetI32(b, 4);
    st->level = Payload_GetF64(b, 8);
    return S_OK;
  }
  static HRESULT ApplyState(void* state) {
    auto* st = static_cast<MixRecState*>(state);
    // The bus is found by type and index at the time of applying, not remembered as a pointer. A
    // state whose bus no longer exists fails and changes nothing.
    IKVMixerIn* bus = Project_GetBusByType(project, st->type, st->index);
    if (!bus) return E_FAIL;
    static_cast<MixRecBus*>(bus)->level = st->level;
    return S_OK;
  }
  static void Defer(void* state, DWORD bits) { static_cast<MixRecState*>(state)->deferred |= bits; }
  static void DeleteState(void* state) {
    --live;
    delete static_cast<MixRecState*>(state);
  }
  static HRESULT RemoveFxBus(tKVPROJECT*, DWORD index) {
    removedFxBuses.push_back(index);
    return S_OK;
  }
  // Entries are matched by position, so their order has to follow the fields of tKVMIXERRECORDOPS.
  // Two of them are left null.
  static constexpr tKVMIXERRECORDOPS kOps{WriteConfig, ReadConfig, WriteState, NewState, ReadState, ApplyState,
                                          Defer,       DeleteState, nullptr,   nullptr,  RemoveFxBus};
};

class MixerRecordsTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    fxtest::RegisterKit();
    Project_InitAudioConfig(&project->audioConfig);
    KvList_CreateExZ(&project->audioConfig.buses, sizeof(void*), 16, 16, 0, 0, 0, 0);
    // The bus counts set below have to agree with this list: two audio buses and one effect bus.
    // The tests reach the audio buses as 1 and 2 and the effect bus as 0. The list stores bare
    // pointers, while the vector owns the objects.
    for (EBUSTYPE t : {KVBUS_PREVIEW, KVBUS_MAIN, KVBUS_AUDIO, KVBUS_AUDIO, KVBUS_EFFECT}) {
      buses.push_back(std::make_unique<MixRecBus>(t));
      KvList_InsertPtr(project->audioConfig.buses, -1, buses.back().get());
    }
    project->audioConfig.props.busCounts[0] = 2;
    project->audioConfig.props.busCounts[1] = 1;
    ASSERT_EQ(Project_NameAndSortBuses(project), S_OK);
    MixRecFake::project = project;
    MixRecFake::live = 0;
    MixRecFake::configForms.clear();
    MixRecFake::removedFxBuses.clear();
    MixRecFake::failStateRead = false;
    MixerRecords_Install(&MixRecFake::kOps);
    // Replaces the project's journal with one in this test's own directory. The manager is fetched
    // only afterwards, since a pointer taken earlier would belong to the destroyed journal.
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    j = Project_GetUndoManager(project);
  }
  void TearDown() override {
    // Attachments are freed while the buses and their list still exist. The list pointer is
    // cleared after the destroy so that the base teardown does not meet a dead list.
    Project_FreeBusAttachments(project);
    KvList_Destroy(project->audioConfig.buses);
    project->audioConfig.buses = nullptr;
    ProjectTest::TearDown();
    // The count is read after the base teardown, which may still free pending states. The table
    // stays installed until then because freeing them goes through DeleteState.
    EXPECT_EQ(MixRecFake::live, 0) << "bus states kept by the configuration go with the project";
    MixerRecords_Install(nullptr);
    MidiUndo_Install(nullptr);
    MixRecFake::project = nullptr;
  }
  MixRecBus* Bus(EBUSTYPE type, LONG n) { return static_cast<MixRecBus*>(Project_GetBusByType(project, type, n)); }
  // Moving a step also applies it, so this undoes or redoes everything in the source file. The
  // assertion returns from this helper alone: a failed move ends the loop, but the calling test
  // runs on.
  void MoveAll(bool undo) {
    tKVUNDOFILE* from = undo ? &j->undo : &j->redo;
    tKVUNDOFILE* to = undo ? &j->redo : &j->undo;
    while (UndoFile_GetStepCount(from)) ASSERT_EQ(UndoJournal_MoveStep(j, from, to, nullptr), S_OK);
  }
  // A list that does not exist yet counts as no pending states.
  LONG Pending() const {
    return project->audioConfig.pendingStateList ? project->audioConfig.pendingStateList->count : 0;
  }
  tarn_test::TempDir dir;
  fxtest::ComScope com;
  tKVUNDOJOURNAL* j = nullptr;
  std::vector<std::unique_ptr<MixRecBus>> buses;
};

// The caller releases the stream; TRUE makes the stream free its memory block with it.
IStream* MixRec_NewStream() {
  IStream* s = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  return s;
}

void MixRec_Rewind(IStream* s) {
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// Takes the current position as the length, so it has to be called right after writing and before
// any rewind. It leaves the stream at the end of the bytes, and a later reader needs a rewind of
// its own.
std::vector<BYTE> MixRec_Bytes(IStream* s) {
  ULONGLONG end = 0;
  Stream_GetPosition(s, &end);
  std::vector<BYTE> out(static_cast<size_t>(end));
  MixRec_Rewind(s);
  if (!out.empty()) {
    EXPECT_EQ(Stream_ReadAll(s, out.data(), static_cast<DWORD>(out.size())), S_OK);
  }
  return out;
}

TEST_F(MixerRecordsTest, CodesWithoutTheBusModelAndUnknownCodes) {
  // Takes out the table that SetUp installed, so codes that need the bus model have nothing to
  // call.
  MixerRecords_Install(nullptr);
  struct Case {
    DWORD code;
    HRESULT write, read;
  } cases[] = {
      {kMixerCodeConfig, E_NOTIMPL, E_NOTIMPL},     {kMixerCodeFxBus, E_UNEXPECTED, E_NOTIMPL},
      {kMixerCodeBusState, E_NOTIMPL, E_NOTIMPL},   {kMixerCodeNothing, S_OK, S_OK},
      {4, E_INVALIDARG, E_INVALIDARG},              {8, E_INVALIDARG, E_INVALIDARG},
  };
  MixRecBus* bus = Bus(KVBUS_AUDIO, 1);
  // The FX bus code differs by direction: writing is refused as unexpected even with no table,
  // while reading needs RemoveFxBus from the table and so reports E_NOTIMPL.
  for (const Case& c : cases) {
    IStream* s = MixRec_NewStream();
    // The configuration code expects the project as its object; the other codes are given a bus.
    void* object = c.code == kMixerCodeConfig ? static_cast<void*>(project) : bus;
    ULONGLONG bytes = 0;
    EXPECT_EQ(Project_PersistObject(object, c.code, project, s, TRUE, &bytes), c.write) << c.code;
    EXPECT_EQ(bytes, 0u) << c.code;
    MixRec_Rewind(s);
    EXPECT_EQ(Project_CreateObject(c.code, project, bus, 0, s, TRUE, &bytes), c.read) << c.code;
    s->Release();
  }
}

TEST_F(MixerRecordsTest, ConfigurationReadsOverDefaultsAndBecomesTheProjects) {
  IStream* s = MixRec_NewStream();
  project->audioConfig.props.mixerType = KVMIXER_SURROUND;
  // Seven matches neither the fixture's two audio buses nor the value set after saving, so it can
  // come back only from the record.
  project->audioConfig.props.busCounts[0] = 7;
  ASSERT_EQ(Project_PersistObject(project, kMixerCodeConfig, nullptr, s, TRUE, nullptr), S_OK);
  project->audioConfig.props.mixerType = KVMIXER_STEREO;
  project->audioConfig.props.busCounts[0] = 2;
  MixRec_Rewind(s);
  ASSERT_EQ(Project_CreateObject(kMixerCodeConfig, project, nullptr, 0, s, TRUE, nullptr), S_OK);
  EXPECT_TRUE(MixRecFake::defaultsSeen);
  EXPECT_EQ(project->audioConfig.props.mixerType, KVMIXER_SURROUND);
  EXPECT_EQ(project->audioConfig.props.busCounts[0], 7u);
  // The count went from 2 to 7, and reading has to flag that. Masking first requires the whole
  // flag but lets other change bits be set as well.
  EXPECT_EQ(project->audioConfig.changeMask & KVCONFIG_AUDIOCOUNT, KVCONFIG_AUDIOCOUNT);
  s->Release();
}

TEST_F(MixerRecordsTest, BusStateIsKeptAppliedOrFreedByVariant) {
  MixRecBus* bus = Bus(KVBUS_AUDIO, 2);
  bus->level = 0.25;
  IStream* s = MixRec_NewStream();
  ASSERT_EQ(Project_PersistObject(bus, kMixerCodeBusState, project, s, FALSE, nullptr), S_OK);
  bus->level = 0.75;
  // The cases build on each other and cannot be reordered. Two kept states raise the pending count
  // to 1 and then 2, applying brings the level from 0.75 to the saved 0.25, and the failing read
  // leaves both as they are.
  struct Case {
    DWORD variant;
    bool fail;
    HRESULT result;
    LONG pending;
    double level;
    DWORD deferred;
  } cases[] = {
      {KVBUSSTATE_KEEP, false, S_OK, 1, 0.75, 0},
      {KVBUSSTATE_GAINSONLY, false, S_OK, 2, 0.75, 1},
      {KVBUSSTATE_APPLY, false, S_OK, 2, 0.25, 0},
      {KVBUSSTATE_KEEP, true, E_FAIL, 2, 0.25, 0},
  };
  for (const Case& c : cases) {
    MixRecFake::failStateRead = c.fail;
    // Every case reads the same single record, so the stream goes back to its start each time.
    MixRec_Rewind(s);
    EXPECT_EQ(Project_CreateObject(kMixerCodeBusState, project, nullptr, static_cast<LONG>(c.variant), s, FALSE,
                                   nullptr),
              c.result);
    EXPECT_EQ(Pending(), c.pending) << c.variant;
    EXPECT_EQ(bus->level, c.level) << c.variant;
    // The kept states are the only ones that may still be alive, so the live count has to equal
    // the pending count after each case.
    EXPECT_EQ(MixRecFake::live, c.pending) << "an applied or failed record is freed";
    if (!c.fail && c.variant != KVBUSSTATE_APPLY) {
      // New states go to the end of the list, so the latest is at pending - 1. It holds the saved
      // 0.25 even while the bus itself is still at 0.75.
      auto* last = static_cast<MixRecState**>(project->audioConfig.pendingStateList->items)[c.pending - 1];
      EXPECT_EQ(last->deferred, c.deferred);
      EXPECT_EQ(last->level, 0.25);
    }
  }
  s->Release();
}

// Each mixer record kind applied alone puts its object back, and redo
// puts the edit back again.
TEST_F(MixerRecordsTest, BusRecordsUndoAndRedo) {
  MixRecBus* bus = Bus(KVBUS_AUDIO, 1);
  bus->level = 0.5;
  // Each step keeps the same order: begin, record, edit, mark changed, end. A record taken after
  // the edit would save the new level, and undo would restore nothing.
  ASSERT_EQ(Undo_Begin(project, 283, nullptr), S_OK);
  ASSERT_EQ(Undo_RecordMixer(project, KVBUS_AUDIO, 1, kUndoKindBusApplied), S_OK);  // "mxbe": applied at once
  ASSERT_EQ(Undo_RecordMixer(project, KVBUS_AUDIO, 1, kUndoKindBusApplied), S_OK);  // once per step
  bus->level = 0.125;
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  // Undoing also has to save the edited 0.125 for the redo side before 0.5 goes back; the second
  // MoveAll depends on that.
  MoveAll(true);
  EXPECT_EQ(bus->level, 0.5);
  MoveAll(false);
  EXPECT_EQ(bus->level, 0.125);
  EXPECT_EQ(Pending(), 0);

  // "mxrb" keeps the state for the next configuration apply.
  MixRecBus* fx = Bus(KVBUS_EFFECT, 0);
  fx->level = 0.5;
  ASSERT_EQ(Undo_Begin(project, 281, nullptr), S_OK);
  ASSERT_EQ(Undo_RecordMixer(project, KVBUS_EFFECT, 0, kUndoKindBus), S_OK);
  fx->level = 0.0;
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  // The redo above put the first step back into the undo file, so only the newest step is moved
  // here. MoveAll would undo both.
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  // The level is still the edited 0.0, because this kind of undo only queues the state it read.
  EXPECT_EQ(fx->level, 0.0);
  ASSERT_EQ(Pending(), 1);
  const auto* kept = static_cast<MixRecState**>(project->audioConfig.pendingStateList->items)[0];
  EXPECT_EQ(kept->type, KVBUS_EFFECT);
  EXPECT_EQ(kept->level, 0.5);
}

TEST_F(MixerRecordsTest, ConfigurationRecordsUndoInTheirForm) {
  ASSERT_EQ(Undo_Begin(project, 337, nullptr), S_OK);
  ASSERT_EQ(Undo_RecordProject(project, kUndoKindAudioConfig, 0), S_OK);  // "prm "
  ASSERT_EQ(Undo_RecordProject(project, kUndoKindAudioConfigShort, 0), S_OK);  // "prml"
  project->audioConfig.props.busCounts[0] = 5;
  project->audioConfig.props.mixerType = KVMIXER_SURROUND;
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  // This has to be checked before undoing, since moving the step can write further configuration
  // records and lengthen the log.
  EXPECT_EQ(MixRecFake::configForms, (std::vector<BOOL>{TRUE, FALSE}));
  MoveAll(true);
  // Both records were taken before the edit and hold the same values, so the result is 2 whichever
  // of them is applied last.
  EXPECT_EQ(project->audioConfig.props.busCounts[0], 2u);
  EXPECT_EQ(project->audioConfig.props.mixerType, KVMIXER_STEREO);
  MoveAll(false);
  EXPECT_EQ(project->audioConfig.props.busCounts[0], 5u);
  EXPECT_EQ(project->audioConfig.props.mixerType, KVMIXER_SURROUND);

  // A bus added in a step is undone through the configuration it carries.
  ASSERT_EQ(Undo_Begin(project, 281, nullptr), S_OK);
  // The fixture has no audio bus 3, so there is no bus state to save. The count going from 5 to 6
  // and back to 5 shows that the record holds the configuration instead.
  ASSERT_EQ(Undo_RecordMixer(project, KVBUS_AUDIO, 3, kUndoKindBusAdded), S_OK);
  project->audioConfig.props.busCounts[0] = 6;
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  EXPECT_EQ(project->audioConfig.props.busCounts[0], 5u);
}

// A bus chain's effect on real kit plug-ins: "mxf " keeps the whole state,
// "mxfl" only bypass and preset.
TEST_F(MixerRecordsTest, BusEffectRecordsRestoreThePlugIn) {
  fxtest::Receiver out;
  auto graph = fxtest::MakeGraph(&out, fxtest::FloatStereo());
  ASSERT_TRUE(graph);
  // Both effects are of the same class, so only their position in the chain tells them apart. A
  // record that went to the wrong one would show in the first one's gain.
  auto first = fxtest::Add(graph.get(), CLSID_FxKitGain);
  auto second = fxtest::Add(graph.get(), CLSID_FxKitGain);
  MixRecBus* bus = Bus(KVBUS_AUDIO, 2);
  bus->chain = graph.get();
  // Gives -1 when the plug-in has no control interface, a value that matches none of the gains
  // expected below.
  auto gainOf = [](IKvFilterWrapper* w) {
    PlatComPtr<IFxKitControl> c;
    EXPECT_EQ(w->QueryFilterInterface(IID_IFxKitControl, c.putVoid()), S_OK);
    return c ? c->GetGain() : -1.0f;
  };
  fxtest::SetGain(second.get(), 0.5f);
  for (DWORD kind : {31u, 32u}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(Undo_Begin(project, 367, nullptr), S_OK);
    // Positions count from zero, so bus 2 and position 1 mean the second effect.
    ASSERT_EQ(Undo_RecordMixerFx(project, KVBUS_AUDIO, 2, 1, kind), S_OK);
    fxtest::SetGain(second.get(), 2.0f);
    ASSERT_EQ(second->SetBypass(TRUE), S_OK);
    Undo_MarkChanged(project);
    ASSERT_EQ(Undo_End(project, 0), S_OK);
    ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
    // The answer is in the return code: S_FALSE is not bypassed and S_OK is bypassed. SUCCEEDED
    // would be true for both, so the codes are compared exactly.
    EXPECT_EQ(second->IsBypassed(), S_FALSE);
    // The edit set the gain from 0.5 to 2.0. Kind 31 saved the plug-in's data and brings back 0.5,
    // while kind 32 did not and leaves 2.0.
    EXPECT_EQ(gainOf(second.get()), kind == 31 ? 0.5f : 2.0f);
    EXPECT_EQ(gainOf(first.get()), 1.0f) << "other effects of the chain stay";
    ASSERT_EQ(UndoJournal_MoveStep(j, &j->redo, &j->undo, nullptr), S_OK);
    EXPECT_EQ(second->IsBypassed(), S_OK);
    EXPECT_EQ(gainOf(second.get()), 2.0f);
    // Redo left the effect bypassed at 2.0, so the starting state is set up again for the next
    // kind.
    ASSERT_EQ(second->SetBypass(FALSE), S_OK);
    fxtest::SetGain(second.get(), 0.5f);
  }
  // A position the chain does not have fails the record.
  IKvFilterWrapper* none = nullptr;
  // The chain has positions 0 and 1, which makes 2 the first one past its end.
  EXPECT_TRUE(FAILED(MixerRecords_BusEffect(bus, 2, &none)));
  EXPECT_EQ(none, nullptr);
  // Dropped before the graph is destroyed, since the bus holds no reference to it and the
  // fixture's teardown still works with the bus.
  bus->chain = nullptr;
}

TEST_F(MixerRecordsTest, EffectStateBytesAndAnotherPlugInClass) {
  fxtest::Receiver out;
  auto graph = fxtest::MakeGraph(&out, fxtest::FloatStereo());
  ASSERT_TRUE(graph);
  auto gain = fxtest::Add(graph.get(), CLSID_FxKitGain);
  auto tail = fxtest::Add(graph.get(), CLSID_FxKitTail);
  fxtest::SetGain(gain.get(), 0.5f);
  fxtest::SetGain(tail.get(), 0.25f);
  ASSERT_EQ(gain->SetBypass(TRUE), S_OK);
  // The preset is read from the plug-in and compared later, so the test does not depend on which
  // number a new plug-in starts with.
  LONG preset = 0;
  gain->GetCurrentPreset(&preset);

  IStream* shortForm = MixRec_NewStream();
  ASSERT_EQ(FxState_Persist(shortForm, FALSE, gain.get()), S_OK);
  std::vector<BYTE> bytes = MixRec_Bytes(shortForm);
  // The short form is the bypass flag as a u32 and then the preset as an i32.
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(Payload_Get32(bytes.data(), 0), 1u);
  EXPECT_EQ(Payload_GetI32(bytes.data(), 4), preset);

  IStream* full = MixRec_NewStream();
  ASSERT_EQ(FxState_Persist(full, TRUE, gain.get()), S_OK);
  bytes = MixRec_Bytes(full);
  // The full form repeats those 8 bytes, then adds the 16-byte class id and this plug-in's data, a
  // single float. The class id is thus at offset 8 and the gain at 24.
  ASSERT_EQ(bytes.size(), 8u + 16u + sizeof(float));
  CLSID stored;
  std::memcpy(&stored, bytes.data() + 8, 16);
  EXPECT_EQ(stored, CLSID_FxKitGain);
  float savedGain = 0;
  std::memcpy(&savedGain, bytes.data() + 24, sizeof savedGain);
  EXPECT_EQ(savedGain, 0.5f);

  // Into a plug-in of another class: the bypass is set, the data refused.
  MixRec_Rewind(full);
  // The bypass is applied before the class id is compared, so an error from FxState_Create does
  // not mean that the plug-in is unchanged.
  EXPECT_EQ(FxState_Create(full, TRUE, tail.get()), KVERR_FILEREAD);
  EXPECT_EQ(tail->IsBypassed(), S_OK);
  PlatComPtr<IFxKitControl> control;
  ASSERT_EQ(tail->QueryFilterInterface(IID_IFxKitControl, control.putVoid()), S_OK);
  EXPECT_EQ(control->GetGain(), 0.25f);

  // The short form read without contents restores the bypass alone; a cut
  // record is refused before anything changes.
  ASSERT_EQ(gain->SetBypass(FALSE), S_OK);
  // MixRec_Bytes left the stream at its end, so it has to go back before it can be read.
  MixRec_Rewind(shortForm);
  EXPECT_EQ(FxState_Create(shortForm, FALSE, gain.get()), S_OK);
  EXPECT_EQ(gain->IsBypassed(), S_OK);
  IStream* cut = MixRec_NewStream();
  // Four of the eight bytes: a bypass flag of 0 with no preset after it. Had the flag been applied
  // on its own, the plug-in would no longer be bypassed.
  ASSERT_EQ(Stream_WriteU32(cut, 0), S_OK);
  MixRec_Rewind(cut);
  EXPECT_EQ(FxState_Create(cut, FALSE, gain.get()), KVERR_FILEREAD);
  EXPECT_EQ(gain->IsBypassed(), S_OK);
  cut->Release();
  shortForm->Release();
  full->Release();
}

// An added FX bus carries nothing and its record removes the bus again; the
// removed form has no payload anyone settled, so it is refused both ways
// (which also refuses moving an added bus's step to the other side).
// Damaged effect state records: whatever a byte becomes or wherever the
// record is cut, reading ends with a code or a state, and a class id that
// is not the plug-in's never loads its data.
TEST_F(MixerRecordsTest, SeededMutationsOfEffectStateRecords) {
  fxtest::Receiver out;
  auto graph = fxtest::MakeGraph(&out, fxtest::FloatStereo());
  ASSERT_TRUE(graph);
  auto gain = fxtest::Add(graph.get(), CLSID_FxKitGain);
  fxtest::SetGain(gain.get(), 0.5f);
  IStream* saved = MixRec_NewStream();
  ASSERT_EQ(FxState_Persist(saved, TRUE, gain.get()), S_OK);
  const std::vector<BYTE> record = MixRec_Bytes(saved);
  saved->Release();
  // The fixed seed gives the same mutations on every run, so the round number in a failure message
  // is enough to find the case again.
  std::mt19937 rng(4242);
  PlatComPtr<IFxKitControl> control;
  ASSERT_EQ(gain->QueryFilterInterface(IID_IFxKitControl, control.putVoid()), S_OK);
  for (int round = 0; round < 200; ++round) {
    std::vector<BYTE> bytes = record;
    // For a cut this is the new length, and it is always below the full size, so every cut really
    // loses at least one byte.
    const size_t at = rng() % bytes.size();
    const bool cut = rng() % 4 == 0;
    if (cut) bytes.resize(at);
    else bytes[at] = static_cast<BYTE>(bytes[at] ^ (1u + rng() % 255u));
    // Reset each round, because a record that loads replaces the gain. 0.125 differs from the
    // saved 0.5, so an unwanted load is visible.
    control->SetGain(0.125f);
    IStream* s = MixRec_NewStream();
    if (!bytes.empty()) {
      ASSERT_EQ(Stream_WriteAll(s, bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    }
    MixRec_Rewind(s);
    const HRESULT hr = FxState_Create(s, TRUE, gain.get());
    s->Release();
    // Bytes 8 to 23 are the class id. One changed byte there makes it another class, and the
    // record has to be refused.
    const bool classHit = !cut && at >= 8 && at < 24;
    if (cut || classHit) {
      EXPECT_TRUE(FAILED(hr)) << round << " at " << at;
    }
    // A cut below 24 ends before the plug-in's data, so the gain has to stay. A cut at 24 or later
    // still has to fail, but the gain is not checked then.
    if (classHit || (cut && at < 24)) {
      EXPECT_EQ(control->GetGain(), 0.125f) << round << " at " << at;
    }
    // Bytes 0 to 7 are the bypass and preset, where a changed value has to be accepted. For a
    // changed byte in the gain itself neither the code nor the value is checked.
    if (!cut && at < 8) {
      EXPECT_EQ(hr, S_OK) << round;
    }
  }
}

TEST_F(MixerRecordsTest, FxBusRecords) {
  // The kind's handlers are called directly, without a step around them, so that the sub-kind can
  // be chosen by hand.
  const tKVUNDOKIND* kind = UndoKinds_Find(UndoFourCC("mxfc"));
  ASSERT_NE(kind, nullptr);
  IStream* s = MixRec_NewStream();
  tKVUNDORECORD h{};
  h.fourcc = UndoFourCC("mxfc");
  // Sub-kind 2 is the added form: writing it succeeds with no bytes, and applying it passes the
  // object id 3 to RemoveFxBus as the index.
  h.subKind = 2;
  h.objectId = 3;
  EXPECT_EQ(kind->write(j, s, &h), S_OK);
  EXPECT_EQ(MixRec_Bytes(s).size(), 0u);
  EXPECT_EQ(kind->apply(j, s, h, 0), S_OK);
  EXPECT_EQ(MixRecFake::removedFxBuses, (std::vector<DWORD>{3}));
  // Sub-kind 1 is the removed form, refused in both directions.
  h.subKind = 1;
  EXPECT_EQ(kind->write(j, s, &h), E_UNEXPECTED);
  EXPECT_EQ(kind->apply(j, s, h, 0), E_UNEXPECTED);
  s->Release();
}

// The MIDI code gets back the range words it was recorded with and the
// record's sub-kind as its operation.
struct MixRecMidi {
  struct Call {
    bool write, events;
    std::vector<DWORD> words;
    DWORD op;
  };
  static inline std::vector<Call> calls;
  // One template supplies all four operations. Write picks the direction and Events the number of
  // range words, six for events and three for a track.
  template <bool Write, bool Events>
  static HRESULT Op(IStream* s, tKVPROJECT*, const DWORD* words, DWORD op, ULONG* bytes) {
    calls.push_back({Write, Events, std::vector<DWORD>(words, words + (Events ? 6 : 3)), op});
    if (Write) {
      *bytes = 4;
      // The reading side accepts only this value, so a read that starts at the wrong place in the
      // record fails.
      return Stream_WriteU32(s, 0xABCD);
    }
    DWORD v = 0;
    KV_RETURN_IF_FAILED(Stream_ReadU32(s, &v));
    return v == 0xABCD ? S_OK : E_FAIL;
  }
  // The order is write events, read events, write track, read track.
  static constexpr tKVMIDIUNDOOPS kOps{Op<true, true>, Op<false, true>, Op<true, false>, Op<false, false>};
};

TEST_F(MixerRecordsTest, MidiRangesGoToTheMidiCode) {
  // The log is static and would otherwise still hold calls from an earlier run of this test.
  MixRecMidi::calls.clear();
  MidiUndo_Install(&MixRecMidi::kOps);
  // All nine words differ, so a swapped, lost or shifted word shows up in the comparison.
  const DWORD events[6] = {1, 2, 3, 4, 5, 6};
  const DWORD track[3] = {7, 8, 9};
  ASSERT_EQ(Undo_Begin(project, 897, nullptr), S_OK);
  ASSERT_EQ(Undo_RecordMidiEvents(project, events, kUndoKindMidiEventsChanged), S_OK);
  ASSERT_EQ(Undo_RecordMidiTrack(project, track, kUndoKindMidiBlockInserted), S_OK);
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  // Recording gives two writes and undoing gives two reads. The undo may add writes for the redo
  // side, so the count is a minimum; it also guards the indexing below.
  ASSERT_GE(MixRecMidi::calls.size(), 4u);
  EXPECT_TRUE(MixRecMidi::calls[0].write && MixRecMidi::calls[0].events);
  EXPECT_EQ(MixRecMidi::calls[0].words, (std::vector<DWORD>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(MixRecMidi::calls[0].op, 0u);
  EXPECT_EQ(MixRecMidi::calls[1].words, (std::vector<DWORD>{7, 8, 9}));
  EXPECT_EQ(MixRecMidi::calls[1].op, 2u);
  // The reads are collected by kind instead of by position, so the test does not depend on which
  // record is undone first.
  bool readEvents = false, readTrack = false;
  for (const auto& c : MixRecMidi::calls) {
    if (c.write) continue;
    (c.events ? readEvents : readTrack) = true;
    EXPECT_EQ(c.words, c.events ? (std::vector<DWORD>{1, 2, 3, 4, 5, 6}) : (std::vector<DWORD>{7, 8, 9}));
  }
  EXPECT_TRUE(readEvents && readTrack);
}

}  // namespace
