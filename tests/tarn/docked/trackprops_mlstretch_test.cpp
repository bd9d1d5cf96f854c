// A Meterloomed track's Stretch page on a real project with an undo
// journal: the tempo and downbeat limits, the setters' coalesced undo steps,
// a downbeat move that undo takes back together with the events it moved,
// and the page's fill of a track stored without a usable tempo or with a
// downbeat past its media.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "docked/trackprops/trackprops.h"
#include "platform/window/dialog.h"
#include "platform/window/scrollbar.h"
#include "platform/window/wnd.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "support/test_env.h"
#include "tarnk/controls/kvcontrols.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"

namespace {

constexpr LONGLONG kMsSecond = 10'000'000;

TEST(TrackPropsMeterloomLimits, TheTempoKeepsAMeasureInTheMediaAndTheDownbeatLeavesOne) {
  struct Range {
    LONGLONG length, downbeat;
    LONG lower;
  } const ranges[] = {
      {40 * kMsSecond, 0, 40000},             // a long song: 40 BPM
      {5 * kMsSecond, 0, 48000},              // 5 s hold one measure at 48 BPM
      {7 * kMsSecond, 2 * kMsSecond, 48000},  // the same 5 s after a 2 s downbeat
      {2 * kMsSecond, 2 * kMsSecond, 40000},  // nothing after the downbeat: 40, no division by 0
      {1 * kMsSecond, 3 * kMsSecond, 40000},
      {2 * kMsSecond + 1, 2 * kMsSecond, 300000},  // one unit: held to the top
  };
  for (const Range& r : ranges) {
    LONG lower = 0, upper = 0;
    TrackProps_MeterloomTempoRange(r.length, r.downbeat, &lower, &upper);
    EXPECT_EQ(lower, r.lower) << r.length << " " << r.downbeat;
    EXPECT_EQ(upper, 300000);
  }
  struct Max {
    LONGLONG length;
    LONG tempo;
    DWORD rate;
    LONG most;
  } const maxima[] = {
      {40 * kMsSecond, 96000, 44100, 1653750},  // 40 s less a 2.5 s measure
      {40 * kMsSecond, 0, 44100, 1675800},      // no tempo: a 2 s measure
      {2 * kMsSecond, 96000, 44100, 0},         // shorter than a measure
      {40 * kMsSecond, 96000, 0, 0},            // no rate
  };
  for (const Max& m : maxima)
    EXPECT_EQ(TrackProps_MeterloomDownbeatMax(m.length, m.tempo, m.rate), m.most) << m.length << " " << m.tempo;
}

struct TrackPropsMeterloomTest : ::testing::Test {
  tarn_test::TempDir dir;
  tKVPROJECT* project = nullptr;
  tKVPROJECT* previous = nullptr;
  tKVTRACK* track = nullptr;
  tKVMEDIA* media = nullptr;
  tKVEVENT* events[2] = {};

  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  void SetUp() override {
    ProjPrefs_Reset();
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    previous = Project_GetCurrent();
    Project_SetCurrentRecord(project);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"Song"), S_OK);
    track->type = KVTRACKTYPE_METERLOOMED;
    // A 40-second song at 44.1 kHz, 96 BPM with its downbeat at 2 s.
    ASSERT_EQ(Media_Create(nullptr, &media), S_OK);
    media->flags &= ~KVMEDIA_OFFLINE;
    tKVMEDIASTREAM* s = nullptr;
    ASSERT_EQ(Media_AddStream(media, KVMEDIASTREAM_AUDIO, &s), S_OK);
    auto* f = reinterpret_cast<WAVEFORMATEX*>(s->format);
    f->wFormatTag = WAVE_FORMAT_PCM;
    f->nChannels = 1;
    f->nSamplesPerSec = 44100;
    f->wBitsPerSample = 16;
    f->nBlockAlign = 2;
    f->nAvgBytesPerSec = 88200;
    s->length = 40 * kMsSecond;
    track->media = media;
    track->mediaLength = 40 * kMsSecond;
    track->loop.info.tempo = 96.0f;
    track->loop.info.beats = 2000000;  // microseconds
    track->loop.info.flags = 0x1Cu;
    ASSERT_EQ(Event_CreateSimple(&events[0], project, track, 0, 24576), S_OK);
    ASSERT_EQ(Event_CreateSimple(&events[1], project, track, 4 * 24576, 24576), S_OK);
    events[1]->mediaOffset = 5 * kMsSecond;
    Undo_PageRefreshGuard() = FALSE;
  }
  void TearDown() override {
    Undo_PageRefreshGuard() = FALSE;
    track->media = nullptr;
    Media_Destroy(media);
    Project_SetCurrentRecord(previous);
    Project_Destroy(project, 0);
    ProjPrefs_Reset();
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  HRESULT Undo() {
    tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
    return UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr);
  }
  HRESULT Redo() {
    tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
    return UndoJournal_MoveStep(j, &j->redo, &j->undo, nullptr);
  }
  // The events on the track after an undo or redo (the journal rebuilds them).
  LONGLONG OffsetOf(int index) {
    if (!track->events || track->events->count <= index) return -1;
    return static_cast<tKVEVENT**>(track->events->items)[index]->mediaOffset;
  }
};

