// The effect chain window on a headless frame: opened through the project's
// effect chain sources on a bus whose chain holds kit plug-ins, the strip
// and the selection it starts with, an empty chain leaving no window, page
// refreshes reaching only the shown target, an emptied chain showing no
// target until it has effects again, and the View menu's slot.
#include "mixer/fxview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "prefs/prefids.h"
#include "project/buses.h"
#include "project/fxsources.h"
#include "project/mixerrecords.h"
#include "platform/window/modal.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "project/undo/undotypes.h"
#include "project/tracklist.h"
#include "tracks/track.h"
#include "mixer/fxview_internal.h"
#include "platform/gdi/font.h"
#include "platform/window/input.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/fxhost/fxpackages.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tracks/trackfx.h"
#include "host/services.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/standins/neighbours.h"
#include "support/test_env.h"
#include "tests/tarn/project/project_fixture.h"
#include "tests/tarn/shell/shell_support.h"
#include "tarnk/fxhost/pluginlist.h"
#include "tests/fixtures/fxkit/fxkit_api.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"
#include "tests/tarn/mixer/window_help.h"
#include "mixer/fxautochooser.h"
#include "mixer/fxview_edit.h"
#include "mixer/pluginchain.h"
#include "mixer/pluginexplorer.h"
#include "mixer/plugintree.h"
#include "platform/unicode.h"
#include "platform/window/treeview.h"
#include "tarnk/core/errors/kvresult.h"
#include "trackview/tracklist.h"
#include "trackview/tracklist_commands.h"

namespace {

// A bus with a name, a number and an optional effect chain.
struct FxViewTestBus : IKVMixerIn {
  FxViewTestBus(EBUSTYPE t, LONG n) : type(t), number(n) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR out, DWORD length) override {
    // A name with format characters, to be shown as it stands.
    const std::u16string name = u"Bus %s $(x)";
    if (!out || length <= name.size()) return E_INVALIDARG;
    std::copy(name.begin(), name.end(), out);
    out[name.size()] = 0;
    return S_OK;
  }
  EBUSTYPE STDMETHODCALLTYPE GetBusType() override { return type; }
  LONG STDMETHODCALLTYPE GetPortNumber() override { return number; }
  HRESULT STDMETHODCALLTYPE SetUserValue(DWORD_PTR v) override {
    user = v;
    return S_OK;
  }
  DWORD_PTR STDMETHODCALLTYPE GetUserValue() override { return user; }
  // Keeps what it is given, as a bus does: the attachments live there.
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
  HRESULT STDMETHODCALLTYPE GetEffectChain(IUnknown** out) override {
    *out = chain;
    if (chain) chain->AddRef();
    return chain ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE GetEffectChainTail(DWORD* plugIns) override {
    if (plugIns) *plugIns = hasEffects ? 1 : 0;
    return S_OK;
  }
  EBUSTYPE type;
  LONG number;
  DWORD_PTR user = 0;
  DWORD_PTR pair[2] = {};
  IUnknown* chain = nullptr;
  bool hasEffects = false;
};

// The bus model's side of the mixer records, faked: a bus state is written
// as its type and nothing is applied; the steps only need to be written.
struct FxViewTestRecords {
  static HRESULT WriteState(IStream* s, tKVPROJECT*, IKVMixerIn* bus, BOOL) {
    const DWORD type = bus->GetBusType();
    ULONG n = 0;
    return s->Write(&type, sizeof type, &n);
  }
  static void* NewState() { return new DWORD(0); }
  static HRESULT ReadState(IStream* s, BOOL, void* state) {
    ULONG n = 0;
    return s->Read(state, sizeof(DWORD), &n);
  }
  static HRESULT ApplyState(void*) { return S_OK; }
  static void Defer(void*, DWORD) {}
  static void DeleteState(void* state) { delete static_cast<DWORD*>(state); }
  static constexpr tKVMIXERRECORDOPS kOps{nullptr, nullptr, WriteState, NewState, ReadState, ApplyState,
                                          Defer,   DeleteState, nullptr, nullptr, nullptr};
};

LONG FxViewTest_ChainLength(IKVGraphBuilder* graph) {
  LONG n = 0;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  if (FAILED(graph->EnumPlugIns(plugIns.put())) || !plugIns) return -1;
  IKvFilterWrapper* node = nullptr;
  ULONG fetched = 0;
  while (plugIns->Next(1, &node, &fetched) == S_OK && fetched == 1) {
    node->Release();
    ++n;
  }
  return n;
}

class FxViewTest : public ProjectTest {
 protected:
  // The chain editor lists the installed plug-ins: with no LADSPA or VST
  // folders to scan and the list's cache built here in-process, it opens
  // without starting the probe child.
  static void SetUpTestSuite() {
    empty_ = new tarn_test::TempDir;
    for (const char* name : {"LADSPA_PATH", "VST_PATH"}) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      setenv(name, empty_->path().c_str(), 1);
    }
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kvplugin::kCacheKey);
    fxtest::ComScope com;
    LONG listed = 0;
    KvPlugIn_FreeList(KvPlugIn_CreateList(&listed, KVPLF_ALWAYS | KVPLF_INPROCESS, 0));
  }
  static void TearDownTestSuite() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kvplugin::kCacheKey);
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
    saved_.clear();
    delete empty_;
    empty_ = nullptr;
  }
  static inline tarn_test::TempDir* empty_ = nullptr;
  static inline std::vector<std::pair<const char*, std::optional<std::string>>> saved_;

  void SetUp() override {
    ProjectTest::SetUp();
    shell_ = std::make_unique<shell_test::ShellFixture>();
    // The frame is made off screen; the window's pages show as in a
    // program with its window (a window-less run shows its FX muted).
    App_SetMode(APPMODE_NOWINDOW, false);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    com_ = true;
    fxtest::RegisterKit();
    Project_InitAudioConfig(&project->audioConfig);
    KvList_CreateExZ(&project->audioConfig.buses, sizeof(void*), 16, 16, 0, 0, 0, 0);
    LONG n = 0;
    for (EBUSTYPE t : {KVBUS_PREVIEW, KVBUS_MAIN, KVBUS_AUDIO}) {
      buses_.push_back(std::make_unique<FxViewTestBus>(t, n++));
      KvList_InsertPtr(project->audioConfig.buses, -1, buses_.back().get());
    }
    project->audioConfig.props.busCounts[0] = 1;
    ASSERT_EQ(Project_NameAndSortBuses(project), S_OK);
    Project_SetCurrent(project);
    MixerRecords_Install(&FxViewTestRecords::kOps);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, undoDir_.winPath().c_str()), S_OK);
    Plat_ClearModalAnswers();
    FxView_Install();
    graph_ = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
    ASSERT_TRUE(graph_);
    graphEmpty_ = fxtest::MakeGraph(&outEmpty_, fxtest::FloatStereo());
    ASSERT_TRUE(graphEmpty_);
    for (LPCWSTR name : {u"Gain A", u"Gain B", u"Gain C"}) plugIns_.push_back(fxtest::Add(graph_.get(), CLSID_FxKitGain, name));
    Main()->chain = graph_.get();
    Main()->hasEffects = true;
  }
  void TearDown() override {
    if (tKVDOCKWND* dock = shell_->frame()->slots[KVFXVIEW_DOCKSLOT]) Dock_DestroyWindow(dock);
    FxChain_SetWindow(nullptr);
    App_SetMode(APPMODE_NOWINDOW, true);
    MixerRecords_Install(nullptr);
    Project_SetCurrent(nullptr);
    plugIns_.clear();
    // The frame's last paints still ask the buses for their chains.
    for (auto& bus : buses_) bus->chain = nullptr;
    graph_ = nullptr;
    graphEmpty_ = nullptr;
    shell_.reset();
    if (com_) CoUninitialize();
    Project_FreeBusAttachments(project);
    KvList_Destroy(project->audioConfig.buses);
    project->audioConfig.buses = nullptr;
    ProjectTest::TearDown();
  }
  std::u16string Names() const {
    std::u16string all;
    for (LONG i = 0; i < FxView_StripCount(); ++i) all += std::u16string(FxView_StripName(i)).substr(5) + u" ";
    return all;
  }
  DWORD Steps() const { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  DWORD NewestType() const {
    DWORD type = 0;
    return SUCCEEDED(Undo_GetCurrentStep(project, &type)) ? type : 0;
  }
  FxViewTestBus* Main() { return buses_[1].get(); }
  FxViewTestBus* Audio() { return buses_[2].get(); }
  bool Open() const { return shell_->frame()->slots[KVFXVIEW_DOCKSLOT] != nullptr; }

  std::unique_ptr<shell_test::ShellFixture> shell_;
  bool com_ = false;
  tarn_test::TempDir undoDir_;
  std::vector<std::unique_ptr<FxViewTestBus>> buses_;
  fxtest::Receiver out_;
  PlatComPtr<IKVGraphBuilder> graph_;
  fxtest::Receiver outEmpty_;
  PlatComPtr<IKVGraphBuilder> graphEmpty_;
  std::vector<PlatComPtr<IKvFilterWrapper>> plugIns_;
};

