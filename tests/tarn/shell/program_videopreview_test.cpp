// The program on the display (Xvfb in CI): View > Video (Alt+4, command
// 40414) docks the video preview under the track view, showing "No Video"
// for a project without video.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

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
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  return {};
}

// The screen's pixel (x, y) as "r,g,b" after a fresh shot.
std::string VideoPreviewDisplay_Pixel(const std::string& shot, int x, int y) {
  if (std::system(("import -window root " + shot + " 2>/dev/null").c_str()) != 0) return {};
  const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
  return ProgramTest_Run("convert " + shot + " -format '%[fx:int(255*" + at + ".r)],%[fx:int(255*" + at +
                         ".g)],%[fx:int(255*" + at + ".b)]' info: 2>/dev/null");
}

// Whether the band where the empty preview centres its message holds dark
// (text) pixels, after a fresh shot.
bool VideoPreviewDisplay_MessageShown(const std::string& shot) {
  if (std::system(("import -window root " + shot + " 2>/dev/null").c_str()) != 0) return false;
  const std::string minimum = ProgramTest_Run("convert " + shot +
                                              " -crop 400x80+440+760 -colorspace gray -format '%[fx:minima]' info: 2>/dev/null");
  return !minimum.empty() && std::atof(minimum.c_str()) < 0.4;
}

// Polls, at most 20 s of real time, until the pixel has the colour.
bool VideoPreviewDisplay_WaitPixel(const std::string& shot, int x, int y, const std::string& colour) {
  for (int i = 0; i < 200; ++i) {
    if (VideoPreviewDisplay_Pixel(shot, x, y) == colour) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(ShellProgramVideoPreview, ViewVideoDocksThePreviewUnderTheTrackView) {
  if (std::string why = VideoPreviewDisplay_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const pid_t pid = ProgramTest_Start(dir);
  ASSERT_NE(pid, 0);
  const std::string shot = dir.file("shot.png");
  // The track view's empty event area first; the dock area below it is empty.
  ASSERT_TRUE(VideoPreviewDisplay_WaitPixel(shot, 400, 200, "170,168,164")) << "the frame did not show";
  EXPECT_FALSE(VideoPreviewDisplay_MessageShown(shot));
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
    shown = VideoPreviewDisplay_MessageShown(shot);
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(shown) << "no docked preview saying \"No Video\" below the track view";
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace
