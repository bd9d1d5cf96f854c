// The track view's bus headers over the bus model: their saved block and
// envelope set, layout and paint (stereo and 5.1 goldens), the header's
// Mute and Solo clicked through the hit test (Ctrl: exclusively), row
// resize and maximize, bus names and renames as undo steps, the FX menu.
#include "trackview/busheader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mixer/busmenus.h"
#include "mixer/mixstate.h"
#include "platform/memory.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/modal.h"
#include "playback/busmodel.h"
#include "playback/mixerstate_internal.h"
#include "prefs/prefs.h"
#include "project/payload_io.h"
#include "project/payloads.h"
#include "project/projcurrent.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tests/tarn/playback/busmodel_fixture.h"
#include "tests/tarn/shell/shell_support.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "tracks/envelope.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "trackview/tracklist_commands.h"
#include "trackview/tracklist_menus.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "res/commandids.h"

namespace {

std::string BhText(LPCWSTR s) {
  std::string out;
  for (; s && *s; ++s) out += static_cast<char>(*s);
  return out;
}

IStream* BhStream() {
  IStream* s = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  return s;
}

std::vector<BYTE> BhBytes(IStream* s) {
  HGLOBAL g = nullptr;
  GetHGlobalFromStream(s, &g);
  ULARGE_INTEGER end{};
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_CUR, &end);
  const BYTE* p = static_cast<const BYTE*>(GlobalLock(g));
  std::vector<BYTE> out(p, p + end.QuadPart);
  GlobalUnlock(g);
  return out;
}

void BhRewind(IStream* s) {
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
}

void BhKeys(bool ctrl) {
  BYTE keys[256] = {};
  if (ctrl) keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
}

// Main bus, two audio buses and an FX bus under a header column 260 wide;
// the bus area from y 100 to 400.
class BusHeaderTest : public busfix::BusModelTest {
 protected:
  void SetUp() override {
    BusModelTest::SetUp();
    shell_ = std::make_unique<shell_test::ShellFixture>();
    Project_SetCurrent(project);
    BusEnvHolder_InstallNodeKind();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
    ASSERT_EQ(ProjectAddBus(project, KVBUS_EFFECT, nullptr, nullptr, FALSE), S_OK);
    view = std::make_unique<tKVTRACKVIEW>();
    TrackView_InitData(view.get(), nullptr);
    view->project = project;
    view->paneRecords[KVTV_PANE_TRACKLIST].rect = RECT{0, 0, 265, 400};
    view->paneRecords[KVTV_PANE_BUSES].rect = RECT{0, 100, 700, 400};
    view->paneRecords[KVTV_PANE_BUSES].height = 300;
    Layout();
  }
  void TearDown() override {
    BhKeys(false);
    BusArea_Free(view.get());
    Project_FreeBusAttachments(project);
    BusEnvHolder_UninstallNodeKind();
    Project_SetCurrent(nullptr);
    shell_.reset();
    BusModelTest::TearDown();
  }
  void Layout() {
    BusArea_LayoutRows(view.get(), &view->paneRecords[KVTV_PANE_BUSES].rect);
    tKVBUSAREA* area = BusArea_State(view.get());
    for (int i = 0; i < static_cast<int>(area->buses.size()); ++i) {
      BusHeader_UpdatePanControl(view.get(), i);
      BusHeader_Layout(view.get(), i);
    }
  }
  tKVBUSENVHOLDER* Header(int i) { return BusEnvHolder_Get(BusArea_State(view.get())->buses[static_cast<size_t>(i)]); }
  // A click in the middle of a header element: hit test, press, release.
  void Click(const RECT& r) {
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    LPCWSTR tip = nullptr;
    view->hotCode = BusArea_HitTest(view.get(), view->panes[KVTV_PANE_BUSES], x, y, &tip);
    BusArea_Input(view.get(), view->panes[KVTV_PANE_BUSES], WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    BusArea_Input(view.get(), view->panes[KVTV_PANE_BUSES], WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }

  std::unique_ptr<shell_test::ShellFixture> shell_;
  std::unique_ptr<tKVTRACKVIEW> view;
};

TEST_F(BusHeaderTest, EveryBusButThePreviewGetsARowInListOrder) {
  tKVBUSAREA* area = BusArea_State(view.get());
  ASSERT_EQ(area->buses.size(), 4u);
  const DWORD types[] = {KVBUS_MAIN, KVBUS_AUDIO, KVBUS_AUDIO, KVBUS_EFFECT};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(area->buses[static_cast<size_t>(i)]->GetBusType(), types[i]) << i;
  // Rows start below the 6-pixel divider band, each at the default height.
  EXPECT_EQ(Header(0)->layout->top, 106);
  EXPECT_EQ(Header(1)->layout->top, 106 + Header(0)->rowHeight);
  // A stereo project has no pan column.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(IsRectEmpty(&Header(i)->layout->pan)) << i;
}

// The block is four little-endian words: size, version, flags, height; the
// envelope set follows. Loading takes the values only from a whole block.
// The rows' menu as the program's resource has it, and the choice the
// stand-in user makes; what the menu showed is kept.
UINT g_bhMenuPick = 0;
UINT g_bhCutState = 0, g_bhVolumeState = 0;
HMENU BhMenuLoad(UINT, int) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 40203, u"Cu&t");
  AppendMenuW(menu, MF_STRING, 40205, u"&Paste");
  HMENU envelopes = CreatePopupMenu();
  AppendMenuW(envelopes, MF_STRING, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME, u"&Volume");
  AppendMenuW(envelopes, MF_STRING, KVCMD_INSERT_ENVELOPE_TRACK_PAN, u"&Pan");
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(envelopes), u"Insert/Remove &Envelope");
  return menu;
}
UINT BhMenuShow(tKVTRACKVIEW*, HMENU menu, POINT) {
  g_bhCutState = GetMenuState(menu, 40203, MF_BYCOMMAND);
  g_bhVolumeState = GetMenuState(menu, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME, MF_BYCOMMAND);
  DestroyMenu(menu);
  return g_bhMenuPick;
}

