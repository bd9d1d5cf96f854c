// The time bars: the rulers' step choice (tables), a ruler painted across a
// tempo change (its marks read back from the pixels), the beat grid's
// interval and origin, snapping (candidate order, directional searches,
// the loop at the end of a playing loop), and the time-bar clicks and
// selection drags on a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>
#include <limits>
#include <string>

#include "platform/gdi/gdi_support.h"
#include "platform/threads/clock.h"
#include "platform/window/menu.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tests/support/test_env.h"
#include "trackview/markerbar.h"
#include "trackview/tempobar.h"
#include "tracks/marker.h"
#include "tracks/event.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"

namespace {

constexpr LONGLONG kTbQuarter = KVTEMPO_TICKSPERQUARTER;
constexpr LONGLONG kTbMeasure = 4 * kTbQuarter;
constexpr int kTbTimeSelectionTool = 5;
constexpr RECT kTbCanvasAll{0, 0, 400, 150};

_kvposfmt TbFormat(LONG index, double frameRate = 30, DWORD sampleRate = 44100) {
  _kvposfmt f{};
  f.format = index;
  f.sampleRate = sampleRate;
  f.frameRate = frameRate;
  f.tempo = 120;
  f.beatUnit = 4;
  f.beatsPerMeasure = 4;
  f.ticksPerQuarter = KVTEMPO_TICKSPERQUARTER;
  return f;
}

TEST(RulerStepTest, DecimalStepsAndTheirSubdivisionsIncludingInputsWithNothingToMeasure) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, step;
    int subdivisions;
  } const cases[] = {{1.6, 2, 20}, {4.5, 5, 5},  {8.1, 10, 10}, {12, 10, 10}, {150, 200, 20},
                     {0.5, 1, 10}, {0, 1, 10},   {-3, 1, 10},   {nan, 1, 10}, {inf, 1, 10}};
  for (const Case& c : cases) {
    int sub = 0;
    EXPECT_DOUBLE_EQ(Ruler_DecimalStep(c.x, &sub), c.step) << c.x;
    EXPECT_EQ(sub, c.subdivisions) << c.x;
  }
  // 1.6 units at 30 pixels a unit: 2 units, 60 pixels, 20 divisions halved to 10, then to 5 (odd).
  EXPECT_EQ(Ruler_FitSubdivisions(60, 20), 5);
  EXPECT_EQ(Ruler_FitSubdivisions(200, 4), 4);
  EXPECT_EQ(Ruler_FitSubdivisions(500, 2), 16);  // doubled while wider than 60, at most 16
  EXPECT_EQ(Ruler_FitSubdivisions(6, 4), 1);
}

TEST(RulerStepTest, TimeFormatsStepByClockUnitsAndRatesOfZeroGiveOneSecond) {
  constexpr double kSecond = 10'000'000;
  struct Case {
    _kvposfmt format;
    double minimum, step;
    int subdivisions;
    BOOL shortLabels;
  } const cases[] = {
      {TbFormat(1), 1.6 * kSecond, 2 * kSecond, 2, TRUE},           // Time: 1.6 s -> 2 s
      {TbFormat(1), 0.3 * kSecond, 0.5 * kSecond, 20, FALSE},       // 300 ms -> 500 ms
      {TbFormat(1), 3000 * kSecond, 3600 * kSecond, 1, TRUE},       // 50 minutes -> an hour
      {TbFormat(3, 25), 0.2 * kSecond, 0.2 * kSecond, 5, FALSE},    // 5 frames at 25 fps
      {TbFormat(3, 24), 0.2 * kSecond, kSecond / 6, 4, FALSE},      // 4 frames at 24 fps
      {TbFormat(3, 0), 0.2 * kSecond, kSecond, 10, FALSE},          // no frame rate
      {TbFormat(4, 0), 0.2 * kSecond, kSecond, 10, FALSE},
      {TbFormat(0, 30, 0), 0.2 * kSecond, kSecond, 10, FALSE},      // no sample rate
      {TbFormat(2), 1.6 * kSecond, 2 * kSecond, 20, TRUE},          // Seconds
  };
  for (const Case& c : cases) {
    BOOL shortLabels = -1;
    int sub = 0;
    EXPECT_NEAR(Ruler_TimeStep(&c.format, c.minimum, &shortLabels, &sub), c.step, 1) << c.format.format << " " << c.minimum;
    EXPECT_EQ(sub, c.subdivisions) << c.format.format << " " << c.minimum;
    EXPECT_EQ(shortLabels, c.shortLabels) << c.format.format << " " << c.minimum;
  }
}

