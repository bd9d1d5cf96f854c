// The view's window headless: pane creation and teardown, hit tests on
// shared edges, focus answers, sizes that change nothing, the strips a
// selection change repaints, drag feedback, fast drawing, the update words
// and the command-line selection.
#include <gtest/gtest.h>

#include <vector>

#include "host/services.h"
#include "project/project.h"
#include "trackview/trackview.h"

namespace {

// The pane callbacks are plain functions, so what they see and what they answer passes through
// these globals. The fixture's SetUp resets them except g_tvwFocusAnswer, which keeps its value
// from test to test and has to be set before it matters.
std::vector<int> g_tvwCreated;
// Index of the pane whose creation is to fail; -1 matches no pane.
int g_tvwRefuse = -1;
int g_tvwDestroyed;
LRESULT g_tvwFocusAnswer;
int g_tvwFeedbackDraws;

// A pane's index sits above the low 16 bits of its id, the form in which TrackView_CodeAt names a
// pane: 2u << 16 gives 2.
int TvwIndexOf(tKVTVPANE* pane) { return static_cast<int>(pane->id >> 16); }

// One callback serves creation and teardown, told apart by destroy. The index is recorded before
// the refusal is decided, so a refused pane is listed too; returning 0 is the refusal.
int TvwCreate(tKVTRACKVIEW*, tKVTVPANE* pane, int destroy) {
  if (destroy) {
    ++g_tvwDestroyed;
    return 1;
  }
  g_tvwCreated.push_back(TvwIndexOf(pane));
  return TvwIndexOf(pane) == g_tvwRefuse ? 0 : 1;
}
// Panes 1 and 2 take 20-pixel strips at the top; the rest takes what remains.
void TvwLayout(tKVTRACKVIEW*, tKVTVPANE* pane, RECT* remaining) {
  // Each pane cuts its height off the top of what is left, so the call order decides the places.
  // Pane 0 takes all the remaining height and has to come after panes 1 and 2: in 300 rows they
  // get 0..19 and 20..39, and pane 0 gets the 260 rows from 40. Other panes get height 0 and move
  // nothing.
  const int index = TvwIndexOf(pane);
  pane->rect.left = remaining->left;
  pane->rect.top = remaining->top;
  pane->width = remaining->right - remaining->left;
  pane->height = (index == 1 || index == 2) ? 20 : (index == 0 ? remaining->bottom - remaining->top : 0);
  remaining->top += pane->height;
}
LRESULT TvwHook(tKVTRACKVIEW*, tKVTVPANE*, UINT code, WPARAM, LPARAM) {
  return code == KVTV_HOOK_FOCUS ? g_tvwFocusAnswer : 0;
}
// Adds the draw argument instead of counting calls, so a call with draw 0, an erase, leaves the
// count alone.
void TvwFeedback(tKVTRACKVIEW*, HDC, const RECT*, int draw) { g_tvwFeedbackDraws += draw; }

const tKVTVPANEOPS kTvwPane = {TvwCreate, TvwLayout, nullptr, nullptr, nullptr, nullptr, nullptr, TvwHook, nullptr};

// Each test calls Create itself, so it can still change the view or its pane callbacks before the
// window exists. The view is a member and outlives the window, which TearDown destroys first.
struct TrackViewWindowTest : ::testing::Test {
  tKVTRACKVIEW view{};
  HWND window = nullptr;