// The envelope popup names and checks what the bus has; the rows' menu runs
// its choice on the bus under the mouse.
TEST_F(BusHeaderTest, TheBusEnvelopeMenuShowsTheBussEnvelopesAndTheRowsMenuRunsTheChoice) {
  HMENU menu = BhMenuLoad(0, 0);
  HMENU envelopes = TrackHeader_FindPopup(menu, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME);
  ASSERT_NE(envelopes, nullptr);
  IKVMixerIn* bus = BusArea_State(view.get())->buses[1];
  TrackHeader_InitBusEnvelopeMenu(view.get(), bus, envelopes);
  EXPECT_EQ(GetMenuState(envelopes, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME, MF_BYCOMMAND) & MF_CHECKED, 0u);
  WCHAR text[64] = {};
  GetMenuStringW(envelopes, KVCMD_INSERT_ENVELOPE_TRACK_PAN, text, 64, MF_BYCOMMAND);
  EXPECT_EQ(BhText(text), std::string("&Pan") + static_cast<char>(8) + "Shift+P");
  ASSERT_EQ(EnvEdit_FindEnvelope(&Header(1)->envelopes, KVENV_VOLUME), nullptr);

  tKVRULERSERVICES services{};
  services.loadPopupAt = BhMenuLoad;
  services.showPopup = BhMenuShow;
  Ruler_SetServices(&services);
  g_bhMenuPick = KVCMD_INSERT_ENVELOPE_TRACK_VOLUME;
  tKVBUSAREA* area = BusArea_State(view.get());
  area->hotBus = 1;
  const DWORD steps = Steps();
  EXPECT_EQ(TrackView_BusContextMenu(view.get(), TRUE, POINT{10, 10}), KVCMD_INSERT_ENVELOPE_TRACK_VOLUME);
  EXPECT_NE(g_bhCutState & MF_GRAYED, 0u) << "no envelope points to cut";
  EXPECT_EQ(g_bhVolumeState & MF_CHECKED, 0u);
  EXPECT_NE(EnvEdit_FindEnvelope(&Header(1)->envelopes, KVENV_VOLUME), nullptr);
  EXPECT_EQ(Steps(), steps + 1);
  // The next time the menu opens, Volume is checked.
  g_bhMenuPick = 0;
  TrackView_BusContextMenu(view.get(), TRUE, POINT{10, 10});
  EXPECT_NE(g_bhVolumeState & MF_CHECKED, 0u);
  EXPECT_EQ(EnvEdit_FindEnvelope(&Header(0)->envelopes, KVENV_VOLUME), nullptr) << "only the bus under the mouse";
  Ruler_SetServices(nullptr);
  DestroyMenu(menu);
}

TEST_F(BusHeaderTest, TheSavedBlockIsFourWordsAndOnlyAWholeVersion1BlockIsTaken) {
  tKVBUSENVHOLDER* h = Header(1);
  h->minimized = 1;
  h->rowHeight = 77;
  IStream* s = BhStream();
  ASSERT_EQ(BusEnvHolder_Save(h, s), S_OK);
  const std::vector<BYTE> bytes = BhBytes(s);
  ASSERT_GT(bytes.size(), 16u);
  const BYTE block[16] = {16, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 77, 0, 0, 0};
  EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 16), std::vector<BYTE>(block, block + 16));
  s->Release();

  struct Case {
    const char* what;
    DWORD size, version;
    bool taken;
  } cases[] = {{"whole block", 16, 1, true}, {"version 2", 16, 2, false}, {"no block", 24, 1, false}};
  for (const Case& c : cases) {
    IStream* in = BhStream();
    if (c.size == 16) {
      const DWORD words[4] = {c.size, c.version, 1, 90};
      for (DWORD w : words) ASSERT_EQ(Stream_WriteU32(in, w), S_OK);
    }
    tKVENVELOPESET empty{};
    ASSERT_EQ(EnvelopeSet_Persist(&empty, in, TRUE), S_OK);
    BhRewind(in);
    tKVBUSENVHOLDER* target = Header(2);
    target->minimized = 0;
    target->rowHeight = 48;
    ASSERT_EQ(BusEnvHolder_Load(target, in), S_OK) << c.what;
    EXPECT_EQ(target->minimized, c.taken ? 1 : 0) << c.what;
    EXPECT_EQ(target->rowHeight, c.taken ? 90 : 48) << c.what;
    in->Release();
  }
}

