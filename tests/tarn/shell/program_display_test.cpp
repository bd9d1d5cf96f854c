// The program on a real X display (Xvfb in CI): its frame opens in the
// classic look, File > Exit closes it with exit code 0, and the frame's
// placement is stored.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "program_screen.h"
#include "program_start.h"
#include "support/test_env.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_DISPLAY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_DISPLAY_SANITIZED 1
#endif
#endif

namespace {

std::string ProgramDisplay_Run(const std::string& command) { return ProgramTest_Run(command); }

// Why the display tests cannot run here, or empty.
std::string ProgramDisplay_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_DISPLAY_SANITIZED
  // A sanitized program takes half a minute to reach the desktop: the plain
  // build proves this.
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v convert >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  return {};
}

pid_t ProgramDisplay_Start(tarn_test::TempDir& dir, std::vector<std::string> arguments = {}) {
  return ProgramTest_Start(dir, std::move(arguments));
}

// Waits, at most a minute of real time, for a window of the program whose
// title matches `pattern` (a regular expression) while the program runs.
bool ProgramDisplay_WaitForTitle(pid_t pid, const std::string& pattern) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    if (!ProgramDisplay_Run("xdotool search --name '" + pattern + "' 2>/dev/null").empty()) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ADD_FAILURE() << "the program ended before a window titled " << pattern;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "no window titled " << pattern << " within a minute";
  return false;
}

// The screen now, also written to `shot`; empty when either failed.
ProgramScreen ProgramDisplay_Shot(const std::string& shot) {
  ProgramScreen screen = ProgramScreen_Grab();
  if (!screen.Save(shot)) return {};
  return screen;
}

// Waits for the frame: the menu bar in the button-face grey of the classic
// look, below it the track view's event area without rows, in the grey
// between button face and shadow. Leaves the last shot in `shot`.
constexpr const char* kProgramDisplayEmptyArea = "170,168,164";
bool ProgramDisplay_WaitForFrame(const std::string& shot) {
  std::string bar, pane;
  for (int i = 0; i < 200 && !(bar == "212,208,200" && pane == kProgramDisplayEmptyArea); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const ProgramScreen screen = ProgramDisplay_Shot(shot);
    if (!screen.ok()) continue;
    bar = ProgramScreen_Pixel(screen, 400, 8);
    pane = ProgramScreen_Pixel(screen, 400, 200);
  }
  EXPECT_EQ(bar, "212,208,200");
  EXPECT_EQ(pane, kProgramDisplayEmptyArea);
  return bar == "212,208,200" && pane == kProgramDisplayEmptyArea;
}

