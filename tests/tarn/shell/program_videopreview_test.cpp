// The program on the display (Xvfb in CI): View > Video (Alt+4, command
// 40414) docks the video preview under the track view, showing "No Video"
// for a project without video.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "program_screen.h"
#include "program_start.h"
#include "support/test_env.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_VIDEOPREVIEW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_VIDEOPREVIEW_SANITIZED 1
#endif
#endif

namespace {

std::string VideoPreviewDisplay_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_VIDEOPREVIEW_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) return "xdotool is not installed";
  return {};
}

// The screen's pixel (x, y) as "r,g,b" after a fresh shot.
std::string VideoPreviewDisplay_Pixel(int x, int y) {
  const ProgramScreen pixel = ProgramScreen_Grab(x, y, 1, 1);
  if (!pixel.ok()) return {};
  const uint32_t c = pixel.At(0, 0);
  return ProgramScreen_Rgb(c);
}

// Whether the band where the empty preview centres its message holds dark
// (text) pixels, after a fresh shot: some pixel's grey level (Rec. 709 luma
// of the stored values) under 0.4.
bool VideoPreviewDisplay_MessageShown() {
  const ProgramScreen band = ProgramScreen_Grab(440, 760, 400, 80);
  if (!band.ok()) return false;
  return band.CountWhere([](uint32_t c) { return ProgramScreen_Grey(c) < 0.4; }) > 0;
}

// Polls, at most 20 s of real time, until the pixel has the colour.
bool VideoPreviewDisplay_WaitPixel(int x, int y, const std::string& colour) {
  for (int i = 0; i < 200; ++i) {
    if (VideoPreviewDisplay_Pixel(x, y) == colour) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(ShellProgramVideoPreview, ViewVideoDocksThePreviewUnderTheTrackView) {
  if (std::string why = VideoPreviewDisplay_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const pid_t pid = ProgramTest_Start(dir);
  ASSERT_NE(pid, 0);
  // The track view's empty event area first; the dock area below it is empty.
  ASSERT_TRUE(VideoPreviewDisplay_WaitPixel(400, 200, "170,168,164")) << "the frame did not show";
  EXPECT_FALSE(VideoPreviewDisplay_MessageShown());
  std::string window;
  for (int i = 0; i < 100 && window.empty(); ++i) {
    window = ProgramTest_Run("xdotool search --name 'Halvern TARN' 2>/dev/null | head -1");
    if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(window.empty());
  while (!window.empty() && (window.back() == '\n' || window.back() == ' ')) window.pop_back();
  std::system(("xdotool key --window " + window + " alt+4").c_str());
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i) {
    shown = VideoPreviewDisplay_MessageShown();
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(shown) << "no docked preview saying \"No Video\" below the track view";
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace
