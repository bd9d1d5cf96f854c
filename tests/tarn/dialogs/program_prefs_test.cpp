// The program on the display (Xvfb in CI): Options > Preferences... opens
// the sheet, whose Editing tab shows the Editing page; a minimum tempo of 90 confirmed with OK
// is stored at exit, shown again after a restart, and 20 typed there
// becomes 40 once the box is left.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/tarn/shell/program_start.h"
#include "support/test_env.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_PREFS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_PREFS_SANITIZED 1
#endif
#endif

namespace {

// Where the Editing page's controls sit inside the sheet's window.
constexpr int kProgramPrefsMinX = 290, kProgramPrefsMinY = 70;
constexpr int kProgramPrefsMaxX = 340, kProgramPrefsMaxY = 70;
constexpr int kProgramPrefsOkX = 263, kProgramPrefsOkY = 403;
constexpr int kProgramPrefsMinBoxX = 252, kProgramPrefsMinBoxY = 64, kProgramPrefsMinBoxW = 40, kProgramPrefsMinBoxH = 14;
// The tab row's right arrow; with the row scrolled to its end, the Editing tab.
constexpr int kProgramPrefsTabsNextX = 454, kProgramPrefsTabsNextY = 45;
constexpr int kProgramPrefsTabScrolls = 6;
constexpr int kProgramPrefsEditingTabX = 163, kProgramPrefsEditingTabY = 45;

std::string ProgramPrefs_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_PREFS_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) return "xdotool is not installed";
  return {};
}

std::string ProgramPrefs_Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  if (size_t nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
  return s;
}

// The first window whose name matches, waiting at most `seconds` of real time.
std::string ProgramPrefs_Window(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramPrefs_Trim(ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null"));
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

bool ProgramPrefs_Gone(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null").empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

bool ProgramPrefs_Exited(pid_t pid, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return false;
}

void ProgramPrefs_Click(const std::string& window, int x, int y) {
  std::system(("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
               " sleep 0.2 click 1")
                  .c_str());
}

// Opens Options > Preferences... from the frame; the sheet's window.
std::string ProgramPrefs_Open() {
  const std::string frame = ProgramPrefs_Window("Halvern TARN", 60);
  if (frame.empty()) return {};
  // A frame that shows its title may not take keys yet on a loaded machine: ask again.
  std::string sheet;
  for (int attempt = 0; attempt < 4 && sheet.empty(); ++attempt) {
    std::system(("xdotool key --window " + frame + " " + ProgramTest_EscapeIfMenu() + "alt+o sleep 0.5 key p").c_str());
    sheet = ProgramPrefs_Window("^Preferences$", 8);
  }
  // The sheet opens on its first page: the Editing tab brings its page up
  // before the clicks that follow are taken.
  // Xvfb has no window manager to give the sheet the keyboard after an
  // earlier program's windows closed: the typing below needs it.
  if (!sheet.empty()) std::system(("xdotool windowfocus --sync " + sheet).c_str());
  if (!sheet.empty()) {
    for (int i = 0; i < kProgramPrefsTabScrolls; ++i) ProgramPrefs_Click(sheet, kProgramPrefsTabsNextX, kProgramPrefsTabsNextY);
    ProgramPrefs_Click(sheet, kProgramPrefsEditingTabX, kProgramPrefsEditingTabY);
  }
  return sheet;
}

// Types into the minimum box and leaves it for the maximum box.
void ProgramPrefs_TypeMinimum(const std::string& sheet, const std::string& text) {
  ProgramPrefs_Click(sheet, kProgramPrefsMinX, kProgramPrefsMinY);
  std::system(("xdotool key End BackSpace BackSpace BackSpace type " + text).c_str());
  ProgramPrefs_Click(sheet, kProgramPrefsMaxX, kProgramPrefsMaxY);
}

// The minimum box's pixels as a picture file of their own.
bool ProgramPrefs_ShotOfMinimum(const std::string& sheet, const std::string& out) {
  return ProgramScreen_GrabWindow(sheet)
      .Crop(kProgramPrefsMinBoxX, kProgramPrefsMinBoxY, kProgramPrefsMinBoxW, kProgramPrefsMinBoxH)
      .Save(out);
}

// Whether two such files hold the same picture, pixel for pixel.
bool ProgramPrefs_SamePixels(const std::string& a, const std::string& b) {
  const ProgramScreen x = ProgramScreen_Load(a), y = ProgramScreen_Load(b);
  return ProgramScreen_Differs(x, y) == 0;
}

void ProgramPrefs_OkAndExit(const std::string& sheet, pid_t pid) {
  ProgramPrefs_Click(sheet, kProgramPrefsOkX, kProgramPrefsOkY);
  ASSERT_TRUE(ProgramPrefs_Gone("^Preferences$", 20)) << "OK did not close the sheet";
  const std::string frame = ProgramPrefs_Window("Halvern TARN", 5);
  std::system(("xdotool key --window " + frame + " alt+f sleep 0.5 key x").c_str());
  ASSERT_TRUE(ProgramPrefs_Exited(pid, 60)) << "File > Exit did not end the program";
}

TEST(ProgramPrefs, MinimumTempoIsStoredShownAgainAndHeldToForty) {
  if (std::string why = ProgramPrefs_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string registry = dir.file("registry/HKCU.reg");

  pid_t pid = ProgramTest_Start(dir);
  ASSERT_NE(pid, 0);
  std::string sheet = ProgramPrefs_Open();
  ASSERT_FALSE(sheet.empty()) << "Options > Preferences... showed no sheet";
  ProgramPrefs_TypeMinimum(sheet, "90");
  const std::string ninety = dir.file("ninety.png");
  ASSERT_TRUE(ProgramPrefs_ShotOfMinimum(sheet, ninety));
  ProgramPrefs_OkAndExit(sheet, pid);
  EXPECT_NE(tarn_test::ReadFile(registry).find("value \"10274\" 4 dword:0000005a"), std::string::npos);

  pid = ProgramTest_Start(dir);
  ASSERT_NE(pid, 0);
  sheet = ProgramPrefs_Open();
  ASSERT_FALSE(sheet.empty());
  const std::string shown = dir.file("shown.png");
  ASSERT_TRUE(ProgramPrefs_ShotOfMinimum(sheet, shown));
  EXPECT_TRUE(ProgramPrefs_SamePixels(ninety, shown)) << "the box does not show 90 after the restart";
  ProgramPrefs_TypeMinimum(sheet, "20");
  const std::string forty = dir.file("forty.png");
  ASSERT_TRUE(ProgramPrefs_ShotOfMinimum(sheet, forty));
  EXPECT_FALSE(ProgramPrefs_SamePixels(ninety, forty)) << "the box still shows 90";
  ProgramPrefs_OkAndExit(sheet, pid);
  EXPECT_NE(tarn_test::ReadFile(registry).find("value \"10274\" 4 dword:00000028"), std::string::npos)
      << "20 was not held to 40";
}

}  // namespace