void ProgramDisplay_Kill(pid_t pid) {
  int status = 0;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

// File, then Exit: the menu opens under the bar's first item, clicked. The program's
// wait status, or -1 (the program killed) when it did not close.
int ProgramDisplay_ExitThroughMenu(pid_t pid) {
  int status = -1;
  for (int i = 0; i < 20; ++i) {
    std::system("xdotool mousemove 15 9 click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Exit by its letter: the menu's length changes as commands join it.
    std::system("xdotool key x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
  }
  ProgramDisplay_Kill(pid);
  return -1;
}

TEST(ShellProgramDisplay, TheFrameOpensOnTheDesktopAndFileExitEndsWithZero) {
  if (std::string why = ProgramDisplay_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  pid_t pid = ProgramDisplay_Start(dir);
  ASSERT_NE(pid, 0);
  ProgramDisplay_WaitForFrame(dir.file("shot.png"));

  const int status = ProgramDisplay_ExitThroughMenu(pid);
  ASSERT_NE(status, -1) << "the program did not close";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string stored = tarn_test::ReadFile(dir.file("registry") + "/HKCU.reg");
  EXPECT_NE(stored.find("\"B100\""), std::string::npos) << "the frame's placement";
}

// The whole screen with the program's first frame, against the golden shot
// (made again with TARN_UPDATE_GOLDEN=1 on the CI display, 1280 x 1024).
TEST(ShellProgramDisplay, TheFirstFrameMatchesTheGoldenShot) {
  if (std::string why = ProgramDisplay_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  const std::string golden = tarn_test::DataDir() + "/shell/frame_first_run.png";
  tarn_test::TempDir dir;
  const std::string shot = dir.file("shot.png");
  pid_t pid = ProgramDisplay_Start(dir);
  ASSERT_NE(pid, 0);
  if (!ProgramDisplay_WaitForFrame(shot)) {
    ProgramDisplay_Kill(pid);
    return;
  }
  const char* update = std::getenv("TARN_UPDATE_GOLDEN");
  if (update && *update == '1') {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(std::system(("import -window root png24:" + golden).c_str()), 0);
    ProgramDisplay_Kill(pid);
    return;
  }
  // The golden file is a PNG: read into memory through one PPM copy.
  const ProgramScreen expected = ProgramScreen_LoadImage(golden, dir.file("golden.ppm"));
  const ProgramScreen first = ProgramScreen_Load(shot);
  const auto sizeOf = [](const ProgramScreen& s) {
    return s.ok() ? std::to_string(s.width) + "x" + std::to_string(s.height) : std::string();
  };
  const std::string size = sizeOf(first), goldenSize = sizeOf(expected);
  if (size != goldenSize || !expected.ok()) {
    ProgramDisplay_Kill(pid);
    GTEST_SKIP() << "the display is " << size << ", the golden shot " << goldenSize;
  }
  // The memory pane at the status bar's right end shows this machine's
  // memory once the indicators run: left out of the comparison.
  // The clipboard buttons show whether the display's clipboard holds
  // something, which another program on the display decides: left out too.
  // The track view's caret blinks over the cursor line at its left edge.
  // Corners inclusive.
  struct Masked {
    int x0, y0, x1, y1;
  };
  constexpr Masked kMasked[] = {{1100, 990, 1279, 1023}, {118, 22, 200, 46}, {258, 50, 258, 700}};
  const auto masked = [&](int x, int y) {
    for (const Masked& m : kMasked)
      if (x >= m.x0 && x <= m.x1 && y >= m.y0 && y <= m.y1) return true;
    return false;
  };
  // The frame may still be painting its last parts when first seen: a few
  // shots until one matches.
  std::string out;
  double differ = -1;
  for (int i = 0; i < 20; ++i) {
    const ProgramScreen screen = ProgramDisplay_Shot(shot);
    if (!screen.ok() || screen.width != expected.width || screen.height != expected.height) continue;
    long count = 0;
    for (int y = 0; y < screen.height; ++y)
      for (int x = 0; x < screen.width; ++x)
        if (screen.At(x, y) != expected.At(x, y) && !masked(x, y)) ++count;
    out = std::to_string(count);
    differ = static_cast<double>(count);
    if (differ == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ProgramDisplay_Kill(pid);
  EXPECT_EQ(differ, 0) << "pixels differing from " << golden << ": " << out;
}

// The demonstration project named on the command line: the frame comes up
// titled with the project's name, paints, the project's media get their peak
// files, and File > Exit still ends the program with exit code 0. One
// program start for the whole chain.
TEST(ShellProgramDisplay, TheDemoProjectOpensInTheFrame) {
  if (std::string why = ProgramDisplay_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  // Written afresh for this run (the project names its media by full path):
  // opening writes the media's peak files beside them.
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  pid_t pid = ProgramDisplay_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  ASSERT_NE(pid, 0);
  if (!ProgramDisplay_WaitForTitle(pid, "^demo\\.trn - ")) {
    ProgramDisplay_Kill(pid);
    return;
  }
  const std::string shot = dir.file("shot.png");
  // The frame paints and the open job writes the media's peaks: a few shots,
  // bounded generously for a loaded machine (the loop ends at the first good one).
  const auto peaksWritten = [&] {
    for (const char* peaks : {"bell.kvk", "chords.kvk", "drums.kvk"})
      if (std::system(("test -s '" + dir.file("demo") + "/" + peaks + "'").c_str()) != 0) return false;
    return true;
  };
  std::string bar, pane;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    if (const ProgramScreen screen = ProgramDisplay_Shot(shot); screen.ok()) {
      bar = ProgramScreen_Pixel(screen, 400, 8);
      // Below the demo's rows the event area is the grey between face and shadow.
      pane = ProgramScreen_Pixel(screen, 400, 400);
      if (bar == "212,208,200" && pane == "170,168,164" && peaksWritten()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(bar, "212,208,200") << "the menu bar";
  EXPECT_EQ(pane, "170,168,164") << "the track view's pane";
  for (const char* peaks : {"bell.kvk", "chords.kvk", "drums.kvk"})
    EXPECT_EQ(std::system(("test -s '" + dir.file("demo") + "/" + peaks + "'").c_str()), 0) << peaks;

  const int exited = ProgramDisplay_ExitThroughMenu(pid);
  ASSERT_NE(exited, -1) << "the program did not close";
  ASSERT_TRUE(WIFEXITED(exited));
  EXPECT_EQ(WEXITSTATUS(exited), 0);
}

}  // namespace
