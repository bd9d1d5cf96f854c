// The chopper's insert into a real project without windows: the whole media
// when nothing is selected, the event always at the main cursor with the
// cursor moving by the arrow (back for backwards), overlapped events cut
// back, moves that insert nothing, one undo step each that undoes and
// redoes; and the musical lengths, a measure being four quarters whatever
// the signature; the range an event would take.
#include <gtest/gtest.h>

#include "docked/chopper.h"
#include "res/commandids.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tarnk/core/containers/list.h"
#include "tests/support/test_env.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/clipboard.h"
#include "trackview/cliplist.h"
#include "trackview/trackview.h"

namespace {

// 120 BPM: one second is two quarters, 49,152 ticks.
constexpr double kChopTempo = 120.0;
constexpr LONGLONG kChopSecond = 10'000'000;
constexpr LONGLONG kChopTicksPerSecond = 49'152;

struct ChopViewTest : ::testing::Test {
  tarn_test::TempDir dir;
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
  tKVTRACKVIEW main{};
  tKVTRACKVIEW chop{};

  void SetUp() override {
    ProjPrefs_Reset();
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"Drums"), S_OK);
    // Four seconds of media that is not loaded: the view shows its length.
    track->mediaLength = 4 * kChopSecond;
    TrackView_InitData(&main, nullptr);
    main.project = project;
    main.projectEnd = 10 * kChopTicksPerSecond;
    TrackView_InitData(&chop, nullptr);
    chop.absoluteTempo = kChopTempo;
    chop.tool = 5;  // the chopper's event area keeps its time selection
    chop.projectEnd = track->mediaLength;
  }
  void TearDown() override { Project_Destroy(project, 0); }

  tKVCHOPINSERT In(LONGLONG arrow, BOOL linked = FALSE) {
    return tKVCHOPINSERT{&chop, track, arrow, linked, &main, FALSE};
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  LONG Count() { return track->events ? track->events->count : 0; }
  tKVEVENT* At(LONG i) { return static_cast<tKVEVENT**>(track->events->items)[i]; }
};

TEST_F(ChopViewTest, AnEmptySelectionInsertsTheWholeMediaAndAdvancesByIt) {
  main.cursor = 1000;
  const DWORD before = Steps();
  EXPECT_EQ(ChopView_InsertInto(In(kChopSecond), TRUE, FALSE, FALSE), 1000 + 4 * kChopTicksPerSecond);
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(At(0)->start, 1000);
  EXPECT_EQ(At(0)->length, 4 * kChopTicksPerSecond);
  EXPECT_EQ(At(0)->mediaOffset, 0);
  EXPECT_EQ(main.cursor, 1000 + 4 * kChopTicksPerSecond);
  EXPECT_EQ(main.selection, 0);
  EXPECT_EQ(Steps(), before + 1);
  // The cursor beyond the timeline's end made it longer.
  EXPECT_GE(main.projectEnd, main.cursor);
}

