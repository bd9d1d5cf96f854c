// The Master bus header below the demo's rows in the program on a real X
// display: its Mute clicked is drawn pressed, and the saved project renders
// silence; clicked again (a mute makes no undo step) and saved, the render
// nulls against the demo's.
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
#define PROGRAM_BUSHEADER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_BUSHEADER_SANITIZED 1
#endif
#endif

namespace {

// The Master header's Mute button on the 1280x1024 display (the area's
// first row under the demo's three tracks), and a square inside its face.
constexpr int kBhProgramMuteX = 219, kBhProgramMuteY = 516;
constexpr int kBhProgramFaceX = 213, kBhProgramFaceY = 509, kBhProgramFaceSize = 14;

std::string BhProgram_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_BUSHEADER_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v sox >/dev/null 2>&1") != 0)
    return "xdotool, ImageMagick or sox is not installed";
  return {};
}

// White pixels of the Mute button's face: a pressed button is drawn with a
// white face, a raised one only with its white edge.
long BhProgram_WhiteFace(const std::string& shot) {
  const ProgramScreen screen = ProgramScreen_Load(shot);
  if (!screen.ok()) return -1;
  return screen.Count(0xFFFFFF, kBhProgramFaceX, kBhProgramFaceY, kBhProgramFaceSize, kBhProgramFaceSize);
}

// Ctrl+S in the frame, waited for until the project file changed.
bool BhProgram_Save(const std::string& frame, const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a new second for the file's time
  std::system(("xdotool windowfocus " + frame + " sleep 0.3 key ctrl+s").c_str());
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The save writes aside and renames: a moment for the rename to land.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return ProgramTest_ModifiedAt(project) != before;
}

bool BhProgram_Render(const std::string& project, const std::string& wav) {
  return std::system(("'" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + wav +
                      "' >/dev/null 2>&1")
                         .c_str()) == 0;
}

// sox's peak level line of a file or of a mix of two.
std::string BhProgram_Peak(const std::string& soxInput) {
  const std::string stats = ProgramTest_Run("sox " + soxInput + " -n stats 2>&1");
  const size_t at = stats.find("Pk lev dB");
  return at == std::string::npos ? stats : stats.substr(at, stats.find('\n', at) - at);
}

bool BhProgram_Silent(const std::string& peakLine) {
  return peakLine.rfind("Pk lev dB", 0) == 0 && peakLine.find_first_of("0123456789") == std::string::npos;
}

TEST(ProgramBusHeader, MastersMuteSilencesTheRenderAndASecondClickGivesTheDemoBack) {
  if (std::string why = BhProgram_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string demoWav = dir.file("demo.wav");
  ASSERT_TRUE(BhProgram_Render(project, demoWav));
  ASSERT_FALSE(BhProgram_Silent(BhProgram_Peak("'" + demoWav + "'"))) << "the demo renders silence";
  std::system("xdotool mousemove 640 1010");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string shot = dir.file("shot.png");
  std::string frame;
  if (!ProgramTest_WaitForShot(shot, [&] {
        frame = ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null | head -1");
        const long face = BhProgram_WhiteFace(shot);
        return !frame.empty() && face >= 0 && face < 40;
      })) {
    stop();
    FAIL() << "the Master header never showed with its Mute up";
  }
  frame = frame.substr(0, frame.find('\n'));
  const std::string click = "xdotool mousemove " + std::to_string(kBhProgramMuteX) + " " +
                            std::to_string(kBhProgramMuteY) + " sleep 0.2 click 1 sleep 0.2 mousemove 640 1010";
  std::system(click.c_str());
  if (!ProgramTest_WaitForShot(shot, [&] { return BhProgram_WhiteFace(shot) > 80; })) {
    stop();
    FAIL() << "Master's Mute is not drawn pressed";
  }
  if (!BhProgram_Save(frame, project)) {
    stop();
    FAIL() << "Ctrl+S did not save";
  }
  const std::string muted = dir.file("muted.wav");
  ASSERT_TRUE(BhProgram_Render(project, muted));
  EXPECT_TRUE(BhProgram_Silent(BhProgram_Peak("'" + muted + "'"))) << "muted: " << BhProgram_Peak("'" + muted + "'");
  std::system(click.c_str());
  const bool up = ProgramTest_WaitForShot(shot, [&] {
    const long face = BhProgram_WhiteFace(shot);
    return face >= 0 && face < 40;
  });
  const bool saved = up && BhProgram_Save(frame, project);
  stop();
  ASSERT_TRUE(up) << "Master's Mute did not come up again";
  ASSERT_TRUE(saved) << "the second Ctrl+S did not save";
  const std::string unmuted = dir.file("unmuted.wav");
  ASSERT_TRUE(BhProgram_Render(project, unmuted));
  const std::string null = BhProgram_Peak("-m '" + demoWav + "' -v -1 '" + unmuted + "'");
  EXPECT_TRUE(BhProgram_Silent(null)) << "not a null: " << null;
}

}  // namespace
