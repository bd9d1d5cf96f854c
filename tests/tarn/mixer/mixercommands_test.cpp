// The mixer's commands on a headless frame over the bus model: the click
// selection rules, mute and solo over a selection (no undo steps), the order
// selected buses are deleted in, the keys, the context menus' commands (a
// delete or an insert one step that Undo and Redo reverse), switching the
// engine's device state, and plug-ins and packages dropped on the mixer.
#include <gtest/gtest.h>

#include "platform/unicode.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mixer/fxenvelopes.h"
#include "mixer/fxview.h"
#include "mixer/mixerwnd.h"
#include "mixer/pluginexplorer_drag.h"
#include "mixer/plugintree.h"
#include "mixer/mixerwnd_internal.h"
#include "platform/window/input.h"
#include "platform/window/modal.h"
#include "playback/busmodel.h"
#include "playback/enginehost.h"
#include "prefs/prefids.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "res/commandids.h"
#include "shell/dock/dock.h"
#include "shell/keys.h"
#include "shell/openlist.h"
#include "project/appupdate.h"
#include "tarnk/controls/meter.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/engine/busflat.h"
#include "tarnk/fxhost/fxapi.h"
#include "tarnk/fxhost/fxpackages.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"
#include "tests/tarn/playback/busmodel_fixture.h"
#include "tests/tarn/shell/shell_support.h"
#include "support/test_env.h"
#include "video/cdglue.h"

namespace {

class MixerCommandsTest : public busfix::BusModelTest {
 protected:
  void SetUp() override {
    BusModelTest::SetUp();
    shell_ = std::make_unique<shell_test::ShellFixture>();
    savedPreview_ = ProjPrefs_GetDword(kPrefMasterShowPreviewFader);
    ProjPrefs_SetDword(kPrefMasterShowPreviewFader, 0);
    Project_SetCurrent(project);
    Plat_ClearModalAnswers();
  }
  void TearDown() override {
    MixerWnd_Show(nullptr, TRUE, FALSE);
    Plat_ClearModalAnswers();
    shell_test::HoldModifiers(0);
    Project_SetCurrent(nullptr);
    ProjPrefs_SetDword(kPrefMasterShowPreviewFader, savedPreview_);
    shell_.reset();
    BusModelTest::TearDown();
  }
  MwView* Open(int audio, int fx = 0) {
    for (int i = 0; i < audio; ++i) EXPECT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
    for (int i = 0; i < fx; ++i) EXPECT_EQ(ProjectAddBus(project, KVBUS_EFFECT, nullptr, nullptr, FALSE), S_OK);
    if (!MixerWnd_Show(nullptr, FALSE, FALSE)) return nullptr;
    MwView* v = Mw_View();
    if (!v || !v->ew.window) return nullptr;
    SendMessageW(v->ew.window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1200, 400));
    MixerWnd_ProcessUpdates(0, 0x1000);
    Mw_LayoutStrips(v);
    return v;
  }
  static std::vector<LONG> Selected(MwView* v) {
    std::vector<LONG> out;
    for (LONG i = 0; i < static_cast<LONG>(v->strips.size()); ++i)
      if (v->strips[i].Strip()->saved[3] & KVSTRIPF_SELECTED) out.push_back(i);
    return out;
  }
  static bool Muted(const MwStrip& s) { return s.bus->IsNotMuted() == S_OK; }
  static bool Soloed(const MwStrip& s) { return s.bus->IsNotSoloed() == S_OK; }
  static void Key(MwView* v, WPARAM key, WORD modifiers = 0) {
    shell_test::HoldModifiers(modifiers);
    SendMessageW(v->ew.window, WM_KEYDOWN, key, 1);
    shell_test::HoldModifiers(0);
  }

  static size_t Occurrences(const std::u16string& text, const std::u16string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::u16string::npos; at = text.find(line, at + line.size())) ++n;
    return n;
  }
  static std::string Utf8(const std::u16string& text) { return std::string(text.begin(), text.end()); }

  std::unique_ptr<shell_test::ShellFixture> shell_;
  DWORD savedPreview_ = 0;
};

