// Plug-ins dragged from the plug-in manager onto the mixer in the program on
// a real X display: the one-pole low-pass (cmt) dropped on the mixer's empty
// space makes a new FX bus strip, which nothing feeds, so the saved
// project's render nulls against the demo's; dropped on the main strip it
// joins the main bus's chain, and the saved project's render loses its high
// band until Ctrl+Z takes the plug-in off again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_MIXERDROP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_MIXERDROP_SANITIZED 1
#endif
#endif

namespace {

constexpr const char* kProgMdLadspa = "/usr/lib/ladspa";
constexpr const char* kProgMdFace = "212,208,200";
constexpr const char* kProgMdWorkspace = "128,128,128";
constexpr const char* kProgMdWhite = "255,255,255";

std::string ProgMd_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_MIXERDROP_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v sox >/dev/null 2>&1") != 0)
    return "xdotool, ImageMagick or sox is not installed";
  if (std::system((std::string("test -f ") + kProgMdLadspa + "/cmt.so").c_str()) != 0) return "cmt is not installed";
  return {};
}

// The top-left corner of the window named `name` on the screen.
bool ProgMd_WindowAt(const std::string& name, std::string* id, int* left, int* top) {
  *id = ProgramTest_Run("xdotool search --name '" + name + "' 2>/dev/null | head -1");
  if (id->empty()) return false;
  *id = id->substr(0, id->find('\n'));
  const std::string geo = ProgramTest_Run("xdotool getwindowgeometry " + *id + " 2>/dev/null");
  const size_t at = geo.find("Position: ");
  return at != std::string::npos && std::sscanf(geo.c_str() + at, "Position: %d,%d", left, top) == 2;
}

// The middle of the last run of the selection's navy in column x between rows top and bottom:
// the selected row below the caption; -1 when there is none.
int ProgMd_SelectedRow(const std::string& shot, int x, int top, int bottom) {
  const ProgramScreen screen = ProgramScreen_Load(shot);
  int first = -1, last = -1, runFirst = -1, runLast = -1;
  for (int y = 0; y < bottom - top; ++y) {
    if (screen.At(x, top + y) != 0x0A246A) continue;
    if (last >= 0 && y == last + 1) {
      last = y;
    } else {
      first = last = y;
    }
    runFirst = first;
    runLast = last;
  }
  return runFirst < 0 ? -1 : top + (runFirst + runLast) / 2;
}

bool ProgMd_Save(const std::string& frame, const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a new second for the file's time
  std::system(("xdotool windowfocus " + frame + " sleep 0.3 key ctrl+s").c_str());
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return ProgramTest_ModifiedAt(project) != before;
}

// The window-less render runs on settings of its own that start empty, as
// on a machine where the program never listed its plug-ins: what a chain
// holds must load all the same.
bool ProgMd_Render(const std::string& project, const std::string& wav, const std::string& settings) {
  return std::system(("TARN_REGISTRY_DIR='" + settings + "' '" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" +
                      project + "' '-RENDERAS:" + wav + "' >/dev/null 2>&1")
                         .c_str()) == 0;
}

// RMS level in dB of the band above 6 kHz.
double ProgMd_HighBand(const std::string& wav) {
  const std::string stats = ProgramTest_Run("sox '" + wav + "' -n sinc 6k stats 2>&1");
  const size_t at = stats.find("RMS lev dB");
  return at == std::string::npos ? 0.0 : std::atof(stats.c_str() + at + 10);
}

// How many pixels of the rectangle are dark (text): ImageMagick's grey of
// the pixel (Rec. 709 luma on its 16-bit scale) at most 40% of white.
int ProgMd_DarkPixels(const ProgramScreen& screen, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return 0;
  return static_cast<int>(screen.CountWhere(
      [](uint32_t c) { return ProgramScreen_Grey16(c) <= 26214; },
      x, y, w, h));
}

// The effect chain window docked over the mixer shows a chain: the plug-in's
// name in its strip and the white preset box below, where an empty window
// has only its centred "No FX Selected".
bool ProgMd_ChainShown(const std::string& shot) {
  const ProgramScreen screen = ProgramScreen_Load(shot);
  return ProgMd_DarkPixels(screen, 40, 628, 160, 16) > 30 && ProgramScreen_Pixel(screen, 200, 661) == kProgMdWhite;
}

double ProgMd_Stat(const std::string& command, const char* name) {
  const std::string stats = ProgramTest_Run(command + " 2>&1");
  const size_t at = stats.find(name);
  if (at == std::string::npos) return 0.0;
  const std::string value = stats.substr(at + std::string(name).size(), 20);
  return value.find("inf") != std::string::npos ? -1000.0 : std::atof(value.c_str());
}

