// The program on the display with the ReWire mixer host among its MIDI
// drivers: a plain start loads the plug-in but leaves the ReWire mixer role
// free, so another program can still take it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "program_start.h"
#include "support/test_env.h"
#include "tests/platform/rewire/rwpeer_process.h"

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

}  // namespace