TEST_F(MixerCommandsTest, ClicksSelectByTheRulesOfShiftAndCtrl) {
  MwView* v = Open(5);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->strips.size(), 6u);
  struct Step {
    LONG index;
    BOOL shift, ctrl;
    std::vector<LONG> selected;
    LONG anchor;
  };
  const Step steps[] = {
      {1, FALSE, FALSE, {1}, 1},           // alone; the anchor moves
      {3, TRUE, FALSE, {1, 2, 3}, 1},      // exactly the range from the anchor
      {5, FALSE, TRUE, {1, 2, 3, 5}, 5},   // Ctrl flips one and takes the anchor
      {3, TRUE, TRUE, {1, 2, 3, 4, 5}, 5}, // Shift+Ctrl adds the range
      {4, TRUE, FALSE, {4, 5}, 5},         // Shift alone replaces it
      {5, FALSE, TRUE, {4}, 5},            // Ctrl flips it off
  };
  for (const Step& s : steps) {
    Mw_SelectAt(v, s.index, s.shift, s.ctrl);
    EXPECT_EQ(Selected(v), s.selected) << "click on " << s.index;
    EXPECT_EQ(v->anchor, s.anchor) << "click on " << s.index;
    EXPECT_EQ(v->focus, s.index);
  }
}

TEST_F(MixerCommandsTest, MuteAndSoloOnASelectedStripTakeTheWholeSelection) {
  MwView* v = Open(4);
  ASSERT_NE(v, nullptr);
  Mw_SelectAt(v, 1, FALSE, FALSE);
  Mw_SelectAt(v, 3, TRUE, FALSE);  // 1..3 selected
  const DWORD steps = Steps();
  MixerView_Command(v, KVMIXHIT_SOLO, 2);
  for (LONG i : {1, 2, 3}) EXPECT_TRUE(Soloed(v->strips[i])) << i;
  EXPECT_FALSE(Soloed(v->strips[4]));
  // An unselected strip's mute is its own.
  MixerView_Command(v, KVMIXHIT_MUTE, 4);
  EXPECT_TRUE(Muted(v->strips[4]));
  EXPECT_FALSE(Muted(v->strips[1]));
  // An exclusive mute on a selected strip unmutes every other bus.
  MixerView_Command(v, KVCMD_TOGGLE_MUTE_EXCLUSIVE, 2);
  EXPECT_TRUE(Muted(v->strips[2]));
  for (LONG i : {0, 1, 3, 4}) EXPECT_FALSE(Muted(v->strips[i])) << i;
  EXPECT_EQ(Steps(), steps) << "mute and solo are no undo steps";
}

// The burn dialog as a burn leaves it: the image it was offered written.
std::string g_mixerCommandsImage;
LONG MixerCommands_Burn(HWND, _kvtaoxburntag*) {
  tarn_test::WriteFile(g_mixerCommandsImage, "image of the mix as it was");
  return 0;
}

// A disc image rendered before a bus's mute or solo holds the old mix: the
// toggle deletes it, so the next burn renders the mix anew.
TEST_F(MixerCommandsTest, AMuteOrSoloDeletesTheDiscImageOfTheOldMix) {
  MwView* v = Open(1);
  ASSERT_NE(v, nullptr);
  tarn_test::TempDir dir;
  WCHAR savedRoot[MAX_PATH] = {};
  ProjPrefs_GetString(kPrefTempFilesRoot, savedRoot, MAX_PATH);
  ProjPrefs_SetString(kPrefTempFilesRoot, dir.winPath("").c_str());
  g_mixerCommandsImage = dir.file("taotemp.dat");
  CdBurn_SetTaoDialog(MixerCommands_Burn);
  for (DWORD hit : {DWORD{KVMIXHIT_MUTE}, DWORD{KVMIXHIT_SOLO}}) {
    ASSERT_EQ(CdBurn_TrackAtOnceDialog(nullptr, project, 0, 0, 0), S_OK);
    ASSERT_TRUE(std::filesystem::exists(g_mixerCommandsImage));
    MixerView_Command(v, hit, 1);
    EXPECT_FALSE(std::filesystem::exists(g_mixerCommandsImage)) << "hit " << hit;
  }
  CdBurn_SetTaoDialog(nullptr);
  CdBurn_DeleteTempImage();
  ProjPrefs_SetString(kPrefTempFilesRoot, savedRoot);
}

