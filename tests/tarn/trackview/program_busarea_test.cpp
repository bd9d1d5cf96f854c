// The bus track area in the program on a real X display: below the demo's
// rows the Master bus has its header and its row; a double click on the
// area's splitter shows the whole row; V on the row gives the bus a volume
// envelope, drawn across it; the envelope dragged down is one step and
// Ctrl+Z takes back the drag, then the envelope. The line's right-button
// menu resets the envelope as one step.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_BUSAREA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_BUSAREA_SANITIZED 1
#endif
#endif

namespace {

// Screen places on the 1280x1024 display: the area's splitter under the
// demo's rows, the Master header's name, and the row's lane once the
// splitter's double click has made the area one row tall (above the time
// scroll bar along the view's bottom).
constexpr int kBaProgramSplitterX = 700, kBaProgramSplitterY = 502;
constexpr int kBaProgramHeaderX = 4, kBaProgramHeaderY = 506, kBaProgramHeaderW = 240, kBaProgramHeaderH = 20;
constexpr int kBaProgramLaneX = 300, kBaProgramLaneY = 484, kBaProgramLaneW = 900, kBaProgramLaneH = 42;
constexpr int kBaProgramRowClickY = 504;

std::string BaProgram_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_BUSAREA_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v compare >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  return {};
}

bool BaProgram_Crop(const std::string& shot, const std::string& out, int x, int y, int w, int h) {
  return std::system(("convert " + shot + " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                      std::to_string(x) + "+" + std::to_string(y) + " +repage png24:" + out + " 2>/dev/null")
                         .c_str()) == 0;
}

// Pixels that differ between two crops; -1 when they could not be compared.
long BaProgram_Differs(const std::string& a, const std::string& b) {
  const std::string out = ProgramTest_Run("compare -metric AE " + a + " " + b + " null: 2>&1");
  if (out.empty() || out[0] < '0' || out[0] > '9') return -1;
  return std::atol(out.c_str());
}

// Pixels of the crop in the button face's colour (the bus header's face).
long BaProgram_FacePixels(const std::string& crop) {
  const std::string out =
      ProgramTest_Run("convert " + crop + " -fill black +opaque 'srgb(212,208,200)' -fill white -opaque "
                      "'srgb(212,208,200)' -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null");
  return out.empty() ? -1 : std::atol(out.c_str());
}

// The program on a copy of the demo with the bus area one row tall and the
// Master row given a volume envelope by V: the lane bare and with it.
struct BaProgramRun {
  tarn_test::TempDir dir;
  pid_t pid = 0;
  std::string shot = dir.file("shot.png");
  std::string bare, withEnvelope;

  ~BaProgramRun() { Stop(); }
  void Stop() {
    if (pid == 0) return;
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = 0;
  }
  std::string Lane(const std::string& name) {
    const std::string out = dir.file(name + ".png");
    BaProgram_Crop(shot, out, kBaProgramLaneX, kBaProgramLaneY, kBaProgramLaneW, kBaProgramLaneH);
    return out;
  }
  bool Idle() { return ProgramTest_WaitForIdle(pid, std::chrono::seconds(30)); }
  // Empty when the envelope stands on the row; else what went wrong.
  std::string Start() {
    const std::string project = dir.file("demo/demo.trn");
    if (std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                     dir.file("demo") + "' >/dev/null 2>&1")
                        .c_str()) != 0)
      return "no demo";
    std::system("xdotool mousemove 640 1010");
    pid = ProgramTest_Start(dir, {"-OPEN:" + project});
    if (pid == 0) return "the program did not start";
    const std::string header = dir.file("header.png");
    // The Master header stands in the track list's column below the rows.
    const bool shown = ProgramTest_WaitForShot(shot, [&] {
      if (ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty()) return false;
      if (!BaProgram_Crop(shot, header, kBaProgramHeaderX, kBaProgramHeaderY, kBaProgramHeaderW, kBaProgramHeaderH))
        return false;
      // A button face with the name and buttons on it (the track list's empty
      // space below the rows is a bare face).
      const long face = BaProgram_FacePixels(header), all = kBaProgramHeaderW * kBaProgramHeaderH;
      return face > all / 2 && all - face > 100;
    });
    if (!shown) return "no bus header below the rows (face pixels " + std::to_string(BaProgram_FacePixels(header)) + ")";
    if (!Idle()) return "the program did not settle";
    // The splitter's double click: the area one row tall. The row is then
    // clicked (the cursor moves there) and the lane taken as it is.
    std::system(("xdotool mousemove " + std::to_string(kBaProgramSplitterX) + " " +
                 std::to_string(kBaProgramSplitterY) + " sleep 0.3 click --repeat 2 --delay 80 1 sleep 0.5 mousemove 900 " +
                 std::to_string(kBaProgramRowClickY) + " sleep 0.3 click 1 sleep 0.3 mousemove 640 1010")
                    .c_str());
    if (!Idle()) return "the program did not settle";
    ProgramTest_WaitForShot(shot, [] { return true; });
    bare = Lane("bare");
    // V: a volume envelope across the row.
    std::system(("xdotool mousemove 900 " + std::to_string(kBaProgramRowClickY) +
                 " sleep 0.2 key v sleep 0.2 mousemove 640 1010")
                    .c_str());
    const bool drawn = ProgramTest_WaitForShot(shot, [&] {
      withEnvelope = Lane("envelope");
      return BaProgram_Differs(withEnvelope, bare) > kBaProgramLaneW / 2;
    });
    return drawn ? std::string() : "V drew no envelope across the Master row";
  }
  // The line pressed at y and dragged 12 pixels down; the lane after it.
  std::string DragLineDown(int y, std::string* dragged) {
    std::system(("xdotool mousemove 600 " + std::to_string(y) + " sleep 0.3 mousedown 1 sleep 0.3 mousemove 600 " +
                 std::to_string(y + 6) + " sleep 0.2 mousemove 600 " + std::to_string(y + 12) +
                 " sleep 0.3 mouseup 1 sleep 0.2 mousemove 640 1010")
                    .c_str());
    const bool moved = ProgramTest_WaitForShot(shot, [&] {
      *dragged = Lane("dragged");
      return BaProgram_Differs(*dragged, withEnvelope) > kBaProgramLaneW / 2 && BaProgram_Differs(*dragged, bare) > 0;
    });
    return moved ? std::string() : "the dragged envelope did not move";
  }
};

