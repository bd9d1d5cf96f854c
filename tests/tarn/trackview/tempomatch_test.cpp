// Tempo matching and time ripple over a real project with an undo journal:
// the tempo that lands a position on a time, out-of-range and empty spans
// refused with the notice, the eased match as one step on a stopped test
// clock, and markers, regions and tempo changes across inserted and
// deleted time.
#include <gtest/gtest.h>

#include <vector>

#include "host/services.h"
#include "platform/msgbox.h"
#include "platform/threads/clock.h"
#include "project/project.h"
#include "project/project_edits.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tests/support/test_env.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"
#include "trackview/markerripple.h"
#include "trackview/tempomatch.h"
#include "trackview/trackview.h"

namespace {

constexpr LONGLONG kTmQuarter = KVTEMPO_TICKSPERQUARTER;
constexpr LONGLONG kTmMeasure = 4 * kTmQuarter;
constexpr LONGLONG kTmSecond = 10'000'000;

int g_tmBoxes = 0;
int TmMessageBox(HWND, LPCWSTR, LPCWSTR, UINT) { return ++g_tmBoxes, IDOK; }

struct TempoMatchTest : ::testing::Test {
  tarn_test::TempDir dir;
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  KvTarn_TempoMap* map = nullptr;
  tKVHOSTSERVICES saved{};