// The selection on opening: the last plug-in, lowered to the remembered
// selection of bus chains.
TEST_F(FxViewTest, OpeningABusShowsItsChainAndTheRememberedSelection) {
  struct Case {
    DWORD remembered;
    LONG selected;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{7, 2}}) {
    SCOPED_TRACE(c.remembered);
    ProjPrefs_SetDword(kPrefFxChainSelBus, c.remembered);
    ASSERT_EQ(FxChain_OpenForBus(Main(), 0, 0), 1);
    ASSERT_TRUE(Open());
    EXPECT_EQ(FxView_Kind(), KVFXVIEW_KIND_BUS);
    EXPECT_EQ(std::u16string(FxView_TargetName()), u"Bus %s $(x)");
    ASSERT_EQ(FxView_StripCount(), 3);
    EXPECT_EQ(std::u16string(FxView_StripName(0)), u"Gain A");
    EXPECT_EQ(std::u16string(FxView_StripName(2)), u"Gain C");
    EXPECT_EQ(FxView_CurrentIndex(), c.selected);
  }
  // Selecting in the strip is remembered for the next opening.
  FxView_Select(1);
  EXPECT_EQ(ProjPrefs_GetDword(kPrefFxChainSelBus), 1u);
  FxView_Select(99);
  EXPECT_EQ(FxView_CurrentIndex(), 2);
  DWORD id = 0;
  EXPECT_EQ(FxView_GetShownTrackId(&id), E_FAIL);
}

// An empty chain is edited first; cancelled, the open leaves no window and
// no step, and a retarget leaves the open window as it was.
TEST_F(FxViewTest, CancellingTheEditorOfAnEmptyChainOpensNothing) {
  Audio()->chain = graphEmpty_.get();
  Plat_PushModalAnswer(PlatModalKind::Dialog, IDCANCEL);
  EXPECT_EQ(FxChain_OpenForBus(Audio(), 0, 0), 0);
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::Dialog), 1);
  EXPECT_FALSE(Open());
  EXPECT_EQ(Steps(), 0u);
  DWORD id = 0;
  EXPECT_EQ(FxView_GetShownTrackId(&id), KVERR_WINDOWCREATE);
  ASSERT_EQ(FxChain_OpenForBus(Main(), 0, 0), 1);
  Plat_PushModalAnswer(PlatModalKind::Dialog, IDCANCEL);
  EXPECT_EQ(FxChain_OpenForBus(Audio(), 0, 0), 0);
  EXPECT_EQ(FxView_Kind(), KVFXVIEW_KIND_BUS);
  EXPECT_EQ(FxView_StripCount(), 3);
  // "Edit Chain..." confirmed without a change leaves no step either.
  Plat_PushModalAnswer(PlatModalKind::Dialog, IDOK);
  EXPECT_EQ(FxView_EditChain(), S_FALSE);
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::Dialog), 3);
  EXPECT_EQ(Names(), u"A B C ");
  EXPECT_EQ(Steps(), 0u);
}

// An undo that changed a plug-in refreshes the page of the shown target only.
TEST_F(FxViewTest, PageRefreshesReachOnlyTheShownTarget) {
  EXPECT_EQ(FxChain_RefreshPage(KVBUS_MAIN, 1, 0, nullptr), S_OK);  // a window is installed, none open
  ASSERT_EQ(FxChain_OpenForBus(Main(), 0, 0), 1);
  FxChain_RefreshPage(KVBUS_AUDIO, 1, 0, nullptr);
  EXPECT_EQ(FxView_RefreshCount(), 0);
  FxChain_RefreshPage(KVBUS_MAIN, 1, 0, nullptr);
  EXPECT_EQ(FxView_RefreshCount(), 1);
}

// A chain emptied elsewhere shows no target at the next update, and the
// target comes back once its chain has effects again.
TEST_F(FxViewTest, AnEmptiedChainShowsNoTargetUntilItHasEffectsAgain) {
  ASSERT_EQ(FxChain_OpenForBus(Main(), 0, 0), 1);
  Main()->hasEffects = false;
  FxView_OnPostedUpdates(0x2000, 0);
  EXPECT_EQ(FxView_Kind(), KVFXVIEW_KIND_NONE);
  EXPECT_EQ(FxView_StripCount(), 0);
  EXPECT_TRUE(Open());
  Main()->hasEffects = true;
  FxView_OnPostedUpdates(0x2000, 0);
  EXPECT_EQ(FxView_Kind(), KVFXVIEW_KIND_BUS);
  EXPECT_EQ(FxView_StripCount(), 3);
}

// Bypass, move and remove on a bus chain: one step each of the bus's kind,
// the strip and the selection following the chain.
TEST_F(FxViewTest, ChainEditsAreOneStepEachAndTheStripFollows) {
  ASSERT_EQ(FxChain_OpenForBus(Main(), 0, 0), 1);
  const DWORD chainStep = Undo_TypeForBusKind(KVBUS_MAIN, 1, 339);
  const DWORD bypassStep = Undo_TypeForBusKind(KVBUS_MAIN, 1, 420);
  struct Case {
    UINT command;
    LONG index;
    HRESULT result;
    const char16_t* names;
    LONG selected;
    DWORD steps;
    LONG bypassedAt;
  };
  const Case cases[] = {
      {KVCMD_FX_CHAIN_BYPASS, 1, S_OK, u"A B C ", 0, 1, 1},
      {KVCMD_FX_CHAIN_MOVE_LEFT, 0, S_FALSE, u"A B C ", 0, 1, 1},  // nothing to the left: no step
      {KVCMD_FX_CHAIN_MOVE_RIGHT, 0, S_OK, u"B A C ", 1, 2, 0},    // the bypassed plug-in keeps its state
      {KVCMD_FX_CHAIN_MOVE_RIGHT, 2, S_FALSE, u"B A C ", 1, 2, 0},
      {KVCMD_FX_CHAIN_REMOVE, 2, S_OK, u"B A ", 1, 3, 0},
      {KVCMD_FX_CHAIN_REMOVE, 0, S_OK, u"A ", 0, 4, -1},
      {KVCMD_FX_CHAIN_REMOVE, 5, E_INVALIDARG, u"A ", 0, 4, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command * 100 + c.index);
    EXPECT_EQ(FxView_ChainCommand(c.command, c.index), c.result);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(FxView_CurrentIndex(), c.selected);
    EXPECT_EQ(Steps(), c.steps);
    for (LONG i = 0; i < FxView_StripCount(); ++i) EXPECT_EQ(FxView_StripBypassed(i), i == c.bypassedAt ? TRUE : FALSE);
    if (c.result == S_OK) {
      EXPECT_EQ(NewestType(), c.command == KVCMD_FX_CHAIN_BYPASS ? bypassStep : chainStep);
    }
  }
  EXPECT_EQ(FxView_ChainCommand(KVCMD_FX_CHAIN_BYPASS, 0), S_OK);
  EXPECT_TRUE(FxView_StripBypassed(0));
  // The last plug-in removed: the window stays, with no target.
  EXPECT_EQ(FxView_ChainCommand(KVCMD_FX_CHAIN_REMOVE, 0), S_OK);
  EXPECT_EQ(FxView_Kind(), KVFXVIEW_KIND_NONE);
  EXPECT_TRUE(Open());
  EXPECT_EQ(FxView_ChainCommand(KVCMD_FX_CHAIN_REMOVE, 0), E_UNEXPECTED);
}

// The header's "Remove Selected Plug-In" removes the selected plug-in.
TEST_F(FxViewTest, TheHeaderButtonRemovesTheSelectedPlugIn) {
  ProjPrefs_SetDword(kPrefFxChainSelBus, 1);
  ASSERT_EQ(FxChain_OpenForBus(Main(), 0, 0), 1);
  SendMessageW(shell_->frame()->slots[KVFXVIEW_DOCKSLOT]->container, WM_COMMAND, 412, 0);
  EXPECT_EQ(Names(), u"A C ");
  EXPECT_EQ(FxView_CurrentIndex(), 0);
  EXPECT_EQ(Steps(), 1u);
}

