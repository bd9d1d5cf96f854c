// The effect chain sources of tracks and buses against a fake effect chain
// window: what they answer while their project is current and after.
#include "project/fxsources.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "project/buses.h"
#include "project/projcurrent.h"
#include "tracks/track.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"
#include "tests/tarn/project/project_fixture.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// The window: keeps what it was opened with (taking over the source).
struct FxSrcWindow {
  // One call to the window. The entry owns the reference to its source, which TearDown releases;
  // the track and bus pointers are only borrowed.
  struct Opened {
    IKvFxSource* source;
    tKVTRACK* track;
    IKVMixerIn* bus;
    DWORD kind, place1, place2;
  };
  // Static because the window is a table of plain functions with no context argument. It outlives
  // a single test, so SetUp and TearDown both empty it.
  static inline std::vector<Opened> opened;
  static LONG Track(IKvFxSource* s, void*, tKVTRACK* t, DWORD kind, DWORD p1, DWORD p2, HWND, DWORD, DWORD) {
    opened.push_back({s, t, nullptr, kind, p1, p2});
    return 1;
  }
  static LONG Bus(IKvFxSource* s, IKVMixerIn* b, DWORD, DWORD) {
    // A bus call carries no kind or placement to keep, so those words are 0.
    opened.push_back({s, nullptr, b, 0, 0, 0});
    return 1;
  }
};

// A bus that answers only what the sources ask for. Its reference count is a constant 1, so no
// Release ever frees it: whoever created it, the fixture's vector or a test's stack, decides how
// long it lives.
struct FxSrcBus : IKVMixerIn {
  FxSrcBus(EBUSTYPE t, LONG port) : type(t), port(port) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
  EBUSTYPE STDMETHODCALLTYPE GetBusType() override { return type; }
  LONG STDMETHODCALLTYPE GetPortNumber() override { return port; }
  // A chain of one plug-in whose output still runs.
  HRESULT STDMETHODCALLTYPE GetEffectChainTail(DWORD* plugIns) override {
    if (plugIns) *plugIns = 1;
    return S_OK;
  }
  // The bus test expects HasEffects to be true even with this answer, since the chain reports one
  // plug-in.
  HRESULT STDMETHODCALLTYPE HasChainOutput() override { return S_FALSE; }
  EBUSTYPE type;
  LONG port;
};

class FxSources : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    const tKVFXCHAINWINDOW window{FxSrcWindow::Track, FxSrcWindow::Bus, nullptr};
    FxChain_SetWindow(&window);
    FxSrcWindow::opened.clear();
    // The sources answer only while their project is the current one, so this must come before a
    // test uses them.
    Project_SetCurrent(project);
  }
  // The order matters. The sources are released first, while their project, tracks and buses still
  // exist. The current project is cleared before the second one is destroyed, so a destroyed
  // project is never current.
  void TearDown() override {
    for (auto& o : FxSrcWindow::opened)
      if (o.source) o.source->Release();
    FxSrcWindow::opened.clear();
    FxChain_SetWindow(nullptr);
    Project_SetCurrent(nullptr);
    if (other) Project_Destroy(other, 0);
    // Only the tests with buses create this list. Its attachments are freed while the list can
    // still be walked, and the null keeps a destroyed list from being reached through the project
    // afterwards.
    if (project->audioConfig.buses) {
      Project_FreeBusAttachments(project);
      KvList_Destroy(project->audioConfig.buses);
      project->audioConfig.buses = nullptr;
    }
    ProjectTest::TearDown();
  }
  // Index -1 appends, so the tracks stand in the project in the order they were added.
  tKVTRACK* AddTrack(DWORD kind) {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Track_Create(project, &t, kind), S_OK);
    EXPECT_EQ(Track_Setup(project, t, FALSE), S_OK);
    KvList_InsertPtr(project->tracks, -1, t);
    return t;
  }
  // Call it once per test: TearDown destroys only the project that "other" points to last.
  void MakeOtherCurrent() {
    other = Project_Create();
    Project_SetCurrent(other);
  }
  tKVPROJECT* other = nullptr;
  std::vector<std::unique_ptr<FxSrcBus>> buses;  // outlive the project's list
};

