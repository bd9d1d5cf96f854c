// The program on the display with the ReWire mixer host among its MIDI
// drivers: a plain start loads the plug-in but leaves the ReWire mixer role
// free, so another program can still take it; a musician inserts the
// stand-in device from the soft-synth chooser's ReWire page and launches its
// program from the synth's page.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program_notes.h"
#include "program_start.h"
#include "platform/files/pathmap.h"
#include "platform/unicode.h"
#include "support/test_env.h"
#include "tests/platform/rewire/rwpeer_process.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_REWIRE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_REWIRE_SANITIZED 1
#endif
#endif

namespace {

bool ProgramRewire_Loaded(pid_t pid, const std::string& module) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(module) != std::string::npos) return true;
  return false;
}

// Waits, at most a minute, for the program to have loaded `module` and to
// show a window.
bool ProgramRewire_WaitStarted(pid_t pid, const std::string& module) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramRewire_Loaded(pid, module) &&
        !ProgramTest_Run("xdotool search --pid " + std::to_string(pid) + " 2>/dev/null").empty())
      return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(ProgramReWire, APlainStartLeavesTheMixerRoleToOthers) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  setenv("TARN_REWIRE_SCOPE", ("pr" + std::to_string(getpid())).c_str(), 1);
  tarn_test::TempDir dir;
  const pid_t pid = ProgramTest_Start(dir);
  ASSERT_NE(pid, 0);
  const bool started = ProgramRewire_WaitStarted(pid, "kvrewiresynth");
  // Another program asks to be the mixer: nobody is, and it becomes it.
  RwPeerProcess other({"mixer"});
  // Asked only of a peer that started: writing to one that did not would end
  // this test process and leave the program running.
  const bool ready = other.ReadLine() == "ready";
  std::string answer;
  if (ready) {
    other.Say("open");
    answer = other.ReadLine();
  }
  int status = 0;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ASSERT_TRUE(started) << "the program did not load the ReWire plug-in and show a window within a minute";
  ASSERT_TRUE(ready) << "the ReWire peer program did not start";
  EXPECT_EQ(answer, "1 0");
}

// A child of `parent` whose command line holds `name`; 0 when none.
pid_t ProgramRewire_Child(pid_t parent, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = tarn_test::ReadFile(entry.path().string() + "/stat");
    const size_t at = stat.rfind(')');
    if (at == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + at + 1, " %c %d", &state, &ppid) != 2 || ppid != parent) continue;
    if (tarn_test::ReadFile(entry.path().string() + "/cmdline").find(name) != std::string::npos)
      return static_cast<pid_t>(std::stoi(id));
  }
  return 0;
}

// The widest visible window of the program whose name matches, other than
// `except` (a sheet and its pages may share a name, and the search may also
// give the frame); empty when none.
std::string ProgramRewire_Window(pid_t pid, const std::string& name, const std::string& except = {}) {
  const std::string out = ProgramTest_Run("xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '" +
                                          name + "' 2>/dev/null");
  std::string best;
  int widest = -1;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string id = out.substr(at, end - at);
    at = end + 1;
    if (id.empty() || id == except) continue;
    const std::string shape = ProgramTest_Run("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
    const size_t w = shape.find("WIDTH=");
    const int width = w == std::string::npos ? 0 : std::atoi(shape.c_str() + w + 6);
    if (width > widest) {
      widest = width;
      best = id;
    }
  }
  return best;
}

template <class Done>
bool ProgramRewire_WaitFor(int seconds, Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return done();
}

// The musician's way to a ReWire device: with the stand-in registered,
// Insert > Soft Synth opens the chooser as a sheet whose ReWire page lists
// the device's outputs (the plug-in becomes the mixer when asked for them);
// the first, chosen with OK, becomes the project's synth and its page shows
// in the docked window, whose launch button starts the device program in a
// second process.
TEST(ProgramReWire, AMusicianInsertsTheStandInFromTheChooserAndLaunchesItsProgram) {
#ifdef PROGRAM_REWIRE_SANITIZED
  // The sheet's clicks are paced for a program at its own speed; the plain
  // build's program suites run it.
  GTEST_SKIP() << "sanitized build";
#endif
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  setenv("TARN_REWIRE_SCOPE", ("ps" + std::to_string(getpid())).c_str(), 1);
  tarn_test::TempDir dir;
  const std::string module =
      Plat_ToAnsi(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/rewire/rwstandin.dll"));
  ASSERT_EQ(std::system(("TARN_REGISTRY_DIR='" + dir.file("registry") + "' '" + tarn_test::BuildDir() +
                         "/tests/fixtures/rewire/rwpeer' '" + tarn_test::BinDir() + "/ReWire.dll' register '" +
                         module + "' >/dev/null")
                            .c_str()),
            0)
      << "the stand-in could not be registered";
  ProgramTest_WriteNotes(dir.file("notes.mid"));
  const pid_t pid = ProgramTest_Start(dir, {dir.file("notes.mid")});
  ASSERT_NE(pid, 0);
  pid_t device = 0;
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    if (device > 0) kill(device, SIGKILL);
  };
  std::string frame;
  if (!ProgramRewire_WaitFor(120, [&] { return !(frame = ProgramRewire_Window(pid, "Halvern TARN")).empty(); })) {
    stop();
    FAIL() << "no frame";
  }
  // Alt+8 docks the soft-synth window; then Insert > Soft Synth, pressed
  // until the chooser shows (a busy program may take the first press as
  // entering the menu bar).
  ProgramTest_Run("xdotool windowfocus --sync " + frame + " key alt+8 2>/dev/null");
  std::string chooser;
  ProgramRewire_WaitFor(60, [&] {
    ProgramTest_Run("xdotool windowfocus --sync " + frame + " key --delay 80 alt+i s 2>/dev/null");
    if (ProgramRewire_WaitFor(3, [&] { return !(chooser = ProgramRewire_Window(pid, "^Soft Synth Chooser$", frame)).empty(); }))
      return true;
    ProgramTest_Run("xdotool key Escape Escape");
    return false;
  });
  if (chooser.empty()) {
    stop();
    FAIL() << "Insert > Soft Synth showed no chooser";
  }
  // The sheet's second tab, its first row, OK.
  const std::string at = "xdotool mousemove --sync --window " + chooser + " ";
  ProgramTest_Run(at + "129 44 click 1 2>/dev/null");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ProgramTest_Run(at + "59 106 click 1 2>/dev/null");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ProgramTest_Run(at + "345 299 click 1 2>/dev/null");
  if (!ProgramRewire_WaitFor(60, [&] { return ProgramRewire_Window(pid, "^Soft Synth Chooser$", frame).empty(); })) {
    stop();
    FAIL() << "the chooser did not close with OK";
  }
  // The synth's page: its toolbar's first button launches the device
  // program, a child of the program.
  const bool launched = ProgramRewire_WaitFor(60, [&] {
    ProgramTest_Run("xdotool mousemove --sync 43 643 click 1 mousemove 0 0 2>/dev/null");
    return ProgramRewire_WaitFor(5, [&] { return (device = ProgramRewire_Child(pid, "rwstandinapp")) > 0; });
  });
  stop();
  EXPECT_TRUE(launched) << "no device program started from the chosen synth's page";
}

}  // namespace
