// The tempo strip in the program with a copy of the demo: the tempo text
// double-clicked, 100 typed and Enter, Ctrl+S; the saved project renders
// 39.77 s (the demo renders 36.57 s at its 120 BPM start). The slider's
// thumb dragged left over several positions renders longer, and one Ctrl+Z
// takes the whole drag back.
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
#define PROGRAM_TS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_TS_SANITIZED 1
#endif
#endif

namespace {

// The tempo text and the slider's thumb at 120 BPM in the strip below the
// track list's rows, the left edge of the text's in-place editor; an empty
// spot of the track view below the tracks.
constexpr int kTsTempoX = 135, kTsTempoY = 562, kTsEditLeft = 106;
constexpr int kTsThumbX = 45, kTsThumbY = 569;
constexpr int kTsEmptyX = 700, kTsEmptyY = 400;

std::string ProgramTs_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_TS_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v soxi >/dev/null 2>&1") != 0)
    return "xdotool, ImageMagick or sox is not installed";
  return {};
}

void ProgramTs_Xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

double ProgramTs_RenderSeconds(const std::string& project, const std::string& wav) {
  if (std::system(("'" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + wav +
                   "' >/dev/null 2>&1")
                      .c_str()) != 0)
    return -1.0;
  return std::atof(ProgramTest_Run("soxi -D '" + wav + "' 2>/dev/null").c_str());
}

struct ProgramTsProcess {
  pid_t pid;
  ~ProgramTsProcess() { Stop(); }
  void Stop() {
    if (pid <= 0) return;
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = 0;
  }
};

// Ctrl+S, then waits until the saved file's time (in milliseconds) changed:
// the save writes aside and renames, so a changed time is the whole file.
bool ProgramTs_Save(const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  ProgramTs_Xdo("key ctrl+s");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return ProgramTest_ModifiedAt(project) != before;
}

// A copy of the demo in the test's folder, the program started on it and
// settled; false when its window never showed.
bool ProgramTs_Open(tarn_test::TempDir& dir, const std::string& project, ProgramTsProcess* program) {
  if (std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                   dir.file("demo") + "' >/dev/null 2>&1")
                      .c_str()) != 0)
    return false;
  ProgramTs_Xdo("mousemove 640 1010");
  program->pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  if (program->pid == 0) return false;
  const std::string shot = dir.file("shot.png");
  if (!ProgramTest_WaitForShot(shot, [&] {
        return !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty();
      }))
    return false;
  ProgramTest_WaitForIdle(program->pid, std::chrono::seconds(20));
  return true;
}

TEST(ProgramTempoStrip, ASliderDragIsOneUndoStep) {
  if (std::string why = ProgramTs_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ProgramTsProcess program{0};
  ASSERT_TRUE(ProgramTs_Open(dir, project, &program)) << "the program's window never showed";
  ProgramTs_Xdo("mousemove " + std::to_string(kTsThumbX) + " " + std::to_string(kTsThumbY) +
                " sleep 0.3 mousedown 1 sleep 0.3 mousemove " + std::to_string(kTsThumbX - 5) + " " +
                std::to_string(kTsThumbY) + " sleep 0.3 mousemove " + std::to_string(kTsThumbX - 12) + " " +
                std::to_string(kTsThumbY) + " sleep 0.3 mousemove " + std::to_string(kTsThumbX - 20) + " " +
                std::to_string(kTsThumbY) + " sleep 0.3 mouseup 1 sleep 0.5 mousemove 640 1010");
  ASSERT_TRUE(ProgramTs_Save(project)) << "Ctrl+S did not save";
  EXPECT_GT(ProgramTs_RenderSeconds(project, dir.file("dragged.wav")), 37.0) << "the drag did not slow the song";
  // Away from the strip, one Ctrl+Z: the demo's tempo again.
  ProgramTs_Xdo("mousemove " + std::to_string(kTsEmptyX) + " " + std::to_string(kTsEmptyY) +
                " sleep 0.2 click 1 sleep 0.5 key ctrl+z");
  const bool saved = ProgramTs_Save(project);
  program.Stop();
  ASSERT_TRUE(saved) << "the second save did not save";
  EXPECT_NEAR(ProgramTs_RenderSeconds(project, dir.file("undone.wav")), 36.57, 0.01);
}

TEST(ProgramTempoStrip, TheTypedTempoLengthensTheRender) {
  if (std::string why = ProgramTs_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ProgramTsProcess program{0};
  ASSERT_TRUE(ProgramTs_Open(dir, project, &program)) << "the program's window never showed";
  EXPECT_NEAR(ProgramTs_RenderSeconds(project, dir.file("before.wav")), 36.57, 0.01);
  ProgramTs_Xdo("mousemove " + std::to_string(kTsTempoX) + " " + std::to_string(kTsTempoY) +
                " sleep 0.3 click --repeat 2 --delay 80 1");
  // The editor's white face over the tempo text: the keys go to it from then on.
  const std::string shot = dir.file("shot.png");
  const bool editing = ProgramTest_WaitForShot(shot, [&] {
    return ProgramScreen_Load(shot).Count(0xFFFFFF, kTsEditLeft, kTsTempoY, 50, 1) >= 20;
  });
  ProgramTs_Xdo("key ctrl+a type 100");
  ProgramTs_Xdo("key Return mousemove 640 1010");
  const bool saved = ProgramTs_Save(project);
  program.Stop();
  ASSERT_TRUE(editing) << "a double click on the tempo showed no editor";
  ASSERT_TRUE(saved) << "Ctrl+S did not save";
  EXPECT_NEAR(ProgramTs_RenderSeconds(project, dir.file("after.wav")), 39.77, 0.01);
}

}  // namespace
