// The surround panner in the program on a real X display: a double click on
// the Drums header's pan control of a 5.1 copy of the demo docks the panner
// on that track; its puck dragged to the front-left corner is saved with the
// project, whose render then sounds in the left channel only (sox), and
// Ctrl+Z puts the puck back. The same for a bus: Drums playing through Bus A,
// the bus's panner opened from its mixer strip.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_PANNER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_PANNER_SANITIZED 1
#endif
#endif

namespace {

// The panner's puck (the pan control's picture the panner hands it).
constexpr uint32_t kPannerPuck = 0xE05010;

std::string ProgramPanner_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_PANNER_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v sox >/dev/null 2>&1") != 0)
    return "xdotool, ImageMagick or sox is not installed";
  return {};
}

struct ProgramPannerPoint {
  int x = -1, y = -1;
};

// The first pixel of the puck's colour below row `top` (the docked panner),
// or (-1, -1).
ProgramPannerPoint ProgramPanner_FindPuck(const std::string& shot, int top) {
  const ProgramScreen below = ProgramScreen_Load(shot).Crop(0, top, 1280, 1024 - top);
  ProgramPannerPoint p;
  for (int y = 0; y < below.height && p.x < 0; ++y)
    for (int x = 0; x < below.width; ++x)
      if (below.At(x, y) == kPannerPuck) {
        p.x = x;
        p.y = top + y;
        break;
      }
  return p;
}

// Each channel's RMS level in dB ("-inf" as -200).
double ProgramPanner_ChannelRms(const std::string& wav, int channel) {
  const std::string stats =
      ProgramTest_Run("sox '" + wav + "' -n remix " + std::to_string(channel) + " stats 2>&1 | grep 'RMS lev dB'");
  const size_t at = stats.find_first_of("-0123456789", stats.find("dB"));
  if (at == std::string::npos) return -1000;
  if (stats.compare(at, 4, "-inf") == 0) return -200;
  return std::atof(stats.c_str() + at);
}

// A 5.1 copy of the demo (tarndemo's `option`) open in a running program.
struct ProgramPannerRun {
  tarn_test::TempDir dir;
  std::string project = dir.file("demo/demo.trn");
  std::string shot = dir.file("shot.png");
  pid_t pid = -1;
  ~ProgramPannerRun() { Stop(); }
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  // Empty when the frame shows the project and has settled; else why not.
  std::string Open(const std::string& option) {
    if (std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                     dir.file("demo") + "' " + option + " >/dev/null 2>&1")
                        .c_str()) != 0)
      return "tarndemo failed";
    pid = ProgramTest_Start(dir, {project});
    if (pid <= 0) return "the program did not start";
    if (ProgramTest_WaitWindow("^demo\\.trn - ").empty() || !ProgramTest_WaitForIdle(pid, std::chrono::seconds(60)))
      return "the frame did not open the demo";
    return {};
  }
  // The docked panner's puck, once it shows.
  bool WaitForPuck(ProgramPannerPoint* puck) {
    return ProgramTest_WaitForShot(shot, [&] {
      *puck = ProgramPanner_FindPuck(shot, 560);
      return puck->x >= 0;
    });
  }
  // The puck dragged far up and left stops in the front-left corner.
  std::string DragToFrontLeft(const ProgramPannerPoint& puck) {
    const ProgramPannerPoint start{puck.x + 3, puck.y + 5};
    std::system(("xdotool mousemove " + std::to_string(start.x) + " " + std::to_string(start.y) +
                 " sleep 0.2 mousedown 1 sleep 0.2 mousemove " + std::to_string(start.x - 100) + " " +
                 std::to_string(start.y - 100) + " sleep 0.2 mousemove " + std::to_string(start.x - 400) + " " +
                 std::to_string(start.y - 300) + " sleep 0.2 mouseup 1")
                    .c_str());
    ProgramPannerPoint moved;
    const bool cornered = ProgramTest_WaitForShot(shot, [&] {
      moved = ProgramPanner_FindPuck(shot, 560);
      return moved.x >= 0 && moved.x < puck.x - 50 && moved.y < puck.y - 50;
    });
    if (cornered) return {};
    return "the puck stayed at " + std::to_string(moved.x) + "," + std::to_string(moved.y) + " (was " +
           std::to_string(puck.x) + "," + std::to_string(puck.y) + ")";
  }
  // Drums alone (its Solo button), then saved.
  bool SoloDrumsAndSave() {
    std::system("xdotool mousemove 169 116 click 1");
    return ProgramTest_SaveUntilWritten(project);
  }
  // The saved project's render: channel 1 and channel 2 in dB.
  std::pair<double, double> Render() {
    const std::string wav = dir.file("front-left.wav");
    if (std::system(("'" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + wav +
                     "' >/dev/null 2>&1")
                        .c_str()) != 0)
      return {-1000, -1000};
    return {ProgramPanner_ChannelRms(wav, 1), ProgramPanner_ChannelRms(wav, 2)};
  }
};