// The bus's node of kind 3 goes out with the bus state and comes back with
// its row and envelopes.
TEST_F(BusHeaderTest, TheHeaderRidesOnItsBusAsNodeKind3WithItsEnvelopes) {
  IKVMixerIn* bus = Project_GetAudioBus(project, 0);
  tKVBUSENVHOLDER* h = BusEnvHolder_Get(bus);
  ASSERT_NE(h, nullptr);
  h->rowHeight = 66;
  tKVENVELOPE* e = nullptr;
  ASSERT_EQ(Envelope_Create(&e, 0.0f, 1.0f, 0.5f, KVENV_VOLUME, 0, nullptr), S_OK);
  ASSERT_EQ(EnvEdit_AddEnvelope(&h->envelopes, e, -1), S_OK);
  EXPECT_EQ(Bus_GetEnvelopeSet(bus), &h->envelopes);
  EXPECT_TRUE(Bus_HasEnvelopes(bus));
  // Written as the bus state writes its nodes (the kind word, then the
  // node), read back through the node kind.
  IStream* s = BhStream();
  ASSERT_EQ(Stream_WriteU32(s, KVBUSNODE_ENVELOPES), S_OK);
  ASSERT_EQ(BusNode_Save(&h->node, s), S_OK);
  const std::vector<BYTE> framed = BhBytes(s);
  ASSERT_GE(framed.size(), 8u);
  EXPECT_EQ(framed[4], 16) << "one kind word, then the holder's 16-byte block";
  ASSERT_EQ(Bus_RemoveAttachment(bus, KVBUSNODE_ENVELOPES), S_OK);
  EXPECT_EQ(BusEnvHolder_Get(bus), nullptr);
  BhRewind(s);
  ASSERT_EQ(BusNode_Read(s, bus, 0, FALSE, nullptr), S_OK);
  tKVBUSENVHOLDER* back = BusEnvHolder_Get(bus);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->rowHeight, 66);
  EXPECT_NE(EnvEdit_FindEnvelope(&back->envelopes, KVENV_VOLUME), nullptr);
  s->Release();
}

TEST_F(BusHeaderTest, MuteAndSoloToggleTheirBusAndCtrlMakesMuteExclusive) {
  Layout();
  IKVMixerIn* a = BusArea_State(view.get())->buses[1];
  IKVMixerIn* b = BusArea_State(view.get())->buses[2];
  BhKeys(false);
  Click(Header(2)->layout->mute);
  EXPECT_EQ(b->IsNotMuted(), S_OK) << "Mute on Bus B";
  Click(Header(1)->layout->solo);
  EXPECT_EQ(a->IsNotSoloed(), S_OK) << "Solo on Bus A";
  // Ctrl+click on A's Mute: A muted alone, and muting took its solo.
  BhKeys(true);
  Click(Header(1)->layout->mute);
  EXPECT_EQ(a->IsNotMuted(), S_OK);
  EXPECT_NE(b->IsNotMuted(), S_OK);
  EXPECT_NE(a->IsNotSoloed(), S_OK);
  // A press that leaves the button before the release runs nothing.
  BhKeys(false);
  const RECT& m = Header(2)->layout->mute;
  LPCWSTR tip = nullptr;
  view->hotCode = BusArea_HitTest(view.get(), view->panes[KVTV_PANE_BUSES], m.left + 2, m.top + 2, &tip);
  EXPECT_EQ(view->hotCode, KVBAH_MUTE);
  EXPECT_EQ(BhText(tip), "Mute");
  BusArea_Input(view.get(), view->panes[KVTV_PANE_BUSES], WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(m.left + 2, m.top + 2));
  BusArea_Input(view.get(), view->panes[KVTV_PANE_BUSES], WM_LBUTTONUP, 0, MAKELPARAM(m.left + 2, m.bottom + 200));
  EXPECT_NE(b->IsNotMuted(), S_OK);
}

TEST_F(BusHeaderTest, HitCodesAndTipsFollowTheElements) {
  Layout();
  struct Case {
    int bus;
    RECT tKVBUSROWLAYOUT::*rect;
    DWORD code;
    const char* tip;
  } cases[] = {
      {0, &tKVBUSROWLAYOUT::icon, KVBAH_ICONMAIN, "Master"},
      {1, &tKVBUSROWLAYOUT::icon, KVBAH_ICONBUS, "Bus A"},
      {3, &tKVBUSROWLAYOUT::icon, KVBAH_ICONFX, "FX 1"},
      {1, &tKVBUSROWLAYOUT::name, KVBAH_NAME, "Track Name"},
      {1, &tKVBUSROWLAYOUT::solo, KVBAH_SOLO, "Solo"},
      {0, &tKVBUSROWLAYOUT::effects, KVBAH_EFFECTS, "Master FX..."},
      {1, &tKVBUSROWLAYOUT::effects, KVBAH_EFFECTS, "Bus FX..."},
      {3, &tKVBUSROWLAYOUT::effects, KVBAH_EFFECTS, "Assignable FX..."},
      {1, &tKVBUSROWLAYOUT::minimize, KVBAH_MINIMIZE, "Minimize Track Height"},
  };
  for (const Case& c : cases) {
    const RECT& r = Header(c.bus)->layout->*(c.rect);
    ASSERT_FALSE(IsRectEmpty(&r)) << c.tip;
    LPCWSTR tip = nullptr;
    EXPECT_EQ(BusArea_HitTest(view.get(), view->panes[KVTV_PANE_BUSES], r.left + 1, r.top + 1, &tip), c.code) << c.tip;
    EXPECT_EQ(BhText(tip), c.tip);
  }
  LPCWSTR tip = nullptr;
  EXPECT_EQ(BusArea_HitTest(view.get(), view->panes[KVTV_PANE_BUSES], 50, 101, &tip), KVBAH_DIVIDER);
  EXPECT_EQ(BusArea_HitTest(view.get(), view->panes[KVTV_PANE_BUSES], 50, Header(1)->layout->bottom - 1, &tip),
            KVBAH_ROWEDGE);
  EXPECT_EQ(BusArea_HitTest(view.get(), view->panes[KVTV_PANE_BUSES], 50, 399, &tip), KVBAH_NOTHING);
}

