// The marker bars over a real project: marker texts, the snap-time list and
// stepping through it, marker numbers and adding, the bars' layout, hit
// codes and cursors, loop and marker drags, the bars' menus, and the
// marker images and overlays as drawn (golden images).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/gdi_support.h"
#include "platform/window/menu.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "shell/appskin.h"
#include "tests/support/test_env.h"
#include "tarnk/core/ui/uicolour.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/listadapter.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"
#include "trackview/markerbar.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"

namespace {

int TvMarkFont() {
  const SIZE* s = KvGetUIFontSize(110);
  return s ? s->cy : 0;
}

// A view 400 pixels wide showing 40,000 ticks (100 a pixel) of a project
// whose marker lists feed the bars; the marker bar is pane 4, 30 high.
struct TrackViewMarkersTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;

  void SetUp() override {
    TrackView_InitData(&view, nullptr);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    project->lengthTicks = 50'000;
    view.project = project;
    view.defaultSource = project->adapters[0];
    view.paneSources[KVTV_PANE_TIMEMARKERS] = project->adapters[1];
    view.paneSources[KVTV_PANE_COMMANDS] = project->adapters[2];
    view.paneSources[KVTV_PANE_CDTRACKS] = project->adapters[3];
    view.showMarkers = view.showSecondMarkers = view.showRegionBand = 1;
    view.paneRecords[0].rect = RECT{0, 40, 400, 200};
    view.mapWidth = 400;
    view.visibleStart = 0;
    view.visibleLength = 40'000;
    view.projectEnd = 100'000;
    tKVTVPANE* bar = view.panes[KVTV_PANE_MARKERS];
    bar->ops = &g_kvTvMarkerBarPane;
    bar->flags |= 0x70000450;
    bar->rect = RECT{0, 0, 400, 30};
    bar->height = 30;
    view.markerSize = SIZE{12, 14};
    ASSERT_EQ(TrackView_MarkerBarCreate(&view, bar, 0), 1);
  }
  void TearDown() override {
    for (int pane : {KVTV_PANE_MARKERS, KVTV_PANE_TIMEMARKERS})
      TrackView_MarkerBarCreate(&view, view.panes[pane], 1);
    Project_Destroy(project, 0);
  }
  tKVLIST* Markers() { return Project_GetMarkerList(project); }
  _kvtarnmarker* Marker(LONG i) { return static_cast<_kvtarnmarker**>(Markers()->items)[i]; }
  std::string SnapTimes() {
    std::string s;
    for (LONG i = 0; i < view.snapTimes->count; ++i)
      s += std::to_string(static_cast<LONGLONG*>(view.snapTimes->items)[i]) + " ";
    return s;
  }
};

TEST(TrackViewMarkerTextTest, NamesWithColonsAndTabsSurviveAJoinAndASplit) {
  const char16_t* names[] = {u"plain", u"a:b", u"tab\there", u"::\t\t:", u""};
  for (const char16_t* name : names) {
    WCHAR joined[64], n[64], c[64];
    ASSERT_EQ(MarkerText_Join(joined, 64, name, u"the comment: with a colon"), S_OK);
    MarkerText_Split(n, 64, c, 64, joined);
    EXPECT_EQ(std::u16string(n), std::u16string(name));
    EXPECT_EQ(std::u16string(c), u"the comment: with a colon");
  }
  // "a:b" + ":" + "c" needs 7 characters with the escape and the terminator.
  WCHAR out[8];
  EXPECT_EQ(MarkerText_Join(out, 7, u"a:b", u"c"), S_OK);
  EXPECT_EQ(std::u16string(out), u"a\t:b:c");
  EXPECT_EQ(MarkerText_Join(out, 6, u"a:b", u"c"), E_INVALIDARG);
  // A split cuts each part to its room.
  WCHAR n[3], c[3];
  MarkerText_Split(n, 3, c, 3, u"name:comment");
  EXPECT_EQ(std::u16string(n), u"na");
  EXPECT_EQ(std::u16string(c), u"co");
}