TEST_F(MixerCommandsTest, SelectedBusesAreDeletedFxFirstThenFromTheHighestNumber) {
  std::vector<tKVMIXERDELETE> targets = {{KVBUS_AUDIO, 2}, {KVBUS_AUDIO, 5}, {KVBUS_SYNTH, 0},
                                         {KVBUS_EFFECT, 0}, {KVBUS_EFFECT, 1}};
  MixerWnd_SortDeleteTargets(targets);
  const std::vector<std::pair<DWORD, LONG>> order = {
      {KVBUS_EFFECT, 1}, {KVBUS_EFFECT, 0}, {KVBUS_SYNTH, 0}, {KVBUS_AUDIO, 5}, {KVBUS_AUDIO, 2}};
  ASSERT_EQ(targets.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(targets[i].busType, order[i].first) << i;
    EXPECT_EQ(targets[i].index, order[i].second) << i;
  }
}

TEST_F(MixerCommandsTest, DeleteRemovesTheSelectedBusesAndLeavesTheOthers) {
  MwView* v = Open(5);
  ASSERT_NE(v, nullptr);
  IKVMixerIn* keep[3] = {v->strips[1].bus, v->strips[3].bus, v->strips[4].bus};
  Mw_SelectAt(v, 2, FALSE, FALSE);
  Mw_SelectAt(v, 5, FALSE, TRUE);
  ASSERT_TRUE(MixerWnd_CanDeleteSelection());
  SendMessageW(v->ew.window, WM_KEYDOWN, VK_DELETE, 1);
  ASSERT_EQ(Project_GetAudioBusCount(project), 3u);
  for (LONG i = 0; i < 3; ++i) EXPECT_EQ(Project_GetAudioBus(project, i), keep[i]) << i;
  // The main bus alone is never deleted.
  MixerWnd_ProcessUpdates(0, 0x1000);
  Mw_SelectAt(v, 0, FALSE, FALSE);
  MixerView_Command(v, KVCMD_DELETE_SELECTED_BUSSES, -1);
  EXPECT_EQ(Project_GetAudioBusCount(project), 3u);
  EXPECT_NE(Project_GetMainBus(project), nullptr);
}

TEST_F(MixerCommandsTest, KeysMoveTheFocusExtendTheSelectionAndToggleMuteAndSolo) {
  MwView* v = Open(3);
  ASSERT_NE(v, nullptr);
  Mw_SelectAt(v, 0, FALSE, FALSE);
  Key(v, VK_RIGHT);
  EXPECT_EQ(v->focus, 1);
  EXPECT_EQ(Selected(v), (std::vector<LONG>{1}));
  Key(v, VK_RIGHT, KVKEY_SHIFT);
  EXPECT_EQ(Selected(v), (std::vector<LONG>{1, 2}));
  Key(v, VK_END);
  EXPECT_EQ(Selected(v), (std::vector<LONG>{3}));
  Key(v, VK_HOME);
  EXPECT_EQ(v->focus, 0);
  // Tab wraps over the strips.
  Key(v, VK_TAB, KVKEY_SHIFT);
  EXPECT_EQ(v->focus, 3);
  Key(v, VK_TAB);
  EXPECT_EQ(v->focus, 0);
  Key(v, 'Z');
  EXPECT_TRUE(Muted(v->strips[0]));
  Key(v, 'X');
  EXPECT_TRUE(Soloed(v->strips[0]));
  EXPECT_FALSE(Muted(v->strips[0])) << "soloing takes the mute away";
}

