// The soft-synth properties window in the program on a real X display:
// Alt+8 docks it with its centred "No Soft Synth Selected"; Insert > Soft
// Synth asks in the chooser, and the synth chosen with Enter shows its page
// in the window; Ctrl+Z takes the synth away and the window is as before.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_SYNTHPROPS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_SYNTHPROPS_SANITIZED 1
#endif
#endif

namespace {

std::string ProgramSynthProps_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_SYNTHPROPS_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  return {};
}

// The part "WxH+X+Y" of the shot, clipped to it; empty when there is none.
ProgramScreen ProgramSynthProps_Part(const std::string& shot, const std::string& crop) {
  return ProgramScreen_Load(shot).Crop(crop);
}

// The darkest channel value (0..1) in a part of the shot; 0 when there is
// no such part.
double ProgramSynthProps_Darkest(const std::string& shot, const std::string& crop) {
  return ProgramScreen_Minima(ProgramSynthProps_Part(shot, crop));
}

// A signature of a part of the shot: its pixels.
std::string ProgramSynthProps_Signature(const std::string& shot, const std::string& crop) {
  const ProgramScreen part = ProgramSynthProps_Part(shot, crop);
  return std::string(part.rgb.begin(), part.rgb.end());
}

std::string ProgramSynthProps_Window(const std::string& name) {
  std::string out = ProgramTest_Run("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null");
  const size_t end = out.find('\n');
  return end == std::string::npos ? out : out.substr(0, end);
}

TEST(ProgramSynthProps, InsertSoftSynthShowsItsPageAndUndoTakesItAway) {
  if (std::string why = ProgramSynthProps_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  const std::string shot = dir.file("shot.png");
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  std::string frame;
  if (!ProgramTest_WaitForShot(shot, [&] {
        frame = ProgramSynthProps_Window("^demo\\.trn - ");
        return ProgramScreen_PixelOf(shot, 400, 400) == "170,168,164" && !frame.empty();
      })) {
    stop();
    FAIL() << "the frame did not open the demo";
  }
  const std::string message = "240x24+528+800";
  const std::string body = "1200x200+40+740";
  if (!ProgramTest_WaitForShot(shot, [&] { return ProgramSynthProps_Darkest(shot, message) > 0.5; })) {
    stop();
    FAIL() << "something drawn in " << message << " before Alt+8";
  }
  // Alt+8: the window docks and says that no soft synth is selected.
  std::system("xdotool key alt+8");
  if (!ProgramTest_WaitForShot(shot, [&] { return ProgramSynthProps_Darkest(shot, message) < 0.2; })) {
    stop();
    FAIL() << "no centred message in " << message;
  }
  const std::string empty = ProgramSynthProps_Signature(shot, body);
  // Insert > Soft Synth: the chooser opens; Enter takes the first synth.
  std::string chooser;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (chooser.empty() && std::chrono::steady_clock::now() < limit) {
    ProgramTest_Run("xdotool windowfocus --sync " + frame + " key --delay 80 alt+i s 2>/dev/null");
    for (int i = 0; i < 15 && chooser.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      chooser = ProgramSynthProps_Window("^Soft Synth Chooser$");
    }
    if (chooser.empty()) ProgramTest_Run("xdotool key Escape Escape");
  }
  if (chooser.empty()) {
    stop();
    FAIL() << "Insert > Soft Synth did not open the chooser";
  }
  // Enter on the chooser (each of its windows in turn, until it closes).
  const std::string ids =
      ProgramTest_Run("xdotool search --onlyvisible --name '^Soft Synth Chooser$' 2>/dev/null");
  for (size_t at = 0; at < ids.size();) {
    size_t end = ids.find('\n', at);
    if (end == std::string::npos) end = ids.size();
    const std::string id = ids.substr(at, end - at);
    at = end + 1;
    if (id.empty()) continue;
    ProgramTest_Run("xdotool windowfocus --sync " + id + " key Return 2>/dev/null");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (ProgramTest_Run("xdotool search --onlyvisible --name '^Soft Synth Chooser$' 2>/dev/null").find(id) ==
        std::string::npos)
      break;
  }
  // The synth's page takes the message's place.
  const bool page = ProgramTest_WaitForShot(shot, [&] {
    return ProgramSynthProps_Signature(shot, body) != empty && ProgramSynthProps_Darkest(shot, message) > 0.2;
  });
  if (!page) {
    stop();
    FAIL() << "the window did not show the new synth's page";
  }
  // Ctrl+Z removes the synth bus: the window shows no synth again.
  ProgramTest_Run("xdotool windowfocus --sync " + frame + " key ctrl+z");
  const bool back = ProgramTest_WaitForShot(shot, [&] { return ProgramSynthProps_Signature(shot, body) == empty; });
  stop();
  EXPECT_TRUE(back) << "the window did not come back to no synth";
}

}  // namespace
