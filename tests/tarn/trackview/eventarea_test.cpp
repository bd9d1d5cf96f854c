// The event area over a real project without a window: the hit test's edge
// and selection zones, the mouse's clicks (cursor on the snap point, Ctrl
// toggling, the triple click, the doubled right-button threshold), the
// move and trim drags with their limits, one undo step each, and cancel
// leaving the project as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/project.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "host/job.h"
#include "project/undo/undo.h"
#include "project/undo/undocmd.h"
#include "project/undo/undojournal.h"
#include "platform/msgbox.h"
#include "tarnk/core/text/messagebox.h"
#include "prefs/prefs.h"
#include "tarnk/core/containers/list.h"
#include "tests/support/test_env.h"
#include "tracks/envelope.h"
#include "tracks/segments.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"
#include "trackview/trackview_evedits.h"
#include "trackview/timebars.h"
#include "tarnk/engine/tempoticks.h"

namespace {

BOOL g_evAreaSnap = FALSE;
BOOL EvAreaTest_Snapping(DWORD* mode) {
  *mode = KVSNAP_GRID;
  return g_evAreaSnap;
}
const tKVTVSERVICES kEvAreaServices = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, EvAreaTest_Snapping};

LPARAM EvAreaTest_Point(int x, int y) { return MAKELPARAM(x, y); }

// The project length is the current project's: made current for the update.
void EvAreaTest_UpdateLength(tKVPROJECT* project) {
  tKVPROJECT* was = Project_GetCurrent();
  Project_SetCurrentRecord(project);
  Project_UpdateLength(project, TRUE);
  Project_SetCurrentRecord(was);
}

// One audio track filling rows 0..40 of a 400-pixel event area; 100 ticks a pixel.
struct EventAreaTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
  tarn_test::TempDir dir;

  void SetUp() override {
    ProjPrefs_Reset();
    g_evAreaSnap = FALSE;
    TrackView_SetServices(&kEvAreaServices);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
    Track_SetFlags(track, 0, KVTRACKF_MINIMIZED);
    track->height = 40;
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.paneRecords[0].rect = RECT{0, 0, 400, 100};
    view.paneRecords[0].ops = g_kvTvEventTools[0];
    view.mapWidth = 400;
    view.visibleLength = 40'000;
    view.vExtent = view.mapHeight = 100;
    view.projectEnd = 1'000'000;
    view.dragThresholdX = view.dragThresholdY = 2;
    TrackView_LayoutRows(&view);
  }
  void TearDown() override {
    TrackView_SetServices(nullptr);
    Project_Destroy(project, 0);
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  tKVEVENT* Add(LONGLONG start, LONGLONG length) {
    tKVEVENT* e = nullptr;
    EXPECT_EQ(Event_CreateSimple(&e, project, track, start, length), S_OK);
    return e;
  }
  tKVEVENT* At(LONG i) { return static_cast<tKVEVENT**>(track->events->items)[i]; }
  LRESULT Mouse(UINT code, WPARAM keys, int x, int y = 20) {
    return TrackViewMouse(&view, &view.paneRecords[0], code, keys, EvAreaTest_Point(x, y));
  }
  void Drag(WPARAM keys, int fromX, int toX) {
    Mouse(WM_LBUTTONDOWN, keys | MK_LBUTTON, fromX);
    Mouse(WM_MOUSEMOVE, keys | MK_LBUTTON, (fromX + toX) / 2);
    Mouse(WM_MOUSEMOVE, keys | MK_LBUTTON, toX);
  }
};