// One program session on the demo in `dir`: the plug-in manager opened and
// torn off to float, the mixer docked, the one-pole low-pass chosen in the
// manager by keys and dragged to the screen point `x, y`; `dropped` judges
// the screen after the drop; then Ctrl+S. "" when all went so.
std::string ProgMd_DropAndSave(tarn_test::TempDir& dir, int x, int y, const std::function<bool(const std::string&)>& dropped,
                               const std::function<std::string(const std::string&)>& afterSave = {}) {
  // The cmt plug-ins alone, and no VST folder to probe.
  setenv("LADSPA_PATH", kProgMdLadspa, 1);
  setenv("VST_PATH", dir.file("novst").c_str(), 1);
  const std::string project = dir.file("demo/demo.trn");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  unsetenv("LADSPA_PATH");
  unsetenv("VST_PATH");
  if (pid == 0) return "the program did not start";
  struct Stop {
    pid_t pid;
    ~Stop() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } stop{pid};
  const std::string shot = dir.file("shot.png");
  std::string frame;
  if (!ProgramTest_WaitForShot(shot, [&] {
        frame = ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null | head -1");
        return ProgramScreen_PixelOf(shot, 400, 8) == kProgMdFace && !frame.empty();
      }))
    return "the frame did not open the demo";
  frame = frame.substr(0, frame.find('\n'));
  // View > Plug-In Manager docks the manager under the track view (its
  // white tree), given again when a loaded machine lost the click.
  bool manager = false;
  for (int attempt = 0; attempt < 3 && !manager; ++attempt) {
    std::system("xdotool mousemove 80 8 sleep 0.2 click 1 sleep 1 mousemove 134 266 sleep 0.3 click 1");
    manager = ProgramTest_WaitForShot(shot, [&] { return ProgramScreen_PixelOf(shot, 300, 700) == kProgMdWhite; });
  }
  if (!manager) return "View > Plug-In Manager showed no tree";
  // Its caption strip dragged up tears it off: it floats over the track view.
  std::system("xdotool mousemove 10 750 mousedown 1 sleep 0.2 mousemove 30 700 sleep 0.2 mousemove 300 400 "
              "sleep 0.2 mousemove 500 300 sleep 0.3 mouseup 1");
  int left = 0, top = 0;
  std::string floating;
  if (!ProgramTest_WaitForShot(shot, [&] {
        return ProgramScreen_PixelOf(shot, 300, 700) != kProgMdWhite &&
               ProgMd_WindowAt("^Plug-In Manager$", &floating, &left, &top);
      }))
    return "the manager did not float";
  // View > Mixer docks the mixer under the track view.
  std::system("xdotool mousemove 80 8 sleep 0.2 click 1 sleep 1 mousemove 100 134 sleep 0.3 click 1");
  if (!ProgramTest_WaitForShot(shot, [&] {
        const ProgramScreen screen = ProgramScreen_Load(shot);
        return ProgramScreen_Pixel(screen, 60, 990) == kProgMdFace && ProgramScreen_Pixel(screen, 300, 900) == kProgMdWorkspace;
      }))
    return "no mixer strip at (60, 990) beside the empty area at (300, 900)";
  // The frame came forward with the mixer: the manager is raised until its
  // tree shows; a click in it then gives it the keyboard.
  if (!ProgramTest_WaitForShot(shot, [&] {
        std::system(("xdotool windowraise " + floating + " sleep 0.3").c_str());
        return ProgramScreen_PixelOf(shot, left + 300, top + 200) == kProgMdWhite;
      }))
    return "the manager did not come forward";
  // Audio FX clicked, then Third Party and the one-pole low-pass chosen by
  // keys; all of it again when a loaded machine lost the click or let the
  // tree's typed search lapse between two letters.
  int row = -1;
  for (int attempt = 0; attempt < 3 && row <= 0; ++attempt) {
    std::system(("xdotool mousemove " + std::to_string(left + 64) + " " + std::to_string(top + 40) +
                 " sleep 0.2 click 1 sleep 0.3 key Right sleep 0.3")
                    .c_str());
    std::system("xdotool type --delay 60 Third; xdotool sleep 0.3 key Right sleep 1.5 type --delay 60 'Low Pass Filter (One'");
    ProgramTest_WaitForShot(shot, [&] {
      row = ProgMd_SelectedRow(shot, left + 150, top + 20, std::min(top + 600, 1000));
      return row > 0;
    });
  }
  if (row <= 0) return "no selected row in the manager";
  // The selected row dragged to the point.
  std::system(("xdotool mousemove " + std::to_string(left + 150) + " " + std::to_string(row) +
               " sleep 0.2 mousedown 1 sleep 0.2 mousemove " + std::to_string(left + 140) + " " +
               std::to_string(row + 15) + " sleep 0.2 mousemove 400 600 sleep 0.2 mousemove " + std::to_string(x) + " " +
               std::to_string(y) + " sleep 0.3 mousemove " + std::to_string(x + 2) + " " + std::to_string(y + 2) +
               " sleep 0.3 mouseup 1")
                  .c_str());
  if (!ProgramTest_WaitForShot(shot, [&] { return dropped(shot); })) return "the drop did not show";
  if (!ProgMd_Save(frame, project)) return "Ctrl+S did not save";
  return afterSave ? afterSave(frame) : "";
}

