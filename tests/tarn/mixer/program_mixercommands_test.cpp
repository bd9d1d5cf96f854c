// The mixer's commands in the program on a real X display: a right-click on
// the mixer's empty area opens its menu, "Insert Bus" adds a strip beside
// the main bus, and Ctrl+Z takes it away again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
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

std::string ProgramMixerCmds_Pixel(const std::string& shot, int x, int y) {
  const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
  return ProgramTest_Run("convert " + shot + " -format '%[fx:int(255*" + at + ".r)],%[fx:int(255*" + at +
                         ".g)],%[fx:int(255*" + at + ".b)]' info: 2>/dev/null");
}

template <class Done>
bool ProgramMixerCmds_WaitForShot(const std::string& shot, Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    if (std::system(("import -window root " + shot + " 2>/dev/null").c_str()) == 0 && done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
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
  if (!ProgramMixerCmds_WaitForShot(shot, [&] {
        return ProgramMixerCmds_Pixel(shot, 400, 400) == "170,168,164" &&
               !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty();
      })) {
    stop();
    FAIL() << "the frame did not open the demo";
  }
  std::system("xdotool key alt+3");
  if (!ProgramMixerCmds_WaitForShot(shot, [&] {
        return ProgramMixerCmds_Pixel(shot, 60, 990) == kMixerCmdsFace &&
               ProgramMixerCmds_Pixel(shot, 150, 990) == kMixerCmdsWorkspace;
      })) {
    stop();
    FAIL() << "no mixer with the main strip alone";
  }
  // The empty area's menu: "Insert &Bus".
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool added = false;
  while (!added && std::chrono::steady_clock::now() < limit) {
    std::system("xdotool mousemove 600 900 click 1 sleep 0.3 click 3 sleep 0.5 key b");
    added = ProgramMixerCmds_WaitForShot(shot, [&] { return ProgramMixerCmds_Pixel(shot, 150, 990) == kMixerCmdsFace; });
    if (!added) std::system("xdotool key Escape");
  }
  if (!added) {
    stop();
    FAIL() << "no second strip after Insert Bus";
  }
  std::system("xdotool key ctrl+z");
  const bool back =
      ProgramMixerCmds_WaitForShot(shot, [&] { return ProgramMixerCmds_Pixel(shot, 150, 990) == kMixerCmdsWorkspace; });
  stop();
  EXPECT_TRUE(back) << "Ctrl+Z left the new strip";
}

}  // namespace
