// Fade handles over a real project without a window: which handle a point
// hits, fade and gain drags as one undo step each (cancel rolls back, the
// other fade gives way, selected events' gains follow in proportion), the
// value tip's text, the curve menu's sides and the curve commands.
#include <gtest/gtest.h>

#include <string>

#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tests/support/test_env.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"

namespace {

const tKVTVSERVICES kFadesEditServices = {};

// One audio track filling rows 0..40 of a 400-pixel event area; 100 ticks a
// pixel. The event spans x 100..300 with fades of 50 pixels and gain 0.5.
struct FadesEditTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
  tKVEVENT* event = nullptr;
  tarn_test::TempDir dir;
  RECT body{};
  int gainY = 0;
  tKVPREFS savedPrefs{};

  void SetUp() override {
    ProjPrefs_Reset();
    savedPrefs = g_kvPrefs;
    g_kvPrefs.showASRs = TRUE;
    g_kvPrefs.showXFadeMode = 2;
    g_kvPrefs.minTrackHeightForEnvelopes = 20;
    TrackView_SetServices(&kFadesEditServices);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
    Track_SetFlags(track, 0, KVTRACKF_MINIMIZED);
    track->height = 40;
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
    event = Add(10'000, 20'000);
    tKVFADE f = event->fade;
    f.gain = 0.5f;
    f.fadeIn = f.fadeOut = 5'000;
    f.inCurve = f.outCurve = 1;
    ASSERT_EQ(Event_SetFades(event, &f), 0);
    ASSERT_TRUE(TrackView_EventBody(&view, event, &body));
    gainY = TrackView_GainToY(body.top, body.bottom, 0.5f);
  }
  void TearDown() override {
    TrackView_SetServices(nullptr);
    Project_Destroy(project, 0);
    g_kvPrefs = savedPrefs;
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  tKVEVENT* Add(LONGLONG start, LONGLONG length) {
    tKVEVENT* e = nullptr;
    EXPECT_EQ(Event_CreateSimple(&e, project, track, start, length), S_OK);
    return e;
  }
  LRESULT Mouse(UINT code, WPARAM keys, int x, int y) {
    return TrackViewMouse(&view, &view.paneRecords[0], code, keys, MAKELPARAM(x, y));
  }
  DWORD Hit(int x, int y) {
    return EventArea_HitTest(&view, nullptr, x, y) == KVTVHIT_FADE ? TrackView_GetFadeHit() : 0;
  }
};

TEST_F(FadesEditTest, HandlesByPosition) {
  ASSERT_EQ(body.left, 100);
  ASSERT_EQ(body.right, 300);
  const int far = gainY + 12 < body.bottom ? gainY + 12 : gainY - 12;
  struct Case {
    int x, y;
    DWORD code;
  };
  const Case cases[] = {{150, far, 1},   {150, gainY, 4}, {154, gainY + 5, 4}, {157, far, 0}, {250, far, 3},
                        {250, gainY, 5}, {200, gainY, 8}, {200, gainY - 5, 8}, {200, far, 0}};
  for (const Case& c : cases) EXPECT_EQ(Hit(c.x, c.y), c.code) << c.x << "," << c.y;
  EXPECT_EQ(EventArea_CursorForHit(&view, nullptr, EventArea_HitTest(&view, nullptr, 150, far)), 102u);
  EXPECT_EQ(EventArea_CursorForHit(&view, nullptr, EventArea_HitTest(&view, nullptr, 250, far)), 103u);
  // Without fades the top corners are the handles.
  tKVFADE f = event->fade;
  f.fadeIn = f.fadeOut = 0;
  Event_SetFades(event, &f);
  EXPECT_EQ(Hit(101, body.top + 2), 4u);
  EXPECT_EQ(Hit(299, body.top + 2), 5u);
  // Turned off, or too narrow, no handles at all.
  g_kvPrefs.showASRs = FALSE;
  EXPECT_EQ(Hit(200, gainY), 0u);
  g_kvPrefs.showASRs = TRUE;
  tKVEVENT* narrow = Add(35'000, 1'000);  // 10 pixels
  (void)narrow;
  EXPECT_EQ(Hit(350, gainY), 0u);
}

TEST_F(FadesEditTest, FadeDragIsOneStepTheOtherFadeGivesWayAndCancelRollsBack) {
  const int far = gainY + 12 < body.bottom ? gainY + 12 : gainY - 12;
  const DWORD before = Steps();
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 150, far);
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, 180, far);
  EXPECT_EQ(event->fade.fadeIn, 8'000);
  EXPECT_EQ(event->fade.gain, 0.5f) << "a fade drag keeps the gain";
  // Past the fade-out's start: the fade-out shortens so both fit.
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, 290, far);
  EXPECT_EQ(event->fade.fadeIn, 19'000);
  EXPECT_EQ(event->fade.fadeOut, 1'000);
  Mouse(WM_LBUTTONUP, 0, 290, far);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_FALSE(TrackView_FadeDragActive());
  // Back again; Escape puts everything as it was.
  const tKVFADE kept = event->fade;
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 290, far);
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, 250, far);
  EXPECT_EQ(event->fade.fadeIn, 15'000);
  Mouse(KVTV_INPUT_CANCEL, 0, 250, far);
  EXPECT_EQ(event->fade.fadeOut, kept.fadeOut);
  EXPECT_EQ(event->fade.fadeIn, kept.fadeIn);
  EXPECT_EQ(Steps(), before + 1);
  // A press without a move changes nothing and opens no step.
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 290, far);
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, 291, far);
  Mouse(WM_LBUTTONUP, 0, 291, far);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(event->fade.fadeIn, kept.fadeIn);
}

