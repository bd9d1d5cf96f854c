// The loop's beat and stretch marker bars and the groove bars over a real
// project without a window (a bare view hosts them until the Track
// Properties view and the groove editor do): changing one side of a
// marker, insertion with its interpolated beat, double clicks, drags with
// their bounds and snapping, clicks and cancels that leave no undo step,
// and each edit one step that Undo and Redo reverse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/gdi_support.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tarnk/core/ui/uicolour.h"
#include "tests/support/test_env.h"
#include "tracks/listadapter.h"
#include "tracks/listadapter_record.h"
#include "tracks/track.h"
#include "trackview/beatbars.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"

namespace {

BOOL g_beatBarsSnap = FALSE;
BOOL BeatBarsTest_Snapping(DWORD* mode) {
  *mode = KVSNAP_GRID;
  return g_beatBarsSnap;
}
const tKVTVSERVICES kBeatBarsServices = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, BeatBarsTest_Snapping};

LPARAM BeatBarsTest_At(int x, int y) { return MAKELPARAM(x, y); }

// 120 BPM: a beat is 0.5 s (5,000,000 units, 24,576 ticks, 22,050 samples).
constexpr LONGLONG kBeat = 24'576;
constexpr LONGLONG kBeatTime = 5'000'000;
constexpr LONGLONG kBeatSamples = 22'050;

// Shared by both fixtures: a project with an undo journal and a bare view.
struct BeatBarsBase : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVBEATBARS bars{};
  tKVLISTADAPTER source{};
  tarn_test::TempDir dir;

  void Open() {
    ProjPrefs_Reset();
    g_beatBarsSnap = FALSE;
    TrackView_SetServices(&kBeatBarsServices);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.posFormat.tempo = 120;
    view.posFormat.beatsPerMeasure = 4;
    view.posFormat.beatUnit = 4;
    view.posFormat.ticksPerQuarter = static_cast<LONG>(kBeat);
    view.paneRecords[0].rect = RECT{0, 40, 400, 100};
    view.mapWidth = 400;
    view.dragThresholdX = view.dragThresholdY = 2;
    view.panes[KVTV_PANE_MARKERS]->rect = RECT{0, 0, 400, 20};
    view.panes[KVTV_PANE_MARKERS]->height = 20;
    view.panes[KVTV_PANE_TEMPO]->rect = RECT{0, 20, 400, 31};
    view.panes[KVTV_PANE_TEMPO]->height = 11;
    view.panes[KVTV_PANE_TIMEMARKERS]->rect = RECT{0, 100, 400, 120};
    view.panes[KVTV_PANE_TIMEMARKERS]->height = 20;
    source.project = project;
  }
  void Close() {
    // The panes' own state and the view's snap list go as a real view's do.
    TrackView_TeardownPanes(&view);
    TrackView_SetServices(nullptr);
    if (project) Project_Destroy(project, 0);
  }
  tKVUNDOJOURNAL* Journal() { return Project_GetUndoManager(project); }
  DWORD Steps() { return UndoFile_GetStepCount(&Journal()->undo); }
  void Undo() { ASSERT_EQ(UndoJournal_MoveStep(Journal(), &Journal()->undo, &Journal()->redo, nullptr), S_OK); }
  void Redo() { ASSERT_EQ(UndoJournal_MoveStep(Journal(), &Journal()->redo, &Journal()->undo, nullptr), S_OK); }
  tKVTVPANE* Pane(int index) { return view.panes[index]; }
  void Mouse(int pane, UINT code, int x, WPARAM keys = 0) {
    Pane(pane)->ops->input(&view, Pane(pane), code, keys, BeatBarsTest_At(x, Pane(pane)->rect.top + 5));
  }
  void Drag(int pane, int from, int to, WPARAM keys = 0) {
    Mouse(pane, WM_LBUTTONDOWN, from, keys | MK_LBUTTON);
    Mouse(pane, WM_MOUSEMOVE, (from + to) / 2, keys | MK_LBUTTON);
    Mouse(pane, WM_MOUSEMOVE, to, keys | MK_LBUTTON);
    Mouse(pane, WM_LBUTTONUP, to, keys);
  }
};