// A track's insert chain: its name shown as it stands, its id answered, an
// edit one step of the track's kind, and the chain emptied showing no target.
TEST_F(FxViewTest, ATrackChainIsShownAndEditedAsTheTrack) {
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"Drums %d $(AppName)"), S_OK);
  Plat_PushModalAnswer(PlatModalKind::Dialog, IDCANCEL);  // the chooser on the empty chain
  EXPECT_EQ(FxChain_OpenForTrack(nullptr, track, 0, 0, 0, 0), 0);  // no effects yet
  ASSERT_EQ(Track_AddFxByClsid(project, track, CLSID_FxKitGain), S_OK);
  ASSERT_EQ(Track_AddFxByClsid(project, track, CLSID_FxKitGain), S_OK);
  const DWORD before = Steps();
  ASSERT_EQ(FxChain_OpenForTrack(nullptr, track, 0, 0, 0, 0), 1);
  EXPECT_EQ(FxView_Kind(), KVFXVIEW_KIND_TRACK);
  EXPECT_EQ(std::u16string(FxView_TargetName()), u"Drums %d $(AppName)");
  EXPECT_EQ(FxView_StripCount(), 2);
  DWORD id = 0;
  ASSERT_EQ(FxView_GetShownTrackId(&id), S_OK);
  EXPECT_EQ(id, track->id);
  EXPECT_EQ(FxView_ChainCommand(KVCMD_FX_CHAIN_BYPASS, 1), S_OK);
  EXPECT_TRUE(FxView_StripBypassed(1));
  EXPECT_EQ(NewestType(), 879u);
  EXPECT_EQ(FxView_ChainCommand(KVCMD_FX_CHAIN_REMOVE, 1), S_OK);
  EXPECT_EQ(NewestType(), 876u);
  EXPECT_EQ(FxView_ChainCommand(KVCMD_FX_CHAIN_REMOVE, 0), S_OK);
  EXPECT_EQ(Steps(), before + 3);
  EXPECT_EQ(Track_GetFxCount(track), 0);
  EXPECT_EQ(FxView_Kind(), KVFXVIEW_KIND_NONE);
  EXPECT_EQ(FxView_GetShownTrackId(&id), E_FAIL);
  // Undo brings the plug-in back, and the window back to the track.
  tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  EXPECT_EQ(Track_GetFxCount(track), 1);
  FxView_OnPostedUpdates(0x1000000, 0);
  EXPECT_EQ(FxView_Kind(), KVFXVIEW_KIND_TRACK);
  EXPECT_EQ(FxView_StripCount(), 1);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->redo, &j->undo, nullptr), S_OK);
  EXPECT_EQ(Track_GetFxCount(track), 0);
}

// A plug-in's own page changes its state behind the window's back: the
// selection's snapshot turns that into one "Track FX Change" step when the
// window commits, and only when the state really differs. Undo and Redo
// carry the plug-in's setting.
TEST_F(FxViewTest, APageEditOfATrackPlugInIsOneStepOnlyWhenItsStateDiffers) {
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"Drums"), S_OK);
  ASSERT_EQ(Track_AddFxByClsid(project, track, CLSID_FxKitGain), S_OK);
  ASSERT_EQ(Track_AddFxByClsid(project, track, CLSID_FxKitGain), S_OK);
  ASSERT_EQ(FxChain_OpenForTrack(nullptr, track, 0, 0, 0, 0), 1);
  FxView_Select(0);
  auto gainOf = [&](LONG index) {
    PlatComPtr<IFxKitControl> control;
    EXPECT_EQ(Track_GetFxEntry(track, index)->filter->QueryInterface(IID_IFxKitControl, control.putVoid()), S_OK);
    return control ? control->GetGain() : -1.0f;
  };
  auto setGain = [&](LONG index, float gain) {
    PlatComPtr<IFxKitControl> control;
    ASSERT_EQ(Track_GetFxEntry(track, index)->filter->QueryInterface(IID_IFxKitControl, control.putVoid()), S_OK);
    control->SetGain(gain);
  };
  const DWORD before = Steps();
  // Nothing changed: selecting another plug-in commits no step.
  FxView_Select(1);
  FxView_Select(0);
  EXPECT_EQ(Steps(), before);
  // A page moved plug-in 0's gain; selecting plug-in 1 commits it.
  setGain(0, 0.25f);
  FxView_Select(1);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(NewestType(), 877u);
  WCHAR name[64] = {};
  ASSERT_EQ(UndoFile_GetStepName(&Project_GetUndoManager(project)->undo, 0, name, 64), S_OK);
  EXPECT_EQ(std::u16string(name), u"Track FX Change");
  // A value set back to what it was when the selection began is no change.
  setGain(1, 0.5f);
  setGain(1, 1.0f);
  FxView_CommitChainEdit();
  EXPECT_EQ(Steps(), before + 1);
  tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  EXPECT_FLOAT_EQ(gainOf(0), 1.0f);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->redo, &j->undo, nullptr), S_OK);
  EXPECT_FLOAT_EQ(gainOf(0), 0.25f);
}

// Another project made current: the window lets the old target go at the
// next update, and edits through it are refused before then.
TEST_F(FxViewTest, AnotherProjectLetsTheTargetGo) {
  ASSERT_EQ(FxChain_OpenForBus(Main(), 0, 0), 1);
  Project_SetCurrent(nullptr);
  EXPECT_EQ(FxView_ChainCommand(KVCMD_FX_CHAIN_REMOVE, 0), E_UNEXPECTED);
  EXPECT_EQ(FxView_Kind(), KVFXVIEW_KIND_NONE);
  EXPECT_EQ(Names(), u"");
  Project_SetCurrent(project);
  ASSERT_EQ(FxChain_OpenForBus(Main(), 0, 0), 1);
  Project_SetCurrent(nullptr);
  FxView_OnPostedUpdates(0, 0);
  EXPECT_EQ(FxView_Kind(), KVFXVIEW_KIND_NONE);
  FxView_OnPostedUpdates(0x2000, 0);  // nothing held comes back
  EXPECT_EQ(FxView_Kind(), KVFXVIEW_KIND_NONE);
  EXPECT_EQ(Steps(), 0u);
  EXPECT_EQ(FxViewTest_ChainLength(graph_.get()), 3);
}

// The View menu's slot 9: from the menu it toggles, from a key it shows.
TEST_F(FxViewTest, TheViewMenuSlotOpensAndClosesTheWindow) {
  EXPECT_TRUE(DockView_CanShow(KVFXVIEW_DOCKSLOT));
  ASSERT_EQ(DockView_Show(shell_->frame(), KVFXVIEW_DOCKSLOT, TRUE), S_OK);
  ASSERT_TRUE(Open());
  EXPECT_EQ(FxView_Kind(), KVFXVIEW_KIND_NONE);
  DockView_Show(shell_->frame(), KVFXVIEW_DOCKSLOT, FALSE);
  EXPECT_TRUE(Open());
  DockView_Show(shell_->frame(), KVFXVIEW_DOCKSLOT, TRUE);
  EXPECT_FALSE(Open());
  EXPECT_EQ(FxView_Kind(), 0);
}

// A chooser's chain handed to a track: the removed entry goes, the kept
// ones keep their objects in the new order, the new one is made in place;
// one step that Undo reverses.
TEST_F(FxViewTest, AChooserChainHandedToATrackKeepsMovedPlugInsAndMakesNewOnes) {
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"Drums"), S_OK);
  for (const CLSID* c : {&CLSID_FxKitGain, &CLSID_FxKitTail, &CLSID_FxKitLatency})
    ASSERT_EQ(Track_AddFxByClsid(project, track, *c), S_OK);
  const tKVFXENTRY* gain = Track_GetFxEntry(track, 0);
  const tKVFXENTRY* latency = Track_GetFxEntry(track, 2);
  // The chooser's edit: Tail removed, Latency moved first, Params added last.
  tKVPLUGINCHAIN chain;
  chain.maximum = 32;
  const tKVPLUGINCHAINADD rows[] = {{CLSID_FxKitLatency, u"L"}, {CLSID_FxKitGain, u"G"}, {CLSID_FxKitParams, u"P"}};
  ASSERT_EQ(PlugInChain_InsertAt(&chain, 0, rows, 3, nullptr), S_OK);
  chain.entries[0]->lastIndex = 2;
  chain.entries[1]->lastIndex = 0;
  const tKVFXVIEWTARGET target{KVFXVIEW_KIND_TRACK, project, 0, 99, nullptr, track};
  BOOL faulted = FALSE;
  EXPECT_EQ(FxView_ApplyGraphToTrack(target, chain, &faulted), S_OK);
  PlugInChain_Clear(&chain);
  ASSERT_EQ(Track_GetFxCount(track), 3);
  EXPECT_EQ(Track_GetFxEntry(track, 0), latency);
  EXPECT_EQ(Track_GetFxEntry(track, 1), gain);
  CLSID last{};
  ASSERT_EQ(Track_GetFxClsid(track, 2, &last), S_OK);
  EXPECT_TRUE(IsEqualGUID(last, CLSID_FxKitParams));
  EXPECT_FALSE(faulted);
}

