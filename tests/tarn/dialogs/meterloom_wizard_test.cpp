// What a finished tempo-mapping run writes into the track and the project,
// what a declined one leaves, the runs that cannot start, and the beat
// view's measure commands in the one-measure view.
#include <gtest/gtest.h>

#include "dialogs/meterloom/meterloom.h"
#include "project/project.h"
#include "platform/window/wnd.h"
#include "playback/click.h"
#include "project/tracklist.h"
#include "shell/appstate.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/event.h"
#include "tracks/loopinfo.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "tracks/track_time.h"
#include "tracks/track.h"
#include "trackview/trackview.h"

namespace {

constexpr LONGLONG kMwSecond = 10'000'000;

class MeterloomWizardTest : public ProjectTest {
 protected:
  tKVTRACK* Track() {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_AUDIO, -1, u"Song"), S_OK);
    t->type = KVTRACKTYPE_METERLOOMED;
    t->loop.info.flags = KVLOOP_ONESHOT;
    return t;
  }
};

TEST_F(MeterloomWizardTest, AFinishedRunMakesTheTrackMeterloomedWithItsDownbeatAndTempo) {
  tKVTRACK* t = Track();
  tKVMETERLOOM rec{};
  rec.downbeat = 2 * kMwSecond + 5000;
  rec.measureLength = 25'000'000;  // 96 BPM
  rec.preservePitch = TRUE;
  ASSERT_EQ(Meterloom_ApplyResult(t, &rec, 0), S_OK);
  EXPECT_EQ(t->type, KVTRACKTYPE_METERLOOMED);
  EXPECT_EQ(Track_GetLoopLength100ns(t), 2 * kMwSecond + 5000);
  EXPECT_FLOAT_EQ(Track_GetLoopTempo(t), 96.0f);
  EXPECT_EQ(t->loop.info.flags & (KVLOOP_ONESHOT | KVMETERLOOM_LOOPFLAGS), KVMETERLOOM_LOOPFLAGS);
  EXPECT_NE(t->flags & KVTRACKF_KEEPPITCH, 0u);
  // Without the project tempo choice the tempo map keeps its 120 BPM.
  EXPECT_EQ(TempoMapGetTempoAt(Project_GetTempoMap(project), 0), 500000u);
}

TEST_F(MeterloomWizardTest, StoredMeasuresStayWithinTheirLimitsAndNoLengthStoresNoTempo) {
  struct Case {
    LONGLONG measure;
    float tempo;  // 0: the track's own stays
  } const cases[] = {{5'000'000, 300.0f}, {90'000'000, 40.0f}, {20'000'000, 120.0f}, {0, 0.0f}};
  for (const Case& c : cases) {
    tKVTRACK* t = Track();
    Track_SetLoopTempo(t, 77.0f);
    tKVMETERLOOM rec{};
    rec.measureLength = c.measure;
    ASSERT_EQ(Meterloom_ApplyResult(t, &rec, 0), S_OK);
    EXPECT_FLOAT_EQ(Track_GetLoopTempo(t), c.tempo ? c.tempo : 77.0f) << c.measure;
    EXPECT_EQ(t->flags & KVTRACKF_KEEPPITCH, 0u);
  }
}

TEST_F(MeterloomWizardTest, ChangingTheProjectTempoAddsATempoEventOfTheMeasuredTempo) {
  tKVTRACK* t = Track();
  tKVMETERLOOM rec{};
  rec.measureLength = 25'000'000;
  rec.changeProjectTempo = TRUE;
  ASSERT_EQ(Meterloom_ApplyResult(t, &rec, 0), S_OK);
  // 96 BPM: 625,000 microseconds a quarter.
  EXPECT_EQ(TempoMapGetTempoAt(Project_GetTempoMap(project), 0), 625000u);
}