  void SetUp() override {
    ASSERT_TRUE(TrackViewRegisterClass(nullptr));
    g_tvwCreated.clear();
    g_tvwRefuse = -1;
    g_tvwDestroyed = 0;
    g_tvwFeedbackDraws = 0;
    TrackView_InitData(&view, nullptr);
    // Has to follow TrackView_InitData and precede Create, because creating the window already
    // runs the panes' create callbacks.
    for (tKVTVPANE& pane : view.paneRecords) pane.ops = &kTvwPane;
    view.tools[5] = &kTvwPane;
    view.tool = 5;
    view.projectEnd = 10'000'000;
  }
  void TearDown() override {
    // A test that destroys the window itself sets the member to null, which keeps this from
    // destroying it twice.
    if (window) DestroyWindow(window);
  }
  HWND Create() {
    // The view travels as the creation parameter. WS_VISIBLE matters because a hidden window
    // gathers no update region, and a borderless popup makes the client area the full 600 by 300.
    return CreateWindowExW(0, u"Corvane_TrackView", u"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 300, nullptr, nullptr,
                           nullptr, &view);
  }
  RECT Update() {
    // Reads the pending update region's bounds without validating them, so a second call sees the
    // same region. With nothing pending the rectangle is empty.
    RECT r{};
    GetUpdateRect(window, &r, FALSE);
    return r;
  }
};

TEST_F(TrackViewWindowTest, PanesAreCreatedOneToFifteenThenZeroAndARefusalFailsTheWindow) {
  window = Create();
  ASSERT_NE(window, nullptr);
  std::vector<int> order;
  for (int i = 1; i < KVTV_PANES; ++i) order.push_back(i);
  order.push_back(0);
  EXPECT_EQ(g_tvwCreated, order);
  // The window's WM_DESTROY tears the panes down; a second teardown is harmless.
  DestroyWindow(window);
  window = nullptr;
  EXPECT_EQ(g_tvwDestroyed, KVTV_PANES);
  EXPECT_EQ(view.window, nullptr);
  TrackView_TeardownPanes(&view);
  // The second teardown calls the destroy callbacks again, so the count doubles and a pane's
  // destroy has to bear being called twice.
  EXPECT_EQ(g_tvwDestroyed, 2 * KVTV_PANES);

  tKVTRACKVIEW refused{};
  TrackView_InitData(&refused, nullptr);
  for (tKVTVPANE& pane : refused.paneRecords) pane.ops = &kTvwPane;
  // Set only now, after the fixture's own window was created in full. Pane 7 then answers 0, and
  // that one refusal makes CreateWindowExW return null.
  g_tvwRefuse = 7;
  EXPECT_EQ(CreateWindowExW(0, u"Corvane_TrackView", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, &refused),
            nullptr);
}

TEST_F(TrackViewWindowTest, SharedEdgesBelongToTheLowerPaneAndFocusAnswersOutsideTheRangeAreIgnored) {
  window = Create();
  ASSERT_NE(window, nullptr);
  // Sent directly, so the layout has run by the time the call returns; width is the low word,
  // height the high word.
  SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(600, 300));
  // Pane 1 is rows 0..19, pane 2 rows 20..39, the event area from 40.
  EXPECT_EQ(TrackView_CodeAt(&view, 5, 19), 1u << 16);
  // Rectangles are half-open: row 20 is pane 1's bottom and pane 2's top, and it counts as pane
  // 2's.
  EXPECT_EQ(TrackView_CodeAt(&view, 5, 20), 2u << 16);
  EXPECT_EQ(TrackView_CodeAt(&view, 5, 40), 0u);
  EXPECT_EQ(TrackView_CodeAt(&view, 700, 5), 0u) << "outside every pane: the event area's code";
  EXPECT_EQ(view.mapWidth, 600 - view.widthReserve);
  // Sizes that change nothing.
  SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(0, 0));
  // A zero size and a minimized size are both ignored, so the width of 600 from the first message
  // stands.
  SendMessageW(window, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(100, 100));
  EXPECT_EQ(view.clientWidth, 600);
  // The pane that asks names the focus pane; answers outside 0..15 change nothing.
  view.panes[1]->flags |= KVTVP_ASKFOCUS;
  view.hotCode = 1u << 16;
  // The order matters: 16, one past the last index, and -1 are tried while focusPane is still 0.
  // With 3 first, the later answers would find 3 there and the expectation of 0 would fail.
  for (LRESULT answer : {LRESULT{16}, LRESULT{-1}, LRESULT{3}}) {
    g_tvwFocusAnswer = answer;
    TrackView_RouteMouse(&view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(view.focusPane, answer == 3 ? 3 : 0) << answer;
  }
}