TEST_F(TrackViewMarkersTest, SnapTimesAreDistinctAndSortedAndSteppingEndsAtTheProjectEndOrZero) {
  ASSERT_EQ(MarkerList_Add(Markers(), 20'000, 0, 1, 0, u"", nullptr), S_OK);
  ASSERT_EQ(MarkerList_Add(Markers(), 10'000, 0, 2, 0, u"", nullptr), S_OK);
  ASSERT_EQ(MarkerList_Add(Markers(), 10'000, 0, 3, 0, u"", nullptr), S_OK);          // same time
  ASSERT_EQ(MarkerList_Add(Markers(), 5'000, 15'000, 4, KVMARKER_REGION, u"", nullptr), S_OK);  // ends at 20,000
  ASSERT_EQ(MarkerList_Add(Markers(), 30'000, 0, 5, KVMARKER_REGION, u"", nullptr), S_OK);      // no length
  TrackView_RebuildMarkerBars(&view);
  EXPECT_EQ(SnapTimes(), "5000 10000 20000 30000 ");

  struct Case {
    LONGLONG time;
    int steps;
    LONGLONG result;
    LONG index;
  };
  const Case cases[] = {
      {10'000, 1, 20'000, 2},  // an equal time is no step
      {12'000, 2, 30'000, 3},  {30'000, 1, 50'000, -1},  // past the last: the project's end
      {10'000, -1, 5'000, 0},  {5'000, -1, 0, -1},       {60'000, 0, 50'000, -1},
      {20'000, 0, 20'000, 2},
  };
  for (const Case& c : cases) {
    LONG index = 7;
    EXPECT_EQ(TrackView_StepSnapTime(&view, c.time, c.steps, &index), c.result) << c.time << " " << c.steps;
    EXPECT_EQ(index, c.index) << c.time << " " << c.steps;
  }
  LONG index = 7;
  EXPECT_EQ(MarkerList_FindNearest(&view, 15'000, &index), 10'000);  // a tie goes to the earlier
  EXPECT_EQ(index, 1);
  EXPECT_EQ(MarkerList_FindNearest(&view, 16'000, &index), 20'000);
  EXPECT_EQ(MarkerList_FindNearest(&view, 90'000, &index), 30'000);
  MarkerList_Clear(Markers());
  TrackView_RebuildMarkerBars(&view);
  EXPECT_EQ(MarkerList_FindNearest(&view, 15'000, &index), 0);
  EXPECT_EQ(index, -1);
}

TEST_F(TrackViewMarkersTest, NumbersFillTheFirstGapAndAddingKeepsTheListSortedAndTheSnapTimesCurrent) {
  EXPECT_EQ(TrackView_NextMarkerNumber(&view, KVTV_PANE_MARKERS), 1u);
  for (DWORD n : {1u, 2u, 3u}) ASSERT_EQ(MarkerList_Add(Markers(), n * 1000, 0, n, 0, u"", nullptr), S_OK);
  EXPECT_EQ(TrackView_NextMarkerNumber(&view, KVTV_PANE_MARKERS), 4u);
  Marker(1)->number = 7;
  EXPECT_EQ(TrackView_NextMarkerNumber(&view, KVTV_PANE_MARKERS), 2u);
  EXPECT_EQ(TrackView_FindMarkerByNumber(&view, KVTV_PANE_MARKERS, 7), Marker(1));

  // A negative number takes the next; a region's negative length is normalised.
  _kvtarnmarker* added = nullptr;
  ASSERT_EQ(TrackView_AddProjectMarker(&view, TRUE, -1, 8'000, -6'000, FALSE, u"verse", &added), S_OK);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->number, 2u);
  EXPECT_EQ(added->position, 2'000);
  EXPECT_EQ(added->length, 6'000);
  EXPECT_EQ(Marker(1), added);  // sorted in after the marker at 1,000 (the list is stable by time)
  EXPECT_TRUE(TrackView_MarkerExists(KVTV_PANE_MARKERS, &view, TRUE, 8'000, -6'000));
  EXPECT_FALSE(TrackView_MarkerExists(KVTV_PANE_MARKERS, &view, TRUE, 2'000, 5'000));
  EXPECT_TRUE(TrackView_MarkerExists(KVTV_PANE_MARKERS, &view, FALSE, 3'000, 0));
  EXPECT_NE(SnapTimes().find("8000"), std::string::npos);

  // Bars without numbers keep none; names are cut at 260 characters.
  view.panes[KVTV_PANE_TIMEMARKERS]->flags = 0;
  const std::u16string longName(300, u'x');
  ASSERT_EQ(TrackView_AddMarker(&view, KVTV_PANE_TIMEMARKERS, FALSE, 5, 4'000, 99, TRUE, longName.c_str(), &added),
            S_OK);
  EXPECT_EQ(added->number, 0u);
  EXPECT_EQ(added->length, 0);
  EXPECT_EQ(added->flags, KVMARKER_ABSOLUTETIME);
  EXPECT_EQ(std::u16string(added->name).size(), 260u);
  EXPECT_EQ(TrackView_CallPaneTimeScale(&view, KVTV_PANE_TIMEMARKERS), Project_GetMarkerList2(project));

  // A marker in absolute time moves by ticks through the tempo map.
  const KvTarn_TempoMap* map = Project_GetTempoMap(project);
  const LONGLONG before = TempoMapTimeToTicks(map, added->position);
  TrackView_MoveMarkerBy(added, project, KVTEMPO_TICKSPERQUARTER);
  EXPECT_NEAR(static_cast<double>(TempoMapTimeToTicks(map, added->position)),
              static_cast<double>(before + KVTEMPO_TICKSPERQUARTER), 1.0);
}

TEST_F(TrackViewMarkersTest, BarsTakeTheirBandOnlyWhenTheyHaveSomethingToShow) {
  const int font = TvMarkFont();
  tKVTVPANE* bar = view.panes[KVTV_PANE_MARKERS];
  struct Case {
    DWORD flags;
    bool markers;
    int areaHeight;
    int band;
  };
  const Case cases[] = {
      {0x40, false, 200, font + 10},  // the loop band keeps an empty bar
      {0x0, false, 200, 0},           {0x100, false, 200, font + 4},
      {0x0, true, 200, font + 10},    {0x20 | 0x40, false, 200, 12},
      {0x80 | 0x40, false, 200, font + 18},  // the region band
      {0x40, false, 2 * (font + 10), 0},     // too low for two bands
  };
  for (const Case& c : cases) {
    MarkerList_Clear(Markers());
    if (c.markers) {
      ASSERT_EQ(MarkerList_Add(Markers(), 1000, 0, 1, 0, u"", nullptr), S_OK);
    }
    bar->flags = c.flags;
    RECT area{0, 10, 300, 10 + c.areaHeight};
    TrackView_MarkerBarLayout(&view, bar, &area);
    EXPECT_EQ(bar->height, c.band) << std::hex << c.flags;
    EXPECT_EQ(area.top, 10 + c.band);
  }
  // From the bottom with flag 2.
  bar->flags = 0x42;
  RECT area{0, 10, 300, 210};
  TrackView_MarkerBarLayout(&view, bar, &area);
  EXPECT_EQ(bar->rect.top, 210 - bar->height);
  EXPECT_EQ(area.bottom, bar->rect.top);
  // The command bar shows only with commands.
  tKVTVPANE* commands = view.panes[KVTV_PANE_COMMANDS];
  RECT area2{0, 0, 300, 200};
  TrackView_CommandBarLayout(&view, commands, &area2);
  EXPECT_EQ(commands->height, 0);
  ASSERT_EQ(MarkerList_AddCommand(Project_GetCommandMarkerList(project), 100, 0, u"URL:x"), S_OK);
  TrackView_CommandBarLayout(&view, commands, &area2);
  EXPECT_EQ(commands->height, font + 4);
}

TEST_F(TrackViewMarkersTest, HitCodesAndCursorsOfMarkersRegionsTheLoopAndTheSelection) {
  ASSERT_EQ(MarkerList_Add(Markers(), 10'000, 0, 1, 0, u"", nullptr), S_OK);
  ASSERT_EQ(MarkerList_Add(Markers(), 20'000, 10'000, 2, KVMARKER_REGION, u"Chorus", nullptr), S_OK);
  Marker(0)->view[0] = 100;
  Marker(1)->view[0] = 200;
  Marker(1)->view[1] = 50;  // its label
  view.loopStartX = 50;
  view.loopEndX = 80;
  view.loopStart = 5'000;
  view.loopLength = 3'000;
  tKVTVPANE* bar = view.panes[KVTV_PANE_MARKERS];
  struct Case {
    int x, y;
    DWORD code;
  };
  const Case cases[] = {
      {105, 10, KVTVH_MARKER},      {205, 10, KVTVH_REGIONSTART}, {295, 10, KVTVH_REGIONEND},
      {230, 10, KVTVH_REGIONLABEL}, {52, 25, KVTVH_LOOPSTART},    {65, 25, KVTVH_LOOPBAND},
      {76, 25, KVTVH_LOOPEND},      {90, 25, 0},                  {105, 1, 0},  // above the bar's inset
  };
  for (const Case& c : cases) EXPECT_EQ(TrackView_MarkerBarHitTest(&view, bar, c.x, c.y), c.code) << c.x << "," << c.y;
  TrackView_MarkerBarHitTest(&view, bar, 205, 10);
  EXPECT_EQ(view.hotMarker, Marker(1));
  EXPECT_EQ(std::u16string(view.tipText), u"Chorus");
  TrackView_MarkerBarHitTest(&view, bar, 60, 25);
  EXPECT_EQ(std::u16string(view.tipText).rfind(u"Loop Region: ", 0), 0u);

  // The time selection's edges on a bar that has them (pane 11: no markers).
  tKVTVPANE* times = view.panes[KVTV_PANE_TIMEMARKERS];
  times->flags = 0x1;
  times->rect = RECT{0, 0, 400, 30};
  view.cursor = 10'000;
  view.selection = 10'000;
  EXPECT_EQ(TrackView_MarkerBarHitTest(&view, times, 102, 25), KVTVH_SELSTART);
  EXPECT_EQ(TrackView_MarkerBarHitTest(&view, times, 199, 25), KVTVH_SELEND);
  EXPECT_EQ(TrackView_MarkerBarHitTest(&view, times, 150, 25), KVTVH_SELINSIDE);
  EXPECT_EQ(TrackView_MarkerBarHitTest(&view, times, 250, 25), 0u);

  struct CursorCase {
    DWORD flags, code, cursor;
  };
  const CursorCase cursors[] = {{0x40, 9, 13}, {0, 254, 13}, {0x40, 16, 4}, {0, 34, 4},
                                {0x40, 8, 0x7F00}, {0x40, 0, 17}, {0, 0, 0x7F00}};
  for (const CursorCase& c : cursors) {
    bar->flags = c.flags;
    EXPECT_EQ(TrackView_MarkerBarCursor(&view, bar, c.code), c.cursor) << c.code;
  }
}

TEST_F(TrackViewMarkersTest, LoopDragsStayOnTheTimelineAndAnEmptyRegionTurnsIntoAnEndDrag) {
  view.loopStart = 10'000;
  view.loopLength = 0;
  view.gridInterval = 2'000;
  TrackView_BeginBarLoopDrag(&view, 100, 25, KVTVH_LOOPSTART);
  EXPECT_EQ(view.dragMode, 1);
  EXPECT_EQ(TrackView_LoopDragTo(&view, 10'500, TRUE, TRUE), 0);  // within half a grid: the start cannot pass the end
  EXPECT_EQ(view.barDragCode, KVTVH_LOOPSTART);
  EXPECT_EQ(TrackView_LoopDragTo(&view, 11'500, TRUE, TRUE), 1'500);
  EXPECT_EQ(view.barDragCode, KVTVH_LOOPEND);
  EXPECT_EQ(view.loopStart, 10'000);
  EXPECT_EQ(view.loopLength, 1'500);

  // The whole region stops at the timeline's end and at 0, keeping its length.
  TrackView_BeginBarLoopDrag(&view, 100, 25, KVTVH_LOOPBAND);
  TrackView_LoopDragTo(&view, 500'000, TRUE, TRUE);
  EXPECT_EQ(view.loopStart, 100'000 - 1'500);
  TrackView_LoopDragTo(&view, -500'000, TRUE, TRUE);
  EXPECT_EQ(view.loopStart, 0);
  EXPECT_EQ(view.loopLength, 1'500);

  // With the selection following the loop (a tool that keeps a time
  // selection) the selection takes the region.
  view.loopFollowsSelection = 2;
  view.tool = 3;
  TrackView_BeginBarLoopDrag(&view, 15, 25, KVTVH_LOOPEND);
  TrackView_LoopDragTo(&view, 4'000, TRUE, TRUE);
  EXPECT_EQ(view.loopLength, 4'000);
  EXPECT_EQ(view.cursor, 0);
  EXPECT_EQ(view.selection, 4'000);
}

TEST_F(TrackViewMarkersTest, AMarkerDragKeepsARegionsEndBehindItsStart) {
  ASSERT_EQ(MarkerList_Add(Markers(), 20'000, 10'000, 2, KVMARKER_REGION, u"", nullptr), S_OK);
  _kvtarnmarker* region = Marker(0);
  view.project = nullptr;  // no undo step
  TrackView_BeginMarkerDrag(&view, KVTV_PANE_MARKERS, region, 300, 10, TRUE);
  EXPECT_EQ(region->flags & KVMARKER_DRAGFLAGS, KVMARKER_DRAGGEDEND);
  EXPECT_EQ(view.barDragAnchor, 30'000);
  EXPECT_EQ(view.barDragMin, -10'000);
  EXPECT_EQ(view.barDragMax, 70'000);
  TrackView_BeginMarkerDrag(&view, KVTV_PANE_MARKERS, region, 200, 10, FALSE);
  EXPECT_EQ(region->flags & KVMARKER_DRAGFLAGS, KVMARKER_DRAGGED);
  EXPECT_EQ(view.barDragMin, -20'000);
  EXPECT_EQ(view.barDragMax, 10'000);
  view.project = project;
}

TEST_F(TrackViewMarkersTest, BarMenusKeepTheirOwnInsertCommandsAndTheGridItemIsRadioChecked) {
  const UINT inserts[] = {41300, 41304, 41307, 42911, 61061};
  struct Case {
    int pane;
    const char* kept;  // one character per insert command
  };
  const Case cases[] = {{KVTV_PANE_MARKERS, "01100"}, {KVTV_PANE_TIMEMARKERS, "10000"},
                        {KVTV_PANE_COMMANDS, "00010"}, {KVTV_PANE_CDTRACKS, "00001"}};
  for (const Case& c : cases) {
    HMENU menu = CreatePopupMenu();
    for (UINT id : inserts) AppendMenuW(menu, MF_STRING, id, u"x");
    TrackView_CullBarMenu(menu, &view, c.pane);
    std::string kept;
    for (UINT id : inserts) kept += GetMenuState(menu, id, MF_BYCOMMAND) == static_cast<UINT>(-1) ? '0' : '1';
    EXPECT_EQ(kept, c.kept) << c.pane;
    DestroyMenu(menu);
  }
  HMENU grid = CreatePopupMenu();
  for (UINT id = 40510; id <= 40528; ++id) AppendMenuW(grid, MF_STRING, id, u"g");
  const LONGLONG quarter = -4;
  Snap_CheckGridMenu(grid, static_cast<DWORD>(quarter), static_cast<DWORD>(static_cast<ULONGLONG>(quarter) >> 32));
  EXPECT_TRUE(GetMenuState(grid, 40519, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_FALSE(GetMenuState(grid, 40510, MF_BYCOMMAND) & MF_CHECKED);
  DestroyMenu(grid);

  view.visibleLength = 50'000;
  EXPECT_EQ(TrackView_LoopDoubleClickCommand(&view), 41302u);  // the whole project shown
  view.visibleLength = 10'000;
  EXPECT_EQ(TrackView_LoopDoubleClickCommand(&view), 41301u);
  view.loopStart = 0;
  view.loopLength = 50'000;
  EXPECT_EQ(TrackView_LoopDoubleClickCommand(&view), 41302u);  // the loop already is the project
}

DWORD g_tvMarkClock;
DWORD TvMarkClock() { return g_tvMarkClock; }
LONGLONG g_tvMarkSought = -1;
void TvMarkSeek(tKVTRACKVIEW*, LONGLONG time) { g_tvMarkSought = time; }

// Marker-to-marker selections snap both ends outwards; jumps step through
// the markers, and while playing a quick second jump back goes one further.
TEST_F(TrackViewMarkersTest, SelectionsByMarkersAndJumpsFromMarkerToMarker) {
  for (LONGLONG t : {10'000, 20'000, 30'000}) ASSERT_EQ(MarkerList_Add(Markers(), t, 0, 0, 0, u"", nullptr), S_OK);
  TrackView_RebuildMarkerBars(&view);
  view.tool = 3;  // a tool that keeps a time selection
  TrackView_BeginSelectionAt(&view, TRUE, 150, 0);
  EXPECT_EQ(view.cursor, 10'000);
  EXPECT_EQ(view.selection, 10'000);
  TrackView_DragSelectionTo(&view, 250, 0, FALSE);
  EXPECT_EQ(view.cursor, 10'000);
  EXPECT_EQ(view.selection, 20'000);
  TrackView_DragSelectionTo(&view, 50, 0, FALSE);  // leftwards: from the marker after the anchor
  EXPECT_EQ(view.cursor, 0);
  EXPECT_EQ(view.selection, 20'000);
  TrackView_CollapseSelection(&view);
  EXPECT_EQ(view.selection, 0);
  EXPECT_EQ(view.state & (KVTVS_SELDRAG | KVTVS_SELDRAGGRID), 0u);

  view.cursor = 12'000;
  TrackView_JumpToMarker(&view, 1, FALSE);
  EXPECT_EQ(view.cursor, 20'000);
  TrackView_JumpToMarker(&view, -1, FALSE);
  EXPECT_EQ(view.cursor, 10'000);
  TrackView_JumpToMarker(&view, -1, FALSE);
  EXPECT_EQ(view.cursor, 0);

  const tKVTVSERVICES services{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, TvMarkClock, nullptr, nullptr, nullptr};
  const tKVTVQUERYOPS queries{nullptr, nullptr, TvMarkSeek, nullptr, nullptr, nullptr, nullptr, nullptr};
  TrackView_SetServices(&services);
  view.queries = &queries;
  view.state |= KVTVS_PLAYING;
  view.following = 1;
  view.playPosition = 25'000;
  g_tvMarkClock = 5'000;
  TrackView_JumpToMarker(&view, -1, FALSE);
  EXPECT_EQ(g_tvMarkSought, 20'000);
  g_tvMarkClock += 400;
  TrackView_JumpToMarker(&view, -1, FALSE);
  EXPECT_EQ(g_tvMarkSought, 10'000);
  g_tvMarkClock += 2'000;
  TrackView_JumpToMarker(&view, -1, FALSE);
  EXPECT_EQ(g_tvMarkSought, 20'000);
  TrackView_SetServices(nullptr);
}

// The strip's images (normal and selected rows, with the flag overlay),
// two markers with their numbers, a highlighted region end and the loop
// and marker lines a pane's overlays draw.
TEST_F(TrackViewMarkersTest, MarkerImagesAndOverlaysAsDrawn) {
  gdi_test::MemCanvas canvas(240, 64, RGB(212, 208, 200));
  tKVMASKBMP strip{};
  const COLORREF colours[2] = {RGB(200, 40, 40), RGB(40, 40, 200)};
  ASSERT_TRUE(TrackView_BuildMarkerStrip(&view, canvas.dc, &strip, SIZE{14, 16}, colours, 2, 0x10000000 | 0x40));
  EXPECT_EQ(strip.width, 14 * 5);
  EXPECT_EQ(strip.height, 32);
  // The strip itself at the left.
  const RECT stripRect{0, 0, strip.width, strip.height};
  KvSkin_Mask_MaskBlt(canvas.dc, &stripRect, &strip, 0, 0);

  ASSERT_EQ(MarkerList_Add(Markers(), 0, 0, 3, 0, u"", nullptr), S_OK);
  ASSERT_EQ(MarkerList_Add(Markers(), 0, 4'000, 12, KVMARKER_REGION | KVMARKER_DRAGGEDEND, u"", nullptr), S_OK);
  Marker(0)->view[0] = 90;
  Marker(1)->view[0] = 120;
  Marker(1)->view[2] = KVTVMP_SELECTED;
  const RECT clip{0, 0, 240, 64};
  TrackView_PaintMarkerImage(2, canvas.dc, &strip, Marker(0), 100, &clip);
  TrackView_PaintMarkerImage(2, canvas.dc, &strip, Marker(1), 100, &clip);
  TrackView_PaintRegionEndImage(&strip, canvas.dc, Marker(1), 10, 2, 180, &clip);

  // Overlays over a pane at the bottom: loop lines and the marker bar's marker lines.
  view.state |= KVTVS_LOOP;
  view.loopStart = 20'000;
  view.loopLength = 2'000;
  tKVTVPANE* pane = view.panes[KVTV_PANE_RULER1];
  pane->rect = RECT{0, 40, 240, 64};
  pane->height = 24;
  pane->flags = 0x80000000 | 0x8000000;
  Marker(0)->position = 21'000;
  TrackView_PaintBarOverlays(&view, pane, canvas.dc, &clip);
  EXPECT_EQ(view.loopStartX, 200);
  EXPECT_EQ(view.loopEndX, 220);
  EXPECT_EQ(canvas.at(200, 50), KvGetUIColor(151));
  gdi_test::ExpectGoldenFuzzy("trackview_marker_images", canvas, 10, 40);
  KvSkin_Mask_Free(&strip);
}

// A long name stops where the next marker's flag starts: the flag looks
// the same as beside a short name, and the width kept for hit tests is the
// cut one. The last name stops at the pane's right edge.
TEST_F(TrackViewMarkersTest, ALabelIsCutWhereTheNextFlagStands) {
  tKVTVPANE* bar = view.panes[KVTV_PANE_MARKERS];
  const auto paint = [&](const char16_t* firstName, gdi_test::MemCanvas& canvas) {
    MarkerList_Clear(Markers());
    EXPECT_EQ(MarkerList_Add(Markers(), 5'000, 0, 1, 0, firstName, nullptr), S_OK);
    EXPECT_EQ(MarkerList_Add(Markers(), 8'000, 0, 2, 0, u"Bridge and a long way out", nullptr), S_OK);
    const RECT all{0, 0, 400, 30};
    bar->ops->paint(&view, bar, canvas.dc, &all);
  };
  gdi_test::MemCanvas shortName(400, 30), longName(400, 30);
  paint(u"I", shortName);
  paint(u"Introduction of the whole song", longName);
  // Flags at x 50 and 80 (100 ticks a pixel).
  ASSERT_EQ(Marker(1)->view[0], 80u);
  for (int x = 80; x < 80 + view.markerSize.cx; ++x)
    for (int y = 0; y < 30; ++y) ASSERT_EQ(longName.at(x, y), shortName.at(x, y)) << x << "," << y;
  EXPECT_EQ(Marker(0)->view[1], 30u) << "flag, gap and the label up to the next flag";
  EXPECT_LE(static_cast<int>(Marker(1)->view[1]), 400 - 80);
  EXPECT_GT(Marker(1)->view[1], static_cast<DWORD>(view.markerSize.cx + 2));
}

// Labels by bar: on the CD track bar "Track" and the marker's place in the
// list, with its name after a dash when it has one; on the command bar an
// unnamed marker's parameter and comment (a colon inside the parameter
// survives). The width kept for hit tests is the label's.
TEST_F(TrackViewMarkersTest, CdTrackAndCommandLabels) {
  struct Bar {
    int index;
    const tKVTVPANEOPS* ops;
  } const bars[] = {{KVTV_PANE_CDTRACKS, &g_kvTvMarkerBarPane}, {KVTV_PANE_COMMANDS, &g_kvTvCommandBarPane}};
  for (const Bar& b : bars) {
    tKVTVPANE* pane = view.panes[b.index];
    pane->ops = b.ops;
    pane->rect = RECT{0, 0, 400, 30};
    pane->height = 30;
    ASSERT_EQ(TrackView_MarkerBarCreate(&view, pane, 0), 1);
  }
  tKVLIST* tracks = Project_GetCdTrackMarkerList(project);
  ASSERT_EQ(MarkerList_Add(tracks, 1'000, 0, 1, 0, u"", nullptr), S_OK);
  ASSERT_EQ(MarkerList_Add(tracks, 12'000, 0, 2, 0, u"Ballad", nullptr), S_OK);
  ASSERT_EQ(MarkerList_Add(tracks, 25'000, 0, 3, 0, u"", nullptr), S_OK);
  tKVLIST* commands = Project_GetCommandMarkerList(project);
  WCHAR joined[64];
  ASSERT_EQ(MarkerText_Join(joined, 64, u"http://a", u"intro"), S_OK);
  ASSERT_EQ(MarkerList_AddCommand(commands, 1'000, 1, joined), S_OK);
  gdi_test::MemCanvas canvas(400, 30);
  const RECT all{0, 0, 400, 30};
  for (const Bar& b : bars) view.panes[b.index]->ops->paint(&view, view.panes[b.index], canvas.dc, &all);
  HGDIOBJ old = SelectObject(canvas.dc, KvGetUIFont(110));
  const auto width = [&](const char16_t* text) {
    SIZE extent{};
    GetTextExtentPoint32W(canvas.dc, text, static_cast<int>(std::u16string(text).size()), &extent);
    return static_cast<DWORD>(view.markerSize.cx + 2 + extent.cx + 2);
  };
  const auto item = [&](tKVLIST* list, LONG i) { return static_cast<_kvtarnmarker**>(list->items)[i]; };
  EXPECT_EQ(item(tracks, 0)->view[1], width(u"Track 1"));
  EXPECT_EQ(item(tracks, 1)->view[1], width(u"Track 2 - Ballad"));
  EXPECT_EQ(item(tracks, 2)->view[1], width(u"Track 3"));
  EXPECT_EQ(item(commands, 0)->view[1], width(u"http://a: intro"));
  SelectObject(canvas.dc, old);
  for (const Bar& b : bars) TrackView_MarkerBarCreate(&view, view.panes[b.index], 1);
}

// The time marker bar's labels stand in the bar's middle; the marker bar's
// in the label row at the top.
TEST_F(TrackViewMarkersTest, TimeMarkerLabelsStandInTheMiddleOfTheirBar) {
  tKVTVPANE* timeBar = view.panes[KVTV_PANE_TIMEMARKERS];
  timeBar->ops = &g_kvTvMarkerBarPane;
  timeBar->rect = RECT{0, 0, 400, 40};
  timeBar->height = 40;
  ASSERT_EQ(TrackView_MarkerBarCreate(&view, timeBar, 0), 1);
  tKVTVPANE* bar = view.panes[KVTV_PANE_MARKERS];
  bar->flags = 0;
  bar->rect = RECT{0, 0, 400, 40};
  bar->height = 40;
  ASSERT_EQ(MarkerList_Add(Markers(), 5'000, 0, 1, 0, u"MMMM", nullptr), S_OK);
  ASSERT_EQ(MarkerList_Add(Project_GetMarkerList2(project), 5'000, 0, 1, 0, u"MMMM", nullptr), S_OK);
  // The middle row of the label's dark pixels, right of the flag.
  const auto labelMiddle = [&](tKVTVPANE* pane) {
    gdi_test::MemCanvas canvas(400, 40);
    const RECT all{0, 0, 400, 40};
    pane->ops->paint(&view, pane, canvas.dc, &all);
    int first = -1, last = -1;
    for (int y = 2; y < 38; ++y)
      for (int x = 50 + view.markerSize.cx + 3; x < 120; ++x)
        if (GetGValue(canvas.at(x, y)) < 64) {
          if (first < 0) first = y;
          last = y;
        }
    return first < 0 ? -1 : (first + last) / 2;
  };
  const int centred = labelMiddle(timeBar), top = labelMiddle(bar);
  EXPECT_NEAR(centred, 20, 2);
  EXPECT_GT(top, 0);
  EXPECT_LT(top, 14);
}

// The marker bar as drawn (golden image): a named marker, a region whose
// end image stands at its end, the loop band along the bar's bottom, and
// the names cut where the pane ends.
TEST_F(TrackViewMarkersTest, TheMarkerBarWithARegionAndTheLoopAsDrawn) {
  tKVTVPANE* bar = view.panes[KVTV_PANE_MARKERS];
  bar->flags = 0x40 | 0x80 | 0x400;
  ASSERT_EQ(MarkerList_Add(Markers(), 5'000, 0, 1, 0, u"Verse", nullptr), S_OK);
  ASSERT_EQ(MarkerList_Add(Markers(), 15'000, 10'000, 2, KVMARKER_REGION, u"Chorus", nullptr), S_OK);
  ASSERT_EQ(MarkerList_Add(Markers(), 38'000, 0, 3, 0, u"Outro", nullptr), S_OK);
  RECT area{0, 0, 400, 200};
  TrackView_MarkerBarLayout(&view, bar, &area);
  ASSERT_GT(bar->height, 0);
  view.state |= KVTVS_LOOP;
  view.loopStart = 10'000;
  view.loopLength = 20'000;
  gdi_test::MemCanvas canvas(400, bar->rect.bottom, RGB(255, 255, 255));
  const RECT all{0, 0, 400, bar->rect.bottom};
  bar->ops->paint(&view, bar, canvas.dc, &all);
  // The loop band from x 100 to 300 in the loop colour; none outside it.
  const int band = bar->rect.bottom - 3;
  EXPECT_EQ(canvas.at(150, band), KvGetUIColor(151));
  EXPECT_NE(canvas.at(90, band), KvGetUIColor(151));
  EXPECT_NE(canvas.at(310, band), KvGetUIColor(151));
  // Each marker's x is kept for hit tests, and named ones reach past their image.
  EXPECT_EQ(Marker(0)->view[0], 50u);
  EXPECT_EQ(Marker(1)->view[0], 150u);
  EXPECT_GT(Marker(1)->view[1], static_cast<DWORD>(view.markerSize.cx));
  gdi_test::ExpectGoldenFuzzy("markerbar_region_loop", canvas, 10, 40);
}

// The face: a raised edge round the pane, the time selection's band in the
// highlight colour on a bar that shows it, and nothing of it on one that
// does not.
TEST_F(TrackViewMarkersTest, TheFaceHasARaisedEdgeAndShowsTheSelectionWhereTheBarAsksForIt) {
  tKVTVPANE* bar = view.panes[KVTV_PANE_MARKERS];
  view.paintedSelLeft = 120;
  view.paintedSelWidth = 80;
  ASSERT_EQ(MarkerList_Add(Markers(), 5'000, 0, 1, 0, u"Verse", nullptr), S_OK);
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  gdi_test::MemCanvas canvas(400, 60, RGB(255, 255, 255));
  const RECT all{0, 0, 400, 60};
  for (const DWORD flags : {0x1u, 0x0u}) {
    bar->flags = flags;
    bar->rect = RECT{0, flags ? 0 : 30, 400, flags ? 30 : 60};
    bar->ops->paint(&view, bar, canvas.dc, &all);
    const int top = bar->rect.top;
    EXPECT_EQ(canvas.at(300, top), GetSysColor(COLOR_BTNHIGHLIGHT)) << flags;
    EXPECT_EQ(canvas.at(0, top + 15), GetSysColor(COLOR_BTNHIGHLIGHT)) << flags;
    EXPECT_EQ(canvas.at(300, top + 29), GetSysColor(COLOR_BTNSHADOW)) << flags;
    EXPECT_EQ(canvas.at(399, top + 15), GetSysColor(COLOR_BTNSHADOW)) << flags;
    EXPECT_EQ(canvas.at(300, top + 15), GetSysColor(COLOR_BTNFACE)) << flags;
    EXPECT_EQ(canvas.at(150, top + 25) == highlight, flags == 0x1) << flags;
    EXPECT_NE(canvas.at(119, top + 25), highlight) << flags;
    EXPECT_NE(canvas.at(200, top + 25), highlight) << flags;
  }
  gdi_test::ExpectGoldenFuzzy("markerbar_face_selection", canvas, 10, 40);
}

// The skin's background moves with the timeline: scrolled by three pixels
// the face shows what stood three pixels to the right, whatever part of
// the pane is painted.
TEST_F(TrackViewMarkersTest, TheSkinFaceScrollsWithTheTimeline) {
  constexpr int kTile = 8, kRows = 4;
  std::vector<DWORD> dib((sizeof(BITMAPINFOHEADER) + kTile * kRows * 4) / 4 + 1, 0);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
  *header = BITMAPINFOHEADER{};
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = kTile;
  header->biHeight = -kRows;
  header->biPlanes = 1;
  header->biBitCount = 32;
  header->biCompression = BI_RGB;
  DWORD* bits = reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(header) + sizeof(BITMAPINFOHEADER));
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kTile; ++x) bits[y * kTile + x] = static_cast<DWORD>(((x * 30 + 20) << 16) | ((y * 40) << 8));
  tKVSKINBMP& background = AppSkin_Program().bitmaps[KVAPPSKIN_BACKGROUND];
  const tKVSKINBMP kept = background;
  background = tKVSKINBMP{header, nullptr, KVSKIN_TILE, nullptr};
  tKVTVPANE* bar = view.panes[KVTV_PANE_MARKERS];
  bar->flags = 0;
  const auto paint = [&](LONGLONG start, const RECT& clip, gdi_test::MemCanvas& canvas) {
    view.visibleStart = start;
    bar->ops->paint(&view, bar, canvas.dc, &clip);
  };
  gdi_test::MemCanvas still(400, 30), scrolled(400, 30), part(400, 30);
  paint(0, RECT{0, 0, 400, 30}, still);
  paint(300, RECT{0, 0, 400, 30}, scrolled);
  paint(300, RECT{13, 0, 400, 30}, part);
  background = kept;
  EXPECT_NE(still.at(20, 10), still.at(21, 10)) << "the tile shows";
  for (int x = 20; x < 40; ++x) {
    for (int y : {5, 10, 20}) {
      EXPECT_EQ(scrolled.at(x, y), still.at(x + 3, y)) << x << "," << y;
      EXPECT_EQ(part.at(x, y), scrolled.at(x, y)) << x << "," << y;
    }
  }
}

// The loop band with loop playback off: there, in UI colour 16 with darker
// end glyphs; an empty loop: its glyph, a line at the loop point and a
// 17-pixel tick leading into it. The painted ends are kept for hit tests.
TEST_F(TrackViewMarkersTest, TheLoopBandWithLoopingOffAndAnEmptyLoop) {
  const COLORREF off = KvGetUIColor(16);
  ASSERT_NE(off, GetSysColor(COLOR_BTNFACE));
  ASSERT_NE(off, KvGetUIColor(151));
  tKVTVPANE* bar = view.panes[KVTV_PANE_MARKERS];
  bar->flags = 0x40;
  view.state &= ~KVTVS_LOOP;
  gdi_test::MemCanvas canvas(400, 60, RGB(255, 255, 255));
  const RECT all{0, 0, 400, 60};
  view.loopStart = 10'000;
  view.loopLength = 20'000;
  bar->ops->paint(&view, bar, canvas.dc, &all);
  EXPECT_EQ(view.loopStartX, 100);
  EXPECT_EQ(view.loopEndX, 300);
  EXPECT_EQ(canvas.at(200, 22), off);
  EXPECT_EQ(canvas.at(200, 28), off);
  EXPECT_NE(canvas.at(200, 20), off) << "the band is 8 pixels high";
  EXPECT_NE(canvas.at(99, 25), off);
  EXPECT_NE(canvas.at(301, 25), off);
  EXPECT_NE(canvas.at(100, 25), off) << "the start glyph";
  EXPECT_NE(canvas.at(300, 25), off) << "the end glyph";
  EXPECT_EQ(canvas.at(100, 25), canvas.at(300, 25));

  bar->rect = RECT{0, 30, 400, 60};
  view.loopStart = 20'000;
  view.loopLength = 0;
  bar->ops->paint(&view, bar, canvas.dc, &all);
  EXPECT_EQ(view.loopStartX, 200);
  EXPECT_EQ(view.loopEndX, 200);
  for (int y = 51; y < 59; ++y) EXPECT_EQ(canvas.at(200, y), off) << y;
  EXPECT_EQ(canvas.at(184, 51), off);
  EXPECT_NE(canvas.at(183, 51), off);
  EXPECT_NE(canvas.at(190, 55), off);
  EXPECT_NE(canvas.at(200, 49), off);
  gdi_test::ExpectGoldenFuzzy("markerbar_loop_off", canvas, 10, 40);
}

// The downbeat box at the view's downbeat: white text on UI colour 151, a
// black line over the bar's height at the downbeat, the box kept; near the
// right edge the box stops at the pane.
TEST_F(TrackViewMarkersTest, TheDownbeatBoxAtTheDownbeat) {
  tKVTVPANE* bar = view.panes[KVTV_PANE_MARKERS];
  bar->flags = 0x100;
  gdi_test::MemCanvas canvas(400, 30, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(canvas.dc, KvGetUIFont(110));
  SIZE word{};
  GetTextExtentPoint32W(canvas.dc, u"Downbeat", 8, &word);
  SelectObject(canvas.dc, old);
  struct Case {
    LONGLONG downbeat;
    int x, right;
  } const cases[] = {{12'000, 120, 120 + word.cx + 3}, {39'500, 395, 400}};
  const RECT all{0, 0, 400, 30};
  for (const Case& c : cases) {
    view.drawnDownbeat = c.downbeat;
    gdi_test::MemCanvas shot(400, 30, RGB(255, 255, 255));
    bar->ops->paint(&view, bar, shot.dc, &all);
    EXPECT_EQ(view.downbeatBox.left, c.x);
    EXPECT_EQ(view.downbeatBox.right, c.right);
    EXPECT_EQ(view.downbeatBox.top, 0);
    EXPECT_EQ(view.downbeatBox.bottom, 30);
    for (int y = 0; y < 30; ++y) EXPECT_EQ(shot.at(c.x, y), RGB(0, 0, 0)) << c.x << "," << y;
    EXPECT_EQ(shot.at(c.x + 1, 1), KvGetUIColor(151)) << c.x;
    if (c.x == 120) {
      // The word's strokes (smoothed, so light rather than pure white).
      int light = 0;
      for (int x = c.x + 2; x < c.right; ++x)
        for (int y = 0; y < 30; ++y) light += GetGValue(shot.at(x, y)) > 128 && GetBValue(shot.at(x, y)) > 128;
      EXPECT_GT(light, 20) << "the word";
      EXPECT_NE(shot.at(c.right, 15), KvGetUIColor(151));
      gdi_test::ExpectGoldenFuzzy("markerbar_downbeat", shot, 10, 40);
    }
  }
}

}  // namespace

namespace {

// Marker drags through the bar's input over a project with an undo journal.
struct TrackViewMarkerDragTest : TrackViewMarkersTest {
  tarn_test::TempDir dir;
  tKVTVPANE* bar = nullptr;

  void SetUp() override {
    TrackViewMarkersTest::SetUp();
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    bar = view.panes[KVTV_PANE_MARKERS];
    ASSERT_EQ(MarkerList_Add(Markers(), 10'000, 0, 1, 0, u"", nullptr), S_OK);
    ASSERT_EQ(MarkerList_Add(Markers(), 15'000, 0, 2, 0, u"", nullptr), S_OK);
    ASSERT_EQ(MarkerList_Add(Markers(), 30'000, 5'000, 3, KVMARKER_REGION, u"", nullptr), S_OK);
    Placed();
  }
  // Where painting would put the flags (100 ticks a pixel).
  void Placed() {
    for (LONG i = 0; i < Markers()->count; ++i) Marker(i)->view[0] = static_cast<DWORD>(Marker(i)->position / 100);
  }
  void Send(UINT message, int x, WPARAM keys = MK_SHIFT) {
    g_kvTvMarkerBarPane.input(&view, bar, message, keys, MAKELPARAM(x, 10));
  }
  void Drag(int from, int to, bool cancel = false) {
    Send(WM_LBUTTONDOWN, from);
    Send(WM_MOUSEMOVE, to);
    Send(cancel ? KVTV_INPUT_CANCEL : WM_LBUTTONUP, to);
    Placed();
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  void Undo(bool undo = true) {
    tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
    ASSERT_EQ(UndoJournal_MoveStep(j, undo ? &j->undo : &j->redo, undo ? &j->redo : &j->undo, nullptr), S_OK);
    Placed();
  }
  std::string Positions() {
    std::string s;
    for (LONG i = 0; i < Markers()->count; ++i)
      s += std::to_string(Marker(i)->position) + "+" + std::to_string(Marker(i)->length) + " ";
    return s;
  }
};

TEST_F(TrackViewMarkerDragTest, AMarkerDraggedPastAnotherIsSortedInOneStepThatUndoAndRedoReverse) {
  Drag(105, 205);
  EXPECT_EQ(Positions(), "15000+0 20000+0 30000+5000 ");
  EXPECT_EQ(Steps(), 1u);
  EXPECT_EQ(view.dragMarker, nullptr);
  EXPECT_EQ(view.dragMode, 0);
  EXPECT_EQ(Marker(1)->flags & KVMARKER_DRAGFLAGS, 0u);
  Undo();
  EXPECT_EQ(Positions(), "10000+0 15000+0 30000+5000 ");
  Undo(false);
  EXPECT_EQ(Positions(), "15000+0 20000+0 30000+5000 ");
}

TEST_F(TrackViewMarkerDragTest, RegionHandlesKeepTheOtherEndAndAClickOrCancelLeavesNoStep) {
  Drag(302, 282);  // the start handle 2,000 earlier: the end stays at 35,000
  EXPECT_EQ(Positions(), "10000+0 15000+0 28000+7000 ");
  const int end = static_cast<int>((Marker(2)->position + Marker(2)->length) / 100);
  Drag(end - 3, end + 47);  // the end handle 5,000 later
  EXPECT_EQ(Positions(), "10000+0 15000+0 28000+12000 ");
  EXPECT_EQ(Steps(), 2u);
  // A click moves the cursor to the marker (Ctrl adds its flag) and records nothing.
  Send(WM_LBUTTONDOWN, 151, MK_CONTROL);
  Send(WM_LBUTTONUP, 151, MK_CONTROL);
  EXPECT_EQ(view.cursor, 15'000);
  // Escape in the middle of a drag puts the marker back and records nothing.
  Drag(105, 255, true);
  EXPECT_EQ(Positions(), "10000+0 15000+0 28000+12000 ");
  EXPECT_EQ(Steps(), 2u);
  EXPECT_EQ(view.dragMarker, nullptr);
}

}  // namespace

namespace {

const char16_t* g_tvMarkTyped = nullptr;
int TvMarkTest_Edit(tKVTRACKVIEW*, const RECT*, int, LPWSTR text, int capacity) {
  if (!g_tvMarkTyped) return 0;
  int n = 0;
  for (; g_tvMarkTyped[n] && n + 1 < capacity; ++n) text[n] = g_tvMarkTyped[n];
  text[n] = 0;
  return 1;
}
UINT g_tvMarkFrameCommand = 0;
void TvMarkTest_Frame(UINT id) { g_tvMarkFrameCommand = id; }
const tKVRULERSERVICES kTvMarkRuler = {nullptr, nullptr, TvMarkTest_Frame, nullptr, nullptr,
                                       TvMarkTest_Edit, nullptr, nullptr, nullptr, nullptr, nullptr};

// The bars' commands over the project's four lists, each change one step.
struct TrackViewMarkerCommandTest : TrackViewMarkerDragTest {
  void SetUp() override {
    TrackViewMarkerDragTest::SetUp();
    Ruler_SetServices(&kTvMarkRuler);
    view.tool = 5;  // the time selection tool: a time selection stays one
    view.loopFollowsSelection = 0;
    g_tvMarkTyped = nullptr;
    g_tvMarkFrameCommand = 0;
  }
  void TearDown() override {
    Ruler_SetServices(nullptr);
    TrackViewMarkerDragTest::TearDown();
  }
  void Command(UINT id, int pane = KVTV_PANE_MARKERS, _kvtarnmarker* marker = nullptr) {
    TrackView_RulerCommand(&view, view.panes[pane], id, nullptr, marker);
  }
  static std::string List(tKVLIST* list) {
    std::string s;
    for (LONG i = 0; i < list->count; ++i) {
      const _kvtarnmarker* m = static_cast<_kvtarnmarker**>(list->items)[i];
      s += std::to_string(m->position) + ((m->flags & KVMARKER_ABSOLUTETIME) ? "t" : "") + " ";
    }
    return s;
  }
};

TEST_F(TrackViewMarkerCommandTest, EachBarsInsertIsAStepOfItsOwnListAndDeletingARangeTakesWhatLiesInside) {
  view.cursor = 20'000;
  struct Case {
    UINT command;
    tKVLIST* list;
    const char* after;
  };
  const KvTarn_TempoMap* map = Project_GetTempoMap(project);
  const std::string time = std::to_string(TempoMapTicksToTime(map, 20'000)) + "t ";
  const Case cases[] = {
      {41304, Markers(), "10000 15000 20000 30000 "},
      {41300, project->markers2, time.c_str()},  // anchored to its time
      {41300, project->markers2, time.c_str()},  // one there already: nothing
      {61061, project->cdMarkers, "20000 "},
  };
  DWORD steps = 0;
  for (const Case& c : cases) {
    const std::string before = List(c.list);
    Command(c.command);
    if (List(c.list) != before) ++steps;
    EXPECT_EQ(List(c.list), c.after) << c.command;
    EXPECT_EQ(Steps(), steps) << c.command;
  }
  EXPECT_EQ(view.posFormat.format, static_cast<LONG>(40567 - KVCMD_VIEW_RULER_FORMAT_SAMPLES))
      << "the first CD track mark shows CD time";
  Undo();
  EXPECT_EQ(List(project->cdMarkers), "");
  Undo();
  EXPECT_EQ(List(project->markers2), "");
  Undo(false);
  EXPECT_EQ(List(project->markers2), time);
  // The selection 12,000..32,000 holds the markers at 15,000 and 20,000;
  // the region ending at 35,000 lies outside.
  TrackView_SetSelectionRange(&view, 12'000, 20'000);
  const DWORD before = Steps();
  Command(40956);
  EXPECT_EQ(List(Markers()), "10000 30000 ");
  EXPECT_EQ(Steps(), before + 1);
  Command(40955, KVTV_PANE_TIMEMARKERS);
  EXPECT_EQ(List(project->markers2), "");
  EXPECT_EQ(Steps(), before + 2);
  Command(40955, KVTV_PANE_TIMEMARKERS);
  EXPECT_EQ(Steps(), before + 2) << "nothing to delete: no step";
  Undo();
  Undo();
  EXPECT_EQ(List(Markers()), "10000 15000 20000 30000 ");
}

TEST_F(TrackViewMarkerCommandTest, MarkerKeysAndRangeCommandsMoveTheCursorSelectionAndLoop) {
  struct Case {
    int number;
    BOOL shift;
    LONGLONG fromCursor, fromSelection, cursor, selection;
  };
  const Case cases[] = {
      {1, FALSE, 20'000, 0, 10'000, 0},
      {3, FALSE, 20'000, 0, 35'000, -5'000},  // a region becomes the selection
      {2, TRUE, 20'000, 0, 15'000, 5'000},    // Shift: the selection reaches the marker
      // Shift on a region: the far end stays, the cursor goes to the region's
      // start when it lies after the cursor, to its end when it lies before or
      // the cursor is on its start.
      {3, TRUE, 15'000, 0, 30'000, -15'000},
      {3, TRUE, 40'000, 0, 35'000, 5'000},
      {3, TRUE, 30'000, 0, 35'000, -5'000},
      {9, FALSE, 20'000, 0, 20'000, 0},  // no marker 9: nothing
  };
  for (const Case& c : cases) {
    view.cursor = c.fromCursor;
    view.selection = c.fromSelection;
    TrackView_MarkerKey(&view, KVTV_PANE_MARKERS, c.number, c.shift, FALSE);
    EXPECT_EQ(view.cursor, c.cursor) << c.number << " " << c.shift << " from " << c.fromCursor;
    EXPECT_EQ(view.selection, c.selection) << c.number << " " << c.shift << " from " << c.fromCursor;
  }
  view.selection = 0;
  // The loop to the project (50,000 ticks), then to the view (40,000 visible).
  Command(41301);
  EXPECT_EQ(view.loopStart, 0);
  EXPECT_EQ(view.loopLength, 50'000);
  Command(41302);
  EXPECT_EQ(view.loopLength, 40'000);
  Command(50656);
  EXPECT_EQ(view.cursor, 40'000);
  EXPECT_EQ(view.selection, -40'000);
  // Snapping and grid commands go to the frame.
  Command(40503);
  EXPECT_EQ(g_tvMarkFrameCommand, 40503u);
  Command(40515);
  EXPECT_EQ(g_tvMarkFrameCommand, 40515u);
}

TEST_F(TrackViewMarkerCommandTest, ARenameIsOneStepAndAnUnchangedNameNone) {
  g_tvMarkTyped = u"A much longer name than before";
  Command(41306, KVTV_PANE_MARKERS, Marker(0));
  EXPECT_EQ(std::u16string(Marker(0)->name), u"A much longer name than before");
  EXPECT_EQ(Steps(), 1u);
  Command(41306, KVTV_PANE_MARKERS, Marker(0));
  EXPECT_EQ(Steps(), 1u) << "the same name again: no step";
  g_tvMarkTyped = nullptr;  // the edit cancelled
  Command(41306, KVTV_PANE_MARKERS, Marker(1));
  EXPECT_EQ(Steps(), 1u);
  Undo();
  EXPECT_EQ(std::u16string(Marker(0)->name), u"");
  // With "name markers on insert" the new marker's name is asked at once.
  const BOOL saved = g_kvPrefs.nameMarkersOnInsert;
  g_kvPrefs.nameMarkersOnInsert = TRUE;
  g_tvMarkTyped = u"Intro";
  view.cursor = 22'000;
  Command(41304);
  g_kvPrefs.nameMarkersOnInsert = saved;
  _kvtarnmarker* added = TrackView_FindMarkerByNumber(&view, KVTV_PANE_MARKERS, 4);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->position, 22'000);
  EXPECT_EQ(std::u16string(added->name), u"Intro");
}

}  // namespace