TEST_F(FxSources, TrackSourceAnswersOnlyWhileItsProjectIsCurrent) {
  tKVTRACK* midi = AddTrack(KVSTREAM_MIDI);
  tKVTRACK* audio = AddTrack(KVSTREAM_AUDIO);
  EXPECT_EQ(FxChain_OpenForTrack(nullptr, midi, 5, 6, 0, 0), 1);
  ASSERT_EQ(FxChain_OpenForTrack(nullptr, audio, 5, 6, 0, 0), 1);
  ASSERT_EQ(FxSrcWindow::opened.size(), 2u);
  EXPECT_EQ(FxSrcWindow::opened[0].source, nullptr);  // MIDI tracks get no source
  IKvFxSource* s = FxSrcWindow::opened[1].source;
  ASSERT_TRUE(s);
  EXPECT_EQ(FxSrcWindow::opened[1].kind, kFxChainWindowKindTrack);

  EXPECT_FALSE(s->HasEffects());
  // Preset to -1, so the 1 below must come from the source: one bump from a count of 0.
  LONG count = -1;
  ASSERT_EQ(s->BumpChangeCount(), S_OK);
  ASSERT_EQ(s->GetChangeCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  BOOL state = TRUE;
  ASSERT_EQ(s->GetState(&state), S_OK);
  EXPECT_FALSE(state);
  // Set after the source was opened, so the TRUE that follows shows the source reading the track's
  // flags at each call and not a state kept from opening.
  audio->flags |= KVTRACKF_OPTION17;
  ASSERT_EQ(s->GetState(&state), S_OK);
  EXPECT_TRUE(state);
  // Reopening opens the window again with the stored placement words.
  s->Reopen();
  ASSERT_EQ(FxSrcWindow::opened.size(), 3u);
  EXPECT_EQ(FxSrcWindow::opened[2].track, audio);
  EXPECT_EQ(FxSrcWindow::opened[2].place1, 5u);
  EXPECT_EQ(FxSrcWindow::opened[2].place2, 6u);

  MakeOtherCurrent();
  // HasEffects has no error code to give, so it answers false, while the calls that return an
  // HRESULT give E_UNEXPECTED. Reopen does nothing at all: the window still has 3 entries.
  EXPECT_FALSE(s->HasEffects());
  EXPECT_EQ(s->GetChangeCount(&count), E_UNEXPECTED);
  EXPECT_EQ(s->BumpChangeCount(), E_UNEXPECTED);
  EXPECT_EQ(s->GetState(&state), E_UNEXPECTED);
  s->Reopen();
  EXPECT_EQ(FxSrcWindow::opened.size(), 3u);
}

TEST_F(FxSources, BusSourceFindsItsBusByTypeAndIndex) {
  Project_InitAudioConfig(&project->audioConfig);
  KvList_CreateExZ(&project->audioConfig.buses, sizeof(void*), 16, 16, 0, 0, 0, 0);
  project->audioConfig.props.busCounts[0] = 1;
  project->audioConfig.props.busCounts[1] = 1;
  // Buses of four types share one list, so a bus has to be told apart by its type and not by its
  // place alone.
  for (auto [type, port] : {std::pair<EBUSTYPE, LONG>{KVBUS_EFFECT, 0}, {KVBUS_AUDIO, 1}, {KVBUS_MAIN, 0},
                            {KVBUS_PREVIEW, 0}}) {
    buses.push_back(std::make_unique<FxSrcBus>(type, port));
    KvList_InsertPtr(project->audioConfig.buses, -1, buses.back().get());
  }
  ASSERT_EQ(Project_NameAndSortBuses(project), S_OK);
  for (IKVMixerIn* bus : {Project_GetFxBus(project, 0), Project_GetAudioBus(project, 0), Project_GetMainBus(project)}) {
    ASSERT_TRUE(bus);
    ASSERT_EQ(FxChain_OpenForBus(bus, 0, 0), 1);
    IKvFxSource* s = FxSrcWindow::opened.back().source;
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->HasEffects()) << bus->GetBusType();
    BOOL enabled = FALSE;
    EXPECT_EQ(s->GetState(&enabled), S_OK);
    EXPECT_TRUE(enabled);
    // Each pass adds two entries, one for the open and one for the reopen, so the size is taken
    // anew: 1 becomes 2, then 3 becomes 4, then 5 becomes 6.
    const size_t before = FxSrcWindow::opened.size();
    s->Reopen();
    ASSERT_EQ(FxSrcWindow::opened.size(), before + 1);
    EXPECT_EQ(FxSrcWindow::opened.back().bus, bus);
  }
  MakeOtherCurrent();
  // The first entry is the effect bus's source. It is still referenced, but its project is no
  // longer current.
  IKvFxSource* s = FxSrcWindow::opened[0].source;
  EXPECT_FALSE(s->HasEffects());
  LONG count = 0;
  EXPECT_EQ(s->GetChangeCount(&count), E_UNEXPECTED);
}

