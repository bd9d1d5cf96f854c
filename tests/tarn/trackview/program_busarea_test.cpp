// The bus track area in the program on a real X display: below the demo's
// rows the Master bus has its header and its row; a double click on the
// area's splitter shows the whole row; V on the row gives the bus a volume
// envelope, drawn across it; the envelope dragged down is one step and
// Ctrl+Z takes back the drag, then the envelope. The line's right-button
// menu resets the envelope as one step. With a low-pass on the Master
// chain, the row's "FX Automation..." opens the automation chooser, whose
// choice draws the parameter's envelope on the row as one step.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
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

// The one-pole low-pass of cmt, an effect with an automatable parameter.
constexpr const char* kBaProgramLadspa = "/usr/lib/ladspa";
// The Master header's FX button; from the plug-in chooser's corner its
// tree's first row and OK; from the automation chooser's corner its OK.
constexpr int kBaProgramFxX = 195, kBaProgramFxY = 516;
constexpr int kBaProgramTreeX = 75, kBaProgramTreeY = 68, kBaProgramChooserOkX = 809, kBaProgramChooserOkY = 35;
constexpr int kBaProgramAutoOkX = 589, kBaProgramAutoOkY = 75;
// The Master row as the demo opens: its lane, a few pixels tall.
constexpr int kBaProgramThinLaneX = 300, kBaProgramThinLaneY = 505, kBaProgramThinLaneW = 900, kBaProgramThinLaneH = 14;

// The window's top-left corner on the screen.
bool BaProgram_WindowAt(const std::string& id, int* x, int* y) {
  const std::string geo = ProgramTest_Run("xdotool getwindowgeometry " + id + " 2>/dev/null");
  const size_t at = geo.find("Position: ");
  return at != std::string::npos && std::sscanf(geo.c_str() + at, "Position: %d,%d", x, y) == 2;
}

// Clicks at (x, y) from the corner of window `id`.
void BaProgram_ClickIn(const std::string& id, int x, int y) {
  int wx = 0, wy = 0;
  if (!BaProgram_WindowAt(id, &wx, &wy)) return;
  std::system(("xdotool mousemove " + std::to_string(wx + x) + " " + std::to_string(wy + y) +
               " sleep 0.2 click 1 sleep 0.2 mousemove 640 1010")
                  .c_str());
}

// A rectangle of the shot.
ProgramScreen BaProgram_Crop(const std::string& shot, int x, int y, int w, int h) {
  return ProgramScreen_Load(shot).Crop(x, y, w, h);
}


// Pixels of the crop in the button face's colour (the bus header's face).
long BaProgram_FacePixels(const ProgramScreen& crop) {
  return crop.ok() ? crop.Count(0xD4D0C8) : -1;
}

// The program on a copy of the demo with the bus area one row tall and the
// Master row given a volume envelope by V: the lane bare and with it.
struct BaProgramRun {
  tarn_test::TempDir dir;
  pid_t pid = 0;
  std::string shot = dir.file("shot.png");
  ProgramScreen bare, withEnvelope;

