// The program on the display (Xvfb in CI), on a copy of the demonstration
// project whose drums were moved into another tree, drive X: (with a
// linked loop back up that tree):
// - opening it asks "Missing Media"; Search, X: in Look in, Search Now, the
//   row found, OK: the project opens with the drums back, and once saved
//   it renders what the original rendered, sample for sample;
// - "Ignore" instead opens it with the drums offline, and the next open
//   asks again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_MISSINGMEDIA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_MISSINGMEDIA_SANITIZED 1
#endif
#endif

namespace {

std::string ProgramMissing_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_MISSINGMEDIA_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) return "xdotool is not installed";
  return {};
}

void ProgramMissing_Xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

std::string ProgramMissing_Window(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null");
    if (size_t nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

// A window of that title narrower than the frame (which bears the
// program's name too until a project opens).
std::string ProgramMissing_Dialog(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    const std::string ids = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null");
    size_t start = 0;
    while (start < ids.size()) {
      size_t nl = ids.find('\n', start);
      if (nl == std::string::npos) nl = ids.size();
      const std::string id = ids.substr(start, nl - start);
      start = nl + 1;
      if (id.empty()) continue;
      const std::string geometry = ProgramTest_Run("xdotool getwindowgeometry " + id + " 2>/dev/null");
      const size_t at = geometry.find("Geometry: ");
      if (at != std::string::npos && std::atoi(geometry.c_str() + at + 10) < 700) return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

struct ProgramMissingProcess {
  pid_t pid = 0;
  ~ProgramMissingProcess() { Kill(); }
  void Kill() {
    if (pid <= 0) return;
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = 0;
  }
};

// Renders the project without a window; the WAV's path or "" on failure.
std::string ProgramMissing_Render(tarn_test::TempDir& dir, const std::string& project, const std::string& name) {
  tarn_test::TempDir home;
  const std::string out = dir.file(name);
  const std::string run = "HOME='" + home.path() + "' TARN_REGISTRY_DIR='" + home.file("registry") + "' '" +
                          tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + out +
                          "' >/dev/null 2>&1";
  return std::system(run.c_str()) == 0 ? out : std::string();
}

class ProgramMissingMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = ProgramMissing_SkipReason(); !why.empty()) GTEST_SKIP() << why;
    const int made = std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() +
                                  "/tools/tarndemo' '" + dir.file("demo") + "' >/dev/null 2>&1")
                                     .c_str());
    ASSERT_EQ(made, 0);
    project = dir.file("demo/demo.trn");
    original = ProgramMissing_Render(dir, project, "original.wav");
    ASSERT_FALSE(original.empty());
    // The drums move into drive X:'s tree, beside a link that loops back.
    std::filesystem::create_directories(dir.file("tree/kits/old"));
    std::filesystem::create_directories(dir.file("tree/samples"));
    std::filesystem::rename(dir.file("demo/drums.wav"), dir.file("tree/kits/old/drums.wav"));
    ASSERT_EQ(symlink(dir.file("tree").c_str(), dir.file("tree/samples/loop").c_str()), 0);
    setenv("TARN_DRIVE_X", dir.file("tree").c_str(), 1);
  }
  void TearDown() override { unsetenv("TARN_DRIVE_X"); }
  // Starts the program on the project and waits for its question.
  std::string OpenAndWaitForQuestion(ProgramMissingProcess& program) {
    program.pid = ProgramTest_Start(dir, {"-OPEN:" + project});
    if (!program.pid) return {};
    const std::string question = ProgramMissing_Dialog("^Halvern TARN Pro$", 60);
    if (!question.empty()) ProgramTest_WaitForIdle(program.pid, std::chrono::seconds(10));
    return question;
  }
  tarn_test::TempDir dir;
  std::string project, original;
};

TEST_F(ProgramMissingMedia, SearchingDriveXFindsTheDrumsAndTheSavedProjectRendersTheSame) {
  ProgramMissingProcess program;
  const std::string question = OpenAndWaitForQuestion(program);
  ASSERT_FALSE(question.empty()) << "Missing Media was not asked";
  // "Search for missing file" is checked: OK opens the search.
  ProgramMissing_Xdo("key --window " + question + " Return");
  const std::string search = ProgramMissing_Window("^Search for Missing Files$", 30);
  ASSERT_FALSE(search.empty()) << "the search did not open";
  ProgramTest_WaitForIdle(program.pid, std::chrono::seconds(10));
  // Look in: the entry after the local drives is X:; Return presses Search Now.
  ProgramMissing_Xdo("key --window " + search + " Down");
  ProgramMissing_Xdo("key --window " + search + " Return");
  ProgramTest_WaitForIdle(program.pid, std::chrono::seconds(20));
  // The found row is selected and OK is the default button.
  ProgramMissing_Xdo("key --window " + search + " Return");
  const std::string frame = ProgramMissing_Window("^demo\\.trn - ", 60);
  ASSERT_FALSE(frame.empty()) << "the project did not open";
  ProgramTest_WaitForIdle(program.pid, std::chrono::seconds(20));
  const long before = ProgramTest_ModifiedAt(project);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ProgramMissing_Xdo("key --window " + frame + " ctrl+s");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ProgramTest_WaitForIdle(program.pid, std::chrono::seconds(20));
  program.Kill();
  ASSERT_NE(ProgramTest_ModifiedAt(project), before) << "the project was not saved";

  const std::string resolved = ProgramMissing_Render(dir, project, "resolved.wav");
  ASSERT_FALSE(resolved.empty());
  const std::string compare = tarn_test::PythonCommand() +
                              " -c \"import sys, wave\n"
                              "a, b = (wave.open(p) for p in sys.argv[1:3])\n"
                              "same = a.getparams()[:4] == b.getparams()[:4] and "
                              "a.readframes(a.getnframes()) == b.readframes(b.getnframes())\n"
                              "print('same' if same else 'different')\" '" +
                              original + "' '" + resolved + "'";
  EXPECT_EQ(ProgramTest_Run(compare), "same\n");
}

TEST_F(ProgramMissingMedia, IgnoringOpensTheProjectAndTheNextOpenAsksAgain) {
  {
    ProgramMissingProcess program;
    const std::string question = OpenAndWaitForQuestion(program);
    ASSERT_FALSE(question.empty()) << "Missing Media was not asked";
    ProgramMissing_Xdo("key --window " + question + " alt+o");
    ProgramMissing_Xdo("key --window " + question + " Return");
    EXPECT_FALSE(ProgramMissing_Window("^demo\\.trn - ", 60).empty()) << "the project did not open";
    ProgramTest_WaitForIdle(program.pid, std::chrono::seconds(20));
    EXPECT_EQ(ProgramMissing_Window("^Search for Missing Files$", 1), "");
  }
  // The file is still where it was not: the next open asks again.
  ProgramMissingProcess again;
  EXPECT_FALSE(OpenAndWaitForQuestion(again).empty()) << "the next open did not ask";
}

}  // namespace