TEST_F(TrackViewWindowTest, ASelectionKeepingItsLeftEdgeRepaintsOnlyTheStripBetweenItsRightEdges) {
  window = Create();
  ASSERT_NE(window, nullptr);
  SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(600, 300));
  TrackView_SetVisibleRange(&view, 0, 600'000, KVTVR_PROGRAMMATIC);  // 1,000 ticks per pixel
  TrackView_SetCursorAndSelection(&view, 100'000, 50'000, KVTVSEL_NOHISTORY);
  UpdateWindow(window);  // paints: the painted selection is x 100..151
  TrackView_SetCursorAndSelection(&view, 100'000, 80'000, KVTVSEL_NOHISTORY);
  // At 1,000 ticks per pixel the right edge moves from x 150 to x 180. The update starts at the
  // old edge and ends at 182, two pixels past the new one. The UpdateWindow before the change
  // emptied the region, so nothing older is mixed in, and top 40 shows that the strips above stay
  // untouched.
  const RECT strip = Update();
  EXPECT_EQ(strip.left, 150);
  EXPECT_EQ(strip.right, 182);
  EXPECT_EQ(strip.top, 40);
}

TEST_F(TrackViewWindowTest, FeedbackOfTheSameIdDrawsOnceAndFastDrawingFreezesTheImage) {
  window = Create();
  ASSERT_NE(window, nullptr);
  SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(600, 300));
  const RECT r{10, 50, 60, 90};
  TrackView_DrawDragFeedback(&view, &r, 7, TvwFeedback, nullptr);
  // The same id and rectangle again: the feedback is already on screen, so the count stays at 1.
  TrackView_DrawDragFeedback(&view, &r, 7, TvwFeedback, nullptr);
  EXPECT_EQ(g_tvwFeedbackDraws, 1);
  TrackView_DrawDragFeedback(&view, nullptr, 9, TvwFeedback, nullptr);
  EXPECT_EQ(view.feedbackId, 0u) << "no rectangle only erases";

  TrackView_BeginFastDraw(&view);
  EXPECT_TRUE(view.state & KVTVS_FASTDRAW);
  EXPECT_NE(view.backDC, nullptr);
  // Fast drawing also sets the flag that a user scroll sets, the one that goes with playback no
  // longer moving the view.
  EXPECT_TRUE(view.state & KVTVS_USERSCROLLED);
  TrackView_DropBackBuffer(&view);
  EXPECT_FALSE(view.state & KVTVS_FASTDRAW);
  EXPECT_EQ(view.backDC, nullptr);
}

TEST_F(TrackViewWindowTest, UpdateWordBit0x80AloneRepaintsNothing) {
  window = Create();
  ASSERT_NE(window, nullptr);
  SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(600, 300));
  // Clears what creation and sizing left pending; otherwise the empty rectangle expected below
  // could not be told from old damage.
  UpdateWindow(window);
  TrackView_RepaintForDrag(&view, 0x80, 0x44);
  RECT nothing = Update();
  EXPECT_TRUE(IsRectEmpty(&nothing));
  TrackView_RepaintForDrag(&view, 0x80 | 0x8, 0x44);
  RECT events = Update();
  EXPECT_FALSE(IsRectEmpty(&events));
}

// While a trim drag runs, a change of event fields repaints the visible
// rows (here two rows of 30 pixels from the area's top), not the whole area.
TEST_F(TrackViewWindowTest, ATrimDragRepaintsTheRowsNotTheEventArea) {
  window = Create();
  ASSERT_NE(window, nullptr);
  SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(600, 300));
  UpdateWindow(window);
  const RECT& area = TrackView_EventRect(&view);
  // The view has no project to lay rows out from, so they are filled in by hand. They cover 60 of
  // the event area's 260 rows, which makes a row repaint differ clearly from a full one.
  view.rows.resize(2);
  view.rows[0].full = RECT{area.left, area.top, area.right, area.top + 30};
  view.rows[1].full = RECT{area.left, area.top + 30, area.right, area.top + 60};
  view.dragMode = 6;
  TrackView_OnUpdate(&view, 0, 0x40);
  const RECT rows = Update();
  EXPECT_EQ(rows.top, area.top);
  EXPECT_EQ(rows.bottom, area.top + 60);
  // Empties the region again so that the next rectangle comes from the second update alone. The
  // drag mode is still 6, so the extra bit is what widens the repaint.
  UpdateWindow(window);
  // Anything beyond event fields repaints the area.
  TrackView_OnUpdate(&view, 0, 0x40 | 0x100);
  const RECT whole = Update();
  EXPECT_EQ(whole.bottom, area.bottom);
}