// A track that waited as a one-shot (opened while a project was loading)
// has its event already: finished, the event's time length becomes ticks
// and it plays from the downbeat, as a dropped song's new event does;
// declined again, it goes back to time.
TEST_F(MeterloomWizardTest, AOneShotsEventKeepsItsLengthThroughTheTypeChanges) {
  tKVTRACK* t = Track();
  t->type = KVTRACKTYPE_ONESHOT;
  tKVEVENT* e = nullptr;
  ASSERT_EQ(Event_CreateSimple(&e, project, t, 0, 1), S_OK);
  e->length = kMwSecond;  // one second: two quarters at 120 BPM
  tKVMETERLOOM rec{};
  rec.measureLength = 25'000'000;
  rec.downbeat = 2 * kMwSecond;
  ASSERT_EQ(Meterloom_ApplyResult(t, &rec, 0), S_OK);
  EXPECT_EQ(static_cast<tKVEVENT**>(t->events->items)[0]->length, 2 * 24576);
  EXPECT_EQ(Event_GetSourceOffset(static_cast<tKVEVENT**>(t->events->items)[0]), 2 * kMwSecond);
  // Run again on the Meterloomed track, a later downbeat moves the events.
  rec.downbeat = 3 * kMwSecond;
  ASSERT_EQ(Meterloom_ApplyResult(t, &rec, 0), S_OK);
  EXPECT_GT(Event_GetSourceOffset(static_cast<tKVEVENT**>(t->events->items)[0]), 2 * kMwSecond);
  Meterloom_MakeOneShot(t);
  EXPECT_EQ(static_cast<tKVEVENT**>(t->events->items)[0]->length, kMwSecond);
}

TEST_F(MeterloomWizardTest, ADeclinedRunLeavesAOneShot) {
  tKVTRACK* t = Track();
  t->loop.info.flags = KVMETERLOOM_LOOPFLAGS | 0x2u;
  Meterloom_MakeOneShot(t);
  EXPECT_EQ(t->type, KVTRACKTYPE_ONESHOT);
  EXPECT_EQ(t->loop.info.flags, KVLOOP_ONESHOT | 0x2u);
}

// A window-less run (a command-line render) cannot walk the pages: the
// track is skipped, which leaves it a one-shot for the caller.
TEST_F(MeterloomWizardTest, AWindowLessRunSkipsTheWizard) {
  tKVTRACK* t = Track();
  const DWORD mode = App_State().mode;
  App_State().mode |= APPMODE_NOWINDOW;
  const HRESULT hr = Meterloom_RunForTrack(nullptr, t, TRUE);
  App_State().mode = mode;
  EXPECT_EQ(hr, 1);
  EXPECT_FALSE(Meterloom_IsActive());
}

TEST_F(MeterloomWizardTest, NoRunWithoutUsableAudio) {
  tKVTRACK* t = Track();
  EXPECT_EQ(Meterloom_RunForTrack(nullptr, t, TRUE), E_FAIL);
  EXPECT_EQ(Meterloom_RunForTrack(nullptr, nullptr, TRUE), E_POINTER);
  EXPECT_FALSE(Meterloom_IsActive());
  EXPECT_EQ(Meterloom_ForwardJobProgress(FALSE, 50), E_FAIL);
}

// The one-measure view's doubling and halving keep the selection on the
// measure and refuse what would leave the limits or the media.
TEST(BeatViewCommands, DoublingAndHalvingTheMeasureInTheOneMeasureView) {
  tKVTRACKVIEW view{};
  tKVMETERLOOM rec{};
  TrackView_InitData(&view, nullptr);
  view.meterloom = &rec;
  view.tool = 5;
  view.mapWidth = 1000;
  view.visibleLength = 100 * kMwSecond;
  view.projectEnd = 100 * kMwSecond;
  rec.step = KVMETERLOOM_STEP_MEASURE;
  rec.mediaLength = 100 * kMwSecond;
  rec.downbeat = kMwSecond;
  struct Case {
    LONGLONG before;
    UINT command;
    BOOL changed;
    LONGLONG after;
  } const cases[] = {
      {20'000'000, 42949, TRUE, 40'000'000},  {29'999'999, 42949, TRUE, 59'999'998},
      {30'000'000, 42949, FALSE, 30'000'000}, {16'000'000, 42950, TRUE, 8'000'000},
      {15'999'999, 42950, FALSE, 15'999'999},
  };
  for (const Case& c : cases) {
    rec.measureLength = c.before;
    EXPECT_EQ(BeatView_OnCommand(&view, c.command, 0), c.changed) << c.before << " " << c.command;
    EXPECT_EQ(rec.measureLength, c.after);
    if (c.changed) {
      EXPECT_EQ(view.cursor, kMwSecond);
      EXPECT_EQ(view.selection, c.after);
      EXPECT_DOUBLE_EQ(view.meterTempo, 2.4e9 / static_cast<double>(c.after));
    }
  }
  // A measure that would end past the media is not doubled.
  rec.mediaLength = 4 * kMwSecond;
  rec.measureLength = 20'000'000;
  EXPECT_FALSE(BeatView_OnCommand(&view, 42949, 0));
  // Other kinds of view take no measure commands.
  rec.step = KVMETERLOOM_STEP_INSPECT;
  rec.mediaLength = 100 * kMwSecond;
  EXPECT_FALSE(BeatView_OnCommand(&view, 42950, 0));
  TrackView_TeardownPanes(&view);
}