TEST(ProgramSurroundPanner, ATrackDraggedToFrontLeftRendersInTheLeftChannel) {
  if (std::string why = ProgramPanner_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  ProgramPannerRun run;
  if (std::string why = run.Open("--surround"); !why.empty()) FAIL() << why;
  // A double click beside the puck of the Drums header's pan control (one
  // it does not use) docks the panner on the track.
  std::system("xdotool mousemove 209 124 click --repeat 2 --delay 80 1");
  ProgramPannerPoint puck;
  if (!run.WaitForPuck(&puck)) FAIL() << "no panner puck below the track view";
  if (std::string why = run.DragToFrontLeft(puck); !why.empty()) FAIL() << why;
  const bool saved = run.SoloDrumsAndSave();
  // Ctrl+Z (after the solo's own step) takes the puck back to the middle.
  std::system("xdotool key ctrl+z sleep 0.3 key ctrl+z");
  const bool back = ProgramTest_WaitForShot(run.shot, [&] {
    const ProgramPannerPoint p = ProgramPanner_FindPuck(run.shot, 560);
    return p.x == puck.x && p.y == puck.y;
  });
  run.Stop();
  EXPECT_TRUE(back) << "the puck did not come back to " << puck.x << "," << puck.y;
  ASSERT_TRUE(saved) << "Ctrl+S did not save";
  const auto [left, right] = run.Render();
  EXPECT_GT(left, -60.0) << "the drums sound";
  EXPECT_GE(left - right, 20.0) << "channel 1 at " << left << " dB, channel 2 at " << right << " dB";
}

// Drums plays through Bus A; the bus's panner comes from its mixer strip
// (a double click beside the strip's pan puck), and the bus's own pan
// position decides where the drums sound.
TEST(ProgramSurroundPanner, ABusDraggedToFrontLeftRendersItsTracksInTheLeftChannel) {
  if (std::string why = ProgramPanner_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  ProgramPannerRun run;
  if (std::string why = run.Open("--surround-bus"); !why.empty()) FAIL() << why;
  // The mixer docks below the track view, Bus A's strip beside the master's.
  std::system("xdotool key alt+3");
  const bool mixer = ProgramTest_WaitForShot(run.shot, [&] {
    return ProgramScreen_Load(run.shot).Count(0x0080FF, 356, 652, 40, 40) > 0;
  });
  if (!mixer) FAIL() << "no Bus A strip with its pan control";
  std::system("xdotool mousemove 376 672 click --repeat 2 --delay 80 1");
  ProgramPannerPoint puck;
  if (!run.WaitForPuck(&puck)) FAIL() << "no panner puck for Bus A";
  if (std::string why = run.DragToFrontLeft(puck); !why.empty()) FAIL() << why;
  const bool saved = run.SoloDrumsAndSave();
  run.Stop();
  ASSERT_TRUE(saved) << "Ctrl+S did not save";
  const auto [left, right] = run.Render();
  EXPECT_GT(left, -60.0) << "the drums sound through the bus";
  EXPECT_GE(left - right, 20.0) << "channel 1 at " << left << " dB, channel 2 at " << right << " dB";
}

}  // namespace
