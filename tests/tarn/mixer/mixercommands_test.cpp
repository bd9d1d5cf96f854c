// The mixer's commands on a headless frame over the bus model: the click
// selection rules, mute and solo over a selection, the order selected buses
// are deleted in, the keys, and the context menus' commands.
#include <gtest/gtest.h>

#include "platform/unicode.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mixer/fxview.h"
#include "mixer/mixerwnd.h"
#include "mixer/mixerwnd_internal.h"
#include "platform/window/input.h"
#include "platform/window/modal.h"
#include "playback/busmodel.h"
#include "prefs/prefids.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "res/commandids.h"
#include "shell/dock/dock.h"
#include "shell/keys.h"
#include "tarnk/fxhost/fxapi.h"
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

TEST_F(MixerCommandsTest, TheStripMenuRunsItsCommandOnTheStripAndTheBackgroundMenuWithout) {
  MwView* v = Open(2);
  ASSERT_NE(v, nullptr);
  Mw_SelectAt(v, 2, FALSE, FALSE);
  // The strip menu's Delete deletes the selection.
  Plat_PushModalAnswer(PlatModalKind::Menu, KVCMD_DELETE_SELECTED_BUSSES);
  Mw_ShowContextMenu(v, 2, POINT{10, 10});
  EXPECT_EQ(Project_GetAudioBusCount(project), 1u);
  // The background menu's Insert Bus adds one.
  MixerWnd_ProcessUpdates(0, 0x1000);
  Plat_PushModalAnswer(PlatModalKind::Menu, KVCMD_INSERT_BUS);
  Mw_ShowContextMenu(v, -1, POINT{10, 10});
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

}  // namespace