TEST_F(MixerCommandsTest, TheStripMenuRunsItsCommandOnTheStripAndTheBackgroundMenuWithoutEachAsOneStep) {
  MwView* v = Open(2);
  ASSERT_NE(v, nullptr);
  Mw_SelectAt(v, 2, FALSE, FALSE);
  IKVMixerIn* kept = Project_GetAudioBus(project, 0);
  // The strip menu's Delete deletes the selection in one step that Undo
  // and Redo reverse.
  DWORD steps = Steps();
  Plat_PushModalAnswer(PlatModalKind::Menu, KVCMD_DELETE_SELECTED_BUSSES);
  Mw_ShowContextMenu(v, 2, POINT{10, 10});
  EXPECT_EQ(Project_GetAudioBusCount(project), 1u);
  EXPECT_EQ(Steps(), steps + 1);
  Step(true);
  EXPECT_EQ(Project_GetAudioBusCount(project), 2u);
  EXPECT_EQ(Project_GetAudioBus(project, 0), kept);
  Step(false);
  EXPECT_EQ(Project_GetAudioBusCount(project), 1u);
  EXPECT_EQ(Project_GetAudioBus(project, 0), kept) << "the other bus stays";
  // The background menu's Insert Bus adds one, as one step too.
  MixerWnd_ProcessUpdates(0, 0x1000);
  steps = Steps();
  Plat_PushModalAnswer(PlatModalKind::Menu, KVCMD_INSERT_BUS);
  Mw_ShowContextMenu(v, -1, POINT{10, 10});
  EXPECT_EQ(Project_GetAudioBusCount(project), 2u);
  EXPECT_EQ(Steps(), steps + 1);
  Step(true);
  EXPECT_EQ(Project_GetAudioBusCount(project), 1u);
  Step(false);
  EXPECT_EQ(Project_GetAudioBusCount(project), 2u);
  // Show Preview Fader from the background menu brings the preview strip.
  MixerWnd_ProcessUpdates(0, 0x1000);
  const size_t before = v->strips.size();
  Plat_PushModalAnswer(PlatModalKind::Menu, KVCMD_VIEW_MIXER_PREVIEW_FADER);
  Mw_ShowContextMenu(v, -1, POINT{10, 10});
  EXPECT_EQ(v->strips.size(), before + 1);
  EXPECT_TRUE(v->showPreview);
}

