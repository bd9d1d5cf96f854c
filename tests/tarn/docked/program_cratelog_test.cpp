// The media database window in the program on the display: View > Media
// Library (Alt+5) docks it under the track view with the line that the database is
// turned off (its pixels against a golden crop); a click on the line opens
// the Preferences at the General page, and with the Cratelog row ticked and
// OK (and the message that a restart is needed) the line says so too. The
// user had switched the database off before this start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/docked/cratelog_test_support.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_CRATELOG_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_CRATELOG_SANITIZED 1
#endif
#endif

namespace {

// The General page's eighth row (a known place in its check list), and OK.
constexpr int kProgramCratelogRow8X = 41, kProgramCratelogRow8Y = 179;
constexpr int kProgramCratelogOkX = 263, kProgramCratelogOkY = 403;
// Row 25 ("Enable Cratelog") lies 17 rows below the eighth.
constexpr int kProgramCratelogRowsDown = 17;

std::string ProgramCratelog_Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  if (size_t nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
  return s;
}

std::string ProgramCratelog_Window(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id =
        ProgramCratelog_Trim(ProgramTest_Run("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null"));
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

void ProgramCratelog_Click(const std::string& window, int x, int y) {
  std::system(("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
               " sleep 0.2 click 1")
                  .c_str());
}

// Where the docked window's line stands on the screen (350 x 20, centred in
// the dock under the track view).
constexpr int kProgramCratelogLineLeft = 473, kProgramCratelogLineTop = 790;
constexpr int kProgramCratelogLineWidth = 350, kProgramCratelogLineHeight = 20;
constexpr int kProgramCratelogLineX = 648, kProgramCratelogLineY = 800;

// The line's pixels now, also written to `out` for a failure to point at;
// empty when the screen could not be read or the file written.
ProgramScreen ProgramCratelog_ShotOfLine(const std::string& out) {
  ProgramScreen line = ProgramScreen_Grab(kProgramCratelogLineLeft, kProgramCratelogLineTop,
                                          kProgramCratelogLineWidth, kProgramCratelogLineHeight);
  if (!line.Save(out)) return {};
  return line;
}

// Pixel for pixel the same picture.
bool ProgramCratelog_Same(const ProgramScreen& a, const ProgramScreen& b) {
  return ProgramScreen_Differs(a, b) == 0;
}

template <class Done>
bool ProgramCratelog_WaitFor(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return false;
}

TEST(ProgramCratelog, TheLineOpensTheGeneralPageAndSaysARestartIsNeeded) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_CRATELOG_SANITIZED
  GTEST_SKIP() << "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdotool or ImageMagick is not installed";
  tarn_test::TempDir dir;
  ASSERT_TRUE(CratelogTest_PrepareProgram(dir.file("registry"), false, false));
  pid_t pid = ProgramTest_Start(dir);
  ASSERT_NE(pid, 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } stop{pid};
  const std::string frame = ProgramCratelog_Window("Halvern TARN", 60);
  ASSERT_FALSE(frame.empty()) << "the program showed no frame";
  const std::string off = dir.file("off.png");
  const ProgramScreen golden =
      ProgramScreen_LoadImage(tarn_test::DataDir() + "/docked/cratelog_off_line.png", dir.file("golden_off.ppm"));
  ASSERT_TRUE(golden.ok()) << "the golden line could not be read";
  ProgramScreen offLine;
  bool shown = false;
  for (int attempt = 0; attempt < 4 && !shown; ++attempt) {
    std::system(("xdotool key --window " + frame + " Escape alt+5").c_str());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!shown && std::chrono::steady_clock::now() < limit) {
      shown = ProgramCratelog_Same(offLine = ProgramCratelog_ShotOfLine(off), golden);
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  ASSERT_TRUE(shown) << "View > Media Library showed no line that the Cratelog is turned off: " << off;

  // The line opens the Preferences at the General page.
  std::string sheet;
  for (int attempt = 0; attempt < 4 && sheet.empty(); ++attempt) {
    std::system(("xdotool mousemove " + std::to_string(kProgramCratelogLineX) + " " +
                 std::to_string(kProgramCratelogLineY) + " sleep 0.2 click 1")
                    .c_str());
    sheet = ProgramCratelog_Window("^Preferences$", 8);
  }
  ASSERT_FALSE(sheet.empty()) << "a click on the line opened no Preferences";
  std::system(("xdotool windowfocus --sync " + sheet).c_str());
  // The eighth row twice (it is left as it was, the list has the keyboard),
  // then down to row 25 and Space.
  ProgramCratelog_Click(sheet, kProgramCratelogRow8X, kProgramCratelogRow8Y);
  ProgramCratelog_Click(sheet, kProgramCratelogRow8X, kProgramCratelogRow8Y);
  std::system(("xdotool key --delay 60 --repeat " + std::to_string(kProgramCratelogRowsDown) + " Down").c_str());
  std::system("xdotool key space");
  ProgramCratelog_Click(sheet, kProgramCratelogOkX, kProgramCratelogOkY);
  // The switch takes effect at the next start, which a message says first.
  const std::string box = ProgramCratelog_Window("^Halvern TARN Pro$", 20);
  ASSERT_FALSE(box.empty()) << "no message that a restart is needed";
  std::system(("xdotool windowfocus --sync " + box + " key Return").c_str());

  const std::string restart = dir.file("restart.png");
  ProgramScreen restartLine;
  EXPECT_TRUE(ProgramCratelog_WaitFor([&] {
    restartLine = ProgramCratelog_ShotOfLine(restart);
    return restartLine.ok() && !ProgramCratelog_Same(offLine, restartLine);
  })) << "the line did not change after the Cratelog was switched on";
  const ProgramScreen goldenRestart = ProgramScreen_LoadImage(
      tarn_test::DataDir() + "/docked/cratelog_restart_line.png", dir.file("golden_restart.ppm"));
  EXPECT_TRUE(ProgramCratelog_Same(restartLine, goldenRestart))
      << "the line does not say a restart is needed: " << restart;
}

}  // namespace