TEST_F(EventAreaTest, HitZonesFollowTheEventWidthAndTheSelectionEdges) {
  Add(10'000, 800);    // 8 pixels at x 100: no edge zones
  Add(20'000, 1'200);  // 12 pixels at x 200: 2 pixels in, 4 out
  struct Case {
    int x;
    DWORD code;
  };
  const Case cases[] = {{100, KVTVHIT_BODY}, {107, KVTVHIT_BODY}, {97, KVTVHIT_BODY}, {196, KVTVHIT_START},
                        {202, KVTVHIT_START}, {203, KVTVHIT_BODY}, {209, KVTVHIT_BODY}, {210, KVTVHIT_END},
                        {213, KVTVHIT_END},   {216, KVTVHIT_END},  {217, KVTVHIT_ROW},  {150, KVTVHIT_ROW},
                        {195, KVTVHIT_ROW}};
  for (const Case& c : cases) EXPECT_EQ(EventArea_HitTest(&view, nullptr, c.x, 20), c.code) << c.x;
  EXPECT_EQ(EventArea_HitTest(&view, nullptr, 150, 80), KVTVHIT_NOTHING) << "below the rows";
  // Paint and Erase see only bodies.
  EXPECT_EQ(PaintTool_HitTest(&view, nullptr, 200, 20), KVTVHIT_BODY);
  EXPECT_EQ(PaintTool_HitTest(&view, nullptr, 150, 20), KVTVHIT_ROW);
  // A 6-pixel time selection: 2-pixel edge zones inside, the middle shows what lies below.
  view.cursor = 30'000;
  view.selection = 600;
  const Case sel[] = {{295, KVTVHIT_ROW}, {296, 253}, {301, 253}, {302, KVTVHIT_ROW}, {303, KVTVHIT_ROW},
                      {304, 254},         {309, 254}, {310, KVTVHIT_ROW}};
  for (const Case& c : sel) EXPECT_EQ(EventArea_HitTest(&view, nullptr, c.x, 20), c.code) << c.x;
}

TEST_F(EventAreaTest, ClicksPlaceTheCursorToggleAndSelectTheWholeProject) {
  tKVEVENT* a = Add(10'000, 2'000);
  tKVEVENT* b = Add(20'000, 2'000);
  // Snapping on: a click in an empty part of the row puts the cursor on the grid.
  g_evAreaSnap = TRUE;
  view.gridInterval = 1'000;
  view.snapTolerance = 500;
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 153);
  Mouse(WM_LBUTTONUP, 0, 153);
  EXPECT_EQ(view.cursor, 15'000);
  EXPECT_EQ(view.dragMode, 0);
  // A click on an event selects it alone.
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 110);
  Mouse(WM_LBUTTONUP, 0, 110);
  EXPECT_EQ(view.selectedEvents, std::vector<tKVEVENT*>{a});
  EXPECT_EQ(view.cursor, 11'000);
  // Within the snap width of an event's snap point the cursor lands on it.
  a->markerOffset = 700;
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 113);
  Mouse(WM_LBUTTONUP, 0, 113);
  EXPECT_EQ(view.cursor, 10'700);
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 110);
  Mouse(WM_LBUTTONUP, 0, 110);
  EXPECT_EQ(view.cursor, 10'700) << "11000 lies 300 from the snap point";
  a->markerOffset = 0;
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 116);
  Mouse(WM_LBUTTONUP, 0, 116);
  EXPECT_EQ(view.cursor, 12'000) << "the grid: the start is more than the snap width away";
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 110);
  Mouse(WM_LBUTTONUP, 0, 110);
  // Ctrl adds the second without moving the cursor, and takes it away again.
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 210);
  Mouse(WM_LBUTTONUP, MK_CONTROL, 210);
  EXPECT_TRUE(b->flags & KVEVENTF_SELECTED);
  EXPECT_EQ(view.selectedEvents.size(), 2u);
  EXPECT_EQ(view.cursor, 11'000);
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 210);
  Mouse(WM_LBUTTONUP, MK_CONTROL, 210);
  EXPECT_FALSE(b->flags & KVEVENTF_SELECTED);
  // A click in empty space empties the selection.
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 350);
  Mouse(WM_LBUTTONUP, 0, 350);
  EXPECT_TRUE(view.selectedEvents.empty());
  EXPECT_FALSE(a->flags & KVEVENTF_SELECTED);
  // Double click then a third click: the whole project is selected (the
  // Time Selection tool keeps it as the time selection).
  view.tool = 5;
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 350);
  Mouse(WM_LBUTTONUP, 0, 350);
  Mouse(WM_LBUTTONDBLCLK, MK_LBUTTON, 350);
  Mouse(WM_LBUTTONUP, 0, 350);
  EvAreaTest_UpdateLength(project);
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 350);
  Mouse(WM_LBUTTONUP, 0, 350);
  LONGLONG start = -1, length = -1;
  TrackView_GetTimeSelection(&view, &start, &length);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(length, Project_GetLengthTicks(project));
  EXPECT_GT(length, 0);
}