// The header's buttons through the track list's command handler: the FX
// button opens the track's chain, Mute toggles, other codes are not its.
TEST_F(FxViewTest, TheHeaderButtonsReachTheChainWindowAndMute) {
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"Drums"), S_OK);
  ASSERT_EQ(Track_AddFxByClsid(project, track, CLSID_FxKitGain), S_OK);
  EXPECT_EQ(TrackView_OnCommand(nullptr, 1, KVTLH_EFFECTS, 0, track, 0), 0);
  EXPECT_EQ(FxView_Kind(), KVFXVIEW_KIND_TRACK);
  EXPECT_EQ(FxView_StripCount(), 1);
  EXPECT_EQ(TrackView_OnCommand(nullptr, 1, KVTLH_MUTE, 0, track, 0), 0);
  EXPECT_TRUE(track->flags & KVTRACKF_MUTE);
  EXPECT_EQ(TrackView_OnCommand(nullptr, 1, KVTLH_MUTE, 0, track, 0), 0);
  EXPECT_FALSE(track->flags & KVTRACKF_MUTE);
  EXPECT_EQ(TrackView_OnCommand(nullptr, 1, KVTLH_OUTPUT, 0, track, 0), 1);
  EXPECT_EQ(TrackView_OnCommand(nullptr, 1, KVTLH_MUTE, 0, nullptr, 0), 1);
}

// The selected plug-in's pages show in the window: three pages for the
// kit's three-page plug-in, switched by the page tabs; a plug-in without
// pages shows none, and selecting back shows the first page again.
TEST_F(FxViewTest, TheSelectedPlugInsPagesShowAndTheTabsSwitchThem) {
  graph_->RemoveAll();
  plugIns_.clear();
  plugIns_.push_back(fxtest::Add(graph_.get(), CLSID_FxKitGain, u"Plain"));
  plugIns_.push_back(fxtest::Add(graph_.get(), CLSID_FxKitPages, u"Paged"));
  ASSERT_EQ(FxChain_OpenForBus(Main(), 0, 0), 1);
  FxView_Select(1);
  EXPECT_EQ(FxView_PageCount(), 3);
  EXPECT_EQ(FxView_CurrentPage(), 0);
  HWND window = shell_->frame()->slots[KVFXVIEW_DOCKSLOT]->container;
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(201, 2), 0);
  EXPECT_EQ(FxView_CurrentPage(), 2);
  FxView_Select(0);
  EXPECT_EQ(FxView_PageCount(), 0);
  FxView_Select(1);
  EXPECT_EQ(FxView_PageCount(), 3);
  EXPECT_EQ(FxView_CurrentPage(), 0);
}

// The plug-in manager in dock slot 10: the tree with its built-in folders,
// refreshed from the saved tree, and closed by its slot's toggle.
TEST_F(FxViewTest, ThePlugInManagerShowsTheTreeAndFollowsTheSavedOne) {
  HKVMETRIC metric = nullptr;
  ASSERT_EQ(KvMetric_Open(&metric, u"FxViewManagerTest", 1, u"PlugInManager"), S_OK);
  PlugInTree_SetStore(metric);
  EXPECT_TRUE(DockView_CanShow(KVPLUGINMGR_DOCKSLOT));
  ASSERT_EQ(DockView_Show(shell_->frame(), KVPLUGINMGR_DOCKSLOT, TRUE), S_OK);
  HWND tree = PlugInExplorer_GetExplorer();
  ASSERT_NE(tree, nullptr);
  EXPECT_GE(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 9);  // the root and the eight built-in folders
  // A folder saved by another window shows after a refresh.
  tKVPLUGINTREENODE* saved = PlugInTree_Create(FALSE);
  tKVPLUGINTREEVIEW view{saved, saved, FALSE, FALSE};
  ASSERT_NE(PlugInTree_NewFolder(&view, PlugInTree_Folder(saved, KVPTF_MAKER)), nullptr);
  ASSERT_EQ(PlugInTree_Save(saved), S_OK);
  PlugInTree_Free(saved);
  const LRESULT before = SendMessageW(tree, TVM_GETCOUNT, 0, 0);
  PlugInExplorer_Refresh();
  EXPECT_EQ(SendMessageW(PlugInExplorer_GetExplorer(), TVM_GETCOUNT, 0, 0), before + 1);
  DockView_Show(shell_->frame(), KVPLUGINMGR_DOCKSLOT, TRUE);
  EXPECT_EQ(PlugInExplorer_GetExplorer(), nullptr);
  tKVPLUGINTREENODE* again = PlugInTree_Create(FALSE);
  EXPECT_EQ(PlugInTree_ChildCount(PlugInTree_Folder(again, KVPTF_MAKER)) >= 1, true);
  PlugInTree_Free(again);
  PlugInTree_SetStore(nullptr);
  KvMetric_Close(metric);
}

// Shift asks for the chooser even on a chain with plug-ins: alone when the
// window is made, without Ctrl when it is retargeted.
TEST_F(FxViewTest, ShiftAndCtrlDecideTheChooserOnOpenAndRetarget) {
  plugIns_.push_back(fxtest::Add(graphEmpty_.get(), CLSID_FxKitGain, u"Audio A"));
  Audio()->chain = graphEmpty_.get();
  Audio()->hasEffects = true;
  struct Case {
    bool retarget;
    bool shift;
    bool ctrl;
    bool chooser;
  };
  const Case cases[] = {
      {false, false, false, false}, {false, true, false, true}, {false, true, true, true},
      {true, false, false, false},  {true, true, false, true},  {true, true, true, false},
      {true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.retarget << c.shift << c.ctrl);
    if (tKVDOCKWND* dock = shell_->frame()->slots[KVFXVIEW_DOCKSLOT]) Dock_DestroyWindow(dock);
    if (c.retarget) {
      ASSERT_EQ(FxChain_OpenForBus(Main(), 0, 0), 1);
    }
    Plat_ClearModalAnswers();
    Plat_PushModalAnswer(PlatModalKind::Dialog, IDCANCEL);
    if (c.shift) Plat_InjectKey(VK_SHIFT, true);
    if (c.ctrl) Plat_InjectKey(VK_CONTROL, true);
    const LONG opened = FxChain_OpenForBus(Audio(), 0, 0);
    if (c.ctrl) Plat_InjectKey(VK_CONTROL, false);
    if (c.shift) Plat_InjectKey(VK_SHIFT, false);
    EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::Dialog), c.chooser ? 1 : 0);
    // A cancelled chooser on a chain with plug-ins still shows it.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Names(), u" A ");
  }
  EXPECT_EQ(Steps(), 0u);
}

