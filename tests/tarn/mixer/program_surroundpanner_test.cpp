// The surround panner in the program on a real X display: a double click on
// the Drums header's pan control of a 5.1 copy of the demo docks the panner
// on that track; its puck dragged to the front-left corner is saved with the
// project, whose render then sounds in the left channel only (sox), and
// Ctrl+Z puts the puck back.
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
#define PROGRAM_PANNER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_PANNER_SANITIZED 1
#endif
#endif

namespace {

// The panner's puck (the pan control's picture the panner hands it).
constexpr const char* kPannerPuck = "#E05010";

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
  const std::string pixels = ProgramTest_Run("convert " + shot + " -crop 1280x" + std::to_string(1024 - top) + "+0+" +
                                             std::to_string(top) + " +repage txt:- 2>/dev/null | grep -m1 '" +
                                             kPannerPuck + "'");
  ProgramPannerPoint p;
  const size_t comma = pixels.find(',');
  const size_t colon = pixels.find(':');
  if (comma == std::string::npos || colon == std::string::npos || colon < comma) return p;
  p.x = std::atoi(pixels.substr(0, comma).c_str());
  p.y = top + std::atoi(pixels.substr(comma + 1, colon - comma - 1).c_str());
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

TEST(ProgramSurroundPanner, ATrackDraggedToFrontLeftRendersInTheLeftChannel) {
  if (std::string why = ProgramPanner_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' --surround >/dev/null 2>&1")
                            .c_str()),
            0);
  const pid_t pid = ProgramTest_Start(dir, {project});
  ASSERT_GT(pid, 0);
  auto stop = [&] {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  };
  const auto opened = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool titled = false;
  while (!titled && std::chrono::steady_clock::now() < opened) {
    titled = !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty();
    if (!titled) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!titled || !ProgramTest_WaitForIdle(pid, std::chrono::seconds(60))) {
    stop();
    FAIL() << "the frame did not open the demo";
  }
  // A double click beside the puck of the Drums header's pan control (one
  // it does not use) docks the panner on the track.
  const std::string shot = dir.file("shot.png");
  std::system("xdotool mousemove 209 124 click --repeat 2 --delay 80 1");
  ProgramPannerPoint puck;
  const bool shown = ProgramTest_WaitForShot(shot, [&] {
    puck = ProgramPanner_FindPuck(shot, 560);
    return puck.x >= 0;
  });
  if (!shown) {
    stop();
    FAIL() << "no panner puck below the track view";
  }
  // The puck dragged far up and left stops in the front-left corner.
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
  if (!cornered) {
    stop();
    FAIL() << "the puck stayed at " << moved.x << "," << moved.y << " (was " << puck.x << "," << puck.y << ")";
  }
  // Drums alone (its Solo button), then saved.
  std::system("xdotool mousemove 169 116 click 1");
  const long before = ProgramTest_ModifiedAt(project);
  std::system("sleep 0.3; xdotool key ctrl+s");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Ctrl+Z (after the solo's own step) takes the puck back to the middle.
  std::system("xdotool key ctrl+z sleep 0.3 key ctrl+z");
  const bool back = ProgramTest_WaitForShot(shot, [&] {
    const ProgramPannerPoint p = ProgramPanner_FindPuck(shot, 560);
    return p.x == puck.x && p.y == puck.y;
  });
  stop();
  EXPECT_TRUE(back) << "the puck did not come back to " << puck.x << "," << puck.y;
  ASSERT_NE(ProgramTest_ModifiedAt(project), before) << "Ctrl+S did not save";
  const std::string wav = dir.file("front-left.wav");
  ASSERT_EQ(std::system(("'" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + wav +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const double left = ProgramPanner_ChannelRms(wav, 1), right = ProgramPanner_ChannelRms(wav, 2);
  EXPECT_GT(left, -60.0) << "the drums sound";
  EXPECT_GE(left - right, 20.0) << "channel 1 at " << left << " dB, channel 2 at " << right << " dB";
}

}  // namespace