// A row edge dragged below 36 pixels minimizes the row and keeps the height
// it had for the restore; the minimize button restores it.
TEST_F(BusHeaderTest, ARowDraggedBelow36PixelsMinimizesAndKeepsItsHeight) {
  tKVBUSENVHOLDER* h = Header(1);
  const int before = h->rowHeight;
  const int edge = h->layout->bottom - 1;
  LPCWSTR tip = nullptr;
  view->hotCode = BusArea_HitTest(view.get(), view->panes[KVTV_PANE_BUSES], 50, edge, &tip);
  ASSERT_EQ(view->hotCode, KVBAH_ROWEDGE);
  tKVTVPANE* pane = view->panes[KVTV_PANE_BUSES];
  BusArea_Input(view.get(), pane, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, edge));
  BusArea_Input(view.get(), pane, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(50, edge - (before - 30)));
  BusArea_Input(view.get(), pane, WM_LBUTTONUP, 0, MAKELPARAM(50, edge - (before - 30)));
  EXPECT_EQ(h->minimized, 1);
  EXPECT_EQ(h->rowHeight, before);
  Layout();
  EXPECT_EQ(h->layout->bottom - h->layout->top, KVBUSROW_MINIMIZED);
  EXPECT_EQ(TrackView_BusCommand(view.get(), nullptr, KVBAH_MINIMIZE, 0, BusArea_State(view.get())->buses[1]), 0);
  EXPECT_EQ(h->minimized, 0);
  // Maximize: every row the visible height, and the tip says so.
  EXPECT_EQ(TrackView_BusCommand(view.get(), nullptr, KVBAH_MAXIMIZE, 0, BusArea_State(view.get())->buses[1]), 0);
  Layout();
  EXPECT_EQ(h->layout->bottom - h->layout->top, 300 - 6);
  const RECT& mx = h->layout->maximize;
  tip = nullptr;
  BusArea_HitTest(view.get(), view->panes[KVTV_PANE_BUSES], mx.left + 1, mx.top + 1, &tip);
  EXPECT_EQ(BhText(tip), "Restore Track Height");
}

// In maximize mode the area scrolls by whole visible heights.
TEST_F(BusHeaderTest, MaximizedRowsScrollByWholeVisibleHeights) {
  tKVBUSAREA* area = BusArea_State(view.get());
  area->maximizeMode = TRUE;
  Layout();
  BusArea_SetScroll(view.get(), 0, area->visibleHeight, 4);
  BusArea_ScrollIntoView(view.get(), 2, FALSE);
  EXPECT_EQ(area->scrollOffset, 2 * 294);
  EXPECT_EQ(area->firstVisible, 2);
  // Without maximize mode a row below the visible part comes in by whole rows.
  area->maximizeMode = FALSE;
  for (int i = 0; i < 4; ++i) Header(i)->rowHeight = 120;
  Layout();
  BusArea_SetScroll(view.get(), 0, 294, 4);
  BusArea_ScrollIntoView(view.get(), 3, FALSE);
  EXPECT_EQ(area->scrollOffset, 240);
  EXPECT_EQ(area->firstVisible, 2);
}

TEST_F(BusHeaderTest, StereoAndSurroundHeadersLookLikeTheirGoldens) {
  for (bool surround : {false, true}) {
    if (surround) {
      project->audioConfig.props.mixerType = KVMIXER_SURROUND;
      project->audioConfig.props.channelCount = 6;
    }
    gdi_test::MemCanvas c(265, 300);
    SetViewportOrgEx(c.dc, 0, -100, nullptr);
    const RECT clip{0, 100, 265, 400};
    EXPECT_EQ(BusArea_Paint(view.get(), c.dc, &clip), 0);
    SetViewportOrgEx(c.dc, 0, 0, nullptr);
    if (surround) {
      EXPECT_FALSE(IsRectEmpty(&Header(1)->layout->pan)) << "a surround bus shows its pan";
    }
    gdi_test::ExpectGolden(surround ? "busheaders_surround" : "busheaders_stereo", c);
  }
}

// Ctrl+Shift+Up from rows nearly the visible height enters maximize mode
// (the maximize button then offers the restore); Ctrl+Shift+Down leaves it.
TEST_F(BusHeaderTest, CtrlShiftUpFromNearlyTheVisibleHeightMaximizes) {
  for (int i = 0; i < 4; ++i) Header(i)->rowHeight = 290;
  Layout();
  tKVBUSAREA* area = BusArea_State(view.get());
  tKVTVPANE* pane = view->panes[KVTV_PANE_BUSES];
  constexpr UINT kKeyMessage = 0x406;
  constexpr LPARAM kCtrlShift = 0x60000;
  EXPECT_EQ(BusArea_Key(view.get(), pane, kKeyMessage, VK_UP, kCtrlShift), 1);
  EXPECT_TRUE(area->maximizeMode);
  Layout();
  const RECT& mx = Header(1)->layout->maximize;
  LPCWSTR tip = nullptr;
  BusArea_HitTest(view.get(), pane, mx.left + 1, mx.top + 1, &tip);
  EXPECT_EQ(BhText(tip), "Restore Track Height");
  EXPECT_EQ(BusArea_Key(view.get(), pane, kKeyMessage, VK_DOWN, kCtrlShift), 1);
  EXPECT_FALSE(area->maximizeMode);
  // Up and Down alone move the focus between buses, not below the first.
  TrackView_FocusBus(view.get(), 1);
  EXPECT_EQ(BusArea_Key(view.get(), pane, kKeyMessage, VK_DOWN, 0), 1);
  EXPECT_EQ(area->focusedBus, 2);
  for (int i = 0; i < 4; ++i) BusArea_Key(view.get(), pane, kKeyMessage, VK_UP, 0);
  EXPECT_EQ(area->focusedBus, 0);
}

