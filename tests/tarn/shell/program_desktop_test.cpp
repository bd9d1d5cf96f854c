// The program on a real X display as a desktop user meets it: a project
// opened from its Linux path names the frame, Alt+F4 from a focused child
// closes the program, the window manager's hints are set, greyed items look
// greyed, and exits with a project loaded end cleanly. Every wait polls the
// display or the process with a deadline.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "tests/tarn/shell/program_screen.h"
#include "tests/tarn/shell/program_start.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_DESKTOP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_DESKTOP_SANITIZED 1
#endif
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartDeadline = std::chrono::seconds(60);
constexpr auto kStepDeadline = std::chrono::seconds(20);
constexpr char kDemoTitle[] = "demo.trn - Halvern TARN Pro";

std::string Desktop_Run(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

std::string Desktop_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_DESKTOP_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1 && "
                  "command -v xwininfo >/dev/null 2>&1") != 0)
    return "xdotool or x11-utils is not installed";
  if (!std::filesystem::exists(tarn_test::BuildDir() + "/demo/demo.trn")) return "the build wrote no demo";
  return {};
}

// Polls `ready` until it answers true or the deadline passes.
bool Desktop_WaitFor(const std::function<bool()>& ready, Clock::duration deadline) {
  const auto end = Clock::now() + deadline;
  while (Clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready();
}

// The colours of a rectangle of `screen` with their pixel counts, a line
// each as "count: #RRGGBB"; empty when the rectangle holds no pixel.
std::string Desktop_Colours(const ProgramScreen& screen, int x, int y, int w, int h) {
  const ProgramScreen part = screen.Crop(x, y, w, h);
  std::map<uint32_t, long> counts;
  for (int row = 0; row < part.height; ++row)
    for (int col = 0; col < part.width; ++col) ++counts[part.At(col, row)];
  std::string out;
  for (const auto& [colour, n] : counts) {
    char line[48];
    std::snprintf(line, sizeof line, "%ld: #%06X\n", n, static_cast<unsigned>(colour));
    out += line;
  }
  return out;
}

class ProgramDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = Desktop_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override {
    if (pid_ > 0) {
      int status = 0;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }

  // Starts the program with `args`, its home and settings in the fixture's
  // folder, and waits for the frame titled `title`; its window id.
  std::string Start(const std::vector<std::string>& args, const std::string& title,
                    const std::vector<std::string>& extraEnv = {}) {
    if (!Spawn(args, extraEnv)) return {};
    std::string id;
    Desktop_WaitFor(
        [&] {
          id = Desktop_Run("xdotool search --onlyvisible --name '^" + title + "$' | head -1");
          while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
          return !id.empty();
        },
        kStartDeadline);
    if (id.empty()) ReportNoFrame();
    return id;
  }

  // A start that never showed its frame is rare and has not been caught in
  // the act: say whether the program still runs and, if so, where its
  // threads wait.
  void ReportNoFrame() {
    int status = 0;
    if (pid_ == 0) return;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ADD_FAILURE() << "the program ended before its frame showed: status " << status;
      pid_ = 0;
      return;
    }
    ReportStillRunning("the program runs without a frame");
  }

  // What the display shows and where the program's threads wait, for a
  // program that did not do what was asked.
  void ReportStillRunning(const std::string& what) {
    ADD_FAILURE() << what << "; the display's windows:\n"
                  << Desktop_Run("xwininfo -root -tree 2>&1 | head -40") << "its threads:\n"
                  << Desktop_Run("gdb -p " + std::to_string(pid_) +
                                 " -batch -ex 'thread apply all bt 25' 2>/dev/null | grep -E '^(#|Thread)'");
  }

  // Starts the program with `args` (after -NOLOGO); false when it could not.
  bool Spawn(const std::vector<std::string>& args, std::vector<std::string> extraEnv = {}) {
    std::string exe = tarn_test::BinDir() + "/tarn50";
    std::string home = "HOME=" + dir_.path();
    std::string registry = "TARN_REGISTRY_DIR=" + dir_.file("registry");
    std::string sound = "TARN_SOUND_BACKEND=virtual";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("HOME=", 0) == 0 || v.rfind("TARN_REGISTRY_DIR=", 0) == 0 ||
          v.rfind("TARN_WINDOW_BACKEND=", 0) == 0 || v.rfind("TARN_SOUND_BACKEND=", 0) == 0)
        continue;
      env.push_back(*e);
    }
    env.push_back(home.data());
    env.push_back(registry.data());
    env.push_back(sound.data());
    for (std::string& e : extraEnv) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> all{exe, "-NOLOGO"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0) {
      pid_ = 0;
      return false;
    }
    return true;
  }

  // The program's visible windows.
  std::vector<std::string> Windows() {
    std::vector<std::string> ids;
    const std::string out = Desktop_Run("xdotool search --onlyvisible --pid " + std::to_string(pid_));
    size_t at = 0;
    while (at < out.size()) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      if (end > at) ids.push_back(out.substr(at, end - at));
      at = end + 1;
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // A window of the program other than `known`, once one shows.
  std::string WaitForNewWindow(const std::vector<std::string>& known) {
    return WaitForNewWindowWithin(known, kStepDeadline);
  }
  std::string WaitForNewWindowWithin(const std::vector<std::string>& known, Clock::duration deadline) {
    std::string found;
    Desktop_WaitFor(
        [&] {
          for (const std::string& w : Windows())
            if (std::find(known.begin(), known.end(), w) == known.end()) found = w;
          return !found.empty();
        },
        deadline);
    return found;
  }

  void Keys(const std::string& frame, const std::string& keys) {
    Desktop_Run("xdotool windowfocus --sync " + frame + " key --delay 80 " + keys);
  }
  // A click at a point of the screen (the frame lies maximised at the top
  // left: its menu bar's titles along the top).
  void Click(int x, int y) {
    Desktop_Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 1");
  }

  // Waits until the program has its work behind it (the demo's media opened
  // and its peaks built), as ProgramTest_WaitForIdle judges it. False at the
  // deadline.
  bool WaitForIdle(Clock::duration deadline) { return ProgramTest_WaitForIdle(pid_, deadline); }


  // The exit status once the program ended, or -1 at the deadline.
  int WaitForExit(Clock::duration deadline) {
    int status = 0;
    if (!Desktop_WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, deadline)) return -1;
    pid_ = 0;
    return status;
  }

  tarn_test::TempDir dir_;
  pid_t pid_ = 0;
};

