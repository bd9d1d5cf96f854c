// The chopper's insert into a real project without windows: the whole media
// when nothing is selected, the event always at the main cursor with the
// cursor moving by the arrow (back for backwards), overlapped events cut
// back, moves that insert nothing, one undo step each that undoes and
// redoes; and the musical lengths, a measure being four quarters whatever
// the signature; the range an event would take.
#include <gtest/gtest.h>

#include <string>

#include "docked/chopper.h"
#include "res/commandids.h"
#include "shell/openlist.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tarnk/core/containers/list.h"
#include "tests/support/test_env.h"
#include "tracks/event.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/clipboard.h"
#include "trackview/cliplist.h"
#include "trackview/eventarea.h"
#include "trackview/trackdrop.h"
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

namespace {

// The selection dragged out and dropped on the main view: the one entry
// the drag carries, the event it becomes (one undo step), and that event
// equal to the one Copy and Paste make at the same place.
TEST_F(ChopViewTest, ADragOutDroppedOnTheViewGivesTheEventCopyAndPasteGive) {
  struct CurrentProject {
    tKVPROJECT* was = Project_GetCurrent();
    ~CurrentProject() { Project_SetCurrentRecord(was); }
  } current;
  Project_SetCurrentRecord(project);
  main.paneRecords[0].rect = RECT{0, 0, 400, 100};
  main.paneRecords[0].ops = g_kvTvEventTools[0];
  main.mapWidth = 400;
  main.visibleLength = 400 * 1024;
  main.vExtent = main.mapHeight = 100;
  TrackView_LayoutRows(&main);
  chop.cursor = kChopSecond;
  chop.selection = -kChopSecond / 2;  // dragged leftwards: the same piece
  tKVCHOPINSERT in = In(kChopSecond);
  // Quick fades off, as the preference says for the drop and the copy alike.
  struct QuickFadesOff {
    BOOL was = g_kvPrefs.noQuickfadesOnChopperEvents;
    QuickFadesOff() { g_kvPrefs.noQuickfadesOnChopperEvents = TRUE; }
    ~QuickFadesOff() { g_kvPrefs.noQuickfadesOnChopperEvents = was; }
  } quickFadesOff;
  in.noQuickFades = TRUE;
  tKVLIST* list = ChopView_MakeDragList(in);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(OpenList_Count(list), 1);
  const tKVOPENENTRY* entry = OpenList_At(list, 0);
  EXPECT_EQ(entry->kind, KVOPEN_KIND_CHOPPER);
  EXPECT_EQ(entry->length, kChopTicksPerSecond / 2);
  EXPECT_EQ(entry->start, kChopSecond / 2);
  EXPECT_EQ(entry->target, 0u);
  EXPECT_EQ(std::u16string(entry->path), u"Chopper Selection");

  EXPECT_EQ(TrackView_DropOnView(&main, list, 100, 10, KVTVDROP_OVER), KVTVDROP_ACCEPT);
  const DWORD steps = Steps();
  ASSERT_EQ(TrackView_DropOnView(&main, list, 100, 10, KVTVDROP_DROP), 1);
  OpenList_Destroy(list);
  EXPECT_EQ(Steps(), steps + 1);
  ASSERT_EQ(Count(), 1);
  const tKVEVENT dropped = *At(0);

  ASSERT_EQ(ChopView_CopyInto(in), S_OK);
  tKVCLIPLIST* clip = TrackView_ClipList(&main);
  ASSERT_NE(clip, nullptr);
  const LONGLONG at = dropped.start + 10 * kChopTicksPerSecond;
  LONGLONG end = 0;
  BOOL changed = FALSE;
  Undo_Begin(project, KVCHOPPER_UNDO_INSERT, u"Paste");
  ASSERT_EQ(TrackView_PlaceClipList(&main, clip, at, &end, 0, KVCLIP_EVENTS, FALSE, &changed), S_OK);
  Undo_End(project, 0);
  TrackView_FreeClipList(&main);
  ASSERT_EQ(Count(), 2);
  const tKVEVENT* pasted = At(1);
  EXPECT_EQ(pasted->length, dropped.length);
  EXPECT_EQ(pasted->mediaOffset, dropped.mediaOffset);
  EXPECT_EQ(pasted->flags & KVEVENTF_NOEDGEFADES, dropped.flags & KVEVENTF_NOEDGEFADES);
  EXPECT_TRUE(dropped.flags & KVEVENTF_NOEDGEFADES);
  EXPECT_EQ(pasted->fade.inCurve, dropped.fade.inCurve);
  EXPECT_EQ(pasted->fade.outCurve, dropped.fade.outCurve);

  // Nothing selected: nothing to drag.
  chop.selection = 0;
  EXPECT_EQ(ChopView_MakeDragList(in), nullptr);
}

// On a one-shot track, whose events keep their length as time, the piece
// keeps its own time across a tempo change: the insert, Copy and Paste and
// the drag-out each make the same event, covering the ticks that time takes.
TEST_F(ChopViewTest, OnAOneShotTrackEveryWayGivesThePieceItsOwnTime) {
  struct CurrentProject {
    tKVPROJECT* was = Project_GetCurrent();
    ~CurrentProject() { Project_SetCurrentRecord(was); }
  } current;
  Project_SetCurrentRecord(project);
  track->type = KVTRACKTYPE_ONESHOT;
  // 120 BPM, then 150 BPM from the second quarter.
  KvTarn_TempoMap* map = Project_GetTempoMap(project);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(TempoMapSetEvent(map, 0, 500'000, 0, KVTEMPO_TIMESIG(4, 4)), S_OK);
  ASSERT_EQ(TempoMapSetEvent(map, 24'576, 400'000, 0, 0), S_OK);
  main.paneRecords[0].rect = RECT{0, 0, 400, 100};
  main.paneRecords[0].ops = g_kvTvEventTools[0];
  main.mapWidth = 400;
  main.visibleLength = 400 * 1024;
  main.vExtent = main.mapHeight = 100;
  main.projectEnd = 1'000'000;
  TrackView_LayoutRows(&main);
  chop.cursor = kChopSecond;
  chop.selection = kChopSecond;
  tKVCHOPINSERT in = In(kChopSecond);

  // Inserted at 0: half a second at 120, then half a second at 150 BPM.
  constexpr LONGLONG kCovered = 24'576 + 30'720;
  main.cursor = 0;
  ChopView_InsertInto(in, TRUE, FALSE, FALSE);
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(At(0)->length, kChopSecond);
  EXPECT_EQ(Event_GetLength(At(0)), kCovered);
  EXPECT_EQ(At(0)->mediaOffset, kChopSecond);

  // Copied, pasted at a later bar.
  const LONGLONG pasteAt = 4 * 98'304;
  ASSERT_EQ(ChopView_CopyInto(in), S_OK);
  LONGLONG end = 0;
  BOOL changed = FALSE;
  Undo_Begin(project, KVCHOPPER_UNDO_INSERT, u"Paste");
  ASSERT_EQ(TrackView_PlaceClipList(&main, TrackView_ClipList(&main), pasteAt, &end, 0, KVCLIP_EVENTS, FALSE, &changed),
            S_OK);
  Undo_End(project, 0);
  TrackView_FreeClipList(&main);
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(At(1)->start, pasteAt);
  EXPECT_EQ(At(1)->length, kChopSecond);

  // Dragged out onto the track between them, where 150 BPM holds.
  tKVLIST* list = ChopView_MakeDragList(in);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(OpenList_At(list, 0)->length, kChopSecond);
  ASSERT_EQ(TrackView_DropOnView(&main, list, 100, 10, KVTVDROP_DROP), 1);
  OpenList_Destroy(list);
  ASSERT_EQ(Count(), 3);
  const tKVEVENT* dropped = At(1);
  EXPECT_GE(dropped->start, kCovered);
  EXPECT_LT(dropped->start + 61'440, pasteAt);
  EXPECT_EQ(dropped->length, kChopSecond);
  EXPECT_EQ(Event_GetLength(dropped), 61'440);
  EXPECT_EQ(dropped->mediaOffset, kChopSecond);
}

}  // namespace

namespace {

TEST(ChopArrow, EachPartDragsWithinTheMediaAndAShrunkArrowTurnsRound) {
  constexpr LONGLONG kEnd = 1000, kHalfGrid = 10;
  struct Case {
    int part;
    LONGLONG start, length, delta;
    tKVCHOPARROW after;
  };
  const Case cases[] = {
      // The tail moves the start and keeps the end.
      {KVCHOPARROW_TAIL, 100, 200, -50, {KVCHOPARROW_TAIL, 50, 250}},
      {KVCHOPARROW_TAIL, 100, 200, -500, {KVCHOPARROW_TAIL, 0, 300}},
      {KVCHOPARROW_TAIL, 100, 200, 150, {KVCHOPARROW_TAIL, 250, 50}},
      {KVCHOPARROW_TAIL, 100, 200, 205, {KVCHOPARROW_TAIL, 300, 0}},      // within half a grid: held at nothing
      {KVCHOPARROW_TAIL, 100, 200, 260, {KVCHOPARROW_HEAD, 300, 60}},     // pulled on: now the head
      {KVCHOPARROW_TAIL, 900, 50, 200, {KVCHOPARROW_HEAD, 950, 50}},      // and no further than the media
      // The head moves the end.
      {KVCHOPARROW_HEAD, 100, 200, 100, {KVCHOPARROW_HEAD, 100, 300}},
      {KVCHOPARROW_HEAD, 100, 200, 900, {KVCHOPARROW_HEAD, 100, 900}},
      {KVCHOPARROW_HEAD, 100, 200, -195, {KVCHOPARROW_HEAD, 100, 5}},
      {KVCHOPARROW_HEAD, 100, 200, -205, {KVCHOPARROW_HEAD, 100, 0}},
      {KVCHOPARROW_HEAD, 100, 200, -250, {KVCHOPARROW_TAIL, 50, 50}},
      {KVCHOPARROW_HEAD, 100, 200, -900, {KVCHOPARROW_TAIL, 0, 100}},
      // The body moves both, its length kept.
      {KVCHOPARROW_BODY, 100, 200, 50, {KVCHOPARROW_BODY, 150, 200}},
      {KVCHOPARROW_BODY, 100, 200, 900, {KVCHOPARROW_BODY, 800, 200}},
      {KVCHOPARROW_BODY, 100, 200, -500, {KVCHOPARROW_BODY, 0, 200}},
  };
  for (const Case& c : cases) {
    const tKVCHOPARROW got = ChopArrow_DragBy(tKVCHOPARROW{c.part, c.start, c.length}, c.delta, kEnd, kHalfGrid);
    EXPECT_EQ(got.part, c.after.part) << c.part << " by " << c.delta;
    EXPECT_EQ(got.start, c.after.start) << c.part << " by " << c.delta;
    EXPECT_EQ(got.length, c.after.length) << c.part << " by " << c.delta;
  }
}

TEST(ChopArrow, TheEndsAreHeldWithinSixPixelsAndTheHeadComesFirst) {
  tKVTRACKVIEW view{};
  TrackView_InitData(&view, nullptr);
  view.paneRecords[0].rect = RECT{0, 0, 1000, 100};
  view.mapWidth = 1000;
  view.visibleStart = 0;
  view.visibleLength = 1000;  // one unit a pixel
  view.cursor = 200;
  view.selection = 300;  // without a Chopper window the arrow is the selection
  struct Case {
    int x;
    DWORD part;
  };
  const Case cases[] = {{193, 0}, {194, KVCHOPARROW_TAIL}, {206, KVCHOPARROW_TAIL}, {207, KVCHOPARROW_BODY},
                        {350, KVCHOPARROW_BODY}, {494, KVCHOPARROW_HEAD}, {506, KVCHOPARROW_HEAD}, {507, 0}};
  for (const Case& c : cases) EXPECT_EQ(ChopArrow_HitTest(&view, c.x), c.part) << c.x;
  // So short that both ends are near: the head is taken, so it can grow.
  view.selection = 4;
  EXPECT_EQ(ChopArrow_HitTest(&view, 202), static_cast<DWORD>(KVCHOPARROW_HEAD));
}

}  // namespace
