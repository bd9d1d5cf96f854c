// The program on a real X display (Xvfb in CI): its frame opens in the
// classic look, File > Exit closes it with exit code 0, and the frame's
// placement is stored.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_DISPLAY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_DISPLAY_SANITIZED 1
#endif
#endif

namespace {

std::string ProgramDisplay_Run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

TEST(ShellProgramDisplay, TheFrameOpensOnTheDesktopAndFileExitEndsWithZero) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_DISPLAY_SANITIZED
  // A sanitized program takes half a minute to reach the desktop: the plain
  // build proves this.
  GTEST_SKIP() << "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdotool or ImageMagick is not installed";
  tarn_test::TempDir dir;
  std::string exe = tarn_test::BinDir() + "/tarn50";
  std::string home = "HOME=" + dir.path();
  std::string registry = "TARN_REGISTRY_DIR=" + dir.file("registry");
  // The test's own environment (sanitizer settings too) without the
  // settings that would keep the program off the display or in the test's
  // registry.
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("HOME=", 0) == 0 || v.rfind("TARN_REGISTRY_DIR=", 0) == 0 || v.rfind("TARN_WINDOW_BACKEND=", 0) == 0)
      continue;
    env.push_back(*e);
  }
  env.push_back(home.data());
  env.push_back(registry.data());
  env.push_back(nullptr);
  char* args[] = {exe.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, args, env.data()), 0);

  // The menu bar in the button-face grey of the classic look; the track
  // view's pane below it white.
  std::string shot = dir.file("shot.png");
  std::string bar, pane;
  for (int i = 0; i < 200 && !(bar == "212,208,200" && pane == "255,255,255"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (std::system(("import -window root " + shot + " 2>/dev/null").c_str()) != 0) continue;
    bar = ProgramDisplay_Run("convert " + shot + " -format '%[fx:int(255*p{400,8}.r)],%[fx:int(255*p{400,8}.g)],"
                             "%[fx:int(255*p{400,8}.b)]' info: 2>/dev/null");
    pane = ProgramDisplay_Run("convert " + shot + " -format '%[fx:int(255*p{400,200}.r)],%[fx:int(255*p{400,200}.g)],"
                              "%[fx:int(255*p{400,200}.b)]' info: 2>/dev/null");
  }
  EXPECT_EQ(bar, "212,208,200");
  EXPECT_EQ(pane, "255,255,255");

  // File, then Exit: the menu opens under the bar's first item.
  int status = -1;
  for (int i = 0; i < 20; ++i) {
    std::system("xdotool mousemove 15 9 click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::system("xdotool mousemove 30 241 click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    status = -1;
  }
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the program did not close";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string stored = tarn_test::ReadFile(dir.file("registry") + "/HKCU.reg");
  EXPECT_NE(stored.find("\"B100\""), std::string::npos) << "the frame's placement";
}

}  // namespace
