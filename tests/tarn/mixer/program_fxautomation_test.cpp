// The FX automation chooser in the program on a real X display: once the
// one-pole low-pass (cmt) is on Drums' chain, the effect chain window's
// "Configure FX Automation..." opens the chooser for Drums with text under
// the plug-in's tab (its control inputs, which are media parameters), and
// Escape closes it with the program running on.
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
#define PROGRAM_FXAUTO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_FXAUTO_SANITIZED 1
#endif
#endif

namespace {

constexpr const char* kProgFxAutoLadspa = "/usr/lib/ladspa";

std::string ProgFxAuto_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_FXAUTO_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v sox >/dev/null 2>&1") != 0)
    return "xdotool, ImageMagick or sox is not installed";
  if (std::system((std::string("test -f ") + kProgFxAutoLadspa + "/cmt.so").c_str()) != 0) return "cmt is not installed";
  return {};
}

// The first window whose name matches `pattern`, waited for up to a minute.
std::string ProgFxAuto_WaitWindow(const std::string& pattern) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null | head -1");
    if (!id.empty()) return id.substr(0, id.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

// The window's top-left corner on the screen.
bool ProgFxAuto_WindowAt(const std::string& id, int* x, int* y) {
  const std::string geo = ProgramTest_Run("xdotool getwindowgeometry " + id + " 2>/dev/null");
  const size_t at = geo.find("Position: ");
  if (at == std::string::npos) return false;
  return std::sscanf(geo.c_str() + at, "Position: %d,%d", x, y) == 2;
}

// The darkest channel value (0..1) of a part "WxH+X+Y" of the screen (0
// where text is drawn, and when there is no such part).
double ProgFxAuto_Darkest(const std::string& shot, const std::string& crop) {
  return ProgramScreen_Minima(ProgramScreen_Load(shot).Crop(crop));
}

TEST(ProgramFxAutomation, TheChainWindowOpensTheFxAutomationChooser) {
  if (std::string why = ProgFxAuto_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  for (const char* name : {"demo", "novst"}) ASSERT_EQ(std::system(("mkdir -p '" + dir.file(name) + "'").c_str()), 0);
  ASSERT_EQ(std::system(("'" + tarn_test::BuildDir() + "/tools/tarndemo' '" + dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  setenv("LADSPA_PATH", kProgFxAutoLadspa, 1);
  setenv("VST_PATH", dir.file("novst").c_str(), 1);
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    unsetenv("LADSPA_PATH");
    unsetenv("VST_PATH");
  };
  const std::string frame = ProgFxAuto_WaitWindow("^demo\\.trn - ");
  if (frame.empty()) {
    stop();
    FAIL() << "the frame did not open the demo";
  }
  // Drums' FX button: the plug-in chooser on its empty chain, the low-pass
  // added from "Third Party", OK.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::system("xdotool mousemove 203 116 sleep 0.2 mousedown 1 sleep 0.2 mouseup 1");
  const std::string chooser = ProgFxAuto_WaitWindow("^Plug-In Chooser - Drums");
  int cx = 0, cy = 0;
  if (chooser.empty() || !ProgFxAuto_WindowAt(chooser, &cx, &cy)) {
    stop();
    FAIL() << "no plug-in chooser for Drums";
  }
  std::system(("xdotool windowraise " + chooser + " windowfocus " + chooser).c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::system(("xdotool mousemove " + std::to_string(cx + 75) + " " + std::to_string(cy + 119) +
               " sleep 0.2 mousedown 1 sleep 0.1 mouseup 1 sleep 0.1 mousedown 1 sleep 0.1 mouseup 1")
                  .c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  for (const auto& [x, y] : {std::pair{132, 479}, std::pair{809, 94}, std::pair{809, 36}}) {
    std::system(("xdotool mousemove " + std::to_string(cx + x) + " " + std::to_string(cy + y) + " sleep 0.2 click 1")
                    .c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  // The chain window docked below: its header's last button.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  std::system("xdotool mousemove 1205 607 sleep 0.2 click 1");
  const std::string automation = ProgFxAuto_WaitWindow("^FX Automation Chooser - Drums$");
  int ax = 0, ay = 0;
  if (automation.empty() || !ProgFxAuto_WindowAt(automation, &ax, &ay)) {
    stop();
    FAIL() << "no FX automation chooser for Drums";
  }
  // The plug-in's parameters under the tab.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const std::string shot = dir.file("shot.png");
  ProgramTest_Shot(shot);
  const std::string text = "150x10+" + std::to_string(ax + 6) + "+" + std::to_string(ay + 50);
  EXPECT_LT(ProgFxAuto_Darkest(shot, text), 0.3) << "no text in " << text;
  std::system(("xdotool windowfocus " + automation + " sleep 0.3 key Escape").c_str());
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ProgramTest_Run("xdotool search --name '^FX Automation Chooser' 2>/dev/null").empty() &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(ProgramTest_Run("xdotool search --name '^FX Automation Chooser' 2>/dev/null").empty())
      << "Escape left the chooser open";
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended";
  stop();
}

}  // namespace
