// File > Open in the program on a real X display: Ctrl+O shows the open
// dialog over the frame; a folder typed into it with Enter shows that
// folder, where a sox-made WAV picked in the list is described in the
// dialog's pane; another folder and a project's name typed with Enter open
// that project in place of the one shown (its name in the frame's
// title), and its folder heads the recent folders.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_screen.h"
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
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0)
    return "xdotool or sox is not installed";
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

// Places inside the open dialog's window: the first row of its file list,
// its name box, and in the pane the texts after "File type:" and
// "Streams:" and the description line below them.
constexpr int kProgFileOpenFirstRowX = 130, kProgFileOpenFirstRowY = 82;
constexpr int kProgFileOpenNameBoxX = 270, kProgFileOpenNameBoxY = 257;
struct ProgFileOpenRect {
  int x, y, w, h;
};
constexpr ProgFileOpenRect kProgFileOpenType{75, 355, 60, 14}, kProgFileOpenStreams{358, 355, 24, 14},
    kProgFileOpenDescription{20, 372, 220, 16};

// The darkest red level in a rectangle of a shot, 0..255: text drawn in it is
// dark. 255 when the rectangle holds no pixel.
int ProgFileOpen_Darkest(const ProgramScreen& shot, const ProgFileOpenRect& r) {
  return ProgramScreen_DarkestRed(shot, r.x, r.y, r.w, r.h);
}

// Shots of the dialog's window until `done` holds for one, for a bounded while.
template <class Done>
bool ProgFileOpen_WaitForDialog(const std::string& dialog, Done done, int seconds = 30) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    const ProgramScreen shot = ProgramScreen_GrabWindow(dialog);
    if (shot.ok() && done(shot)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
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
  // A WAV alone in its folder, so it is the list's first row there.
  ASSERT_EQ(std::system(("mkdir '" + dir.file("media") + "' && sox -n -r 44100 -b 16 -c 2 '" + dir.file("media/tone.wav") +
                         "' synth 1 sine 1000")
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
  // The user goes into "media": nothing is described yet.
  std::system(("xdotool type --window " + dialog + " --delay 20 media && xdotool key --window " + dialog + " Return")
                  .c_str());
  auto described = [&](const ProgramScreen& shot) {
    return ProgFileOpen_Darkest(shot, kProgFileOpenType) < 64 && ProgFileOpen_Darkest(shot, kProgFileOpenStreams) < 64 &&
           ProgFileOpen_Darkest(shot, kProgFileOpenDescription) < 64;
  };
  auto blank = [&](const ProgramScreen& shot) {
    return ProgFileOpen_Darkest(shot, kProgFileOpenType) > 150 &&
           ProgFileOpen_Darkest(shot, kProgFileOpenStreams) > 150 &&
           ProgFileOpen_Darkest(shot, kProgFileOpenDescription) > 150;
  };
  const bool blankFirst = ProgFileOpen_WaitForDialog(dialog, blank);
  // A click on the WAV: the pane names its type, its stream count and its
  // format. Clicked again should the list still have shown the folder before.
  bool describedWav = false;
  for (int attempt = 0; attempt < 3 && !describedWav; ++attempt) {
    std::system(("xdotool mousemove --window " + dialog + " " + std::to_string(kProgFileOpenFirstRowX) + " " +
                 std::to_string(kProgFileOpenFirstRowY) + " click 1")
                    .c_str());
    describedWav = ProgFileOpen_WaitForDialog(dialog, described, 10);
  }
  // Then the folder "other" by its whole path on the program's drive (typed
  // with '/', which the dialog takes as '\'), and the project there; the
  // name box held the WAV's name, selected and typed over.
  std::system(("xdotool mousemove --window " + dialog + " " + std::to_string(kProgFileOpenNameBoxX) + " " +
               std::to_string(kProgFileOpenNameBoxY) + " click 1 key End shift+Home && xdotool type --window " +
               dialog + " --delay 20 'Z:" + dir.file("other") + "' && xdotool key --window " + dialog +
               " Return && xdotool type --window " + dialog + " --delay 20 second.trn && xdotool key --window " +
               dialog + " Return")
                  .c_str());
  const std::string opened = ProgFileOpen_Window("^second\\.trn - ");
  stop();
  EXPECT_TRUE(blankFirst) << "the pane described something before a file was picked";
  EXPECT_TRUE(describedWav) << "the pane did not describe the WAV picked";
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
