// What's This in the program on a real X display (Xvfb in CI): Help >
// What's This? shows the help pointer and checks its toolbar button, a
// click on the toolbar's Save button shows that button's pop-up text at
// the pointer, and Esc ends the mode with the arrow back and the mouse free.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "program_screen.h"
#include "program_start.h"
#include "support/test_env.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_WHATSTHIS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_WHATSTHIS_SANITIZED 1
#endif
#endif

namespace {

// Where the classic frame's first run puts things on a 1280 x 1024 screen.
constexpr int kWtSaveX = 80, kWtSaveY = 35;          // the main toolbar's Save button
constexpr int kWtButtonX = 678, kWtButtonY = 22;     // What's This's button, edges included
constexpr int kWtHelpMenuX = 252, kWtHelpMenuY = 9;  // Help on the menu bar
constexpr int kWtWhatsThisItemY = 50;                // its second item

std::string WtRun(const std::string& command) { return ProgramTest_Run(command); }

std::string WtSkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_WHATSTHIS_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) return "xdotool is not installed";
  return {};
}


void WtStop(pid_t pid) {
  int status = 0;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

// The help folder the program finds through the shared settings, holding
// the help index with the Save button's pop-up text.
void WtWriteHelp(tarn_test::TempDir& dir) {
  std::filesystem::create_directories(dir.file("registry"));
  std::filesystem::create_directories(dir.file("help"));
  tarn_test::WriteFile(dir.file("help/tarn50.chm"), "[Map]\ndefault=start.htm\n[Popups]\n40103=Saves the project.\n");
  const std::string before = Plat_RegistryFolder();
  Plat_RegistrySetFolder(dir.file("registry").c_str());
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Halvern Media Software\\Shared Information", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
    const std::u16string folder = Plat_LinuxToWinPath(dir.file("help"));
    RegSetValueExW(key, u"HelpFolder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(char16_t)));
    RegFlushKey(key);
    RegCloseKey(key);
  }
  Plat_RegistrySetFolder(before.empty() ? nullptr : before.c_str());
}

// What's This's button (a checked button is drawn sunken): its pixels as
// bytes, compared whole; empty when the screen could not be read.
std::string WtButtonFace() {
  const ProgramScreen face = ProgramScreen_Grab(kWtButtonX, kWtButtonY, 28, 26);
  return std::string(face.rgb.begin(), face.rgb.end());
}

// A fingerprint of the pointer's current image.
std::string WtCursor() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return {};
  std::string out;
  int event = 0, error = 0;
  if (XFixesQueryExtension(d, &event, &error)) {
    if (XFixesCursorImage* image = XFixesGetCursorImage(d)) {
      out = std::to_string(image->width) + "x" + std::to_string(image->height) + "@" + std::to_string(image->xhot) + "," +
            std::to_string(image->yhot) + ":";
      unsigned long sum = 0;
      for (int i = 0; i < image->width * image->height; ++i) sum = sum * 31 + image->pixels[i];
      out += std::to_string(sum);
      XFree(image);
    }
  }
  XCloseDisplay(d);
  return out;
}

// Waits (a bounded while) for `done` to hold.
template <class F>
bool WtWait(F done) {
  for (int i = 0; i < 100; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// The frame shows its menu bar grey and its empty event area a darker grey.
bool WtWaitForFrame() {
  return WtWait([&] {
    const ProgramScreen screen = ProgramScreen_Grab();
    if (!screen.ok()) return false;
    return (screen.At(400, 200) >> 16 & 0xFF) == 170 && (screen.At(400, 8) >> 16 & 0xFF) == 212;
  });
}

TEST(ShellProgramWhatsThis, TheHelpPointerExplainsTheSaveButtonAndEscLeavesIt) {
  if (std::string why = WtSkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  WtWriteHelp(dir);
  pid_t pid = ProgramTest_Start(dir);
  ASSERT_NE(pid, 0);
  if (!WtWaitForFrame()) {
    WtStop(pid);
    FAIL() << "the frame did not show";
  }
  std::system("xdotool mousemove 640 600 sleep 0.3");
  const std::string arrow = WtCursor();
  const std::string unchecked = WtButtonFace();

  // Help > What's This?
  std::system(("xdotool mousemove " + std::to_string(kWtHelpMenuX) + " " + std::to_string(kWtHelpMenuY) +
               " click 1 sleep 0.5 mousemove " + std::to_string(kWtHelpMenuX + 20) + " " +
               std::to_string(kWtWhatsThisItemY) + " sleep 0.3 click 1")
                  .c_str());
  EXPECT_TRUE(WtWait([&] { return WtButtonFace() != unchecked; })) << "the toolbar button is checked";
  std::system("xdotool mousemove 640 600 sleep 0.3");
  const std::string help = WtCursor();
  EXPECT_NE(help, arrow) << "the help pointer shows";

  // A click on Save shows its pop-up text at the pointer.
  std::system(("xdotool mousemove " + std::to_string(kWtSaveX) + " " + std::to_string(kWtSaveY) + " sleep 0.3 click 1")
                  .c_str());
  std::string popup;
  EXPECT_TRUE(WtWait([&] {
    popup = WtRun("xdotool search --name 'Saves the project' 2>/dev/null");
    return !popup.empty();
  })) << "the pop-up text";
  if (!popup.empty()) {
    const std::string where = WtRun("xdotool getwindowgeometry " + popup.substr(0, popup.find('\n')));
    const size_t at = where.find("Position: ");
    ASSERT_NE(at, std::string::npos) << where;
    const int x = std::atoi(where.c_str() + at + 10);
    const int y = std::atoi(where.c_str() + where.find(',', at) + 1);
    EXPECT_LE(std::abs(x - kWtSaveX), 40) << where;
    EXPECT_LE(std::abs(y - kWtSaveY), 40) << where;
  }
  EXPECT_TRUE(WtWait([&] { return WtButtonFace() == unchecked; })) << "the click ended the mode";
  std::system("xdotool key Escape sleep 0.3");  // the pop-up goes

  // Shift+F1 starts the mode again; Esc ends it with the arrow back.
  std::system("xdotool mousemove 640 600 sleep 0.2 key shift+F1");
  EXPECT_TRUE(WtWait([&] { return WtButtonFace() != unchecked; }));
  EXPECT_TRUE(WtWait([&] { return WtCursor() == help; }));
  std::system("xdotool key Escape");
  EXPECT_TRUE(WtWait([&] { return WtButtonFace() == unchecked; }));
  EXPECT_TRUE(WtWait([&] { return WtCursor() == arrow; })) << "the arrow is back";

  // The mouse is free again: File > Exit closes the program.
  int status = -1;
  for (int i = 0; i < 20 && status == -1; ++i) {
    std::system("xdotool mousemove 15 9 click 1 sleep 0.3 key x sleep 0.3");
    if (waitpid(pid, &status, WNOHANG) != pid) status = -1;
  }
  if (status == -1) {
    WtStop(pid);
    FAIL() << "the program did not close through its menu";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
