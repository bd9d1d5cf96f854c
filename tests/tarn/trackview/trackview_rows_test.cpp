// The event area's rows over a real track tree: the layout with its lanes,
// finding a row from a y, where a dropped track goes (folders, collapsed
// folders, the quarters of a row), and the read-only walks of rows,
// tracks and buses.
#include <gtest/gtest.h>

#include <string>

#include "project/project.h"
#include "project/tracklist_items.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "trackview/trackview.h"

namespace {

// Track "a" has a 10-pixel envelope lane and a 5-pixel keyframe lane.
tKVTRACK* g_tvRowsLaneTrack;
void TvRowsLanes(tKVTRACKVIEW*, tKVTRACK* track, int, int* envelope, int* keyframe) {
  if (track != g_tvRowsLaneTrack) return;
  *envelope = 10;
  *keyframe = 5;
}
const tKVTVSERVICES kTvRowsServices = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, TvRowsLanes, nullptr};

// root: a(40), E[], F[b(30)], c(50)   rows: a0 E1 F2 b3 c4; folders are 24 high.
// The event area starts at y 50; one vertical unit is one pixel.
struct TrackViewRowsTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVTRACK* tracks[3] = {};
  tKVTRACKNODE* folderE = nullptr;
  tKVTRACKNODE* folderF = nullptr;

  void SetUp() override {
    TrackView_InitData(&view, nullptr);
    TrackView_SetServices(&kTvRowsServices);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    ASSERT_NE(project->treeRoot, nullptr);
    const int heights[3] = {40, 30, 50};
    const char16_t* names[3] = {u"a", u"b", u"c"};
    ASSERT_EQ(Project_AddTrackAt(&tracks[0], project, KVSTREAM_AUDIO, -1, names[0]), S_OK);
    ASSERT_EQ(TrackNode_CreateFolder(project, u"E", &folderE), S_OK);
    ASSERT_EQ(TrackNode_SetParent(folderE, project->treeRoot, -1, TRUE), S_OK);
    ASSERT_EQ(TrackNode_CreateFolder(project, u"F", &folderF), S_OK);
    ASSERT_EQ(TrackNode_SetParent(folderF, project->treeRoot, -1, TRUE), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&tracks[1], project, KVSTREAM_AUDIO, -1, names[1]), S_OK);
    ASSERT_EQ(TrackNode_SetParent(tracks[1]->treeNode, folderF, -1, TRUE), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&tracks[2], project, KVSTREAM_AUDIO, -1, names[2]), S_OK);
    for (int i = 0; i < 3; ++i) {
      Track_SetFlags(tracks[i], 0, KVTRACKF_MINIMIZED);
      tracks[i]->height = static_cast<DWORD>(heights[i]);
    }
    g_tvRowsLaneTrack = tracks[0];
    view.project = project;
    view.paneRecords[0].rect = RECT{100, 50, 600, 250};
    view.vStart = 0;
    view.vExtent = view.mapHeight = 200;
    view.visibleLength = 1000;
    TrackView_LayoutRows(&view);
  }
  void TearDown() override {
    TrackView_SetServices(nullptr);
    g_tvRowsLaneTrack = nullptr;
    Project_Destroy(project, 0);
  }
  std::string Tops() {
    std::string s;
    for (const tKVTVROW& r : view.rows) s += std::to_string(r.full.top) + "-" + std::to_string(r.full.bottom) + " ";
    return s;
  }
};

TEST_F(TrackViewRowsTest, RowsStackInTreeOrderWithLanesAtTheBottomAndCollapsedChildrenFlat) {
  EXPECT_EQ(Tops(), "50-90 90-114 114-138 138-168 168-218 ");
  const tKVTVROW& a = view.rows[0];
  EXPECT_EQ(a.envelopeTop, 81);
  EXPECT_EQ(a.keyframeTop, 77);
  EXPECT_EQ(a.header.bottom, 76);
  EXPECT_EQ(a.length, 1000);
  EXPECT_EQ(view.rows[4].envelopeTop, 218);  // no lanes
  EXPECT_EQ(view.tallestAudioRow, 50);

  TrackNode_SetCollapsed(folderF, TRUE);
  TrackView_LayoutRows(&view);
  EXPECT_EQ(Tops(), "50-90 90-114 114-138 138-138 138-188 ");

  // Rows before the first visible one have no height.
  view.firstRow = 2;
  TrackView_LayoutRows(&view);
  EXPECT_EQ(Tops(), "50-50 50-50 50-74 74-74 74-124 ");
}

TEST_F(TrackViewRowsTest, RowAtYFindsTheRowAndSaysWhereOutsideRowsAPointLies) {
  struct Case {
    int y, row, extended;
  };
  const Case cases[] = {
      {49, KVTV_ROW_ABOVE, -1}, {50, 0, 0}, {89, 0, 0},  {90, 1, 1},
      {217, 4, 4},              {218, KVTV_ROW_NONE, KVTV_ROW_NONE},
      {250, KVTV_ROW_BELOW, KVTV_ROW_NONE},  // rows end above the area's bottom
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrackView_RowAtY(&view, c.y), c.row) << c.y;
    EXPECT_EQ(TrackView_RowAtYExtended(&view, c.y), c.extended) << c.y;
  }
  // An area ending inside row b: below it comes row c, below row c nothing.
  view.paneRecords[0].rect.bottom = 150;
  EXPECT_EQ(TrackView_RowAtYExtended(&view, 160), 4);
  view.paneRecords[0].rect.bottom = 200;
  EXPECT_EQ(TrackView_RowAtYExtended(&view, 210), KVTV_ROW_NONE);
  // Fixed rows: any y inside the area gives the first visible row.
  view.state |= KVTVS_FIXEDROWS;
  view.firstRow = 3;
  EXPECT_EQ(TrackView_RowAtY(&view, 60), 3);

  tKVTRACKVIEW empty{};
  TrackView_InitData(&empty, nullptr);
  EXPECT_EQ(TrackView_RowAtY(&empty, 0), KVTV_ROW_NONE);
}

