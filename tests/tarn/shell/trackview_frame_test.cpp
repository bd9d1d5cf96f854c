// The frame's main track view: its class, the frame commands it runs and the
// checked state of Loop Playback.
#include <gtest/gtest.h>

#include "project/project.h"
#include "res/commandids.h"
#include "shell/commands.h"
#include "shell/frame.h"
#include "shell/trackview_frame.h"
#include "shell_support.h"
#include "tracks/tracktree.h"
#include "trackview/trackview.h"
#include "tarnk/engine/tempoticks.h"

namespace {

TEST(ShellTrackViewFrame, TheMainViewRunsLoopGridAndCursorCommands) {
  shell_test::ShellFixture fixture;
  tKVFRAME* frame = fixture.frame();
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->trackView, nullptr);
  EXPECT_EQ(TrackView_Main(), frame->trackView);
  WCHAR cls[64] = {};
  GetClassNameW(frame->trackViewWindow, cls, 64);
  EXPECT_EQ(std::u16string(cls), u"Corvane_TrackView");
  tKVTRACKVIEW* view = frame->trackView;

  EXPECT_TRUE(Frame_IsCommandAvailable(frame, KVCMD_TRANSPORT_LOOP_PLAYBACK));
  EXPECT_FALSE(TrackView_FrameCommandChecked(frame, KVCMD_TRANSPORT_LOOP_PLAYBACK));
  Frame_OnCommand(frame, KVCMD_TRANSPORT_LOOP_PLAYBACK, nullptr, 0);
  EXPECT_TRUE(TrackView_IsLoopOn(view));
  EXPECT_TRUE(TrackView_FrameCommandChecked(frame, KVCMD_TRANSPORT_LOOP_PLAYBACK));
  Frame_OnCommand(frame, KVCMD_TRANSPORT_LOOP_PLAYBACK, nullptr, 0);
  EXPECT_FALSE(TrackView_IsLoopOn(view));

  // Eighth notes with grid snapping on: a grid of half a quarter.
  tKVSHELLMODES& modes = Frame_Modes();
  const tKVSHELLMODES saved = modes;
  modes.snapping = TRUE;
  modes.snapMask = 1;
  Frame_OnCommand(frame, KVCMD_OPTIONS_GRID_SPACING_8TH_NOTES, nullptr, 0);
  EXPECT_DOUBLE_EQ(view->gridInterval, KVTEMPO_TICKSPERQUARTER / 2.0);
  EXPECT_TRUE(TrackView_FrameCommandChecked(frame, KVCMD_OPTIONS_GRID_SPACING_8TH_NOTES));
  modes = saved;

  // Go to end, then to start.
  TrackView_SetProjectLength(view, 100 * KVTEMPO_TICKSPERQUARTER);
  Frame_OnCommand(frame, KVCMD_TRANSPORT_STEP_BACK, nullptr, 0);
  EXPECT_EQ(view->cursor, 0);
}

// Insert > Folder Track is offered and reaches the main view: a folder row.
TEST(ShellTrackViewFrame, InsertFolderTrackAddsAFolderRow) {
  shell_test::ShellFixture fixture;
  tKVFRAME* frame = fixture.frame();
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->trackView, nullptr);
  tKVPROJECT* project = Project_Create();
  ASSERT_NE(project, nullptr);
  TrackView_SetProject(frame->trackView, project);
  EXPECT_TRUE(Frame_IsCommandAvailable(frame, KVCMD_INSERT_FOLDER_TRACK));
  const LONG before = TrackView_GetTrackCount(frame->trackView);
  Frame_OnCommand(frame, KVCMD_INSERT_FOLDER_TRACK, nullptr, 0);
  ASSERT_EQ(TrackView_GetTrackCount(frame->trackView), before + 1);
  EXPECT_TRUE(TrackNode_IsFolder(TrackView_GetRow(frame->trackView, before)));
  TrackView_SetProject(frame->trackView, nullptr);
  Project_Destroy(project, 0);
}

}  // namespace