// TrackView_SetTimeSelection takes only the text, so it needs a main view and a current project
// set beforehand. No window is created.
struct TrackViewCommandLineTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  void SetUp() override {
    TrackView_InitData(&view, nullptr);
    view.projectEnd = 1'000'000;
    TrackView_SetMain(&view);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    // Shorter than the view's projectEnd of 1,000,000, so a start held at 1,000,000 shows that the
    // limit is the view's timeline and not the project's length.
    project->lengthTicks = 500'000;
    Host_SetCurrentProject(project);
    // Odd non-zero values, so a refused text that cleared the loop would be noticed.
    view.loopStart = 7;
    view.loopLength = 8;
  }
  void TearDown() override {
    // Both global pointers are withdrawn before the project they lead to is destroyed.
    Host_SetCurrentProject(nullptr);
    TrackView_SetMain(nullptr);
    if (project) Project_Destroy(project, 0);
  }
};

TEST_F(TrackViewCommandLineTest, UnreadableValuesAreRefusedAndKeepTheLoop) {
  // The forms are a missing separator, stray characters, a missing half, and numbers beyond 64
  // bits. The last length fits in 64 bits by itself, but start 1 plus that length would overflow.
  for (const char16_t* text : {u"98304", u"x;5", u"5;", u";5", u"1;2x", u"99999999999999999999;1",
                               u"1;-9223372036854775809", u"1;9223372036854775807"}) {
    EXPECT_EQ(TrackView_SetTimeSelection(text), E_INVALIDARG) << static_cast<int>(text[0]);
    EXPECT_EQ(view.loopStart, 7);
    EXPECT_EQ(view.loopLength, 8);
  }
  EXPECT_EQ(TrackView_SetTimeSelection(nullptr), E_INVALIDARG);
}

TEST_F(TrackViewCommandLineTest, StartAndLengthBecomeTheLoopWithTheStartKeptOnTheTimeline) {
  struct Case {
    const char16_t* text;
    LONGLONG start, length;
  } const cases[] = {
      {u"98304;196608", 98304, 196608},
      {u" 300 ; -100 ", 200, 100},  // a leftward length turns round
      {u"-50;10", 0, 10},
      {u"5000000;10", 1'000'000, 10},
  };
  // A length of -100 from 300 covers 200..300, so the loop starts at 200 with length 100. Holding
  // the start on the timeline leaves the length alone: "-50;10" gives 0..10, and "5000000;10" ends
  // at 1,000,010, past the timeline's end.
  for (const Case& c : cases) {
    ASSERT_EQ(TrackView_SetTimeSelection(c.text), S_OK);
    EXPECT_EQ(view.loopStart, c.start);
    EXPECT_EQ(view.loopLength, c.length);
    // The view keeps start and length while the project keeps start and end, hence the sum in the
    // second check.
    LONGLONG s = 0, e = 0;
    Project_GetTimeSelection(project, &s, &e);
    EXPECT_EQ(s, c.start);
    EXPECT_EQ(e, c.start + c.length);
  }
  // The text "1;2" is readable and the main view is still set, so E_FAIL here comes from the lack
  // of a project, apart from the E_INVALIDARG of bad text.
  Host_SetCurrentProject(nullptr);
  EXPECT_EQ(TrackView_SetTimeSelection(u"1;2"), E_FAIL);
}

}  // namespace