TEST_F(ChopViewTest, TheEventStartsAtTheCursorAndTheArrowSetsTheStep) {
  // One second selected from 1 s; the arrow half a second.
  chop.cursor = kChopSecond;
  chop.selection = kChopSecond;
  main.cursor = 200'000;
  struct Case {
    BOOL backwards, linked;
    LONGLONG next;
  };
  const Case cases[] = {
      {FALSE, FALSE, 200'000 + kChopTicksPerSecond / 2},
      {TRUE, FALSE, 200'000 - kChopTicksPerSecond / 2},
      {FALSE, TRUE, 200'000 + kChopTicksPerSecond},  // linked: the selection is the arrow
  };
  for (const Case& c : cases) {
    main.cursor = 200'000;
    EXPECT_EQ(ChopView_InsertInto(In(kChopSecond / 2, c.linked), TRUE, c.backwards, FALSE), c.next)
        << c.backwards << c.linked;
    ASSERT_GE(Count(), 1);
    // The latest insert replaced the earlier ones at the same place.
    ASSERT_EQ(Count(), 1);
    EXPECT_EQ(At(0)->start, 200'000);
    EXPECT_EQ(At(0)->length, kChopTicksPerSecond);
    EXPECT_EQ(At(0)->mediaOffset, kChopSecond);
    EXPECT_EQ(main.cursor, c.next);
  }
}

TEST_F(ChopViewTest, AnInsertCutsBackWhatItOverlapsAndMovesInsertNothing) {
  tKVEVENT* before = nullptr;
  ASSERT_EQ(Event_CreateSimple(&before, project, track, 0, 100'000), S_OK);
  chop.cursor = 0;
  chop.selection = kChopSecond / 2;  // 24,576 ticks, inside the event
  main.cursor = 60'000;
  ChopView_InsertInto(In(kChopSecond), TRUE, FALSE, FALSE);
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(At(0)->start, 0);
  EXPECT_EQ(At(0)->length, 60'000);
  EXPECT_EQ(At(1)->start, 60'000);
  EXPECT_EQ(At(1)->length, kChopTicksPerSecond / 2);
  EXPECT_EQ(At(2)->start, 60'000 + kChopTicksPerSecond / 2);
  EXPECT_EQ(At(2)->start + At(2)->length, 100'000);
  // The cursor moves without an insert, and a selection of no ticks does nothing.
  const DWORD steps = Steps();
  main.cursor = 0;
  EXPECT_EQ(ChopView_InsertInto(In(kChopSecond), FALSE, FALSE, FALSE), kChopTicksPerSecond);
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(Steps(), steps);
  track->mediaLength = 0;
  chop.selection = 0;
  EXPECT_EQ(ChopView_InsertInto(In(kChopSecond), TRUE, FALSE, FALSE), -1);
  EXPECT_EQ(Count(), 3);
}

TEST_F(ChopViewTest, AnInsertIsOneStepThatUndoesAndRedoes) {
  chop.cursor = kChopSecond;
  chop.selection = -kChopSecond / 2;  // selected backwards: from 0.5 s
  main.cursor = 5000;
  ChopView_InsertInto(In(kChopSecond), TRUE, FALSE, FALSE);
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(At(0)->mediaOffset, kChopSecond / 2);
  tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  EXPECT_EQ(Count(), 0);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->redo, &j->undo, nullptr), S_OK);
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(At(0)->start, 5000);
  EXPECT_EQ(At(0)->length, kChopTicksPerSecond / 2);
}

TEST_F(ChopViewTest, CopyPastedGivesTheEventAnInsertMakes) {
  chop.cursor = kChopSecond;
  chop.selection = kChopSecond / 2;
  main.cursor = 2000;
  tKVCHOPINSERT in = In(kChopSecond);
  in.noQuickFades = TRUE;
  ChopView_InsertInto(in, TRUE, FALSE, FALSE);
  ASSERT_EQ(Count(), 1);
  ASSERT_EQ(ChopView_CopyInto(in), S_OK);
  tKVCLIPLIST* list = TrackView_ClipList(&main);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->items.size(), 1u);
  LONGLONG end = 0;
  BOOL changed = FALSE;
  const LONGLONG at = 10 * kChopTicksPerSecond;
  // Placed in a step of its own, as a paste does.
  Undo_Begin(project, KVCHOPPER_UNDO_INSERT, u"Paste");
  ASSERT_EQ(TrackView_PlaceClipList(&main, list, at, &end, 0, KVCLIP_EVENTS, FALSE, &changed), S_OK);
  Undo_End(project, 0);
  EXPECT_TRUE(changed);
  ASSERT_EQ(Count(), 2);
  const tKVEVENT* inserted = At(0);
  const tKVEVENT* pasted = At(1);
  EXPECT_EQ(pasted->start, at);
  EXPECT_EQ(end, at + inserted->length);
  EXPECT_EQ(pasted->length, inserted->length);
  EXPECT_EQ(pasted->mediaOffset, inserted->mediaOffset);
  EXPECT_EQ(pasted->flags & KVEVENTF_NOEDGEFADES, inserted->flags & KVEVENTF_NOEDGEFADES);
  EXPECT_EQ(pasted->pitch, inserted->pitch);
  EXPECT_EQ(pasted->fade.gain, inserted->fade.gain);
  EXPECT_EQ(pasted->fade.inCurve, inserted->fade.inCurve);
  EXPECT_EQ(pasted->fade.outCurve, inserted->fade.outCurve);
  // Nothing selected: nothing copied, the list kept.
  chop.selection = 0;
  EXPECT_EQ(ChopView_CopyInto(in), S_FALSE);
  EXPECT_EQ(list->items.size(), 1u);
  TrackView_FreeClipList(&main);
}

TEST_F(ChopViewTest, MusicalLengthsAreAtTheViewTempoAndAMeasureIsFourQuarters) {
  const LONGLONG expected[KVCHOPPER_LENGTHS] = {98304, 49152, 24576, 16384, 12288, 8192,
                                               6144,  4096,  3072,  2048,  1536,  1024};
  for (int i = 0; i < KVCHOPPER_LENGTHS; ++i) EXPECT_EQ(ChopView_MusicalLength(i), expected[i]) << i;
  EXPECT_EQ(ChopView_MusicalLength(12), 0);
  // In 3/4 a measure command still selects four quarters: two seconds at 120.
  chop.posFormat.beatsPerMeasure = 3;
  chop.cursor = kChopSecond / 4;
  ChopView_OnCommand(&chop, KVTV_PANE_EVENTS, KVCMD_CHOPPER_SELECTION_LENGTH_MEASURE, 0);
  EXPECT_EQ(chop.cursor, kChopSecond / 4);
  EXPECT_EQ(chop.selection, 2 * kChopSecond);
  ChopView_OnCommand(&chop, KVTV_PANE_EVENTS, KVCMD_CHOPPER_SELECTION_LENGTH_EIGHTH_NOTE, 0);
  EXPECT_EQ(chop.selection, kChopSecond / 4);
}

TEST_F(ChopViewTest, TheRangeOfAnEventFollowsTheTrackKind) {
  chop.cursor = 3 * kChopSecond;
  chop.selection = kChopSecond;
  LONGLONG ticks = 0, start = 0, length = 0, offset = 0;
  ASSERT_TRUE(ChopView_RangeOf(&chop, track, FALSE, &ticks, &start, &length, &offset));
  EXPECT_EQ(ticks, kChopTicksPerSecond);
  EXPECT_EQ(start, 3 * kChopSecond);
  EXPECT_EQ(offset, 3 * kChopSecond);
  // An empty selection is nothing, or the whole media when asked.
  chop.selection = 0;
  ASSERT_TRUE(ChopView_RangeOf(&chop, track, FALSE, &ticks, &start, &length, &offset));
  EXPECT_EQ(length, 0);
  ASSERT_TRUE(ChopView_RangeOf(&chop, track, TRUE, &ticks, &start, &length, &offset));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(length, 4 * kChopSecond);
  // Without a chopper view or track there is no range.
  EXPECT_FALSE(ChopView_RangeOf(nullptr, track, FALSE, &ticks, &start, &length, &offset));
}

}  // namespace
