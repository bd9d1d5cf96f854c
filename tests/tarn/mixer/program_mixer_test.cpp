// The mixer in the program on a real X display: Alt+3 docks it with one
// strip per bus of the demo project, and the main fader dragged to its floor
// is saved with the project, whose render is then silent, and Ctrl+Z puts
// it back; the main meter lights while the demo plays and empties when it
// stops.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_MIXER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_MIXER_SANITIZED 1
#endif
#endif

namespace {

constexpr const char* kMixerFace = "212,208,200";       // a strip
constexpr const char* kMixerWorkspace = "128,128,128";  // right of the last strip

std::string ProgramMixer_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_MIXER_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v sox >/dev/null 2>&1") != 0)
    return "xdotool, ImageMagick or sox is not installed";
  return {};
}

// The first row of the fader thumb (its white face) in column x, or -1.
int ProgramMixer_ThumbRow(const std::string& shot, int x, int top, int height) {
  const ProgramScreen screen = ProgramScreen_Load(shot);
  if (x < 0 || x >= screen.width) return -1;
  for (int y = std::max(top, 0); y < top + height && y < screen.height; ++y)
    if (screen.At(x, y) == 0xFFFFFF) return y;
  return -1;
}

TEST(ProgramMixer, TheMainFaderAtItsFloorIsSavedAndRendersSilence) {
  if (std::string why = ProgramMixer_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  const std::string shot = dir.file("shot.png");
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  // The frame: its menu bar, the track view's white pane.
  if (!ProgramTest_WaitForShot(shot, [&] {
        const ProgramScreen screen = ProgramScreen_Load(shot);
        return ProgramScreen_Pixel(screen, 400, 8) == kMixerFace &&
               ProgramScreen_Pixel(screen, 400, 400) == "170,168,164" &&
               !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty();
      })) {
    stop();
    FAIL() << "the frame did not open the demo";
  }
  // Alt+3: the mixer docks under the track view, one strip (the main bus)
  // and the empty area right of it.
  std::system("xdotool key alt+3");
  const bool docked = ProgramTest_WaitForShot(shot, [&] {
    const ProgramScreen screen = ProgramScreen_Load(shot);
    return ProgramScreen_Pixel(screen, 60, 990) == kMixerFace && ProgramScreen_Pixel(screen, 300, 900) == kMixerWorkspace;
  });
  if (!docked) {
    stop();
    FAIL() << "no mixer strip at (60, 990) beside the empty area at (300, 900)";
  }
  EXPECT_EQ(ProgramScreen_PixelOf(shot, 150, 900), kMixerWorkspace) << "a second strip";
  // A click on the empty area makes the mixer the active view; then the
  // main fader's thumb is dragged below the fader's end.
  std::system("xdotool mousemove 300 900 click 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ProgramTest_Shot(shot);
  // Below the strip's name and button rows.
  const int thumb = ProgramMixer_ThumbRow(shot, 30, 660, 360);
  if (thumb < 0) {
    stop();
    FAIL() << "no fader thumb in column 30";
  }
  const std::string grab = "xdotool mousemove 36 " + std::to_string(thumb + 4);
  std::system((grab + " sleep 0.2 mousedown 1 sleep 0.2 mousemove 36 900 sleep 0.2 mousemove 36 1020 sleep 0.2 "
                      "mouseup 1").c_str());
  const long before = ProgramTest_ModifiedAt(project);
  std::system("sleep 0.3; xdotool key ctrl+s");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Ctrl+Z (after the save) puts the thumb back where the drag began.
  std::system("xdotool key ctrl+z");
  const bool back = ProgramTest_WaitForShot(shot, [&] { return ProgramMixer_ThumbRow(shot, 30, 660, 360) == thumb; });
  stop();
  EXPECT_TRUE(back) << "the thumb did not come back to row " << thumb;
  ASSERT_NE(ProgramTest_ModifiedAt(project), before) << "Ctrl+S did not save";
  const std::string wav = dir.file("after.wav");
  ASSERT_EQ(std::system(("'" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + wav +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string stats = ProgramTest_Run("sox '" + wav + "' -n stats 2>&1");
  const size_t peak = stats.find("Pk lev dB");
  ASSERT_NE(peak, std::string::npos) << stats;
  const std::string line = stats.substr(peak, stats.find('\n', peak) - peak);
  EXPECT_EQ(line.find_first_of("0123456789"), std::string::npos) << "not silent: " << line;
}

// A signature of the main strip's meter bars (below their clip boxes): their pixels.
std::string ProgramMixer_MeterBars(const std::string& shot) {
  const ProgramScreen bars = ProgramScreen_Load(shot).Crop(36, 780, 56, 200);
  return std::string(bars.rgb.begin(), bars.rgb.end());
}

TEST(ProgramMixer, TheMainMeterLightsWhilePlayingAndEmptiesAfterStop) {
  if (std::string why = ProgramMixer_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  setenv("TARN_SOUND_BACKEND", "virtual", 1);
  setenv("TARN_VIRTUAL_OUT_WAV", dir.file("played.wav").c_str(), 1);
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  unsetenv("TARN_SOUND_BACKEND");
  unsetenv("TARN_VIRTUAL_OUT_WAV");
  ASSERT_NE(pid, 0);
  const std::string shot = dir.file("shot.png");
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  if (!ProgramTest_WaitForShot(shot, [&] {
        return ProgramScreen_PixelOf(shot, 400, 8) == kMixerFace &&
               !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty();
      })) {
    stop();
    FAIL() << "the frame did not open the demo";
  }
  std::system("xdotool key alt+3");
  if (!ProgramTest_WaitForShot(shot, [&] {
        const ProgramScreen screen = ProgramScreen_Load(shot);
        return ProgramScreen_Pixel(screen, 60, 990) == kMixerFace &&
               ProgramScreen_Pixel(screen, 300, 900) == kMixerWorkspace;
      })) {
    stop();
    FAIL() << "no mixer strip";
  }
  // A click on the empty area takes the keyboard from the menu bar that the
  // Alt key left active; F12 then plays and stops the demo.
  std::system("xdotool mousemove 300 900 click 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ProgramTest_Shot(shot);
  const std::string empty = ProgramMixer_MeterBars(shot);
  ASSERT_FALSE(empty.empty());
  std::system("xdotool key F12");
  const bool lit = ProgramTest_WaitForShot(shot, [&] { return ProgramMixer_MeterBars(shot) != empty; });
  std::system("xdotool key F12");
  const bool emptied = lit && ProgramTest_WaitForShot(shot, [&] { return ProgramMixer_MeterBars(shot) == empty; });
  stop();
  EXPECT_TRUE(lit) << "the main meter never moved while the demo played";
  EXPECT_TRUE(emptied) << "the main meter kept its level after the stop";
}

}  // namespace
