// The mixer's commands in the program on a real X display: a right-click on
// the mixer's empty area opens its menu, "Insert Bus" adds a strip beside
// the main bus, and Ctrl+Z takes it away again; the Application key and
// Shift+F10 open the focus strip's menu from the keyboard.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_MIXERCMDS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_MIXERCMDS_SANITIZED 1
#endif
#endif

namespace {

constexpr const char* kMixerCmdsFace = "212,208,200";       // a strip
constexpr const char* kMixerCmdsWorkspace = "128,128,128";  // right of the last strip

std::string ProgramMixerCmds_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_MIXERCMDS_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  return {};
}

TEST(ProgramMixerCommands, TheBackgroundMenuInsertsABusAndUndoRemovesIt) {
  if (std::string why = ProgramMixerCmds_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  const std::string shot = dir.file("shot.png");
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  if (!ProgramTest_WaitForShot(shot, [&] {
        return ProgramScreen_PixelOf(shot, 400, 400) == "170,168,164" &&
               !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty();
      })) {
    stop();
    FAIL() << "the frame did not open the demo";
  }
  std::system("xdotool key alt+3");
  if (!ProgramTest_WaitForShot(shot, [&] {
        const ProgramScreen screen = ProgramScreen_Load(shot);
        return ProgramScreen_Pixel(screen, 60, 990) == kMixerCmdsFace &&
               ProgramScreen_Pixel(screen, 150, 990) == kMixerCmdsWorkspace;
      })) {
    stop();
    FAIL() << "no mixer with the main strip alone";
  }
  // The empty area's menu: "Insert &Bus".
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool added = false;
  while (!added && std::chrono::steady_clock::now() < limit) {
    std::system("xdotool mousemove 600 900 click 1 sleep 0.3 click 3 sleep 0.5 key b");
    added = ProgramTest_WaitForShot(shot, [&] { return ProgramScreen_PixelOf(shot, 150, 990) == kMixerCmdsFace; });
    if (!added) std::system("xdotool key Escape");
  }
  if (!added) {
    stop();
    FAIL() << "no second strip after Insert Bus";
  }
  std::system("xdotool key ctrl+z");
  const bool back =
      ProgramTest_WaitForShot(shot, [&] { return ProgramScreen_PixelOf(shot, 150, 990) == kMixerCmdsWorkspace; });
  stop();
  EXPECT_TRUE(back) << "Ctrl+Z left the new strip";
}

// The part of the screen two shots differ in, as ImageMagick's trimmed
// geometry "WxH+X+Y" of their difference; empty when they are the same.
// The box is found as trimming finds it: the left and top edges against
// the top-left corner, the right edge against the top-right one, the
// bottom against the bottom-left one.
std::string ProgramMixerCmds_Changed(const ProgramScreen& before, const std::string& after) {
  const ProgramScreen now = ProgramScreen_Load(after);
  if (!before.ok() || now.width != before.width || now.height != before.height) return {};
  const ProgramScreenTrim t = ProgramScreen_Trim(now.width, now.height,
                                                 [&](int x, int y) { return before.At(x, y) != now.At(x, y); });
  // With no box, trimming leaves one pixel: "1x1-1-1", read as no change.
  const std::string out = t.right == 0 || t.bottom == 0
                              ? std::string("1x1-1-1")
                              : std::to_string(t.right - t.left + 1) + "x" + std::to_string(t.bottom - t.top + 1) +
                                    "+" + std::to_string(t.left) + "+" + std::to_string(t.top);
  return out.rfind("1x1", 0) == 0 ? std::string() : out;
}

int ProgramMixerCmds_Height(const std::string& geometry) {
  const size_t x = geometry.find('x');
  return x == std::string::npos ? -1 : std::atoi(geometry.c_str() + x + 1);
}

// With the mixer's main strip focused, the Application key and Shift+F10
// each open the strip's own menu (the "Bus" one a right-click on the strip
// opens, shorter than the background's), inside the strips' top-left
// corner; Escape closes it.
TEST(ProgramMixerCommands, TheApplicationKeyAndShiftF10OpenTheFocusStripsMenu) {
  if (std::string why = ProgramMixerCmds_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  const std::string shot = dir.file("shot.png"), rest = dir.file("rest.png");
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  if (!ProgramTest_WaitForShot(shot, [&] {
        return ProgramScreen_PixelOf(shot, 400, 400) == "170,168,164" &&
               !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty();
      })) {
    stop();
    FAIL() << "the frame did not open the demo";
  }
  std::system("xdotool key alt+3");
  if (!ProgramTest_WaitForShot(shot, [&] {
        const ProgramScreen screen = ProgramScreen_Load(shot);
        return ProgramScreen_Pixel(screen, 60, 990) == kMixerCmdsFace &&
               ProgramScreen_Pixel(screen, 150, 990) == kMixerCmdsWorkspace;
      })) {
    stop();
    FAIL() << "no mixer with the main strip alone";
  }
  // A click on the main strip's empty part gives it the focus and the
  // window the keyboard; the picture at rest is the one each menu leaves.
  std::system("xdotool mousemove 60 990 click 1 sleep 0.5 mousemove 700 600");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ProgramTest_Shot(rest);
  const ProgramScreen atRest = ProgramScreen_Load(rest);
  // Opens a menu with `keys`, waits until the screen shows it and closes it
  // with Escape; answers where it showed.
  auto opened = [&](const std::string& keys) {
    std::string where;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (where.empty() && std::chrono::steady_clock::now() < limit) {
      std::system(("xdotool " + keys).c_str());
      ProgramTest_WaitForShot(shot, [&] {
        where = ProgramMixerCmds_Changed(atRest, shot);
        return !where.empty();
      });
      std::system("xdotool key Escape");
      ProgramTest_WaitForShot(shot, [&] { return ProgramMixerCmds_Changed(atRest, shot).empty(); });
    }
    return where;
  };
  const std::string strip = opened("mousemove 60 990 click 3 sleep 0.3 mousemove 700 600");
  const std::string background = opened("mousemove 600 900 click 3 sleep 0.3 mousemove 700 600");
  const std::string appKey = opened("key Menu");
  const std::string shiftF10 = opened("key shift+F10");
  stop();
  ASSERT_FALSE(strip.empty()) << "a right-click on the strip opened no menu";
  ASSERT_FALSE(background.empty()) << "a right-click on the empty area opened no menu";
  EXPECT_LT(ProgramMixerCmds_Height(strip), ProgramMixerCmds_Height(background)) << strip << " " << background;
  EXPECT_EQ(ProgramMixerCmds_Height(appKey), ProgramMixerCmds_Height(strip)) << appKey;
  EXPECT_EQ(shiftF10, appKey) << "both at the strips' corner";
}

}  // namespace
