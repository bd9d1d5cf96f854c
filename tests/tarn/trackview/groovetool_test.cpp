// The Groove tools over a real project without a window: painted regions
// cut back a region of another groove and merge with one of the same, the
// upper half of a row does nothing, Ctrl fills the track (or, with the fill
// preference, the gap under the mouse), erasing cuts the swept range, and
// each drag is one undo step that Escape rolls back.
#include <gtest/gtest.h>

#include "prefs/prefs.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tarnk/core/containers/list.h"
#include "tests/support/test_env.h"
#include "tracks/groove_region.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"
#include "trackview/timebars.h"

namespace {

BOOL GrooveToolTest_Snapping(DWORD* mode) {
  *mode = KVSNAP_GRID;
  return TRUE;
}
const tKVTVSERVICES kGrooveToolServices = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, GrooveToolTest_Snapping};

// A loop track in rows 0..40 (groove strip 20..40); 100 ticks a pixel and a
// grid line every 1,000 ticks; grooves A (current) and B in the pool.
struct GrooveToolTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
  tKVGROOVEREC *a = nullptr, *b = nullptr;
  tarn_test::TempDir dir;
  BOOL savedFill = FALSE;

  void SetUp() override {
    ProjPrefs_Reset();
    savedFill = g_kvPrefs.grooveFillLogic;
    g_kvPrefs.grooveFillLogic = FALSE;
    TrackView_SetServices(&kGrooveToolServices);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
    Track_SetFlags(track, 0, KVTRACKF_MINIMIZED);
    track->height = 40;
    track->type = KVTRACKTYPE_LOOP;
    ASSERT_NE(track->grooveRegions, nullptr);
    ASSERT_EQ(Groove_CreateDefault(u"GrooveToolA", &a), S_OK);
    ASSERT_EQ(Groove_CreateDefault(u"GrooveToolB", &b), S_OK);
    a->id = 701;
    b->id = 702;
    ASSERT_EQ(GroovePool_Insert(&project->groovePool, a), S_OK);
    ASSERT_EQ(GroovePool_Insert(&project->groovePool, b), S_OK);
    Project_SetDefaultGrooveId(project, a->id);
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.paneRecords[0].rect = RECT{0, 0, 400, 100};
    view.tool = 7;
    view.mapWidth = 400;
    view.visibleLength = 40'000;
    view.vExtent = view.mapHeight = 100;
    view.projectEnd = 1'000'000;
    view.gridInterval = 1'000;
    TrackView_LayoutRows(&view);
  }
  void TearDown() override {
    TrackView_SetServices(nullptr);
    Project_Destroy(project, 0);
    g_kvPrefs.grooveFillLogic = savedFill;
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  LONG Count() { return track->grooveRegions->count; }
  tKVGROOVEREGION* At(LONG i) { return static_cast<tKVGROOVEREGION**>(track->grooveRegions->items)[i]; }
  void AddRegion(LONGLONG start, LONGLONG length, tKVGROOVEREC* g) {
    tKVGROOVEREGION* r = nullptr;
    ASSERT_EQ(Track_AddGrooveRegion(&r, project, track, start, length, g, FALSE), S_OK);
  }
  void Input(int tool, UINT code, WPARAM keys, int x, int y = 30) {
    g_kvTvEventTools[tool]->input(&view, &view.paneRecords[0], code, keys, MAKELPARAM(x, y));
  }
  void Drag(int tool, WPARAM keys, int from, int to, int y = 30) {
    Input(tool, WM_LBUTTONDOWN, keys | MK_LBUTTON, from, y);
    Input(tool, WM_MOUSEMOVE, keys | MK_LBUTTON, to, y);
    Input(tool, WM_LBUTTONUP, keys, to, y);
  }
};

TEST_F(GrooveToolTest, PaintingCutsOtherGroovesBackAndMergesWithItsOwn) {
  AddRegion(20'000, 5'000, b);
  AddRegion(30'000, 5'000, a);
  const DWORD before = Steps();
  // Upper half of the row: nothing, though the step opens and closes.
  Drag(7, 0, 105, 150, 10);
  EXPECT_EQ(Count(), 2);
  Drag(7, 0, 105, 223);
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(At(0)->start, 10'000);
  EXPECT_EQ(Region_GetEnd(At(0)), 23'000);
  EXPECT_EQ(At(0)->groove, a);
  EXPECT_EQ(At(1)->start, 23'000) << "the other groove's region is cut back";
  EXPECT_EQ(At(1)->groove, b);
  EXPECT_EQ(Steps(), before + 1);
  // From the B region's end up into the A region at 30,000: one region.
  Drag(7, 0, 253, 310);
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(At(2)->start, 25'000);
  EXPECT_EQ(Region_GetEnd(At(2)), 35'000);
  // Escape rolls a drag back.
  Input(7, WM_LBUTTONDOWN, MK_LBUTTON, 373);
  EXPECT_EQ(Count(), 4);
  Input(7, KVTV_INPUT_CANCEL, 0, 373);
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(Steps(), before + 2);
}

TEST_F(GrooveToolTest, CtrlFillsAndErasingCuts) {
  AddRegion(10'000, 5'000, b);
  AddRegion(20'000, 5'000, b);
  // The fill preference: only the gap under the mouse.
  g_kvPrefs.grooveFillLogic = TRUE;
  Drag(7, MK_CONTROL, 170, 170);
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(At(1)->start, 15'000);
  EXPECT_EQ(Region_GetEnd(At(1)), 20'000);
  EXPECT_EQ(At(1)->groove, a);
  // Groove Erase over 112..118: [11000, 12000) goes.
  Drag(8, 0, 113, 116);
  ASSERT_EQ(Count(), 4);
  EXPECT_EQ(Region_GetEnd(At(0)), 11'000);
  EXPECT_EQ(At(1)->start, 12'000);
  // Ctrl-erase with the preference: the region under the mouse only.
  Drag(8, MK_CONTROL, 210, 210);
  EXPECT_EQ(Count(), 3);
  // Without it Ctrl-painting gives the track one open region.
  g_kvPrefs.grooveFillLogic = FALSE;
  Drag(7, MK_CONTROL, 300, 300);
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(At(0)->start, 0);
  EXPECT_TRUE(Region_IsOpenEnded(At(0)));
  // A Meterloomed track takes no regions.
  track->type = KVTRACKTYPE_METERLOOMED;
  Drag(8, MK_CONTROL, 300, 300);
  EXPECT_EQ(Count(), 1);
}

}  // namespace
