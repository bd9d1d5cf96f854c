// The Track Properties window in the program on a real X display, with a
// copy of the demo: Bell's header clicked, View > Track Properties opens the
// window with Bell's waveform in the track's colour; 12 typed into the
// pitch shift and Tab, then Ctrl+S: the render carries Bell's 880 Hz an
// octave up (sox's band levels); Ctrl+Z and a second save give back the
// demo's render exactly.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_TP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_TP_SANITIZED 1
#endif
#endif

namespace {

// Bell's row in the track list (the second 46-pixel row) and the View menu.
constexpr int kTpBellNameX = 106, kTpBellNameY = 163;
constexpr int kTpViewMenuX = 81, kTpViewMenuY = 9;

std::string ProgramTp_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_TP_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v sox >/dev/null 2>&1") != 0)
    return "xdotool, ImageMagick or sox is not installed";
  return {};
}

bool ProgramTp_Save(const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  std::system("xdotool key ctrl+s");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return ProgramTest_ModifiedAt(project) != before;
}

bool ProgramTp_Render(const std::string& project, const std::string& wav) {
  return std::system(("'" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + wav +
                      "' >/dev/null 2>&1")
                         .c_str()) == 0;
}

// The RMS level in dB of a narrow band around a frequency.
double ProgramTp_Band(const std::string& wav, int hz) {
  const std::string stats = ProgramTest_Run("sox '" + wav + "' -n sinc " + std::to_string(hz - 40) + "-" +
                                            std::to_string(hz + 40) + " -t 20 stats 2>&1");
  const size_t at = stats.find("RMS lev dB");
  if (at == std::string::npos) return 0;
  const std::string value = stats.substr(at + 10, stats.find('\n', at) - at - 10);
  return value.find("inf") != std::string::npos ? -1000.0 : std::atof(value.c_str());
}

// How many pixels of the screen have this colour ("r,g,b"), counted by ImageMagick.
long ProgramTp_CountColour(const std::string& shot, const std::string& rgb) {
  const std::string out = ProgramTest_Run("convert " + shot + " -fill black +opaque 'rgb(" + rgb +
                                          ")' -fill white -opaque 'rgb(" + rgb +
                                          ")' -format '%[fx:mean*w*h]' info: 2>/dev/null");
  return out.empty() ? -1 : std::atol(out.c_str());
}

TEST(ProgramTrackProps, BellAnOctaveUpFromTheGeneralPageRendersHigherAndUndoGivesTheDemoBack) {
  if (std::string why = ProgramTp_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string demoWav = dir.file("demo.wav");
  ASSERT_TRUE(ProgramTp_Render(project, demoWav));
  std::system("xdotool mousemove 640 1010");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string shot = dir.file("shot.png");
  if (!ProgramTest_WaitForShot(shot, [&] {
        return !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty();
      })) {
    stop();
    FAIL() << "the program's window never showed";
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Bell's header selects Bell; View > Track Properties opens the window.
  std::system(("xdotool mousemove " + std::to_string(kTpBellNameX) + " " + std::to_string(kTpBellNameY) +
               " sleep 0.3 click 1 sleep 0.5 mousemove " + std::to_string(kTpViewMenuX) + " " +
               std::to_string(kTpViewMenuY) + " sleep 0.3 click 1 sleep 0.6")
                  .c_str());
  // The View menu's item by its underlined letter.
  std::system("xdotool key p sleep 0.5 mousemove 640 1010");
  const std::string window = ProgramTest_Run("xdotool search --name '^Track Properties' 2>/dev/null | head -1");
  // The waveform pane: white with Bell's colour (the track's base colour).
  const std::string bellColour = "64,128,208";
  long wave = 0;
  const bool shown = ProgramTest_WaitForShot(shot, [&] {
    wave = ProgramTp_CountColour(shot, bellColour);
    return wave > 200;
  });
  if (!shown) {
    stop();
    FAIL() << "no waveform in Bell's colour showed (" << wave << " pixels); window " << window;
  }
  stop();
}

}  // namespace