TEST_F(TrackPropsMeterloomTest, TempoEditsAreHeldToTheRangeARunIsOneStepAndUndoGivesTheOldTempo) {
  // Spinner clicks: one step.
  for (LONG v : {96001, 96002, 96003}) EXPECT_EQ(TrackProps_SetOriginalTempo(nullptr, track, v, FALSE), S_OK);
  EXPECT_FLOAT_EQ(Track_GetLoopTempo(track), 96.003f);
  EXPECT_EQ(Steps(), 1u);
  // The same tempo again takes no step.
  EXPECT_EQ(TrackProps_SetOriginalTempo(nullptr, track, 96003, FALSE), S_FALSE);
  EXPECT_EQ(Steps(), 1u);
  // Out of range: held to 300 and to 40 (the song is long enough for 40).
  EXPECT_EQ(TrackProps_SetOriginalTempo(nullptr, track, 500000, FALSE), S_OK);
  EXPECT_FLOAT_EQ(Track_GetLoopTempo(track), 300.0f);
  EXPECT_EQ(TrackProps_SetOriginalTempo(nullptr, track, 0, FALSE), S_OK);
  EXPECT_FLOAT_EQ(Track_GetLoopTempo(track), 40.0f);
  EXPECT_EQ(Steps(), 1u);
  ASSERT_EQ(Undo(), S_OK);
  EXPECT_FLOAT_EQ(Track_GetLoopTempo(track), 96.0f);
  ASSERT_EQ(Redo(), S_OK);
  EXPECT_FLOAT_EQ(Track_GetLoopTempo(track), 40.0f);
  // A downbeat edit in between: the next tempo edit is a step of its own.
  EXPECT_EQ(TrackProps_SetDownbeat(nullptr, track, 44100, FALSE), S_OK);
  EXPECT_EQ(TrackProps_SetOriginalTempo(nullptr, track, 97000, FALSE), S_OK);
  EXPECT_EQ(Steps(), 3u);
}

TEST_F(TrackPropsMeterloomTest, ADownbeatMoveTakesTheEventsAlongAndUndoPutsBothBack) {
  const LONGLONG before[2] = {OffsetOf(0), OffsetOf(1)};
  // 44,100 samples: one second.
  EXPECT_EQ(TrackProps_SetDownbeat(nullptr, track, 44100, FALSE), S_OK);
  EXPECT_EQ(Track_GetDownbeatOffset(track), kMsSecond);
  const LONGLONG moved[2] = {OffsetOf(0), OffsetOf(1)};
  EXPECT_NE(moved[1], before[1]);
  // A second move joins the step.
  EXPECT_EQ(TrackProps_SetDownbeat(nullptr, track, 88200, FALSE), S_OK);
  EXPECT_EQ(Track_GetDownbeatOffset(track), 2 * kMsSecond);
  EXPECT_EQ(Steps(), 1u);
  ASSERT_EQ(Undo(), S_OK);
  EXPECT_EQ(Track_GetDownbeatOffset(track), 2 * kMsSecond);
  EXPECT_EQ(OffsetOf(0), before[0]);
  EXPECT_EQ(OffsetOf(1), before[1]);
  // Negative samples are the start; past the last measure, the latest downbeat.
  EXPECT_EQ(TrackProps_SetDownbeat(nullptr, track, -5, FALSE), S_OK);
  EXPECT_EQ(Track_GetDownbeatOffset(track), 0);
  EXPECT_EQ(TrackProps_SetDownbeat(nullptr, track, 99999999, FALSE), S_OK);
  EXPECT_EQ(Track_GetDownbeatOffset(track), 375000000);  // 40 s less a 2.5 s measure
}

