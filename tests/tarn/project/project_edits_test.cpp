// Project edits as undo steps: typed tempos clamped to the edit range and
// undone, pitch changes of the selected tracks, groove clean-up, and the
// small helpers beside them.
#include "project/project_edits.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/window/modal.h"
#include "project/groovepool.h"
#include "project/groovepool_edits.h"
#include "project/tracklist.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "support/test_env.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/groove_region.h"
#include "tracks/tempomap.h"

namespace {

class ProjectEditsTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    j = Project_GetUndoManager(project);
  }
  void TearDown() override {
    // The edit range is program-wide: back to the clamp range.
    Tempo_SetSliderRange(KVTEMPO_CLAMPLOWBPM, KVTEMPO_CLAMPHIGHBPM);
    Tempo_RecomputeRange(project);
    Plat_ClearModalAnswers();
    ProjectTest::TearDown();
  }
  tKVTRACK* Track(LPCWSTR name, DWORD type = KVTRACKTYPE_LOOP, bool selected = false) {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_AUDIO, -1, name), S_OK);
    t->type = type;
    if (selected) t->flags |= KVTRACKF_SELECTED;
    return t;
  }
  void UndoOne() { ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK); }
  DWORD Steps() { return UndoFile_GetStepCount(&j->undo); }
  tarn_test::TempDir dir;
  tKVUNDOJOURNAL* j = nullptr;
};