// The height zoom level: 0 minimizes every row; from level 0 with the rows
// not minimized the first step in lands on level 1.
TEST_F(BusHeaderTest, HeightZoomLevelZeroMinimizesAllRows) {
  tKVBUSAREA* area = BusArea_State(view.get());
  area->level = 3;
  EXPECT_EQ(TrackView_ZoomBusHeight(view.get(), 0, KVTV_ZOOM_WHOLE), 1);
  EXPECT_EQ(area->level, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Header(i)->minimized, 1) << i;
  EXPECT_TRUE(TrackView_AreAllBusesMinimized(view.get()));
  EXPECT_EQ(TrackView_ZoomBusHeight(view.get(), 0, 0), 0) << "no level delta, no change";
  TrackView_MinimizeAllBuses(view.get(), FALSE);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Header(i)->rowHeight, 48) << i;
  area->level = 0;
  EXPECT_EQ(TrackView_ZoomBusHeight(view.get(), 0, 1), 1);
  EXPECT_EQ(area->level, 1);
}

// LFE Only from the surround pan menu is one step; the menu then marks it
// and greys the panner and the pan types, and undo gives the pan back.
TEST_F(BusHeaderTest, LfeOnlyFromTheSurroundPanMenuIsOneStep) {
  project->audioConfig.props.mixerType = KVMIXER_SURROUND;
  project->audioConfig.props.channelCount = 6;
  IKVMixerIn* bus = Project_GetAudioBus(project, 0);
  auto lfeOnly = [&] {
    SurroundPanState state{};
    Bus_GetSurroundPanState(bus, &state);
    return state.speakers == 8;
  };
  HMENU menu = MixerBus_BuildSurroundPanMenu(project, bus);
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(GetMenuState(menu, KVSURROUNDMENU_PAN, MF_BYCOMMAND) & MF_CHECKED, 0u);
  EXPECT_EQ(GetMenuState(menu, KVSURROUNDMENU_PANNER, MF_BYCOMMAND) & MF_GRAYED, 0u);
  DestroyMenu(menu);
  const DWORD before = Steps();
  EXPECT_EQ(MixerBus_RunSurroundPanCommand(project, bus, KVSURROUNDMENU_LFE), 0);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_TRUE(lfeOnly());
  menu = MixerBus_BuildSurroundPanMenu(project, bus);
  EXPECT_NE(GetMenuState(menu, KVSURROUNDMENU_LFE, MF_BYCOMMAND) & MF_CHECKED, 0u);
  EXPECT_NE(GetMenuState(menu, KVSURROUNDMENU_PANNER, MF_BYCOMMAND) & MF_GRAYED, 0u);
  DestroyMenu(menu);
  Step(true);
  EXPECT_FALSE(lfeOnly());
}

TEST(BusNames, PlugInNamesJoinAndCountWhatDoesNotFit) {
  const LPCWSTR three[] = {u"EQ", u"Delay", u"Reverb"};
  const LPCWSTR maker[] = {u"Halvern Chorus", u"Halvernish"};
  struct Case {
    const LPCWSTR* names;
    int count, length;
    const char* expected;
  } cases[] = {
      {three, 3, 64, "EQ + Delay + Reverb"},
      {three, 3, 12, "EQ + (2)"},
      {three, 3, 9, "EQ + (2)"},
      {three, 3, 8, "(3)"},
      {three, 3, 17, "EQ + Delay + (1)"},
      {maker, 2, 64, "Chorus + Halvernish"},
      {three, 1, 3, "EQ"},
      {three, 1, 2, ""},
  };
  for (const Case& c : cases) {
    WCHAR buffer[64];
    FxBus_JoinNames(c.names, c.count, buffer, c.length);
    EXPECT_EQ(BhText(buffer), c.expected) << c.length;
  }
}

TEST_F(BusHeaderTest, ARenameIsOneUndoStepAndTheSameTextMakesNone) {
  IKVMixerIn* bus = Project_GetAudioBus(project, 1);
  const DWORD before = Steps();
  EXPECT_FALSE(MixerBus_SetNameAsStep(project, bus, u"Bus B"));
  EXPECT_EQ(Steps(), before);
  ASSERT_TRUE(MixerBus_SetNameAsStep(project, bus, u"Strings"));
  EXPECT_EQ(Steps(), before + 1);
  WCHAR name[KVBUS_NAMECHARS];
  MixerBus_GetName(bus, name, KVBUS_NAMECHARS);
  EXPECT_EQ(BhText(name), "Strings");
  EXPECT_EQ(MixerBus_NameStepKind(bus), 311u);
  Step(true);
  MixerBus_GetName(Project_GetAudioBus(project, 1), name, KVBUS_NAMECHARS);
  EXPECT_EQ(BhText(name), "Bus B");
}