TEST_F(EventAreaTest, TheRightButtonsThresholdIsDoubledAndItsDragChangesNothingUntilAnswered) {
  tKVEVENT* a = Add(10'000, 2'000);
  Mouse(WM_RBUTTONDOWN, MK_RBUTTON, 110);
  EXPECT_EQ(view.dragMode, KVTVDRAG_PRESSED);
  Mouse(WM_MOUSEMOVE, MK_RBUTTON, 113);  // past the left button's threshold, within twice it
  EXPECT_EQ(view.dragMode, KVTVDRAG_PRESSED);
  Mouse(WM_MOUSEMOVE, MK_RBUTTON, 115);
  EXPECT_EQ(view.dragMode, KVTVDRAG_MOVE);
  Mouse(WM_MOUSEMOVE, MK_RBUTTON, 150);
  EXPECT_EQ(a->start, 10'000) << "an outline drag leaves the model alone";
  // Without a window the menu answers Cancel: nothing changes, no step.
  Mouse(WM_RBUTTONUP, 0, 150);
  EXPECT_EQ(view.dragMode, 0);
  EXPECT_EQ(a->start, 10'000);
  EXPECT_EQ(track->events->count, 1);
  EXPECT_EQ(Steps(), 0u);
  EXPECT_EQ(a->flags & KVEVENTF_DRAGGED, 0u);
}

TEST_F(EventAreaTest, AMoveIsOneStepStopsAtZeroWithItsSpacingAndCancelRollsBack) {
  Add(10'000, 2'000);
  Add(20'000, 2'000);
  // Ctrl+A equivalent: both selected; drag the second far left.
  TrackView_SelectEveryEvent(&view);
  Drag(0, 210, 5);
  EXPECT_EQ(view.dragMode, KVTVDRAG_MOVE);
  Mouse(WM_LBUTTONUP, 0, 5);
  EXPECT_EQ(At(0)->start, 0);
  EXPECT_EQ(At(1)->start, 10'000);
  EXPECT_EQ(Steps(), 1u);
  // Shift does not snap even with snapping on.
  g_evAreaSnap = TRUE;
  view.gridInterval = 1'000;
  view.snapTolerance = 500;
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 110);
  Mouse(WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, 120);
  Mouse(WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, 133);
  Mouse(WM_LBUTTONUP, MK_SHIFT, 133);
  EXPECT_EQ(At(0)->start, 2'300);
  EXPECT_EQ(At(1)->start, 12'300);
  EXPECT_EQ(Steps(), 2u);
  // Cancel in the middle of a drag leaves the project as it was.
  Drag(0, 33, 300);
  EXPECT_EQ(At(0)->start, 29'000);
  Mouse(KVTV_INPUT_CANCEL, 0, 300);
  EXPECT_EQ(view.dragMode, 0);
  ASSERT_EQ(track->events->count, 2);
  EXPECT_EQ(At(0)->start, 2'300);
  EXPECT_EQ(At(1)->start, 12'300);
  EXPECT_EQ(Steps(), 2u);
  EXPECT_EQ(At(0)->flags & KVEVENTF_DRAGGED, 0u);
}

TEST_F(EventAreaTest, TrimLimits) {
  struct Case {
    const char* name;
    DWORD type;
    LONGLONG mediaLength;  // 100 ns
    LONGLONG offset;       // 100 ns
    int mode;
    LONGLONG min, max;
  };
  // The event runs 24576..49152 (a quarter, half a second at 120 BPM); the next starts at 98304.
  const LONGLONG q = KVTEMPO_TICKSPERQUARTER;
  const Case cases[] = {
      {"one-shot start at offset 0", KVTRACKTYPE_ONESHOT, 20'000'000, 0, KVTVDRAG_TRIMSTART, 0, q - 1},
      {"loop start reaches 0", KVTRACKTYPE_LOOP, 20'000'000, 0, KVTVDRAG_TRIMSTART, -q, q - 1},
      {"end keeps one tick, stops at the next", KVTRACKTYPE_LOOP, 0, 0, KVTVDRAG_TRIMEND, 1 - q, 2 * q},
  };
  for (const Case& c : cases) {
    Track_DeleteAllEvents(project, track);
    track->type = c.type;
    track->mediaLength = c.mediaLength;
    tKVEVENT* e = Add(q, q);
    e->mediaOffset = c.offset;
    Add(4 * q, q);
    view.editEvent = e;
    view.editTrack = track;
    view.anchorTime = q;
    ASSERT_EQ(TrackView_BeginTrim(&view, c.mode), 1) << c.name;
    EXPECT_EQ(view.dragMin, c.min) << c.name;
    EXPECT_EQ(view.dragMax, c.max) << c.name;
    TrackView_EndTrim(&view, TRUE);
  }
  EXPECT_EQ(Steps(), 0u);
  // A real trim of the end edge by mouse: one step, at least one tick left.
  track->type = KVTRACKTYPE_LOOP;
  view.visibleLength = 200'000;
  tKVEVENT* e = At(0);
  const int endX = TrackView_XAtTimeCeil(&view, Event_GetEnd(e));
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, endX);
  EXPECT_EQ(view.eventHitCode, KVTVHIT_END);
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, endX - 100);
  Mouse(WM_LBUTTONUP, 0, endX - 100);
  EXPECT_EQ(Event_GetLength(At(0)), 1);
  EXPECT_EQ(Steps(), 1u);
}

std::string EvAreaTest_Events(const tKVTRACK* track) {
  std::string out;
  for (LONG i = 0; i < track->events->count; ++i) {
    const tKVEVENT* e = static_cast<tKVEVENT**>(track->events->items)[i];
    out += std::to_string(e->start) + "+" + std::to_string(Event_GetLength(e)) +
           ((e->flags & KVEVENTF_SELECTED) ? "s " : " ");
  }
  return out;
}

TEST_F(EventAreaTest, RangeEditsAreOneStepEach) {
  struct Case {
    const char* name;
    BOOL ripple;
    const char* after;
  };
  // Deleting [12000, 14000) from an event of 10000..20000, without a selection.
  const Case deletes[] = {{"no ripple", FALSE, "10000+2000 14000+6000 "}, {"ripple", TRUE, "10000+2000 12000+6000 "}};
  DWORD steps = 0;
  for (const Case& c : deletes) {
    Track_DeleteAllEvents(project, track);
    Add(10'000, 10'000);
    TrackView_CollectSelectedEvents(&view);
    ASSERT_EQ(TrackView_DeleteTimeRange(&view, 12'000, 2'000, c.ripple, 56), S_OK) << c.name;
    EXPECT_EQ(EvAreaTest_Events(track), c.after) << c.name;
    EXPECT_EQ(Steps(), ++steps) << c.name;
  }
  // A selected event split at both edges of a range: three parts, only
  // the middle one selected.
  Track_DeleteAllEvents(project, track);
  tKVEVENT* e = Add(10'000, 10'000);
  TrackView_SelectEvent(&view, e);
  EXPECT_EQ(TrackView_SplitSelectedAt(&view, 12'000, 3'000), 1);
  EXPECT_EQ(EvAreaTest_Events(track), "10000+2000 12000+3000s 15000+5000 ");
  EXPECT_EQ(view.selectedEvents.size(), 1u);
  EXPECT_EQ(Steps(), ++steps);
  // Time inserted at an event's end moves nothing; inside one it splits it.
  TrackView_DeselectAllEvents(&view);
  Track_DeleteAllEvents(project, track);
  Add(10'000, 2'000);
  EXPECT_EQ(TrackView_InsertTime(&view, 0, 12'000, 5'000, TRUE), 0);
  EXPECT_EQ(EvAreaTest_Events(track), "10000+2000 ");
  EXPECT_GT(TrackView_InsertTime(&view, 0, 11'000, 5'000, TRUE), 0);
  EXPECT_EQ(EvAreaTest_Events(track), "10000+1000 16000+1000 ");
}

// A second track under the first: rows 0..40 and 40..80.
tKVTRACK* EvAreaTest_SecondTrack(EventAreaTest* t) {
  tKVTRACK* second = nullptr;
  EXPECT_EQ(Project_AddTrackAt(&second, t->project, KVSTREAM_AUDIO, -1, u"U"), S_OK);
  Track_SetFlags(second, 0, KVTRACKF_MINIMIZED);
  second->height = 40;
  TrackView_LayoutRows(&t->view);
  return second;
}

TEST_F(EventAreaTest, ASelectedEventOverwritesWhatItCoversWhenTheSelectionMovesOn) {
  struct Case {
    const char* name;
    DWORD type;
    std::vector<std::pair<LONGLONG, LONGLONG>> others;
    const char* after;
  };
  // The selected event covers [3000, 6000).
  const Case cases[] = {
      {"inside goes, sides are cut back", KVTRACKTYPE_LOOP, {{1000, 3000}, {3500, 1000}, {5000, 2000}},
       "1000+2000 3000+3000 6000+1000 "},
      {"a spanning event is split around it", KVTRACKTYPE_LOOP, {{0, 10000}}, "0+3000 3000+3000 6000+4000 "},
      {"one-shot tracks keep their overlaps", KVTRACKTYPE_ONESHOT, {{3500, 1000}}, "3000+3000 3500+1000 "},
  };
  for (const Case& c : cases) {
    Track_DeleteAllEvents(project, track);
    track->type = c.type;
    for (const auto& [start, length] : c.others) Add(start, length);
    TrackView_SelectEvent(&view, Add(3'000, 3'000));
    TrackView_SelectNoEvent(&view);
    EXPECT_EQ(EvAreaTest_Events(track), c.after) << c.name;
    EXPECT_TRUE(view.selectedEvents.empty()) << c.name;
  }
  // Moving one event onto another and clicking elsewhere: the moved one wins.
  track->type = KVTRACKTYPE_LOOP;
  Track_DeleteAllEvents(project, track);
  Add(10'000, 2'000);
  Add(20'000, 2'000);
  Drag(0, 210, 110);
  Mouse(WM_LBUTTONUP, 0, 110);
  EXPECT_EQ(EvAreaTest_Events(track), "10000+2000 10000+2000s ");
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 350);
  Mouse(WM_LBUTTONUP, 0, 350);
  EXPECT_EQ(EvAreaTest_Events(track), "10000+2000 ");
}

TEST_F(EventAreaTest, RectanglesRowsAndToTheEndSelectByTheFlag) {
  tKVTRACK* second = EvAreaTest_SecondTrack(this);
  Add(10'000, 2'000);
  Add(20'000, 2'000);
  Add(30'000, 2'000);
  auto add2 = [&](LONGLONG start) {
    tKVEVENT* e = nullptr;
    EXPECT_EQ(Event_CreateSimple(&e, project, second, start, 2'000), S_OK);
    return e;
  };
  add2(15'000);
  add2(25'000);
  // A band over both rows from 11000 to 21000: two events above, one below.
  TrackView_SelectEventsInRect(&view, 21'000, 11'000, 1, 0, FALSE);
  EXPECT_EQ(EvAreaTest_Events(track), "10000+2000s 20000+2000s 30000+2000 ");
  EXPECT_EQ(EvAreaTest_Events(second), "15000+2000s 25000+2000 ");
  EXPECT_EQ(view.selectedEvents.size(), 3u);
  // Toggling the lower row's part of it takes that event away again.
  TrackView_SelectEventsInRect(&view, 14'000, 16'000, 1, 5, TRUE);
  EXPECT_EQ(EvAreaTest_Events(second), "15000+2000 25000+2000 ");
  EXPECT_EQ(view.selectedEvents.size(), 2u);
  // To the end: each track from its own earliest selected event.
  TrackView_DeselectAllEvents(&view);
  TrackView_SelectEvent(&view, At(1));
  TrackView_SelectEvent(&view, static_cast<tKVEVENT**>(second->events->items)[0]);
  TrackView_SelectEventsToEnd(&view);
  EXPECT_EQ(EvAreaTest_Events(track), "10000+2000 20000+2000s 30000+2000s ");
  EXPECT_EQ(EvAreaTest_Events(second), "15000+2000s 25000+2000s ");
  EXPECT_EQ(view.selectedEvents.size(), 4u);
  // A row's events alone; the list follows the flags.
  TrackView_SelectRowEvents(&view, 1);
  EXPECT_EQ(EvAreaTest_Events(track), "10000+2000 20000+2000 30000+2000 ");
  EXPECT_EQ(view.selectedEvents.size(), 2u);
  EXPECT_EQ(Track_SelectAllEvents(track), 3);
  EXPECT_EQ(Track_SelectAllEvents(nullptr), 0);
}

TEST_F(EventAreaTest, TheDrawToolDrawsInAGapAsOneStep) {
  view.paneRecords[0].ops = g_kvTvEventTools[0];
  Add(10'000, 2'000);
  Add(20'000, 2'000);
  auto draw = [&](UINT code, WPARAM keys, int x) { return DrawTool_Input(&view, &view.paneRecords[0], code, keys, MAKELPARAM(x, 20)); };
  // A click in the gap only moves the cursor.
  draw(WM_LBUTTONDOWN, MK_LBUTTON, 150);
  EXPECT_EQ(view.dragMode, KVTVDRAG_DRAWPRESS);
  draw(WM_LBUTTONUP, 0, 150);
  EXPECT_EQ(track->events->count, 2);
  EXPECT_EQ(view.cursor, 15'000);
  EXPECT_EQ(Steps(), 0u);
  // A drag right stops at the next event.
  draw(WM_LBUTTONDOWN, MK_LBUTTON, 150);
  draw(WM_MOUSEMOVE, MK_LBUTTON, 160);
  EXPECT_EQ(view.dragMode, KVTVDRAG_DRAW);
  draw(WM_MOUSEMOVE, MK_LBUTTON, 260);
  draw(WM_LBUTTONUP, 0, 260);
  EXPECT_EQ(EvAreaTest_Events(track), "10000+2000 15000+5000 20000+2000 ");
  EXPECT_EQ(Steps(), 1u);
  // Leftwards the start follows the mouse, down to the previous event's end.
  Track_DeleteEvent(project, track, 1, TRUE);
  draw(WM_LBUTTONDOWN, MK_LBUTTON, 170);
  draw(WM_MOUSEMOVE, MK_LBUTTON, 160);
  draw(WM_MOUSEMOVE, MK_LBUTTON, 50);
  draw(WM_LBUTTONUP, 0, 50);
  EXPECT_EQ(EvAreaTest_Events(track), "10000+2000 12000+5000 20000+2000 ");
  EXPECT_EQ(Steps(), 2u);
  // Cancelled, the drawn event goes with its step.
  Track_DeleteEvent(project, track, 1, TRUE);
  draw(WM_LBUTTONDOWN, MK_LBUTTON, 150);
  draw(WM_MOUSEMOVE, MK_LBUTTON, 180);
  EXPECT_EQ(track->events->count, 3);
  draw(KVTV_INPUT_CANCEL, 0, 180);
  EXPECT_EQ(EvAreaTest_Events(track), "10000+2000 20000+2000 ");
  EXPECT_EQ(Steps(), 2u);
  // Over an existing event nothing is drawn, and no step stays.
  EXPECT_EQ(TrackView_BeginDraw(&view, track, 11'000, 3'000, 0), 0);
  EXPECT_EQ(track->events->count, 2);
  EXPECT_EQ(Steps(), 2u);
}

TEST_F(EventAreaTest, DoubleClicksSelectAlongSegmentBoundaries) {
  view.tool = 5;  // the Time Selection tool keeps the selection
  ProjPrefs_SetInt64(kPrefEdgeFadeTime, 0);  // no edge ramps between the pieces
  Add(10'000, 2'000);
  Add(20'000, 2'000);
  EvAreaTest_UpdateLength(project);
  ASSERT_EQ(TrackBuildSegments(track), S_OK);
  const LONGLONG end = Project_GetLengthTicks(project);
  struct Case {
    LONGLONG time;
    int count;
    LONGLONG expected;
  };
  const Case cases[] = {{15'000, 1, 20'000}, {15'000, -1, 12'000}, {5'000, 1, 10'000},
                        {21'000, 9, end},     {5'000, -3, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(Track_StepSegmentBoundary(&view, 0, c.time, c.count), c.expected) << c.time << " by " << c.count;
  EXPECT_EQ(Track_StepSegmentBoundary(&view, 7, 15'000, 1), end) << "no row";
  // A double-click in the gap selects the gap; dragging right reaches the
  // end of the next event.
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 150);
  Mouse(WM_LBUTTONUP, 0, 150);
  Mouse(WM_LBUTTONDBLCLK, MK_LBUTTON, 150);
  EXPECT_EQ(view.dragMode, KVTVDRAG_DOUBLECLICK);
  LONGLONG start = -1, length = -1;
  TrackView_GetTimeSelection(&view, &start, &length);
  EXPECT_EQ(start, 12'000);
  EXPECT_EQ(length, 8'000);
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, 210);
  Mouse(WM_LBUTTONUP, 0, 210);
  TrackView_GetTimeSelection(&view, &start, &length);
  EXPECT_EQ(start, 12'000);
  EXPECT_EQ(length, 10'000);
  EXPECT_EQ(view.dragMode, 0);
  // On an event: the event's span.
  Mouse(WM_LBUTTONDBLCLK, MK_LBUTTON, 105);
  Mouse(WM_LBUTTONUP, 0, 105);
  TrackView_GetTimeSelection(&view, &start, &length);
  EXPECT_EQ(start, 10'000);
  EXPECT_EQ(length, 2'000);
}

int g_evAreaBoxes = 0;
std::u16string g_evAreaBoxText;
int CALLBACK EvAreaTest_Box(LPVOID, HWND, LPCWSTR text, LPCWSTR, UINT) {
  ++g_evAreaBoxes;
  g_evAreaBoxText = text ? text : u"";
  return IDOK;
}

TEST_F(EventAreaTest, AnEditFailingMidwayShowsTheBoxAndLeavesOneUndoableStep) {
  tKVTRACK* second = EvAreaTest_SecondTrack(this);
  Add(10'000, 10'000);
  tKVEVENT* e2 = nullptr;
  ASSERT_EQ(Event_CreateSimple(&e2, project, second, 10'000, 10'000), S_OK);
  // The second track's list refuses new items, so its split fails. It is
  // recorded first, in a step the edit joins, while it can still be read.
  ASSERT_EQ(Undo_Begin(project, 63, u"Insert Time"), S_OK);
  ASSERT_EQ(Undo_RecordTrack(project, second, kUndoKindTrackEvents, 0), S_OK);
  second->events->flags |= KVLIST_OWNSITEMS;
  g_evAreaBoxes = 0;
  KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test");
  KvMsgBoxSetHook(EvAreaTest_Box, nullptr);
  const int changes = TrackView_InsertTime(&view, 0, 15'000, 1'000, FALSE);
  KvMsgBoxSetHook(nullptr, nullptr);
  second->events->flags &= ~KVLIST_OWNSITEMS;
  Undo_End(project, FALSE);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(g_evAreaBoxes, 1);
  EXPECT_FALSE(g_evAreaBoxText.empty());
  EXPECT_EQ(EvAreaTest_Events(track), "10000+5000 16000+5000 ");
  EXPECT_EQ(EvAreaTest_Events(second), "10000+10000 ");
  ASSERT_EQ(Steps(), 1u) << "what was done stays undoable";
  tKVUNDOJOURNAL* journal = Project_GetUndoManager(project);
  ASSERT_EQ(UndoJournal_MoveStep(journal, &journal->undo, &journal->redo, nullptr), S_OK);
  EXPECT_EQ(EvAreaTest_Events(track), "10000+10000 ");
}

TEST_F(EventAreaTest, LockedEnvelopePointsFollowAMoveAndCancelPutsThemBack) {
  g_kvPrefs.lockEnvelopesToEvents = TRUE;
  g_kvPrefs.envelopeFollowType = 0;
  Add(10'000, 2'000);
  Add(30'000, 2'000);
  const tKVENVPOINT points[] = {{0, 0.0f, KVENVCURVE_LINEAR}, {11'000, 0.5f, KVENVCURVE_LINEAR},
                                {31'000, 0.9f, KVENVCURVE_LINEAR}};
  tKVENVELOPE* env = nullptr;
  ASSERT_EQ(Envelope_Create(&env, 0.0f, 1.0f, 0.0f, KVENV_VOLUME, 3, points), S_OK);
  ASSERT_EQ(EnvEdit_AddEnvelope(&track->envelopes, env, -1), S_OK);
  auto ticks = [&] {
    tKVENVELOPE* e = EnvEdit_FindEnvelope(&track->envelopes, KVENV_VOLUME);
    std::string out;
    for (LONG i = 0; e && i < e->points->count; ++i)
      out += std::to_string(static_cast<const tKVENVPOINT*>(e->points->items)[i].position) + " ";
    return out;
  };
  Drag(0, 110, 150);
  EXPECT_EQ(ticks(), "0 15000 31000 ");
  Mouse(KVTV_INPUT_CANCEL, 0, 150);
  EXPECT_EQ(ticks(), "0 11000 31000 ");
  EXPECT_EQ(At(0)->start, 10'000);
  EXPECT_EQ(Steps(), 0u);
  Drag(0, 110, 130);
  Mouse(WM_LBUTTONUP, 0, 130);
  EXPECT_EQ(ticks(), "0 13000 31000 ");
  EXPECT_EQ(Steps(), 1u);
  tKVUNDOJOURNAL* journal = Project_GetUndoManager(project);
  ASSERT_EQ(UndoJournal_MoveStep(journal, &journal->undo, &journal->redo, nullptr), S_OK);
  EXPECT_EQ(ticks(), "0 11000 31000 ") << "one step takes the event and its points back";
}

TEST_F(EventAreaTest, JoinDeleteAndACtrlDragCopyAreOneStepEach) {
  // Joined over an unselected event between them: it goes.
  tKVEVENT* a = Add(1'000, 1'000);
  Add(3'000, 1'000);
  tKVEVENT* c = Add(5'000, 1'000);
  Add(8'000, 1'000);
  TrackView_SelectEvent(&view, a);
  TrackView_SelectEvent(&view, c);
  EXPECT_EQ(TrackView_JoinSelected(&view), 1);
  EXPECT_EQ(EvAreaTest_Events(track), "1000+5000s 8000+1000 ");
  EXPECT_EQ(Steps(), 1u);
  // One selected event has nothing to join: no step.
  EXPECT_EQ(TrackView_JoinSelected(&view), 0);
  EXPECT_EQ(Steps(), 1u);
  // Deleting selected events leaves the later ones in place, and the locked
  // envelope points under them go too.
  g_kvPrefs.lockEnvelopesToEvents = TRUE;
  g_kvPrefs.envelopeFollowType = 1;
  const tKVENVPOINT points[] = {{0, 0.0f, KVENVCURVE_LINEAR}, {2'000, 0.5f, KVENVCURVE_LINEAR},
                                {8'500, 0.9f, KVENVCURVE_LINEAR}};
  tKVENVELOPE* env = nullptr;
  ASSERT_EQ(Envelope_Create(&env, 0.0f, 1.0f, 0.0f, KVENV_VOLUME, 3, points), S_OK);
  ASSERT_EQ(EnvEdit_AddEnvelope(&track->envelopes, env, -1), S_OK);
  TrackView_DeleteSelectedEvents(&view);
  EXPECT_EQ(EvAreaTest_Events(track), "8000+1000 ");
  EXPECT_TRUE(view.selectedEvents.empty());
  EXPECT_EQ(EnvEdit_FindEnvelope(&track->envelopes, KVENV_VOLUME)->points->count, 2);
  EXPECT_EQ(Steps(), 2u);
  // Ctrl+drag copies by the delta reached; the original stays.
  g_kvPrefs.lockEnvelopesToEvents = FALSE;
  Drag(MK_CONTROL, 85, 125);
  EXPECT_EQ(EvAreaTest_Events(track), "8000+1000s ") << "an outline drag leaves the model alone";
  Mouse(WM_LBUTTONUP, MK_CONTROL, 125);
  EXPECT_EQ(EvAreaTest_Events(track), "8000+1000s 12000+1000 ");
  EXPECT_EQ(Steps(), 3u);
  // Cancelled, it leaves nothing.
  Drag(MK_CONTROL, 85, 200);
  Mouse(KVTV_INPUT_CANCEL, 0, 200);
  EXPECT_EQ(EvAreaTest_Events(track), "8000+1000s 12000+1000 ");
  EXPECT_EQ(Steps(), 3u);
}

TEST_F(EventAreaTest, MovingAListStopsAtZeroKeepingItsSpacing) {
  tKVEVENT* a = Add(3'000, 1'000);
  tKVEVENT* b = Add(9'000, 1'000);
  Add(20'000, 1'000);
  EXPECT_EQ(TrackView_MoveSelectedEvents(&view, {a, b}, -5'000), 1);
  EXPECT_EQ(EvAreaTest_Events(track), "0+1000 6000+1000 20000+1000 ");
  EXPECT_EQ(Steps(), 1u);
  EXPECT_EQ(a->flags & KVEVENTF_DRAGGED, 0u);
  EXPECT_EQ(TrackView_MoveSelectedEvents(&view, {}, 100), 0);
  EXPECT_EQ(Steps(), 1u);
}

// The keyboard nudge moves the selection by a pixel, a grid step or the
// first selected event's length, one undo step each, never before 0; a step
// of nothing leaves no step; during a drag it moves the pointer instead.
TEST_F(EventAreaTest, NudgeMovesTheSelectionByItsUnitOrThePointerDuringADrag) {
  tKVEVENT* a = Add(3'000, 1'000);
  tKVEVENT* b = Add(9'000, 500);
  view.selectedEvents = {a, b};
  view.gridInterval = 480.0;
  const LONGLONG pixel = TrackView_PixelsToTicks(&view, 1);
  ASSERT_GT(pixel, 0);
  struct Case {
    LONGLONG amount;
    int unit;
    LONGLONG moved;
  } const cases[] = {{1, 0, pixel}, {-2, 0, -2 * pixel}, {3, 1, 1'440}, {-1, 3, -1'000}};
  size_t steps = Steps();
  for (const Case& c : cases) {
    const LONGLONG aStart = a->start, bStart = b->start;
    EXPECT_TRUE(TrackView_NudgeSelectedEvents(&view, c.amount, c.unit)) << c.amount << " unit " << c.unit;
    EXPECT_EQ(a->start, aStart + c.moved) << c.amount << " unit " << c.unit;
    EXPECT_EQ(b->start - a->start, bStart - aStart) << "the selection keeps its spacing";
    EXPECT_EQ(Steps(), ++steps);
  }
  // Units without a step, and a stop at 0 that keeps the spacing.
  EXPECT_FALSE(TrackView_NudgeSelectedEvents(&view, 5, 2));
  EXPECT_EQ(Steps(), steps);
  EXPECT_TRUE(TrackView_NudgeSelectedEvents(&view, -100, 3));
  EXPECT_EQ(a->start, 0);
  EXPECT_EQ(b->start, 6'000);
  view.selectedEvents.clear();
  EXPECT_FALSE(TrackView_NudgeSelectedEvents(&view, 1, 0));
  // During a drag the pointer moves, the events stay.
  view.selectedEvents = {a};
  view.dragMode = KVTVDRAG_EMPTY;
  SetCursorPos(200, 150);
  EXPECT_TRUE(TrackView_NudgeSelectedEvents(&view, -1, 0));
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 199);
  EXPECT_EQ(p.y, 150);
  EXPECT_EQ(a->start, 0);
  view.dragMode = 0;
}

TEST_F(EventAreaTest, TrimmingToARangeKeepsOnlyWhatLiesInside) {
  struct Case {
    const char* name;
    bool selectSecond;
    const char* after;
  };
  // Events 1000+2000, 4000+2000, 8000+2000 trimmed to [2000, 5000).
  const Case cases[] = {
      {"every event", false, "2000+1000 4000+1000 "},
      {"the selected event only", true, "1000+2000 4000+1000s 8000+2000 "},
  };
  DWORD steps = 0;
  for (const Case& c : cases) {
    TrackView_DeselectAllEvents(&view);
    Track_DeleteAllEvents(project, track);
    Add(1'000, 2'000);
    tKVEVENT* second = Add(4'000, 2'000);
    Add(8'000, 2'000);
    if (c.selectSecond) TrackView_SelectEvent(&view, second);
    EXPECT_EQ(TrackView_TrimToRange(&view, 2'000, 5'000, 65), 1) << c.name;
    EXPECT_EQ(EvAreaTest_Events(track), c.after) << c.name;
    EXPECT_EQ(Steps(), ++steps) << c.name;
  }
  // Nothing outside the range: no step.
  EXPECT_EQ(TrackView_TrimToRange(&view, 0, 100'000, 65), 0);
  EXPECT_EQ(Steps(), steps);
}

// An undo that puts deleted events back must leave the view listing exactly
// the events that are flagged selected; a list kept from before the undo
// would point at records the undo replaced.
// Runs an undo of the newest step as the program's job thread and GUI would,
// then hands the view the project's changes as the program's update does.
void EvAreaTest_UndoOnce(tKVPROJECT* project, tKVTRACKVIEW* view) {
  project->dirty->store(0);
  tKVUNDOJOB* job = UndoJob_Create(project, KVCMD_EDIT_UNDO, 1);
  ASSERT_NE(job, nullptr);
  HRESULT hr = UndoJob_Run(&job->job, 0);
  while (hr == KVJOB_S_CONTINUE_ON_GUI) {
    job->job.result = hr;
    hr = UndoJob_Run(&job->job, 1);
    if (FAILED(hr)) break;
    hr = UndoJob_Run(&job->job, 0);
  }
  job->job.result = hr;
  UndoJob_Run(&job->job, 1);
  Job_Free(&job->job);
  ASSERT_EQ(hr, S_OK);
  TrackView_OnUpdate(view, 0, project->dirty->load());
}

// After an undo the view must list exactly the events flagged selected; a
// list kept from before the undo points at records the undo replaced.
TEST_F(EventAreaTest, AfterAnUndoTheViewListsExactlyTheEventsFlaggedSelected) {
  auto flagged = [&] {
    std::vector<tKVEVENT*> out;
    for (LONG i = 0; i < track->events->count; ++i)
      if (At(i)->flags & KVEVENTF_SELECTED) out.push_back(At(i));
    return out;
  };
  // A deleted selected event comes back.
  tKVEVENT* a = Add(1'000, 1'000);
  Add(3'000, 1'000);
  TrackView_SelectEvent(&view, a);
  TrackView_DeleteSelectedEvents(&view);
  ASSERT_EQ(track->events->count, 1);
  EXPECT_TRUE(view.selectedEvents.empty());
  EvAreaTest_UndoOnce(project, &view);
  ASSERT_EQ(track->events->count, 2);
  EXPECT_EQ(view.selectedEvents, flagged());

  // A moved selected event goes back to where it was.
  TrackView_DeselectAllEvents(&view);
  TrackView_SelectEvent(&view, At(1));
  Drag(0, 35, 80);
  Mouse(WM_LBUTTONUP, 0, 80);
  ASSERT_EQ(At(1)->start, 7'500);
  EvAreaTest_UndoOnce(project, &view);
  EXPECT_EQ(At(1)->start, 3'000);
  EXPECT_EQ(view.selectedEvents, flagged());
}

}  // namespace
