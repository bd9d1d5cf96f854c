// The General page's edits on a real project with an undo journal: typed
// pitch texts clamped and rounded to thousandths, a run of pitch changes to
// one track kept as one undo step (never joined across another edit or
// another track), the page-refresh guard, and the loop's frame count and
// the keep-pitch test.
#include <gtest/gtest.h>

#include "docked/trackprops/trackprops.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tarnk/core/containers/list.h"
#include "tests/support/test_env.h"
#include "tracks/loopinfo.h"
#include "tracks/track.h"

namespace {

TEST(TrackPropsPitchText, TypedTextsBecomeThousandthsWithinTwentyFourSemitones) {
  struct Case {
    const char16_t* text;
    LONG thousandths;
  } const cases[] = {
      {u"12", 12000},    {u"30", 24000},   {u"-30", -24000}, {u"24", 24000},  {u"-0.0004", 0},
      {u"0.0005", 1},    {u"-0.0005", -1}, {u"1.2345", 1235}, {u"-7.25", -7250}, {u"", 0},
      {u"abc", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TrackProps_PitchFromText(c.text), c.thousandths) << std::u16string(c.text).size();
}

struct TrackPropsGeneralTest : ::testing::Test {
  tarn_test::TempDir dir;
  tKVPROJECT* project = nullptr;
  tKVPROJECT* previous = nullptr;
  tKVTRACK* tracks[2] = {};

  void SetUp() override {
    ProjPrefs_Reset();
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    previous = Project_GetCurrent();
    Project_SetCurrentRecord(project);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    for (tKVTRACK*& t : tracks) {
      ASSERT_EQ(Track_Create(project, &t, KVSTREAM_AUDIO), S_OK);
      ASSERT_EQ(Track_Setup(project, t, FALSE), S_OK);
      KvList_InsertPtr(project->tracks, -1, t);
      Track_AssignId(project, t);
    }
    Undo_PageRefreshGuard() = FALSE;
  }
  void TearDown() override {
    Undo_PageRefreshGuard() = FALSE;
    Project_SetCurrentRecord(previous);
    Project_Destroy(project, 0);
    ProjPrefs_Reset();
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
};

TEST_F(TrackPropsGeneralTest, ARunOfPitchChangesToOneTrackIsOneStepAndAnotherEditOrTrackStartsANewOne) {
  tKVTRACK* a = tracks[0];
  tKVTRACK* b = tracks[1];
  // Two spinner clicks: one step.
  EXPECT_EQ(TrackProps_SetPitchShift(a, 1000), S_OK);
  EXPECT_EQ(TrackProps_SetPitchShift(a, 2000), S_OK);
  EXPECT_FLOAT_EQ(a->pitch, 2.0f);
  EXPECT_EQ(Steps(), 1u);
  // The same value again changes nothing and takes no step.
  EXPECT_EQ(TrackProps_SetPitchShift(a, 2000), S_FALSE);
  EXPECT_EQ(Steps(), 1u);
  // Another track's pitch is a step of its own: the first step holds only
  // the first track's header.
  EXPECT_EQ(TrackProps_SetPitchShift(b, 5000), S_OK);
  EXPECT_EQ(Steps(), 2u);
  // Another kind of edit in between: the next pitch change begins anew.
  EXPECT_EQ(TrackProps_SetStretchMode(nullptr, b, 7), S_OK);
  EXPECT_EQ(b->mixer.stretchMode, 7u);
  EXPECT_EQ(Steps(), 3u);
  EXPECT_EQ(TrackProps_SetPitchShift(b, 6000), S_OK);
  EXPECT_EQ(Steps(), 4u);
  // Out-of-range values are held to 24 semitones.
  EXPECT_EQ(TrackProps_SetPitchShift(b, 99000), S_OK);
  EXPECT_FLOAT_EQ(b->pitch, 24.0f);
  EXPECT_EQ(Steps(), 4u);
}

TEST_F(TrackPropsGeneralTest, WhileAnUndoRunsPageEditsChangeNothing) {
  const DWORD mode = tracks[0]->mixer.stretchMode;
  Undo_PageRefreshGuard() = TRUE;
  EXPECT_EQ(TrackProps_SetPitchShift(tracks[0], 3000), S_FALSE);
  EXPECT_EQ(TrackProps_SetPreservePitch(nullptr, tracks[0], TRUE), S_FALSE);
  EXPECT_EQ(TrackProps_SetStretchMode(nullptr, tracks[0], static_cast<int>(mode) + 1), S_FALSE);
  EXPECT_FLOAT_EQ(tracks[0]->pitch, 0.0f);
  EXPECT_FALSE(tracks[0]->flags & KVTRACKF_KEEPPITCH);
  EXPECT_EQ(tracks[0]->mixer.stretchMode, mode);
  EXPECT_EQ(Steps(), 0u);
  Undo_PageRefreshGuard() = FALSE;
  EXPECT_EQ(TrackProps_SetPreservePitch(nullptr, tracks[0], TRUE), S_OK);
  EXPECT_TRUE(tracks[0]->flags & KVTRACKF_KEEPPITCH);
  EXPECT_EQ(Steps(), 1u);
}

TEST(TrackPropsBeats, ALoopsBeatsKeepItsTempoWithinFortyToThreeHundred) {
  struct Case {
    LONGLONG length;  // 100 ns
    LONG lower, upper;
  } const cases[] = {
      {40000000, 1, 21},      // 4 s: trunc(40/15 - 1) = 1, trunc(300/15 + 1) = 21
      {600000000, 39, 301},   // a minute
      {1000000, 1, 1},        // 0.1 s
      {0, 1, 1},
  };
  for (const Case& c : cases) {
    LONG lower = 0, upper = 0;
    TrackProps_BeatsRange(c.length, &lower, &upper);
    EXPECT_EQ(lower, c.lower) << c.length;
    EXPECT_EQ(upper, c.upper) << c.length;
  }
}

TEST_F(TrackPropsGeneralTest, StretchEditsLimitBeatsCoalesceSensitivityAndSkipAnUnchangedRootNote) {
  tKVTRACK* t = tracks[0];
  t->type = KVTRACKTYPE_LOOP;
  t->mediaLength = 40000000;
  t->loop.info.beats = 8;
  // Typing 50 stores the upper limit, 21.
  EXPECT_EQ(TrackProps_SetBeats(nullptr, t, 50), S_OK);
  EXPECT_EQ(t->loop.info.beats, 21u);
  EXPECT_EQ(Steps(), 1u);
  // Three sensitivity clicks: one step; a method change then: a new one.
  const DWORD before = Steps();
  for (LONG v : {51, 52, 53}) EXPECT_EQ(TrackProps_SetStretchParam(nullptr, t, KVTPS_KIND_SENSITIVITY, v), S_OK);
  EXPECT_EQ(t->loop.stretch2.sensitivity, 53u);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(TrackProps_SetStretchParam(nullptr, t, KVTPS_KIND_METHOD, 3), S_OK);
  EXPECT_EQ(t->loop.stretch2.method, 3);
  EXPECT_EQ(Steps(), before + 2);
  // Root notes: "Don't transpose" on a clear flag does nothing; a note is a
  // step; the same note again does nothing; back to none is a step.
  t->loop.info.flags &= ~KVLOOPINFO_ROOTSET;
  EXPECT_EQ(TrackProps_SetRootNote(nullptr, t, 0), S_FALSE);
  EXPECT_EQ(Steps(), before + 2);
  EXPECT_EQ(TrackProps_SetRootNote(nullptr, t, 3), S_OK);
  EXPECT_TRUE(t->loop.info.flags & KVLOOPINFO_ROOTSET);
  EXPECT_EQ(t->loop.info.rootNote & 0xFFu, 50u);
  EXPECT_EQ(TrackProps_SetRootNote(nullptr, t, 3), S_FALSE);
  EXPECT_EQ(TrackProps_SetRootNote(nullptr, t, 0), S_OK);
  EXPECT_FALSE(t->loop.info.flags & KVLOOPINFO_ROOTSET);
  EXPECT_EQ(Steps(), before + 4);
  // Beats belong to loops only.
  t->type = KVTRACKTYPE_ONESHOT;
  EXPECT_EQ(TrackProps_SetBeats(nullptr, t, 4), S_FALSE);
}

TEST_F(TrackPropsGeneralTest, KeepingPitchNeedsAMeterloomedTrackAndTheFrameCountABlockAlignment) {
  tKVTRACK* t = tracks[0];
  t->flags |= KVTRACKF_KEEPPITCH;
  t->type = KVTRACKTYPE_LOOP;
  EXPECT_FALSE(Track_KeepsPitch(t));
  t->type = KVTRACKTYPE_METERLOOMED;
  EXPECT_TRUE(Track_KeepsPitch(t));
  t->flags &= ~KVTRACKF_KEEPPITCH;
  EXPECT_FALSE(Track_KeepsPitch(t));
  EXPECT_FALSE(Track_KeepsPitch(nullptr));

  t->loop.audioBytes = 4000;
  t->loop.format.nBlockAlign = 0;
  EXPECT_EQ(Loop_GetFrameCount(t), 0);
  t->loop.format.nBlockAlign = 4;
  EXPECT_EQ(Loop_GetFrameCount(t), 1000);
  t->loop.audioBytes = 0;
}

}  // namespace

namespace {

// Previews from the waveform view: one second of media, 10,000,000 units.
struct TrackPropsPreviewPlan : ::testing::Test {
  static constexpr LONGLONG kMedia = 10000000;
  tKVTRACKVIEW view{};
  void SetUp() override { TrackView_InitData(&view, nullptr); }
  tKVTPPREVIEW Plan(double ratio, LONGLONG position = -1) {
    tKVTPPREVIEW plan{};
    TrackProps_PlanPreview(&view, kMedia, ratio, position, &plan);
    return plan;
  }
};

TEST_F(TrackPropsPreviewPlan, AOneShotAnOctaveUpPlaysHalfAsLongAndTheSelectionOrCursorSetsTheRange) {
  tKVTRACK shot{};
  shot.streamKind = KVSTREAM_AUDIO;
  shot.type = KVTRACKTYPE_ONESHOT;
  shot.pitch = 12.0f;
  const double ratio = TrackProps_PreviewRatio(&shot, 120.0);
  EXPECT_NEAR(ratio, 0.5, 1e-9);
  view.cursor = 2000000;
  tKVTPPREVIEW p = Plan(ratio);
  EXPECT_EQ(p.start, 1000000);
  EXPECT_EQ(p.length, 4000000);
  EXPECT_FALSE(p.loop);
  // A selection made backwards plays from its earlier end.
  view.selection = -1000000;
  p = Plan(1.0);
  EXPECT_EQ(p.start, 1000000);
  EXPECT_EQ(p.length, 1000000);
  // A new position inside the range starts there.
  p = Plan(1.0, 1500000);
  EXPECT_EQ(p.start, 1500000);
  EXPECT_EQ(p.length, 500000);
}

TEST_F(TrackPropsPreviewPlan, ShortLoopRegionsLoopTheWholeMediaAndTheLoopEndDecidesWherePlayStarts) {
  view.state |= KVTVS_LOOP;
  struct Case {
    LONGLONG loopStart, loopLength, cursor;
    LONGLONG start, loopFrom, loopFor;
    BOOL loop;
  } const cases[] = {
      {3000000, 5000, 1000000, 1000000, 0, kMedia, TRUE},        // 5,000 units: the whole media
      {3000000, 0, 1000000, 1000000, 0, kMedia, TRUE},           // none at all
      {3000000, -200, 1000000, 1000000, 0, kMedia, TRUE},        // negative
      {2000000, 4000000, 1000000, 1000000, 2000000, 4000000, TRUE},
      {2000000, 4000000, 6000000, 2000000, 2000000, 4000000, TRUE},  // at the loop's end: from its start
      {2000000, 4000000, 7000000, 7000000, 2000000, 4000000, FALSE}, // beyond it: no loop this time
  };
  for (const Case& c : cases) {
    view.loopStart = c.loopStart;
    view.loopLength = c.loopLength;
    view.cursor = c.cursor;
    const tKVTPPREVIEW p = Plan(1.0);
    EXPECT_EQ(p.start, c.start) << c.loopLength << " " << c.cursor;
    EXPECT_EQ(p.loopStart, c.loopFrom) << c.loopLength << " " << c.cursor;
    EXPECT_EQ(p.loopLength, c.loopFor) << c.loopLength << " " << c.cursor;
    EXPECT_EQ(p.loop, c.loop) << c.loopLength << " " << c.cursor;
    EXPECT_EQ(p.start + p.length, kMedia) << c.loopLength << " " << c.cursor;
  }
}

}  // namespace