TEST_F(FadesEditTest, GainDragScalesTheOtherSelectedEventsInProportion) {
  tKVEVENT* other = Add(32'000, 4'000);
  tKVFADE f = other->fade;
  f.gain = 0.25f;
  Event_SetFades(other, &f);
  TrackView_SelectEvent(&view, event);
  TrackView_SelectEvent(&view, other);
  ASSERT_TRUE(event->flags & KVEVENTF_SELECTED);
  ASSERT_TRUE(other->flags & KVEVENTF_SELECTED);
  const DWORD before = Steps();
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 200, gainY);
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, 200, body.top);
  EXPECT_FLOAT_EQ(event->fade.gain, 1.0f);
  EXPECT_FLOAT_EQ(other->fade.gain, 0.5f);
  EXPECT_EQ(event->fade.fadeIn, 5'000) << "a gain drag keeps the fades";
  Mouse(WM_LBUTTONUP, 0, 200, body.top);
  EXPECT_EQ(Steps(), before + 1);
}

TEST_F(FadesEditTest, TipTexts) {
  struct Case {
    float gain;
    DWORD code;
    const char16_t* text;
  };
  const Case cases[] = {{0.0f, 8, u"Gain is -Inf. dB"}, {1.0f, 8, u"Gain is 0.0 dB"}, {0.5f, 7, u""}};
  WCHAR buffer[128];
  for (const Case& c : cases) {
    tKVFADE f = event->fade;
    f.gain = c.gain;
    Event_SetFades(event, &f);
    TrackView_FadeTipText(&view, buffer, 128, event, c.code);
    EXPECT_EQ(std::u16string(buffer), std::u16string(c.text)) << c.gain;
  }
  EXPECT_GT(TrackView_FadeTipText(&view, buffer, 128, event, 1), 0);
  EXPECT_EQ(std::u16string(buffer).rfind(u"Fade offset ", 0), 0u);
  view.tool = 3;  // only Draw and Time Selection show the tip
  EXPECT_EQ(TrackView_FadeTipText(&view, buffer, 128, event, 8), 0);
}

TEST_F(FadesEditTest, MenuSidesAndCurveCommands) {
  // Tolerance 500 ticks: up to 5,500 the fade-in's menu, from 14,500 the fade-out's.
  EXPECT_EQ(TrackView_FadeMenuSide(&view, event, 5'500), 1);
  EXPECT_EQ(TrackView_FadeMenuSide(&view, event, 5'600), 0);
  EXPECT_EQ(TrackView_FadeMenuSide(&view, event, 14'500), 2);
  struct Case {
    UINT command;
    DWORD code;
    LONG in, out;
  };
  // 41257 is the pair (fast, slow): the handle's side picks one of them.
  const Case cases[] = {{41281, 1, 4, 1}, {41284, 1, 4, -4}, {41257, 1, 2, -4}, {41257, 3, 2, -2}, {41278, 5, 2, 1}};
  for (const Case& c : cases) {
    const DWORD before = Steps();
    EXPECT_EQ(TrackView_ApplyFadeCommand(event, c.command, c.code), 1) << c.command;
    EXPECT_EQ(event->fade.inCurve, c.in) << c.command;
    EXPECT_EQ(event->fade.outCurve, c.out) << c.command;
    EXPECT_EQ(Steps(), before + 1) << c.command;
  }
  // The same kind again changes nothing; an unknown command is refused.
  EXPECT_EQ(TrackView_ApplyFadeCommand(event, 41276, 1), 0);
  EXPECT_EQ(TrackView_ApplyFadeCommand(event, 41300, 1), 0);
}

}  // namespace
