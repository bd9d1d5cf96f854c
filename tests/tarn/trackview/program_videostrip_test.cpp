// The program on the display (Xvfb in CI): a testsrc clip opened from the
// command line shows in the video strip above the track rows as
// thumbnails; the time scroll bar's zoom-in button held down zooms step
// after step until it is let go; the strip's menu removes the video (Ctrl+Z
// brings it back) and hides the strip.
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
#define PROGRAM_VS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_VS_SANITIZED 1
#endif
#endif

namespace {

// Screen places on the 1280x1024 display of a fresh run: the band the
// strip lies in (under the rulers, above the first row), the time scroll
// bar's middle row, its track and its zoom-in button.
constexpr int kVsBandTop = 60, kVsBandHeight = 110;
constexpr int kVsBarY = 552;
constexpr int kVsTrackLeft = 280, kVsTrackRight = 1200;
constexpr int kVsZoomInX = 1230;

std::string ProgramVs_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_VS_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v ffmpeg >/dev/null 2>&1") != 0)
    return "xdotool, ImageMagick or ffmpeg is not installed";
  return {};
}

// testsrc's yellow bar in the strip's band: the thumbnails' pixels, within
// 15% of pure yellow (the root of the channels' mean squared difference, as
// ImageMagick's -fuzz measures it): scaling blends the bar's edges.
long ProgramVs_YellowPixels(const std::string& shot) {
  const ProgramScreen screen = ProgramScreen_Load(shot);
  if (!screen.ok()) return -1;
  constexpr double kFuzz = 0.15 * 255;
  return screen.CountWhere(
      [](uint32_t c) {
        const double r = 255.0 - (c >> 16 & 0xFF), g = 255.0 - (c >> 8 & 0xFF), b = c & 0xFF;
        return (r * r + g * g + b * b) / 3 <= kFuzz * kFuzz;
      },
      0, kVsBandTop, 1280, kVsBandHeight);
}

// The thumb's width on the time bar: the track is a checker of white and
// face colour, the thumb has no white inside.
long ProgramVs_ThumbWidth(const std::string& shot) {
  const int width = kVsTrackRight - kVsTrackLeft;
  const ProgramScreen screen = ProgramScreen_Load(shot);
  if (!screen.ok()) return -1;
  return width - 2 * screen.Count(0xFFFFFF, kVsTrackLeft, kVsBarY, width, 1);
}

struct ProgramVsKill {
  pid_t pid;
  ~ProgramVsKill() {
    if (pid == 0) return;
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
};

TEST(ProgramVideoStrip, TheClipShowsAsThumbnailsTheZoomButtonRepeatsAndTheMenuRemovesAndHides) {
  if (std::string why = ProgramVs_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string clip = dir.file("clip.avi");
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=44100 -t 4 -c:v mpeg4 -q:v 2 -c:a pcm_s16le '" +
                         clip + "' 2>/dev/null")
                            .c_str()),
            0);
  std::system("xdotool mousemove 640 1010");
  const pid_t pid = ProgramTest_Start(dir, {clip});
  ASSERT_NE(pid, 0);
  ProgramVsKill programKill{pid};
  const std::string shot = dir.file("shot.png");

  // The thumbnails arrive from the cache's worker.
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramVs_YellowPixels(shot) > 100; }))
      << "the video strip showed no thumbnails";
  long full = -1;
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return (full = ProgramVs_ThumbWidth(shot)) > 600; }))
      << "the time bar's thumb did not span the whole project";

  // Held for a second and a half, the zoom-in button steps every 75 ms: the
  // thumb shrinks by far more than one step's 1/sqrt(2).
  std::system(("xdotool mousemove " + std::to_string(kVsZoomInX) + " " + std::to_string(kVsBarY) +
               " sleep 0.3 mousedown 1 sleep 1.5 mouseup 1 sleep 0.3 mousemove 640 1010")
                  .c_str());
  long held = -1;
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] {
    held = ProgramVs_ThumbWidth(shot);
    return held > 0 && held < full / 8;
  })) << "thumb " << held << " of " << full << ": the held button did not repeat";
  // Let go, it stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(ProgramTest_Shot(shot));
  EXPECT_EQ(ProgramVs_ThumbWidth(shot), held) << "the zoom went on after the release";

  // The strip's menu: "&Remove Video" takes the video; Ctrl+Z brings it back.
  const std::string onStrip = "mousemove 40 0 mousemove 330 " + std::to_string(kVsBandTop + 40);
  std::system(("xdotool " + onStrip + " sleep 0.3 click 3 sleep 0.8 key r sleep 0.3 mousemove 640 1010").c_str());
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramVs_YellowPixels(shot) == 0; }))
      << "Remove Video left the strip's thumbnails";
  std::system("xdotool key ctrl+z");
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramVs_YellowPixels(shot) > 100; }))
      << "Ctrl+Z did not bring the video back";
  // "&Hide Video Track" hides the strip.
  std::system(("xdotool " + onStrip + " sleep 0.3 click 3 sleep 0.8 key h sleep 0.3 mousemove 640 1010").c_str());
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramVs_YellowPixels(shot) == 0; }))
      << "Hide Video Track left the strip";
}

}  // namespace
