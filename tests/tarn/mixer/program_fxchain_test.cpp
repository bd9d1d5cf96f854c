// An effect chosen for a track in the program on a real X display reaches
// the saved project's render: Drums' FX button opens the plug-in chooser,
// the one-pole low-pass (cmt) is added and shows on the chain strip, the
// band above 6 kHz of the window-less render is far below the demo's, and
// bypassed on the strip the render nulls against the demo's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_FXCHAIN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_FXCHAIN_SANITIZED 1
#endif
#endif

namespace {

constexpr const char* kProgFxLadspa = "/usr/lib/ladspa";

std::string ProgFx_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_FXCHAIN_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v sox >/dev/null 2>&1") != 0)
    return "xdotool, ImageMagick or sox is not installed";
  if (std::system((std::string("test -f ") + kProgFxLadspa + "/cmt.so").c_str()) != 0) return "cmt is not installed";
  return {};
}

// The first window whose name matches `pattern`, waited for up to 90 s
// (the first FX click lists the installed plug-ins first).
std::string ProgFx_WaitWindow(const std::string& pattern) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null | head -1");
    if (!id.empty()) return id.substr(0, id.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

// The window's top-left corner on the screen.
bool ProgFx_WindowAt(const std::string& id, int* x, int* y) {
  const std::string geo = ProgramTest_Run("xdotool getwindowgeometry " + id + " 2>/dev/null");
  const size_t at = geo.find("Position: ");
  if (at == std::string::npos) return false;
  return std::sscanf(geo.c_str() + at, "Position: %d,%d", x, y) == 2;
}

// RMS level in dB of the band above 6 kHz of a render.
double ProgFx_HighBandRms(const std::string& wav) {
  const std::string stats = ProgramTest_Run("sox '" + wav + "' -n sinc 6k stats 2>&1");
  const size_t at = stats.find("RMS lev dB");
  return at == std::string::npos ? 0.0 : std::atof(stats.c_str() + at + 10);
}

// Where the chain strip's first button shows its label and its bypass box,
// the window docked under the track view of a 1280 x 1024 screen.
constexpr const char* kProgFxStripLabel = "120x12+50+629";
constexpr const char* kProgFxBypassBox = "39 635";

// The screen's part "WxH+X+Y" in a shot, clipped to it; empty when there
// is none.
ProgramScreen ProgFx_Part(const ProgramScreen& screen, const std::string& region) {
  return screen.Crop(region);
}

// The darkest grey level (0..1) in a screenshot's region: ImageMagick's
// grey, the Rec. 709 luma of the pixel on its 16-bit scale.
double ProgFx_Darkest(const std::string& shot, const std::string& region) {
  const ProgramScreen part = ProgFx_Part(ProgramScreen_Load(shot), region);
  if (!part.ok()) return 1.0;
  long darkest = 65535;
  for (int y = 0; y < part.height; ++y)
    for (int x = 0; x < part.width; ++x) darkest = std::min(darkest, ProgramScreen_Grey16(part.At(x, y)));
  return darkest / 65535.0;
}

// Runs `action`, then takes shots until the screen's `region` differs from
// how it looked before.
bool ProgFx_ClickChanges(const std::string& shot, const std::string& region, const std::string& action) {
  const ProgramScreen before = ProgFx_Part(ProgramScreen_Grab(), region);
  std::system(action.c_str());
  return ProgramTest_WaitForShot(shot, [&] {
    const ProgramScreen after = ProgFx_Part(ProgramScreen_Load(shot), region);
    return before.ok() && after.width == before.width && after.height == before.height && after.rgb != before.rgb;
  });
}

// Ctrl+S in the frame, waited for until the project file changed.
bool ProgFx_Save(const std::string& frame, const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a new second for the file's time
  std::system(("xdotool windowfocus " + frame + " sleep 0.3 key ctrl+s").c_str());
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return ProgramTest_ModifiedAt(project) != before;
}

bool ProgFx_Render(const std::string& project, const std::string& wav) {
  return std::system(("'" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + wav +
                      "' >/dev/null 2>&1")
                         .c_str()) == 0;
}

TEST(ProgramFxChain, TheLowPassChosenForDrumsIsHeardInTheRender) {
  if (std::string why = ProgFx_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  for (const char* name : {"demo", "orig", "novst"})
    ASSERT_EQ(std::system(("mkdir -p '" + dir.file(name) + "'").c_str()), 0);
  for (const char* name : {"demo", "orig"})
    ASSERT_EQ(std::system(("'" + tarn_test::BuildDir() + "/tools/tarndemo' '" + dir.file(name) + "' >/dev/null 2>&1")
                              .c_str()),
              0);
  // The cmt plug-ins alone, and no VST folder to probe.
  setenv("LADSPA_PATH", kProgFxLadspa, 1);
  setenv("VST_PATH", dir.file("novst").c_str(), 1);
  const std::string project = dir.file("demo/demo.trn");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string frame = ProgFx_WaitWindow("^demo\\.trn - ");
  if (frame.empty()) {
    stop();
    FAIL() << "the frame did not open the demo";
  }
  // Drums' FX button, on the first header row; an empty chain opens the
  // chooser. Without a window manager it is raised and focused by hand.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::system("xdotool mousemove 203 116 sleep 0.2 mousedown 1 sleep 0.2 mouseup 1");
  const std::string chooser = ProgFx_WaitWindow("^Plug-In Chooser - Drums");
  int cx = 0, cy = 0;
  if (chooser.empty() || !ProgFx_WindowAt(chooser, &cx, &cy)) {
    stop();
    FAIL() << "no plug-in chooser for Drums";
  }
  std::system(("xdotool windowraise " + chooser + " windowfocus " + chooser).c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // "Third Party" opened by a double click, the plug-in clicked, then Add
  // and OK; each step waited for on the screen.
  const std::string shot = dir.file("shot.png");
  auto at = [&](int dx, int dy) { return std::to_string(cx + dx) + " " + std::to_string(cy + dy); };
  auto region = [&](int dx, int dy, int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(cx + dx) + "+" + std::to_string(cy + dy);
  };
  const bool opened = ProgFx_ClickChanges(
      shot, region(40, 470, 300, 18),
      "xdotool mousemove " + at(75, 119) + " sleep 0.2 mousedown 1 sleep 0.1 mouseup 1 sleep 0.1 mousedown 1 sleep 0.1 mouseup 1");
  // The one-pole low-pass is the 25th of cmt's plug-ins under the folder.
  const bool picked = opened && ProgFx_ClickChanges(shot, region(40, 472, 300, 14),
                                                     "xdotool mousemove " + at(132, 479) + " sleep 0.2 click 1");
  const bool added = picked && ProgFx_ClickChanges(shot, region(8, 26, 400, 24),
                                                    "xdotool mousemove " + at(809, 94) + " sleep 0.2 click 1");
  if (!added) {
    stop();
    FAIL() << "the chooser did not take the plug-in (folder opened " << opened << ", picked " << picked << ")";
  }
  std::system(("xdotool mousemove " + at(809, 36) + " sleep 0.2 click 1").c_str());
  // The chain window docks under the track view, the plug-in on its strip.
  bool onStrip = false;
  for (int i = 0; i < 50 && !onStrip; ++i) {
    ProgramTest_Shot(shot);
    onStrip = ProgFx_Darkest(shot, kProgFxStripLabel) < 0.2;
    if (!onStrip) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!onStrip) {
    stop();
    FAIL() << "no plug-in on the chain strip in " << kProgFxStripLabel;
  }
  if (!ProgFx_Save(frame, project)) {
    stop();
    FAIL() << "Ctrl+S did not save";
  }
  const std::string wav = dir.file("fx.wav"), orig = dir.file("orig.wav"), bypassed = dir.file("bypassed.wav");
  ASSERT_TRUE(ProgFx_Render(project, wav));
  // The strip's bypass box, clicked, then saved again.
  std::system(("xdotool mousemove " + std::string(kProgFxBypassBox) + " sleep 0.2 click 1").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const bool saved = ProgFx_Save(frame, project);
  stop();
  ASSERT_TRUE(saved) << "Ctrl+S did not save the bypass";
  ASSERT_TRUE(ProgFx_Render(project, bypassed));
  ASSERT_TRUE(ProgFx_Render(dir.file("orig/demo.trn"), orig));
  // Bypassed, the chain passes the demo through untouched.
  const std::string null = ProgramTest_Run("sox -m -v 1 '" + orig + "' -v -1 '" + bypassed + "' -n stats 2>&1");
  const size_t peakAt = null.find("Pk lev dB");
  ASSERT_NE(peakAt, std::string::npos) << null;
  const std::string peak = null.substr(peakAt + 9, null.find('\n', peakAt) - peakAt - 9);
  EXPECT_TRUE(peak.find("inf") != std::string::npos || std::atof(peak.c_str()) <= -90.0) << "null peak " << peak;
  const double with = ProgFx_HighBandRms(wav), without = ProgFx_HighBandRms(orig);
  EXPECT_LT(without, -10.0) << "the demo's high band was not measured";
  EXPECT_LE(with, without - 20.0) << "above 6 kHz: " << with << " dB with the low-pass, " << without << " without";
  unsetenv("LADSPA_PATH");
  unsetenv("VST_PATH");
}

}  // namespace
