// The Selection and Zoom tools over a real project without a window: the
// band's Ctrl toggle relative to the selection before it (moving back
// restores), cancel restoring the selection exactly, the right click
// cycling the band's mode, and the Zoom tool's click zooming through the
// owner while a drag zooms to the band and the pending tool comes back.
#include <gtest/gtest.h>

#include "project/project.h"
#include "project/tracklist_items.h"
#include "project/projprefs.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"
#include "trackview/trackview_commands.h"

namespace {

// Feeds mouse messages straight into the two tools' input functions and then reads the view's
// state and the events' flags. The fixture lays out one track with two events at a fixed pixel
// scale, and small helpers pack the coordinates. Zoom requests leave the view through an owner
// table whose callback records them in globals. The drag state stays in the view between calls, so
// each gesture has to run as press, moves, then release or cancel.
int g_selZoomCalls;
// Not cleared by SetUp, so these hold meaningful values only after the call count has gone up.
int g_selZoomH, g_selZoomV;
int SelTest_Zoom(tKVTRACKVIEW*, int h, int v) {
  ++g_selZoomCalls;
  g_selZoomH = h;
  g_selZoomV = v;
  return 1;
}
tKVTVOWNEROPS SelTest_Owner() {
  tKVTVOWNEROPS owner{};
  owner.zoom = SelTest_Zoom;
  return owner;
}
// Lives as long as the program, so the address given to each test's view stays valid.
const tKVTVOWNEROPS kSelOwner = SelTest_Owner();

// One audio track in rows 0..40 of a 400-pixel event area; 100 ticks a pixel.
struct SelectToolTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
  tKVEVENT* a = nullptr;
  tKVEVENT* b = nullptr;

  void SetUp() override {
    ProjPrefs_Reset();
    g_selZoomCalls = 0;
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
    Track_SetFlags(track, 0, KVTRACKF_MINIMIZED);
    track->height = 40;
    TrackView_InitData(&view, nullptr);
    TrackView_SetTables(&view, &kSelOwner, nullptr);
    view.project = project;
    for (int i = 0; i < KVTV_TOOLS; ++i) view.tools[i] = g_kvTvEventTools[i];
    view.paneRecords[0].rect = RECT{0, 0, 400, 100};
    // The pane's operations and view.tool have to name the same tool index; the zoom test switches
    // both to 6 together.
    view.paneRecords[0].ops = g_kvTvEventTools[4];
    view.tool = 4;
    view.mapWidth = 400;
    view.visibleLength = 40'000;
    view.ticksPerPixel = 100.0;
    view.vExtent = view.mapHeight = 100;
    view.projectEnd = 1'000'000;
    view.dragThresholdX = view.dragThresholdY = 2;
    TrackView_LayoutRows(&view);
    // At 100 ticks a pixel, a covers x 100 to 120 and b covers x 200 to 220; the tests pick their
    // x values against these.
    ASSERT_EQ(Event_CreateSimple(&a, project, track, 10'000, 2'000), S_OK);
    ASSERT_EQ(Event_CreateSimple(&b, project, track, 20'000, 2'000), S_OK);
  }
  void TearDown() override { Project_Destroy(project, 0); }
  // The default y of 20 is the middle of the track's row.
  LRESULT Select(UINT code, WPARAM keys, int x, int y = 20) {
    return SelectTool_Input(&view, &view.paneRecords[0], code, keys, MAKELPARAM(x, y));
  }
  LRESULT Zoom(UINT code, WPARAM keys, int x, int y = 20) {
    return ZoomTool_Input(&view, &view.paneRecords[0], code, keys, MAKELPARAM(x, y));
  }
  static bool Selected(const tKVEVENT* e) { return (e->flags & KVEVENTF_SELECTED) != 0; }
};

// The band from x 50 to 250 covers both events, so a goes off and b comes on. Pulled back to x 150
// it still covers a but no longer b, so b returns to unselected and nothing is left selected.
TEST_F(SelectToolTest, ACtrlBandTogglesAgainstTheSelectionBeforeItAndMovingBackRestores) {
  TrackView_SelectEvent(&view, a);
  Select(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 50);
  // Ten pixels exceed the drag threshold of 2, which turns the press into a band.
  Select(WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, 60);
  Select(WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, 250, 30);
  EXPECT_FALSE(Selected(a)) << "the band toggles the selected event off";
  EXPECT_TRUE(Selected(b));
  Select(WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, 150, 30);
  EXPECT_FALSE(Selected(a));
  EXPECT_FALSE(Selected(b)) << "off the band again: back as it was before the band";
  Select(WM_LBUTTONUP, MK_CONTROL, 150, 30);
  EXPECT_EQ(view.dragMode, 0);
  EXPECT_EQ(view.selectedEvents.size(), 0u);
}

