// The plug-in chooser in the program on a real X display keeps the folder
// it showed: Drums' FX button opens it on the maker's folder; "Third
// Party" clicked and the chooser closed with Escape, the next FX click
// opens it on "Third Party". "&Save As..." (Alt+S) on a chain keeps it as a
// package in the store.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_PLUGINCHOOSER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_PLUGINCHOOSER_SANITIZED 1
#endif
#endif

namespace {

constexpr const char* kPcProgramLadspa = "/usr/lib/ladspa";
// Drums' FX button on the first header row; from the chooser window's
// corner, the tree's first shown row (the folder it opens on, scrolled to
// the top) and "Third Party" below the maker's folder on a first start.
constexpr int kPcProgramFxX = 203, kPcProgramFxY = 116;
constexpr int kPcProgramFirstRowY = 68, kPcProgramThirdY = 119;

std::string PcProgram_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_PLUGINCHOOSER_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  if (std::system((std::string("test -f ") + kPcProgramLadspa + "/cmt.so").c_str()) != 0) return "cmt is not installed";
  return {};
}

// The first window whose name matches `pattern`, waited for (the first FX
// click lists the installed plug-ins first).
std::string PcProgram_WaitWindow(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null | head -1");
    if (!id.empty()) return id.substr(0, id.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

bool PcProgram_WaitGone(const std::string& pattern) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null").empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

bool PcProgram_WindowAt(const std::string& id, int* x, int* y) {
  const std::string geo = ProgramTest_Run("xdotool getwindowgeometry " + id + " 2>/dev/null");
  const size_t at = geo.find("Position: ");
  if (at == std::string::npos) return false;
  return std::sscanf(geo.c_str() + at, "Position: %d,%d", x, y) == 2;
}

// The width of the selection on the tree's first shown row: its top line
// drawn in the button face's colour (a tree without the focus). The
// maker's "Halvern" gives about 42 pixels, "Third Party" about 58.
long PcProgram_SelectionWidth(const std::string& shot, int cx, int cy) {
  const ProgramScreen screen = ProgramScreen_Load(shot);
  if (!screen.ok()) return -1;
  return screen.Count(0xD4D0C8, cx + 40, cy + kPcProgramFirstRowY, 100, 1);
}

TEST(ProgramPlugInChooser, TheChooserReopensOnTheFolderItShowedLast) {
  if (std::string why = PcProgram_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  for (const char* name : {"demo", "novst"}) ASSERT_EQ(std::system(("mkdir -p '" + dir.file(name) + "'").c_str()), 0);
  ASSERT_EQ(std::system(("'" + tarn_test::BuildDir() + "/tools/tarndemo' '" + dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  setenv("LADSPA_PATH", kPcProgramLadspa, 1);
  setenv("VST_PATH", dir.file("novst").c_str(), 1);
  const std::string project = dir.file("demo/demo.trn");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  unsetenv("LADSPA_PATH");
  unsetenv("VST_PATH");
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  if (PcProgram_WaitWindow("^demo\\.trn - ", 30).empty()) {
    stop();
    FAIL() << "the frame did not open the demo";
  }
  if (!ProgramTest_WaitForIdle(pid, std::chrono::seconds(30))) {
    stop();
    FAIL() << "the program did not settle";
  }
  const std::string fxClick = "xdotool mousemove " + std::to_string(kPcProgramFxX) + " " + std::to_string(kPcProgramFxY) +
                              " sleep 0.2 mousedown 1 sleep 0.2 mouseup 1";
  const std::string shot = dir.file("shot.png");
  // Opens the chooser by the FX button; empty when it did not show with
  // a selection of [least, most] pixels on its first row.
  auto open = [&](long least, long most, int* cx, int* cy) -> std::string {
    std::system(fxClick.c_str());
    const std::string chooser = PcProgram_WaitWindow("^Plug-In Chooser - Drums", 90);
    if (chooser.empty() || !PcProgram_WindowAt(chooser, cx, cy)) return {};
    std::system(("xdotool windowraise " + chooser).c_str());
    const bool shown = ProgramTest_WaitForShot(shot, [&] {
      const long width = PcProgram_SelectionWidth(shot, *cx, *cy);
      return width >= least && width <= most;
    });
    return shown ? chooser : std::string();
  };
  int cx = 0, cy = 0;
  std::string chooser = open(35, 50, &cx, &cy);
  if (chooser.empty()) {
    stop();
    FAIL() << "no chooser for Drums on the maker's folder";
  }
  std::system(("xdotool windowfocus " + chooser + " mousemove " + std::to_string(cx + 75) + " " +
               std::to_string(cy + kPcProgramThirdY) + " sleep 0.2 click 1 sleep 0.5 key Escape")
                  .c_str());
  if (!PcProgram_WaitGone("^Plug-In Chooser - Drums")) {
    stop();
    FAIL() << "Escape did not close the chooser";
  }
  chooser = open(52, 70, &cx, &cy);
  stop();
  EXPECT_FALSE(chooser.empty()) << "the chooser did not reopen on Third Party";
}

// Whether any registry file holds `text` (as UTF-16 or UTF-8).
bool PcProgram_RegistryHolds(const std::string& folder, const std::string& text) {
  std::string wide;
  for (char c : text) wide += std::string(1, c) + "\\x00";
  return ProgramTest_Run("grep -rlaP '" + wide + "' '" + folder + "' 2>/dev/null; grep -rlaF '" + text + "' '" + folder +
                         "' 2>/dev/null")
             .find('/') != std::string::npos;
}

TEST(ProgramPlugInChooser, SaveAsKeepsTheChainAsAPackage) {
  if (std::string why = PcProgram_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  for (const char* name : {"demo", "novst"}) ASSERT_EQ(std::system(("mkdir -p '" + dir.file(name) + "'").c_str()), 0);
  ASSERT_EQ(std::system(("'" + tarn_test::BuildDir() + "/tools/tarndemo' '" + dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  setenv("LADSPA_PATH", kPcProgramLadspa, 1);
  setenv("VST_PATH", dir.file("novst").c_str(), 1);
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  unsetenv("LADSPA_PATH");
  unsetenv("VST_PATH");
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  if (PcProgram_WaitWindow("^demo\\.trn - ", 30).empty() || !ProgramTest_WaitForIdle(pid, std::chrono::seconds(30))) {
    stop();
    FAIL() << "the frame did not open the demo";
  }
  const std::string fxClick = "xdotool mousemove " + std::to_string(kPcProgramFxX) + " " + std::to_string(kPcProgramFxY) +
                              " sleep 0.2 mousedown 1 sleep 0.2 mouseup 1";
  std::system(fxClick.c_str());
  const std::string chooser = PcProgram_WaitWindow("^Plug-In Chooser - Drums", 90);
  int cx = 0, cy = 0;
  if (chooser.empty() || !PcProgram_WindowAt(chooser, &cx, &cy)) {
    stop();
    FAIL() << "no chooser for Drums";
  }
  // The cmt low pass filter, found by typing in the tree, added by Enter.
  std::system(("xdotool windowraise " + chooser + " windowfocus " + chooser + " mousemove " + std::to_string(cx + 75) +
               " " + std::to_string(cy + kPcProgramFirstRowY) + " sleep 0.2 click 1 sleep 0.5")
                  .c_str());
  std::system("xdotool type --delay 60 Third; xdotool sleep 0.3 key Right sleep 1.5 type --delay 60 'Low Pass Filter (One'");
  // Enter adds it; the track's chain has no limit, so the chooser stays
  // open on the chain of one, where Alt+S is "&Save As...".
  std::system("xdotool sleep 0.5 key Return");
  std::string named;
  for (int attempt = 0; attempt < 3 && named.empty(); ++attempt) {
    std::system(("xdotool sleep 1 windowfocus " + chooser + " sleep 0.5 key alt+s").c_str());
    named = PcProgram_WaitWindow("^Save Plug-In Package$", 10);
  }
  if (named.empty()) {
    const bool closed = PcProgram_WaitGone("^Plug-In Chooser - Drums");
    stop();
    FAIL() << (closed ? "Enter closed the chooser" : "Save As asked for no name");
  }
  std::system(("xdotool windowfocus " + named + " sleep 0.3 type --delay 60 'Drums Pack'").c_str());
  std::system("xdotool sleep 0.3 key Return");
  const std::string registry = dir.file("registry");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool saved = false;
  while (!saved && std::chrono::steady_clock::now() < limit) {
    saved = PcProgram_RegistryHolds(registry, "Drums Pack");
    if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  stop();
  EXPECT_TRUE(saved) << "no package named Drums Pack in the store";
}

}  // namespace
