// The Groove Pool in the running program on a real X display, with the
// demo: Ctrl+Alt+2 (View > Groove Pool) docks it below the track view with
// an empty list; New twice names the grooves "New Groove" and "New Groove
// (1)", the editor below shows the second one's four beats with the time
// past its end hatched; a click in its area and M add a point to it; saved,
// the project holds both grooves, the second with the point more.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/files/file.h"
#include "project/chunkstream.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "project/projfile.h"
#include "support/test_env.h"
#include "tests/tarn/docked/saved_grooves.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_GP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_GP_SANITIZED 1
#endif
#endif

namespace {

// The toolbar's New button, where the pool docks below the track view, and
// a row through the track view's Drums event.
constexpr int kGpNewX = 52, kGpNewY = 607;
constexpr int kGpMainDrumsY = 120;
// The list's first two rows.
constexpr int kGpFirstRowY = 632, kGpSecondRowY = 647;
constexpr uint32_t kGpDrumsWave = 0x4080D0;  // 64,128,208
// A row through the Groove Editor's area, between its two marker bars.
constexpr int kGpEditorAreaY = 940;

void ProgramGp_Xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
void ProgramGp_Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// How many pixels of a row of the shot, between two columns, have a colour.
int ProgramGp_CountInRow(const std::string& shot, int y, int from, int to, uint32_t rgb) {
  return static_cast<int>(ProgramScreen_Load(shot).Count(rgb, from, y, to - from, 1));
}

TEST(ProgramGroovePool, CtrlAltTwoShowsThePoolAndNewGroovesTakeFreeNames) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_GP_SANITIZED
  GTEST_SKIP() << "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdotool or ImageMagick is not installed";
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_TRUE(ProgramTest_SavedGrooves(dir.winPath("demo/demo.trn")).empty());
  ProgramGp_Xdo("mousemove 640 1010");
  struct ProgramGpProcess {
    pid_t pid;
    ~ProgramGpProcess() {
      if (pid <= 0) return;
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } program{ProgramTest_Start(dir, {"-OPEN:" + project})};
  ASSERT_NE(program.pid, 0);
  const std::string shot = dir.file("shot.png");
  ASSERT_TRUE(ProgramTest_WaitForShot(
      shot, [&] { return ProgramGp_CountInRow(shot, kGpMainDrumsY, 260, 1260, kGpDrumsWave) > 20; }))
      << "the frame did not show the demo";
  // The pool docks with its white, empty list.
  auto emptyList = [&] { return ProgramGp_CountInRow(shot, kGpFirstRowY, 30, 1200, 0xFFFFFF) > 1100; };
  bool docked = false;
  for (int attempt = 0; attempt < 4 && !docked; ++attempt) {
    ProgramGp_Xdo("key ctrl+alt+2");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!docked && std::chrono::steady_clock::now() < until) {
      docked = ProgramTest_Shot(shot) && emptyList();
      if (!docked) ProgramGp_Pause(200);
    }
  }
  ASSERT_TRUE(docked) << "no Groove Pool docked";
  // New, its name edit accepted unchanged, twice; the first click may only
  // make the pool the active view.
  auto rowsWritten = [&](int y) { return ProgramGp_CountInRow(shot, y, 20, 200, 0xFFFFFF) < 170; };
  bool two = false;
  for (int attempt = 0; attempt < 3 && !two; ++attempt) {
    ProgramGp_Xdo("mousemove " + std::to_string(kGpNewX) + " " + std::to_string(kGpNewY) + " click 1");
    ProgramGp_Pause(700);
    ProgramGp_Xdo("key Return");
    ProgramGp_Pause(500);
    two = ProgramTest_Shot(shot) && rowsWritten(kGpSecondRowY);
  }
  ASSERT_TRUE(two) << "no second groove listed";
  // The editor's view below shows the new groove: four beats of open area
  // over the width, the time past its end hatched.
  EXPECT_GT(ProgramGp_CountInRow(shot, kGpEditorAreaY, 30, 1240, 0xFFFFFF), 1000);
  EXPECT_LT(ProgramGp_CountInRow(shot, kGpEditorAreaY, 1258, 1270, 0xFFFFFF), 4) << "no hatch past the end";
  // A click in its area between two points puts the cursor there; M adds a
  // point at it. The project is saved from the main view.
  ProgramGp_Xdo("mousemove 480 " + std::to_string(kGpEditorAreaY) + " click 1");
  ProgramGp_Pause(500);
  ProgramGp_Xdo("key m");
  ProgramGp_Pause(500);
  ProgramGp_Xdo("mousemove 640 " + std::to_string(kGpMainDrumsY) + " click 1");
  ProgramGp_Pause(500);
  const long saved = ProgramTest_ModifiedAt(project);
  ProgramGp_Pause(1100);  // a save in the same second would not show in the time
  ProgramGp_Xdo("key ctrl+s");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramTest_ModifiedAt(project) == saved && std::chrono::steady_clock::now() < limit) ProgramGp_Pause(100);
  ProgramGp_Pause(300);
  ASSERT_NE(ProgramTest_ModifiedAt(project), saved) << "the project was not saved";
  std::vector<LONG> points;
  const std::vector<std::u16string> grooves = ProgramTest_SavedGrooves(dir.winPath("demo/demo.trn"), &points);
  EXPECT_EQ(grooves, (std::vector<std::u16string>{u"New Groove", u"New Groove (1)"}));
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1], points[0] + 1) << "M added no point to the shown groove";
}

}  // namespace