// The band runs leftwards from x 300 to 150, over b but short of a, so the cancel has to bring a
// back and drop b.
TEST_F(SelectToolTest, CancelRestoresTheSelectionExactly) {
  TrackView_SelectEvent(&view, a);
  Select(WM_LBUTTONDOWN, MK_LBUTTON, 300);
  Select(WM_MOUSEMOVE, MK_LBUTTON, 290);
  Select(WM_MOUSEMOVE, MK_LBUTTON, 150, 30);
  EXPECT_FALSE(Selected(a)) << "a plain band selects only what it touches";
  EXPECT_TRUE(Selected(b));
  Select(KVTV_INPUT_CANCEL, 0, 150, 30);
  EXPECT_TRUE(Selected(a));
  EXPECT_FALSE(Selected(b));
  // The list is checked as well as the flags, since both have to agree after the restore.
  ASSERT_EQ(view.selectedEvents.size(), 1u);
  EXPECT_EQ(view.selectedEvents[0], a);
  EXPECT_EQ(view.dragMode, 0);
}

TEST_F(SelectToolTest, ARightClickDuringTheBandCyclesItsMode) {
  Select(WM_LBUTTONDOWN, MK_LBUTTON, 300, 90);
  Select(WM_MOUSEMOVE, MK_LBUTTON, 290, 90);
  Select(WM_MOUSEMOVE, MK_LBUTTON, 50, 90);
  EXPECT_FALSE(Selected(a)) << "below the track's row: nothing";
  // The left button stays down throughout; each right click steps bandMode from 0 to 1 to 2 and
  // back to 0.
  Select(WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 50, 90);
  EXPECT_EQ(view.bandMode, 1);
  EXPECT_TRUE(Selected(a) && Selected(b)) << "time only: every row";
  RECT r = TrackView_BandRect(&view);
  EXPECT_EQ(r.top, 0);
  Select(WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 50, 90);
  EXPECT_EQ(view.bandMode, 2);
  Select(WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 50, 90);
  EXPECT_EQ(view.bandMode, 0);
  Select(WM_LBUTTONUP, 0, 50, 90);
}

TEST_F(SelectToolTest, ClicksSelectOneEventToggleWithCtrlAndPlaceTheCursorOnARow) {
  Select(WM_LBUTTONDOWN, MK_LBUTTON, 105);
  Select(WM_LBUTTONUP, 0, 105);
  EXPECT_TRUE(Selected(a));
  Select(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 205);
  Select(WM_LBUTTONUP, MK_CONTROL, 205);
  EXPECT_TRUE(Selected(a) && Selected(b)) << "Ctrl adds the clicked event";
  Select(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 105);
  Select(WM_LBUTTONUP, MK_CONTROL, 105);
  EXPECT_FALSE(Selected(a)) << "and toggles it off again";
  EXPECT_TRUE(Selected(b));
  // A click on the empty row: the cursor goes there.
  Select(WM_LBUTTONDOWN, MK_LBUTTON, 300);
  Select(WM_LBUTTONUP, 0, 300);
  // x 300 is tick 30,000, beyond b's end at 22,000.
  EXPECT_EQ(view.cursor, 30'000);
  EXPECT_EQ(view.dragMode, 0);
}

TEST_F(SelectToolTest, AZoomClickZoomsThroughTheOwnerAndADragZoomsToTheBand) {
  view.paneRecords[0].ops = g_kvTvEventTools[6];
  view.tool = 6;
  view.pendingTool = 4;
  Zoom(WM_LBUTTONDOWN, MK_LBUTTON, 100);
  // Eight pixels is past the view's drag threshold of 2, yet the release still counts as a click,
  // so the tool judges a click by a wider limit.
  Zoom(WM_MOUSEMOVE, MK_LBUTTON, 108, 28);
  Zoom(WM_LBUTTONUP, 0, 110, 30);
  EXPECT_EQ(g_selZoomCalls, 1) << "10 pixels is still a click";
  EXPECT_EQ(g_selZoomH, KVTV_ZOOM_WHOLE);
  EXPECT_EQ(g_selZoomV, KVTV_ZOOM_WHOLE);
  EXPECT_EQ(view.tool, 4) << "the tool before the scroll bar's zoom comes back";
  // The click put tool 4 back, so the Zoom tool has to be installed again.
  view.paneRecords[0].ops = g_kvTvEventTools[6];
  view.tool = 6;
  Zoom(WM_LBUTTONDOWN, MK_LBUTTON, 100);
  Zoom(WM_MOUSEMOVE, MK_LBUTTON, 200, 30);
  // The band ends where the button is released, not at the last move: x 100 to 300 gives start
  // 10,000 and length 20,000.
  Zoom(WM_LBUTTONUP, 0, 300, 30);
  // Still 1: the drag sets the visible range without calling the owner.
  EXPECT_EQ(g_selZoomCalls, 1);
  EXPECT_EQ(view.visibleStart, 10'000);
  EXPECT_EQ(view.visibleLength, 20'000);
  EXPECT_EQ(view.dragMode, 0);
}

}  // namespace