std::string Demo() { return tarn_test::BuildDir() + "/demo/demo.trn"; }

TEST_F(ProgramDesktop, TheDemoOpensFromItsLinuxPathAndAltF4Closes) {
  const std::string frame = Start({Demo()}, kDemoTitle);
  ASSERT_FALSE(frame.empty()) << "the frame never showed the demo's name";
  // What the window manager reads of the frame.
  const std::string props = Desktop_Run("xprop -id " + frame + " WM_NAME _NET_WM_NAME WM_CLASS _NET_WM_ICON");
  EXPECT_NE(props.find(std::string("WM_NAME(STRING) = \"") + kDemoTitle + "\""), std::string::npos) << props;
  EXPECT_NE(props.find(std::string("_NET_WM_NAME(UTF8_STRING) = \"") + kDemoTitle + "\""), std::string::npos) << props;
  EXPECT_NE(props.find("WM_CLASS(STRING) = \"tarn50\", \"tarn50\""), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_ICON(CARDINAL) ="), std::string::npos) << props;

  // Alt+F4 with the track view (a child) focused closes the frame.
  Click(600, 400);
  Keys(frame, "alt+F4");
  const int status = WaitForExit(kStepDeadline);
  ASSERT_NE(status, -1) << "Alt+F4 did not close the program";
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ProgramDesktop, AnEmptyJournalShowsUndoGreyed) {
  const std::string frame = Start({Demo()}, kDemoTitle);
  ASSERT_FALSE(frame.empty());
  // The Edit menu: its first item, Undo, has nothing to undo. Greyed text is
  // drawn in grey (and its etched white); no pixel of it is black.
  const std::vector<std::string> before = Windows();
  Click(45, 9);
  const std::string menu = WaitForNewWindow(before);
  ASSERT_FALSE(menu.empty()) << "the Edit menu did not open";
  // The first row: inside the border, the height of one item.
  std::string colours;
  auto greyedOnly = [&] {
    return colours.find("#808080") != std::string::npos && colours.find("#000000") == std::string::npos;
  };
  Desktop_WaitFor(
      [&] {
        const ProgramScreen shot = ProgramScreen_GrabWindow(menu);
        if (!shot.ok()) return false;
        colours = Desktop_Colours(shot, 20, 3, 120, 16);
        return greyedOnly();
      },
      kStepDeadline);
  EXPECT_TRUE(greyedOnly()) << "the colours of Undo's row:\n" << colours;
}

// The colours of the Edit menu's first row (Undo) in a shot of the menu window.
std::string Desktop_UndoRowColours(const std::string& menu) {
  const ProgramScreen shot = ProgramScreen_GrabWindow(menu);
  if (!shot.ok()) return {};
  return Desktop_Colours(shot, 20, 3, 120, 16);
}

// Pixels that differ between two crops of the screen (the track list's
// volume read-outs), -1 when they could not be compared.
long Desktop_CropsDiffer(int x, int y1, int y2, int w, int h) {
  const ProgramScreen screen = ProgramScreen_Grab();
  return ProgramScreen_Differs(screen.Crop(x, y1, w, h), screen.Crop(x, y2, w, h));
}

// An edit through the track list (Drums' volume slider dragged to its
// floor), then Edit > Undo clicked in the menu: Undo is enabled after the
// edit, the Drums read-out shows the Bell's "0.0 dB" again (the track's
// level is back), and Undo is greyed once the journal is empty.
TEST_F(ProgramDesktop, EditUndoGivesAnEditBackAndGreysUndoAgain) {
  const std::string frame = Start({Demo()}, kDemoTitle);
  ASSERT_FALSE(frame.empty());
  ASSERT_TRUE(WaitForIdle(kStartDeadline)) << "the program never settled after opening the demo";
  // The Drums and Bell read-outs (the default 46-pixel rows under the bars).
  constexpr int kReadX = 60, kDrumsY = 126, kBellY = 172, kReadW = 60, kReadH = 16, kSliderY = 134;
  ASSERT_EQ(Desktop_CropsDiffer(kReadX, kDrumsY, kBellY, kReadW, kReadH), 0) << "the demo's levels differ";
  Desktop_Run("xdotool mousemove 205 " + std::to_string(kSliderY) + " sleep 0.2 mousedown 1 sleep 0.2 mousemove 150 " +
              std::to_string(kSliderY) + " sleep 0.2 mousemove 40 " + std::to_string(kSliderY) +
              " sleep 0.2 mouseup 1");
  ASSERT_TRUE(Desktop_WaitFor([&] { return Desktop_CropsDiffer(kReadX, kDrumsY, kBellY, kReadW, kReadH) > 0; },
                              kStepDeadline))
      << "the slider drag changed nothing";

  std::string colours;
  std::vector<std::string> before = Windows();
  Click(45, 9);
  std::string menu = WaitForNewWindow(before);
  ASSERT_FALSE(menu.empty()) << "the Edit menu did not open";
  ASSERT_TRUE(Desktop_WaitFor(
      [&] {
        colours = Desktop_UndoRowColours(menu);
        return colours.find("#000000") != std::string::npos;
      },
      kStepDeadline))
      << "Undo is not enabled after the edit:\n"
      << colours;
  // Undo, the menu's first row.
  const std::string geometry = Desktop_Run("xdotool getwindowgeometry " + menu);
  const size_t at = geometry.find("Position: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  const int menuX = std::atoi(geometry.c_str() + at + 10);
  const int menuY = std::atoi(geometry.c_str() + geometry.find(',', at) + 1);
  Click(menuX + 40, menuY + 11);
  EXPECT_TRUE(Desktop_WaitFor([&] { return Desktop_CropsDiffer(kReadX, kDrumsY, kBellY, kReadW, kReadH) == 0; },
                              kStepDeadline))
      << "Edit > Undo left the Drums level changed";

  before = Windows();
  Click(45, 9);
  menu = WaitForNewWindow(before);
  ASSERT_FALSE(menu.empty()) << "the Edit menu did not open again";
  auto greyedOnly = [&] {
    return colours.find("#808080") != std::string::npos && colours.find("#000000") == std::string::npos;
  };
  Desktop_WaitFor(
      [&] {
        colours = Desktop_UndoRowColours(menu);
        return greyedOnly();
      },
      kStepDeadline);
  EXPECT_TRUE(greyedOnly()) << "Undo is not greyed with the journal empty:\n" << colours;
}

TEST_F(ProgramDesktop, TheAboutBoxIsTransientForTheFrame) {
  const std::string frame = Start({Demo()}, kDemoTitle);
  ASSERT_FALSE(frame.empty());
  const std::vector<std::string> before = Windows();
  // Help > About (the Help menu's last item).
  Click(252, 9);
  ASSERT_FALSE(WaitForNewWindow(before).empty()) << "the Help menu did not open";
  Click(330, 264);
  std::string about;
  Desktop_WaitFor(
      [&] {
        about = Desktop_Run("xdotool search --onlyvisible --name '^About Halvern TARN Pro$' | head -1");
        while (!about.empty() && about.back() == '\n') about.pop_back();
        return !about.empty();
      },
      kStepDeadline);
  ASSERT_FALSE(about.empty()) << "the About box did not open";
  std::string transient;
  Desktop_WaitFor(
      [&] {
        transient = Desktop_Run("xprop -id " + about + " WM_TRANSIENT_FOR");
        return transient.find("window id") != std::string::npos;
      },
      kStepDeadline);
  char frameHex[32];
  std::snprintf(frameHex, sizeof frameHex, "0x%lx", std::strtoul(frame.c_str(), nullptr, 10));
  EXPECT_NE(transient.find(frameHex), std::string::npos) << transient << " (frame " << frameHex << ")";
}

// A busy display server may refuse the first connections: the program asks
// again and shows its frame (it once settled for an invisible driver instead
// and ran without a window).
TEST_F(ProgramDesktop, AFrameShowsAfterTheDisplayRefusedTheFirstConnections) {
  const std::string refuser = tarn_test::BuildDir() + "/tests/fixtures/xrefuse_fixture.so";
  ASSERT_TRUE(std::filesystem::exists(refuser)) << refuser;
  for (const char* refused : {"1", "3"}) {
    const std::string frame =
        Start({Demo()}, kDemoTitle, {"LD_PRELOAD=" + refuser, std::string("TARN_XREFUSE_COUNT=") + refused});
    ASSERT_FALSE(frame.empty()) << refused << " refused connections";
    ASSERT_TRUE(WaitForIdle(kStepDeadline)) << "the program never went idle";
    Keys(frame, "alt+F4");
    const int status = WaitForExit(kStepDeadline);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
}

// Each exit with a project loaded tears the desktop down in order: fifty
// runs in a row end with code 0 and no signal.
TEST_F(ProgramDesktop, FiftyExitsWithAProjectLoadedEndWithZero) {
  int runs = 50;
  if (const char* n = std::getenv("TARN_DESKTOP_EXIT_RUNS"); n && std::atoi(n) > 0) runs = std::atoi(n);
  for (int run = 0; run < runs; ++run) {
    const std::string frame = Start({Demo()}, kDemoTitle);
    ASSERT_FALSE(frame.empty()) << "run " << run;
    // A background job still running would rightly be asked about first.
    ASSERT_TRUE(WaitForIdle(kStepDeadline)) << "run " << run << ": the program never went idle";
    Click(600, 400);
    Keys(frame, "alt+F4");
    const int status = WaitForExit(kStepDeadline);
    ASSERT_NE(status, -1) << "run " << run << " did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "run " << run;
  }
}

// SIGTERM and SIGINT close the program as File > Exit does: the unchanged
// demo asks nothing, the frame's placement is stored as on any exit, and the
// program ends with code 0.
TEST_F(ProgramDesktop, SigtermAndSigintCloseTheProgramAsExitDoes) {
  for (int signo : {SIGTERM, SIGINT}) {
    const std::string stored = dir_.file("registry") + "/HKCU.reg";
    std::remove(stored.c_str());
    const std::string frame = Start({Demo()}, kDemoTitle);
    ASSERT_FALSE(frame.empty()) << "signal " << signo;
    // A background job still running would rightly be asked about first.
    ASSERT_TRUE(WaitForIdle(kStepDeadline)) << "signal " << signo << ": the program never went idle";
    ASSERT_EQ(kill(pid_, signo), 0);
    const int status = WaitForExit(kStepDeadline);
    if (status == -1) ReportStillRunning("signal " + std::to_string(signo) + " did not close the program");
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << signo << " ended it by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "signal " << signo;
    EXPECT_NE(tarn_test::ReadFile(stored).find("\"B100\""), std::string::npos) << "the frame's placement";
  }
}

// A window-less render asked to stop by SIGTERM once its output shows still
// ends whole: the file is a complete WAV of the demo and the exit code 0.
TEST_F(ProgramDesktop, SigtermDuringAWindowlessRenderEndsItWhole) {
  const std::string out = dir_.file("render.wav");
  ASSERT_TRUE(Spawn({"-NOWINDOW", "-OPEN:" + Demo(), "-RENDERAS:" + out}));
  // The output appears while the render runs, when the program listens for
  // the request; a render quicker than this look is asked after it ended.
  Desktop_WaitFor([&] { return std::filesystem::exists(out); }, kStartDeadline);
  kill(pid_, SIGTERM);
  const int status = WaitForExit(kStartDeadline);
  ASSERT_NE(status, -1) << "the render did not end";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  if (std::system("command -v soxi >/dev/null 2>&1") == 0) {
    const std::string seconds = Desktop_Run("soxi -D '" + out + "'");
    EXPECT_GT(std::atof(seconds.c_str()), 1.0) << "the render's length: " << seconds;
  }
}

// An About box sitting idle for ten seconds costs the program under 5 % of
// a core: its modal loop waits on the queue. The CPU time the process used
// is counted, not how quickly anything ran, so a loaded machine does not
// change the outcome.
TEST_F(ProgramDesktop, AnIdleAboutBoxCostsUnderFivePercentOfACore) {
  const std::string frame = Start({Demo()}, kDemoTitle);
  ASSERT_FALSE(frame.empty());
  const std::vector<std::string> before = Windows();
  Click(252, 9);
  ASSERT_FALSE(WaitForNewWindow(before).empty()) << "the Help menu did not open";
  Click(330, 264);
  std::string about;
  Desktop_WaitFor(
      [&] {
        about = Desktop_Run("xdotool search --onlyvisible --name '^About Halvern TARN Pro$' | head -1");
        return !about.empty();
      },
      kStepDeadline);
  ASSERT_FALSE(about.empty()) << "the About box did not open";
  // The box's first paint and the demo's peaks settle first.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  const long start = ProgramTest_CpuTicks(pid_);
  const auto began = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const long used = ProgramTest_CpuTicks(pid_) - start;
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  ASSERT_GE(start, 0);
  const double share = static_cast<double>(used) / static_cast<double>(ticksPerSecond) / seconds;
  EXPECT_LT(share, 0.05) << used << " ticks of CPU time in " << seconds << " s";
}

// The menus from the keyboard: Alt+F opens File, Escape closes it and
// leaves the bar selected, Alt+E from there opens Edit (its submenu parent
// drawn with its arrow), the underlined letter opens the submenu, Escapes
// close it all, and Alt+F with "x" runs Exit. One program start.
TEST_F(ProgramDesktop, MenusOpenAndRunFromTheKeyboardAgainAfterEscape) {
  const std::string frame = Start({Demo()}, kDemoTitle);
  ASSERT_FALSE(frame.empty());
  // The pointer rests on the track view, where no tooltip comes up.
  Desktop_Run("xdotool mousemove 600 400");
  const std::vector<std::string> idle = Windows();
  // The program takes the menu once the project's opening is over: Alt+F
  // is pressed until File opens (Escapes undo a press the busy program
  // took as entering the bar).
  std::string file;
  Desktop_WaitFor(
      [&] {
        Keys(frame, "alt+f");
        file = WaitForNewWindowWithin(idle, std::chrono::seconds(2));
        if (file.empty()) Keys(frame, "Escape Escape");
        return !file.empty();
      },
      kStartDeadline);
  ASSERT_FALSE(file.empty()) << "Alt+F never opened the File menu";

  Keys(frame, "Escape");
  EXPECT_TRUE(Desktop_WaitFor([&] { return Windows() == idle; }, kStepDeadline)) << "Escape left the File menu open";
  Keys(frame, "alt+e");
  const std::string edit = WaitForNewWindow(idle);
  ASSERT_FALSE(edit.empty()) << "Alt+E after Escape did not open the Edit menu";

  // "Editing Tool", the last row, opens a submenu: its arrow is drawn in
  // the text colour at the row's right end.
  std::string arrow;
  Desktop_WaitFor(
      [&] {
        const ProgramScreen shot = ProgramScreen_GrabWindow(edit);
        if (!shot.ok()) return false;
        // 16 x 16 pixels, 3 in from the bottom right corner.
        arrow = Desktop_Colours(shot, shot.width - 19, shot.height - 19, 16, 16);
        return arrow.find("#000000") != std::string::npos;
      },
      kStepDeadline);
  EXPECT_NE(arrow.find("#000000"), std::string::npos) << "no arrow beside Editing Tool:\n" << arrow;

  std::vector<std::string> withEdit = Windows();
  Keys(frame, "e");
  EXPECT_FALSE(WaitForNewWindow(withEdit).empty()) << "E did not open the Editing Tool submenu";
  Keys(frame, "Escape Escape Escape");
  EXPECT_TRUE(Desktop_WaitFor([&] { return Windows() == idle; }, kStepDeadline)) << "the menus did not close";

  Keys(frame, "alt+f");
  ASSERT_FALSE(WaitForNewWindow(idle).empty()) << "Alt+F did not open File again";
  Keys(frame, "x");
  const int status = WaitForExit(kStepDeadline);
  ASSERT_NE(status, -1) << "X in the File menu did not run Exit";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
