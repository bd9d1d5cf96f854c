// File > Open in the program on a real X display: Ctrl+O shows the open
// dialog over the frame; a folder and a project's name typed into it, each
// with Enter, open that project in place of the one shown (its name in the
// frame's title), and its folder heads the recent folders.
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
#define PROGRAM_FILEOPEN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_FILEOPEN_SANITIZED 1
#endif
#endif

namespace {

// A sanitized program starts too slowly, and the sanitized suites run beside
// the display's other tests: the program runs in the plain build only.
std::string ProgFileOpen_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_FILEOPEN_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) return "xdotool is not installed";
  return {};
}

// The first X window whose name matches `pattern`, waited for a bounded
// while (a loaded machine maps windows late); empty when none came.
std::string ProgFileOpen_Window(const std::string& pattern) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramTest_Run("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return {};
}

TEST(ProgramFileOpen, CtrlOOpensTheProjectTypedIntoTheOpenDialog) {
  if (std::string why = ProgFileOpen_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  // The demo twice: one shown at start, a copy under another name to open.
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1 && cp -r '" + dir.file("demo") + "' '" +
                         dir.file("other") + "' && mv '" + dir.file("other/demo.trn") + "' '" +
                         dir.file("other/second.trn") + "'")
                            .c_str()),
            0);
  // The open dialog starts in the user's documents folder (no folder was
  // opened before): here, the test's folder.
  ASSERT_EQ(std::system(("mkdir -p '" + dir.file("config") + "' && echo 'XDG_DOCUMENTS_DIR=\"" + dir.path() +
                         "\"' > '" + dir.file("config/user-dirs.dirs") + "'")
                            .c_str()),
            0);
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const bool hadConfig = config != nullptr;
  const std::string savedConfig = hadConfig ? config : "";
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  if (hadConfig) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string frame = ProgFileOpen_Window("^demo\\.trn - ");
  if (frame.empty()) {
    stop();
    FAIL() << "the demo never showed";
  }
  // A click in the track view gives the frame the keyboard.
  std::system("xdotool mousemove 700 450 click 1 key ctrl+o");
  const std::string dialog = ProgFileOpen_Window("^Open$");
  if (dialog.empty()) {
    stop();
    FAIL() << "Ctrl+O showed no open dialog";
  }
  // The user goes into "other" and picks the project there.
  std::system(("xdotool type --window " + dialog + " --delay 20 other && xdotool key --window " + dialog +
               " Return && xdotool type --window " + dialog + " --delay 20 second.trn && xdotool key --window " +
               dialog + " Return")
                  .c_str());
  const std::string opened = ProgFileOpen_Window("^second\\.trn - ");
  stop();
  EXPECT_FALSE(opened.empty()) << "the chosen project did not open";
  // The folder the project came from heads the recent folders.
  const std::string registry = tarn_test::ReadFile(dir.file("registry/HKCU.reg"));
  const size_t list = registry.find("\"MRU Folders\"");
  ASSERT_NE(list, std::string::npos) << "no recent-folder list";
  const size_t first = registry.find("value \"S1000\"", list);
  ASSERT_NE(first, std::string::npos) << registry.substr(list, 400);
  const std::string line = registry.substr(first, registry.find('\n', first) - first);
  EXPECT_NE(line.find("other"), std::string::npos) << line;
}

}  // namespace
