// The rows of the running program on a real X display, with a copy of the
// demo: the Drums loop's body cut by its loop notches along the top and
// bottom outlines, white with its waveform in the track's base colour; the
// four Bell one-shots and the Chords clip drawn with content inside their
// white bodies.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_EP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_EP_SANITIZED 1
#endif
#endif

namespace {

// Screen rows through the demo's three tracks and the colours that matter.
constexpr int kEpDrumsY = 130, kEpBellY = 176, kEpChordsY = 222;
const char* const kEpRowColour = "212,208,200";
const char* const kEpWhite = "255,255,255";
const char* const kEpDrumsWave = "64,128,208";
// The area starts a few pixels right of the track list.
constexpr int kEpSearchFrom = 240;

std::string ProgramEp_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_EP_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  return {};
}

// A rectangle of the shot as "r,g,b" per pixel, row by row.
std::vector<std::vector<std::string>> ProgramEp_Pixels(const std::string& shot, int x, int y, int w, int h) {
  std::vector<std::vector<std::string>> rows(static_cast<size_t>(h), std::vector<std::string>(static_cast<size_t>(w)));
  // Pixels past the screen's edge stay empty.
  const ProgramScreen crop = ProgramScreen_Load(shot).Crop(x, y, w, h);
  for (int py = 0; py < crop.height && py < h; ++py)
    for (int px = 0; px < crop.width && px < w; ++px) {
      const uint32_t c = crop.At(px, py);
      rows[static_cast<size_t>(py)][static_cast<size_t>(px)] =
          ProgramScreen_Rgb(c);
    }
  return rows;
}

// Runs of at least 3 columns that are not the row colour.
std::vector<std::pair<int, int>> ProgramEp_Runs(const std::vector<std::string>& row) {
  std::vector<std::pair<int, int>> runs;
  int start = -1;
  for (int x = 0; x <= static_cast<int>(row.size()); ++x) {
    const bool body = x < static_cast<int>(row.size()) && row[static_cast<size_t>(x)] != kEpRowColour;
    if (body && start < 0) start = x;
    if (!body && start >= 0) {
      if (x - start >= 3) runs.emplace_back(start, x);
      start = -1;
    }
  }
  return runs;
}

TEST(ProgramEventPaint, RowsShowTheirBodiesNotchesAndWaveforms) {
  if (std::string why = ProgramEp_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::system("xdotool mousemove 640 1010 >/dev/null 2>&1");
  struct ProgramEpProcess {
    pid_t pid;
    ~ProgramEpProcess() {
      if (pid <= 0) return;
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } program{ProgramTest_Start(dir, {"-OPEN:" + project})};
  ASSERT_NE(program.pid, 0);
  const std::string shot = dir.file("shot.png");
  const int width = 1280 - kEpSearchFrom;

  // Waits (bounded for a loaded machine, where the first paint after start
  // can take well over half a minute) for the Drums waveform.
  std::vector<std::vector<std::string>> area;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  bool drawn = false;
  while (!drawn && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!ProgramTest_Shot(shot)) continue;
    area = ProgramEp_Pixels(shot, kEpSearchFrom, kEpDrumsY - 30, width, 60);
    for (const auto& row : area)
      for (const std::string& px : row) drawn = drawn || px == kEpDrumsWave;
  }
  ASSERT_TRUE(drawn) << "the Drums waveform never showed";

  // The Drums body: white inside, its waveform in the base colour.
  const std::vector<std::string>& middle = area[30];
  const auto drums = ProgramEp_Runs(middle);
  ASSERT_FALSE(drums.empty());
  const int dl = drums[0].first, dr = drums[0].second;
  int white = 0, wave = 0;
  for (const auto& row : area)
    for (int x = dl; x < dr; ++x) {
      white += row[static_cast<size_t>(x)] == kEpWhite;
      wave += row[static_cast<size_t>(x)] == kEpDrumsWave;
    }
  EXPECT_GT(white, 0);
  EXPECT_GT(wave, 0);

  // Loop notches cut the body's edges: on the row of the bottom edge they
  // leave runs of exactly 7 row-coloured columns, evenly spaced, between
  // body pixels. The row with the most of them is that edge.
  std::vector<int> notches;
  for (const auto& row : area) {
    std::vector<int> found;
    for (int x = dl + 1; x < dr - 1; ++x) {
      int n = 0;
      while (x + n < dr && row[static_cast<size_t>(x + n)] == kEpRowColour) ++n;
      if (n == 7 && row[static_cast<size_t>(x - 1)] != kEpRowColour) found.push_back(x + 3);
      x += n;
    }
    if (found.size() > notches.size()) notches = found;
  }
  // A line drawn over the rows (the cursor, a marker) may hide one; the
  // others lie whole repeats apart.
  ASSERT_GE(notches.size(), 3u) << "the Drums loop shows no notches";
  int spacing = notches[1] - notches[0];
  for (size_t i = 2; i < notches.size(); ++i) spacing = std::min(spacing, notches[i] - notches[i - 1]);
  ASSERT_GE(spacing, 6);
  for (size_t i = 1; i < notches.size(); ++i) {
    const int gap = notches[i] - notches[i - 1];
    const int repeats = (gap + spacing / 2) / spacing;
    EXPECT_NEAR(gap, repeats * spacing, repeats) << "notch " << i;
  }

  // Bell and Chords: white bodies with something drawn inside.
  for (const int y : {kEpBellY, kEpChordsY}) {
    const auto rows = ProgramEp_Pixels(shot, kEpSearchFrom, y - 14, width, 28);
    const auto runs = ProgramEp_Runs(rows[14]);
    ASSERT_FALSE(runs.empty()) << y;
    if (y == kEpBellY) {
      EXPECT_EQ(runs.size(), 4u);
    }
    for (const auto& run : runs) {
      int body = 0, ink = 0;
      for (const auto& row : rows)
        for (int x = run.first + 2; x < run.second - 2; ++x) {
          const std::string& px = row[static_cast<size_t>(x)];
          body += px == kEpWhite;
          ink += px != kEpWhite && px != kEpRowColour;
        }
      EXPECT_GT(body, 0) << y << " at " << run.first;
      EXPECT_GT(ink, 0) << y << " at " << run.first;
    }
  }
}

}  // namespace
