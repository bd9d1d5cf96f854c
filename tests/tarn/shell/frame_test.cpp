// The frame: posted updates and the busy overlay, activation, drops, power
// and session messages.
#include <gtest/gtest.h>

#include "platform/shell/drop.h"
#include "platform/unicode.h"
#include "platform/window/menu.h"
#include "platform/window/sysmessages.h"
#include "playback/playctl.h"
#include "playback/rewiremode.h"
#include "res/commandids.h"
#include "shell/appstate.h"
#include "shell/commands.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/standins/neighbours.h"
#include "shell/toolbar.h"
#include "project/project.h"
#include "tarnk/core/containers/list.h"
#include "tracks/marker.h"
#include "tracks/track.h"
#include "shell_support.h"

namespace {

class ShellFrame : public ::testing::Test {
 protected:
  shell_test::ShellFixture fixture_;
  tKVFRAME* frame() { return fixture_.frame(); }
};

int CountChildrenOfClass(HWND parent, LPCWSTR cls) {
  int n = 0;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    WCHAR name[64] = {};
    GetClassNameW(c, name, 64);
    if (lstrcmpW(name, cls) == 0) ++n;
  }
  return n;
}

TEST_F(ShellFrame, IsMadeWithItsPanesAndLaysThemOut) {
  ASSERT_NE(frame(), nullptr);
  HWND trackView = GetDlgItem(fixture_.frameWindow(), KVFRAME_ID_TRACKVIEW);
  ASSERT_NE(trackView, nullptr);
  EXPECT_EQ(trackView, frame()->trackViewWindow);
  EXPECT_NE(GetDlgItem(fixture_.frameWindow(), KVFRAME_ID_MAIN_DOCK), nullptr);
  RECT tv{}, dock{};
  GetWindowRect(trackView, &tv);
  GetWindowRect(frame()->mainDockWindow, &dock);
  EXPECT_LT(tv.bottom, dock.top) << "the track view lies above the dock area";
  EXPECT_GE(tv.bottom - tv.top, frame()->minTrackViewHeight - 6);
}

// Showing or hiding the status bar moves the lines the frame draws between
// its panes: the frame is painted again, not left with stale strips.
TEST_F(ShellFrame, ShowingOrHidingTheStatusBarRepaintsTheFrame) {
  HWND w = fixture_.frameWindow();
  // A hidden window has nothing to repaint: the frame is shown for this.
  ShowWindow(w, SW_SHOWNOACTIVATE);
  for (int i = 0; i < 2; ++i) {
    ValidateRect(w, nullptr);
    Frame_ToggleStatusBar(frame());
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(w, &update, FALSE)) << "toggle " << i;
    RECT client{};
    GetClientRect(w, &client);
    EXPECT_TRUE(EqualRect(&update, &client)) << "toggle " << i;
  }
  ShowWindow(w, SW_HIDE);
}

