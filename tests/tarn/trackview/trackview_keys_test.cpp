// The view's own keys: Space, Enter and Esc through the query slots (a pane
// that takes the key first wins, a drag skips the fixed table but not the
// transport), and the fixed table's edit keys as the standard edit messages
// its owner receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/window/input.h"
#include "trackview/trackview.h"

namespace {

// What the fake transport was asked, in order: "play0", "play1", "stop0", "stop1".
std::vector<std::string> g_tvkCalls;
// TvkPlay sets it and TvkStop clears it; a test may also set it directly, to start out playing
// without a recorded call.
bool g_tvkPlaying;
// The edit messages the owner received: message and wParam.
std::vector<std::pair<UINT, WPARAM>> g_tvkEdits;
// Keys the focus pane's hook takes; cancels the hot pane got.
WPARAM g_tvkPaneTakes;
int g_tvkCancels;

void TvkPlay(tKVTRACKVIEW*, int fromStart) {
  g_tvkCalls.push_back("play" + std::to_string(fromStart));
  g_tvkPlaying = true;
}
// The result tells the view whether playback was really ended. Space relies on it: on 0 the view
// goes on to play, so the first press records stop0 and play0, while on 1 it leaves it at stop0.
int TvkStop(tKVTRACKVIEW*, int moveCursor) {
  g_tvkCalls.push_back("stop" + std::to_string(moveCursor));
  const bool was = g_tvkPlaying;
  g_tvkPlaying = false;
  return was ? 1 : 0;
}
// Filled by position, so play and stop must stay the first two slots; the remaining six are left
// null.
const tKVTVQUERYOPS kTvkQueries = {TvkPlay, TvkStop, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

LRESULT TvkClipboard(tKVTRACKVIEW*, UINT msg, WPARAM wParam, LPARAM) {
  g_tvkEdits.emplace_back(msg, wParam);
  return 1;
}
tKVTVOWNEROPS TvkOwner() {
  tKVTVOWNEROPS owner{};
  owner.clipboard = TvkClipboard;
  return owner;
}
// At namespace scope because the view is handed its address, which has to stay valid for as long
// as a fixture's view uses it.
const tKVTVOWNEROPS kTvkOwner = TvkOwner();

int TvkCreate(tKVTRACKVIEW*, tKVTVPANE*, int) { return 1; }
// Leaves the remaining rectangle unreduced, so the panes overlap over the same area. Only a pane
// whose id has a zero high word gets a height: an id of 0x10000 shifts to 1 and ends up with
// height 0.
void TvkLayout(tKVTRACKVIEW*, tKVTVPANE* pane, RECT* remaining) {
  pane->rect = *remaining;
  pane->width = remaining->right - remaining->left;
  pane->height = (pane->id >> 16) == 0 ? remaining->bottom - remaining->top : 0;
}
LRESULT TvkInput(tKVTRACKVIEW*, tKVTVPANE*, UINT code, WPARAM, LPARAM) {
  if (code == KVTV_INPUT_CANCEL) ++g_tvkCancels;
  return 0;
}
// Claims a key by returning 1, and only on its press. With g_tvkPaneTakes at 0 it matches none of
// the keys pressed here, so they go on to the view.
LRESULT TvkHook(tKVTRACKVIEW*, tKVTVPANE*, UINT code, WPARAM wParam, LPARAM) {
  return code == WM_KEYDOWN && wParam == g_tvkPaneTakes ? 1 : 0;
}
const tKVTVPANEOPS kTvkPane = {TvkCreate, TvkLayout, nullptr, TvkInput, nullptr, nullptr, nullptr, TvkHook, nullptr};

// A real window around a view whose panes, owner and transport are the fakes above. Keys are sent
// straight to the window procedure, so no message loop is needed and the recorded calls can be
// read as soon as a send returns.
struct TrackViewKeysTest : ::testing::Test {
  tKVTRACKVIEW view{};
  HWND window = nullptr;

  void SetUp() override {
    ASSERT_TRUE(TrackViewRegisterClass(nullptr));
    g_tvkCalls.clear();
    g_tvkEdits.clear();
    g_tvkPlaying = false;
    g_tvkPaneTakes = 0;
    g_tvkCancels = 0;
    TrackView_InitData(&view, nullptr);
    // The pane tables, the tool and the owner and query tables go in before the window is created,
    // because creation messages are handled inside CreateWindowExW and already receive this view.
    for (tKVTVPANE& pane : view.paneRecords) pane.ops = &kTvkPane;
    view.tools[0] = &kTvkPane;
    TrackView_SetTables(&view, &kTvkOwner, &kTvkQueries);
    view.projectEnd = 10'000'000;
    window = CreateWindowExW(0, u"Corvane_TrackView", u"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 300, nullptr, nullptr,
                             nullptr, &view);
    ASSERT_NE(window, nullptr);
    TrackView_SetVisibleRange(&view, 0, 600'000, KVTVR_PROGRAMMATIC);
    Hold({});
  }
  void TearDown() override {
    // The key state belongs to the thread and outlives the window, so a modifier left down would
    // leak into the next test.
    Hold({});
    if (GetCapture() == window) ReleaseCapture();
    // The window is still null when an assertion in SetUp failed before creating it.
    if (window) DestroyWindow(window);
  }
  // Exactly these keys held.
  static void Hold(const std::vector<int>& keys) {
    // Starting from zeros releases whatever an earlier call held, since SetKeyboardState replaces
    // the whole table. The high bit, 0x80, marks a key as down.
    BYTE state[256] = {};
    for (int k : keys) state[k] = 0x80;
    SetKeyboardState(state);
  }
  // A key press through the window, as the message loop delivers it.
  void Press(WPARAM key, LPARAM data = 1) {
    SendMessageW(window, WM_KEYDOWN, key, data);
    // A release carries bit 30, the key was down before, and bit 31, the key is going up.
    SendMessageW(window, WM_KEYUP, key, data | (1L << 30) | (1L << 31));
  }
};

TEST_F(TrackViewKeysTest, SpacePlaysAndStopsShiftSpacePlaysFromTheStart) {
  Press(VK_SPACE);
  EXPECT_EQ(g_tvkCalls, (std::vector<std::string>{"stop0", "play0"})) << "nothing played: Space starts";
  Press(VK_SPACE);
  EXPECT_EQ(g_tvkCalls, (std::vector<std::string>{"stop0", "play0", "stop0"})) << "playing: Space only stops";
  Hold({VK_SHIFT});
  Press(VK_SPACE);
  EXPECT_EQ(g_tvkCalls.back(), "play1");
  EXPECT_TRUE(g_tvkEdits.empty()) << "Space is no edit key";
}

TEST_F(TrackViewKeysTest, EnterStopsWherePlaybackStoodAndAHeldEnterDoesNotRestart) {
  SendMessageW(window, WM_KEYDOWN, VK_RETURN, 1);
  EXPECT_EQ(g_tvkCalls, (std::vector<std::string>{"stop1", "play0"}));
  SendMessageW(window, WM_KEYDOWN, VK_RETURN, 1 | (1L << 30));  // auto-repeat
  EXPECT_EQ(g_tvkCalls.size(), 2u);
  // With bit 30 clear this counts as a fresh press even though no release was sent. Playback is on
  // by now, so Enter stops and does not start again.
  SendMessageW(window, WM_KEYDOWN, VK_RETURN, 1);
  EXPECT_EQ(g_tvkCalls.back(), "stop1");
  EXPECT_FALSE(g_tvkPlaying);
}

TEST_F(TrackViewKeysTest, EscWithTheMouseHeldOnlyCancelsThePanesOperation) {
  // Set directly rather than through Space, so the call list is still empty when the test checks
  // that Esc left the transport alone.
  g_tvkPlaying = true;
  SetCapture(window);
  SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(g_tvkCancels, 1);
  EXPECT_TRUE(g_tvkCalls.empty());
  ReleaseCapture();
  SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(g_tvkCalls, (std::vector<std::string>{"stop0"}));
  EXPECT_FALSE(g_tvkPlaying) << "Esc never starts playback";
}

TEST_F(TrackViewKeysTest, AKeyThePaneTakesGoesNoFurtherAndADragSkipsOnlyTheTable) {
  g_tvkPaneTakes = VK_SPACE;
  Press(VK_SPACE);
  EXPECT_TRUE(g_tvkCalls.empty());
  g_tvkPaneTakes = 0;
  view.cursor = 300'000;
  // Any drag in progress will do here; the test needs only that Home and Delete are ignored while
  // Space still gets through.
  view.dragMode = 17;
  SendMessageW(window, WM_KEYDOWN, VK_HOME, 1);
  SendMessageW(window, WM_KEYDOWN, VK_DELETE, 1);
  EXPECT_EQ(view.cursor, 300'000) << "Home moved the cursor during a drag";
  EXPECT_TRUE(g_tvkEdits.empty());
  Press(VK_SPACE);
  EXPECT_EQ(g_tvkCalls, (std::vector<std::string>{"stop0", "play0"}));
  view.dragMode = 0;
  SendMessageW(window, WM_KEYDOWN, VK_HOME, 1);
  EXPECT_EQ(view.cursor, 0) << "Home goes to the visible start";
}

TEST_F(TrackViewKeysTest, PageKeysStepToTheGridLineBeyondTenPixels) {
  ASSERT_GT(view.mapWidth, 0);
  // Ticks per pixel, kept at 1 or more so that the grid interval below cannot become 0, which
  // would mean no grid.
  const LONGLONG perPixel = std::max<LONGLONG>(1, view.visibleLength / view.mapWidth);
  view.gridInterval = 7 * perPixel;  // a grid line every seven pixels
  view.gridOrigin = 0;
  const LONGLONG grid = 7 * perPixel;
  view.cursor = 100 * perPixel + 3;
  SendMessageW(window, WM_KEYDOWN, VK_NEXT, 1);
  // 110 pixels and 3 ticks, up to the line at 112 pixels.
  EXPECT_EQ(view.cursor, 16 * grid);
  SendMessageW(window, WM_KEYDOWN, VK_PRIOR, 1);
  EXPECT_EQ(view.cursor, 14 * grid) << "102 pixels, down to the line at 98";
  // Without a grid: a tenth of the visible length.
  view.gridInterval = 0;
  view.cursor = 1000;
  SendMessageW(window, WM_KEYDOWN, VK_NEXT, 1);
  EXPECT_EQ(view.cursor, 1000 + view.visibleLength / 10);
  // Smaller than a tenth of the visible length, so the step back would pass 0: with 600'000
  // visible, 1'000 - 60'000 is negative and the cursor is held at 0.
  view.cursor = 1000;
  SendMessageW(window, WM_KEYDOWN, VK_PRIOR, 1);
  EXPECT_EQ(view.cursor, 0) << "held at the timeline's start";
  EXPECT_TRUE(g_tvkCalls.empty()) << "nothing played: the page keys only seek a playing transport";
}

TEST_F(TrackViewKeysTest, EditKeysBecomeTheStandardEditMessages) {
  struct Case {
    std::vector<int> held;
    WPARAM key;
    std::vector<std::pair<UINT, WPARAM>> sent;
  };
  // Modifiers have to match exactly: Ctrl+C copies, yet Ctrl+Shift+C sends nothing. An empty list
  // means the owner must receive no message. For WM_UNDO the wParam tells undo, 0, from redo, 1,
  // so Ctrl+Y and Ctrl+Shift+Z expect the same message.
  const Case cases[] = {
      {{}, VK_DELETE, {{WM_CLEAR, 0}}},
      {{VK_SHIFT}, VK_DELETE, {{WM_CUT, 0}}},
      {{VK_CONTROL}, VK_DELETE, {}},
      {{VK_SHIFT}, VK_INSERT, {{WM_PASTE, 0}}},
      {{VK_CONTROL}, VK_INSERT, {{WM_COPY, 0}}},
      {{VK_CONTROL}, 'C', {{WM_COPY, 0}}},
      {{VK_CONTROL, VK_SHIFT}, 'C', {}},
      {{VK_CONTROL}, 'X', {{WM_CUT, 0}}},
      {{VK_CONTROL}, 'V', {{WM_PASTE, 0}}},
      {{VK_CONTROL, VK_SHIFT}, 'V', {{0x7F07, 0}}},
      {{VK_CONTROL, VK_SHIFT}, 'A', {{0x7F09, 1}}},
      {{VK_CONTROL}, 'Z', {{WM_UNDO, 0}}},
      {{VK_CONTROL, VK_SHIFT}, 'Z', {{WM_UNDO, 1}}},
      {{VK_CONTROL}, 'Y', {{WM_UNDO, 1}}},
      {{VK_MENU}, VK_BACK, {{WM_UNDO, 0}}},
      {{}, 'Z', {}},
  };
  for (const Case& c : cases) {
    // The owner's list only grows, so without this a case would be compared with the messages of
    // the ones before it too.
    g_tvkEdits.clear();
    Hold(c.held);
    SendMessageW(window, WM_KEYDOWN, c.key, 1);
    EXPECT_EQ(g_tvkEdits, c.sent) << "key " << c.key << " with " << c.held.size() << " modifiers";
  }
  EXPECT_TRUE(g_tvkCalls.empty()) << "an edit key reached the transport";
}

}  // namespace
