// The event area's hook and the view's media keys: key-binding commands
// that run in any drag and those that wait for none, the odd id of a
// cursor pair extending the selection, a chord's first key consumed, an
// unbound key left to the view's own table, focus moves between the panes,
// and media keys reaching the transport through WM_APPCOMMAND.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/input.h"
#include "platform/window/sysmessages.h"
#include "prefs/prefs.h"
#include "shell/keys.h"
#include "trackview/busheader.h"
#include "trackview/trackview_commands.h"

namespace {

// Sends key commands, raw keys and window messages to the event area's hook and the view, and
// checks what they do to the cursor, selection, focus pane and transport. The transport is a pair
// of fakes that log each call with its argument in g_hookCalls and keep the playing state in
// g_hookPlaying. Both are globals, so SetUp resets them. The fixture also puts its own small key
// table in the shared slot for the length of a test.
std::vector<std::string> g_hookCalls;
bool g_hookPlaying;

void HookTest_Play(tKVTRACKVIEW*, int fromStart) {
  g_hookCalls.push_back("play" + std::to_string(fromStart));
  g_hookPlaying = true;
}
// The result says whether anything was playing, and the toggle commands depend on it: they call
// stop first and start playing only when it returns 0. That is why a toggle from rest logs a stop
// and then a play, while one during playback logs just the stop.
int HookTest_Stop(tKVTRACKVIEW*, int keep) {
  g_hookCalls.push_back("stop" + std::to_string(keep));
  const bool was = g_hookPlaying;
  g_hookPlaying = false;
  return was ? 1 : 0;
}
const tKVTVQUERYOPS kHookQueries = {HookTest_Play, HookTest_Stop, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// The bit lies above the low word, so it can be combined with a command id without changing the
// id.
constexpr WPARAM kHookShift = 1u << 17;

struct EventAreaHookTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVLIST* saved = nullptr;
  tKVLIST* table = nullptr;

  void SetUp() override {
    g_hookCalls.clear();
    g_hookPlaying = false;
    BYTE keys[256] = {};
    // Clears all keys, so that a modifier held from elsewhere cannot change how a key or command
    // is read.
    SetKeyboardState(keys);
    TrackView_InitData(&view, nullptr);
    TrackView_SetTables(&view, nullptr, &kHookQueries);
    view.paneRecords[0].rect = RECT{0, 0, 1000, 100};
    view.mapWidth = 1000;
    view.visibleLength = 100'000;  // 100 ticks a pixel
    view.projectEnd = 1'000'000;
    view.ticksPerPixel = 100.0;
    TrackView_SetCursor(&view, 50'000, 0);
    // Keys_Table gives access to the slot itself, so the same call reads the old table here and
    // later installs the new one.
    saved = Keys_Table(KVKEYS_TRACKVIEW);
    ASSERT_EQ(Keys_CreateTable(&table), S_OK);
    const tKVKEYBIND bindings[] = {
        {'Q', 'W', 0, 30132},  // a chord: Q then W centres the view
        {'K', 0, 0, 40316},    // Transport.TogglePlay
        {'L', 0, 0, 30104},    // CursorTo.RightByPixel
        {KVKEY_END, 0, 0, 0},
    };
    ASSERT_EQ(Keys_InsertDefaults(table, bindings), S_OK);
    Keys_Table(KVKEYS_TRACKVIEW) = table;
  }
  void TearDown() override {
    // The old table goes back before the test's own is destroyed, so the shared slot does not
    // point at a dead list. The chord is cleared as well, since a pending first key would carry
    // over into the next test.
    Keys_Table(KVKEYS_TRACKVIEW) = saved;
    Keys_ClearChord();
    KvList_Destroy(table);
  }
  LRESULT Command(UINT command, WPARAM bits = 0) {
    return TrackView_EventAreaHook(&view, view.panes[0], KVTV_HOOK_KEYCOMMAND, command | bits, 0);
  }
  // The final 1 is the repeat count of a single key press.
  LRESULT Key(WPARAM key) { return TrackView_EventAreaHook(&view, view.panes[0], WM_KEYDOWN, key, 1); }
};

TEST_F(EventAreaHookTest, CursorPairsExtendWithTheOddIdOrShift) {
  struct Case {
    UINT command;
    WPARAM bits;
    LONGLONG cursor, selection;
  };
  // One pixel is 100 ticks; the extend variants keep the other end.
  const Case cases[] = {
      {30104, 0, 50'100, 0},
      {30105, 0, 50'100, -100},
      {30104, kHookShift, 50'100, -100},
      {30100, 0, 49'900, 0},
      {30101, 0, 49'900, 100},
  };
  view.tool = 5;  // the Time Selection tool keeps a time selection
  for (const Case& c : cases) {
    // Each case starts again from 50,000 with no selection. The selection is a signed length from
    // the cursor to the fixed end: after a step right the cursor is at 50,100 and -100 leads back
    // to 50,000.
    TrackView_SetCursorAndSelection(&view, 50'000, 0, 0);
    EXPECT_EQ(Command(c.command, c.bits), 1) << c.command;
    EXPECT_EQ(view.cursor, c.cursor) << c.command;
    EXPECT_EQ(view.selection, c.selection) << c.command;
  }
}

TEST_F(EventAreaHookTest, WhileADragRunsOnlyTheTransportAndMarkerCommandsRun) {
  view.dragMode = 4;
  EXPECT_EQ(Command(30104), 0) << "a cursor command waits for the drag: the view's own keys may take it";
  EXPECT_EQ(view.cursor, 50'000);
  // Nothing is playing yet, so the toggle stops, gets 0 and plays. The fake then counts as
  // playing, which the toggle after the drag relies on.
  EXPECT_EQ(Command(40316), 1);
  EXPECT_EQ(g_hookCalls, (std::vector<std::string>{"stop1", "play0"})) << "a drag keeps the play position";
  EXPECT_EQ(Command(50656), 1) << "the loop becomes the selection in any drag";
  EXPECT_EQ(Command(12345), 0) << "unknown commands are declined";
  view.dragMode = 0;
  EXPECT_EQ(Command(40317), 1);
  EXPECT_EQ(g_hookCalls.back(), "stop0") << "playing: the toggle only stops";
  // Now at rest again, so this logs a stop and then the play; only the last entry is compared.
  EXPECT_EQ(Command(40317), 1);
  EXPECT_EQ(g_hookCalls.back(), "play1") << "the toggle from the start plays from 0";
}

TEST_F(EventAreaHookTest, KeysResolveThroughTheViewsBindings) {
  EXPECT_EQ(Key('Q'), 1) << "a chord's first key is consumed";
  EXPECT_NE(Keys_Chord().pending, 0u);
  EXPECT_TRUE(g_hookCalls.empty());
  // Without this the next key would be taken as the second half of the chord begun by Q.
  Keys_ClearChord();
  EXPECT_EQ(Key('J'), 0) << "an unbound key goes on to the view's own table";
  EXPECT_EQ(Key('K'), 1);
  // The same command as in the drag test, but with no drag running the stop gets 0 instead of 1.
  EXPECT_EQ(g_hookCalls, (std::vector<std::string>{"stop0", "play0"}));
  EXPECT_EQ(Key('L'), 1);
  EXPECT_EQ(view.cursor, 50'100);
}

TEST_F(EventAreaHookTest, FocusMovesBetweenTheEventsTheTrackListAndTheBusArea) {
  struct Case {
    int from;
    bool busRoom;
    bool forward;
    int to;
  };
  const Case cases[] = {
      {KVTV_PANE_EVENTS, true, true, KVTV_PANE_BUSES},    {KVTV_PANE_EVENTS, false, true, KVTV_PANE_TRACKLIST},
      {KVTV_PANE_EVENTS, true, false, KVTV_PANE_TRACKLIST}, {KVTV_PANE_TRACKLIST, false, false, KVTV_PANE_EVENTS},
      {KVTV_PANE_TRACKLIST, true, true, KVTV_PANE_EVENTS},  {KVTV_PANE_BUSES, true, true, KVTV_PANE_TRACKLIST},
      {KVTV_PANE_BUSES, true, false, KVTV_PANE_EVENTS},
  };
  for (const Case& c : cases) {
    view.focusPane = c.from;
    // A height of 0 takes the bus area out of the round. Forward goes from events to buses to
    // track list and back to events; with no bus room it goes from events straight to the track
    // list.
    view.paneRecords[KVTV_PANE_BUSES].height = c.busRoom ? 40 : 0;
    Command(c.forward ? 30003 : 30004);
    EXPECT_EQ(view.focusPane, c.to) << c.from << (c.forward ? " forward" : " back");
  }
  // Shift turns the forward move back.
  view.focusPane = KVTV_PANE_BUSES;
  Command(30003, kHookShift);
  EXPECT_EQ(view.focusPane, KVTV_PANE_EVENTS);
  // Backwards from the track list a bus header takes the keys; backwards
  // again, the bus rows.
  view.focusPane = KVTV_PANE_TRACKLIST;
  view.paneRecords[KVTV_PANE_BUSES].height = 40;
  Command(30004);
  EXPECT_EQ(view.focusPane, KVTV_PANE_TRACKLIST);
  // The bus header holds the focus through a flag in the bus area, while focusPane still names the
  // track list. Both have to be checked to tell the two states apart.
  ASSERT_NE(view.busArea, nullptr);
  EXPECT_TRUE(view.busArea->busFocus);
  Command(30004);
  EXPECT_EQ(view.focusPane, KVTV_PANE_BUSES);
  // The fixture's TearDown does not free the bus area, so the test that brought it into being
  // does.
  BusArea_Free(&view);
}

// Answers one command with 7, a value the event area's hook does not give for the commands tested
// here, so the result shows which pane replied.
LRESULT HookTest_ListHook(tKVTRACKVIEW*, tKVTVPANE*, UINT code, WPARAM wParam, LPARAM) {
  return code == KVTV_HOOK_KEYCOMMAND && LOWORD(wParam) == 30132 ? 7 : 0;
}
const tKVTVPANEOPS kHookListPane = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, HookTest_ListHook,
                                    nullptr};
const tKVTVPANEOPS kHookEventsPane = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      TrackView_EventAreaHook, nullptr};

TEST_F(EventAreaHookTest, AKeyCommandGoesToTheFocusPaneThenToTheEventArea) {
  // Both panes need their hooks in place, because the command is offered to the focus pane first
  // and reaches the event area only if that returns 0.
  view.paneRecords[KVTV_PANE_TRACKLIST].ops = &kHookListPane;
  view.paneRecords[KVTV_PANE_EVENTS].ops = &kHookEventsPane;
  view.focusPane = KVTV_PANE_TRACKLIST;
  EXPECT_EQ(TrackView_OnKeyCommand(&view, 30132, 0), 7) << "the focus pane answers first";
  EXPECT_EQ(TrackView_OnKeyCommand(&view, 40316, 0), 1) << "declined there, the event area runs it";
  EXPECT_EQ(g_hookCalls, (std::vector<std::string>{"stop0", "play0"}));
  EXPECT_EQ(TrackView_OnKeyCommand(&view, 12345, 0), 0);
}

TEST_F(EventAreaHookTest, MediaKeysBecomeTransportRequestsOnlyWithTheSetting) {
  ASSERT_TRUE(TrackViewRegisterClass(nullptr));
  // The view is handed over as the creation parameter, so the window works on the fixture's own
  // view and its fake transport.
  HWND window = CreateWindowExW(0, u"Corvane_TrackView", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, &view);
  ASSERT_NE(window, nullptr);
  const BOOL was = g_kvPrefs.multimediaKeys;
  g_kvPrefs.multimediaKeys = FALSE;
  SendMessageW(window, WM_KEYDOWN, VK_MEDIA_PLAY_PAUSE, 1);
  EXPECT_TRUE(g_hookCalls.empty()) << "the setting is off";
  g_kvPrefs.multimediaKeys = TRUE;
  // The key as the desktop delivers it: the default procedure makes it the command.
  SendMessageW(window, WM_KEYDOWN, VK_MEDIA_PLAY_PAUSE, 1);
  EXPECT_EQ(g_hookCalls, (std::vector<std::string>{"play0"}));
  // The fake play does not touch the view's state, so the playing flag is set by hand.
  view.state |= KVTVS_PLAYING;
  // Sent directly this time, without a key; the command sits in the high word of lParam. Had a
  // play followed the stop, it would be the last entry in the log.
  SendMessageW(window, WM_APPCOMMAND, reinterpret_cast<WPARAM>(window), MAKELPARAM(0, APPCOMMAND_MEDIA_PLAY_PAUSE));
  EXPECT_EQ(g_hookCalls.back(), "stop1") << "playing: play/pause stops where it stood";
  SendMessageW(window, WM_KEYDOWN, VK_MEDIA_STOP, 1);
  EXPECT_EQ(g_hookCalls.back(), "stop0");
  g_kvPrefs.multimediaKeys = was;
  DestroyWindow(window);
}

}  // namespace