// The demo made twice in `dir`: "demo" for the session, "orig" untouched.
void ProgMd_MakeDemos(tarn_test::TempDir& dir) {
  for (const char* name : {"demo", "orig", "novst"})
    ASSERT_EQ(std::system(("mkdir -p '" + dir.file(name) + "'").c_str()), 0);
  for (const char* name : {"demo", "orig"})
    ASSERT_EQ(std::system(("'" + tarn_test::BuildDir() + "/tools/tarndemo' '" + dir.file(name) + "' >/dev/null 2>&1")
                              .c_str()),
              0);
}

TEST(ProgramMixerDrop, ALowPassDroppedOnEmptySpaceMakesAnFxBusThatLeavesTheMixAsItWas) {
  if (std::string why = ProgMd_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ProgMd_MakeDemos(dir);
  // A second strip, the new FX bus, right of the main one (the strip's face
  // where the empty area was, or the bus's chain window opened over it).
  ASSERT_EQ(ProgMd_DropAndSave(dir, 600, 850,
                               [](const std::string& shot) { return ProgramScreen_PixelOf(shot, 150, 900) != kProgMdWorkspace; }),
            "");
  const std::string orig = dir.file("orig.wav"), withFxBus = dir.file("fxbus.wav");
  ASSERT_TRUE(ProgMd_Render(dir.file("orig/demo.trn"), orig, dir.file("render-settings")));
  ASSERT_TRUE(ProgMd_Render(dir.file("demo/demo.trn"), withFxBus, dir.file("render-settings")));
  // Nothing sends to the new bus: the mix nulls against the demo's.
  EXPECT_LE(ProgMd_Stat("sox -m -v 1 '" + orig + "' -v -1 '" + withFxBus + "' -n stats", "Pk lev dB"), -90.0)
      << "the render with the new FX bus does not null against the demo's";
}

// The main strip stands at the mixer's left; the dock group's first
// window, the effect chain window, comes up over the mixer showing the main
// bus's chain with the plug-in. The low-pass then darkens the whole mix above 6 kHz; Ctrl+Z
// is one step that takes it off again.
TEST(ProgramMixerDrop, ALowPassDroppedOnTheMainStripIsHeardInTheRenderUntilUndone) {
  if (std::string why = ProgMd_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ProgMd_MakeDemos(dir);
  const std::string project = dir.file("demo/demo.trn"), dropped = dir.file("main.wav");
  ASSERT_EQ(ProgMd_DropAndSave(
                dir, 40, 950, [](const std::string& shot) { return ProgramScreen_PixelOf(shot, 300, 900) != kProgMdWorkspace; },
                [&](const std::string& frame) -> std::string {
                  // The chain window came up with the main bus's new chain.
                  const std::string shot = dir.file("shot.png");
                  if (!ProgramTest_WaitForShot(shot, [&] { return ProgMd_ChainShown(shot); }))
                    return "the effect chain window does not show the main bus's chain";
                  // The dropped state's render, then one Ctrl+Z saved again
                  // once the emptied chain left the window.
                  if (!ProgMd_Render(project, dropped, dir.file("render-settings")))
                    return "the dropped project did not render";
                  std::system(("xdotool windowfocus " + frame + " sleep 0.3 key ctrl+z").c_str());
                  if (!ProgramTest_WaitForShot(shot, [&] { return !ProgMd_ChainShown(shot); }))
                    return "after Ctrl+Z the effect chain window still shows the chain";
                  return ProgMd_Save(frame, project) ? "" : "Ctrl+S did not save the undo";
                }),
            "");
  const std::string orig = dir.file("orig.wav"), undone = dir.file("undone.wav");
  ASSERT_TRUE(ProgMd_Render(dir.file("orig/demo.trn"), orig, dir.file("render-settings")));
  ASSERT_TRUE(ProgMd_Render(project, undone, dir.file("render-settings")));
  const double with = ProgMd_HighBand(dropped), without = ProgMd_HighBand(orig);
  EXPECT_LT(without, -10.0) << "the demo's high band was not measured";
  EXPECT_LE(with, without - 20.0) << "above 6 kHz: " << with << " dB with the low-pass on the main bus, " << without
                                  << " without";
  EXPECT_LE(ProgMd_Stat("sox -m -v 1 '" + orig + "' -v -1 '" + undone + "' -n stats", "Pk lev dB"), -90.0)
      << "after Ctrl+Z the render does not null against the demo's";
}

}  // namespace
