// The program on the display (Xvfb in CI): on a copy of the demonstration
// project, File > Properties..., the title "Take Test" and the sample rate
// 48000, OK and Ctrl+S; the window-less render of the saved project is a
// 48 kHz file whose LIST INFO holds the title.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_PROJPROPS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reports its sanitizers through __has_feature. The call sits in a nested #if because a
// preprocessor without that operator could not parse it on the #elif line.
#define PROGRAM_PROJPROPS_SANITIZED 1
#endif
#endif

namespace {

// The Audio tab inside the sheet's window.
constexpr int kProgramProjPropsAudioTabX = 84, kProgramProjPropsAudioTabY = 45;

// An empty string means the tests can run; otherwise the text becomes the skip message. An unset
// DISPLAY and an empty one count alike.
std::string ProgramProjProps_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_PROJPROPS_SANITIZED
  return "sanitized build";
#endif
  // Both tests share this check, so a missing soxi also skips the New Project test, which does not
  // call it.
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") != 0)
    return "xdotool or sox is not installed";
  return {};
}

// Searches every 200 ms until a window title matches the regular expression, and gives an empty
// string once the time is up. The pattern goes to the shell in single quotes, so it must not hold
// one itself.
std::string ProgramProjProps_Window(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null");
    // xdotool prints one id per line. Cutting at the first newline keeps the first match and
    // leaves an id that can be spliced into a later command line.
    if (size_t nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

bool ProgramProjProps_Gone(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null").empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// Whole milliseconds since the epoch, or 0 when stat fails: 12 s and 345678901 ns give 12345. The
// save loop compares two such values for a difference, not for order.
long ProgramProjProps_ModifiedAt(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000) : 0;
}

// Waits for the window to have the focus, then presses the keys through the keyboard rather than
// sending them to a window. `keys` is left unquoted so that the shell splits it: "alt+s ctrl+a
// BackSpace" is three presses, 80 ms apart.
void ProgramProjProps_Keys(const std::string& window, const std::string& keys) {
  std::system(("xdotool windowfocus --sync " + window + " key --delay 80 " + keys).c_str());
}

TEST(ProgramProjProps, TitleAndRateReachTheRenderedFile) {
  if (std::string why = ProgramProjProps_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string project = dir.file("demo/demo.trn");
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  // Kills the program and reaps it. FAIL and ASSERT return from the test at once and nothing else
  // ends the process, so each exit from here on calls this first, and just once, as the pid is no
  // longer ours after waitpid.
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string frame = ProgramProjProps_Window("^demo\\.trn - ", 60);
  if (frame.empty()) {
    stop();
    FAIL() << "the project did not open";
  }
  // A frame that shows its title may not take keys yet on a loaded machine: ask again.
  std::string sheet;
  for (int attempt = 0; attempt < 4 && sheet.empty(); ++attempt) {
    std::system(("xdotool key --window " + frame + " " + ProgramTest_EscapeIfMenu() + "alt+f sleep 0.5 key p").c_str());
    sheet = ProgramProjProps_Window("^Project Properties$", 8);
  }
  if (sheet.empty()) {
    stop();
    FAIL() << "File > Properties... showed no sheet";
  }
  // The Title label's mnemonic takes the focus to its box.
  ProgramProjProps_Keys(sheet, "alt+t");
  // No window is named here, so the text goes wherever the mnemonic before it left the focus.
  std::system("xdotool type --delay 20 'Take Test'");
  std::system(("xdotool mousemove --sync --window " + sheet + " " + std::to_string(kProgramProjPropsAudioTabX) + " " +
               std::to_string(kProgramProjPropsAudioTabY) + " click 1")
                  .c_str());
  // Gives the Audio page time to come up before its mnemonic is pressed.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The old rate is selected and erased first, or the typed digits would be added to it.
  ProgramProjProps_Keys(sheet, "alt+s ctrl+a BackSpace");
  std::system("xdotool type --delay 20 48000");
  ProgramProjProps_Keys(sheet, "Return");
  if (!ProgramProjProps_Gone("^Project Properties$", 20)) {
    stop();
    FAIL() << "OK did not close the sheet";
  }
  // Read before the first Ctrl+S, so that a later change of the time marks the save.
  const long before = ProgramProjProps_ModifiedAt(project);
  bool saved = false;
  // Each press gets 40 checks 250 ms apart, about 10 s, before Ctrl+S is pressed again: some 40 s
  // over four attempts.
  for (int attempt = 0; attempt < 4 && !saved; ++attempt) {
    ProgramProjProps_Keys(frame, "ctrl+s");
    for (int i = 0; i < 40 && !saved; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      saved = ProgramProjProps_ModifiedAt(project) != before;
    }
  }
  // Let the save finish writing before the program goes.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  stop();
  ASSERT_TRUE(saved) << "Ctrl+S did not save the project";

  const std::string mix = dir.file("mix.wav");
  // The render gets a home and registry of its own, apart from the session's settings, so the
  // title and rate have to come from the saved project.
  tarn_test::TempDir home;
  const std::string run = "HOME='" + home.path() + "' TARN_REGISTRY_DIR='" + home.file("registry") + "' '" +
                          tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + mix +
                          "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0);
  EXPECT_EQ(ProgramTest_Run("soxi -r '" + mix + "' 2>/dev/null"), "48000\n");
  // The shared RIFF walker lists the INFO items as "INFO <id> <text>".
  const std::string walked =
      ProgramTest_Run("python3 '" + tarn_test::DataDir() + "/../tarn/shell/wavcues.py' '" + mix + "'");
  // INAM is the RIFF INFO item for a title.
  EXPECT_NE(walked.find("INFO INAM Take Test"), std::string::npos) << walked;
}

}  // namespace

namespace {

// File > New without Shift asks for the new project's settings first;
// Cancel keeps the open project, OK makes the new one.
TEST(ProgramProjProps, NewProjectAsksForItsSettings) {
  if (std::string why = ProgramProjProps_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string frame = ProgramProjProps_Window("^demo\\.trn - ", 60);
  if (frame.empty()) {
    stop();
    FAIL() << "the project did not open";
  }
  std::string sheet;
  for (int attempt = 0; attempt < 4 && sheet.empty(); ++attempt) {
    ProgramProjProps_Keys(frame, "Escape ctrl+n");
    sheet = ProgramProjProps_Window("^New Project$", 8);
  }
  if (sheet.empty()) {
    stop();
    FAIL() << "File > New asked nothing";
  }
  ProgramProjProps_Keys(sheet, "Escape");
  // The outcomes are kept in flags and checked after stop(), so a failed step cannot leave the
  // program running.
  const bool cancelled = ProgramProjProps_Gone("^New Project$", 20);
  const bool kept = !ProgramProjProps_Window("^demo\\.trn - ", 5).empty();
  bool replaced = false;
  // OK is tried only after a clean Cancel; otherwise `replaced` stays false and its check fails as
  // well.
  if (cancelled && kept) {
    ProgramProjProps_Keys(frame, "ctrl+n");
    sheet = ProgramProjProps_Window("^New Project$", 20);
    if (!sheet.empty()) {
      ProgramProjProps_Keys(sheet, "Return");
      // The new project is recognised by the old title leaving the display within 20 s.
      replaced = ProgramProjProps_Gone("^demo\\.trn - ", 20);
    }
  }
  stop();
  EXPECT_TRUE(cancelled) << "Escape did not close the sheet";
  EXPECT_TRUE(kept) << "Cancel replaced the open project";
  EXPECT_TRUE(replaced) << "OK did not make the new project";
}

}  // namespace
