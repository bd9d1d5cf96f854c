// The event drag primitives over a real project with an undo journal: an
// offset drag without room opens no step, a move stopped at its limit keeps
// the dragged events' spacing, and the small queries of an event hit.
#include <gtest/gtest.h>

#include <string>

#include "project/project.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tests/support/test_env.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "trackview/trackview.h"
#include "tarnk/engine/tempoticks.h"

namespace {

struct TrackViewEventDragTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
  tarn_test::TempDir dir;

  void SetUp() override {
    ProjPrefs_Reset();
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.editTrack = track;
  }
  void TearDown() override { Project_Destroy(project, 0); }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  tKVEVENT* Add(LONGLONG start, LONGLONG length) {
    tKVEVENT* e = nullptr;
    EXPECT_EQ(Event_CreateSimple(&e, project, track, start, length), S_OK);
    return e;
  }
};

TEST_F(TrackViewEventDragTest, AnOffsetDragWithoutRoomEitherWayDoesNotStartAndLeavesNoStep) {
  // A one-shot whose media is exactly as long as the event: nothing to slide.
  track->type = KVTRACKTYPE_ONESHOT;
  track->mediaLength = 10'000'000;               // one second in 100 ns
  view.editEvent = Add(0, 2 * KVTEMPO_TICKSPERQUARTER);  // one second at 120 BPM
  EXPECT_EQ(TrackView_BeginOffsetDrag(&view), 0);
  EXPECT_EQ(Steps(), 0u);
  // Twice as much media: the offset may grow by the second left, never go below 0.
  track->mediaLength = 20'000'000;
  EXPECT_EQ(TrackView_BeginOffsetDrag(&view), 1);
  EXPECT_EQ(view.dragMin, -2LL * KVTEMPO_TICKSPERQUARTER);
  EXPECT_EQ(view.dragMax, 0);
  TrackView_EndEventDrag(&view, TRUE);
  EXPECT_EQ(Steps(), 0u);
  // A loop repeats its media: room both ways.
  track->type = KVTRACKTYPE_LOOP;
  EXPECT_EQ(TrackView_BeginOffsetDrag(&view), 1);
  EXPECT_LT(view.dragMin, 0);
  EXPECT_GT(view.dragMax, 0);
  TrackView_EndEventDrag(&view, TRUE);
  EXPECT_EQ(Steps(), 0u);
  // No event under edit: nothing starts.
  view.editEvent = nullptr;
  EXPECT_EQ(TrackView_BeginOffsetDrag(&view), 0);
}

TEST_F(TrackViewEventDragTest, AMoveStoppedAtItsLimitKeepsTheSpacingAndIsOneStep) {
  tKVEVENT* a = Add(10'000, 5'000);
  tKVEVENT* b = Add(30'000, 5'000);
  view.dragSet = {a, b};
  view.dragMin = -10'000;  // the earliest event reaches the project start
  view.dragMax = 1'000'000;
  ASSERT_EQ(Undo_Begin(project, 4, nullptr), S_OK);
  Undo_RecordEvent(project, a, kUndoKindEvent, 0);
  Undo_RecordEvent(project, b, kUndoKindEvent, 0);
  EXPECT_EQ(TrackView_MoveDraggedEvents(&view, -50'000, TRUE), -10'000);
  EXPECT_EQ(a->start, 0);
  EXPECT_EQ(b->start, 20'000);
  EXPECT_EQ(TrackView_MoveDraggedEvents(&view, 2'500, TRUE), 2'500);
  EXPECT_EQ(a->start, 12'500);
  EXPECT_EQ(b->start, 32'500);
  TrackView_EndEventDrag(&view, FALSE);
  EXPECT_EQ(Steps(), 1u);
}

TEST_F(TrackViewEventDragTest, DeselectionTooltipAndEdgeKinds) {
  tKVEVENT* e = Add(0, 1'000);
  e->flags |= KVEVENTF_SELECTED;
  e->markerOffset = KVTEMPO_TICKSPERQUARTER;
  view.selectedEvents = {e, e + 0};
  TrackView_DeselectEvent(&view, e);
  EXPECT_TRUE(view.selectedEvents.empty());
  EXPECT_EQ(e->flags & KVEVENTF_SELECTED, 0u);

  EXPECT_EQ(TrackView_EventTooltip(&view, e, 0, 0, 7), 1);
  EXPECT_EQ(std::u16string(view.tipText).rfind(u"Snap offset:", 0), 0u);
  EXPECT_EQ(TrackView_EventTooltip(&view, e, 0, 0, 2), 0);

  const DWORD flags[] = {1, 2, 4, 7, 768, 0x12, 0x21, 0x14, 0x18, 0x10};
  const int kinds[] = {2, 1, 3, 3, 3, 1, 2, 3, 4, 0};
  for (size_t i = 0; i < std::size(flags); ++i) EXPECT_EQ(TrackView_EdgeKind(flags[i]), kinds[i]) << flags[i];
}

}  // namespace