  ~BaProgramRun() { Stop(); }
  void Stop() {
    if (pid == 0) return;
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = 0;
  }
  ProgramScreen Lane() const {
    return BaProgram_Crop(shot, kBaProgramLaneX, kBaProgramLaneY, kBaProgramLaneW, kBaProgramLaneH);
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
    ProgramScreen header;
    // The Master header stands in the track list's column below the rows.
    const bool shown = ProgramTest_WaitForShot(shot, [&] {
      if (ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty()) return false;
      header = BaProgram_Crop(shot, kBaProgramHeaderX, kBaProgramHeaderY, kBaProgramHeaderW, kBaProgramHeaderH);
      if (!header.ok()) return false;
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
    bare = Lane();
    // V: a volume envelope across the row.
    std::system(("xdotool mousemove 900 " + std::to_string(kBaProgramRowClickY) +
                 " sleep 0.2 key v sleep 0.2 mousemove 640 1010")
                    .c_str());
    const bool drawn = ProgramTest_WaitForShot(shot, [&] {
      withEnvelope = Lane();
      return ProgramScreen_Differs(withEnvelope, bare) > kBaProgramLaneW / 2;
    });
    return drawn ? std::string() : "V drew no envelope across the Master row";
  }
  // The line pressed at y and dragged 12 pixels down; the lane after it.
  std::string DragLineDown(int y, ProgramScreen* dragged) {
    std::system(("xdotool mousemove 600 " + std::to_string(y) + " sleep 0.3 mousedown 1 sleep 0.3 mousemove 600 " +
                 std::to_string(y + 6) + " sleep 0.2 mousemove 600 " + std::to_string(y + 12) +
                 " sleep 0.3 mouseup 1 sleep 0.2 mousemove 640 1010")
                    .c_str());
    const bool moved = ProgramTest_WaitForShot(shot, [&] {
      *dragged = Lane();
      return ProgramScreen_Differs(*dragged, withEnvelope) > kBaProgramLaneW / 2 &&
             ProgramScreen_Differs(*dragged, bare) > 0;
    });
    return moved ? std::string() : "the dragged envelope did not move";
  }
};

TEST(ProgramBusArea, TheMasterRowTakesAVolumeEnvelopeWhoseDragAndInsertUndoStepByStep) {
  if (std::string why = BaProgram_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  BaProgramRun run;
  if (std::string failed = run.Start(); !failed.empty()) FAIL() << failed;
  ProgramScreen dragged;
  if (std::string failed = run.DragLineDown(kBaProgramRowClickY, &dragged); !failed.empty()) FAIL() << failed;
  // Ctrl+Z: the line back where V put it; again: no envelope.
  std::system("xdotool key ctrl+z");
  const bool back =
      ProgramTest_WaitForShot(run.shot, [&] { return ProgramScreen_Differs(run.Lane(), run.withEnvelope) == 0; });
  std::system("xdotool key ctrl+z");
  const bool gone = ProgramTest_WaitForShot(run.shot, [&] { return ProgramScreen_Differs(run.Lane(), run.bare) == 0; });
  const long undoneDiff = ProgramScreen_Differs(run.Lane(), run.withEnvelope);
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
  ProgramScreen dragged;
  if (std::string failed = run.DragLineDown(kBaProgramRowClickY, &dragged); !failed.empty()) FAIL() << failed;
  ASSERT_TRUE(run.Idle());
  std::system(("xdotool mousemove 600 " + std::to_string(kBaProgramRowClickY + 12) +
               " sleep 0.3 click 3 sleep 0.8 key r sleep 0.3 mousemove 640 1010")
                  .c_str());
  const bool reset =
      ProgramTest_WaitForShot(run.shot, [&] { return ProgramScreen_Differs(run.Lane(), run.withEnvelope) == 0; });
  const long resetDiff = ProgramScreen_Differs(run.Lane(), run.withEnvelope);
  std::system("xdotool key ctrl+z");
  const bool undone =
      ProgramTest_WaitForShot(run.shot, [&] { return ProgramScreen_Differs(run.Lane(), dragged) == 0; });
  const long undoneDiff = ProgramScreen_Differs(run.Lane(), dragged);
  run.Stop();
  EXPECT_TRUE(reset) << "Reset All did not put the line at its default (" << resetDiff << " pixels differ)";
  EXPECT_TRUE(undone) << "Ctrl+Z did not bring the dragged line back (" << undoneDiff << " pixels differ)";
}

// The Master chain given the low-pass through its FX button's chooser; the
// row's menu then offers "FX Automation..." (Insert/Remove Envelope), whose
// chooser lists the cutoff; Select All and OK draw its envelope across the
// row; Ctrl+Z takes it away and Ctrl+Shift+Z brings it back.
TEST(ProgramBusArea, TheMasterRowsFxAutomationItemChoosesAnEnvelopeAsOneStep) {
  if (std::string why = BaProgram_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  if (std::system((std::string("test -f ") + kBaProgramLadspa + "/cmt.so").c_str()) != 0)
    GTEST_SKIP() << "cmt is not installed";
  BaProgramRun run;
  ASSERT_EQ(std::system(("mkdir '" + run.dir.file("demo") + "' '" + run.dir.file("novst") + "' && '" +
                         tarn_test::BuildDir() + "/tools/tarndemo' '" + run.dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  setenv("LADSPA_PATH", kBaProgramLadspa, 1);
  setenv("VST_PATH", run.dir.file("novst").c_str(), 1);
  std::system("xdotool mousemove 640 1010");
  run.pid = ProgramTest_Start(run.dir, {"-OPEN:" + run.dir.file("demo/demo.trn")});
  unsetenv("LADSPA_PATH");
  unsetenv("VST_PATH");
  ASSERT_NE(run.pid, 0);
  const std::string frame = ProgramTest_WaitWindow("^demo\\.trn - ");
  ASSERT_FALSE(frame.empty()) << "the frame did not open the demo";
  ASSERT_TRUE(run.Idle()) << "the program did not settle";
  auto lane = [&] {
    return BaProgram_Crop(run.shot, kBaProgramThinLaneX, kBaProgramThinLaneY, kBaProgramThinLaneW, kBaProgramThinLaneH);
  };

  // The low-pass found by typing in the chooser's tree, added by Enter, OK.
  std::string chooser;
  for (int attempt = 0; attempt < 3 && chooser.empty(); ++attempt) {
    std::system(("xdotool mousemove " + std::to_string(kBaProgramFxX) + " " + std::to_string(kBaProgramFxY) +
                 " sleep 0.2 click 1 sleep 0.2 mousemove 640 1010")
                    .c_str());
    chooser = ProgramTest_WaitWindow("^Plug-In Chooser - Master$", 20);
  }
  ASSERT_FALSE(chooser.empty()) << "the FX button opened no chooser for Master";
  int cx = 0, cy = 0;
  ASSERT_TRUE(BaProgram_WindowAt(chooser, &cx, &cy));
  std::system(("xdotool windowraise " + chooser + " windowfocus " + chooser + " mousemove " +
               std::to_string(cx + kBaProgramTreeX) + " " + std::to_string(cy + kBaProgramTreeY) +
               " sleep 0.2 click 1 sleep 0.5")
                  .c_str());
  std::system("xdotool type --delay 60 Third; xdotool sleep 0.3 key Right sleep 1.5 type --delay 60 'Low Pass Filter (One'");
  std::system("xdotool sleep 0.5 key Return sleep 1");
  BaProgram_ClickIn(chooser, kBaProgramChooserOkX, kBaProgramChooserOkY);
  ASSERT_TRUE(ProgramTest_WaitWindowGone("^Plug-In Chooser - Master$")) << "OK left the plug-in chooser open";
  ASSERT_TRUE(run.Idle());
  ProgramTest_WaitForShot(run.shot, [] { return true; });
  const ProgramScreen bare = lane();

  // The row's menu: Insert/Remove Envelope (E), FX Automation... (A).
  std::string automation;
  for (int attempt = 0; attempt < 3 && automation.empty(); ++attempt) {
    std::system("xdotool mousemove 700 512 sleep 0.3 click 3");
    if (!ProgramTest_WaitForMenu()) continue;
    std::system("xdotool sleep 0.3 key e sleep 0.6 key a");
    automation = ProgramTest_WaitWindow("^FX Automation Chooser - Master$", 20);
    if (automation.empty()) std::system("xdotool key Escape sleep 0.2 key Escape");
  }
  ASSERT_FALSE(automation.empty()) << "the row's menu opened no automation chooser";
  std::system(("xdotool windowfocus " + automation + " sleep 0.3 key alt+a sleep 0.5").c_str());
  BaProgram_ClickIn(automation, kBaProgramAutoOkX, kBaProgramAutoOkY);
  ASSERT_TRUE(ProgramTest_WaitWindowGone("^FX Automation Chooser")) << "OK left the automation chooser open";
  ProgramScreen withEnvelope;
  const bool drawn = ProgramTest_WaitForShot(run.shot, [&] {
    withEnvelope = lane();
    return ProgramScreen_Differs(withEnvelope, bare) > kBaProgramThinLaneW / 2;
  });
  EXPECT_TRUE(drawn) << "no envelope across the Master row (" << ProgramScreen_Differs(lane(), bare)
                     << " pixels differ)";
  std::system(("xdotool windowfocus " + frame + " sleep 0.3 key ctrl+z").c_str());
  const bool undone = ProgramTest_WaitForShot(run.shot, [&] { return ProgramScreen_Differs(lane(), bare) == 0; });
  EXPECT_TRUE(undone) << "Ctrl+Z left the envelope (" << ProgramScreen_Differs(lane(), bare) << " pixels differ)";
  std::system(("xdotool windowfocus " + frame + " sleep 0.3 key ctrl+shift+z").c_str());
  const bool redone =
      ProgramTest_WaitForShot(run.shot, [&] { return ProgramScreen_Differs(lane(), withEnvelope) == 0; });
  EXPECT_TRUE(redone) << "Ctrl+Shift+Z did not bring the envelope back";
}

}  // namespace