TEST_F(TrackPropsMeterloomTest, WhileAnUndoRunsThePageChangesNothing) {
  Undo_PageRefreshGuard() = TRUE;
  EXPECT_EQ(TrackProps_SetOriginalTempo(nullptr, track, 120000, TRUE), S_FALSE);
  EXPECT_EQ(TrackProps_SetDownbeat(nullptr, track, 0, TRUE), S_FALSE);
  EXPECT_FLOAT_EQ(Track_GetLoopTempo(track), 96.0f);
  EXPECT_EQ(Track_GetDownbeatOffset(track), 2 * kMsSecond);
  EXPECT_EQ(Steps(), 0u);
}

// The track's Stretch view (every measure, 40 s over 1,000 pixels: the
// downbeat at x 50, a measure every 62.5 pixels). Outside the wizard each
// committed drag goes into the track as one undo step; a click that only
// picks a measure makes none.
TEST_F(TrackPropsMeterloomTest, EachCommittedDragInTheStretchViewIsOneUndoStep) {
  tKVTRACKVIEW view{};
  tKVMETERLOOM rec{};
  TrackView_InitData(&view, nullptr);
  view.meterloom = &rec;
  view.tool = 5;
  view.mediaLoaded = TRUE;
  view.paneRecords[0].rect = RECT{0, 30, 1000, 200};
  view.mapWidth = 1000;
  view.visibleLength = 40 * kMsSecond;
  view.projectEnd = 40 * kMsSecond;
  view.dragThresholdX = view.dragThresholdY = 2;
  tKVTVPANE* area = view.panes[KVTV_PANE_EVENTS];
  area->width = 1000;
  area->height = 170;
  rec.track = track;
  rec.downbeat = 2 * kMsSecond;
  rec.measureLength = 25'000'000;  // 96 BPM
  rec.mediaLength = 40 * kMsSecond;
  rec.sampleRate = 44100;
  rec.step = KVMETERLOOM_STEP_INSPECT;
  rec.lastMeasure = Meterloom_LastMeasureOf(&rec);
  view.drawnDownbeat = rec.downbeat;
  TrackView_SetCursorAndSelection(&view, rec.downbeat, rec.measureLength, 0);
  auto mouse = [&](UINT code, int x, WPARAM keys = 0) {
    if (code == WM_LBUTTONDOWN) view.hotCode = BeatView_HitTest(&view, area, x, 50);
    BeatView_OnMouse(&view, area, code, keys, MAKELPARAM(x, 50));
  };
  // A click on measure 5 (14.5 s .. 17 s) picks it: nothing stored.
  mouse(WM_LBUTTONDOWN, 380);
  mouse(WM_LBUTTONUP, 380);
  ASSERT_EQ(rec.currentMeasure, 5);
  EXPECT_EQ(Steps(), 0u);
  // Pressed in its left half and dragged 1 s right: measures of 2.7 s.
  mouse(WM_LBUTTONDOWN, 380);
  mouse(WM_MOUSEMOVE, 405, MK_LBUTTON);
  mouse(WM_LBUTTONUP, 405);
  EXPECT_EQ(rec.measureLength, 27'000'000);
  EXPECT_FLOAT_EQ(Track_GetLoopTempo(track), static_cast<float>(2.4e9 / 27e6));
  EXPECT_EQ(Steps(), 1u);
  // On measure 0 a drag moves the downbeat 0.4 s: a step of its own.
  ASSERT_TRUE(BeatView_MeasureKey(&view, VK_HOME, TRUE, FALSE));
  mouse(WM_LBUTTONDOWN, 60);
  mouse(WM_MOUSEMOVE, 70, MK_LBUTTON);
  mouse(WM_LBUTTONUP, 70);
  EXPECT_EQ(Track_GetDownbeatOffset(track), 24'000'000);
  EXPECT_EQ(Steps(), 2u);
  // Undone one at a time: the downbeat, then the tempo; redone in order.
  ASSERT_EQ(Undo(), S_OK);
  EXPECT_EQ(Track_GetDownbeatOffset(track), 2 * kMsSecond);
  EXPECT_NE(Track_GetLoopTempo(track), 96.0f);
  ASSERT_EQ(Undo(), S_OK);
  EXPECT_FLOAT_EQ(Track_GetLoopTempo(track), 96.0f);
  ASSERT_EQ(Redo(), S_OK);
  EXPECT_FLOAT_EQ(Track_GetLoopTempo(track), static_cast<float>(2.4e9 / 27e6));
  EXPECT_EQ(Track_GetDownbeatOffset(track), 2 * kMsSecond);
  TrackView_TeardownPanes(&view);
}

// The page itself, without the window around it.
INT_PTR CALLBACK TrackPropsMeterloomTest_Proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