TEST(ProjectEditHelpers, TempoFrameRateAndCopy) {
  EXPECT_DOUBLE_EQ(Tempo_UsPerQuarterToBpm(500000), 120.0);
  EXPECT_DOUBLE_EQ(Tempo_UsPerQuarterToBpm(461538), 130.0);  // thousandths rounded
  EXPECT_EQ(Tempo_BpmToUsPerQuarter(40.0), 1500000);
  EXPECT_EQ(Tempo_BpmToUsPerQuarter(0.0), 0);
  struct Rate {
    int index;
    DWORD code;
    double fps;
  } rates[] = {{1, 7, 30.0},   {2, 8, 30000.0 / 1001}, {3, 9, 25.0},  {4, 10, 24.0},
               {5, 6, 30000.0 / 1001}, {6, 18, 24000.0 / 1001}, {0, 6, 30.0}, {99, 6, 30.0}};
  for (const Rate& r : rates) {
    tKVFRAMERATE f{};
    TimeFormat_InitFrameRate(&f, r.index);
    EXPECT_EQ(f.timeFormat, r.code) << r.index;
    EXPECT_DOUBLE_EQ(f.framesPerSecond, r.fps) << r.index;
  }
  WCHAR buffer[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(Str_CopyN(buffer, u"Groove", 4), 3);
  EXPECT_EQ(std::u16string(buffer), u"Gro");
  EXPECT_EQ(Str_CopyN(buffer, u"Groove", 0), 0);
  EXPECT_EQ(buffer[0], u'G');
}

// A typed tempo outside the edit range is clamped to 40..300 BPM, and undo
// puts the map back.
TEST_F(ProjectEditsTest, TypedTempoIsClampedAndUndone) {
  KvTarn_TempoMap* map = Project_GetTempoMap(project);
  ASSERT_EQ(TempoMapSetEvent(map, 4 * 24576, 400000, 0, 0), S_OK);  // 150 BPM at bar 2
  ASSERT_EQ(TempoMapRecalc(map), S_OK);
  struct Case {
    double typedBpm;
    LONGLONG tick;
    DWORD stored;
  } cases[] = {
      {30.0, 0, 1500000},        // stored as 40 BPM
      {350.0, 4 * 24576, 200000},  // 300 BPM
      {100.0, 4 * 24576, 600000},  // within the range: as typed
      {75.0, 0, 800000},         // outside the range but inside 40..300
  };
  for (const Case& c : cases) {
    Tempo_SetSliderRange(90.0, 140.0);
    Tempo_RecomputeRange(project);  // 120..150 from the map
    const DWORD before = TempoMapGetTempoAt(map, c.tick);
    ASSERT_EQ(Project_ChangeTempoEvent(project, c.tick, static_cast<DWORD>(Tempo_BpmToUsPerQuarter(c.typedBpm)), 0,
                                       0, TRUE),
              S_OK);
    EXPECT_EQ(TempoMapGetTempoAt(map, c.tick), c.stored) << c.typedBpm;
    UndoOne();
    EXPECT_EQ(TempoMapGetTempoAt(map, c.tick), before) << c.typedBpm;
  }
}

// A key set where the event in force carries only a tempo lands in the
// map's default: the step keeps that too.
TEST_F(ProjectEditsTest, TempoValuesLandingElsewhereAreUndoneToo) {
  KvTarn_TempoMap* map = Project_GetTempoMap(project);
  ASSERT_EQ(TempoMapSetEvent(map, 4 * 24576, 400000, 0, 0), S_OK);
  ASSERT_EQ(TempoMapRecalc(map), S_OK);
  const DWORD key = TempoMapGetKeyAt(map, 4 * 24576);
  ASSERT_EQ(Project_ChangeTempoEvent(project, 4 * 24576, 0, key + 2, 0, TRUE), S_OK);
  EXPECT_EQ(TempoMapGetKeyAt(map, 4 * 24576), key + 2);
  UndoOne();
  EXPECT_EQ(TempoMapGetKeyAt(map, 4 * 24576), key);
  EXPECT_EQ(TempoMapGetKeyAt(map, 0), key);
}

TEST_F(ProjectEditsTest, PitchOfOneOrTheSelectedTracks) {
  tKVTRACK* a = Track(u"A", KVTRACKTYPE_LOOP, true);
  tKVTRACK* b = Track(u"B", KVTRACKTYPE_METERLOOMED, true);
  tKVTRACK* c = Track(u"C", KVTRACKTYPE_METERLOOMED, true);
  tKVTRACK* d = Track(u"D", KVTRACKTYPE_LOOP, false);
  c->flags |= KVTRACKF_KEEPPITCH;
  ASSERT_EQ(Track_ChangePitch(project, nullptr, 2.0f, TRUE), S_OK);
  EXPECT_EQ(a->pitch, 2.0f);
  EXPECT_EQ(b->pitch, 0.0f) << "tempo-mapped tracks follow the tempo unless they keep their pitch";
  EXPECT_EQ(c->pitch, 2.0f);
  EXPECT_EQ(d->pitch, 0.0f);
  ASSERT_EQ(Track_ChangePitch(project, d, -3.0f, FALSE), S_OK);
  EXPECT_EQ(d->pitch, -3.0f);
  EXPECT_EQ(Steps(), 2u);
  // The same value again changes nothing and leaves no step.
  ASSERT_EQ(Track_ChangePitch(project, d, -3.0f, FALSE), S_OK);
  EXPECT_EQ(Steps(), 2u);
  UndoOne();
  EXPECT_EQ(d->pitch, 0.0f);
  UndoOne();
  EXPECT_EQ(a->pitch, 0.0f);
  EXPECT_EQ(c->pitch, 0.0f);
}

TEST_F(ProjectEditsTest, GrooveRegionsErasedAndUnusedGroovesRemoved) {
  tKVGROOVEREC* used = nullptr;
  tKVGROOVEREC* unused = nullptr;
  ASSERT_EQ(GroovePool_NewGroove(project, &used), S_OK);
  ASSERT_EQ(GroovePool_NewGroove(project, &unused), S_OK);
  const LONG grooves = project->groovePool.count;
  tKVTRACK* a = Track(u"A", KVTRACKTYPE_LOOP, true);
  tKVTRACK* b = Track(u"B");
  tKVGROOVEREGION* r = nullptr;
  ASSERT_EQ(Track_AddGrooveRegion(&r, project, a, 0, 24576, used, FALSE), S_OK);
  ASSERT_EQ(Track_AddGrooveRegion(&r, project, b, 0, 24576, used, FALSE), S_OK);
  const DWORD steps = Steps();
  // Nothing to erase: no step.
  ASSERT_EQ(Project_EraseGrooveRegions(project, Track(u"Empty")), S_OK);
  EXPECT_EQ(Steps(), steps);
  // A selected track given: every selected track.
  ASSERT_EQ(Project_EraseGrooveRegions(project, a), S_OK);
  EXPECT_EQ(a->grooveRegions->count, 0);
  EXPECT_EQ(b->grooveRegions->count, 1);
  EXPECT_EQ(Steps(), steps + 1);
  ASSERT_EQ(Project_DeleteUnusedGrooves(project), S_OK);
  EXPECT_EQ(project->groovePool.count, grooves - 1);
  EXPECT_NE(GroovePool_Lookup(&project->groovePool, used->name), nullptr);
  UndoOne();
  EXPECT_EQ(project->groovePool.count, grooves);
  UndoOne();
  EXPECT_EQ(a->grooveRegions->count, 1);
}

}  // namespace