// Three plug-ins dropped on a track chain of 30: two go in at the drop
// place, the third is refused, and one box reports both, the plug-in's
// name shown as it stands. One step, which Undo reverses.
TEST_F(FxViewTest, ThreePlugInsDroppedOnThirtyInsertTwoAndReportTheThird) {
  static std::vector<std::u16string> boxes;
  boxes.clear();
  struct Hook {
    static int CALLBACK Record(LPVOID, HWND, LPCWSTR text, LPCWSTR, UINT) {
      boxes.push_back(text ? text : u"");
      return IDOK;
    }
  };
  KvMsgBoxSetHook(Hook::Record, nullptr);
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"Drums"), S_OK);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(Track_AddFxByClsid(project, track, CLSID_FxKitGain), S_OK);
  ASSERT_EQ(FxChain_OpenForTrack(nullptr, track, 0, 0, 0, 0), 1);
  tKVFXVIEW* v = FxView_Record();
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->stripWnd, nullptr);
  const DWORD before = Steps();
  tKVPLUGINDRAG items[3] = {};
  const char16_t* names[] = {u"First", u"Second", u"Third %s $(AppName)"};
  for (int i = 0; i < 3; ++i) {
    items[i].kind = KVPLUGINDRAG_PLUGIN;
    items[i].listFlags = KVPLUGIN_TRACK;
    items[i].clsid = CLSID_FxKitParams;
    std::copy(names[i], names[i] + std::char_traits<char16_t>::length(names[i]) + 1, items[i].name);
  }
  const tKVPLUGINDRAGLIST list{3, items};
  // The drop place: the strip's third button.
  RECT r{};
  ASSERT_TRUE(SendMessageW(v->stripWnd, KVTCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r)));
  POINT at{r.left + 2, (r.top + r.bottom) / 2};
  ClientToScreen(v->stripWnd, &at);
  const LONG place = static_cast<LONG>(
      SendMessageW(v->stripWnd, KVTCM_DROPINDEX, 0, static_cast<LPARAM>((static_cast<DWORD>(at.y) << 16) | (at.x & 0xFFFF))));
  ASSERT_GE(place, 0);
  EXPECT_EQ(FxView_DragDrop(v, &list, at.x, at.y, KVFXVIEW_DROP_OVER), 16);
  EXPECT_EQ(FxView_DragDrop(v, &list, at.x, at.y, KVFXVIEW_DROP_DO), 1);
  ASSERT_EQ(Track_GetFxCount(track), 32);
  for (LONG i = 0; i < 32; ++i) {
    CLSID c{};
    ASSERT_EQ(Track_GetFxClsid(track, i, &c), S_OK);
    EXPECT_EQ(IsEqualGUID(c, CLSID_FxKitParams), i == place || i == place + 1) << i;
  }
  EXPECT_EQ(FxView_CurrentIndex(), place);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(u"Plug-in: 'Third %s $(AppName)' failed to load because the track can take no more plug-ins."),
            std::u16string::npos)
      << std::string(boxes[0].begin(), boxes[0].end());
  EXPECT_NE(boxes[0].find(u"2 plug-in(s) were successfully added to the chain."), std::u16string::npos);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(NewestType(), 876u);
  // A full chain refuses the next drag.
  EXPECT_EQ(FxView_DragDrop(v, &list, at.x, at.y, KVFXVIEW_DROP_OVER), 32648);
  tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  EXPECT_EQ(Track_GetFxCount(track), 30);
  KvMsgBoxSetHook(nullptr, nullptr);
}

// A plug-in that throws or faults when asked for its pages: the window
// goes on, the chain gets no more calls, and a new open starts afresh.
TEST_F(FxViewTest, AThrowingOrFaultingPlugInLeavesTheWindowRunning) {
  static int reports = 0;
  struct Hook {
    static int CALLBACK Answer(LPVOID, HWND, LPCWSTR, LPCWSTR, UINT) {
      ++reports;
      return IDOK;
    }
  };
  KvMsgBoxSetHook(Hook::Answer, nullptr);
  ProjPrefs_SetDword(kPrefFxChainSelBus, 1);  // the faulty plug-in is selected on opening
  for (const DWORD fault : {DWORD{FXKIT_FAULT_THROW}, DWORD{FXKIT_FAULT_SEGV}}) {
    SCOPED_TRACE(fault);
    graph_->RemoveAll();
    plugIns_.clear();
    plugIns_.push_back(fxtest::Add(graph_.get(), CLSID_FxKitGain, u"Plain"));
    plugIns_.push_back(fxtest::Add(graph_.get(), CLSID_FxKitFaulty, u"Faulty"));
    PlatComPtr<IFxKitControl> control;
    ASSERT_EQ(plugIns_[1]->QueryFilterInterface(IID_IFxKitControl, control.putVoid()), S_OK);
    control->SetFault(fault);
    ASSERT_EQ(FxChain_OpenForBus(Main(), 0, 0), 1);
    EXPECT_TRUE(Open());
    EXPECT_TRUE(FxView_Faulted());
    EXPECT_EQ(FxView_PageCount(), 0);
    EXPECT_EQ(FxView_ChainCommand(KVCMD_FX_CHAIN_REMOVE, 1), E_FAIL);
    EXPECT_EQ(FxView_EditChain(), E_FAIL);
    EXPECT_EQ(FxViewTest_ChainLength(graph_.get()), 2);
    control->SetFault(FXKIT_FAULT_NONE);
    ASSERT_EQ(FxChain_OpenForBus(Main(), 0, 0), 1);
    EXPECT_FALSE(FxView_Faulted());
    EXPECT_EQ(FxView_PageCount(), 1);
    Dock_DestroyWindow(shell_->frame()->slots[KVFXVIEW_DOCKSLOT]);
  }
  EXPECT_EQ(reports, 2) << "each fault reported once";
  EXPECT_EQ(Steps(), 0u);
  KvMsgBoxSetHook(nullptr, nullptr);
}

// Strip notifications: a dragged button and a bypass box are one step each.
TEST_F(FxViewTest, DraggedButtonsAndBypassBoxesAreOneStepEach) {
  ASSERT_EQ(FxChain_OpenForBus(Main(), 0, 0), 1);
  HWND inner = FxView_InnerParent();
  ASSERT_NE(inner, nullptr);
  auto notify = [&](UINT code, INT a, INT b) {
    struct {
      NMHDR hdr;
      INT values[2];
    } note{};
    note.hdr.hwndFrom = FxView_StripWindow();
    note.hdr.idFrom = KVFXVIEW_ID_STRIP;
    note.hdr.code = code;
    note.values[0] = a;
    note.values[1] = b;
    SendMessageW(inner, WM_NOTIFY, KVFXVIEW_ID_STRIP, reinterpret_cast<LPARAM>(&note));
  };
  notify(KVTCN_MOVED, 0, 2);
  EXPECT_EQ(Names(), u"B C A ");
  EXPECT_EQ(FxView_CurrentIndex(), 2);
  EXPECT_EQ(Steps(), 1u);
  EXPECT_EQ(NewestType(), Undo_TypeForBusKind(KVBUS_MAIN, 1, 339));
  notify(KVTCN_CHECKCLICK, 1, 0);  // the box showed "enabled": now bypassed
  EXPECT_TRUE(FxView_StripBypassed(1));
  EXPECT_EQ(Steps(), 2u);
  EXPECT_EQ(NewestType(), Undo_TypeForBusKind(KVBUS_MAIN, 1, 420));
  notify(KVTCN_CHECKCLICK, 1, 1);
  EXPECT_FALSE(FxView_StripBypassed(1));
  EXPECT_EQ(Steps(), 3u);
  // The strip shows the chain as the window reads it.
  EXPECT_EQ(SendMessageW(FxView_StripWindow(), KVTCM_GETCOUNT, 0, 0), 3);
}

// Help files of plug-in pages: a bare name joins the help folder, a name
// with its own folder stands as given, one that steps out is refused; the
// folder is the class's "HelpDir", else its server's folder.
TEST_F(FxViewTest, HelpFilesJoinTheirFolderOnlyAsBareNames) {
  struct Case {
    const char16_t* folder;
    const char16_t* file;
    BOOL ok;
    const char16_t* path;
  };
  const Case cases[] = {
      {u"C:\\Kit", u"kit.chm", TRUE, u"C:\\Kit\\kit.chm"},
      {u"C:\\Kit\\", u"kit.hlp", TRUE, u"C:\\Kit\\kit.hlp"},
      {u"", u"kit.chm", TRUE, u"kit.chm"},
      {u"C:\\Kit", u"D:\\Other\\x.chm", TRUE, u"D:\\Other\\x.chm"},
      {u"C:\\Kit", u"..\\..\\x.chm", FALSE, u""},
      {u"C:\\Kit", u"a..b.chm", FALSE, u""},
      {u"C:\\Kit", u"", FALSE, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file, c.file + std::char_traits<char16_t>::length(c.file)));
    WCHAR out[MAX_PATH];
    EXPECT_EQ(FxView_JoinHelpPath(c.folder, c.file, out, MAX_PATH), c.ok);
    EXPECT_EQ(std::u16string(out), c.path);
  }
  WCHAR small[8];
  EXPECT_FALSE(FxView_JoinHelpPath(u"C:\\Kit", u"kit.chm", small, 8));
  EXPECT_EQ(small[0], 0);
  // The kit's server folder, then its own HelpDir.
  WCHAR folder[MAX_PATH];
  const std::u16string server = Plat_LinuxToWinPath(fxtest::KitPath());
  const LONG n = FxView_GetPlugInHelpPath(CLSID_FxKitPages, folder, MAX_PATH);
  EXPECT_EQ(std::u16string(folder, static_cast<size_t>(n)), server.substr(0, server.find_last_of(u"\\/")));
  WCHAR id[CHARS_IN_GUID];
  StringFromGUID2(CLSID_FxKitPages, id, CHARS_IN_GUID);
  const std::u16string sub = u"CLSID\\" + std::u16string(id) + u"\\HelpDir";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string help = u"C:\\Help";
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(help.c_str()),
                 static_cast<DWORD>((help.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  EXPECT_EQ(FxView_GetPlugInHelpPath(CLSID_FxKitPages, folder, MAX_PATH), 7);
  EXPECT_EQ(std::u16string(folder), help);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, sub.c_str());
  EXPECT_EQ(FxView_GetPlugInHelpPath(CLSID_NULL, folder, MAX_PATH), 0);
}