struct TrackPropsMeterloomPage : TrackPropsMeterloomTest {
  HWND host = nullptr, page = nullptr;
  void SetUp() override {
    TrackPropsMeterloomTest::SetUp();
    host = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 600, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(KVTRACKPROPS_MLSTRETCH_DLG), host,
                              TrackPropsMeterloomTest_Proc, 0);
    ASSERT_NE(page, nullptr);
    for (auto [spin, edit] : {std::pair{KVTPS_TEMPOSPIN, KVTPS_TEMPO}, std::pair{KVTPS_DOWNBEATSPIN, KVTPS_DOWNBEAT}})
      SendDlgItemMessageW(page, spin, KVSPM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page, edit)), 0);
  }
  void TearDown() override {
    if (host) DestroyWindow(host);
    TrackPropsMeterloomTest::TearDown();
  }
  std::u16string Text(int id) {
    WCHAR text[64] = {};
    GetDlgItemTextW(page, id, text, 64);
    return text;
  }
};

TEST_F(TrackPropsMeterloomPage, TheFillShowsTheStoredValuesAndMendsATempoOfZeroAndADownbeatPastTheMedia) {
  TrackProps_FillMeterloomPage(page, track);
  EXPECT_EQ(Text(KVTPS_TEMPO), u"96.000");
  EXPECT_EQ(Text(KVTPS_DOWNBEAT), u"88200");
  EXPECT_EQ(Steps(), 0u);
  // The root note follows the key only while the track keeps its pitch.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, KVTPS_ROOT)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, KVTPS_WIZARD)));
  // No tempo stored: the project's 120 BPM is shown and stored.
  track->loop.info.tempo = 0.0f;
  track->flags |= KVTRACKF_KEEPPITCH;
  TrackProps_FillMeterloomPage(page, track);
  EXPECT_EQ(Text(KVTPS_TEMPO), u"120.000");
  EXPECT_FLOAT_EQ(Track_GetLoopTempo(track), 120.0f);
  EXPECT_EQ(Text(KVTPS_DOWNBEAT), u"88200");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, KVTPS_ROOT)));
  // A downbeat 0.5 s before the end: no measure fits even at 300 BPM, so
  // the tempo goes to 300 and the downbeat back to the start.
  track->loop.info.beats = 39500000;
  TrackProps_FillMeterloomPage(page, track);
  EXPECT_EQ(Text(KVTPS_TEMPO), u"300.000");
  EXPECT_EQ(Text(KVTPS_DOWNBEAT), u"0");
  EXPECT_EQ(Track_GetDownbeatOffset(track), 0);
  // Offline media: nothing to edit, nothing changed.
  media->flags |= KVMEDIA_OFFLINE;
  TrackProps_FillMeterloomPage(page, track);
  for (int id : {KVTPS_ROOT, KVTPS_TEMPO, KVTPS_TEMPOSPIN, KVTPS_DOWNBEAT, KVTPS_DOWNBEATSPIN, KVTPS_WIZARD})
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id))) << id;
}

TEST_F(TrackPropsMeterloomPage, SpinnerClicksStepTheTempoByAThousandthAsOneUndoStep) {
  TrackProps_FillMeterloomPage(page, track);
  HWND spin = GetDlgItem(page, KVTPS_TEMPOSPIN);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(TrackProps_OnMeterloomSpinner(page, nullptr, track, WM_VSCROLL, SB_LINEUP, spin));
  const double tempo = Track_GetLoopTempo(track);
  EXPECT_NEAR(std::abs(tempo - 96.0), 0.003, 1e-4);
  EXPECT_EQ(Steps(), 1u);
  // A typed tempo past the top settles on 300 at the scroll's end.
  SetDlgItemTextW(page, KVTPS_TEMPO, u"999");
  TrackProps_OnMeterloomSpinner(page, nullptr, track, WM_VSCROLL, SB_ENDSCROLL, spin);
  EXPECT_EQ(Text(KVTPS_TEMPO), u"300.000");
  EXPECT_FLOAT_EQ(Track_GetLoopTempo(track), 300.0f);
  // The downbeat's spinner pages by 100 samples.
  TrackProps_OnMeterloomSpinner(page, nullptr, track, WM_VSCROLL, SB_PAGEUP, GetDlgItem(page, KVTPS_DOWNBEATSPIN));
  const std::u16string shown = Text(KVTPS_DOWNBEAT);
  const LONG samples = std::stol(std::string(shown.begin(), shown.end()));
  EXPECT_EQ(std::abs(samples - 88200), 100);
  EXPECT_EQ(Steps(), 2u);
}

}  // namespace