namespace {

// Following on a 600-pixel view (reserve 24) at 1,000 ticks per pixel.
struct TrackViewFollowTest : TrackViewWindowTest {
  void SetUp() override {
    TrackViewWindowTest::SetUp();
    // Set after the base SetUp, which initializes the view, and before the size message, which
    // derives mapWidth from it: 600 - 24 = 576 pixels, so 576,000 ticks give 1,000 per pixel.
    view.widthReserve = 24;
    window = Create();
    ASSERT_NE(window, nullptr);
    SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(600, 300));
    TrackView_SetVisibleRange(&view, 0, 576'000, KVTVR_PROGRAMMATIC);
  }
  // The line's column inverted on the screen: read back from the window's pixels.
  bool LineAt(int x) {
    // Row 200 lies in the event area. The column is compared with one two pixels to its right, so
    // the answer holds only where the background is the same in both.
    HDC dc = GetDC(window);
    const COLORREF line = GetPixel(dc, x, 200), beside = GetPixel(dc, x + 2, 200);
    ReleaseDC(window, dc);
    return line != beside;
  }
};

TEST_F(TrackViewFollowTest, PageFollowingLandsTheLineAtTheReserveAndTheViewReturnsAfterStop) {
  UpdateWindow(window);
  TrackView_PlaybackStarted(&view, 0);
  TrackView_SetPlayPosition(&view, 100'000, FALSE);
  EXPECT_EQ(view.playLineX, 100);
  EXPECT_EQ(view.visibleStart, 0);
  // Past the right edge less half the reserve: the line lands at the reserve.
  TrackView_SetPlayPosition(&view, 590'000, FALSE);
  EXPECT_EQ(view.playLineX, 24);
  // The view now starts at 566,000, which puts tick 590,000 at column 24.
  EXPECT_EQ(view.visibleStart, 590'000 - 24'000);
  UpdateWindow(window);
  // A loop wrap: the line moves back without leaving its old column behind.
  const int before = view.playLineX;
  // Tick 600,000 lies at column 34 of the view starting at 566,000, so the line moves without a
  // scroll and column 24 has to be restored.
  TrackView_SetPlayPosition(&view, 600'000, FALSE);
  UpdateWindow(window);
  EXPECT_TRUE(LineAt(view.playLineX));
  EXPECT_FALSE(LineAt(before));
  TrackView_PlaybackStopped(&view);
  EXPECT_EQ(view.visibleStart, 0) << "untouched playback returns to where it began";
  EXPECT_FALSE(view.state & KVTVS_PLAYING);
}

TEST_F(TrackViewFollowTest, AUserScrollStopsFollowingAndKeepsTheViewAfterStop) {
  view.cursor = 60'000;  // stays in sight, so the stop has nothing to bring back
  TrackView_PlaybackStarted(&view, 0);
  TrackView_SetPlayPosition(&view, 100'000, FALSE);
  TrackView_ScrollBy(&view, 50'000, 0);
  EXPECT_TRUE(view.state & KVTVS_USERSCROLLED);
  // After the scroll the view shows 50,000 to 626,000, so this position lies outside and would
  // have moved a following view.
  TrackView_SetPlayPosition(&view, 700'000, FALSE);
  EXPECT_EQ(view.visibleStart, 50'000) << "no following after a user scroll";
  TrackView_PlaybackStopped(&view);
  EXPECT_EQ(view.visibleStart, 50'000);
}

TEST_F(TrackViewFollowTest, SmoothFollowingRecentresOnceAndKeepsTheLineAtTheMiddle) {
  tKVTVSERVICES smooth{};
  smooth.smoothFollow = [] { return BOOL{TRUE}; };
  // Static storage keeps the table valid however long the view's code holds the pointer.
  static tKVTVSERVICES kSmooth;
  kSmooth = smooth;
  TrackView_SetServices(&kSmooth);
  TrackView_PlaybackStarted(&view, 0);
  // Outside the view: recentred with the line exactly at the middle.
  TrackView_SetPlayPosition(&view, 2'000'000, FALSE);
  // Half of the full 600 pixels, not of the 576 left beside the reserve.
  EXPECT_EQ(view.playLineX, 300);
  EXPECT_FALSE(view.state & KVTVS_RECENTRE);
  // Ten pixels further on the line still stands at 300, so the view itself moved by those ten
  // pixels.
  TrackView_SetPlayPosition(&view, 2'010'000, FALSE);
  EXPECT_EQ(view.playLineX, 300);
  TrackView_PlaybackStopped(&view);
  TrackView_SetServices(nullptr);
}

}  // namespace

namespace {

DWORD g_tvwNow;
int (*g_tvwIdle)(MSG*, void*);
int TvwSetIdle(int (*callback)(MSG*, void*), void*) {
  // A second callback is refused while one is registered; null always clears the slot.
  if (callback && g_tvwIdle) return 0;
  g_tvwIdle = callback;
  return 1;
}

// A manual clock and a recorded idle callback; the mouse placed by the test.
struct TrackViewAutoScrollTest : TrackViewWindowTest {
  tKVTVSERVICES services{};
  void SetUp() override {
    TrackViewWindowTest::SetUp();
    services.setIdleCallback = TvwSetIdle;
    services.millisec = [] { return g_tvwNow; };
    TrackView_SetServices(&services);
    g_tvwNow = 1000;
    // A callback left over from an earlier test would make TvwSetIdle refuse the next one.
    g_tvwIdle = nullptr;
    window = Create();
    ASSERT_NE(window, nullptr);
    SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(600, 300));
    TrackView_SetVisibleRange(&view, 0, 600'000, KVTVR_PROGRAMMATIC);  // 1,000 ticks per pixel
    // A non-zero drag mode stands for a running drag; once it is 0, the step removes its callback.
    view.dragMode = 17;
  }
  void TearDown() override {
    // Stopping comes first because the callback is withdrawn through the services, which the next
    // line takes away.
    TrackView_StopAutoScroll(&view);
    TrackView_SetServices(nullptr);
    TrackViewWindowTest::TearDown();
  }
  // One step `ms` after the last; the pixels it scrolled.
  LONGLONG Step(DWORD ms) {
    // The clock moves only here, so the distance depends on ms and not on real time. A null
    // message is the idle call, and 1 means the scroll goes on. Dividing by 1,000 ticks per pixel
    // gives pixels.
    const LONGLONG before = view.visibleStart;
    g_tvwNow += ms;
    EXPECT_EQ(TrackView_AutoScrollStep(nullptr, &view), 1);
    return (view.visibleStart - before) / 1000;
  }
};

TEST_F(TrackViewAutoScrollTest, JustOutsideTheRightEdgeTheSpeedGrowsFromThreeHundredMillisecondsToSixSeconds) {
  const RECT inner{100, 40, 500, 300};
  // The inner rectangle is half-open, so x 500 is the first column outside. The cursor is really
  // moved, which needs screen coordinates.
  POINT screen{500, 150};  // one pixel right of the inner rectangle
  ClientToScreen(window, &screen);
  SetCursorPos(screen.x, screen.y);
  TrackView_StartAutoScroll(&view, 500, 150, &inner, nullptr, KVTVAS_HORIZONTAL);
  ASSERT_EQ(g_tvwIdle, &TrackView_AutoScrollStep);
  // 100 ms at speed 100: 5 pixels for the distance, plus the acceleration.
  EXPECT_EQ(Step(100), 6) << "up to 300 ms the acceleration stays at its floor";
  EXPECT_EQ(Step(100), 6);
  // Steps of 100 ms until the mouse has stood six seconds in the band.
  LONGLONG last = 0;
  // Two steps are done, and 58 more make 60 steps of 100 ms, the full six seconds. In between only
  // the rule that the speed never falls is checked.
  for (int i = 0; i < 58; ++i) {
    const LONGLONG now = Step(100);
    EXPECT_GE(now, last);
    last = now;
  }
  EXPECT_EQ(Step(100), 22) << "from 6 s the acceleration stays at its top";
  EXPECT_EQ(Step(100), 22);
  // Any message ends the step without scrolling; with the drag over the callback goes.
  const LONGLONG start = view.visibleStart;
  MSG key{window, WM_KEYDOWN, VK_SHIFT, 0, 0, {0, 0}};
  // Time passes here too, so the unchanged view is due to the message and not to a step of zero
  // length.
  g_tvwNow += 100;
  EXPECT_EQ(TrackView_AutoScrollStep(&key, &view), 0);
  EXPECT_EQ(view.visibleStart, start);
  EXPECT_EQ(g_tvwIdle, &TrackView_AutoScrollStep);
  view.dragMode = 0;
  EXPECT_EQ(TrackView_AutoScrollStep(&key, &view), 0);
  EXPECT_EQ(g_tvwIdle, nullptr);
}

TEST_F(TrackViewAutoScrollTest, WithoutAccelerationOnlyTheDistanceCountsAndTheMouseBackInsideStops) {
  const RECT inner{100, 40, 500, 300};
  POINT screen{509, 150};  // ten pixels right
  ClientToScreen(window, &screen);
  SetCursorPos(screen.x, screen.y);
  TrackView_StartAutoScroll(&view, 509, 150, &inner, nullptr, KVTVAS_HORIZONTAL | 0x80);
  // Ten pixels outside give 50 where one pixel gave 5, so the distance part is 5 pixels per 100 ms
  // for each pixel outside.
  EXPECT_EQ(Step(100), 50);
  EXPECT_EQ(Step(7000 / 70), 50);
  // A right-button press switches to the slow divisor.
  MSG right{window, WM_RBUTTONDOWN, MK_RBUTTON, 0, 0, {0, 0}};
  TrackView_AutoScrollStep(&right, &view);
  // About a quarter of the 50 pixels before the press, in whole pixels.
  EXPECT_EQ(Step(100), 12);
  screen = POINT{300, 150};
  ClientToScreen(window, &screen);
  SetCursorPos(screen.x, screen.y);
  // Step expects the answer 1, so the clock is advanced by hand here. The drag mode is still 17:
  // the mouse being inside is enough to end the scroll and withdraw the callback.
  g_tvwNow += 100;
  EXPECT_EQ(TrackView_AutoScrollStep(nullptr, &view), 0);
  EXPECT_EQ(g_tvwIdle, nullptr);
}

}  // namespace

namespace {

TEST_F(TrackViewCommandLineTest, BindingAProjectResetsCursorAndFocusAndTakesItsLoop) {
  view.cursor = 5000;
  view.focusTrack = 3;
  view.state |= KVTVS_LOOP;
  // The project takes an end, so the length bound to the view is 73,728 - 24,576 = 49,152.
  Project_SetTimeSelection(project, 24576, 24576 * 3);
  TrackView_SetProject(&view, project);
  EXPECT_EQ(view.project, project);
  EXPECT_EQ(view.cursor, 0);
  EXPECT_EQ(view.focusTrack, 0);
  EXPECT_EQ(view.loopStart, 24576);
  EXPECT_EQ(view.loopLength, 24576 * 2);
  EXPECT_TRUE(view.state & KVTVS_LOOP) << "the loop switch stays the view's";
  EXPECT_GE(view.projectEnd, project->lengthTicks) << "the timeline reaches past the project";
  EXPECT_EQ(view.history.count, 0);
  // TearDown destroys the project, so the view lets go of its pointer first.
  view.project = nullptr;
}

}  // namespace

namespace {

int g_tvwEventPaints;
void TvwCountPaint(tKVTRACKVIEW*, tKVTVPANE*, HDC, const RECT*) { ++g_tvwEventPaints; }
// Differs from kTvwPane in having a paint callback and no hook.
const tKVTVPANEOPS kTvwCountingPane = {TvwCreate, TvwLayout, nullptr, nullptr, TvwCountPaint,
                                       nullptr,   nullptr,   nullptr, nullptr};

TEST_F(TrackViewWindowTest, FastDrawingRepaintsFromTheBufferWithoutTheEventPainter) {
  // Replaced before Create, so pane 0 has the counting painter from its creation on.
  view.paneRecords[0].ops = &kTvwCountingPane;
  window = Create();
  ASSERT_NE(window, nullptr);
  SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(600, 300));
  UpdateWindow(window);
  // Drops the ordinary paint just done, leaving the paints caused by fast drawing to be counted.
  g_tvwEventPaints = 0;
  TrackView_BeginFastDraw(&view);
  EXPECT_EQ(g_tvwEventPaints, 1) << "the buffer is filled once";
  // The playing state and the line's column are set directly, so the paint has a line to draw
  // although no playback was started.
  view.state |= KVTVS_PLAYING;
  view.playLineX = 200;
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
  EXPECT_EQ(g_tvwEventPaints, 1) << "frozen: only the playback line is drawn live";
  HDC dc = GetDC(window);
  EXPECT_NE(GetPixel(dc, 200, 150), GetPixel(dc, 202, 150)) << "the line over the frozen image";
  ReleaseDC(window, dc);
  view.state &= ~KVTVS_PLAYING;
  TrackView_DropBackBuffer(&view);
  // Nothing is invalidated here by the test, so a second event paint shows that dropping the
  // buffer itself asks for the repaint.
  UpdateWindow(window);
  EXPECT_EQ(g_tvwEventPaints, 2);
}

}  // namespace
