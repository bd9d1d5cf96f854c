// The view's commands over a real project: the per-event commands' steps
// and limits (pitch, gain, quick fades, fade types), one undo step each
// that undoes whole, the flag summary, the event menu's state, and the
// dispatcher's routes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "project/project.h"
#include "project/tracklist_items.h"
#include "project/projprefs.h"
#include "project/project_edits.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "project/projlock.h"
#include "tracks/media.h"
#include "tarnk/core/text/messagebox.h"
#include "tests/support/test_env.h"
#include "tracks/event.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"
#include "trackview/trackview_commands.h"

namespace {

void TvCmdTest_Hold(const std::vector<int>& keys) {
  BYTE state[256] = {};
  for (int k : keys) state[k] = 0x80;
  SetKeyboardState(state);
}

struct TrackViewCommandsTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
  tarn_test::TempDir dir;

  void SetUp() override {
    ProjPrefs_Reset();
    TvCmdTest_Hold({});
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
    track->height = 40;
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.paneRecords[0].rect = RECT{0, 0, 400, 100};
    view.paneRecords[0].ops = g_kvTvEventTools[0];
    view.mapWidth = 400;
    view.visibleLength = 40'000;
    view.vExtent = view.mapHeight = 100;
    view.projectEnd = 1'000'000;
    TrackView_LayoutRows(&view);
  }
  void TearDown() override {
    TvCmdTest_Hold({});
    Project_Destroy(project, 0);
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  tKVEVENT* Add(LONGLONG start, LONGLONG length, bool select = true) {
    tKVEVENT* e = nullptr;
    EXPECT_EQ(Event_CreateSimple(&e, project, track, start, length), S_OK);
    if (select) TrackView_SelectEvent(&view, e);
    return e;
  }
  void Run(UINT command, const std::vector<int>& held = {}) {
    TvCmdTest_Hold(held);
    TrackView_DispatchCommand(&view, command, 0);
    TvCmdTest_Hold({});
  }
};

TEST_F(TrackViewCommandsTest, PitchStepsByModifierAndClampsAtTwoOctaves) {
  tKVEVENT* e = Add(0, 10'000);
  struct Case {
    float before;
    UINT command;
    std::vector<int> held;
    float after;
  };
  const Case cases[] = {
      {0.0f, 50666, {}, 1.0f},
      {0.0f, 50666, {VK_SHIFT}, 4.0f},
      {20.0f, 50666, {VK_CONTROL}, 24.0f},  // clamped
      {20.0f, 50666, {VK_SHIFT, VK_CONTROL}, 0.0f},
      {3.0f, 50667, {VK_CONTROL}, -9.0f},
      {-23.0f, 50667, {VK_SHIFT}, -24.0f},
      {7.0f, 50668, {}, 0.0f},
  };
  for (const Case& c : cases) {
    Event_SetPitch(e, c.before);
    const DWORD steps = Steps();
    Run(c.command, c.held);
    EXPECT_FLOAT_EQ(e->pitch, c.after) << c.command << " from " << c.before;
    EXPECT_EQ(Steps(), steps + 1) << "one step per command";
  }
}

TEST_F(TrackViewCommandsTest, PitchSkipsMeterloomedTracksThatDoNotKeepPitch) {
  tKVEVENT* e = Add(0, 10'000);
  track->type = KVTRACKTYPE_METERLOOMED;
  Run(50666);
  EXPECT_FLOAT_EQ(e->pitch, 0.0f);
  track->flags |= KVTRACKF_KEEPPITCH;
  Run(50666);
  EXPECT_FLOAT_EQ(e->pitch, 1.0f);
}

TEST_F(TrackViewCommandsTest, EventGainStepsClampAndShiftCtrlSetsTheEnds) {
  tKVEVENT* e = Add(0, 10'000);
  struct Case {
    float before;
    UINT command;
    std::vector<int> held;
    float after;
  };
  const Case cases[] = {
      {0.3f, 50744, {VK_SHIFT, VK_CONTROL}, 1.0f},
      {0.3f, 50743, {VK_SHIFT, VK_CONTROL}, 0.0f},
      {0.005f, 50743, {}, 0.0f},
      {0.5f, 50744, {VK_SHIFT}, 0.6f},
      {0.9f, 50744, {VK_CONTROL}, 1.0f},
      {0.5f, 50743, {VK_CONTROL}, 0.25f},
  };
  for (const Case& c : cases) {
    tKVFADE f = e->fade;
    f.gain = c.before;
    Event_SetFades(e, &f);
    Run(c.command, c.held);
    EXPECT_NEAR(e->fade.gain, c.after, 1e-6) << c.command << " from " << c.before;
  }
}

TEST_F(TrackViewCommandsTest, QuickFadeEdgesOnMixedEventsSwitchesAllOffThenAllOn) {
  tKVEVENT* a = Add(0, 10'000);
  tKVEVENT* b = Add(20'000, 10'000);
  Event_SetFlags(a, KVEVENTF_NOEDGEFADES, KVEVENTF_NOEDGEFADES);
  DWORD any = 0, all = 0;
  EXPECT_EQ(EventList_GetFlagSummary(&view, &any, &all), 1);
  EXPECT_TRUE(any & KVEVENTF_NOEDGEFADES);
  EXPECT_FALSE(all & KVEVENTF_NOEDGEFADES);
  Run(50788);
  EXPECT_TRUE((a->flags & KVEVENTF_NOEDGEFADES) && (b->flags & KVEVENTF_NOEDGEFADES)) << "not all off: all go off";
  Run(50788);
  EXPECT_FALSE((a->flags | b->flags) & KVEVENTF_NOEDGEFADES) << "all off: all come back";
  view.selectedEvents.clear();
  EXPECT_EQ(EventList_GetFlagSummary(&view, &any, &all), 0);
  EXPECT_EQ(all, 0u);
}

TEST_F(TrackViewCommandsTest, OneCommandOverSeveralEventsIsOneStepAndAnUnchangedOneNone) {
  tKVEVENT* a = Add(0, 10'000);
  tKVEVENT* b = Add(20'000, 10'000);
  const DWORD steps = Steps();
  Run(50666, {VK_SHIFT});
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_FLOAT_EQ(a->pitch, 4.0f);
  EXPECT_FLOAT_EQ(b->pitch, 4.0f);
  // Gain already at the top: nothing changes, so no step is kept.
  Run(50744, {VK_SHIFT, VK_CONTROL});
  EXPECT_EQ(Steps(), steps + 1);
}

TEST_F(TrackViewCommandsTest, EventCommandsNeedTheEventAreaFocusAndASelection) {
  tKVEVENT* e = Add(0, 10'000);
  tKVFADE half = e->fade;
  half.gain = 0.5f;
  Event_SetFades(e, &half);
  view.focusPane = KVTV_PANE_TRACKLIST;
  const DWORD steps = Steps();
  Run(50744);
  EXPECT_FLOAT_EQ(e->fade.gain, 0.5f) << "with the track list's focus the events are left alone";
  view.focusPane = KVTV_PANE_EVENTS;
  view.selectedEvents.clear();
  Run(50666);
  EXPECT_FLOAT_EQ(e->pitch, 0.0f);
  EXPECT_EQ(Steps(), steps) << "nothing to act on: no step";
}

TEST_F(TrackViewCommandsTest, FadeTypeCommandsSetTheCurveOnAudioEvents) {
  tKVEVENT* e = Add(0, 10'000);
  Run(41281);  // smooth fade-in
  EXPECT_EQ(e->fade.inCurve, 4);
  Run(41284);  // sharp fade-out
  EXPECT_EQ(e->fade.outCurve, -4);
}

TEST_F(TrackViewCommandsTest, TheEventMenuFollowsTheSelection) {
  Add(0, 10'000);
  Add(20'000, 10'000);
  HMENU menu = CreatePopupMenu();
  for (UINT id : {41101u, 50767u, 41116u, 992u, 40205u, 50666u, 50788u})
    AppendMenuW(menu, MF_STRING, id, u"item");
  TrackView_InitEventMenu(&view, 0, menu, 3);
  auto grey = [&](UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; };
  EXPECT_TRUE(grey(41101)) << "Properties needs exactly one event";
  EXPECT_TRUE(grey(50767));
  EXPECT_FALSE(grey(41116)) << "two events join";
  EXPECT_FALSE(grey(992));
  EXPECT_FALSE(grey(50666));
  EXPECT_TRUE(GetMenuState(menu, 50788, MF_BYCOMMAND) & MF_CHECKED) << "quick fades on";
  DestroyMenu(menu);
}

TEST_F(TrackViewCommandsTest, LoopSelectionCommandsRunAndGiveTheEventAreaTheFocus) {
  view.focusPane = KVTV_PANE_TRACKLIST;
  view.tool = 5;  // the Time Selection tool keeps a time selection
  TrackView_SetLoopRegion(&view, 10'000, 5'000, FALSE);
  Run(42949);  // double
  LONGLONG start = 0, length = 0;
  TrackView_GetTimeSelection(&view, &start, &length);
  EXPECT_EQ(start, 10'000);
  EXPECT_EQ(length, 10'000);
  EXPECT_EQ(view.focusPane, KVTV_PANE_EVENTS);
}

// Synchronize with Video: the answer the box gets, whether the write lock
// was free while it asked, and whether another thread could take it then.
int g_tvCmdAnswer = IDCANCEL;
int g_tvCmdAsked = 0;
int g_tvCmdLockedWhileAsking = -1;
bool g_tvCmdLockFromAnotherThread = false;
int g_tvCmdOtherThreadLocked = -1;
tKVPROJECT* g_tvCmdProject = nullptr;
int CALLBACK TvCmdTest_Box(LPVOID, HWND, LPCWSTR, LPCWSTR, UINT) {
  ++g_tvCmdAsked;
  g_tvCmdLockedWhileAsking = Project_HoldsWriteLock(g_tvCmdProject);
  if (g_tvCmdLockFromAnotherThread) {
    // The box stays up until the other thread has had the lock and given it
    // back: joined here, on the asking thread.
    std::thread other([] {
      ProjectLock lock(g_tvCmdProject, ProjectLock::kWrite);
      // Its own, with no reader left in: not a writer joined after its tries.
      g_tvCmdOtherThreadLocked =
          Project_HoldsWriteLock(g_tvCmdProject) && !Project_IsLocked(g_tvCmdProject, 0) ? 1 : 0;
    });
    other.join();
  }
  return g_tvCmdAnswer;
}

// Runs a second thread while the question is up.
using TrackViewCommandsThreads = TrackViewCommandsTest;

TEST_F(TrackViewCommandsThreads, SynchronizeWithVideoMovesTheEventAndAsksWithoutTheLockBeforeDeleting) {
  tKVMEDIA* media = nullptr;
  MediaPool_OpenMedia(&project->mediaMap, u"C:\\Clips\\take.avi", &media, 1);
  ASSERT_NE(media, nullptr);
  track->type = KVTRACKTYPE_ONESHOT;
  track->media = media;
  project->videoMedia = media;
  KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test");
  KvMsgBoxSetHook(TvCmdTest_Box, nullptr);
  g_tvCmdProject = project;
  g_tvCmdAsked = 0;
  // Half a second into the media is a quarter note at 120 BPM.
  tKVEVENT* e = Add(50'000, 10'000);
  e->mediaOffset = 5'000'000;
  Run(50847);
  EXPECT_EQ(e->start, 24'576);
  EXPECT_EQ(g_tvCmdAsked, 0);
  // The video starts two seconds into the media: the event would start
  // before 0 and, shorter than that, goes; Cancel keeps the project.
  project->videoSource.mediaOffset = 20'000'000;
  e->mediaOffset = 0;
  const tKVEVENT before = *e;
  const DWORD steps = Steps();
  g_tvCmdAnswer = IDCANCEL;
  // One try: a lock still held makes the other thread give up at once
  // rather than wait out the engine's tries.
  const LONG tries = project->tries;
  project->tries = 1;
  g_tvCmdLockFromAnotherThread = true;
  g_tvCmdOtherThreadLocked = -1;
  Run(50847);
  g_tvCmdLockFromAnotherThread = false;
  project->tries = tries;
  EXPECT_EQ(g_tvCmdAsked, 1);
  EXPECT_EQ(g_tvCmdLockedWhileAsking, 0) << "the question waits without the write lock";
  EXPECT_EQ(g_tvCmdOtherThreadLocked, 1) << "another thread takes the write lock while the question is up";
  ASSERT_EQ(track->events->count, 1) << "Cancel rolled the deletion back";
  const tKVEVENT* kept = static_cast<tKVEVENT**>(track->events->items)[0];
  EXPECT_EQ(kept->start, 24'576);
  EXPECT_EQ(kept->length, before.length);
  EXPECT_EQ(kept->mediaOffset, before.mediaOffset);
  constexpr DWORD kKeptFlags = 0x1FFFF;  // the ones a project file keeps
  EXPECT_EQ(kept->flags & kKeptFlags, before.flags & kKeptFlags);
  EXPECT_EQ(Steps(), steps);
  // OK deletes it, as one step.
  TrackView_SelectEvent(&view, static_cast<tKVEVENT**>(track->events->items)[0]);
  g_tvCmdAnswer = IDOK;
  Run(50847);
  EXPECT_EQ(track->events->count, 0);
  EXPECT_TRUE(view.selectedEvents.empty());
  EXPECT_EQ(Steps(), steps + 1);
  KvMsgBoxSetHook(nullptr, nullptr);
  project->videoMedia = nullptr;
  track->media = nullptr;
  MediaPool_ReleaseMedia(&project->mediaMap, media);
}

TEST_F(TrackViewCommandsTest, SynchronizeWithVideoGivesAMeterloomedEventItsNativeTempo) {
  tKVMEDIA* media = nullptr;
  MediaPool_OpenMedia(&project->mediaMap, u"C:\\Clips\\take.avi", &media, 1);
  ASSERT_NE(media, nullptr);
  track->type = KVTRACKTYPE_METERLOOMED;
  track->media = media;
  project->videoMedia = media;
  Track_SetLoopTempo(track, 100.0f);
  ASSERT_EQ(Project_ChangeTempoEvent(project, 0, 500'000, 0, 0, FALSE), S_OK);
  KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test");
  KvMsgBoxSetHook(TvCmdTest_Box, nullptr);
  g_tvCmdProject = project;
  g_tvCmdAsked = 0;
  // Half a second in: a quarter note at the project's 120 BPM, where the
  // track's 100 BPM is put.
  tKVEVENT* e = Add(50'000, 10'000);
  e->mediaOffset = 5'000'000;
  const DWORD steps = Steps();
  Run(50847);
  EXPECT_EQ(e->start, 24'576);
  EXPECT_EQ(TempoMapGetTempoAt(&project->tempoMap, 24'576), 600'000u);
  EXPECT_EQ(g_tvCmdAsked, 0) << "the second pass found the tempo in place: no conflict";
  EXPECT_EQ(Steps(), steps + 1);
  KvMsgBoxSetHook(nullptr, nullptr);
  project->videoMedia = nullptr;
  track->media = nullptr;
  MediaPool_ReleaseMedia(&project->mediaMap, media);
}

}  // namespace