// Context help in the chain window: the controls' topics, and on each of
// its three toolbars the topic of the button under the cursor; a button or
// control the table leaves out shows nothing.
TEST_F(FxViewTest, HelpShowsTheTopicOfTheControlOrOfTheToolbarButtonUnderTheCursor) {
  ASSERT_EQ(FxChain_OpenForBus(Main(), 0, 0), 1);
  tKVFXVIEW* v = FxView_Record();
  ASSERT_NE(v, nullptr);
  // The topics, and the ids a popup would show in their place.
  mixer_test::HelpProbe help({36450, 36500, 36650, 9900, 36980, 36750, 36970, 36850, 205, 207, 201, 203, 208, 220, 403,
                              404, 405, 406, 412, 413, 216});
  const struct {
    HWND control;
    int button;  // 0: the control itself
    DWORD topic;
  } cases[] = {
      {v->stripWnd, 0, 36450},
      {v->presets.combo, 0, 36500},
      {GetDlgItem(v->inner, KVFXVIEW_ID_PAGETABS), 0, 0},
      {v->toolbar, KVFXVIEW_CMD_EDITCHAIN, 36650},
      {v->toolbar, KVFXVIEW_CMD_REMOVESELECTED, 9900},
      {v->toolbar, KVFXVIEW_CMD_CONFIGUREAUTOMATION, 36980},
      {v->presets.toolbar, KVFXVIEW_CMD_SAVEPRESET, 36750},
      {v->presets.toolbar, KVFXVIEW_CMD_DELETEPRESET, 36970},
      {v->presets.toolbar, KVFXVIEW_CMD_PLUGINHELP, 36850},
      {v->presets.chainToolbar, KVFXVIEW_CMD_SAVECHAIN, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button ? c.button : GetDlgCtrlID(c.control));
    ASSERT_NE(c.control, nullptr);
    EXPECT_EQ(c.button ? help.ForButton(c.control, c.button) : help.ForControl(c.control), c.topic);
  }
}

// The FX automation chooser's controls show their topics; the check list
// is there only for a plug-in with parameters.
TEST_F(FxViewTest, TheAutomationChoosersControlsShowTheirHelpTopics) {
  tKVFXAUTOMODEL model;
  lstrcpynW(model.title, u"Master", KVFXAUTO_NAME_CHARS);
  model.pages.emplace_back();
  tKVFXAUTOPAGE& page = model.pages.back();
  lstrcpynW(page.name, u"Gain", KVFXAUTO_NAME_CHARS);
  page.hasParams = true;
  page.params.push_back(tKVFXAUTOPARAM{});
  lstrcpynW(page.params.back().label, u"Level", KVFXAUTO_LABEL_CHARS);
  page.checked.push_back(0);
  mixer_test::HelpProbe help({2, 3, 41510, 41520, 41450, 41500, 214, 213, 220, 221, 216, 205, 217, 218});
  struct Case {
    int control;
    DWORD topic;
  };
  const Case cases[] = {{214, 2},     {213, 3},     {220, 41510}, {221, 41520},
                        {216, 41450}, {205, 41450}, {217, 41500}, {218, 0}};
  std::vector<DWORD> shown;
  ASSERT_TRUE(mixer_test::WhileModal(
      shell_->frameWindow(), [&] { EXPECT_EQ(FxAutomationChooser_Run(shell_->frameWindow(), &model, 0), 1); },
      [&](HWND dialog) {
        for (const Case& c : cases) {
          HWND control = mixer_test::FindControl(dialog, c.control);
          shown.push_back(control ? help.ForControl(control) : ~DWORD{0});  // ~0: no such control
        }
      }));
  ASSERT_EQ(shown.size(), std::size(cases));
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], cases[i].topic) << "control " << cases[i].control;
}

// The window as drawn: the header, the chain strip with its bypass boxes
// and the kit's three-page plug-in with its page tabs.
TEST_F(FxViewTest, TheChainWindowWithKitPagesLooksLikeItsGolden) {
  graph_->RemoveAll();
  plugIns_.clear();
  plugIns_.push_back(fxtest::Add(graph_.get(), CLSID_FxKitGain, u"Plain"));
  plugIns_.push_back(fxtest::Add(graph_.get(), CLSID_FxKitPages, u"Paged"));
  ProjPrefs_SetDword(kPrefFxChainSelBus, 1);
  ASSERT_EQ(FxChain_OpenForBus(Main(), 0, 0), 1);
  ShowWindow(shell_->frameWindow(), SW_SHOWNA);
  HWND window = shell_->frame()->slots[KVFXVIEW_DOCKSLOT]->container;
  SetWindowPos(window, nullptr, 0, 0, 420, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_EQ(FxView_PageCount(), 3);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RECT r{};
  GetClientRect(window, &r);
  gdi_test::MemCanvas c(r.right, r.bottom);
  HDC dc = GetDC(window);
  BitBlt(c.dc, 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
  ReleaseDC(window, dc);
  gdi_test::ExpectGoldenFuzzy("fxview_kit_pages", c, 10, 40);
}

}  // namespace

namespace {

// The kit's gain under the maker's name and its paged plug-in as a third
// party's, on a store of the test's own with no tree or view kept yet.
class FxViewChooserTest : public FxViewTest {
 protected:
  void SetUp() override {
    FxViewTest::SetUp();
    tKVPLUGIN_LIST_NODE* list = nullptr;
    kvplugin::PushFront(&list, 0, KVPLUGIN_VALID, CLSID_FxKitPages, u"Kit Pages");
    kvplugin::PushFront(&list, 1, KVPLUGIN_VALID | KVPLUGIN_TRACK, CLSID_FxKitGain, u"Halvern Kit Gain");
    PlugInList_Set(list);
    ASSERT_EQ(KvMetric_Open(&store_, u"FxViewChooserTest", 1, u"PlugInManager"), S_OK);
    for (LONG n : {LONG{KVPTV_SAVED}, LONG{1}, LONG{2}, LONG{4}}) KvDeleteMetric(store_, n, 3);
    PlugInTree_SetStore(store_);
  }
  void TearDown() override {
    PlugInList_Set(nullptr);
    PlugInTree_SetStore(nullptr);
    KvMetric_Close(store_);
    FxViewTest::TearDown();
  }
  // Shift on the Master bus's chain asks for the chooser; `step` sees it.
  // The chooser is modal over the frame.
  bool RunChooser(std::function<void(HWND)> step) {
    return mixer_test::WhileModal(
        shell_->frameWindow(),
        [&] {
          Plat_InjectKey(VK_SHIFT, true);
          EXPECT_EQ(FxChain_OpenForBus(Main(), 0, 0), 1);
          Plat_InjectKey(VK_SHIFT, false);
        },
        std::move(step));
  }
  // The plug-in tree of a plug-in window: the child with id 212.
  static HWND TreeOf(HWND window) {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetDlgCtrlID(child) == 212) return child;
      if (HWND inner = TreeOf(child)) return inner;
    }
    return nullptr;
  }
  static std::u16string TextOf(HWND tree, HTREEITEM item) {
    WCHAR text[128] = {};
    TVITEMW tvi{};
    tvi.mask = TVIF_TEXT | TVIF_HANDLE;
    tvi.hItem = item;
    tvi.pszText = text;
    tvi.cchTextMax = 128;
    return item && SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tvi)) ? std::u16string(text)
                                                                                      : std::u16string();
  }
  static std::u16string Caret(HWND tree) {
    return TextOf(tree, reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)));
  }
  // Puts the caret on the item with this text, searched depth first.
  static bool SelectItem(HWND tree, HTREEITEM from, const std::u16string& text) {
    for (HTREEITEM item = from; item;
         item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
      if (TextOf(tree, item) == text)
        return SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)) != 0;
      auto child = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
      if (child && SelectItem(tree, child, text)) return true;
    }
    return false;
  }
  HKVMETRIC store_ = nullptr;
};