TEST(RulerStepTest, MusicalStepsByMeasuresBeatsAndHalvedBeats) {
  _kvposfmt four = TbFormat(5), three = TbFormat(5);
  three.beatsPerMeasure = 3;
  struct Case {
    const _kvposfmt* format;
    LONGLONG minimum, step;
    int subdivisions;
  } const cases[] = {
      {&four, kTbMeasure + 2 * kTbQuarter, 4 * kTbMeasure, 4},  // 1 measure 2 beats -> 4 measures
      {&four, 3 * kTbMeasure, 4 * kTbMeasure, 4},
      {&four, kTbQuarter + 100, 2 * kTbQuarter, 4},            // two beats divide the measure
      {&four, 3 * kTbQuarter, kTbMeasure, 4},                  // three do not: a measure of 4
      {&three, 2 * kTbQuarter, 3 * kTbQuarter, 3},
      {&four, 20'000, kTbQuarter, 4},                          // more than half a beat: a beat
      {&four, 5'000, 6'144, 4},                                // halved beats
      {&four, 0, 1, 4},
  };
  for (const Case& c : cases) {
    int sub = 0;
    BOOL shortLabels = FALSE;
    EXPECT_EQ(Ruler_MeasureStep(c.format, c.minimum, &shortLabels, &sub), c.step) << c.minimum;
    EXPECT_EQ(sub, c.subdivisions) << c.minimum;
  }
  int sub = 0;
  BOOL shortLabels = TRUE;
  EXPECT_EQ(Ruler_TripleStep(&sub, 10'000, &shortLabels), 12'288);
  EXPECT_FALSE(shortLabels);
  EXPECT_EQ(Ruler_TripleStep(&sub, 40'000, &shortLabels), 49'152);
  EXPECT_TRUE(shortLabels);
  EXPECT_EQ(Ruler_DoubledPowerOfTwo(0, &sub), 1);
  EXPECT_EQ(Ruler_DoubledPowerOfTwo(5, &sub), 8);
}

// A view 400 pixels wide over a project; snapping answered by the test.
BOOL g_tbSnapOn = TRUE;
DWORD g_tbSnapMode = 0;
DWORD g_tbClock = 1000;
LONGLONG g_tbGridSetting = 0;
BOOL TbSnapping(DWORD* mode) {
  *mode = g_tbSnapMode;
  return g_tbSnapOn;
}
DWORD TbClock() { return g_tbClock; }
LONGLONG TbGrid() { return g_tbGridSetting; }
const tKVTVSERVICES kTbServices = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, TbClock, nullptr, nullptr, TbSnapping};
// The in-place edit types this text (null: the user cancels).
const char16_t* g_tbTyped = nullptr;
int TbEdit(tKVTRACKVIEW*, const RECT*, int, LPWSTR text, int capacity) {
  if (!g_tbTyped) return 0;
  int n = 0;
  for (; g_tbTyped[n] && n + 1 < capacity; ++n) text[n] = g_tbTyped[n];
  text[n] = 0;
  return 1;
}
const tKVRULERSERVICES kTbRuler = {nullptr, nullptr, nullptr, nullptr, nullptr, TbEdit, TbGrid, nullptr, nullptr, nullptr, nullptr};

struct TimeBarsTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;

  void SetUp() override {
    g_tbSnapOn = TRUE;
    g_tbSnapMode = 0;
    g_tbGridSetting = 0;
    TrackView_SetServices(&kTbServices);
    Ruler_SetServices(&kTbRuler);
    TrackView_InitData(&view, nullptr);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    project->lengthTicks = 40 * kTbMeasure;
    view.project = project;
    view.projectEnd = 40 * kTbMeasure;
    view.paneRecords[0].rect = RECT{0, 30, 400, 200};
    view.mapWidth = 400;
    view.visibleStart = 0;
    view.visibleLength = 400'000;  // 1,000 ticks a pixel
    view.gridInterval = 4096;
    view.tool = kTbTimeSelectionTool;  // the time selection stays a selection
    TrackView_RebuildMarkerBars(&view);
  }
  void TearDown() override {
    if (view.snapTimes) KvList_Destroy(view.snapTimes);
    Project_Destroy(project, 0);
    TrackView_SetServices(nullptr);
    Ruler_SetServices(nullptr);
  }
  void Markers(std::initializer_list<LONGLONG> times) {
    for (LONGLONG t : times) TrackView_AddSnapTime(&view, t);
  }
  LRESULT Mouse(UINT code, int x, WPARAM keys = 0) {
    return TimeBar_OnMouse(&view, view.panes[KVTV_PANE_MARKERS], code, keys, MAKELPARAM(x, 5));
  }
};

TEST_F(TimeBarsTest, SnappingOffReturnsEveryInputUnchanged) {
  g_tbSnapOn = FALSE;
  g_tbSnapMode = 0xFFF;
  Markers({5'000});
  view.cursor = 4'000;
  for (LONGLONG t : {LONGLONG{0}, LONGLONG{4'100}, LONGLONG{-7}, LONGLONG{1} << 40}) {
    EXPECT_EQ(Snap_Nearest(&view, nullptr, t, 0xFFFFFFFF), t);
    EXPECT_EQ(Snap_NextOrPrevious(&view, nullptr, t, 0xFFF), t);
    EXPECT_EQ(TrackView_SnapTime(&view, nullptr, t), t);
    EXPECT_EQ(TrackView_SnapTimeNoCursor(&view, t), t);
    EXPECT_EQ(TrackView_SnapEventBlock(&view, nullptr, t, 100), t);
  }
}

TEST_F(TimeBarsTest, NearestCandidateWithTiesGoingToTheKindTriedFirst) {
  g_tbSnapMode = 0xFFF;
  Markers({5'000, 9'000});
  view.cursor = 1'000;
  view.selection = 1'000;  // the other end at 2,000
  struct Case {
    LONGLONG time;
    DWORD kinds;
    LONGLONG result;
  } const cases[] = {
      {1'500, KVSNAP_CURSOR | KVSNAP_SELECTIONEND, 1'000},  // equal distance: the cursor
      {1'600, KVSNAP_CURSOR | KVSNAP_SELECTIONEND, 2'000},
      {7'000, KVSNAP_MARKERS | KVSNAP_SELECTIONEND, 5'000},  // marker 5,000 and 9,000 tie: the earlier
      {7'100, KVSNAP_MARKERS, 9'000},
      {6'000, KVSNAP_GRID, 4'096},
      {6'200, KVSNAP_GRID, 8'192},
      {2'048, KVSNAP_GRID | KVSNAP_SELECTIONEND, 2'000},
      {8'596, KVSNAP_GRID | KVSNAP_MARKERS, 9'000},  // grid 8,192 and marker 9,000 tie: the marker
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Snap_Nearest(&view, nullptr, c.time, c.kinds), c.result) << c.time << " " << c.kinds;
  }
  // The cursor does not count while the view follows playback.
  view.state |= KVTVS_PLAYING;
  EXPECT_EQ(Snap_Nearest(&view, nullptr, 1'100, KVSNAP_CURSOR), 1'100);
}

TEST_F(TimeBarsTest, DirectionalSearchesAndTheirEmptyAnswers) {
  g_tbSnapMode = 0xFFF;
  Markers({5'000, 9'000});
  EXPECT_EQ(Snap_NextOrPrevious(&view, nullptr, 100, 0), KVSNAP_NONE_AFTER);
  EXPECT_EQ(Snap_NextOrPrevious(&view, nullptr, 100, KVSNAP_BACKWARD), KVSNAP_NONE_BEFORE);
  EXPECT_EQ(Snap_NextOrPrevious(&view, nullptr, 4'096, KVSNAP_GRID), 8'192);
  EXPECT_EQ(Snap_NextOrPrevious(&view, nullptr, 4'096, KVSNAP_GRID | KVSNAP_BACKWARD), 0);
  EXPECT_EQ(Snap_NextOrPrevious(&view, nullptr, 5'000, KVSNAP_MARKERS | KVSNAP_BACKWARD), 5'000);  // at counts
  EXPECT_EQ(Snap_NextOrPrevious(&view, nullptr, 5'001, KVSNAP_MARKERS), 9'000);
  EXPECT_EQ(Snap_NextOrPrevious(&view, nullptr, 6'000, KVSNAP_MARKERS | KVSNAP_GRID), 8'192);
}

TEST_F(TimeBarsTest, EventEdgeSnapsWithNothingOnTheFarSideKeepThePointedTime) {
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
  tKVEVENT* event = nullptr;
  ASSERT_EQ(Event_CreateSimple(&event, project, track, 5'000, 1'000), S_OK);
  g_tbSnapMode = KVSNAP_MARKERS;  // and no markers: nothing to find either way
  EXPECT_EQ(TrackView_SnapBeforeEventEnd(&view, event, 7'000), 7'000);
  EXPECT_EQ(TrackView_SnapAfterEventStart(&view, event, 4'000, 4'000), 4'000);
  Markers({3'000, 8'000});
  EXPECT_EQ(TrackView_SnapBeforeEventEnd(&view, event, 7'000), 3'000);   // 8,000 lies past the end
  EXPECT_EQ(TrackView_SnapAfterEventStart(&view, event, 4'000, 0), 8'000);  // 3,000 lies before the start
  EXPECT_EQ(TrackView_SnapBeforeEventEnd(&view, event, 2'000), 3'000);
}

TEST_F(TimeBarsTest, NeighbouringEventsAndBlocksSnapToEachOthersEdges) {
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
  tKVEVENT *a = nullptr, *b = nullptr, *moved = nullptr;
  ASSERT_EQ(Event_CreateSimple(&a, project, track, 0, 10'000), S_OK);
  ASSERT_EQ(Event_CreateSimple(&b, project, track, 30'000, 10'000), S_OK);
  ASSERT_EQ(Event_CreateSimple(&moved, project, track, 12'000, 5'000), S_OK);
  g_tbSnapMode = KVSNAP_EVENTS | KVSNAP_GRID;
  EXPECT_EQ(Snap_Nearest(&view, moved, 11'000, KVSNAP_EVENTS), 10'000);  // a's end
  EXPECT_EQ(Snap_Nearest(&view, moved, 24'000, KVSNAP_EVENTS), 25'000);  // b's start less the length
  // A block competes with the grid (every 4,096 ticks) for the nearest edge.
  EXPECT_EQ(TrackView_SnapEventBlock(&view, track, 24'900, 5'000), 25'000);
  EXPECT_EQ(TrackView_SnapEventBlock(&view, track, 24'600, 5'000), 24'576);
  EXPECT_EQ(TrackView_SnapEventBlock(&view, track, 10'400, 5'000), 10'000);
}

TEST_F(TimeBarsTest, PieceEdgesAndAnEventsOwnEdgesSnapEvenWhenNothingElseIs) {
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
  tKVEVENT *a = nullptr, *b = nullptr;
  ASSERT_EQ(Event_CreateSimple(&a, project, track, 10'000, 5'000), S_OK);
  ASSERT_EQ(Event_CreateSimple(&b, project, track, 40'000, 2'000), S_OK);
  const tKVSNAPPIECE pieces[] = {{-500, nullptr}, {10'000, a}, {25'000, nullptr}, {40'000, b}};
  struct Case {
    DWORD mode;
    LONGLONG time, result;
  } const cases[] = {
      // The piece at or before the time and the next one: their edges.
      {KVSNAP_PIECES, 14'000, 15'000},  // a's end
      {KVSNAP_PIECES, 21'000, 25'000},  // the next piece's position
      {KVSNAP_PIECES, 100, 0},          // a negative position counts as 0
      {KVSNAP_PIECES, 41'500, 42'000},  // the last piece: b's end
      {KVSNAP_PIECES | KVSNAP_GRID, 24'000, 24'576},  // the grid is nearer
      {KVSNAP_GRID, 14'000, 12'288},    // without the pieces kind only the mode's kinds
  };
  for (const Case& c : cases) {
    g_tbSnapMode = c.mode;
    EXPECT_EQ(TrackView_SnapEnvelopeTime(&view, c.time, pieces, 4), c.result) << c.mode << " " << c.time;
  }
  g_tbSnapMode = KVSNAP_PIECES;
  EXPECT_EQ(TrackView_SnapEnvelopeTime(&view, 14'000, pieces, 1), 14'000) << "one piece: no edges";
  // With a mode that finds nothing of its own the event's edges still count.
  g_tbSnapMode = KVSNAP_MARKERS;
  EXPECT_EQ(TrackView_SnapEventTime(&view, a, 14'000), 15'000);
  g_tbSnapOn = FALSE;
  EXPECT_EQ(TrackView_SnapEnvelopeTime(&view, 14'000, pieces, 4), 14'000);
}

TEST_F(TimeBarsTest, SettingAMarkerListRebuildsTheSnapTimes) {
  ASSERT_EQ(MarkerList_Add(Project_GetMarkerList(project), 7'000, 0, 1, 0, u"", nullptr), S_OK);
  TrackView_SetMarkerList(&view, project->adapters[0]);
  EXPECT_EQ(view.defaultSource, project->adapters[0]);
  EXPECT_EQ(TrackView_StepSnapTime(&view, 0, 1, nullptr), 7'000);
  TrackView_SetMarkerList(&view, nullptr);
  EXPECT_EQ(TrackView_StepSnapTime(&view, 0, 1, nullptr), 40 * kTbMeasure) << "no markers: the project's end";
  TrackView_SetPaneMarkerList(&view, KVTV_PANE_TIMEMARKERS, project->adapters[1]);
  EXPECT_EQ(view.paneSources[KVTV_PANE_TIMEMARKERS], project->adapters[1]);
  TrackView_SetPaneMarkerList(&view, KVTV_PANES, project->adapters[1]);  // out of range: ignored
}

TEST_F(TimeBarsTest, APasteAtTheEndOfAPlayingLoopLandsAtItsStart) {
  g_tbSnapMode = KVSNAP_LOOP;
  view.loopStart = 100'000;
  view.loopLength = 50'000;
  view.state |= KVTVS_LOOP | KVTVS_PLAYING;
  EXPECT_EQ(TrackView_SnapTimeNoCursor(&view, 149'000), 100'000);
  EXPECT_EQ(TrackView_SnapTimeNoCursor(&view, 101'000), 100'000);
  view.state &= ~KVTVS_PLAYING;
  EXPECT_EQ(TrackView_SnapTimeNoCursor(&view, 149'000), 150'000);
  BOOL found = FALSE;
  Markers({120'000});
  view.state |= KVTVS_PLAYING;
  EXPECT_EQ(TrackView_FindSnapMarker(&view, 121'000, 1, &found), 150'000);
  EXPECT_TRUE(found);
  EXPECT_EQ(TrackView_FindSnapMarker(&view, 99'000, 1, &found), 100'000);
  view.state &= ~KVTVS_LOOP;
  EXPECT_EQ(TrackView_FindSnapMarker(&view, 121'000, 1, &found), 40 * kTbMeasure);
  EXPECT_FALSE(found);
}

TEST_F(TimeBarsTest, AClickPlacesTheSnappedCursorAndADragSelects) {
  g_tbSnapMode = KVSNAP_MARKERS;
  Markers({98'000, 196'000});
  view.dragThresholdX = 2;
  Mouse(WM_LBUTTONDOWN, 99);
  EXPECT_EQ(view.dragMode, KVTV_DRAG_PRESSED);
  Mouse(WM_MOUSEMOVE, 101);  // within the threshold: still a click
  Mouse(WM_LBUTTONUP, 101);
  EXPECT_EQ(view.dragMode, 0);
  EXPECT_EQ(view.cursor, 98'000);
  EXPECT_EQ(view.selection, 0);
  // A drag from near the first marker to past the second.
  g_tbClock += 5000;
  Mouse(WM_LBUTTONDOWN, 97);
  Mouse(WM_MOUSEMOVE, 150);
  EXPECT_EQ(view.dragMode, KVTV_DRAG_SELECTING);
  Mouse(WM_MOUSEMOVE, 250);
  Mouse(WM_LBUTTONUP, 250);
  LONGLONG start = 0, length = 0;
  TrackView_GetTimeSelection(&view, &start, &length);
  EXPECT_EQ(start, 98'000);
  EXPECT_EQ(start + length, 196'000);
  EXPECT_EQ(view.dragMode, 0);
  // Losing the capture mid-drag leaves only the cursor.
  g_tbClock += 5000;
  Mouse(WM_LBUTTONDOWN, 300);
  Mouse(WM_MOUSEMOVE, 350);
  Mouse(KVTV_INPUT_CANCEL, 350);
  EXPECT_EQ(view.selection, 0);
  EXPECT_EQ(view.dragMode, 0);
}

TEST_F(TimeBarsTest, DoubleClicksSelectBetweenMarkersAndTripleClicksTheProject) {
  Markers({98'000, 196'000});
  g_tbSnapMode = KVSNAP_MARKERS;
  Mouse(WM_LBUTTONDBLCLK, 150);
  Mouse(WM_LBUTTONUP, 150);
  LONGLONG start = 0, length = 0;
  TrackView_GetTimeSelection(&view, &start, &length);
  EXPECT_EQ(start, 98'000);
  EXPECT_EQ(length, 98'000);
  // A press soon after at the same place completes a triple click.
  g_tbClock += 100;
  Mouse(WM_LBUTTONDOWN, 150);
  Mouse(WM_LBUTTONUP, 150);
  TrackView_GetTimeSelection(&view, &start, &length);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(length, 40 * kTbMeasure);
  // Too late: a plain click.
  g_tbClock += 100;
  Mouse(WM_LBUTTONDBLCLK, 150);
  Mouse(WM_LBUTTONUP, 150);
  g_tbClock += 100'000;
  Mouse(WM_LBUTTONDOWN, 150);
  Mouse(WM_LBUTTONUP, 150);
  EXPECT_EQ(view.selection, 0);
  // Ctrl with a double-click: the whole project at once.
  g_tbClock += 100'000;
  Mouse(WM_LBUTTONDBLCLK, 150, MK_CONTROL);
  TrackView_GetTimeSelection(&view, &start, &length);
  EXPECT_EQ(length, 40 * kTbMeasure);
}

TEST_F(TimeBarsTest, ADragFromTheLoopStartHandleKeepsTheEnd) {
  view.loopStart = 100'000;
  view.loopLength = 50'000;
  TrackView_BeginRulerDrag(&view, 0, 100, 5, KVTVH_SELSTART);
  TrackView_BeginLoopDrag(&view, view.panes[KVTV_PANE_MARKERS], 0, 60, 5);
  TrackView_EndLoopDrag(&view, view.panes[KVTV_PANE_MARKERS], 60, 5, FALSE);
  LONGLONG start = 0, length = 0;
  TrackView_GetTimeSelection(&view, &start, &length);
  EXPECT_EQ(start, 60'000);
  EXPECT_EQ(start + length, 150'000);
}

// Major ticks of a bottom ruler hang from its top: a frame-coloured column
// with a highlight beside it in the fourth row, where no minor tick or label reaches.
std::vector<int> TbMajorTicks(const gdi_test::MemCanvas& canvas, int top) {
  std::vector<int> xs;
  const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME), light = GetSysColor(COLOR_BTNHIGHLIGHT);
  for (int x = 3; x < canvas.w - 4; ++x)
    if (canvas.at(x, top + 3) == frame && canvas.at(x + 1, top + 3) == light) xs.push_back(x);
  return xs;
}

TEST_F(TimeBarsTest, TheTimeRulerMarksWholeSecondsAtEachSegmentsOwnTempo) {
  KvTarn_TempoMap* map = Project_GetTempoMap(project);
  const LONGLONG change = 8 * kTbMeasure;  // 16 s at 120 BPM, then 140 BPM
  ASSERT_EQ(TempoMapSetEvent(map, change, 60'000'000 / 140, 0, 0), S_OK);
  TempoMapRecalc(map);
  view.visibleLength = 16 * kTbMeasure;
  view.posFormat = TbFormat(1);
  gdi_test::MemCanvas canvas(400, 24);
  tKVTVPANE* pane = view.panes[KVTV_PANE_RULER2];
  pane->flags = KVRULER_BOTTOM;
  pane->rect = RECT{0, 0, 400, 24};
  pane->height = 24;
  pane->width = 400;
  TimeRuler_Paint(&view, pane, canvas.dc, &pane->rect);
  const std::vector<int> ticks = TbMajorTicks(canvas, 0);
  const double secondsPerPixel = 30.0 / 400;  // about 30 s shown
  int after = 0;
  for (int x : ticks) {
    const double seconds = TempoMapTicksToTime(map, TrackView_TimeAtX(&view, x)) / 1e7;
    EXPECT_LT(std::fabs(seconds - std::round(seconds)), 1.5 * secondsPerPixel) << x << " " << seconds;
    if (TrackView_TimeAtX(&view, x) > change) ++after;
  }
  EXPECT_GE(ticks.size(), 2u);
  EXPECT_GE(after, 1);
  EXPECT_GT(view.rulerLabelWidth, 0);
}

TEST_F(TimeBarsTest, GridLinesCountFromTheSignatureChangeAndDoubleWhenTooDense) {
  KvTarn_TempoMap* map = Project_GetTempoMap(project);
  ASSERT_EQ(TempoMapSetEvent(map, 100'000, 0, 0, KVTEMPO_TIMESIG(3, 4)), S_OK);
  TempoMapRecalc(map);
  TrackView_SetMain(&view);
  gdi_test::MemCanvas canvas(400, 200);
  RECT area = view.paneRecords[0].rect;
  TimeRuler_DrawBeatGrid(&view, canvas.dc, &area, 0);
  const COLORREF strong = canvas.at(100, 100);
  EXPECT_NE(strong, RGB(255, 255, 255));  // a beat line at the change itself
  LONGLONG origin = -1;
  const double interval = TempoMapGetGridAt(map, 150'000, &origin);
  EXPECT_EQ(origin, 100'000);
  EXPECT_GT(interval, 0);
  const int next = TrackView_XAtTime(&view, 100'000 + static_cast<LONGLONG>(interval));
  EXPECT_NE(canvas.at(next, 100), RGB(255, 255, 255));
  EXPECT_EQ(canvas.at(next - 3, 100), RGB(255, 255, 255));
  // Sixteenths 6 pixels apart are doubled to eighths at a minimum of 10 pixels.
  g_tbGridSetting = -16;
  const LONG oldMinimum = g_kvPrefs.minimumVisibleGrid;
  g_kvPrefs.minimumVisibleGrid = 10;
  _kvposfmt f = TbFormat(5);
  const RECT seg{0, 30, 400, 200};
  EXPECT_DOUBLE_EQ(BeatGrid_DrawSegment(&view, &seg, 0, 400'000, 400'000, 0, canvas.dc, &seg, &f, 1.0, 0), 12'288);
  g_kvPrefs.minimumVisibleGrid = oldMinimum;
  // A snap to the grid then uses the drawn interval.
  g_tbSnapMode = KVSNAP_GRID;
  TempoMapSetGridAt(map, 0, 12'288);
  EXPECT_EQ(TrackView_SnapTimeBasic(&view, 7'000), 12'288);
  TrackView_SetMain(nullptr);
}

TEST(TempoBarTextTest, TypedChangesSetTempoKeyAndSignatureWithinTheirLimits) {
  const tKVTEMPOEDIT c{500'000, 48, KVTEMPO_TIMESIG(4, 4)};  // 120 BPM, C, 4/4
  struct Case {
    const char16_t* text;
    tKVTEMPOEDIT result;
  } const cases[] = {
      {u"4/4", {500'000, 0, KVTEMPO_TIMESIG(4, 4)}},            // keeps the tempo, removes the key
      {u"0", {0, 0, KVTEMPO_TIMESIG(4, 4)}},                    // removes tempo and key
      {u"500", {200'000, 0, KVTEMPO_TIMESIG(4, 4)}},            // the upper limit, 300 BPM
      {u"10", {1'500'000, 0, KVTEMPO_TIMESIG(4, 4)}},           // the lower limit, 40 BPM
      {u"140, D, 3/4", {428'571, 50, KVTEMPO_TIMESIG(3, 4)}},
      {u"7/8 90", {666'667, 0, KVTEMPO_TIMESIG(7, 8)}},         // the tempo after the signature
      {u"120/6", {500'000, 0, KVTEMPO_TIMESIG(99, 4)}},         // 120 -> 99, 6 -> 4
      {u"3/1", {500'000, 0, KVTEMPO_TIMESIG(3, 2)}},            // 1 -> 2
      {u"5/200", {500'000, 0, KVTEMPO_TIMESIG(5, 64)}},
      {u"N", {500'000, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(4, 4)}},
      {u"", {500'000, 0, KVTEMPO_TIMESIG(4, 4)}},
  };
  for (const Case& k : cases) {
    const tKVTEMPOEDIT r = TempoBar_ParseEditText(k.text, c, 40, 300);
    EXPECT_EQ(r.tempo, k.result.tempo) << std::u16string(k.text).size();
    EXPECT_EQ(r.key, k.result.key) << r.key;
    EXPECT_EQ(r.timeSignature, k.result.timeSignature) << std::hex << r.timeSignature;
  }
}

// The tempo bar over a real project with an undo journal.
struct TempoBarTest : TimeBarsTest {
  tarn_test::TempDir dir;
  KvTarn_TempoMap* map = nullptr;
  void SetUp() override {
    TimeBarsTest::SetUp();
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    map = Project_GetTempoMap(project);
    ASSERT_EQ(TempoMapSetEvent(map, 8 * kTbMeasure, 60'000'000 / 140, 0, 0), S_OK);
    TempoMapRecalc(map);
    tKVTVPANE* pane = view.panes[KVTV_PANE_TEMPO];
    pane->rect = RECT{0, 0, 400, 16};
    pane->height = 16;
    g_tbTyped = nullptr;
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  const KvTarn_TempoEvent& Event(LONG i) { return static_cast<KvTarn_TempoEvent*>(map->events->items)[i]; }
};

TEST_F(TempoBarTest, TheBarDrawsAFlagAndItsTextForEachChange) {
  ASSERT_EQ(TempoMapSetEvent(map, kTbMeasure, 0, 50, 0), S_OK);  // a key change
  ASSERT_EQ(TempoMapSetEvent(map, 3 * kTbMeasure, 60'000'000 / 90, 0, KVTEMPO_TIMESIG(3, 4)), S_OK);
  TempoMapRecalc(map);
  gdi_test::MemCanvas canvas(400, 16);
  const RECT clip{0, 0, 400, 16};
  tKVTVPANE* pane = view.panes[KVTV_PANE_TEMPO];
  TempoBar_Paint(&view, pane, canvas.dc, &clip);
  // Flags at measures 2 and 4 (1,000 ticks a pixel): darker than the bar.
  const auto dark = [&](int x) {
    const COLORREF c = canvas.at(x, 8);
    return GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 160;
  };
  EXPECT_TRUE(dark(99) || dark(100)) << "the key change's flag";
  EXPECT_TRUE(dark(296) || dark(297)) << "the tempo and signature change's flag";
  gdi_test::ExpectGoldenFuzzy("tempobar_changes", canvas, 10, 40);
}

TEST_F(TempoBarTest, AnEditInPlaceIsOneStepAndAnUnchangedOrCancelledOneNone) {
  tKVTVPANE* pane = view.panes[KVTV_PANE_TEMPO];
  g_tbTyped = u"100";
  EXPECT_EQ(TempoBar_EditEvent(&view, pane, 0, TRUE, FALSE), 1);
  EXPECT_EQ(Event(0).tempo, 600'000u);
  EXPECT_EQ(Steps(), 1u);
  g_tbTyped = u"100.000";  // the same values
  EXPECT_EQ(TempoBar_EditEvent(&view, pane, 0, TRUE, FALSE), 0);
  g_tbTyped = nullptr;      // cancelled
  EXPECT_EQ(TempoBar_EditEvent(&view, pane, 0, TRUE, FALSE), 0);
  EXPECT_EQ(TempoBar_EditEvent(&view, pane, 5, TRUE, FALSE), 0);  // no such change
  EXPECT_EQ(Steps(), 1u);
  // An insertion whose edit is abandoned leaves neither the change nor a step.
  view.cursor = 2 * kTbMeasure;
  EXPECT_EQ(TempoBar_OnCommand(&view, pane, KVCMD_INSERT_TEMPO_CHANGE, nullptr, -1, FALSE), 0);
  EXPECT_EQ(map->events->count, 1);
  EXPECT_EQ(Steps(), 1u);
  g_tbTyped = u"90";
  EXPECT_EQ(TempoBar_OnCommand(&view, pane, KVCMD_INSERT_TEMPO_CHANGE, nullptr, -1, FALSE), 1);
  ASSERT_EQ(map->events->count, 2);
  EXPECT_EQ(Event(0).tick, 2 * kTbMeasure);
  EXPECT_EQ(Event(0).tempo, 666'667u);
  EXPECT_EQ(Steps(), 2u);
  EXPECT_EQ(TempoBar_OnCommand(&view, pane, KVCMD_TEMPO_BAR_DELETE, nullptr, 0, FALSE), 1);
  EXPECT_EQ(map->events->count, 1);
  EXPECT_EQ(Steps(), 3u);
}

TEST_F(TempoBarTest, AFlagDragMovesTheChangeAndEscapeRestoresTheMap) {
  tKVTVPANE* pane = view.panes[KVTV_PANE_TEMPO];
  const int x = TrackView_XAtTime(&view, Event(0).tick);
  const auto input = [&](UINT code, int at) { TempoBar_OnInput(&view, pane, code, 0, MAKELPARAM(at, 8)); };
  input(WM_LBUTTONDOWN, x + 1);
  ASSERT_EQ(view.tempoHotEvent, 0);
  input(WM_MOUSEMOVE, x + 60);
  EXPECT_NE(Event(0).tick, 8 * kTbMeasure);
  input(KVTV_INPUT_CANCEL, x + 60);
  EXPECT_EQ(Event(0).tick, 8 * kTbMeasure);
  EXPECT_EQ(Steps(), 0u);
  // Released: one step, kept.
  input(WM_LBUTTONDOWN, x + 1);
  input(WM_MOUSEMOVE, x - 100);
  input(WM_LBUTTONUP, x - 100);
  EXPECT_LT(Event(0).tick, 8 * kTbMeasure);
  EXPECT_EQ(Steps(), 1u);
  // A click on a flag moves the cursor to its change and records nothing.
  const int at = TrackView_XAtTime(&view, Event(0).tick);
  input(WM_LBUTTONDOWN, at + 1);
  input(WM_LBUTTONUP, at + 1);
  EXPECT_EQ(view.cursor, Event(0).tick);
  EXPECT_EQ(Steps(), 1u);
}

TEST_F(TempoBarTest, ASignatureDraggedMovesInWholeMeasures) {
  ASSERT_EQ(TempoMapSetEvent(map, 4 * kTbMeasure, 0, 0, KVTEMPO_TIMESIG(3, 4)), S_OK);
  TempoMapRecalc(map);
  tKVTVPANE* pane = view.panes[KVTV_PANE_TEMPO];
  const int x = TrackView_XAtTime(&view, 4 * kTbMeasure);
  TempoBar_OnInput(&view, pane, WM_LBUTTONDOWN, 0, MAKELPARAM(x + 1, 8));
  ASSERT_EQ(view.tempoHotEvent, 0);
  TempoBar_OnInput(&view, pane, WM_MOUSEMOVE, 0, MAKELPARAM(x - 150, 8));  // 2.5 measures less
  TempoBar_OnInput(&view, pane, WM_LBUTTONUP, 0, MAKELPARAM(x - 150, 8));
  EXPECT_EQ(Event(0).tick, 2 * kTbMeasure);
}

TEST_F(TempoBarTest, InsertingAndDeletingAMarkerAreOneStepEachAndADuplicateNone) {
  view.defaultSource = project->adapters[0];
  tKVTVPANE* bar = view.panes[KVTV_PANE_MARKERS];
  bar->ops = &g_kvTvMarkerBarPane;
  bar->flags |= 0x70000450;
  ASSERT_EQ(TrackView_MarkerBarCreate(&view, bar, 0), 1);
  tKVLIST* markers = Project_GetMarkerList(project);
  view.cursor = 4 * kTbMeasure;
  TrackView_RulerCommand(&view, bar, KVCMD_INSERT_MARKER, nullptr, nullptr);
  ASSERT_EQ(markers->count, 1);
  EXPECT_EQ(static_cast<_kvtarnmarker**>(markers->items)[0]->position, 4 * kTbMeasure);
  EXPECT_EQ(Steps(), 1u);
  TrackView_RulerCommand(&view, bar, KVCMD_INSERT_MARKER, nullptr, nullptr);  // one is there already
  EXPECT_EQ(markers->count, 1);
  EXPECT_EQ(Steps(), 1u);
  EXPECT_EQ(view.snapTimes->count, 1);  // the new marker is a snap time at once
  TrackView_RulerCommand(&view, bar, KVCMD_MARKER_DELETE, nullptr, static_cast<_kvtarnmarker**>(markers->items)[0]);
  EXPECT_EQ(markers->count, 0);
  EXPECT_EQ(Steps(), 2u);
  TrackView_MarkerBarCreate(&view, bar, 1);
}

TEST_F(TempoBarTest, EachToggleOfAChangeIsOneStep) {
  tKVTVPANE* pane = view.panes[KVTV_PANE_TEMPO];
  EXPECT_EQ(TempoBar_OnCommand(&view, pane, KVCMD_TEMPO_BAR_TEMPO_CHANGE, nullptr, 0, FALSE), 1);
  EXPECT_EQ(Event(0).tempo, 0u);
  EXPECT_EQ(TempoBar_OnCommand(&view, pane, KVCMD_TEMPO_BAR_TIME_SIGNATURE_CHANGE, nullptr, 0, FALSE), 1);
  EXPECT_EQ(Event(0).timeSignature, map->timeSignature);
  EXPECT_EQ(Steps(), 2u);
  EXPECT_EQ(TempoBar_OnCommand(&view, pane, KVCMD_TEMPO_BAR_KEY_CHANGE, nullptr, 7, FALSE), 0);  // no such change
  EXPECT_EQ(Steps(), 2u);
}

// The bar's menu: a change's own commands for a change, the insertions
// without one; checks and the default item follow the change.
TEST_F(TempoBarTest, TheMenuOffersAChangesOwnCommandsOnlyForAChange) {
  ASSERT_EQ(TempoMapSetEvent(map, kTbMeasure, 0, 50, 0), S_OK);  // a key change before the tempo change
  TempoMapRecalc(map);
  const UINT all[] = {KVCMD_TEMPO_BAR_TEMPO_CHANGE,          KVCMD_TEMPO_BAR_KEY_CHANGE,        KVCMD_TEMPO_BAR_TIME_SIGNATURE_CHANGE,
                      KVCMD_INSERT_TEMPO_CHANGE,   KVCMD_INSERT_KEY_CHANGE, KVCMD_INSERT_TIME_SIGNATURE,
                      KVCMD_INSERT_TEMPO_KEY_TIMESIGNATURE_CHANGE, KVCMD_TEMPO_BAR_GO_TO,     KVCMD_TEMPO_BAR_EDIT,
                      KVCMD_TEMPO_BAR_DELETE,         KVCMD_MARKER_MATCH_TEMPO_TO_CURSOR};
  const std::vector<UINT> changeOnly = {KVCMD_TEMPO_BAR_TEMPO_CHANGE, KVCMD_TEMPO_BAR_KEY_CHANGE,  KVCMD_TEMPO_BAR_TIME_SIGNATURE_CHANGE,
                                        KVCMD_TEMPO_BAR_GO_TO,  KVCMD_TEMPO_BAR_EDIT, KVCMD_TEMPO_BAR_DELETE,
                                        KVCMD_MARKER_MATCH_TEMPO_TO_CURSOR};
  struct Case {
    int index;
    UINT checked;  // of the three toggles
  } cases[] = {{0, KVCMD_TEMPO_BAR_KEY_CHANGE}, {1, KVCMD_TEMPO_BAR_TEMPO_CHANGE}, {-1, 0}, {2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    HMENU menu = CreatePopupMenu();
    for (UINT id : all) AppendMenuW(menu, MF_STRING, id, u"x");
    TempoBar_PrepareMenu(&view, menu, c.index);
    const bool change = c.index >= 0 && c.index < map->events->count;
    for (UINT id : all) {
      const bool own = std::find(changeOnly.begin(), changeOnly.end(), id) != changeOnly.end();
      EXPECT_EQ(GetMenuState(menu, id, MF_BYCOMMAND) != static_cast<UINT>(-1), own == change) << id;
    }
    for (UINT id : {KVCMD_TEMPO_BAR_TEMPO_CHANGE, KVCMD_TEMPO_BAR_KEY_CHANGE, KVCMD_TEMPO_BAR_TIME_SIGNATURE_CHANGE}) {
      if (change) {
        EXPECT_EQ((GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0, id == c.checked) << id;
      }
    }
    EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), change ? KVCMD_TEMPO_BAR_EDIT : static_cast<UINT>(-1));
    DestroyMenu(menu);
  }
}

// "Adjust Tempo to Match": the tempo before the change is set so that the
// change falls on the cursor's time, as one step; no change, no step.
TEST_F(TempoBarTest, MatchingTheTempoPutsTheChangeOnTheCursorsTime) {
  tKVTVPANE* pane = view.panes[KVTV_PANE_TEMPO];
  PlatManualClock clock;
  PlatClock* previous = Plat_SetClock(&clock);
  view.cursor = 9 * kTbMeasure;  // a measure of 140 BPM after the change
  const LONGLONG target = TempoMapTicksToTime(map, view.cursor);
  EXPECT_EQ(TempoBar_OnCommand(&view, pane, KVCMD_MARKER_MATCH_TEMPO_TO_CURSOR, nullptr, -1, TRUE), 0);
  EXPECT_EQ(Steps(), 0u);
  EXPECT_EQ(TempoBar_OnCommand(&view, pane, KVCMD_MARKER_MATCH_TEMPO_TO_CURSOR, nullptr, 0, TRUE), 1);
  Plat_SetClock(previous);
  EXPECT_EQ(Event(0).tick, 8 * kTbMeasure);
  EXPECT_NEAR(static_cast<double>(TempoMapTicksToTime(map, 8 * kTbMeasure)), static_cast<double>(target), 1000.0);
  EXPECT_EQ(Event(0).tempo, 60'000'000u / 140);  // the change itself keeps its tempo
  EXPECT_EQ(Steps(), 1u);
}

// A drag step does nothing for a move that stays on the same x; each new x
// moves the change by what the mouse moved (Shift: unsnapped).
TEST_F(TempoBarTest, DragStepsFollowOnlyNewPositions) {
  tKVTVPANE* pane = view.panes[KVTV_PANE_TEMPO];
  view.visibleStart = 8 * kTbMeasure - 200'000;  // the change 200 px into the pane
  const int x = TrackView_XAtTime(&view, Event(0).tick);
  ASSERT_EQ(x, 200);
  view.tempoHotEvent = 0;
  TempoBar_BeginDrag(&view, x + 1, 8);
  EXPECT_EQ(view.dragMode, 1);
  EXPECT_EQ(view.tempoDragEvent, 0);
  view.dragMode = 4;
  TempoBar_DragStep(&view, pane, x + 1, 8, MK_SHIFT);  // not moved: nothing
  EXPECT_EQ(Event(0).tick, 8 * kTbMeasure);
  TempoBar_DragStep(&view, pane, x + 121, 8, MK_SHIFT);  // 1,000 ticks a pixel
  EXPECT_EQ(Event(0).tick, 8 * kTbMeasure + 120'000);
  TempoBar_DragStep(&view, pane, x - 99, 8, MK_SHIFT);
  EXPECT_EQ(Event(0).tick, 8 * kTbMeasure - 100'000);
  // Begun off any change: nothing is armed.
  view.dragMode = 0;
  view.tempoHotEvent = -1;
  view.tempoDragEvent = -1;
  TempoBar_BeginDrag(&view, 5, 8);
  EXPECT_EQ(view.dragMode, 0);
  EXPECT_EQ(view.tempoDragEvent, -1);
}

// Every edit of the bar is one step: Undo gives the map as it was, Redo as
// the edit left it.
TEST_F(TempoBarTest, UndoAndRedoReverseEachEditOfTheBar) {
  tKVTVPANE* pane = view.panes[KVTV_PANE_TEMPO];
  tKVUNDOJOURNAL* journal = Project_GetUndoManager(project);
  const auto snapshot = [&] {
    std::vector<std::array<LONGLONG, 4>> events;
    for (LONG i = 0; i < map->events->count; ++i)
      events.push_back({Event(i).tick, static_cast<LONGLONG>(Event(i).tempo), static_cast<LONGLONG>(Event(i).key),
                        static_cast<LONGLONG>(Event(i).timeSignature)});
    return events;
  };
  struct Case {
    const char* what;
    std::function<void()> edit;
  } const cases[] = {
      {"typed in place", [&] { g_tbTyped = u"100"; TempoBar_EditEvent(&view, pane, 0, TRUE, FALSE); }},
      {"tempo toggled", [&] { TempoBar_OnCommand(&view, pane, KVCMD_TEMPO_BAR_TEMPO_CHANGE, nullptr, 0, FALSE); }},
      {"signature toggled", [&] { TempoBar_OnCommand(&view, pane, KVCMD_TEMPO_BAR_TIME_SIGNATURE_CHANGE, nullptr, 0, FALSE); }},
      {"inserted", [&] {
         g_tbTyped = u"90";
         view.cursor = 2 * kTbMeasure;
         TempoBar_OnCommand(&view, pane, KVCMD_INSERT_TEMPO_CHANGE, nullptr, -1, FALSE);
       }},
      {"dragged", [&] {
         const int at = TrackView_XAtTime(&view, Event(0).tick);  // the inserted change, on screen
         TempoBar_OnInput(&view, pane, WM_LBUTTONDOWN, 0, MAKELPARAM(at + 1, 8));
         TempoBar_OnInput(&view, pane, WM_MOUSEMOVE, MK_SHIFT, MAKELPARAM(at + 61, 8));
         TempoBar_OnInput(&view, pane, WM_LBUTTONUP, MK_SHIFT, MAKELPARAM(at + 61, 8));
       }},
      {"deleted", [&] { TempoBar_OnCommand(&view, pane, KVCMD_TEMPO_BAR_DELETE, nullptr, 0, FALSE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = snapshot();
    const DWORD steps = Steps();
    c.edit();
    g_tbTyped = nullptr;
    const auto after = snapshot();
    ASSERT_NE(after, before);
    ASSERT_EQ(Steps(), steps + 1);
    ASSERT_EQ(UndoJournal_MoveStep(journal, &journal->undo, &journal->redo, nullptr), S_OK);
    EXPECT_EQ(snapshot(), before);
    ASSERT_EQ(UndoJournal_MoveStep(journal, &journal->redo, &journal->undo, nullptr), S_OK);
    EXPECT_EQ(snapshot(), after);
  }
}

TEST_F(TempoBarTest, TimeAtCursorSetsTheDisplayOffsetAndUnreadableTextKeepsIt) {
  TrackView_SetMain(&view);
  view.posFormat = TbFormat(1);
  view.cursor = kTbMeasure;  // 2 s at 120 BPM
  const char16_t* typed = u"0:00:05.000";
  g_tbTyped = typed;
  TimeRuler_SetTimeAtCursor(&view, view.panes[KVTV_PANE_RULER2]);
  _kvposfmt plain = TbFormat(1);
  const LONGLONG five = KvTextToNanoTimeToken(typed, &plain, FALSE, nullptr);
  EXPECT_EQ(view.posFormat.offset, 20'000'000 - five);
  const LONGLONG kept = view.posFormat.offset;
  EXPECT_EQ(kept, -30'000'000);
  g_tbTyped = u"abc";
  TimeRuler_SetTimeAtCursor(&view, view.panes[KVTV_PANE_RULER2]);
  EXPECT_EQ(view.posFormat.offset, kept);
  g_tbTyped = nullptr;  // cancelled
  TimeRuler_SetTimeAtCursor(&view, view.panes[KVTV_PANE_RULER2]);
  EXPECT_EQ(view.posFormat.offset, kept);
  TrackView_SetMain(nullptr);
}

// The bars as drawn (golden image): the tempo bar with the defaults and a
// 140-BPM change at bar 9, the beat ruler, the time ruler in Time and, at
// another zoom, in SMPTE EBU and Samples, over the beat grid.
TEST_F(TempoBarTest, TheBarsAsDrawn) {
  gdi_test::MemCanvas canvas(400, 150, GetSysColor(COLOR_WINDOW));
  const auto place = [&](int index, int top, DWORD flags) {
    tKVTVPANE* pane = view.panes[index];
    pane->rect = RECT{0, top, 400, top + 18};
    pane->height = 18;
    pane->width = 400;
    pane->flags = flags;
    return pane;
  };
  view.visibleLength = 16 * kTbMeasure;
  view.posFormat = TbFormat(1);
  view.paneRecords[0].rect = RECT{0, 36, 400, 150};
  RECT grid{0, 36, 400, 60};
  TimeRuler_DrawBeatGrid(&view, canvas.dc, &grid, 0);
  TempoBar_Paint(&view, place(KVTV_PANE_TEMPO, 0, 0), canvas.dc, &kTbCanvasAll);
  Ruler_PaintBeats(&view, place(KVTV_PANE_RULER1, 18, KVRULER_MUSICAL), canvas.dc, &kTbCanvasAll);
  TimeRuler_Paint(&view, place(KVTV_PANE_RULER2, 60, KVRULER_BOTTOM), canvas.dc, &kTbCanvasAll);
  view.visibleLength = kTbMeasure;
  view.posFormat = TbFormat(9);
  TimeRuler_Paint(&view, place(KVTV_PANE_RULER2, 90, KVRULER_BOTTOM), canvas.dc, &kTbCanvasAll);
  view.posFormat = TbFormat(0);
  TimeRuler_Paint(&view, place(KVTV_PANE_RULER2, 120, KVRULER_BOTTOM), canvas.dc, &kTbCanvasAll);
  gdi_test::ExpectGoldenFuzzy("timebars_rulers", canvas, 10, 60);
}

}  // namespace
