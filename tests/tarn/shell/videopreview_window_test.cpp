// The video preview window on a headless frame, for a project without
// video: it opens once in slot 4, its display choices land in the
// preferences and move its panes, and the size-to-video message toggles the
// window between the video's size and half of it.
#include <gtest/gtest.h>

#include "prefs/prefs.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/videopreview.h"
#include "shell_support.h"

namespace {

constexpr UINT kVpwTestCmdToolbar = 5551, kVpwTestCmdStatus = 5570;
constexpr UINT kVpwTestSizeToVideo = 1565;

// Shown by the window's layout (the headless frame itself is never shown).
bool VpwTestVisibleChild(HWND parent, int id) {
  HWND child = GetDlgItem(parent, id);
  return child != nullptr && (GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) != 0;
}

class ShellVideoPreviewWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPrefs_ = g_kvPrefs;
    g_kvPrefs.videoPreviewShowToolbar = TRUE;
    g_kvPrefs.videoPreviewShowStatusbar = FALSE;
  }
  void TearDown() override {
    if (fixture_.frame() != nullptr) VideoPreview_Toggle(fixture_.frame(), TRUE);
    g_kvPrefs = savedPrefs_;
  }
  shell_test::ShellFixture fixture_;
  tKVPREFS savedPrefs_{};
};

TEST_F(ShellVideoPreviewWindow, ChoicesLandInThePreferencesAndMoveThePanes) {
  tKVFRAME* frame = fixture_.frame();
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(VideoPreview_Toggle(frame, FALSE), 1);
  HWND c = VideoPreview_Window();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(frame->slots[4] != nullptr, true);
  // A second toggle brings the same window forward.
  EXPECT_EQ(VideoPreview_Toggle(frame, FALSE), 1);
  EXPECT_EQ(VideoPreview_Window(), c);
  SetWindowPos(c, nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  shell_test::PumpAll();
  EXPECT_TRUE(VpwTestVisibleChild(c, 101)) << "the header strip";
  EXPECT_FALSE(VpwTestVisibleChild(c, 65003)) << "the status bar";

  struct Step {
    UINT command;
    BOOL toolbar, status;
  } steps[] = {
      {kVpwTestCmdStatus, TRUE, TRUE},
      {kVpwTestCmdToolbar, FALSE, TRUE},
      {kVpwTestCmdStatus, FALSE, FALSE},
      {kVpwTestCmdToolbar, TRUE, FALSE},
  };
  for (const Step& s : steps) {
    SendMessageW(c, WM_COMMAND, s.command, 0);
    shell_test::PumpAll();
    EXPECT_EQ(g_kvPrefs.videoPreviewShowToolbar, s.toolbar) << s.command;
    EXPECT_EQ(g_kvPrefs.videoPreviewShowStatusbar, s.status) << s.command;
    EXPECT_EQ(VpwTestVisibleChild(c, 101), s.toolbar != FALSE) << s.command;
    EXPECT_EQ(VpwTestVisibleChild(c, 65003), s.status != FALSE) << s.command;
  }
  // Without video the output pane has nothing to show.
  EXPECT_FALSE(VpwTestVisibleChild(c, 100));
  // Closing empties the slot.
  EXPECT_EQ(VideoPreview_Toggle(frame, TRUE), 0);
  EXPECT_EQ(frame->slots[4], nullptr);
  EXPECT_EQ(VideoPreview_Window(), nullptr);
}

TEST_F(ShellVideoPreviewWindow, SizeToVideoTogglesFullAndHalfSize) {
  g_kvPrefs.videoPreviewShowToolbar = FALSE;
  tKVFRAME* frame = fixture_.frame();
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(VideoPreview_Toggle(frame, FALSE), 1);
  tKVDOCKWND* dock = frame->slots[4];
  ASSERT_NE(dock, nullptr);
  const RECT& in = dock->insets;
  auto client = [&] { return SIZE{dock->dockedWidth - in.left - in.right, dock->dockedHeight - in.top - in.bottom}; };
  // Floating, the window takes the size it asks for.
  Dock_ChangeState(dock, KVDOCK_STATE_FLOATING, 0, 0, FALSE);
  shell_test::PumpAll();
  HWND c = VideoPreview_Window();
  ASSERT_NE(c, nullptr);
  // 320 x 240 stands for a video the project does not have; asked again at
  // that size the window halves, and a third time it is whole again.
  for (SIZE expect : {SIZE{320, 240}, SIZE{160, 120}, SIZE{320, 240}}) {
    SendMessageW(c, kVpwTestSizeToVideo, 0, 0);
    shell_test::PumpAll();
    EXPECT_EQ(client().cx, expect.cx);
    EXPECT_EQ(client().cy, expect.cy);
    RECT r{};
    GetClientRect(c, &r);
    EXPECT_EQ(r.right, expect.cx);
    EXPECT_EQ(r.bottom, expect.cy);
  }
}

}  // namespace