// Without a chain Bypass, Enable and Delete All are grey, except Delete All
// of an FX bus, which removes the bus itself.
TEST_F(BusHeaderTest, TheFxMenuGreysWhatTheBusCannotDo) {
  struct Case {
    IKVMixerIn* bus;
    bool deleteEnabled;
  } cases[] = {{Project_GetAudioBus(project, 0), false}, {Project_GetFxBus(project, 0), true}};
  for (const Case& c : cases) {
    HMENU menu = MixerBus_BuildFxMenu(project, c.bus);
    ASSERT_NE(menu, nullptr);
    const bool chain = MixerBus_HasFxChain(c.bus) != FALSE;
    EXPECT_EQ((GetMenuState(menu, KVBUSFX_BYPASSALL, MF_BYCOMMAND) & MF_GRAYED) == 0, chain);
    EXPECT_EQ((GetMenuState(menu, KVBUSFX_DELETEALL, MF_BYCOMMAND) & MF_GRAYED) == 0, c.deleteEnabled || chain);
    EXPECT_EQ(GetMenuState(menu, KVBUSFX_CHOOSER, MF_BYCOMMAND) & MF_GRAYED, 0u);
    DestroyMenu(menu);
  }
  const DWORD fxBuses = Project_GetFxBusCount(project);
  EXPECT_EQ(MixerBus_RunFxCommand(project, Project_GetFxBus(project, 0), KVBUSFX_DELETEALL, nullptr, nullptr), 0);
  EXPECT_EQ(Project_GetFxBusCount(project), fxBuses - 1);
}

