// The plug-in host pages in the program on the display: Options >
// Preferences..., the VST Instruments tab shows the soft-synth driver's own
// page inside the sheet, and typing a folder into it lights the sheet's
// Apply button (the hosted page's change reaches the sheet through its site).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_PREFSPLUGINS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_PREFSPLUGINS_SANITIZED 1
#endif
#endif

namespace {

// Places inside the sheet's window: the VST Instruments tab, the hosted
// page's second folder box, the Apply button's face and the hosted page's
// list header.
constexpr int kPrefsPluginsVstiTabX = 255, kPrefsPluginsTabY = 45;
constexpr int kPrefsPluginsFolderX = 290, kPrefsPluginsFolderY = 101;
struct PrefsPluginsBox {
  int x, y, w, h;
};
constexpr PrefsPluginsBox kPrefsPluginsApplyBox{390, 396, 70, 16};
constexpr PrefsPluginsBox kPrefsPluginsPageBox{22, 170, 440, 40};

std::string PrefsPlugins_Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  if (size_t nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
  return s;
}

std::string PrefsPlugins_Window(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id =
        PrefsPlugins_Trim(ProgramTest_Run("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null"));
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

void PrefsPlugins_Click(const std::string& window, int x, int y) {
  std::system(("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
               " sleep 0.2 click 1")
                  .c_str());
}

// The box's pixels of the window as a picture file of their own.
bool PrefsPlugins_Shot(const std::string& window, const PrefsPluginsBox& box, const std::string& out) {
  return ProgramScreen_GrabWindow(window).Crop(box.x, box.y, box.w, box.h).Save(out);
}

// Whether two such files hold the same picture, pixel for pixel.
bool PrefsPlugins_Same(const std::string& a, const std::string& b) {
  const ProgramScreen x = ProgramScreen_Load(a), y = ProgramScreen_Load(b);
  return ProgramScreen_Differs(x, y) == 0;
}

template <class Done>
bool PrefsPlugins_WaitFor(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return false;
}

TEST(ProgramPrefsPlugins, TheVstInstrumentsPageIsHostedAndItsChangeLightsApply) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_PREFSPLUGINS_SANITIZED
  GTEST_SKIP() << "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  tarn_test::TempDir dir;
  pid_t pid = ProgramTest_Start(dir);
  ASSERT_NE(pid, 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } stop{pid};
  const std::string frame = PrefsPlugins_Window("Halvern TARN", 60);
  ASSERT_FALSE(frame.empty()) << "the program showed no frame";
  std::string sheet;
  for (int attempt = 0; attempt < 4 && sheet.empty(); ++attempt) {
    std::system(("xdotool key --window " + frame + " " + ProgramTest_EscapeIfMenu() + "alt+o sleep 0.5 key p").c_str());
    sheet = PrefsPlugins_Window("^Preferences$", 8);
  }
  ASSERT_FALSE(sheet.empty()) << "Options > Preferences... showed no sheet";
  std::system(("xdotool windowfocus --sync " + sheet).c_str());

  const std::string general = dir.file("general.png"), applyOff = dir.file("apply_off.png");
  ASSERT_TRUE(PrefsPlugins_Shot(sheet, kPrefsPluginsPageBox, general));
  ASSERT_TRUE(PrefsPlugins_Shot(sheet, kPrefsPluginsApplyBox, applyOff));
  PrefsPlugins_Click(sheet, kPrefsPluginsVstiTabX, kPrefsPluginsTabY);
  const std::string page = dir.file("page.png");
  ASSERT_TRUE(PrefsPlugins_WaitFor([&] {
    return PrefsPlugins_Shot(sheet, kPrefsPluginsPageBox, page) && !PrefsPlugins_Same(general, page);
  })) << "the VST Instruments tab showed no page";

  PrefsPlugins_Click(sheet, kPrefsPluginsFolderX, kPrefsPluginsFolderY);
  std::system("xdotool type --delay 80 vsti");
  const std::string applyOn = dir.file("apply_on.png");
  EXPECT_TRUE(PrefsPlugins_WaitFor([&] {
    return PrefsPlugins_Shot(sheet, kPrefsPluginsApplyBox, applyOn) && !PrefsPlugins_Same(applyOff, applyOn);
  })) << "typing into the hosted page did not light Apply";
}

}  // namespace