// The views the wizard's pages set up: what each kind installs, the
// downbeat view's clicks and right drags, never more than a sample a pixel.
TEST(BeatViewSetup, EachKindOfViewAndTheDownbeatViewsMouse) {
  tKVMETERLOOM rec{};
  rec.downbeat = 3 * kMwSecond;
  rec.measureLength = 20'000'000;
  rec.mediaLength = 10 * kMwSecond;
  tKVTRACKVIEW measures{};
  ASSERT_EQ(Chopper_Setup(&measures, nullptr, KVBEATVIEW_MEASURES, &rec, TRUE), 0);
  EXPECT_EQ(rec.step, KVMETERLOOM_STEP_INSPECT);
  EXPECT_EQ(measures.panes[KVTV_PANE_MARKERS]->ops, &g_kvMeasureBarPane);
  EXPECT_NE(measures.state & KVTVS_LOOP, 0u);
  EXPECT_DOUBLE_EQ(measures.meterTempo, 120.0);
  EXPECT_EQ(measures.gridOrigin, 3 * kMwSecond);
  TrackView_TeardownPanes(&measures);

  tKVTRACKVIEW view{};
  ASSERT_EQ(Chopper_Setup(&view, nullptr, KVBEATVIEW_DOWNBEAT, &rec, FALSE), 0);
  EXPECT_EQ(rec.step, KVMETERLOOM_STEP_DOWNBEAT);
  EXPECT_EQ(rec.savedDownbeat, 3 * kMwSecond);
  EXPECT_EQ(view.state & KVTVS_LOOP, 0u);
  EXPECT_EQ(view.meterloom, &rec);
  // 10 s over 1,000 pixels.
  tKVTVPANE* area = view.panes[KVTV_PANE_EVENTS];
  view.paneRecords[0].rect = RECT{0, 30, 1000, 200};
  area->width = 1000;
  view.mapWidth = 1000;
  view.visibleStart = 0;
  view.visibleLength = 10 * kMwSecond;
  view.projectEnd = 10 * kMwSecond;
  TrackView_SetCursorAndSelection(&view, rec.downbeat, 0, 0);
  auto mouse = [&](UINT code, int x, WPARAM keys) {
    view.hotCode = area->ops->hitTest(&view, area, x, 50);
    area->ops->input(&view, area, code, keys, MAKELPARAM(x, 50));
  };
  EXPECT_EQ(area->ops->hitTest(&view, area, 302, 50), 252u);
  EXPECT_EQ(area->ops->hitTest(&view, area, 310, 50), 0u);
  // A click puts the downbeat and the cursor there.
  mouse(WM_LBUTTONDOWN, 450, MK_LBUTTON);
  mouse(WM_LBUTTONUP, 450, 0);
  EXPECT_EQ(rec.downbeat, 45'000'000);
  EXPECT_EQ(view.cursor, 45'000'000);
  // A right press off the line does nothing; from the line it drags,
  // and the downbeat stops at the media's end.
  mouse(WM_RBUTTONDOWN, 600, MK_RBUTTON);
  mouse(WM_RBUTTONUP, 600, 0);
  EXPECT_EQ(rec.downbeat, 45'000'000);
  mouse(WM_RBUTTONDOWN, 450, MK_RBUTTON);
  mouse(WM_MOUSEMOVE, 2000, MK_RBUTTON);
  EXPECT_EQ(rec.downbeat, 10 * kMwSecond);
  mouse(WM_RBUTTONUP, 700, 0);
  EXPECT_EQ(rec.downbeat, 70'000'000);
  // Reset's target stays the downbeat the view was set up with.
  EXPECT_EQ(rec.savedDownbeat, 3 * kMwSecond);
  // At 44.1 kHz 1,000 pixels show at least 1,000 samples: 227 units each.
  rec.sampleRate = 44100;
  LONGLONG start = 0, length = 100'000;
  BeatView_MinZoom(&view, &start, &length);
  EXPECT_EQ(length, 227'000);
  length = 300'000;
  BeatView_MinZoom(&view, &start, &length);
  EXPECT_EQ(length, 300'000);
  TrackView_TeardownPanes(&view);
}

}  // namespace

namespace {

// A preview in the wizard's views clicks at the view's tempo while the
// Metronome box is on, never in the downbeat's view; looping, the clicks
// count from the loop's start.
TEST(BeatViewPreviewClick, TheMeasureViewsClickWithTheMetronomeBoxAndTheDownbeatViewNever) {
  tKVTRACKVIEW views[3];
  tKVMETERLOOM rec{};
  for (int i = 0; i < 3; ++i) {
    TrackView_InitData(&views[i], nullptr);
    views[i].meterloom = &rec;
    views[i].meterTempo = 96.0;
    rec.views[i] = &views[i];
  }
  rec.mediaLength = 40 * kMwSecond;
  struct Case {
    int view;
    BOOL metronome, looping;
    BOOL click;
    LONGLONG origin;
  } const cases[] = {
      {KVBEATVIEW_DOWNBEAT, TRUE, FALSE, FALSE, -1},
      {KVBEATVIEW_MEASURE, TRUE, FALSE, TRUE, -1},
      {KVBEATVIEW_MEASURE, FALSE, FALSE, FALSE, -1},
      {KVBEATVIEW_MEASURES, TRUE, TRUE, TRUE, 2 * kMwSecond},
  };
  for (const Case& c : cases) {
    tKVTRACKVIEW& v = views[c.view];
    rec.metronome = c.metronome;
    v.cursor = 2 * kMwSecond;
    v.selection = 25'000'000;
    if (c.looping) v.state |= KVTVS_LOOP;
    else v.state &= ~KVTVS_LOOP;
    // No media: nothing plays, but the click is set for the next preview.
    BeatView_StartPreview(&v, 0);
    const tKVCLICKPARAMS& p = Click_Params();
    EXPECT_EQ(p.enabled, c.click) << c.view << " " << c.metronome;
    EXPECT_DOUBLE_EQ(p.tempo, 96.0);
    EXPECT_EQ(p.beats, 4);
    EXPECT_EQ(p.offset, c.origin) << c.view;
  }
  Engine_SetClickParams(120.0, 4, 0, FALSE);
}

// M in a measure view turns the Metronome over while the wizard runs, and
// is nobody's key outside it.
TEST(BeatViewPreviewClick, MTurnsTheMetronomeOverOnlyWhileTheWizardRuns) {
  tKVMETERLOOM rec{};
  rec.measureLength = 25'000'000;
  rec.mediaLength = 40 * kMwSecond;
  tKVTRACKVIEW view{};
  ASSERT_EQ(Chopper_Setup(&view, nullptr, KVBEATVIEW_MEASURE, &rec, FALSE), 0);
  rec.views[KVBEATVIEW_MEASURE] = &view;
  tKVTVPANE* area = view.panes[KVTV_PANE_EVENTS];
  ASSERT_NE(area->ops->hook, nullptr);
  EXPECT_EQ(area->ops->hook(&view, area, WM_KEYDOWN, 'M', 1), 0);
  EXPECT_FALSE(rec.metronome);
  HWND sheet = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(sheet, nullptr);
  Meterloom_SetSheet(sheet);
  for (BOOL on : {TRUE, FALSE}) {
    EXPECT_EQ(area->ops->hook(&view, area, WM_KEYDOWN, 'M', 1), 1);
    EXPECT_EQ(rec.metronome, on);
    EXPECT_EQ(Click_Params().enabled, on);
  }
  Meterloom_SetSheet(nullptr);
  DestroyWindow(sheet);
  TrackView_TeardownPanes(&view);
  Engine_SetClickParams(120.0, 4, 0, FALSE);
}

}  // namespace
