// The effect chain window in the program on a real X display: Alt+9 docks it
// under the track view, with no target its centred "No FX Selected".
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_FXVIEW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_FXVIEW_SANITIZED 1
#endif
#endif

namespace {

std::string ProgramFxView_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_FXVIEW_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  return {};
}

// The darkest channel value (0..1) of a strip "WxH+X+Y" of the shot (0
// where text is drawn, and when there is no such strip).
double ProgramFxView_Darkest(const std::string& shot, const std::string& crop) {
  return ProgramScreen_Minima(ProgramScreen_Load(shot).Crop(crop));
}

TEST(ProgramFxView, AltNineDocksTheWindowWithNoTarget) {
  if (std::string why = ProgramFxView_SkipReason(); !why.empty()) GTEST_SKIP() << why;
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
        // The grey below the demo's three rows: the frame laid out with the project.
        return ProgramScreen_PixelOf(shot, 400, 400) == "170,168,164" &&
               !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty();
      })) {
    stop();
    FAIL() << "the frame did not open the demo";
  }
  // The lower half holds nothing but the frame's face once the frame is laid out.
  const std::string message = "240x24+528+800";
  if (!ProgramTest_WaitForShot(shot, [&] { return ProgramFxView_Darkest(shot, message) > 0.5; })) {
    stop();
    FAIL() << "something drawn in " << message << " before Alt+9";
  }
  std::system("xdotool key alt+9");
  const bool shown = ProgramTest_WaitForShot(shot, [&] { return ProgramFxView_Darkest(shot, message) < 0.2; });
  stop();
  EXPECT_TRUE(shown) << "no centred message in " << message;
}

}  // namespace
