// The program on the display (Xvfb in CI): on the demonstration project, a
// piece of the drum loop selected in the Chopper and Ctrl+M (Chop to New
// Track) show the "Chop to New Track" writer dialog proposing the chop's
// name; Save writes that file into the project's folder with its loop
// information (soxi reads it).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/files/pathmap.h"
#include "support/test_env.h"
#include "tarnk/media/loopchunk.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_CHOPFILE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_CHOPFILE_SANITIZED 1
#endif
#endif

namespace {

void ProgramChopFile_Xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

std::string ProgramChopFile_Window(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null");
    if (size_t nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

TEST(ProgramChopToFile, ASelectionChoppedToANewTrackIsWrittenUnderTheProposedName) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_CHOPFILE_SANITIZED
  GTEST_SKIP() << "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1 && "
                  "command -v import >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdotool, sox or ImageMagick is not installed";
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  // The chop folder starts in the Documents folder: the test's own.
  ASSERT_EQ(std::system(("mkdir -p '" + dir.file("config") + "' '" + dir.file("Documents") + "'").c_str()), 0);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("config/user-dirs.dirs"),
                                   "XDG_DOCUMENTS_DIR=\"" + dir.file("Documents") + "\"\n"));
  const std::string configBefore = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  ProgramChopFile_Xdo("mousemove 640 1010");
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  setenv("XDG_CONFIG_HOME", configBefore.c_str(), 1);
  ASSERT_NE(pid, 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } stop{pid};
  ASSERT_FALSE(ProgramChopFile_Window("^demo\\.trn - ", 60).empty()) << "the project did not open";
  // Alt+2 docks the Chopper below the track view (again it changes nothing);
  // a click on the Drums row shows the drums' waveform in it. A step a
  // loaded machine missed is taken again.
  const std::string shot = dir.file("shot.png");
  auto drumsShown = [&] {
    return std::atoi(ProgramTest_Run("convert " + shot + " -crop 1230x1+20+729 -depth 8 txt:- 2>/dev/null | "
                                     "grep -c '(64,128,208'")
                         .c_str()) > 20;
  };
  bool shown = false;
  for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
    ProgramChopFile_Xdo("key alt+2 sleep 1 mousemove 20 152 click 1 sleep 1 click 1");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!shown && std::chrono::steady_clock::now() < until) {
      shown = std::system(("import -window root " + shot + " 2>/dev/null").c_str()) == 0 && drumsShown();
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  ASSERT_TRUE(shown) << "the Chopper did not show the drums";
  // A click makes the Chopper the active view, a drag selects a piece and
  // Ctrl+M chops it.
  std::string dialog;
  for (int attempt = 0; attempt < 3 && dialog.empty(); ++attempt) {
    ProgramChopFile_Xdo("mousemove 200 900 click 1 sleep 0.5 mousemove 400 900 mousedown 1 sleep 0.2 "
                        "mousemove 500 900 sleep 0.2 mousemove 600 900 sleep 0.2 mouseup 1 sleep 0.5 key ctrl+m");
    dialog = ProgramChopFile_Window("^Chop to New Track$", 8);
  }
  ASSERT_FALSE(dialog.empty()) << "Ctrl+M in the Chopper showed no Chop to New Track dialog";
  ProgramChopFile_Xdo("key --window " + dialog + " Return");

  // The proposed name in the project's folder, taken without a question.
  const std::string folder = dir.file("Documents/TARN Pro 5.0 Projects");
  std::string file;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (file.empty() && std::chrono::steady_clock::now() < limit) {
    std::string found = ProgramTest_Run("ls '" + folder + "' 2>/dev/null | grep '^drums - Chopped (.*) 1\\.wav$'");
    if (!found.empty() && std::atof(ProgramTest_Run("soxi -D '" + folder + "/" + found.substr(0, found.find('\n')) +
                                                    "' 2>/dev/null")
                                         .c_str()) > 0.1)
      file = folder + "/" + found.substr(0, found.find('\n'));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_FALSE(file.empty()) << "no chopped file of the drums was written in " << folder;
  EXPECT_TRUE(ProgramChopFile_Window("^Halvern TARN Pro$", 1).empty()) << "the proposed name was asked about";
  BYTE record[KVLOOPCHUNK_BYTES];
  EXPECT_EQ(KvLoopChunk_Read(Plat_LinuxToWinPath(file).c_str(), record), S_OK) << "no loop information in " << file;
}

}  // namespace
