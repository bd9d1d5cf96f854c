// The strip's tempo, key and time signature on a real project with an undo
// journal: typed tempos (clamped to the slider's range, no number or 0
// changing nothing), the default mark, "Use &Original Tempo" held to
// 40..300 BPM and absent for one-shots, and the key and signature commands,
// each one undo step at the edit position that Undo and Redo reverse, and a
// slider drag as one such step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "prefs/prefs.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/tracklist_items.h"
#include "project/project_edits.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tests/support/test_env.h"
#include "tracks/keytext.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "platform/gdi.h"
#include "trackview/tracklist.h"
#include "trackview/tracklist_commands.h"
#include "trackview/tracklist_tempo.h"
#include "trackview/trackview.h"

namespace {

constexpr LONGLONG kTtBar = 4 * 24576;

struct TrackListTempoTest : ::testing::Test {
  tarn_test::TempDir dir;
  tKVPROJECT* project = nullptr;
  tKVPROJECT* previous = nullptr;
  tKVTRACKVIEW view{};
  tKVPREFS saved{};

  void SetUp() override {
    ProjPrefs_Reset();
    saved = g_kvPrefs;
    g_kvPrefs.tempoRangeLow = 40;
    g_kvPrefs.tempoRangeHigh = 300;
    g_kvPrefs.defaultTempo = 120.0;
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    previous = Project_GetCurrent();
    Project_SetCurrentRecord(project);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.cursor = 2 * kTtBar;
  }
  void TearDown() override {
    Tempo_SetSliderRange(KVTEMPO_CLAMPLOWBPM, KVTEMPO_CLAMPHIGHBPM);
    Project_SetCurrentRecord(previous);
    Project_Destroy(project, 0);
    g_kvPrefs = saved;
    ProjPrefs_Reset();
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  // Undo (true) or Redo (false) of one step.
  void Move(bool undo) {
    tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
    ASSERT_EQ(UndoJournal_MoveStep(j, undo ? &j->undo : &j->redo, undo ? &j->redo : &j->undo, nullptr), S_OK);
  }
  double BpmAt(LONGLONG tick) { return Project_GetBpmAt(project, tick); }
  std::u16string Shown() {
    WCHAR text[32] = {};
    TrackList_FormatTempo(&view, text, 32);
    return text;
  }
};

TEST_F(TrackListTempoTest, TypedTemposAreClampedToTheSliderRangeAndSetAtTheEditPosition) {
  EXPECT_EQ(Shown(), u"120.000");
  struct Case {
    const char16_t* text;
    HRESULT result;
    double bpm;
  } const cases[] = {
      {u"1000", S_OK, 300.0}, {u"100", S_OK, 100.0}, {u"abc", S_FALSE, 100.0}, {u"0", S_FALSE, 100.0},
      {u"100.0004", S_FALSE, 100.0}, {u"12", S_OK, 40.0}, {u"97.5", S_OK, 97.5},
  };
  DWORD steps = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(TrackList_SetTypedTempo(&view, c.text), c.result) << std::u16string(c.text).size();
    EXPECT_DOUBLE_EQ(std::round(BpmAt(2 * kTtBar) * 1000.0) / 1000.0, c.bpm);
    if (c.result == S_OK) ++steps;
    EXPECT_EQ(Steps(), steps) << "one step per changed tempo";
  }
  EXPECT_EQ(Shown(), u"97.500");
}

TEST_F(TrackListTempoTest, TheDefaultMarkIsTheMiddleWhenTheDefaultTempoLiesOutside) {
  tKVTEMPORANGE range{};
  TrackList_GetTempoRange(&view, &range);
  EXPECT_EQ(range.lowest, 40);
  EXPECT_EQ(range.highest, 300);
  EXPECT_DOUBLE_EQ(range.defaultBpm, 120.0);
  g_kvPrefs.defaultTempo = 500.0;
  TrackList_GetTempoRange(&view, &range);
  EXPECT_DOUBLE_EQ(range.defaultBpm, 170.0);
  // The settings' range narrower than the project's tempo: widened by it.
  g_kvPrefs.tempoRangeLow = 130;
  g_kvPrefs.tempoRangeHigh = 150;
  TrackList_GetTempoRange(&view, &range);
  EXPECT_EQ(range.lowest, 120);
  EXPECT_EQ(range.highest, 150);
}

TEST_F(TrackListTempoTest, OriginalTempoKeyAndSignatureCommandsAreOneStepEach) {
  tKVTRACK* loop = nullptr;
  ASSERT_EQ(Project_AddTrackAt(&loop, project, KVSTREAM_AUDIO, -1, u"Slow"), S_OK);
  loop->type = KVTRACKTYPE_LOOP;
  loop->loop.info.beats = 1;
  loop->mediaLength = 30'000'000;  // one beat in 3 s: 20 BPM
  EXPECT_DOUBLE_EQ(TrackList_OriginalTempo(loop), 40.0);
  EXPECT_EQ(TrackView_OnCommand(&view, KVTV_PANE_TRACKLIST, KVCMD_TRACK_USE_ORIGINAL_TEMPO, 0, loop, 0), 0);
  EXPECT_NEAR(BpmAt(2 * kTtBar), 40.0, 1e-9);
  EXPECT_EQ(Steps(), 1u);
  loop->type = KVTRACKTYPE_ONESHOT;
  EXPECT_EQ(TrackList_OriginalTempo(loop), 0.0);
  EXPECT_EQ(TrackView_OnCommand(&view, KVTV_PANE_TRACKLIST, KVCMD_TRACK_USE_ORIGINAL_TEMPO, 0, loop, 0), 1);
  EXPECT_EQ(Steps(), 1u);

  EXPECT_EQ(TrackView_OnCommand(&view, KVTV_PANE_TRACKLIST, 41806 + 9, 0, nullptr, -1), 0);
  EXPECT_EQ(TempoMapGetKeyAt(&project->tempoMap, 2 * kTtBar), 57u) << "A";
  EXPECT_EQ(TrackView_OnCommand(&view, KVTV_PANE_TRACKLIST, KVTEMPO_CMD_KEYNONE, 0, nullptr, -1), 0);
  EXPECT_EQ(TempoMapGetKeyAt(&project->tempoMap, 2 * kTtBar), 127u);
  EXPECT_EQ(TrackView_OnCommand(&view, KVTV_PANE_TRACKLIST, KVTIMESIG_FIRSTMENUID + 7, 0, nullptr, -1), 0);
  EXPECT_EQ(TempoMapGetTimeSigAt(&project->tempoMap, 2 * kTtBar, nullptr), KVTEMPO_TIMESIG(6, 8));
  EXPECT_EQ(Steps(), 4u);
  EXPECT_NEAR(BpmAt(2 * kTtBar), 40.0, 1e-9) << "key and signature leave the tempo";

  // Each step undone and redone alone, newest first: the value before it
  // comes back, then the value it set.
  const auto key = [&] { return TempoMapGetKeyAt(&project->tempoMap, 2 * kTtBar); };
  const auto signature = [&] { return TempoMapGetTimeSigAt(&project->tempoMap, 2 * kTtBar, nullptr); };
  Move(true);
  EXPECT_EQ(signature(), KVTEMPO_TIMESIG(4, 4));
  EXPECT_EQ(key(), 127u);
  Move(true);
  EXPECT_EQ(key(), 57u);
  Move(true);
  EXPECT_EQ(key(), 127u);
  EXPECT_NEAR(BpmAt(2 * kTtBar), 40.0, 1e-9);
  Move(true);
  EXPECT_NEAR(BpmAt(2 * kTtBar), 120.0, 1e-9);
  EXPECT_EQ(Steps(), 0u);
  Move(false);
  EXPECT_NEAR(BpmAt(2 * kTtBar), 40.0, 1e-9);
  EXPECT_EQ(key(), 127u);
  Move(false);
  EXPECT_EQ(key(), 57u);
  Move(false);
  EXPECT_EQ(key(), 127u);
  EXPECT_EQ(signature(), KVTEMPO_TIMESIG(4, 4));
  Move(false);
  EXPECT_EQ(signature(), KVTEMPO_TIMESIG(6, 8));
  EXPECT_NEAR(BpmAt(2 * kTtBar), 40.0, 1e-9);
}

// The slider's thumb pressed, dragged over several positions and released
// through the strip's input, as the track view hands it the mouse: the
// whole drag is one step, Undo gives the tempo before it and Redo the
// dragged one.
TEST_F(TrackListTempoTest, ASliderDragIsOneStepThatUndoAndRedoReverse) {
  view.trackList = new tKVTRACKLISTSTATE{};
  gdi_test::MemCanvas c(300, 44, GetSysColor(COLOR_BTNFACE));
  const RECT strip{0, 0, 300, 44};
  TrackList_LayoutTempoStrip(&view, c.dc, &strip);
  TrackList_PaintTempoStrip(&view, c.dc);  // makes the slider and puts it at the tempo
  tKVTRACKBAR* tb = view.trackList->tempoTrackbar.get();
  ASSERT_NE(tb, nullptr);
  ASSERT_EQ(tb->position, 120000);
  const int x = (tb->rcThumb.left + tb->rcThumb.right) / 2, y = (tb->rcThumb.top + tb->rcThumb.bottom) / 2;
  view.hotCode = KVTLH_TEMPOSLIDER;
  const auto input = [&](UINT msg, WPARAM keys, int at) {
    TrackList_TempoStripInput(&view, msg, keys, MAKELPARAM(at, y));
  };
  input(WM_LBUTTONDOWN, MK_LBUTTON, x);
  view.hotCode = 0;  // the thumb holds the mouse off the slider too
  for (int dx : {5, 12, 20}) input(WM_MOUSEMOVE, MK_LBUTTON, x - dx);
  input(WM_LBUTTONUP, 0, x - 20);
  const double dragged = BpmAt(2 * kTtBar);
  EXPECT_LT(dragged, 119.0) << "leftwards slows the song";
  EXPECT_GE(dragged, 40.0);
  EXPECT_EQ(Steps(), 1u) << "the whole drag";
  Move(true);
  EXPECT_NEAR(BpmAt(2 * kTtBar), 120.0, 1e-9);
  Move(false);
  EXPECT_NEAR(BpmAt(2 * kTtBar), dragged, 1e-9);
  EXPECT_EQ(Steps(), 1u);
  delete view.trackList;
  view.trackList = nullptr;
}

TEST_F(TrackListTempoTest, TheStripLaysItsPartsOutRightToLeftAndALowStripHasNone) {
  view.trackList = new tKVTRACKLISTSTATE{};
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  const RECT low{0, 500, 240, 510};
  TrackList_LayoutTempoStrip(&view, dc, &low);
  const tKVTRACKLISTSTATE* state = view.trackList;
  LPCWSTR tip = nullptr;
  for (const RECT* r : {&state->tempoText, &state->tempoSlider, &state->keyArea, &state->timeSigArea})
    EXPECT_TRUE(IsRectEmpty(r));
  EXPECT_EQ(TrackList_TempoStripHitTest(&view, 120, 505, &tip), 32u) << "the strip, but none of its parts";

  const RECT strip{0, 500, 240, 560};
  TrackList_LayoutTempoStrip(&view, dc, &strip);
  EXPECT_EQ(state->keyText.right, strip.right);
  EXPECT_LE(state->keyButton.right, state->keyText.left);
  EXPECT_LE(state->timeSigArea.right, state->keyButton.left - 5);
  EXPECT_LE(state->tempoText.right, state->timeSigArea.left);
  EXPECT_LE(state->tempoSlider.right, state->tempoText.left - 4);
  EXPECT_EQ(state->tempoText.bottom, strip.bottom - 5);
  struct Probe {
    const RECT* part;
    DWORD code;
    const char16_t* tip;
  } const probes[] = {{&state->tempoSlider, KVTLH_TEMPOSLIDER, u"Project Tempo"},
                      {&state->tempoText, KVTLH_TEMPOTEXT, u"Project Tempo"},
                      {&state->keyArea, KVTLH_KEY, u"Project Key"},
                      {&state->timeSigArea, KVTLH_TIMESIG, u"Project Time Signature"}};
  for (const Probe& p : probes) {
    ASSERT_FALSE(IsRectEmpty(p.part)) << p.code;
    tip = nullptr;
    const int x = (p.part->left + p.part->right) / 2, y = (p.part->top + p.part->bottom) / 2;
    EXPECT_EQ(TrackList_TempoStripHitTest(&view, x, y, &tip), p.code);
    EXPECT_EQ(std::u16string(tip ? tip : u""), p.tip);
  }
  DeleteDC(dc);
  delete view.trackList;
  view.trackList = nullptr;
}

// The strip as painted below the rows: the tempo slider and the tempo with
// "BPM" beneath it, the time signature's box and the key's button and name,
// here 3/4 in D from the edit position on.
TEST_F(TrackListTempoTest, TheStripLooksLikeItsGolden) {
  view.trackList = new tKVTRACKLISTSTATE{};
  ASSERT_EQ(TrackList_TempoCommand(&view, KVTIMESIG_FIRSTMENUID + 1, nullptr), 0);
  ASSERT_EQ(TrackList_TempoCommand(&view, KVTEMPO_CMD_KEYFIRST + 2, nullptr), 0);
  gdi_test::MemCanvas c(300, 44, GetSysColor(COLOR_BTNFACE));
  const RECT strip{0, 0, 300, 44};
  TrackList_LayoutTempoStrip(&view, c.dc, &strip);
  TrackList_PaintTempoStrip(&view, c.dc);
  gdi_test::ExpectGolden("tracklist_tempostrip", c);
  delete view.trackList;
  view.trackList = nullptr;
}

}  // namespace