// The chooser as drawn (test font), asked for by Shift on the Master bus's
// chain of three plug-ins: the tree under "Audio FX", the chain strip with
// the last plug-in selected, and the buttons; the maker's plug-in in its
// folder, shown open, the other under "Third Party".
TEST_F(FxViewChooserTest, TheChooserLooksLikeItsGolden) {
  Plat_GdiUseTestFont(TRUE);
  const bool ran = RunChooser([](HWND dialog) {
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT r{};
    GetClientRect(dialog, &r);
    gdi_test::MemCanvas c(r.right, r.bottom);
    HDC dc = GetDC(dialog);
    BitBlt(c.dc, 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(dialog, dc);
    gdi_test::ExpectGoldenFuzzy("pluginchooser_bus", c, 10, 40);
  });
  Plat_GdiUseTestFont(FALSE);
  EXPECT_TRUE(ran) << "the chooser never waited for input";
  EXPECT_EQ(Steps(), 0u);
  EXPECT_EQ(Names(), u"A B C ");
}

// The chooser opens on the maker's folder, and next time on the folder it
// showed when it closed: a chosen plug-in's own folder ("All" lists every
// plug-in first), or a chosen folder. The manager keeps its own.
TEST_F(FxViewChooserTest, EachWindowReopensOnTheFolderItShowedLast) {
  auto root = [](HWND tree) { return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); };
  std::u16string first, second, third, fourth;
  ASSERT_TRUE(RunChooser([&](HWND dialog) {
    HWND tree = TreeOf(dialog);
    first = Caret(tree);
    EXPECT_TRUE(SelectItem(tree, root(tree), u"Kit Pages"));
  }));
  ASSERT_TRUE(RunChooser([&](HWND dialog) {
    HWND tree = TreeOf(dialog);
    second = Caret(tree);
    EXPECT_TRUE(SelectItem(tree, root(tree), u"Third Party"));
  }));
  ASSERT_TRUE(RunChooser([&](HWND dialog) { third = Caret(TreeOf(dialog)); }));
  EXPECT_EQ(first, u"Halvern");
  EXPECT_EQ(second, u"All");
  EXPECT_EQ(third, u"Third Party");
  // The manager starts on its whole tree; closed on a folder, it opens there.
  ASSERT_EQ(DockView_Show(shell_->frame(), KVPLUGINMGR_DOCKSLOT, TRUE), S_OK);
  HWND tree = PlugInExplorer_GetExplorer();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(Caret(tree), u"");
  ASSERT_TRUE(SelectItem(tree, root(tree), u"Track Optimized"));
  DockView_Show(shell_->frame(), KVPLUGINMGR_DOCKSLOT, TRUE);
  ASSERT_EQ(DockView_Show(shell_->frame(), KVPLUGINMGR_DOCKSLOT, TRUE), S_OK);
  EXPECT_EQ(Caret(PlugInExplorer_GetExplorer()), u"Track Optimized");
  DockView_Show(shell_->frame(), KVPLUGINMGR_DOCKSLOT, TRUE);
  ASSERT_TRUE(RunChooser([&](HWND dialog) { fourth = Caret(TreeOf(dialog)); }));
  EXPECT_EQ(fourth, u"Third Party");
}

// The plug-in chooser and manager have no help topics of their own: each
// control's popup is its own id's.
TEST_F(FxViewChooserTest, ThePlugInWindowsShowEachControlsOwnIdAsItsHelpTopic) {
  mixer_test::HelpProbe help({210, 212, 214, 402, 403});
  const int ids[] = {210, 214, 402, 403, 212};
  std::vector<DWORD> shown;
  ASSERT_TRUE(RunChooser([&](HWND dialog) {
    for (int id : ids) {
      HWND control = mixer_test::FindControl(dialog, id);
      shown.push_back(control ? help.ForControl(control) : ~DWORD{0});  // ~0: no such control
    }
  }));
  EXPECT_EQ(shown, (std::vector<DWORD>{210, 214, 402, 403, 212}));
  ASSERT_EQ(DockView_Show(shell_->frame(), KVPLUGINMGR_DOCKSLOT, TRUE), S_OK);
  ASSERT_NE(PlugInExplorer_GetExplorer(), nullptr);
  EXPECT_EQ(help.ForControl(PlugInExplorer_GetExplorer()), 212u);
  DockView_Show(shell_->frame(), KVPLUGINMGR_DOCKSLOT, TRUE);
}

// Enter on a plug-in in the tree adds it as "&Add" does and, the Master
// bus's chain having no limit, leaves the chooser open: the dialog does not
// take Enter for OK. Cancel then gives the chain back.
TEST_F(FxViewChooserTest, EnterInTheTreeAddsAndKeepsAnUnlimitedChainsChooserOpen) {
  auto root = [](HWND tree) { return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); };
  LRESULT before = -1, after = -1;
  bool open = false, wanted = false;
  ASSERT_TRUE(RunChooser([&](HWND dialog) {
    HWND tree = TreeOf(dialog);
    HWND strip = GetDlgItem(GetParent(tree), 205);
    ASSERT_TRUE(SelectItem(tree, root(tree), u"Kit Pages"));
    before = SendMessageW(strip, KVTCM_GETCOUNT, 0, 0);
    SetFocus(tree);
    MSG enter{tree, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    wanted = (SendMessageW(tree, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) & DLGC_WANTALLKEYS) != 0;
    Plat_InjectKey(VK_RETURN, true);
    Plat_InjectKey(VK_RETURN, false);
    // The modal loop takes the keys; the idle message comes again after.
    for (MSG m; PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);) {
      if (!IsDialogMessageW(GetParent(tree), &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    }
    open = IsWindow(dialog) && IsWindowVisible(dialog);
    after = SendMessageW(strip, KVTCM_GETCOUNT, 0, 0);
  }));
  EXPECT_TRUE(wanted) << "the tree leaves Enter to the dialog";
  EXPECT_TRUE(open) << "Enter closed the chooser";
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(Steps(), 0u);
  EXPECT_EQ(Names(), u"A B C ");
}

// Types into the chooser's package name dialog once it shows, then presses
// `button`; `offered` keeps the name it started with.
std::u16string g_fvcTyped, g_fvcOffered;
int g_fvcButton = IDOK;
void CALLBACK FxViewChooser_DriveName(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = FindWindowW(nullptr, u"Save Plug-In Package");
  if (!dialog || !GetDlgItem(dialog, 1076)) return;
  KillTimer(nullptr, id);
  WCHAR offered[64] = {};
  GetDlgItemTextW(dialog, 1076, offered, 64);
  g_fvcOffered = offered;
  SetDlgItemTextW(dialog, 1076, g_fvcTyped.c_str());
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1076, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, 1076)));
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(g_fvcButton, BN_CLICKED), 0);
}

// "&Save As..." on the Master bus's chain: Cancel in the name dialog leaves
// the tree as it was; a name keeps the chain as a package whose node shows
// selected under "Packaged Chains", and the plug-in manager lists it there.
// The chain itself is not changed, so no step is made.
TEST_F(FxViewChooserTest, SaveAsShowsTheNewPackageUnderPackagedChains) {
  auto root = [](HWND tree) { return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); };
  GUID made{};
  std::u16string afterCancel, afterSave, parent;
  ASSERT_TRUE(RunChooser([&](HWND dialog) {
    HWND tree = TreeOf(dialog);
    HWND inner = GetParent(tree);
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(inner, 209)));
    const std::u16string before = Caret(tree);
    g_fvcTyped = u"Never saved";
    g_fvcButton = IDCANCEL;
    SetTimer(nullptr, 0, 10, FxViewChooser_DriveName);
    SendMessageW(inner, WM_COMMAND, MAKEWPARAM(209, BN_CLICKED), 0);
    afterCancel = Caret(tree);
    EXPECT_EQ(afterCancel, before);
    EXPECT_EQ(g_fvcOffered, u"New Package");
    g_fvcTyped = u"Master 100% $(x)";
    g_fvcButton = IDOK;
    SetTimer(nullptr, 0, 10, FxViewChooser_DriveName);
    SendMessageW(inner, WM_COMMAND, MAKEWPARAM(209, BN_CLICKED), 0);
    afterSave = Caret(tree);
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    parent = TextOf(tree, reinterpret_cast<HTREEITEM>(
                              SendMessageW(tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(item))));
    TVITEMW tvi{};
    tvi.mask = TVIF_PARAM | TVIF_HANDLE;
    tvi.hItem = item;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tvi));
    if (const auto* node = reinterpret_cast<const tKVPLUGINTREENODE*>(tvi.lParam)) made = node->clsid;
  }));
  EXPECT_EQ(afterSave, u"Master 100% $(x)");
  EXPECT_EQ(parent, u"Packaged Chains");
  tKVFXPACKAGE info{};
  ASSERT_EQ(FXPackage_GetPackageInfo(made, &info), S_OK);
  EXPECT_EQ(std::u16string(info.name), u"Master 100% $(x)");
  EXPECT_EQ(Steps(), 0u);
  EXPECT_EQ(Names(), u"A B C ");

  ASSERT_EQ(DockView_Show(shell_->frame(), KVPLUGINMGR_DOCKSLOT, TRUE), S_OK);
  HWND manager = PlugInExplorer_GetExplorer();
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(SelectItem(manager, root(manager), u"Master 100% $(x)"));
  DockView_Show(shell_->frame(), KVPLUGINMGR_DOCKSLOT, TRUE);
  FXPackage_DeletePackage(&made);
}

