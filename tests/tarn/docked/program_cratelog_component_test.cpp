// The media database switched on, through the program on the display: as
// the program comes (its switch on, no component registered) it starts
// without an error box and View > Media Library shows the line that the
// database is off; with the fixture component registered the docked window
// embeds the component's own window (its colour fills the dock).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "prefs/prefs.h"
#include "support/test_env.h"
#include "tests/tarn/docked/cratelog_test_support.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_CRATELOGCOMPONENT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_CRATELOGCOMPONENT_SANITIZED 1
#endif
#endif

namespace {

// The dock's centre under the track view, where the line (or the
// component's window) stands, and the line's own rectangle.
constexpr int kProgramCratelogDockX = 648, kProgramCratelogDockY = 800;
constexpr int kProgramCratelogCompLineLeft = 473, kProgramCratelogCompLineTop = 790;
constexpr int kProgramCratelogCompLineWidth = 350, kProgramCratelogCompLineHeight = 20;

struct ProgramCratelogRun {
  pid_t pid = 0;
  ~ProgramCratelogRun() {
    if (!pid) return;
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
};

// The dock's centre pixel of a shot as "srgb(r,g,b)"; empty when the shot
// could not be read.
std::string ProgramCratelog_Pixel(const std::string& shot) {
  const ProgramScreen screen = ProgramScreen_Load(shot);
  if (!screen.ok()) return {};
  const uint32_t c = screen.At(kProgramCratelogDockX, kProgramCratelogDockY);
  return "srgb(" + ProgramScreen_Rgb(c) + ")";
}

bool ProgramCratelog_Magenta(const std::string& pixel) { return pixel == "srgb(255,0,255)"; }

// View > Media Library (Alt+5) until `shown` holds for a screen shot, a few
// tries on a loaded machine.
template <class Shown>
bool ProgramCratelog_ShowDock(const std::string& frame, const std::string& shot, Shown shown) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::system(("xdotool key --window " + frame + " Escape alt+5").c_str());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < limit) {
      if (ProgramTest_Shot(shot) && shown()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  return false;
}

class ProgramCratelogComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_CRATELOGCOMPONENT_SANITIZED
    GTEST_SKIP() << "sanitized build";
#endif
    if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "xdotool or ImageMagick is not installed";
  }
};

TEST_F(ProgramCratelogComponent, WithoutAComponentTheProgramSaysNothingAndTheLineSaysOff) {
  tarn_test::TempDir dir;  // no stored settings: the switch as it comes, on
  ProgramCratelogRun run{ProgramTest_Start(dir)};
  ASSERT_NE(run.pid, 0);
  const std::string frame = ProgramTest_WaitWindow(" - Halvern TARN Pro$", 60);
  ASSERT_FALSE(frame.empty()) << "the program showed no frame";
  const std::string shot = dir.file("off.png"), line = dir.file("line.png");
  const ProgramScreen golden =
      ProgramScreen_LoadImage(tarn_test::DataDir() + "/docked/cratelog_off_line.png", dir.file("golden.ppm"));
  ASSERT_TRUE(golden.ok()) << "the golden line could not be read";
  EXPECT_TRUE(ProgramCratelog_ShowDock(frame, shot, [&] {
    const ProgramScreen part = ProgramScreen_Load(shot).Crop(kProgramCratelogCompLineLeft, kProgramCratelogCompLineTop,
                                                             kProgramCratelogCompLineWidth, kProgramCratelogCompLineHeight);
    return part.Save(line) && ProgramScreen_Differs(part, golden) == 0;
  })) << "no line that the Cratelog is turned off: " << line;
  // Start-up is long over: an error box would stand by now.
  EXPECT_TRUE(ProgramTest_Run("xdotool search --onlyvisible --name '^Halvern TARN Pro$' 2>/dev/null").empty())
      << "an error box came up for a component that is not there";
}

TEST_F(ProgramCratelogComponent, ARegisteredComponentsWindowFillsTheDock) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(CratelogTest_PrepareProgram(dir.file("registry"), true, true));
  ProgramCratelogRun run{ProgramTest_Start(dir)};
  ASSERT_NE(run.pid, 0);
  const std::string frame = ProgramTest_WaitWindow(" - Halvern TARN Pro$", 60);
  ASSERT_FALSE(frame.empty()) << "the program showed no frame";
  const std::string shot = dir.file("component.png");
  std::string pixel;
  EXPECT_TRUE(ProgramCratelog_ShowDock(frame, shot,
                                       [&] { return ProgramCratelog_Magenta(pixel = ProgramCratelog_Pixel(shot)); }))
      << "the dock shows " << pixel << ", not the component's window: " << shot;
  EXPECT_TRUE(ProgramTest_Run("xdotool search --onlyvisible --name '^Halvern TARN Pro$' 2>/dev/null").empty())
      << "the component's start reported an error";
}

}  // namespace