TEST_F(TrackViewRowsTest, ADropGoesBeforeOrAfterTheRowByHalvesAndToTheNextRowsParentInTheBottomQuarter) {
  tKVTRACKNODE* root = project->treeRoot;
  struct Case {
    int y, index;
    tKVTRACKNODE* parent;
  };
  const Case cases[] = {
      {40, 0, root},      // above every row
      {55, 0, root},      // top half of a
      {75, 1, root},      // lower half of a
      {100, 1, folderE},  // into the empty folder E
      {110, 2, root},     // E's bottom quarter: the next row F is a folder, so F's parent
      {120, 2, folderF},  // top half of F
      {135, 3, folderF},  // F's bottom quarter: the next row b is a track, so F itself
      {140, 3, folderF},  // top half of b
      {162, 4, root},     // b's bottom quarter: c's parent
      {210, 5, root},     // c's bottom quarter: the root after the last row
      {230, 5, root},     // below every row
  };
  for (const Case& c : cases) {
    tKVTRACKNODE* parent = nullptr;
    EXPECT_EQ(TrackList_DropTarget(&view, c.y, &parent), c.index) << c.y;
    EXPECT_EQ(parent, c.parent) << c.y;
  }
  // A collapsed folder takes a drop just after its own row, never among its hidden rows.
  TrackNode_SetCollapsed(folderF, TRUE);
  TrackView_LayoutRows(&view);
  tKVTRACKNODE* parent = nullptr;
  EXPECT_EQ(TrackList_DropTarget(&view, 120, &parent), 3);
  EXPECT_EQ(parent, folderF);
}

TEST_F(TrackViewRowsTest, RowTrackAndBusWalksReadTheProjectAndAnswerNothingWithoutOne) {
  // The rows as shown: a, E, F, then b inside F, then c; the same indexes
  // the rows' rectangles, the focus and the hit test use.
  EXPECT_EQ(TrackView_GetTrackCount(&view), 5);
  EXPECT_EQ(TrackView_GetRowTrack(&view, 0), tracks[0]);
  EXPECT_EQ(TrackView_GetRow(&view, 1), folderE);
  EXPECT_EQ(TrackView_GetRowTrack(&view, 1), nullptr);
  EXPECT_EQ(TrackView_GetRowTrack(&view, 3), tracks[1]);
  EXPECT_EQ(TrackView_GetRow(&view, 5), nullptr);
  EXPECT_EQ(TrackView_GetRow(&view, -1), nullptr);
  EXPECT_EQ(TrackView_FindRowByIndex(&view, 4), tracks[1]->treeNode);
  EXPECT_EQ(TrackView_FindRowByIndex(&view, 6), nullptr);
  EXPECT_EQ(TrackView_GetBus(&view, TrackView_GetBusCount(&view)), nullptr);

  tKVTRACKITER it{&view, -1};
  int seen = 0;
  while (TrackIter_Next(&it)) EXPECT_EQ(TrackIter_Get(&it), tracks[seen++]);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(TrackIter_Get(&it), nullptr);

  tKVTRACKVIEW none{};
  TrackView_InitData(&none, nullptr);
  tKVTRACKITER noneIt{&none, -1};
  EXPECT_FALSE(TrackIter_Next(&noneIt));
  EXPECT_EQ(TrackView_GetTrackCount(&none), 0);
  EXPECT_EQ(TrackView_GetBusCount(&none), 0);
  EXPECT_EQ(TrackView_FindRowByIndex(&none, 1), nullptr);
  EXPECT_EQ(TrackView_GetBus(&none, 0), nullptr);
}

}  // namespace

namespace {

// The envelope editor's targets keep the track's place, so a target whose
// track went away gives no envelopes.
TEST_F(TrackViewRowsTest, EnvelopeTargetsFollowTheirTrackAndGiveNothingOnceItIsGone) {
  TrackView_SetMain(&view);
  TrackView_BindEnvelopeEditor(&view, reinterpret_cast<HWND>(static_cast<INT_PTR>(1)));
  ASSERT_NE(view.envHost.setSelectionSet, nullptr);
  view.envHost.setSelectionSet(&tracks[2]->envelopes);
  view.envHost.setFocusedSet(&tracks[0]->envelopes);
  EXPECT_EQ(view.envHost.getSelectionSet(), &tracks[2]->envelopes);
  EXPECT_EQ(view.envHost.getFocusedSet(), &tracks[0]->envelopes);
  view.envHost.setFocusedSet(nullptr);
  EXPECT_EQ(view.envHost.getFocusedSet(), nullptr);

  tKVLIST* gone = nullptr;
  ASSERT_EQ(List_CreatePtrList(&gone), S_OK);
  KvList_InsertPtr(gone, -1, tracks[2]);
  ASSERT_EQ(Project_DeleteItems(project, gone), S_OK);
  KvList_Destroy(gone);
  EXPECT_EQ(view.envHost.getSelectionSet(), nullptr);

  // The view losing its window unbinds the editor.
  TrackView_ContainerChanged(&view, nullptr);
  EXPECT_EQ(view.envHost.window, nullptr);
  EXPECT_EQ(view.envHost.getSelectionSet, nullptr);
  TrackView_SetMain(nullptr);
}

}  // namespace