// The engine's own main bus: its source has effects exactly while the chain
// holds a plug-in, playing or not, and asking makes no chain.
TEST_F(FxSources, ABusSourceHasEffectsWhileItsChainHoldsAPlugIn) {
  // Locals are destroyed in reverse, so COM stays up until the chain pointers and the graph
  // declared below are gone.
  fxtest::ComScope com;
  fxtest::RegisterKit();
  graph_test::Graph g(0);
  kvengine::CKvMixerBus* main = g.buses[0];
  Project_InitAudioConfig(&project->audioConfig);
  KvList_CreateExZ(&project->audioConfig.buses, sizeof(void*), 16, 16, 0, 0, 0, 0);
  // Put ahead of the main bus in a list that is not sorted here, so Project_GetMainBus has to find
  // a bus that is not first.
  FxSrcBus preview(KVBUS_PREVIEW, 0);
  KvList_InsertPtr(project->audioConfig.buses, -1, static_cast<IKVMixerIn*>(&preview));
  KvList_InsertPtr(project->audioConfig.buses, -1, static_cast<IKVMixerIn*>(main));
  ASSERT_EQ(Project_GetMainBus(project), main);
  // The list goes before the graph's buses do, whatever ends the test.
  struct ListGuard {
    tKVPROJECT* p;
    ~ListGuard() {
      KvList_Destroy(p->audioConfig.buses);
      p->audioConfig.buses = nullptr;
    }
  } listGuard{project};
  ASSERT_EQ(FxChain_OpenForBus(main, 0, 0), 1);
  IKvFxSource* s = FxSrcWindow::opened.back().source;
  ASSERT_TRUE(s);

  EXPECT_FALSE(s->HasEffects());
  EXPECT_FALSE(Bus_HasFxChain(main));
  DWORD plugIns = 7;
  // S_FALSE means the bus has no chain. The two questions above came first, so had either created
  // one, it would show here.
  EXPECT_EQ(main->GetEffectChainTail(&plugIns), S_FALSE) << "asking made a chain";

  PlatComPtr<IUnknown> chain;
  // This call does create the chain. From here on the bus has one, but HasEffects stays false
  // until it holds a plug-in.
  ASSERT_EQ(main->GetEffectChain(chain.put()), S_OK);
  PlatComPtr<IKVGraphBuilder> graph;
  ASSERT_EQ(chain->QueryInterface(IID_IKVGraphBuilder, graph.putVoid()), S_OK);
  EXPECT_FALSE(s->HasEffects()) << "an empty chain";
  fxtest::Add(graph.get(), CLSID_FxKitGain);
  EXPECT_TRUE(s->HasEffects()) << "one plug-in, stopped";

  g.Prepare();
  std::vector<float> out;
  // Pulling audio makes the plug-in run, so the next check covers a chain that is in use.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(g.Pull(out, 256), S_OK);
  EXPECT_TRUE(s->HasEffects()) << "one plug-in, playing";
  EXPECT_TRUE(Bus_HasFxChain(main));

  // Takes out the plug-ins but leaves the chain itself, still held by the pointers above; so the
  // answer follows the plug-ins, not the chain's existence.
  ASSERT_EQ(graph->RemoveAll(), S_OK);
  EXPECT_FALSE(s->HasEffects()) << "emptied";
}

}  // namespace