// Forty plug-ins dropped right of the strips: one new FX bus whose chain
// takes its 32, the rest reported; the preview strip refuses drops.
TEST_F(MixerCommandsTest, PlugInsDroppedOnEmptySpaceMakeOneFxBusOfAtMostThirtyTwo) {
  fxtest::ComScope com;
  fxtest::RegisterKit();
  ProjPrefs_SetDword(kPrefMasterShowPreviewFader, 1);
  MwView* v = Open(1);
  ASSERT_NE(v, nullptr);
  std::vector<tKVPLUGINDRAG> items(40);
  for (tKVPLUGINDRAG& item : items) {
    item.kind = KVPLUGINDRAG_PLUGIN;
    item.clsid = CLSID_FxKitGain;
    lstrcpynW(item.name, u"Gain", 256);
  }
  const tKVPLUGINDRAGLIST list{40, items.data()};
  const RECT last = v->strips.back().rect;
  POINT empty{last.right + 30, (last.top + last.bottom) / 2};
  ClientToScreen(v->ew.window, &empty);
  EXPECT_EQ(MixerWnd_DragDrop(&list, empty, KVDOCK_DRAG_OVER), 16);
  EXPECT_EQ(MixerWnd_DragDrop(&list, empty, KVDOCK_DROP_COPY), 1);
  ASSERT_EQ(Project_GetFxBusCount(project), 1u);
  // One error box tells the eight that found no room, and the count added.
  ASSERT_EQ(shell_test::Boxes().size(), 1u);
  const std::u16string& told = shell_test::Boxes()[0].text;
  EXPECT_EQ(Occurrences(told, u"Plug-in: 'Gain' failed to load because the FX send can take no more plug-ins."), 8u);
  EXPECT_NE(told.find(u"32 plug-in(s) were successfully added to the chain."), std::u16string::npos) << Utf8(told);
  IUnknown* chain = nullptr;
  ASSERT_EQ(Project_GetFxBus(project, 0)->GetEffectChain(&chain), S_OK);
  PlatComPtr<IKVGraphBuilder> graph;
  ASSERT_EQ(chain->QueryInterface(IID_IKVGraphBuilder, graph.putVoid()), S_OK);
  chain->Release();
  LONG count = 0;
  graph->GetProperty(KVGRAPH_PROP_COUNT, &count);
  EXPECT_EQ(count, 32);
  // Over the preview strip nothing is taken.
  MixerWnd_ProcessUpdates(0, 0x1000);
  Mw_LayoutStrips(v);
  LONG preview = -1;
  for (LONG i = 0; i < static_cast<LONG>(v->strips.size()); ++i)
    if (v->strips[i].Strip()->busType == KVBUS_PREVIEW) preview = i;
  ASSERT_GE(preview, 0);
  const RECT r = v->strips[preview].rect;
  POINT over{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(v->ew.window, &over);
  EXPECT_EQ(MixerWnd_DragDrop(&list, over, KVDOCK_DRAG_OVER), 32648);
  EXPECT_EQ(MixerWnd_DragDrop(&list, over, KVDOCK_DROP_COPY), 0);
  graph = nullptr;
}

// Effect packages dropped on the mixer, saved in the package store from
// chains of the kit's plug-ins and deleted again after each test.
class MixerPackageDropTest : public MixerCommandsTest {
 protected:
  void SetUp() override {
    MixerCommandsTest::SetUp();
    fxtest::RegisterKit();
  }
  void TearDown() override {
    for (const GUID& id : made_) FXPackage_DeletePackage(&id);
    RegisterTail();
    MixerCommandsTest::TearDown();
  }
  // The tail plug-in installed again after a case took it away.
  static void RegisterTail() { fxtest::RegisterClass(CLSID_FxKitTail, Plat_LinuxToWinPath(fxtest::KitPath())); }
  static PlatComPtr<IKVGraphBuilder> Graph(std::initializer_list<CLSID> plugIns) {
    PlatComPtr<IKVGraphBuilder> graph;
    EXPECT_EQ(Mixer_CreateGraph(graph.put()), S_OK);
    for (const CLSID& clsid : plugIns) fxtest::Add(graph.get(), clsid);
    return graph;
  }
  // A package of these plug-ins in order; none makes an empty package.
  tKVFXPACKAGE Save(LPCWSTR name, std::initializer_list<CLSID> plugIns) {
    PlatComPtr<IKVGraphBuilder> graph = Graph(plugIns);
    PlatComPtr<IPersistStreamInit> persist;
    EXPECT_EQ(graph->QueryInterface(IID_IPersistStreamInit, persist.putVoid()), S_OK);
    tKVFXPACKAGE package{};
    lstrcpynW(package.name, name, KVGRAPH_USER_NAME_CHARS);
    package.value1 = 4;
    EXPECT_EQ(FXPackage_SavePackage(persist.get(), &package), S_OK);
    made_.push_back(package.guid);
    return package;
  }
  static std::vector<CLSID> Chain(IKVMixerIn* bus) {
    std::vector<CLSID> out;
    auto graph = PlatComPtr<IKVGraphBuilder>::Adopt(Bus_GetFxGraph(bus));
    PlatComPtr<IKvEnumPlugIns> plugIns;
    if (!graph || FAILED(graph->EnumPlugIns(plugIns.put())) || !plugIns) return out;
    for (;;) {
      PlatComPtr<IKvFilterWrapper> node;
      ULONG got = 0;
      if (plugIns->Next(1, node.put(), &got) != S_OK || got != 1) break;
      CLSID clsid{};
      node->GetClassID(&clsid);
      out.push_back(clsid);
    }
    return out;
  }
  // The middle of the strip of `bus`, or the space right of the last strip,
  // in screen coordinates.
  static POINT At(MwView* v, IKVMixerIn* bus) {
    MixerWnd_ProcessUpdates(0, 0x1000);
    Mw_LayoutStrips(v);
    RECT r = v->strips.back().rect;
    OffsetRect(&r, 30 + r.right - r.left, 0);
    for (const MwStrip& s : v->strips)
      if (bus && s.bus == bus) r = s.rect;
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(v->ew.window, &p);
    return p;
  }
  // The kernel boxes shown so far that hold `text`.
  static size_t Told(const std::u16string& text) {
    size_t n = 0;
    for (const shell_test::Box& box : shell_test::Boxes()) n += Occurrences(box.text, text) ? 1 : 0;
    return n;
  }
  IKVMixerIn* Audio() { return Project_GetAudioBus(project, 0); }
  void GiveChain(IKVMixerIn* bus, std::initializer_list<CLSID> plugIns) {
    PlatComPtr<IKVGraphBuilder> graph = Graph(plugIns);
    ASSERT_EQ(bus->SetEffectChain(graph.get()), S_OK);
  }

  fxtest::ComScope com_;
  std::vector<GUID> made_;
};

const std::u16string kNoFxBusText =
    u"No plug-ins from the package succeeded in loading. No Assignable FX send was created.";

// Carried from the plug-in manager's tree, the package travels through the
// frame to the mixer and, past the strips, becomes a new FX bus of its
// chain: one step that Undo and Redo take back and give again.
TEST_F(MixerPackageDropTest, APackagePastTheStripsMakesAnFxBusOfItsChainAsOneStep) {
  MwView* v = Open(1);
  ASSERT_NE(v, nullptr);
  const tKVFXPACKAGE package = Save(u"Pair", {CLSID_FxKitGain, CLSID_FxKitTail});
  tKVPLUGINTREENODE node = PlugInTree_NodeData(package.guid, u"Pair", KVPTN_PACKAGE, nullptr);
  tKVPLUGINDRAGITEMS items{};
  tKVLIST* list = PlugInDrag_MakeList(&node, &items);
  ASSERT_NE(list, nullptr);
  tKVDOCKWND* dock = shell_->frame()->slots[KVMIXER_DOCKSLOT];
  ASSERT_NE(dock, nullptr);
  const POINT empty = At(v, nullptr);
  EXPECT_EQ(dock->ops->dragDrop(dock, list, empty.x, empty.y, KVDOCK_DRAG_OVER), 16);
  const DWORD before = Steps();
  EXPECT_EQ(dock->ops->dragDrop(dock, list, empty.x, empty.y, KVDOCK_DROP_COPY), 1);
  OpenList_Destroy(list);
  ASSERT_EQ(Project_GetFxBusCount(project), 1u);
  const std::vector<CLSID> pair = {CLSID_FxKitGain, CLSID_FxKitTail};
  EXPECT_EQ(Chain(Project_GetFxBus(project, 0)), pair);
  EXPECT_TRUE(shell_test::Boxes().empty());
  EXPECT_EQ(Steps(), before + 1);
  Step(true);
  EXPECT_EQ(Project_GetFxBusCount(project), 0u);
  Step(false);
  ASSERT_EQ(Project_GetFxBusCount(project), 1u);
  EXPECT_EQ(Chain(Project_GetFxBus(project, 0)), pair);
}

// A package that yields no plug-in makes no FX bus, on the header as past
// the strips, and says so.
TEST_F(MixerPackageDropTest, AnEmptyPackageMakesNoFxBus) {
  MwView* v = Open(1);
  ASSERT_NE(v, nullptr);
  const tKVFXPACKAGE empty = Save(u"Nothing", {});
  POINT header{(v->header.rect.left + v->header.rect.right) / 2, (v->header.rect.top + v->header.rect.bottom) / 2};
  ClientToScreen(v->ew.window, &header);
  for (POINT at : {At(v, nullptr), header}) {
    EXPECT_EQ(MixerWnd_DropPackage(&empty, at, KVDOCK_DRAG_OVER), 16);
    EXPECT_EQ(MixerWnd_DropPackage(&empty, at, KVDOCK_DROP_COPY), 0);
  }
  EXPECT_EQ(Project_GetFxBusCount(project), 0u);
  EXPECT_EQ(Told(kNoFxBusText), 2u);
}

// On a strip the package becomes the bus's chain as one step. An FX bus
// left with nothing is removed in that same step, so that one Undo gives
// it back with the chain it had; the preview strip takes nothing.
TEST_F(MixerPackageDropTest, APackageOnAStripBecomesItsChainAsOneStep) {
  ProjPrefs_SetDword(kPrefMasterShowPreviewFader, 1);
  MwView* v = Open(1, 1);
  ASSERT_NE(v, nullptr);
  GiveChain(Audio(), {CLSID_FxKitParams});
  ASSERT_EQ(Project_GetFxBusCount(project), 1u);
  GiveChain(Project_GetFxBus(project, 0), {CLSID_FxKitParams});
  const tKVFXPACKAGE pair = Save(u"Pair", {CLSID_FxKitGain, CLSID_FxKitTail});
  const tKVFXPACKAGE empty = Save(u"Nothing", {});
  const std::vector<CLSID> before = {CLSID_FxKitParams}, loaded = {CLSID_FxKitGain, CLSID_FxKitTail};
  struct Case {
    bool fxBus;
    const tKVFXPACKAGE* package;
    std::vector<CLSID> after;  // the chain, when the bus stays
    const char16_t* told;      // nullptr: nothing said
  };
  const Case cases[] = {
      {false, &pair, loaded, nullptr},
      {false, &empty, {}, u"No plug-ins from the package succeeded in loading."},
      {true, &pair, loaded, nullptr},
      {true, &empty, {}, u"No plug-ins from the package succeeded in loading. The Assignable FX send has been removed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "FX bus " << c.fxBus << ", " << (c.package == &pair ? "pair" : "empty"));
    shell_test::Boxes().clear();
    IKVMixerIn* bus = c.fxBus ? Project_GetFxBus(project, 0) : Audio();
    ASSERT_EQ(Chain(bus), before);
    const POINT at = At(v, bus);
    EXPECT_EQ(MixerWnd_DropPackage(c.package, at, KVDOCK_DRAG_OVER), 15);
    const DWORD steps = Steps();
    EXPECT_EQ(MixerWnd_DropPackage(c.package, at, KVDOCK_DROP_COPY), 1);
    EXPECT_EQ(Steps(), steps + 1);
    const bool removed = c.fxBus && c.after.empty();
    EXPECT_EQ(Project_GetFxBusCount(project), removed ? 0u : 1u);
    if (!removed) {
      EXPECT_EQ(Chain(bus), c.after);
    }
    EXPECT_EQ(Told(c.told ? c.told : u"package"), c.told ? 1u : 0u);
    Step(true);
    ASSERT_EQ(Project_GetFxBusCount(project), 1u);
    IKVMixerIn* back = c.fxBus ? Project_GetFxBus(project, 0) : Audio();
    EXPECT_EQ(Chain(back), before);
    Step(false);
    EXPECT_EQ(Project_GetFxBusCount(project), removed ? 0u : 1u);
    if (!removed) {
      EXPECT_EQ(Chain(back), c.after);
    }
    Step(true);
  }
  MixerWnd_ProcessUpdates(0, 0x1000);
  IKVMixerIn* preview = nullptr;
  for (const MwStrip& s : v->strips)
    if (s.Strip() && s.Strip()->busType == KVBUS_PREVIEW) preview = s.bus;
  ASSERT_NE(preview, nullptr);
  const POINT over = At(v, preview);
  EXPECT_EQ(MixerWnd_DropPackage(&pair, over, KVDOCK_DRAG_OVER), 32648);
  EXPECT_EQ(MixerWnd_DropPackage(&pair, over, KVDOCK_DROP_COPY), 0);
}

// A package that does not load strictly (one of its plug-ins is no longer
// installed) asks: Yes loads what does load, Delete takes the package out
// of the store, anything else leaves the chain and the history as they were.
TEST_F(MixerPackageDropTest, APackageThatDoesNotLoadAsksFirst) {
  MwView* v = Open(1);
  ASSERT_NE(v, nullptr);
  GiveChain(Audio(), {CLSID_FxKitParams});
  const tKVFXPACKAGE partly = Save(u"Half There", {CLSID_FxKitGain, CLSID_FxKitTail});
  WCHAR tail[CHARS_IN_GUID];
  StringFromGUID2(CLSID_FxKitTail, tail, CHARS_IN_GUID);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + std::u16string(tail)).c_str());
  const struct {
    int answer;
    LRESULT result;  // 1: the chain became the gain alone
    bool stored;
  } cases[] = {{IDNO, 0, true}, {IDYES, 1, true}, {KVID_DELETE, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "answer " << c.answer);
    const std::vector<CLSID> was = Chain(Audio());
    shell_test::Boxes().clear();
    shell_test::SetBoxAnswer(c.answer);
    const DWORD steps = Steps();
    EXPECT_EQ(MixerWnd_DropPackage(&partly, At(v, Audio()), KVDOCK_DROP_COPY), c.result);
    shell_test::SetBoxAnswer(0);
    ASSERT_FALSE(shell_test::Boxes().empty());
    EXPECT_NE(shell_test::Boxes()[0].text.find(u"Half There"), std::u16string::npos);
    EXPECT_EQ(Chain(Audio()), c.result ? std::vector<CLSID>{CLSID_FxKitGain} : was);
    EXPECT_EQ(Steps(), steps + (c.result ? 1u : 0u));
    tKVFXPACKAGE info{};
    EXPECT_EQ(FXPackage_GetPackageInfo(partly.guid, &info) == S_OK, c.stored);
  }
}