  void SetUp() override {
    saved = Host_Services();
    tKVHOSTSERVICES services = saved;
    services.messageBox = TmMessageBox;
    Host_SetServices(&services);
    g_tmBoxes = 0;
    TrackView_InitData(&view, nullptr);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    view.project = project;
    view.projectEnd = 40 * kTmMeasure;
    map = Project_GetTempoMap(project);
    ASSERT_EQ(TempoMapSetEvent(map, 0, 500'000, 0, KVTEMPO_TIMESIG(4, 4)), S_OK);  // 120 BPM
    TempoMapRecalc(map);
  }
  void TearDown() override {
    if (view.snapTimes) KvList_Destroy(view.snapTimes);
    Project_Destroy(project, 0);
    Host_SetServices(&saved);
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  DWORD TempoAt(LONGLONG tick) { return TempoMapGetTempoAt(map, tick); }
};

TEST_F(TempoMatchTest, APositionLandsOnItsTargetAsOneStepAndEmptyOrOutOfRangeSpansChangeNothing) {
  // Four measures at 120 BPM last 8 s; landing them on 10 s takes 96 BPM.
  EXPECT_EQ(Tempo_Match(project, &view, 4 * kTmMeasure, 10 * kTmSecond, TRUE, TRUE, TRUE, 0, nullptr), S_OK);
  EXPECT_EQ(TempoAt(0), 625'000u);
  EXPECT_EQ(Steps(), 1u);
  EXPECT_EQ(view.cursor, TempoMapTimeToTicks(map, 10 * kTmSecond));
  EXPECT_EQ(g_tmBoxes, 0);
  struct Refused {
    LONGLONG position, target;
  } const refused[] = {
      {4 * kTmMeasure, 0},                // a span of no time
      {4 * kTmMeasure, -kTmSecond},       // a target before the change
      {0, 10 * kTmSecond},                // a position at the change: no ticks
      {4 * kTmMeasure, 1000 * kTmSecond}, // far below the slowest allowed tempo
      {4 * kTmMeasure, kTmSecond / 100},  // far above the fastest
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(Tempo_Match(project, &view, r.position, r.target, TRUE, TRUE, FALSE, 0, nullptr),
              KVTEMPOMATCH_OUTOFRANGE)
        << r.position << " " << r.target;
  }
  EXPECT_EQ(g_tmBoxes, 5);
  EXPECT_EQ(TempoAt(0), 625'000u);
  EXPECT_EQ(Steps(), 1u);
  // Without the notice (a drag) an out-of-range tempo is clamped; an empty span still changes nothing.
  EXPECT_EQ(Tempo_Match(project, &view, 4 * kTmMeasure, 1000 * kTmSecond, FALSE, FALSE, FALSE, 0, nullptr), S_OK);
  EXPECT_NEAR(Tempo_UsPerQuarterToBpm(TempoAt(0)), Tempo_RangeLow(), 0.001);
  EXPECT_EQ(Tempo_Match(project, &view, 4 * kTmMeasure, 0, FALSE, FALSE, FALSE, 0, nullptr), KVTEMPOMATCH_OUTOFRANGE);
  EXPECT_EQ(g_tmBoxes, 5);
}

TEST_F(TempoMatchTest, TheEasedMatchEndsExactAsOneStepAndUsesTheChangeBeforeThePosition) {
  ASSERT_EQ(TempoMapSetEvent(map, 2 * kTmMeasure, 400'000, 0, 0), S_OK);  // 150 BPM from bar 3
  TempoMapRecalc(map);
  PlatManualClock clock;
  PlatClock* previous = Plat_SetClock(&clock);
  // Bar 5 sits 4 s + 3.2 s in; at 7.2 s + 0.8 s the later change must run at 120 BPM.
  const LONGLONG bar3 = TempoMapTicksToTime(map, 2 * kTmMeasure);
  EXPECT_EQ(Tempo_MatchAnimated(project, &view, 4 * kTmMeasure, bar3 + 4 * kTmSecond, FALSE), S_OK);
  Plat_SetClock(previous);
  EXPECT_EQ(TempoAt(0), 500'000u);
  EXPECT_EQ(TempoAt(2 * kTmMeasure), 500'000u);
  EXPECT_EQ(Steps(), 1u);
  EXPECT_EQ(view.cursor, 4 * kTmMeasure);
}

struct RippleMarker {
  LONGLONG position, length;
  DWORD flags;
};

struct RippleTest : TempoMatchTest {
  tKVLIST* markers = nullptr;
  void Add(std::initializer_list<RippleMarker> items) {
    markers = Project_GetMarkerList(project);
    for (const RippleMarker& m : items) ASSERT_EQ(MarkerList_Add(markers, m.position, m.length, 1, m.flags, u"m", nullptr), S_OK);
  }
  std::vector<std::pair<LONGLONG, LONGLONG>> Read() {
    std::vector<std::pair<LONGLONG, LONGLONG>> out;
    for (LONG i = 0; i < markers->count; ++i) {
      const _kvtarnmarker* m = static_cast<_kvtarnmarker**>(markers->items)[i];
      out.emplace_back(Marker_GetTicks(m, project), m->length);
    }
    return out;
  }
};

TEST_F(RippleTest, InsertedTimeMovesWhatLiesAfterAndGrowsRegionsAcrossIt) {
  constexpr LONGLONG p = 1000, n = 500;
  Add({{1000, 0, 0},                        // at the position: stays
       {1001, 0, 0},                        // after: moves
       {500, 500, KVMARKER_REGION},         // ends exactly there: unchanged
       {1000, 0, KVMARKER_REGION},          // zero length at the position: grows
       {800, 400, KVMARKER_REGION},         // across: grows
       {1200, 100, KVMARKER_REGION}});      // after: moves
  ASSERT_EQ(TempoMapSetEvent(map, 2000, 400'000, 0, 0), S_OK);
  TempoMapRecalc(map);
  EXPECT_EQ(Markers_RippleTime(&view, p, n, TRUE, FALSE), 1);
  const std::vector<std::pair<LONGLONG, LONGLONG>> want{{1000, 0}, {1501, 0}, {500, 500},
                                                        {1000, 500}, {800, 900}, {1700, 100}};
  EXPECT_EQ(Read(), want);
  EXPECT_EQ(TempoAt(2499), 500'000u);
  EXPECT_EQ(TempoAt(2500), 400'000u);
  EXPECT_EQ(Steps(), 1u);
  // Nothing after the position: no change, no step.
  EXPECT_EQ(Markers_RippleTime(&view, 100'000, n, TRUE, FALSE), 0);
  EXPECT_EQ(Steps(), 1u);
}

TEST_F(RippleTest, DeletedTimeRemovesCutsAndPullsBack) {
  constexpr LONGLONG p = 1000, n = 500;  // [1000, 1500)
  Add({{1000, 0, 0},                       // at the start: stays
       {1200, 0, 0},                       // inside: deleted
       {1600, 0, 0},                       // after: moves back
       {500, 500, KVMARKER_REGION},        // before: untouched
       {800, 1000, KVMARKER_REGION},       // covers the range: shrinks
       {800, 400, KVMARKER_REGION},        // ends inside: cut at the start
       {1200, 500, KVMARKER_REGION},       // starts inside: keeps its part after
       {1100, 200, KVMARKER_REGION},       // inside: deleted
       {1600, 100, KVMARKER_REGION}});     // after: moves back
  ASSERT_EQ(TempoMapSetEvent(map, 1500, 400'000, 0, 0), S_OK);  // at the range's end: deleted
  ASSERT_EQ(TempoMapSetEvent(map, 3000, 300'000, 0, 0), S_OK);  // later: moves back
  TempoMapRecalc(map);
  const std::vector<std::pair<LONGLONG, LONGLONG>> before = Read();
  EXPECT_EQ(Markers_RippleTime(&view, p, n, FALSE, FALSE), 1);
  const std::vector<std::pair<LONGLONG, LONGLONG>> want{{1000, 0}, {1100, 0},  {500, 500}, {800, 500},
                                                        {800, 200}, {1000, 200}, {1100, 100}};
  EXPECT_EQ(Read(), want);
  EXPECT_EQ(TempoAt(2499), 500'000u);
  EXPECT_EQ(TempoAt(2500), 300'000u);
  EXPECT_EQ(map->events->count, 2);
  EXPECT_EQ(Steps(), 1u);
  // Undo brings back the deleted markers and tempo changes; Redo deletes them again.
  tKVUNDOJOURNAL* journal = Project_GetUndoManager(project);
  ASSERT_EQ(UndoJournal_MoveStep(journal, &journal->undo, &journal->redo, nullptr), S_OK);
  EXPECT_EQ(Read(), before);
  EXPECT_EQ(TempoAt(1500), 400'000u);
  EXPECT_EQ(TempoAt(3000), 300'000u);
  ASSERT_EQ(UndoJournal_MoveStep(journal, &journal->redo, &journal->undo, nullptr), S_OK);
  EXPECT_EQ(Read(), want);
  EXPECT_EQ(TempoAt(2500), 300'000u);
  EXPECT_EQ(map->events->count, 2);
}

}  // namespace