// A loop track whose media is 4 s at 44.1 kHz, shown over 400 pixels
// (10 ms a pixel) in a view 4 s long.
struct BeatBarsTest : BeatBarsBase {
  tKVTRACK* track = nullptr;
  void SetUp() override {
    Open();
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"Loop"), S_OK);
    track->loop.format.nSamplesPerSec = 44'100;
    if (!track->loop.stretch2.markers) {
      ASSERT_EQ(KvList_CreateExZ(&track->loop.stretch2.markers, sizeof(tKVSTRETCHMARKER), 16, 16, KVLIST_INPLACE, 0,
                                 0, 0),
                S_OK);
    }
    view.visibleLength = 40'000'000;
    view.projectEnd = 40'000'000;
    source.operations = &g_kvStretchMarkerAdapterOps;
    source.target = track;
    bars.sampleRate = 44'100;
    bars.mediaSamples = 176'400;
    bars.viewLength = 40'000'000;
    BeatBars_Install(&view, &bars, &source);
  }
  void TearDown() override { Close(); }
  tKVLIST* List() { return track->loop.stretch2.markers; }
  tKVSTRETCHMARKER* At(LONG i) { return static_cast<tKVSTRETCHMARKER*>(List()->items) + i; }
  void Add(LONGLONG samples, LONGLONG beat, int kind = KVBEATMARKER_BEAT) {
    tKVSTRETCHMARKER m;
    StretchMarker_Init(&m, samples, 0, beat, 0, kind);
    ASSERT_EQ(KvList_InsertOne(List(), -1, &m), S_OK);
  }
  std::string Markers() {
    std::string s;
    for (LONG i = 0; i < List()->count; ++i)
      s += std::to_string(At(i)->position) + "/" + std::to_string(At(i)->tick) + "/" + std::to_string(At(i)->enabled) +
           " ";
    return s;
  }
};

