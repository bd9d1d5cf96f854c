// The track view in the running program on a real X display: the demo with
// a time selection from the command line, loop playback switched on through
// the Options menu, and one wheel notch over the event area. The loop lines
// are found in a row of the screen (ImageMagick) and their distances from
// the event area's left edge compared.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_TV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_TV_SANITIZED 1
#endif
#endif

namespace {

// The row of the screen read: inside the track view's event area, below the
// demo's three track rows (the rulers push them down).
constexpr int kProgramTvRow = 400;
// The loop region's lines are pure blue; the window colour white; the cursor black.
const char* const kProgramTvLoop = "0,0,255";

std::string ProgramTv_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_TV_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  return {};
}

void ProgramTv_Kill(pid_t pid) {
  int status = 0;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

// The screen's row as "r,g,b" per column, read off the display as it is now.
std::vector<std::string> ProgramTv_Row() {
  return ProgramScreen_RgbRow(ProgramScreen_Grab(0, kProgramTvRow, 4000, 1), 0);
}

struct ProgramTv_Lines {
  int left = -1;  // the event area's first column
  std::vector<int> loop;
};

// The event area starts at the first run of 40 white, grid or black (cursor)
// columns (the track list's edges and buttons are narrower, its name fields
// lie above this row); the loop lines are its blue columns.
ProgramTv_Lines ProgramTv_Find(const std::vector<std::string>& row) {
  ProgramTv_Lines found;
  // A beat grid line (a blend of the button shadow and face) between white columns counts as blank too.
  // Below the rows the event area is the grey between button face and shadow.
  const auto white = [&](size_t x) {
    return x < row.size() && (row[x] == "255,255,255" || row[x] == "170,168,164");
  };
  const auto gridLine = [&](size_t x) {
    return x > 0 && (row[x] == "195,192,185" || row[x] == "161,160,156") && white(x - 1) && white(x + 1);
  };
  const auto blank = [&](size_t x) { return x < row.size() && (white(x) || row[x] == "0,0,0" || gridLine(x)); };
  const auto blankRun = [&](size_t x) {
    for (size_t k = 0; k < 40; ++k)
      if (!blank(x + k)) return false;
    return true;
  };
  for (size_t x = 0; x < row.size(); ++x) {
    if (found.left < 0 && blankRun(x)) found.left = static_cast<int>(x);
    if (row[x] == kProgramTvLoop) found.loop.push_back(static_cast<int>(x));
  }
  return found;
}

// Waits (bounded for a loaded machine) for a row whose loop lines satisfy `ok`.
ProgramTv_Lines ProgramTv_WaitFor(bool (*ok)(const ProgramTv_Lines&, const ProgramTv_Lines&),
                                  const ProgramTv_Lines& before) {
  ProgramTv_Lines now;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    now = ProgramTv_Find(ProgramTv_Row());
    if (ok(now, before)) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return now;
}

// The zoom ladder's ticks per pixel at level n: 1, 1.5, 2, 3, 4, 6, ...
double ProgramTv_Ladder(int n) { return ((n % 2) + 2) * std::pow(2.0, n / 2) / 2; }
// The level a view of `tpp` ticks per pixel counts as (rounded to the ladder).
int ProgramTv_Level(double tpp) {
  long long c = static_cast<long long>(tpp * 2 + 0.5);
  if (c < 2) return 0;
  int level = 0;
  while (c > 3) {
    c /= 2;
    level += 2;
  }
  return c > 2 ? level + 1 : level;
}

TEST(TrackViewProgram, LoopLinesOfTheCommandLineSelectionAndOneWheelNotch) {
  if (std::string why = ProgramTv_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  // One measure of 4/4 in, two measures long: the lines stand at 1 and 3 measures.
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn"), "-TIMESELECT:98304;196608"});
  ASSERT_NE(pid, 0);
  const auto painted = [](const ProgramTv_Lines& now, const ProgramTv_Lines&) {
    return now.left >= 0 && now.loop.empty();
  };
  ProgramTv_Lines start = ProgramTv_WaitFor(painted, {});
  ASSERT_GE(start.left, 0) << "no track view on the screen";
  EXPECT_TRUE(start.loop.empty()) << "loop lines before loop playback is on";
  // The title tells that the demo (and its selection) is in.
  for (int i = 0; i < 300 && ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

  // Options, then Loop Playback (the menu's third item), through the classic menu bar.
  const auto twoLines = [](const ProgramTv_Lines& now, const ProgramTv_Lines&) { return now.loop.size() == 2; };
  ProgramTv_Lines looped;
  for (int attempt = 0; attempt < 5 && looped.loop.size() != 2; ++attempt) {
    std::system("xdotool mousemove 208 8 click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::system("xdotool mousemove 245 69 sleep 0.2 click 1");
    looped = ProgramTv_WaitFor(twoLines, {});
  }
  ASSERT_EQ(looped.loop.size(), 2u) << "loop lines after Options > Loop Playback";
  const int near1 = looped.loop[0] - looped.left, far1 = looped.loop[1] - looped.left;
  EXPECT_NEAR(far1, 3 * near1, 2) << "distances " << near1 << " and " << far1;
  ASSERT_GT(near1, 4);

  // One notch towards the user over the event area: one ladder step out.
  std::system("xdotool mousemove 600 300 sleep 0.2 click 5");
  const auto moved = [](const ProgramTv_Lines& now, const ProgramTv_Lines& before) {
    return now.loop.size() == 2 && now.loop[1] != before.loop[1];
  };
  ProgramTv_Lines zoomed = ProgramTv_WaitFor(moved, looped);
  ProgramTv_Kill(pid);
  ASSERT_EQ(zoomed.loop.size(), 2u);
  const int near2 = zoomed.loop[0] - zoomed.left, far2 = zoomed.loop[1] - zoomed.left;
  EXPECT_LT(far2, far1);
  EXPECT_NEAR(far2, 3 * near2, 2) << "distances " << near2 << " and " << far2;
  // Ticks per pixel before and after, measured on the far line (three measures).
  const double tppBefore = 3 * 98304.0 / far1, tppAfter = 3 * 98304.0 / far2;
  const double expected = ProgramTv_Ladder(ProgramTv_Level(tppBefore) + 1);
  EXPECT_NEAR(tppAfter, expected, expected * 0.02) << "from " << tppBefore << " ticks per pixel";
}

}  // namespace