// The output menu lists where each kind of bus may go, radio-marked on the
// current one; the header's output button runs it, and a new destination is
// one undo step (the same one makes none). A surround project's main bus has
// no menu.
TEST_F(BusHeaderTest, TheOutputMenuListsWhereABusMayGoAndAChoiceIsOneStep) {
  const DWORD indirection = g_kvPrefs.maxLevelOfBusIndirection;
  const LONG toMain = static_cast<LONG>(0x80000000u), toB = static_cast<LONG>(0x80000002u);
  auto listed = [&](IKVMixerIn* bus, LONG* checked) {
    std::vector<LONG> values;
    HMENU menu = MixerBus_BuildOutputMenu(project, bus, &values);
    *checked = -1;
    for (UINT i = 0; menu && i < values.size(); ++i)
      if (GetMenuState(menu, 6000 + i, MF_BYCOMMAND) & MF_CHECKED) *checked = values[i];
    if (menu) DestroyMenu(menu);
    return values;
  };
  IKVMixerIn* a = Project_GetAudioBus(project, 0);
  struct Case {
    IKVMixerIn* bus;
    DWORD indirection;
    std::vector<LONG> values;
    LONG checked;
  } cases[] = {
      // An audio bus: main bus, the other audio buses, then the hardware outputs.
      {a, 2, {toMain, toB, 0, 1, 2, 3}, toMain},
      // Without bus-to-bus depth only the main bus comes before the outputs.
      {a, 1, {toMain, 0, 1, 2, 3}, toMain},
      {Project_GetMainBus(project), 2, {0, 1, 2, 3}, 0},
      // An FX bus goes to the main bus or an audio bus, by bus number.
      {Project_GetFxBus(project, 0), 1, {0, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    g_kvPrefs.maxLevelOfBusIndirection = c.indirection;
    LONG checked = 0;
    EXPECT_EQ(listed(c.bus, &checked), c.values) << c.bus->GetBusType() << " depth " << c.indirection;
    EXPECT_EQ(checked, c.checked) << c.bus->GetBusType();
  }
  g_kvPrefs.maxLevelOfBusIndirection = 2;
  // The bus's own loop test decides: A refusing B (B already comes back to
  // A) lists no B, while B, which A does not refuse, still lists A.
  auto* fakeA = static_cast<busfix::FakeBus*>(a);
  fakeA->refuses.insert(Project_GetAudioBus(project, 1));
  LONG unused = 0;
  EXPECT_EQ(listed(a, &unused), (std::vector<LONG>{toMain, 0, 1, 2, 3}));
  EXPECT_EQ(listed(Project_GetAudioBus(project, 1), &unused),
            (std::vector<LONG>{toMain, static_cast<LONG>(0x80000001u), 0, 1, 2, 3}));
  fakeA->refuses.clear();

  // Bus A's output button, Bus B chosen: one step, undone and redone. The
  // menu is owned by the view's window.
  view->window = shell_->frameWindow();
  ASSERT_NE(view->window, nullptr);
  const DWORD before = Steps();
  Plat_PushModalAnswer(PlatModalKind::Menu, 6001);
  EXPECT_EQ(TrackView_BusCommand(view.get(), nullptr, KVBAH_DEVICE, 0, a), 0);
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::Menu), 1);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(Project_GetBusSlot(project, Project_GetAudioBus(project, 0)), toB);
  Step(true);
  EXPECT_EQ(Project_GetBusSlot(project, Project_GetAudioBus(project, 0)), toMain);
  Step(false);
  EXPECT_EQ(Project_GetBusSlot(project, Project_GetAudioBus(project, 0)), toB);
  // The current destination again, or the menu dismissed: nothing changes.
  a = Project_GetAudioBus(project, 0);
  Plat_PushModalAnswer(PlatModalKind::Menu, 6001);
  Plat_PushModalAnswer(PlatModalKind::Menu, 0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(TrackView_BusCommand(view.get(), nullptr, KVBAH_DEVICE, 0, a), 0);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(Project_GetBusSlot(project, a), toB);
  view->window = nullptr;

  project->audioConfig.props.mixerType = KVMIXER_SURROUND;
  project->audioConfig.props.channelCount = 6;
  LONG checked = 0;
  EXPECT_TRUE(listed(Project_GetMainBus(project), &checked).empty());
  g_kvPrefs.maxLevelOfBusIndirection = indirection;
  Plat_ClearModalAnswers();
}

// Three audio tracks (the first two selected) over two audio buses.
class TrackMenuTest : public busfix::BusModelTest {
 protected:
  void SetUp() override {
    BusModelTest::SetUp();
    Project_SetCurrent(project);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
    view = std::make_unique<tKVTRACKVIEW>();
    TrackView_InitData(view.get(), nullptr);
    view->project = project;
    for (int i = 0; i < 3; ++i) {
      WCHAR name[2] = {static_cast<WCHAR>(u'a' + i), 0};
      ASSERT_EQ(Project_AddTrackAt(&tracks[i], project, KVSTREAM_AUDIO, -1, name), S_OK);
      Track_SetFlags(tracks[i], i < 2 ? KVTRACKF_SELECTED : 0, KVTRACKF_SELECTED);
    }
  }
  void TearDown() override {
    BhKeys(false);
    Project_SetCurrent(nullptr);
    BusModelTest::TearDown();
  }
  int Command(UINT id, int track) { return TrackView_OnCommand(view.get(), KVTV_PANE_TRACKLIST, id, 0, tracks[track], -1); }

  std::unique_ptr<tKVTRACKVIEW> view;
  tKVTRACK* tracks[3] = {};
};

// A selected track's colour goes to every selected track in one step; an
// unselected one changes alone.
TEST_F(TrackMenuTest, AColourGoesToTheSelectionInOneStepThatUndoAndRedoReverse) {
  const DWORD before = Steps();
  ASSERT_EQ(Command(KVTLC_COLOURFIRST + 5, 0), 0);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(tracks[0]->colour, 5u);
  EXPECT_EQ(tracks[1]->colour, 5u);
  EXPECT_NE(tracks[2]->colour, 5u);
  Step(true);
  EXPECT_NE(tracks[0]->colour, 5u);
  EXPECT_NE(tracks[1]->colour, 5u);
  Step(false);
  EXPECT_EQ(tracks[1]->colour, 5u);
  ASSERT_EQ(Command(KVTLC_COLOURFIRST + 3, 2), 0);
  EXPECT_EQ(tracks[2]->colour, 3u);
  EXPECT_EQ(tracks[0]->colour, 5u);
}

TEST_F(TrackMenuTest, PitchCommandsSetShiftOrResetAsOneStepEach) {
  struct Case {
    UINT command;
    bool shift, ctrl;
    float expected;
  } cases[] = {
      {KVTLC_PITCHZERO + 3, false, false, 3.0f}, {50666, false, false, 4.0f}, {50666, true, false, 8.0f},
      {50667, false, true, -4.0f},               {50666, true, true, 0.0f},   {KVTLC_PITCHZERO - 12, false, false, -12.0f},
      {50668, false, false, 0.0f},
  };
  for (const Case& c : cases) {
    BYTE keys[256] = {};
    if (c.shift) keys[VK_SHIFT] = 0x80;
    if (c.ctrl) keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    const DWORD before = Steps();
    ASSERT_EQ(Command(c.command, 2), 0) << c.command;
    EXPECT_FLOAT_EQ(tracks[2]->pitch, c.expected) << c.command << c.shift << c.ctrl;
    EXPECT_EQ(Steps(), before + 1) << c.command;
  }
  BhKeys(false);
  Step(true);
  EXPECT_FLOAT_EQ(tracks[2]->pitch, -12.0f);
}

// A track routed to Bus B has the radio mark on the third item; choosing
// an output moves every selected audio track in one step.
TEST_F(TrackMenuTest, TheOutputMenuMarksTheCurrentBusAndAChoiceIsOneStep) {
  HMENU menu = CreatePopupMenu();
  TrackHeader_BuildOutputMenu(menu, project, 2);
  ASSERT_EQ(GetMenuItemCount(menu), 5);  // Master, Bus A, Bus B, separator, preferences
  for (int i = 0; i < 3; ++i) EXPECT_EQ((GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0, i == 2);
  WCHAR text[64];
  GetMenuStringW(menu, 1, text, 64, MF_BYPOSITION);
  EXPECT_EQ(BhText(text), "Bus &A  (Bus A)");
  DestroyMenu(menu);
  const DWORD before = Steps();
  ASSERT_EQ(Command(KVTLC_OUTPUTFIRST + 1, 1), 0);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(tracks[0]->mixer.outputBus, 1);
  EXPECT_EQ(tracks[1]->mixer.outputBus, 1);
  EXPECT_EQ(tracks[2]->mixer.outputBus, 0);
  Step(true);
  EXPECT_EQ(tracks[0]->mixer.outputBus, 0);
}

TEST_F(TrackMenuTest, TheEnvelopeMenuNamesTwelveFxBusesAndStartsEachGroupInANewColumn) {
  for (int i = 0; i < 12; ++i) ASSERT_EQ(ProjectAddBus(project, KVBUS_EFFECT, nullptr, nullptr, FALSE), S_OK);
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME, u"&Volume");
  AppendMenuW(menu, MF_STRING, KVCMD_INSERT_ENVELOPE_TRACK_PAN, u"&Pan");
  for (int pass = 0; pass < 2; ++pass) TrackHeader_InitEnvelopeMenu(view.get(), tracks[0], menu, TRUE);
  ASSERT_EQ(GetMenuItemCount(menu), 2 + 2 + 12) << "a second use replaces the items of the first";
  std::vector<std::string> texts;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    WCHAR text[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    texts.push_back(BhText(text));
  }
  EXPECT_EQ(texts[1], std::string("&Pan") + char(8) + "Shift+P");
  EXPECT_EQ(texts[2], "Bus &A Envelope");
  EXPECT_EQ(texts[4], "FX &1");
  EXPECT_EQ(texts[12], "FX &9");
  EXPECT_EQ(texts[13], "FX 1&0");
  EXPECT_EQ(texts[14], "FX 11");
  EXPECT_EQ(texts[15], "FX 12");
  EXPECT_NE(GetMenuState(menu, 2, MF_BYPOSITION) & MF_MENUBARBREAK, 0u);
  EXPECT_NE(GetMenuState(menu, 4, MF_BYPOSITION) & MF_MENUBARBREAK, 0u);
  EXPECT_EQ(GetMenuState(menu, 5, MF_BYPOSITION) & MF_MENUBARBREAK, 0u);
  DestroyMenu(menu);
}

TEST_F(TrackMenuTest, ARenameChangesTheNameInOneStepAndTheSameNameMakesNone) {
  tKVTRACKNODE* row = tracks[0]->treeNode;
  ASSERT_NE(row, nullptr);
  const DWORD before = Steps();
  EXPECT_FALSE(TrackHeader_SetRowName(project, row, Track_GetName(tracks[0])));
  EXPECT_EQ(Steps(), before);
  EXPECT_TRUE(TrackHeader_SetRowName(project, row, u"Lead"));
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(BhText(Track_GetName(tracks[0])), "Lead");
  Step(true);
  EXPECT_EQ(BhText(Track_GetName(tracks[0])), "a");
}

// Ctrl+click on Mute of one of several muted tracks mutes it alone.
TEST_F(TrackMenuTest, CtrlMuteOfOneOfSeveralMutedTracksMutesItAlone) {
  for (tKVTRACK* t : tracks) Track_SetFlags(t, 0, KVTRACKF_SELECTED);
  ASSERT_EQ(Command(197, 0), 0);
  ASSERT_EQ(Command(197, 1), 0);
  EXPECT_TRUE(tracks[0]->flags & KVTRACKF_MUTE);
  EXPECT_TRUE(tracks[1]->flags & KVTRACKF_MUTE);
  BhKeys(true);
  ASSERT_EQ(Command(197, 2), 0);
  EXPECT_FALSE(tracks[0]->flags & KVTRACKF_MUTE);
  EXPECT_FALSE(tracks[1]->flags & KVTRACKF_MUTE);
  EXPECT_TRUE(tracks[2]->flags & KVTRACKF_MUTE);
}

// Without effects the effects button's menu offers only the chooser, and
// its commands change nothing and make no step.
TEST_F(TrackMenuTest, TheEffectsMenuOfATrackWithoutEffectsOffersOnlyTheChooser) {
  HMENU menu = TrackHeader_BuildFxMenu(tracks[0]);
  ASSERT_NE(menu, nullptr);
  for (UINT id : {KVBUSFX_BYPASSALL, KVBUSFX_ENABLEALL, KVBUSFX_DELETEALL})
    EXPECT_NE(GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED, 0u) << id;
  EXPECT_EQ(GetMenuState(menu, KVBUSFX_CHOOSER, MF_BYCOMMAND) & MF_GRAYED, 0u);
  DestroyMenu(menu);
  const DWORD before = Steps();
  for (UINT id : {KVBUSFX_BYPASSALL, KVBUSFX_DELETEALL}) EXPECT_EQ(Command(id, 0), 0) << id;
  EXPECT_EQ(Steps(), before);
}

// Volume from the envelope menu inserts the envelope in one step and
// removes it in the next; a send envelope of Bus B is id 5.
TEST_F(TrackMenuTest, EnvelopeCommandsInsertAndRemoveAsOneStepEach) {
  const DWORD before = Steps();
  ASSERT_EQ(Command(KVCMD_INSERT_ENVELOPE_TRACK_VOLUME, 2), 0);
  EXPECT_NE(EnvEdit_FindEnvelope(&tracks[2]->envelopes, KVENV_VOLUME), nullptr);
  ASSERT_EQ(Command(KVCMD_TRACK_COMMANDS2_FIRST + 1, 2), 0);
  EXPECT_NE(EnvEdit_FindEnvelope(&tracks[2]->envelopes, 5), nullptr);
  EXPECT_EQ(Steps(), before + 2);
  ASSERT_EQ(Command(KVCMD_INSERT_ENVELOPE_TRACK_VOLUME, 2), 0);
  EXPECT_EQ(EnvEdit_FindEnvelope(&tracks[2]->envelopes, KVENV_VOLUME), nullptr);
  Step(true);
  EXPECT_NE(EnvEdit_FindEnvelope(&tracks[2]->envelopes, KVENV_VOLUME), nullptr);
}

}  // namespace