TEST(ProgramBusArea, TheMasterRowTakesAVolumeEnvelopeWhoseDragAndInsertUndoStepByStep) {
  if (std::string why = BaProgram_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  BaProgramRun run;
  if (std::string failed = run.Start(); !failed.empty()) FAIL() << failed;
  std::string dragged;
  if (std::string failed = run.DragLineDown(kBaProgramRowClickY, &dragged); !failed.empty()) FAIL() << failed;
  // Ctrl+Z: the line back where V put it; again: no envelope.
  std::system("xdotool key ctrl+z");
  const bool back = ProgramTest_WaitForShot(run.shot, [&] { return BaProgram_Differs(run.Lane("undone"), run.withEnvelope) == 0; });
  std::system("xdotool key ctrl+z");
  const bool gone = ProgramTest_WaitForShot(run.shot, [&] { return BaProgram_Differs(run.Lane("gone"), run.bare) == 0; });
  const long undoneDiff = BaProgram_Differs(run.Lane("undone"), run.withEnvelope);
  run.Stop();
  EXPECT_TRUE(back) << "the first Ctrl+Z did not put the line back (" << undoneDiff << " pixels differ)";
  EXPECT_TRUE(gone) << "the second Ctrl+Z did not take the envelope away";
}

// A right click on the dragged line opens the line's menu; "Reset All" (R)
// puts the line back at its default level, and Ctrl+Z brings the drag back.
TEST(ProgramBusArea, TheEnvelopeLineMenusResetAllIsOneUndoableStep) {
  if (std::string why = BaProgram_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  BaProgramRun run;
  if (std::string failed = run.Start(); !failed.empty()) FAIL() << failed;
  std::string dragged;
  if (std::string failed = run.DragLineDown(kBaProgramRowClickY, &dragged); !failed.empty()) FAIL() << failed;
  ASSERT_TRUE(run.Idle());
  std::system(("xdotool mousemove 600 " + std::to_string(kBaProgramRowClickY + 12) +
               " sleep 0.3 click 3 sleep 0.8 key r sleep 0.3 mousemove 640 1010")
                  .c_str());
  const bool reset = ProgramTest_WaitForShot(run.shot, [&] { return BaProgram_Differs(run.Lane("reset"), run.withEnvelope) == 0; });
  const long resetDiff = BaProgram_Differs(run.Lane("reset"), run.withEnvelope);
  std::system("xdotool key ctrl+z");
  const bool undone = ProgramTest_WaitForShot(run.shot, [&] { return BaProgram_Differs(run.Lane("undone"), dragged) == 0; });
  const long undoneDiff = BaProgram_Differs(run.Lane("undone"), dragged);
  run.Stop();
  EXPECT_TRUE(reset) << "Reset All did not put the line at its default (" << resetDiff << " pixels differ)";
  EXPECT_TRUE(undone) << "Ctrl+Z did not bring the dragged line back (" << undoneDiff << " pixels differ)";
}

}  // namespace