// Before a popup opens its items take the state of their commands: Undo and
// Redo by the journal, commands nothing runs yet greyed.
TEST_F(ShellFrame, AnOpeningPopupGreysWhatCannotRun) {
  // The popups as the main menu has them (their first commands name them).
  HMENU edit = CreatePopupMenu(), file = CreatePopupMenu();
  for (UINT id : {40200u, 40201u, 40204u}) AppendMenuW(edit, MF_STRING, id, u"item");
  for (UINT id : {40100u, 40113u, 40103u, 40130u}) AppendMenuW(file, MF_STRING, id, u"item");
  ASSERT_EQ(Frame_IdentifyPopup(edit), kPopupEdit);
  ASSERT_EQ(Frame_IdentifyPopup(file), kPopupFile);
  SendMessageW(fixture_.frameWindow(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(edit), 1);
  auto grey = [](HMENU m, UINT id) { return (GetMenuState(m, id, MF_BYCOMMAND) & MF_GRAYED) != 0; };
  EXPECT_TRUE(grey(edit, 40200)) << "nothing to undo";
  EXPECT_TRUE(grey(edit, 40201)) << "nothing to redo";
  EXPECT_FALSE(grey(edit, 40204)) << "Copy goes to the focused window";
  SendMessageW(fixture_.frameWindow(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
  EXPECT_FALSE(grey(file, 40113)) << "Exit";
  EXPECT_FALSE(grey(file, 40103)) << "Save";
  EXPECT_FALSE(grey(file, 40130)) << "Publish Setup runs, and says so when no site is installed";
  EXPECT_TRUE(Frame_IsCommandAvailable(frame(), 40411)) << "the explorer is built";
  EXPECT_TRUE(Frame_IsCommandAvailable(frame(), 40412)) << "the chopper is built";
  EXPECT_TRUE(Frame_IsCommandAvailable(frame(), 40427)) << "the groove pool is built";
  EXPECT_TRUE(Frame_IsCommandAvailable(frame(), 40200));
  DestroyMenu(edit);
  DestroyMenu(file);
}

// An item greyed once takes its state again at every opening: the disc-at-
// once burn follows the project's CD track markers both ways, and Save
// greyed by someone else comes back (for its shortcut keys too).
TEST_F(ShellFrame, AnOpeningPopupEnablesAgainWhatCanRunNow) {
  tKVPROJECT* project = Project_Create();
  ASSERT_NE(project, nullptr);
  Project_SetCurrentRecord(project);
  HMENU tools = CreatePopupMenu(), file = CreatePopupMenu();
  for (UINT id : {KVCMD_TOOLS_RENDER_TO_NEW_TRACK, KVCMD_TOOLS_BURN_TRACK_AT_ONCE, KVCMD_TOOLS_BURN_DISC_AT_ONCE})
    AppendMenuW(tools, MF_STRING, id, u"item");
  for (UINT id : {40100u, 40103u, static_cast<UINT>(KVCMD_FILE_EXPORT_LOOPS)}) AppendMenuW(file, MF_STRING, id, u"item");
  auto grey = [&](HMENU m, UINT id) {
    SendMessageW(fixture_.frameWindow(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(m), 0);
    return (GetMenuState(m, id, MF_BYCOMMAND) & MF_GRAYED) != 0;
  };
  tKVLIST* markers = Project_GetCdTrackMarkerList(project);
  ASSERT_NE(markers, nullptr);
  EXPECT_TRUE(grey(tools, KVCMD_TOOLS_BURN_DISC_AT_ONCE)) << "no CD track marker";
  ASSERT_EQ(MarkerList_Add(markers, 0, 0, 0, KVMARKER_ABSOLUTETIME, u"Intro", nullptr), S_OK);
  EXPECT_FALSE(grey(tools, KVCMD_TOOLS_BURN_DISC_AT_ONCE)) << "a CD track marker was added";
  EXPECT_FALSE(grey(tools, KVCMD_TOOLS_BURN_TRACK_AT_ONCE));
  // The toolbar's burn button asks the same.
  tKVMAINTOOLSTATE views{};
  Toolbar_QueryMainViews(&views);
  EXPECT_TRUE(views.canBurnDiscAtOnce);
  MarkerList_Clear(markers);
  EXPECT_TRUE(grey(tools, KVCMD_TOOLS_BURN_DISC_AT_ONCE)) << "the marker is gone";
  Toolbar_QueryMainViews(&views);
  EXPECT_FALSE(views.canBurnDiscAtOnce);
  EnableMenuItem(file, 40103, MF_BYCOMMAND | MF_GRAYED);
  EXPECT_FALSE(grey(file, 40103)) << "Save can run";
  // Export Loops follows the project's loop tracks.
  EXPECT_TRUE(grey(file, KVCMD_FILE_EXPORT_LOOPS)) << "no loop track";
  tKVTRACK loop{};
  loop.streamKind = KVSTREAM_AUDIO;
  loop.type = KVTRACKTYPE_LOOP;
  ASSERT_EQ(KvList_InsertPtr(project->tracks, -1, &loop), S_OK);
  EXPECT_FALSE(grey(file, KVCMD_FILE_EXPORT_LOOPS)) << "a loop track";
  KvList_DeleteList(project->tracks, 0, -1, FALSE);
  Project_SetCurrentRecord(nullptr);
  Project_Destroy(project, 0);
  DestroyMenu(tools);
  DestroyMenu(file);
}

TEST_F(ShellFrame, UpdatesHeldUnderTheOverlayArriveOnceMerged) {
  // What the frame's creation posted (the track view's grid) goes first.
  App_FlushUpdates();
  Frame_ShowBusyOverlay(frame(), FALSE);
  Frame_ShowBusyOverlay(frame(), FALSE);
  EXPECT_EQ(CountChildrenOfClass(fixture_.frameWindow(), KVFRAME_PLEXI_CLASS), 1) << "one overlay for two shows";
  App_PostAppUpdate(0x1);
  App_FlushUpdates();
  App_PostAppUpdate(0x4);
  App_PostProjectUpdate(0x1000);
  App_FlushUpdates();
  EXPECT_EQ(frame()->deferredAppWord, 0x5u);
  EXPECT_EQ(frame()->deferredProjectWord, 0x1000u);
  Frame_HideBusyOverlay(frame());
  EXPECT_EQ(CountChildrenOfClass(fixture_.frameWindow(), KVFRAME_PLEXI_CLASS), 1) << "only the last hide removes it";
  Frame_HideBusyOverlay(frame());
  EXPECT_EQ(CountChildrenOfClass(fixture_.frameWindow(), KVFRAME_PLEXI_CLASS), 0);
  // The next delivery carries the held words, and only once.
  App_PostAppUpdate(0x2);
  App_FlushUpdates();
  EXPECT_EQ(frame()->deferredAppWord, 0u);
  EXPECT_EQ(frame()->deferredProjectWord, 0u);
  EXPECT_EQ(App_FlushUpdates(), 0) << "nothing left";
}

TEST_F(ShellFrame, AForcedFlushDeliversThroughTheOverlay) {
  Frame_ShowBusyOverlay(frame(), FALSE);
  App_PostAppUpdate(0x8);
  App_FlushUpdatesForced();
  EXPECT_EQ(frame()->deferredAppWord, 0u);
  Frame_HideBusyOverlay(frame());
}

TEST_F(ShellFrame, AnActivationDuringTheOverlayComesAsOneDeferredActivation) {
  App_SetMode(APPMODE_STARTED, true);
  shell_test::PumpAll();
  Frame_ShowBusyOverlay(frame(), FALSE);
  SendMessageW(fixture_.frameWindow(), WM_ACTIVATEAPP, TRUE, 0);
  SendMessageW(fixture_.frameWindow(), WM_ACTIVATEAPP, TRUE, 0);
  MSG m{};
  EXPECT_FALSE(PeekMessageW(&m, fixture_.frameWindow(), WM_FRAME_ACTIVATE, WM_FRAME_ACTIVATE, PM_NOREMOVE));
  Frame_HideBusyOverlay(frame());
  int activations = 0;
  while (PeekMessageW(&m, fixture_.frameWindow(), WM_FRAME_ACTIVATE, WM_FRAME_ACTIVATE, PM_REMOVE)) {
    ++activations;
    EXPECT_EQ(m.wParam, 1u);
  }
  EXPECT_EQ(activations, 1);
}

TEST_F(ShellFrame, SystemMessagesAnswerAsTheDesktopExpects) {
  HWND w = fixture_.frameWindow();
  struct Case {
    UINT msg;
    WPARAM wParam;
    LRESULT answer;
  } cases[] = {
      {WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, TRUE},  // neither playing nor recording
      {WM_WTSSESSION_CHANGE, 2, 1},
      {WM_WTSSESSION_CHANGE, 4, 1},
      {WM_WTSSESSION_CHANGE, 1, 1},
      {WM_WTSSESSION_CHANGE, 5, 0},
      {WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 1},
      {WM_ERASEBKGND, 0, 1},
      {1700, 0, 0},  // a private message without a handler is swallowed
  };
  for (const Case& c : cases) EXPECT_EQ(SendMessageW(w, c.msg, c.wParam, 0), c.answer) << c.msg << "/" << c.wParam;
}

// The MIDI engine's notification (with a referenced object) and the hosts'
// transport requests pass through the frame to the play controller.
std::vector<std::pair<char, int>> g_frameOwnerCalls;

TEST_F(ShellFrame, EngineNotificationsAndHostRequestsReachThePlayController) {
  HWND w = fixture_.frameWindow();
  class Counted final : public PlatComObject<IUnknown> {};
  auto object = PlatComPtr<Counted>::Adopt(new Counted);
  object->AddRef();  // the poster's reference, the receiver's to release
  EXPECT_EQ(SendMessageW(w, kPlayCtlMsgMidiEngine, 1, reinterpret_cast<LPARAM>(object.get())), 0);
  EXPECT_EQ(object->AddRef(), 2u) << "the message's reference was released";
  object->Release();

  tKVREWIREVIEW view{};
  view.notifyQueryOwner = [](int play) { g_frameOwnerCalls.emplace_back('n', play); };
  view.callQueryOwner = [](int play) { g_frameOwnerCalls.emplace_back('c', play); };
  ReWire_SetView(&view);
  g_frameOwnerCalls.clear();
  EXPECT_EQ(SendMessageW(w, 1570, 1, 0), 0);  // a soft synth's play request
  EXPECT_EQ(SendMessageW(w, 1571, 0, 0), 0);  // its stop request
  EXPECT_EQ(SendMessageW(w, 1573, 0, 0), 1) << "the tempo handler answers 1";
  EXPECT_EQ(SendMessageW(w, 1574, 0, 0), 0);
  EXPECT_EQ(g_frameOwnerCalls, (std::vector<std::pair<char, int>>{{'n', 0}, {'c', 0}}));
  ReWire_Reset();
  ReWire_SetView(nullptr);
}

// With the frame's own track view, a play or stop request asks the frame
// for its transport command.
TEST_F(ShellFrame, HostPlayAndStopRequestsBecomeTheFramesTransportCommands) {
  HWND w = fixture_.frameWindow();
  struct Case {
    UINT message;
    WPARAM flags;
    WPARAM command;
  } cases[] = {{1570, 1, KVCMD_TRANSPORT_PLAY}, {1571, 0, KVCMD_TRANSPORT_STOP}, {1571, 1, KVCMD_TRANSPORT_PLAY}};
  for (const Case& c : cases) {
    MSG m;
    while (PeekMessageW(&m, w, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
    }
    EXPECT_EQ(SendMessageW(w, c.message, c.flags, 0), 0);
    ASSERT_TRUE(PeekMessageW(&m, w, WM_COMMAND, WM_COMMAND, PM_REMOVE)) << c.message << "/" << c.flags;
    EXPECT_EQ(m.wParam, c.command) << c.message << "/" << c.flags;
  }
  ReWire_Reset();
}

TEST_F(ShellFrame, DroppingOnlyUnreadableFilesSaysSo) {
  HDROP drop = Plat_CreateDropBlock({u"C:\\no reader\\a.xyz", u"C:\\b.xyz"}, POINT{10, 10});
  ASSERT_NE(drop, nullptr);
  SendMessageW(fixture_.frameWindow(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  ASSERT_EQ(shell_test::Boxes().size(), 1u);
  EXPECT_EQ(shell_test::Boxes()[0].text, u"None of the files dropped on TARN could be opened.");
}

TEST_F(ShellFrame, NextAndPreviousViewWalkTheOpenSlotsThroughTheTrackView) {
  tKVDOCKWND mixer{}, groove{};
  frame()->slots[3] = &mixer;
  frame()->slots[11] = &groove;
  struct Step {
    bool next;
    int active;
  } steps[] = {{true, 3}, {true, 11}, {true, KVFRAME_ID_TRACKVIEW}, {false, 11}, {false, 3},
               {false, KVFRAME_ID_TRACKVIEW}};
  for (const Step& s : steps) {
    SendMessageW(fixture_.frameWindow(), WM_COMMAND, s.next ? 40452 : 40453, 0);
    EXPECT_EQ(frame()->activeViewId, s.active);
  }
  frame()->slots[3] = frame()->slots[11] = nullptr;
}

TEST_F(ShellFrame, ExitClosesTheFrameAndTheLoopEndsWithTheJobsResult) {
  App_SetMode(APPMODE_EXIT, true);
  PostMessageW(fixture_.frameWindow(), WM_FRAME_STARTUP, 0, 0);
  EXPECT_EQ(App_MessageLoop(), 0);
  EXPECT_EQ(App_State().frameWindow, nullptr);
  EXPECT_TRUE(App_HasMode(APPMODE_STARTED));
}

}  // namespace
