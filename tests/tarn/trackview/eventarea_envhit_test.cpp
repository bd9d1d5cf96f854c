// Track envelopes in the event area's shared hit test and mouse code: the
// hit codes over a point and a line (none with the envelopes hidden or a
// row too low), the envelope editor's cursor, and a point dragged with the
// Draw tool (the default tool) as one undo step that leaves the events,
// the cursor and the time selection alone.
#include <gtest/gtest.h>

#include "platform/window/wnd.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "mixer/trackenvelopes.h"
#include "project/undo/undojournal.h"
#include "tarnk/core/containers/list.h"
#include "tests/support/test_env.h"
#include "tracks/envelope.h"
#include "tracks/envelope_draw.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"
#include "trackview/trackview.h"

namespace {

const tKVTVSERVICES kEnvHitServices = {};

// One audio track filling rows 0..60 of a 400-pixel event area; 100 ticks a
// pixel; a volume envelope 1.0 at 0, 0.5 at 10,000 and 20,000.
struct EventAreaEnvelopeTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
  tKVENVELOPE* env = nullptr;
  HWND window = nullptr;
  tKVTRACKVIEW* was = nullptr;
  tKVPREFS savedPrefs{};
  tarn_test::TempDir dir;

  void SetUp() override {
    savedPrefs = g_kvPrefs;
    ProjPrefs_Reset();
    TrackView_SetServices(&kEnvHitServices);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"A"), S_OK);
    Track_SetFlags(track, 0, KVTRACKF_MINIMIZED);
    track->height = 60;
    ASSERT_EQ(Track_CreateEnvelope(project, &track->envelopes, KVSTREAM_AUDIO, KVENV_VOLUME), S_OK);
    env = EnvEdit_FindEnvelope(&track->envelopes, KVENV_VOLUME);
    ASSERT_NE(env, nullptr);
    Envelope_SetPointValue(env, 0, 1.0f);
    ASSERT_EQ(Envelope_InsertPoint(&track->envelopes, env, 10'000, 0.5f, FALSE), 1);
    ASSERT_EQ(Envelope_InsertPoint(&track->envelopes, env, 20'000, 0.5f, FALSE), 2);
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.paneRecords[0].rect = RECT{0, 0, 400, 100};
    view.paneRecords[0].ops = g_kvTvEventTools[0];
    view.mapWidth = 400;
    view.visibleLength = 40'000;
    view.vExtent = view.mapHeight = 100;
    view.projectEnd = 1'000'000;
    view.dragThresholdX = view.dragThresholdY = 2;
    TrackView_LayoutRows(&view);
    was = TrackView_Main();
    TrackView_SetMain(&view);
    window = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 400, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    TrackView_BindEnvelopeEditor(&view, window);
  }
  void TearDown() override {
    TrackView_BindEnvelopeEditor(&view, nullptr);
    if (window) DestroyWindow(window);
    TrackView_SetMain(was);
    TrackView_SetServices(nullptr);
    Project_Destroy(project, 0);
    g_kvPrefs = savedPrefs;
  }
  POINT At(LONG i) {
    EXPECT_NE(TrackView_RowEnvelopes(&view, 0), nullptr);
    return EnvEdit_PointToXY(&track->envelopes, env, i, TRUE);
  }
  tKVENVPOINT Point(LONG i) const { return static_cast<const tKVENVPOINT*>(env->points->items)[i]; }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  LRESULT Draw(UINT code, WPARAM keys, POINT p) {
    return DrawTool_Input(&view, &view.paneRecords[0], code, keys, MAKELPARAM(p.x, p.y));
  }
};

TEST_F(EventAreaEnvelopeTest, PointsAndLinesHitAsEnvelopesOnlyWhereTheyAreShown) {
  tKVEVENT* e = nullptr;
  ASSERT_EQ(Event_CreateSimple(&e, project, track, 5'000, 20'000), S_OK);
  const POINT point = At(1);
  // Halfway along the flat line from 10,000 to 20,000 (value 0.5).
  const POINT line{(point.x + At(2).x) / 2, point.y};
  struct Case {
    const char* what;
    BOOL shown;
    LONG minHeight;
    POINT p;
    DWORD code;
  } const cases[] = {
      {"a point", TRUE, 25, point, KVTVHIT_ENVELOPE | KVENVHIT_POINT},
      {"a line", TRUE, 25, line, KVTVHIT_ENVELOPE | KVENVHIT_SEGMENT},
      {"off the line: the event below", TRUE, 25, POINT{line.x, line.y - 20}, KVTVHIT_BODY},
      {"envelopes hidden", FALSE, 25, point, KVTVHIT_BODY},
      {"the row too low to show them", TRUE, 80, point, KVTVHIT_BODY},
  };
  for (const Case& c : cases) {
    g_kvPrefs.showTrackEnvelopes = c.shown;
    g_kvPrefs.minTrackHeightForEnvelopes = c.minHeight;
    EXPECT_EQ(EventArea_HitTest(&view, nullptr, c.p.x, c.p.y), c.code) << c.what;
    EXPECT_EQ(view.hit.track, track) << c.what;
  }
  g_kvPrefs.showTrackEnvelopes = TRUE;
  g_kvPrefs.minTrackHeightForEnvelopes = 25;
  // Every tool with the shared cursor shows the envelope editor's cursor.
  const DWORD hit = EventArea_HitTest(&view, nullptr, point.x, point.y);
  EXPECT_EQ(EventArea_CursorForHit(&view, nullptr, hit), EnvEdit_CursorForHit(KVENVHIT_POINT, FALSE));
  EXPECT_NE(EventArea_CursorForHit(&view, nullptr, hit), 32512u);
}

TEST_F(EventAreaEnvelopeTest, TheDrawToolDragsAPointAsOneStepAndLeavesTheRestAlone) {
  tKVEVENT* e = nullptr;
  ASSERT_EQ(Event_CreateSimple(&e, project, track, 5'000, 20'000), S_OK);
  view.cursor = 30'000;
  const DWORD before = Steps();
  const POINT p = At(1);
  Draw(WM_LBUTTONDOWN, MK_LBUTTON, p);
  EXPECT_TRUE(EventArea_EnvelopeDragging(&view));
  // While the drag runs the hit test keeps its press's answer.
  EXPECT_EQ(EventArea_HitTest(&view, nullptr, p.x, p.y - 30) & KVTVHIT_KINDMASK, KVTVHIT_ENVELOPE);
  Draw(WM_MOUSEMOVE, MK_LBUTTON, POINT{p.x + 20, p.y - 15});
  Draw(WM_LBUTTONUP, 0, POINT{p.x + 20, p.y - 15});
  EXPECT_FALSE(EventArea_EnvelopeDragging(&view));
  EXPECT_GT(Point(1).value, 0.5f);
  EXPECT_GT(Point(1).position, 10'000);
  EXPECT_EQ(Steps(), before + 1);
  // The event under the envelope neither moved nor got selected, and the
  // cursor stayed.
  EXPECT_EQ(e->start, 5'000);
  EXPECT_TRUE(view.selectedEvents.empty());
  EXPECT_EQ(view.cursor, 30'000);
  EXPECT_EQ(view.selection, 0);
  EXPECT_EQ(view.dragMode, 0);

  // Cancel in the middle of a drag puts the point back with no new step.
  const tKVENVPOINT moved = Point(1);
  const POINT q = At(1);
  Draw(WM_LBUTTONDOWN, MK_LBUTTON, q);
  Draw(WM_MOUSEMOVE, MK_LBUTTON, POINT{q.x + 30, q.y + 10});
  TrackViewMouse(&view, &view.paneRecords[0], KVTV_INPUT_CANCEL, 0, 0);
  EXPECT_FALSE(EventArea_EnvelopeDragging(&view));
  EXPECT_EQ(Point(1).position, moved.position);
  EXPECT_FLOAT_EQ(Point(1).value, moved.value);
  EXPECT_EQ(Steps(), before + 1);
}

}  // namespace