// 42942 switches the engine mixer's device state: running streams stop
// (the ports first) and the meters empty; stopped ones start again. The
// toolbar states are posted for a refresh each time.
class StreamsMixer final : public PlatComObject<IKVMixer> {
 public:
  std::vector<std::string> calls;
  bool running = true;
  HRESULT STDMETHODCALLTYPE QueryInitFlag8() override { return running ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE StartEngineStreams() override {
    calls.push_back("startstreams");
    running = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StopEngineStreams() override {
    calls.push_back("stopstreams");
    running = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StartPorts(int64_t, DWORD) override {
    calls.push_back("startports");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StopPorts() override {
    calls.push_back("stopports");
    return S_OK;
  }
};

TEST_F(MixerCommandsTest, SwitchDeviceStateStopsRunningStreamsWithTheirMetersAndStartsStoppedOnes) {
  MwView* v = Open(1);
  ASSERT_NE(v, nullptr);
  CEngineHost* host = EngineHost_Create();
  auto* engine = new StreamsMixer;
  host->SetMixer(engine);
  tKVMETER* meter = nullptr;
  for (MwStrip& s : v->strips)
    if (s.Strip()->busType == KVBUS_MAIN && s.meter) meter = s.Meter();
  ASSERT_NE(meter, nullptr);
  const INT level[2] = {kMwMeterFullScale / 2, kMwMeterFullScale / 2};
  MeterInst_Message(meter, KVMM_SETLEVELS, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(level));
  DWORD app = 0, projectWord = 0;
  App_TakeUpdateWords(&app, &projectWord);

  SendMessageW(v->ew.window, WM_COMMAND, KVCMD_SWITCH_DEVICE_STATE, 0);
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"stopports", "stopstreams"}));
  INT shown[2] = {7, 7};
  MeterInst_Message(meter, KVMM_GETLEVELS, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(shown));
  EXPECT_LE(shown[0], 0);
  EXPECT_LE(shown[1], 0);
  ASSERT_TRUE(App_TakeUpdateWords(&app, &projectWord));
  EXPECT_TRUE(app & KVAPPUPDATE_TOOLBARSTATES);

  engine->calls.clear();
  SendMessageW(v->ew.window, WM_COMMAND, KVCMD_SWITCH_DEVICE_STATE, 0);
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"startstreams", "startports"}));
  ASSERT_TRUE(App_TakeUpdateWords(&app, &projectWord));
  EXPECT_TRUE(app & KVAPPUPDATE_TOOLBARSTATES);
  EngineHost_Destroy();
  engine->Release();
}

}  // namespace
