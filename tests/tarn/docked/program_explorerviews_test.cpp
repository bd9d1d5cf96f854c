// A musician asks the docked Explorer for the regions of a loop, on a real X
// display: in the Explorer's Views menu "Summary View" is taken off and put
// back; the region list then stands below the file list, its header and the
// selected loop's regions (from the WAV file's cue points) drawn, and the
// summary strip above it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_EXPVIEWS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_EXPVIEWS_SANITIZED 1
#endif
#endif

namespace {

std::string ProgramExpViews_Pixel(const std::string& shot, int x, int y) {
  return ProgramScreen_PixelOf(shot, x, y);
}


// The darkest red level in a rectangle of a shot, 0..255: text drawn in it is dark.
int ProgramExpViews_Darkest(const std::string& shot, int x, int y, int w, int h) {
  return ProgramScreen_DarkestRed(ProgramScreen_Load(shot), x, y, w, h);
}

// Clicks at a point until a shot shows `done`, a few times with a bounded
// wait each: a click landing while the Explorer is still busy is lost.
template <class Done>
bool ProgramExpViews_ClickUntil(const std::string& shot, int x, int y, Done done) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1").c_str());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < limit) {
      if (ProgramTest_Shot(shot) && done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  return false;
}

std::string ProgramExpViews_Narrow(const std::u16string& w) { return std::string(w.begin(), w.end()); }

TEST(ProgramExplorerViews, SummaryViewShowsTheRegionListOfTheSelectedLoop) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_EXPVIEWS_SANITIZED
  GTEST_SKIP() << "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdotool or python3 is not installed";
  tarn_test::TempDir dir;
  std::filesystem::create_directories(dir.file("Loops"));
  // A loop made elsewhere with two regions and a plain marker in its cue points.
  ASSERT_EQ(std::system((tarn_test::PythonCommand() + " '" + tarn_test::DataDir() + "/media/make_region_wav.py' '" +
                         dir.file("Loops/tone.wav") + "'")
                            .c_str()),
            0);
  std::filesystem::create_directories(dir.file("share/Halvern"));
  {
    std::ofstream favorites(dir.file("share/Halvern/ExplorerFavorites.txt"), std::ios::binary);
    favorites << "\xEF\xBB\xBF*" << ProgramExpViews_Narrow(dir.winPath("Loops")) << "*\tLoops\r\n";
  }
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const std::string keptData = oldData ? oldData : "";
  setenv("XDG_DATA_HOME", dir.file("share").c_str(), 1);
  pid_t pid = ProgramTest_Start(dir);
  if (oldData) setenv("XDG_DATA_HOME", keptData.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  ASSERT_NE(pid, 0);
  struct ProgramExpViewsStop {
    pid_t pid;
    ~ProgramExpViewsStop() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } stop{pid};
  const std::string shot = dir.file("shot.png");
  // The Explorer docks below the track view; its tree's white face shows.
  constexpr int kTreeX = 100, kTreeY = 760;
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpViews_Pixel(shot, kTreeX, kTreeY) == "212,208,200"; }))
      << "the frame did not paint its track list";
  std::system("xdotool key alt+1");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpViews_Pixel(shot, kTreeX, kTreeY) == "255,255,255"; }))
      << "no Explorer docked under the track view";
  // My Favorites, its Loops folder, the loop in the file list.
  constexpr int kFavoritesY = 669, kLoopsY = 686, kFileX = 243, kFileY = 635;
  const std::string selected = "10,36,106";
  ASSERT_TRUE(ProgramExpViews_ClickUntil(shot, 90, kFavoritesY,
                                        [&] { return ProgramExpViews_Pixel(shot, 58, kFavoritesY - 6) == selected; }))
      << "My Favorites was not selected";
  std::system("xdotool key Right");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpViews_Darkest(shot, 80, kLoopsY - 5, 30, 10) < 64; }))
      << "the favourite folder did not show in the tree";
  ASSERT_TRUE(ProgramExpViews_ClickUntil(shot, 92, kLoopsY,
                                        [&] { return ProgramExpViews_Pixel(shot, 77, kLoopsY - 6) == selected; }))
      << "the clicked folder was not selected";
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpViews_Darkest(shot, kFileX - 28, kFileY - 6, 60, 12) < 64; }))
      << "the folder's WAV did not show in the file list";
  ASSERT_TRUE(ProgramExpViews_ClickUntil(shot, kFileX, kFileY,
                                        [&] { return ProgramExpViews_Pixel(shot, kFileX, kFileY - 6) == selected; }))
      << "the loop was not selected";
  // Where the region list's header will stand the file list is white, and
  // the one-line summary sits at the Explorer's foot.
  constexpr int kHeaderX = 262, kHeaderY = 764, kRowY = 780, kStripFootY = 988, kStripTopY = 735;
  EXPECT_EQ(ProgramExpViews_Pixel(shot, kHeaderX, kHeaderY), "255,255,255");
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpViews_Darkest(shot, 204, kStripFootY - 6, 200, 12) < 64; }))
      << "no summary at the Explorer's foot";

  // The Views button's menu: Summary View off, then on again.
  constexpr int kViewsX = 1252, kViewsY = 610, kMenuX = 1145, kMenuY = 672;
  auto summaryView = [&] {
    if (!ProgramExpViews_ClickUntil(shot, kViewsX, kViewsY,
                                    [&] { return ProgramExpViews_Pixel(shot, kMenuX, kMenuY) == "212,208,200"; }))
      return false;
    std::system("xdotool key s");
    return ProgramTest_WaitForShot(shot, [&] { return ProgramExpViews_Pixel(shot, kMenuX, kMenuY) == "255,255,255"; });
  };
  ASSERT_TRUE(summaryView()) << "the Views menu did not open or close";
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpViews_Darkest(shot, 204, kStripFootY - 6, 200, 12) > 200; }))
      << "the summary stayed after Summary View was taken off";
  ASSERT_TRUE(summaryView()) << "the Views menu did not open or close the second time";
  // The region list below the splitter: its grey header with "Region"
  // written on it, the loop's row, the summary strip above.
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpViews_Pixel(shot, kHeaderX, kHeaderY) == "212,208,200"; }))
      << "no region list header after Summary View";
  EXPECT_LT(ProgramExpViews_Darkest(shot, 208, kHeaderY - 5, 40, 10), 64) << "the header has no title";
  EXPECT_LT(ProgramExpViews_Darkest(shot, 206, kRowY - 5, 70, 10), 64) << "the region list has no row";
  EXPECT_LT(ProgramExpViews_Darkest(shot, 204, kStripTopY - 6, 200, 12), 64) << "no summary above the region list";
  EXPECT_GT(ProgramExpViews_Darkest(shot, 204, kStripFootY - 6, 200, 12), 200) << "the summary stayed at the foot";
  // The loop's two regions are its rows: "intro" short, "<unnamed region>"
  // long, each with its times at the right; its plain marker is no row.
  constexpr int kRowStep = 15, kTimesX = 1052;
  EXPECT_LT(ProgramExpViews_Darkest(shot, 206, kRowY - 5, 25, 10), 64) << "no first region";
  EXPECT_GT(ProgramExpViews_Darkest(shot, 250, kRowY - 5, 45, 10), 200) << "the first row is not \"intro\"";
  EXPECT_LT(ProgramExpViews_Darkest(shot, 250, kRowY + kRowStep - 5, 45, 10), 64) << "no unnamed second region";
  EXPECT_LT(ProgramExpViews_Darkest(shot, kTimesX, kRowY - 5, 60, 10), 64) << "the first region has no start";
  EXPECT_LT(ProgramExpViews_Darkest(shot, kTimesX, kRowY + kRowStep - 5, 60, 10), 64) << "the second has no start";
  EXPECT_GT(ProgramExpViews_Darkest(shot, 206, kRowY + 2 * kRowStep - 5, 1000, 10), 200) << "a third row is listed";
}

}  // namespace
