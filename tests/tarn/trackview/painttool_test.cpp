// Paint and Erase over a real project without a window: a painted loop
// event starts on the grid in phase with the loop, grows right, moves its
// start left without moving the content and stops at a neighbour; erasing
// cuts the swept range or, with Ctrl, takes whole events; each drag is one
// undo step and Escape rolls it back.
#include <gtest/gtest.h>

#include "project/project.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tests/support/test_env.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"
#include "trackview/timebars.h"

namespace {

BOOL PaintToolTest_Snapping(DWORD* mode) {
  *mode = KVSNAP_GRID;
  return TRUE;
}
const tKVTVSERVICES kPaintToolServices = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, PaintToolTest_Snapping};

// A loop track of 4 beats in rows 0..40 of a 400-pixel area; 100 ticks a
// pixel and a grid line every 1,000 ticks.
struct PaintToolTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
  tarn_test::TempDir dir;
  LONGLONG loop = 0;

  void SetUp() override {
    ProjPrefs_Reset();
    TrackView_SetServices(&kPaintToolServices);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
    Track_SetFlags(track, 0, KVTRACKF_MINIMIZED);
    track->height = 40;
    track->type = KVTRACKTYPE_LOOP;
    track->loop.info.beats = 4;
    loop = Track_GetLengthTicks(track);
    track->mediaLength = Track_TicksToMediaTime(track, loop);
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.paneRecords[0].rect = RECT{0, 0, 400, 100};
    view.paneRecords[0].ops = g_kvTvEventTools[1];
    view.tool = 1;
    view.mapWidth = 400;
    view.visibleLength = 40'000;
    view.vExtent = view.mapHeight = 100;
    view.projectEnd = 1'000'000;
    view.gridInterval = 1'000;
    view.dragThresholdX = view.dragThresholdY = 2;
    TrackView_LayoutRows(&view);
  }
  void TearDown() override {
    TrackView_SetServices(nullptr);
    Project_Destroy(project, 0);
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  LONG Count() { return track->events->count; }
  tKVEVENT* At(LONG i) { return static_cast<tKVEVENT**>(track->events->items)[i]; }
  tKVEVENT* Add(LONGLONG start, LONGLONG length) {
    tKVEVENT* e = nullptr;
    EXPECT_EQ(Event_CreateSimple(&e, project, track, start, length), S_OK);
    return e;
  }
  void Input(int tool, UINT code, WPARAM keys, int x, int y = 20) {
    const tKVTVPANEOPS* ops = g_kvTvEventTools[tool];
    ops->input(&view, &view.paneRecords[0], code, keys, MAKELPARAM(x, y));
  }
  // The content's phase: the media position at the event's start, in ticks of the loop.
  LONGLONG Phase(const tKVEVENT* e) { return Track_MediaTimeToTicks(track, e->mediaOffset) % loop; }
};

TEST_F(PaintToolTest, PaintedLoopEventStaysInPhaseGrowsAndStopsAtANeighbour) {
  ASSERT_GT(loop, 1'000);
  EXPECT_EQ(TrackView_PaintSnap(&view, 15'300, FALSE), 15'000);
  EXPECT_EQ(TrackView_PaintSnap(&view, 15'300, TRUE), 16'000);
  EXPECT_EQ(TrackView_PaintSnap(&view, 15'000, TRUE), 16'000);
  EXPECT_EQ(TrackView_PaintSnap(&view, 300, FALSE), 0);
  const DWORD before = Steps();
  Input(1, WM_LBUTTONDOWN, MK_LBUTTON, 153);
  ASSERT_EQ(Count(), 1);
  tKVEVENT* e = At(0);
  EXPECT_EQ(e->start, 15'000);
  EXPECT_EQ(Event_GetLength(e), 1'000) << "one grid interval";
  EXPECT_EQ(Phase(e), 15'000 % loop);
  Input(1, WM_MOUSEMOVE, MK_LBUTTON, 183);
  EXPECT_EQ(Event_GetEnd(e), 18'000);
  Input(1, WM_MOUSEMOVE, MK_LBUTTON, 123);
  EXPECT_EQ(e->start, 12'000);
  EXPECT_EQ(Event_GetEnd(e), 18'000);
  EXPECT_EQ(Phase(e), 12'000 % loop) << "the content does not move in time";
  Input(1, WM_LBUTTONUP, 0, 123);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(view.dragMode, 0);
  // Painting into a neighbour stops at it and carries on in it.
  tKVEVENT* n = Add(25'000, 2'000);
  Input(1, WM_LBUTTONDOWN, MK_LBUTTON, 175);
  Input(1, WM_MOUSEMOVE, MK_LBUTTON, 300);
  EXPECT_EQ(Count(), 2) << "the event under the press continues";
  EXPECT_EQ(Event_GetEnd(e), 25'000);
  EXPECT_EQ(Event_GetEnd(n), 30'000);
  // Escape takes the whole drag back (the track's events are restored anew).
  Input(1, KVTV_INPUT_CANCEL, 0, 300);
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(Event_GetEnd(At(0)), 18'000);
  EXPECT_EQ(Event_GetEnd(At(1)), 27'000);
  EXPECT_EQ(Steps(), before + 1);
}

TEST_F(PaintToolTest, EraseCutsTheSweptRangeAndCtrlTakesWholeEvents) {
  Add(10'000, 4'000);
  Add(20'000, 4'000);
  const DWORD before = Steps();
  // Erase tool, left button: x 111..119 snaps to [11000, 12000].
  Input(2, WM_LBUTTONDOWN, MK_LBUTTON, 113);
  Input(2, WM_MOUSEMOVE, MK_LBUTTON, 116);
  Input(2, WM_LBUTTONUP, 0, 116);
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(Event_GetEnd(At(0)), 11'000);
  EXPECT_EQ(At(1)->start, 12'000);
  EXPECT_EQ(Steps(), before + 1);
  // Ctrl: a pixel of the last event takes it all.
  Input(2, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 235);
  Input(2, WM_LBUTTONUP, MK_CONTROL, 235);
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(Event_GetEnd(At(1)), 14'000);
  // The Paint tool's right button erases too; Escape rolls back.
  Input(1, WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, 105);
  EXPECT_EQ(Count(), 1);
  Input(1, KVTV_INPUT_CANCEL, 0, 105);
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(Steps(), before + 2);
}

}  // namespace