// A plug-in dragged from the chooser's tree onto its strip goes in where it
// is dropped; dropped elsewhere, or a folder, it does nothing. Cancel puts
// the chain back; OK keeps the drop as one step.
TEST_F(FxViewChooserTest, APlugInDraggedOntoTheStripGoesInWhereItIsDropped) {
  auto root = [](HWND tree) { return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); };
  // Drags the tree's item with this text to `at` (the inner window's
  // coordinates; null: the last tab's right half, or with `first` the first
  // tab's left half) and drops it.
  auto drag = [&](HWND dialog, const std::u16string& text, const POINT* at, bool first = false) {
    HWND tree = TreeOf(dialog);
    HWND inner = GetParent(tree);
    HWND strip = GetDlgItem(inner, 205);
    EXPECT_TRUE(SelectItem(tree, root(tree), text)) << "no item " << std::string(text.begin(), text.end());
    NMTREEVIEWW nm{};
    nm.hdr = NMHDR{tree, 212, static_cast<UINT>(TVN_BEGINDRAGW)};
    nm.itemNew.mask = TVIF_PARAM | TVIF_HANDLE;
    nm.itemNew.hItem = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&nm.itemNew));
    SendMessageW(inner, WM_NOTIFY, 212, reinterpret_cast<LPARAM>(&nm));
    POINT p{};
    if (at) {
      p = *at;
    } else {
      RECT tab{};
      const auto last = SendMessageW(strip, KVTCM_GETCOUNT, 0, 0) - 1;
      SendMessageW(strip, KVTCM_GETITEMRECT, static_cast<WPARAM>(first ? 0 : last), reinterpret_cast<LPARAM>(&tab));
      p = POINT{first ? tab.left + 2 : tab.right - 2, (tab.top + tab.bottom) / 2};
      MapWindowPoints(strip, inner, &p, 1);
    }
    SendMessageW(inner, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
    SendMessageW(inner, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    return static_cast<LONG>(SendMessageW(strip, KVTCM_GETCOUNT, 0, 0));
  };
  std::vector<std::u16string> labels;
  ASSERT_TRUE(RunChooser([&](HWND dialog) {
    const POINT far{2, 400};
    EXPECT_EQ(drag(dialog, u"Kit Pages", &far), 3) << "dropped outside the strip's box";
    EXPECT_EQ(drag(dialog, u"Third Party", nullptr), 3) << "a folder is not dragged";
    EXPECT_EQ(drag(dialog, u"Kit Pages", nullptr), 4);
    EXPECT_EQ(drag(dialog, u"Kit Pages", nullptr, true), 5);
    HWND strip = GetDlgItem(GetParent(TreeOf(dialog)), 205);
    for (LONG i = 0; i < 5; ++i) {
      WCHAR text[64] = {};
      SendMessageW(strip, KVTCM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      labels.emplace_back(text);
    }
  }));
  ASSERT_EQ(labels.size(), 5u);
  EXPECT_EQ(labels[0], u"Kit Pages") << "dropped on the first tab's left half: the start";
  EXPECT_EQ(labels[4], u"Kit Pages") << "dropped on the last tab's right half: the end";
  EXPECT_NE(labels[1], u"Kit Pages");
  EXPECT_EQ(Names(), u"A B C ");
  EXPECT_EQ(Steps(), 0u);
  ASSERT_TRUE(RunChooser([&](HWND dialog) {
    EXPECT_EQ(drag(dialog, u"Kit Pages", nullptr), 4);
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  }));
  EXPECT_EQ(Steps(), 1u);
  EXPECT_EQ(FxView_StripCount(), 4);
}

// A package dragged from the chooser's tree onto the strip's box replaces
// the chain with its plug-ins; Cancel puts the chain back.
TEST_F(FxViewChooserTest, APackageDraggedOntoTheStripReplacesTheChain) {
  fxtest::Receiver out;
  PlatComPtr<IKVGraphBuilder> source = fxtest::MakeGraph(&out, fxtest::FloatStereo());
  ASSERT_TRUE(source);
  fxtest::Add(source.get(), CLSID_FxKitGain, u"G");
  fxtest::Add(source.get(), CLSID_FxKitGain, u"H");
  PlatComPtr<IPersistStreamInit> persist;
  ASSERT_EQ(source->QueryInterface(IID_IPersistStreamInit, persist.putVoid()), S_OK);
  tKVFXPACKAGE package{};
  std::memcpy(package.name, u"Dragged Pair", 26);
  package.value1 = 4;
  ASSERT_EQ(FXPackage_SavePackage(persist.get(), &package), S_OK);
  auto root = [](HWND tree) { return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); };
  LONG during = -1;
  const bool ran = RunChooser([&](HWND dialog) {
    HWND tree = TreeOf(dialog);
    HWND inner = GetParent(tree);
    HWND strip = GetDlgItem(inner, 205);
    ASSERT_TRUE(SelectItem(tree, root(tree), u"Dragged Pair"));
    NMTREEVIEWW nm{};
    nm.hdr = NMHDR{tree, 212, static_cast<UINT>(TVN_BEGINDRAGW)};
    nm.itemNew.mask = TVIF_PARAM | TVIF_HANDLE;
    nm.itemNew.hItem = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&nm.itemNew));
    SendMessageW(inner, WM_NOTIFY, 212, reinterpret_cast<LPARAM>(&nm));
    RECT box{};
    GetWindowRect(strip, &box);
    MapWindowPoints(nullptr, inner, reinterpret_cast<POINT*>(&box), 2);
    const LPARAM at = MAKELPARAM(box.left + 1, (box.top + box.bottom) / 2);
    SendMessageW(inner, WM_MOUSEMOVE, 0, at);
    SendMessageW(inner, WM_LBUTTONUP, 0, at);
    during = static_cast<LONG>(SendMessageW(strip, KVTCM_GETCOUNT, 0, 0));
  });
  FXPackage_DeletePackage(&package.guid);
  ASSERT_TRUE(ran);
  EXPECT_EQ(during, 2) << "the package's two plug-ins in place of three";
  EXPECT_EQ(Names(), u"A B C ");
  EXPECT_EQ(Steps(), 0u);
}

// A package that does not load, deleted at the question, leaves the store
// and the chooser's tree; the chain stays as it was.
TEST_F(FxViewChooserTest, APackageThatDoesNotLoadCanBeDeletedFromTheTree) {
  tKVFXPACKAGE broken{};
  std::memcpy(broken.name, u"Broken Pair", 24);
  const BYTE junk[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(FXPackage_SavePackageData(junk, sizeof junk, &broken, u".kvg"), S_OK);
  static int asked = 0;
  struct Hook {
    static int CALLBACK Delete(LPVOID, HWND, LPCWSTR, LPCWSTR, UINT) {
      ++asked;
      return KVID_DELETE;
    }
  };
  asked = 0;
  KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test");
  KvMsgBoxSetHook(Hook::Delete, nullptr);
  auto root = [](HWND tree) { return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); };
  bool listed = false, listedAfter = true;
  LONG count = -1;
  const bool ran = RunChooser([&](HWND dialog) {
    HWND tree = TreeOf(dialog);
    HWND inner = GetParent(tree);
    listed = SelectItem(tree, root(tree), u"Broken Pair");
    SendMessageW(inner, WM_COMMAND, MAKEWPARAM(210, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(inner, 210)));
    listedAfter = SelectItem(tree, root(tree), u"Broken Pair");
    count = static_cast<LONG>(SendMessageW(GetDlgItem(inner, 205), KVTCM_GETCOUNT, 0, 0));
  });
  KvMsgBoxSetHook(nullptr, nullptr);
  tKVFXPACKAGE info{};
  const bool stored = FXPackage_GetPackageInfo(broken.guid, &info) == S_OK;  // S_FALSE: no such package
  if (stored) FXPackage_DeletePackage(&broken.guid);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(listed);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(listedAfter);
  EXPECT_FALSE(stored);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Names(), u"A B C ");
}

}  // namespace
