// What a finished tempo-mapping run writes into the track and the project,
// what a declined one leaves, the runs that cannot start, and the beat
// view's measure commands in the one-measure view.
#include <gtest/gtest.h>

#include "dialogs/meterloom/meterloom.h"
#include "project/project.h"
#include "project/tracklist.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/loopinfo.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "trackview/trackview.h"

namespace {

constexpr LONGLONG kMwSecond = 10'000'000;

class MeterloomWizardTest : public ProjectTest {
 protected:
  tKVTRACK* Track() {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_AUDIO, -1, u"Song"), S_OK);
    t->type = KVTRACKTYPE_METERLOOMED;
    t->loop.info.flags = KVLOOP_ONESHOT;
    return t;
  }
};

TEST_F(MeterloomWizardTest, AFinishedRunMakesTheTrackMeterloomedWithItsDownbeatAndTempo) {
  tKVTRACK* t = Track();
  tKVMETERLOOM rec{};
  rec.downbeat = 2 * kMwSecond + 5000;
  rec.measureLength = 25'000'000;  // 96 BPM
  rec.preservePitch = TRUE;
  ASSERT_EQ(Meterloom_ApplyResult(t, &rec, 0), S_OK);
  EXPECT_EQ(t->type, KVTRACKTYPE_METERLOOMED);
  EXPECT_EQ(Track_GetLoopLength100ns(t), 2 * kMwSecond + 5000);
  EXPECT_FLOAT_EQ(Track_GetLoopTempo(t), 96.0f);
  EXPECT_EQ(t->loop.info.flags & (KVLOOP_ONESHOT | KVMETERLOOM_LOOPFLAGS), KVMETERLOOM_LOOPFLAGS);
  EXPECT_NE(t->flags & KVTRACKF_KEEPPITCH, 0u);
  // Without the project tempo choice the tempo map keeps its 120 BPM.
  EXPECT_EQ(TempoMapGetTempoAt(Project_GetTempoMap(project), 0), 500000u);
}

TEST_F(MeterloomWizardTest, StoredMeasuresStayWithinTheirLimitsAndNoLengthStoresNoTempo) {
  struct Case {
    LONGLONG measure;
    float tempo;  // 0: the track's own stays
  } const cases[] = {{5'000'000, 300.0f}, {90'000'000, 40.0f}, {20'000'000, 120.0f}, {0, 0.0f}};
  for (const Case& c : cases) {
    tKVTRACK* t = Track();
    Track_SetLoopTempo(t, 77.0f);
    tKVMETERLOOM rec{};
    rec.measureLength = c.measure;
    ASSERT_EQ(Meterloom_ApplyResult(t, &rec, 0), S_OK);
    EXPECT_FLOAT_EQ(Track_GetLoopTempo(t), c.tempo ? c.tempo : 77.0f) << c.measure;
    EXPECT_EQ(t->flags & KVTRACKF_KEEPPITCH, 0u);
  }
}

TEST_F(MeterloomWizardTest, ChangingTheProjectTempoAddsATempoEventOfTheMeasuredTempo) {
  tKVTRACK* t = Track();
  tKVMETERLOOM rec{};
  rec.measureLength = 25'000'000;
  rec.changeProjectTempo = TRUE;
  ASSERT_EQ(Meterloom_ApplyResult(t, &rec, 0), S_OK);
  // 96 BPM: 625,000 microseconds a quarter.
  EXPECT_EQ(TempoMapGetTempoAt(Project_GetTempoMap(project), 0), 625000u);
}

TEST_F(MeterloomWizardTest, ADeclinedRunLeavesAOneShot) {
  tKVTRACK* t = Track();
  t->loop.info.flags = KVMETERLOOM_LOOPFLAGS | 0x2u;
  Meterloom_MakeOneShot(t);
  EXPECT_EQ(t->type, KVTRACKTYPE_ONESHOT);
  EXPECT_EQ(t->loop.info.flags, KVLOOP_ONESHOT | 0x2u);
}

TEST_F(MeterloomWizardTest, NoRunWithoutUsableAudio) {
  tKVTRACK* t = Track();
  EXPECT_EQ(Meterloom_RunForTrack(nullptr, t, TRUE), E_FAIL);
  EXPECT_EQ(Meterloom_RunForTrack(nullptr, nullptr, TRUE), E_POINTER);
  EXPECT_FALSE(Meterloom_IsActive());
  EXPECT_EQ(Meterloom_ForwardJobProgress(FALSE, 50), E_FAIL);
}

// The one-measure view's doubling and halving keep the selection on the
// measure and refuse what would leave the limits or the media.
TEST(BeatViewCommands, DoublingAndHalvingTheMeasureInTheOneMeasureView) {
  tKVTRACKVIEW view{};
  tKVMETERLOOM rec{};
  TrackView_InitData(&view, nullptr);
  view.meterloom = &rec;
  view.tool = 5;
  view.mapWidth = 1000;
  view.visibleLength = 100 * kMwSecond;
  view.projectEnd = 100 * kMwSecond;
  rec.step = KVMETERLOOM_STEP_MEASURE;
  rec.mediaLength = 100 * kMwSecond;
  rec.downbeat = kMwSecond;
  struct Case {
    LONGLONG before;
    UINT command;
    BOOL changed;
    LONGLONG after;
  } const cases[] = {
      {20'000'000, 42949, TRUE, 40'000'000},  {29'999'999, 42949, TRUE, 59'999'998},
      {30'000'000, 42949, FALSE, 30'000'000}, {16'000'000, 42950, TRUE, 8'000'000},
      {15'999'999, 42950, FALSE, 15'999'999},
  };
  for (const Case& c : cases) {
    rec.measureLength = c.before;
    EXPECT_EQ(BeatView_OnCommand(&view, c.command, 0), c.changed) << c.before << " " << c.command;
    EXPECT_EQ(rec.measureLength, c.after);
    if (c.changed) {
      EXPECT_EQ(view.cursor, kMwSecond);
      EXPECT_EQ(view.selection, c.after);
      EXPECT_DOUBLE_EQ(view.meterTempo, 2.4e9 / static_cast<double>(c.after));
    }
  }
  // A measure that would end past the media is not doubled.
  rec.mediaLength = 4 * kMwSecond;
  rec.measureLength = 20'000'000;
  EXPECT_FALSE(BeatView_OnCommand(&view, 42949, 0));
  // Other kinds of view take no measure commands.
  rec.step = KVMETERLOOM_STEP_INSPECT;
  rec.mediaLength = 100 * kMwSecond;
  EXPECT_FALSE(BeatView_OnCommand(&view, 42950, 0));
  TrackView_TeardownPanes(&view);
}

}  // namespace