TEST_F(BeatBarsTest, OneSideOfAMarkerChangesAndTheOffsetsFollow) {
  Add(kBeatSamples, kBeat);
  tKVSTRETCHMARKER* m = At(0);
  // The time to 0.6 s: 26,460 samples, the sample offset takes the move,
  // the tick offset is the beat less the straight ticks of 0.6 s (29,491).
  EXPECT_EQ(BeatMarker_SetTime(&view, m, 6'000'000), 1);
  EXPECT_EQ(m->position, 26'460);
  EXPECT_EQ(m->shift, -4'410);
  EXPECT_EQ(m->tickShift, kBeat - 29'491);
  EXPECT_EQ(BeatMarker_SetTime(&view, m, 6'000'000), 0) << "an unchanged time changes nothing";
  // The beat to 2: its time (1 s) minus the marker's time in samples.
  EXPECT_EQ(BeatMarker_SetBeat(&view, m, 2 * kBeat), 1);
  EXPECT_EQ(m->shift, 44'100 - 26'460);
  EXPECT_EQ(m->tickShift, 2 * kBeat - 29'491);
  EXPECT_EQ(BeatMarker_Position(&view, TRUE, m), 2 * kBeatTime);
  EXPECT_EQ(BeatMarker_Position(&view, FALSE, m), 6'000'000);
  // A tempo of 0 or a rate of 0 gives 0, never a division by zero.
  view.posFormat.tempo = 0;
  EXPECT_EQ(BeatBars_TicksOfTime(&view, 6'000'000), 0);
  EXPECT_EQ(BeatBars_TimeOfTicks(&view, kBeat), 0);
  view.posFormat.tempo = 120;
  bars.sampleRate = 0;
  EXPECT_EQ(BeatBars_TimeOfSamples(&view, 44'100), 0);
  // In tick views the moved position (beat plus offset) is what a time sets,
  // and a new beat leaves it where it was.
  bars.tickUnits = TRUE;
  tKVSTRETCHMARKER g;
  StretchMarker_Init(&g, 0, 0, 1'000, 0, KVBEATMARKER_BEAT);
  EXPECT_EQ(BeatMarker_SetTime(&view, &g, 1'500), 1);
  EXPECT_EQ(g.tickShift, 500);
  EXPECT_EQ(BeatMarker_SetBeat(&view, &g, 1'200), 1);
  EXPECT_EQ(g.tick + g.tickShift, 1'500);
}

TEST_F(BeatBarsTest, InsertionTakesTheStraightBeatBetweenItsNeighboursElseInterpolates) {
  struct Case {
    const char* what;
    std::vector<std::pair<LONGLONG, LONGLONG>> markers;  // samples, beat
    LONGLONG time;
    int pane;
    const char* after;  // the list afterwards
    LONGLONG tickOffset, sampleOffset;
  };
  const Case cases[] = {
      // Without markers the bounds are (0, 0) and (media end, the view's 8 beats).
      {"empty list", {}, 10'000'000, KVTV_PANE_MARKERS, "44100/49152/1 ", 0, 0},
      {"straight beat inside", {{22'050, 2 * kBeat}, {88'200, 4 * kBeat}}, 15'000'000, KVTV_PANE_MARKERS,
       "22050/49152/1 66150/73728/1 88200/98304/1 ", 0, 0},
      // 1.5 s is beat 3, below the neighbours' 4..6: two thirds of the way is beat 5.33.
      {"interpolated", {{22'050, 4 * kBeat}, {88'200, 6 * kBeat}}, 15'000'000, KVTV_PANE_MARKERS,
       "22050/98304/1 66150/131072/1 88200/147456/1 ", 57'344, 51'450},
      {"the all-markers bar makes a stretch marker", {}, 10'000'000, KVTV_PANE_TIMEMARKERS, "44100/49152/0 ", 0, 0},
      {"within 200 samples of the end", {}, 39'990'000, KVTV_PANE_MARKERS, "", 0, 0},
      {"an occupied sample", {{44'100, 2 * kBeat}}, 10'000'000, KVTV_PANE_MARKERS, "44100/49152/1 ", 0, 0},
  };
  for (const Case& c : cases) {
    KvList_DeleteList(List(), 0, -1, FALSE);
    for (const auto& [samples, beat] : c.markers) Add(samples, beat);
    const DWORD before = Steps();
    BeatBar_InsertMarker(&view, Pane(c.pane), c.time, c.pane != KVTV_PANE_TIMEMARKERS);
    EXPECT_EQ(Markers(), c.after) << c.what;
    const bool inserted = List()->count > static_cast<LONG>(c.markers.size());
    EXPECT_EQ(Steps(), before + (inserted ? 1 : 0)) << c.what;
    if (!inserted) continue;
    for (LONG i = 0; i < List()->count; ++i) {
      if (At(i)->position != BeatBars_SamplesOfTime(&view, c.time)) continue;
      EXPECT_EQ(At(i)->tickShift, c.tickOffset) << c.what;
      EXPECT_EQ(At(i)->shift, c.sampleOffset) << c.what;
    }
  }
  // The last insertion undoes and redoes as one step.
  KvList_DeleteList(List(), 0, -1, FALSE);
  BeatBar_InsertMarker(&view, Pane(KVTV_PANE_MARKERS), 10'000'000, TRUE);
  Undo();
  EXPECT_EQ(Markers(), "");
  Redo();
  EXPECT_EQ(Markers(), "44100/49152/1 ");
}

TEST_F(BeatBarsTest, DoubleClicksInsertConvertAndDeleteEachAsOneStep) {
  // Pane 11 at x 100 (1 s): a stretch marker; pane 4 at x 200: a beat marker.
  Mouse(KVTV_PANE_TIMEMARKERS, WM_LBUTTONDBLCLK, 100);
  Mouse(KVTV_PANE_MARKERS, WM_LBUTTONDBLCLK, 200);
  EXPECT_EQ(Markers(), "44100/49152/0 88200/98304/1 ");
  EXPECT_EQ(Steps(), 2u);
  // A double click on the beat marker's flag makes it a stretch marker (beat -1) ...
  Mouse(KVTV_PANE_MARKERS, WM_LBUTTONDBLCLK, 201);
  EXPECT_EQ(Markers(), "44100/49152/0 88200/-1/0 ");
  // ... the beat bar no longer shows it; on the all-markers bar a double click deletes it.
  EXPECT_EQ(BeatBar_HitTest(&view, Pane(KVTV_PANE_MARKERS), 201, 5), 0u);
  Mouse(KVTV_PANE_TIMEMARKERS, WM_LBUTTONDBLCLK, 201);
  EXPECT_EQ(Markers(), "44100/49152/0 ");
  EXPECT_EQ(Steps(), 4u);
  Undo();
  EXPECT_EQ(Markers(), "44100/49152/0 88200/-1/0 ");
  Undo();
  EXPECT_EQ(Markers(), "44100/49152/0 88200/98304/1 ");
  Redo();
  EXPECT_EQ(Markers(), "44100/49152/0 88200/-1/0 ");
}

TEST_F(BeatBarsTest, HitTestsAndTipsFindTheFlagOrTheIcon) {
  Add(44'100, 2 * kBeat);
  Add(88'200, 5 * kBeat);
  Add(132'300, 6 * kBeat, KVBEATMARKER_STRETCH);
  const int w = BeatBar_FlagWidth(Pane(KVTV_PANE_MARKERS));
  const int s = BeatBar_IconSize();
  struct Case {
    int pane, x;
    LONG index;  // -1 no hit
  };
  const Case cases[] = {
      {KVTV_PANE_MARKERS, 100, 0},           {KVTV_PANE_MARKERS, 100 + w, 0},   {KVTV_PANE_MARKERS, 99, -1},
      {KVTV_PANE_MARKERS, 300, -1},          // a stretch marker: not on the beat bar
      {KVTV_PANE_TIMEMARKERS, 300, 2},       {KVTV_PANE_TIMEMARKERS, 200, 1},
      // Icons centre on the beat: beat 5 is 2.5 s, x 250.
      {KVTV_PANE_TEMPO, 250 - s / 2, 1},     {KVTV_PANE_TEMPO, 250 + s - s / 2, -1}, {KVTV_PANE_TEMPO, 200, -1},
  };
  for (const Case& c : cases) {
    const DWORD code = Pane(c.pane)->ops->hitTest(&view, Pane(c.pane), c.x, Pane(c.pane)->rect.top + 5);
    EXPECT_EQ(code, c.index >= 0 ? KVBEATBAR_HIT_MARKER : 0u) << c.pane << " " << c.x;
    if (c.index >= 0) {
      EXPECT_EQ(bars.hitIndex, c.index) << c.pane << " " << c.x;
    }
  }
  EXPECT_EQ(BeatBar_Cursor(&view, Pane(4), KVBEATBAR_HIT_MARKER | 0x40000), 4u);
  EXPECT_EQ(BeatBar_Cursor(&view, Pane(4), 0x40000), 32512u);
  BeatBar_HitTest(&view, Pane(KVTV_PANE_TIMEMARKERS), 300, 105);
  EXPECT_EQ(std::u16string(view.tipText).rfind(u"Stretch Marker: ", 0), 0u);
  BeatBar_HitTest(&view, Pane(KVTV_PANE_MARKERS), 100, 5);
  EXPECT_EQ(std::u16string(view.tipText).rfind(u"Beat Marker: maps time ", 0), 0u);
  EXPECT_NE(std::u16string(view.tipText).find(u" to beat 1.3"), std::u16string::npos) << "beat 2 of bar 1, one-based";
}

TEST_F(BeatBarsTest, ADragStopsFourAndAHalfMillisecondsFromItsNeighboursAndUndoesAsOneStep) {
  Add(44'100, 2 * kBeat);
  Add(88'200, 4 * kBeat);
  Add(132'300, 6 * kBeat);
  struct Case {
    int to;  // the middle marker dragged from x 200
    LONGLONG samples;
  };
  const Case cases[] = {
      {150, 66'150},                      // free
      {0, BeatBars_SamplesOfTime(&view, 10'000'000 + KVBEATBAR_GAP)},  // 1 s + 4.5 ms
      {399, BeatBars_SamplesOfTime(&view, 30'000'000 - KVBEATBAR_GAP)},
  };
  for (const Case& c : cases) {
    At(1)->position = 88'200;
    At(1)->shift = 0;
    const DWORD before = Steps();
    Drag(KVTV_PANE_MARKERS, 200, c.to);
    EXPECT_EQ(At(1)->position, c.samples) << c.to;
    EXPECT_EQ(At(1)->tick, 4 * kBeat) << "the time moves, not the beat";
    EXPECT_EQ(At(1)->reserved1 & KVBEATMARKER_DRAGGED, 0u);
    EXPECT_EQ(Steps(), before + 1) << c.to;
  }
  // The last drag started from 88,200 (set by the table, outside any step).
  Undo();
  EXPECT_EQ(At(1)->position, 88'200);
  Redo();
  EXPECT_EQ(At(1)->position, BeatBars_SamplesOfTime(&view, 30'000'000 - KVBEATBAR_GAP));
}

TEST_F(BeatBarsTest, AClickMovesTheCursorAndACancelPutsTheMarkerBackBothWithoutAStep) {
  Add(44'100, 2 * kBeat);
  Add(88'200, 4 * kBeat);
  Mouse(KVTV_PANE_MARKERS, WM_LBUTTONDOWN, 201, MK_LBUTTON);
  Mouse(KVTV_PANE_MARKERS, WM_MOUSEMOVE, 202, MK_LBUTTON);  // inside the threshold
  Mouse(KVTV_PANE_MARKERS, WM_LBUTTONUP, 202);
  EXPECT_EQ(view.cursor, 20'000'000);
  EXPECT_EQ(Steps(), 0u);
  // On the icon bar a click goes to the marker's beat (beat 2: 1 s).
  Mouse(KVTV_PANE_TEMPO, WM_LBUTTONDOWN, 100, MK_LBUTTON);
  Mouse(KVTV_PANE_TEMPO, WM_LBUTTONUP, 100);
  EXPECT_EQ(view.cursor, 10'000'000);
  // A drag cancelled (the capture lost) leaves the marker as it was.
  Mouse(KVTV_PANE_MARKERS, WM_LBUTTONDOWN, 201, MK_LBUTTON);
  Mouse(KVTV_PANE_MARKERS, WM_MOUSEMOVE, 250, MK_LBUTTON);
  EXPECT_NE(At(1)->position, 88'200);
  Mouse(KVTV_PANE_MARKERS, KVTV_INPUT_CANCEL, 250);
  EXPECT_EQ(At(1)->position, 88'200);
  EXPECT_EQ(At(1)->shift, 0);
  EXPECT_EQ(Steps(), 0u);
  EXPECT_EQ(bars.dragMode, 0);
  // Off a marker a click puts the cursor on a grid point within the snap width.
  view.gridInterval = 5'000'000;
  Mouse(KVTV_PANE_MARKERS, WM_LBUTTONDOWN, 153, MK_LBUTTON);
  Mouse(KVTV_PANE_MARKERS, WM_LBUTTONUP, 153);
  EXPECT_EQ(view.cursor, 15'000'000);
  Mouse(KVTV_PANE_MARKERS, WM_LBUTTONDOWN, 175, MK_LBUTTON);
  Mouse(KVTV_PANE_MARKERS, WM_LBUTTONUP, 175);
  EXPECT_EQ(view.cursor, 17'500'000);
}

TEST_F(BeatBarsTest, TheIconBarMovesTheBeatSnappedUnlessShiftAndNeverPastItsBound) {
  Add(44'100, 2 * kBeat);
  Add(88'200, 4 * kBeat);
  Add(132'300, 6 * kBeat);
  view.gridInterval = static_cast<double>(kBeatTime);
  g_beatBarsSnap = TRUE;
  // Beat 4 (x 200) dragged to x 263 (2.63 s): snapped to 2.5 s, beat 5.
  Drag(KVTV_PANE_TEMPO, 200, 263);
  EXPECT_EQ(At(1)->tick, 5 * kBeat);
  EXPECT_EQ(At(1)->position, 88'200) << "the time stays";
  EXPECT_EQ(At(1)->shift, 5 * kBeatSamples - 88'200);
  // With Shift the beat follows the mouse.
  Drag(KVTV_PANE_TEMPO, 250, 263, MK_SHIFT);
  EXPECT_EQ(At(1)->tick, BeatBars_TicksOfTime(&view, 26'300'000));
  EXPECT_EQ(Steps(), 2u);
  // Toward the next marker the grid point on its beat is past the bound:
  // the beat stops 4.5 ms short of it.
  Drag(KVTV_PANE_TEMPO, 263, 320);
  EXPECT_EQ(At(1)->tick, BeatBars_TicksOfTime(&view, 30'000'000 - KVBEATBAR_GAP));
  EXPECT_EQ(Steps(), 3u);
  // The pane tables reach the commands: Go To and Delete.
  BeatBar_OnCommand(&view, Pane(KVTV_PANE_MARKERS), KVCMD_MARKER_GO_TO, nullptr, 2);
  EXPECT_EQ(view.cursor, 30'000'000);
  EXPECT_EQ(BeatBar_OnCommand(&view, Pane(KVTV_PANE_MARKERS), KVCMD_MARKER_DELETE, nullptr, 7), 0);
  EXPECT_EQ(BeatBar_OnCommand(&view, Pane(KVTV_PANE_MARKERS), KVCMD_BEAT_MARKERS_RESET_ALL, nullptr, -1), 0)
      << "nothing rebuilds the markers in this view";
}

TEST_F(BeatBarsTest, TheBarsDrawFlagsAtTheTimesIconsAtTheBeatsAndLinesBetween) {
  Add(44'100, 2 * kBeat);                     // 1 s on beat 2: straight
  Add(88'200, 5 * kBeat);                     // 2 s on beat 5 (2.5 s): moved
  Add(132'300, 6 * kBeat, KVBEATMARKER_STRETCH);  // 3 s
  At(1)->shift = 5 * kBeatSamples - 88'200;
  gdi_test::MemCanvas canvas(400, 120);
  const RECT clip{0, 0, 400, 120};
  for (int pane : {KVTV_PANE_MARKERS, KVTV_PANE_TEMPO, KVTV_PANE_TIMEMARKERS})
    Pane(pane)->ops->paint(&view, Pane(pane), canvas.dc, &clip);
  const COLORREF beat = KvGetUIColor(147), stretch = KvGetUIColor(150);
  // Flags: the beat bar shows the two beat markers, the all-markers bar all three.
  EXPECT_EQ(canvas.at(103, 14), beat);
  EXPECT_EQ(canvas.at(203, 14), beat);
  EXPECT_NE(canvas.at(303, 14), stretch) << "no stretch marker on the beat bar";
  EXPECT_EQ(canvas.at(303, 114), stretch);
  // Icons: the moved marker's filled at its beat (x 250), the straight one's an outline.
  EXPECT_EQ(canvas.at(250, 22), beat);
  EXPECT_EQ(canvas.at(100, 20), beat);
  EXPECT_NE(canvas.at(100, 23), beat) << "an outline only";
  gdi_test::ExpectGoldenFuzzy("beatbars_loop", canvas, 10, 40);
}

// A groove 16 beats long over 384 pixels (1,024 ticks a pixel).
struct GrooveBarsTest : BeatBarsBase {
  tKVGROOVEREC groove{};
  void SetUp() override {
    Open();
    ASSERT_EQ(KvList_CreateExZ(&groove.points, sizeof(tKVSTRETCHMARKER), 16, 16, KVLIST_INPLACE, 0, 0, 0), S_OK);
    view.mapWidth = 384;
    view.paneRecords[0].rect = RECT{0, 40, 384, 100};
    view.visibleLength = 16 * kBeat;
    view.projectEnd = 16 * kBeat;
    source.operations = &g_kvGrooveMarkerAdapterOps;
    source.target = &groove;
    bars.viewLength = 16 * kBeat;
    GrooveBars_Install(&view, &bars, &source);
  }
  void TearDown() override {
    KvList_Destroy(groove.points);
    Close();
  }
  tKVSTRETCHMARKER* At(LONG i) { return static_cast<tKVSTRETCHMARKER*>(groove.points->items) + i; }
  void Add(LONGLONG from, LONGLONG to) {
    tKVSTRETCHMARKER m;
    StretchMarker_Init(&m, 0, 0, from, to - from, KVBEATMARKER_BEAT);
    ASSERT_EQ(KvList_InsertOne(groove.points, -1, &m), S_OK);
  }
  std::string Markers() {
    std::string s;
    for (LONG i = 0; i < groove.points->count; ++i)
      s += std::to_string(At(i)->tick) + ">" + std::to_string(At(i)->tick + At(i)->tickShift) + " ";
    return s;
  }
};

TEST_F(GrooveBarsTest, DragsStayOneTickInsideTheirNeighboursAndOnlyThePreGrooveBarSnaps) {
  Add(4 * kBeat, 4 * kBeat + 2'000);
  Add(8 * kBeat, 8 * kBeat);
  Add(12 * kBeat, 12 * kBeat);
  // The Pre-Groove bar (icons at the source, x 96, 192, 288) moves the source; the moved position stays.
  Drag(KVTV_PANE_TEMPO, 192, 383);
  EXPECT_EQ(Markers(), "98304>100304 294911>196608 294912>294912 ") << "one tick before the next source";
  At(1)->tick = 8 * kBeat;
  At(1)->tickShift = 0;
  Drag(KVTV_PANE_TEMPO, 192, 0);
  EXPECT_EQ(Markers(), "98304>100304 98305>196608 294912>294912 ") << "one tick after the previous source";
  // With snapping on the source lands on the grid (a beat) and stays inside the bounds.
  g_beatBarsSnap = TRUE;
  view.gridInterval = static_cast<double>(kBeat);
  Drag(KVTV_PANE_TEMPO, 96, 171);
  EXPECT_EQ(At(1)->tick, 7 * kBeat);
  // The Post-Groove bar (flags at the moved position) never snaps.
  Drag(KVTV_PANE_MARKERS, 192 + 1, 203);
  EXPECT_EQ(At(1)->tick + At(1)->tickShift, 8 * kBeat + 10 * 1'024);
  // A cancelled drag puts the marker back even though this source records nothing.
  const std::string before = Markers();
  Mouse(KVTV_PANE_MARKERS, WM_LBUTTONDOWN, 203, MK_LBUTTON);
  Mouse(KVTV_PANE_MARKERS, WM_MOUSEMOVE, 230, MK_LBUTTON);
  Mouse(KVTV_PANE_MARKERS, KVTV_INPUT_CANCEL, 230);
  EXPECT_EQ(Markers(), before);
}

TEST_F(GrooveBarsTest, InsertionFindsTheOtherPositionThroughTheGroove) {
  struct Case {
    const char* what;
    LONGLONG at;
    BOOL pre;
    const char* after;
  };
  // One marker moving beat 4 to beat 6.
  const Case cases[] = {
      // Pre-Groove: outside every span the marker moves nothing; inside, the
      // groove maps it (beat 5 between 0>0 and 4>6 ... and 4>6 and 16>16).
      {"pre outside", 2 * kBeat, TRUE, "49152>49152 98304>147456 "},
      {"pre inside a span", 5 * kBeat, TRUE, "98304>147456 122880>167936 "},
      // Post-Groove: beat 5 inside 4..6 interpolates between 0>0 and 4>6: source 3.33 beats.
      {"post inside a span", 5 * kBeat, FALSE, "81920>122880 98304>147456 "},
      {"post before both", 2 * kBeat, FALSE, "49152>49152 98304>147456 "},
      {"post after all", 10 * kBeat, FALSE, "98304>147456 245760>245760 "},
      {"beyond the length", 17 * kBeat, FALSE, "98304>147456 "},
      {"an existing source", 4 * kBeat, TRUE, "98304>147456 "},
  };
  for (const Case& c : cases) {
    KvList_DeleteList(groove.points, 0, -1, FALSE);
    Add(4 * kBeat, 6 * kBeat);
    GrooveBar_InsertMarker(&view, Pane(c.pre ? KVTV_PANE_TEMPO : KVTV_PANE_MARKERS), c.at, c.pre);
    EXPECT_EQ(Markers(), c.after) << c.what;
  }
  EXPECT_EQ(Groove_MapPosition(&view, 2 * kBeat), 3 * kBeat);
  EXPECT_EQ(Groove_MapPosition(&view, 16 * kBeat), 16 * kBeat);
  EXPECT_EQ(Groove_MapPosition(&view, 20 * kBeat), 16 * kBeat) << "clamped to the length";
}

TEST_F(GrooveBarsTest, AResetIsRefusedWhenANeighboursMovedSpanIsInTheWay) {
  Add(4 * kBeat, 9 * kBeat);   // moved past the next source
  Add(8 * kBeat, 10 * kBeat);
  Add(12 * kBeat, 11 * kBeat);
  // Marker 1 back on beat 8 would fall before marker 0's moved beat 9: refused
  // (the check starts at marker 1, not 2).
  EXPECT_EQ(GrooveMarker_Reset(&view, &source, 1), 0);
  // Marker 2 back on beat 12: marker 1 moves to 10, nothing after it.
  EXPECT_EQ(GrooveMarker_Reset(&view, &source, 2), 1);
  EXPECT_EQ(Markers(), "98304>221184 196608>245760 294912>294912 ");
  // A double click on a marker resets it (marker 0: the next moved beat 10 is after 4).
  Mouse(KVTV_PANE_MARKERS, WM_LBUTTONDBLCLK, 9 * 24 + 2);
  EXPECT_EQ(Markers(), "98304>98304 196608>245760 294912>294912 ");
  GrooveMarker_ResetAll(&view, &source);
  EXPECT_EQ(Markers(), "98304>98304 196608>196608 294912>294912 ");
  WCHAR tip[128];
  GrooveBar_Tip(&view, At(0), tip, 128);
  EXPECT_EQ(std::u16string(tip).rfind(u"Groove Marker: moves beat ", 0), 0u);
}

TEST_F(GrooveBarsTest, ThePostGrooveBarDrawsFlagsAtTheMovedBeatsAndThePreGrooveBarIconsAtTheSources) {
  Add(4 * kBeat, 6 * kBeat);
  Add(10 * kBeat, 10 * kBeat);
  gdi_test::MemCanvas canvas(384, 40);
  const RECT clip{0, 0, 384, 40};
  Pane(KVTV_PANE_TEMPO)->ops->paint(&view, Pane(KVTV_PANE_TEMPO), canvas.dc, &clip);
  Pane(KVTV_PANE_MARKERS)->ops->paint(&view, Pane(KVTV_PANE_MARKERS), canvas.dc, &clip);
  const COLORREF groove = KvGetUIColor(149);
  EXPECT_EQ(canvas.at(144 + 3, 14), groove) << "beat 6, the moved position";
  EXPECT_NE(canvas.at(96 + 3, 14), groove);
  EXPECT_EQ(canvas.at(96, 22), groove) << "the icon at the source, beat 4";
  EXPECT_EQ(canvas.at(240 + 3, 14), groove);
  gdi_test::ExpectGoldenFuzzy("beatbars_groove", canvas, 10, 40);
}

}  // namespace
