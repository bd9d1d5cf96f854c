// The program on the display (Xvfb in CI) with the virtual sound devices:
// Options > Preferences... opens on the General page; the buffering moved
// to its end on the Audio page and confirmed with OK is stored at exit
// (500 ms) and shown again after a restart; a playback port ticked on the
// MIDI page likewise; on the General page "Close audio and MIDI ports ..."
// unticked is stored as ports kept open, and a loop count typed on the
// Other page is kept; another model chosen with new buffering reopens the
// output with it at Apply. Every
// wait is for something the program shows or does, with generous deadlines
// for a loaded machine.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "tests/tarn/shell/program_screen.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_AUDIO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_AUDIO_SANITIZED 1
#endif
#endif

namespace {

constexpr auto kProgramAudioStart = std::chrono::seconds(120);
constexpr auto kProgramAudioStep = std::chrono::seconds(60);
struct ProgramAudioBox {
  int x, y, w, h;
};

// Places inside the sheet's window: the Audio tab, the buffering
// trackbar's channel, its value text, OK.
constexpr int kProgramAudioTabX = 84, kProgramAudioTabY = 45;
constexpr int kProgramAudioBufferX = 300, kProgramAudioBufferY = 180;
constexpr ProgramAudioBox kProgramAudioValueBox{388, 172, 44, 16};
constexpr int kProgramAudioOkX = 263, kProgramAudioOkY = 403;
constexpr int kProgramAudioApplyX = 425, kProgramAudioApplyY = 403;
constexpr ProgramAudioBox kProgramAudioApplyBox{390, 394, 70, 20};
constexpr int kProgramAudioCancelX = 344, kProgramAudioCancelY = 403;
// The device-type combo and its text.
constexpr int kProgramAudioModelX = 320, kProgramAudioModelY = 75;
constexpr ProgramAudioBox kProgramAudioModelBox{212, 68, 200, 14};
// The MIDI tab, the first playback port's check box and its pixels.
constexpr int kProgramMidiTabX = 120, kProgramMidiTabY = 45;
constexpr int kProgramMidiTickX = 35, kProgramMidiTickY = 107;
constexpr ProgramAudioBox kProgramMidiTickBox{29, 102, 10, 10};
// The General page's eighth row's check box; the Other tab and its loop count.
constexpr int kProgramGeneralRow8X = 41, kProgramGeneralRow8Y = 179;
constexpr ProgramAudioBox kProgramGeneralRow8Box{37, 175, 10, 10};
// The Other tab shows once the tab row is scrolled to its end with its right arrow.
constexpr int kProgramTabsNextX = 454, kProgramTabsNextY = 45, kProgramTabScrolls = 6;
constexpr int kProgramOtherTabX = 351, kProgramOtherTabY = 45;
constexpr int kProgramOtherLoopsX = 296, kProgramOtherLoopsY = 101;
constexpr ProgramAudioBox kProgramOtherLoopsBox{278, 94, 40, 14};

std::string ProgramAudio_Run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

std::string ProgramAudio_FirstLine(std::string s) {
  if (size_t nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Polls `ready` until it holds or the deadline passes.
bool ProgramAudio_WaitFor(const std::function<bool()>& ready, std::chrono::steady_clock::duration deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ready();
}

std::string ProgramAudio_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_AUDIO_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) return "xdotool is not installed";
  return {};
}

class ProgramPrefsAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = ProgramAudio_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override { Kill(); }
  void Kill() {
    if (pid_ <= 0) return;
    int status = 0;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

  // Starts the program on the virtual sound devices with its settings in
  // the fixture's folder; the frame's window once it shows. A program that
  // ends before its frame shows (the display refused it) is started once more.
  std::string Start() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!Spawn()) return {};
      std::string frame;
      bool ended = false;
      ProgramAudio_WaitFor(
          [&] {
            frame = ProgramAudio_FirstLine(ProgramAudio_Run("xdotool search --onlyvisible --pid " +
                                                            std::to_string(pid_) + " --name 'Halvern TARN' 2>/dev/null"));
            int status = 0;
            ended = frame.empty() && waitpid(pid_, &status, WNOHANG) == pid_;
            if (ended) {
              pid_ = 0;
              std::printf("the program ended before its frame showed: status %d\n", status);
            }
            return !frame.empty() || ended;
          },
          kProgramAudioStart);
      if (!frame.empty()) return frame;
      if (!ended) {
        ADD_FAILURE() << "no frame; the program's windows:\n" << Names();
        return {};
      }
    }
    ADD_FAILURE() << "the program ended twice before its frame showed";
    return {};
  }

  bool Spawn() {
    const std::string exe = tarn_test::BinDir() + "/tarn50";
    std::string home = "HOME=" + dir_.path(), registry = "TARN_REGISTRY_DIR=" + dir_.file("registry");
    std::string sound = "TARN_SOUND_BACKEND=virtual", software = "SDL_RENDER_DRIVER=software",
                noGl = "SDL_FRAMEBUFFER_ACCELERATION=0";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("HOME=", 0) == 0 || v.rfind("TARN_REGISTRY_DIR=", 0) == 0 || v.rfind("TARN_WINDOW_BACKEND=", 0) == 0 ||
          v.rfind("TARN_SOUND_BACKEND=", 0) == 0 || v.rfind("SDL_RENDER_DRIVER=", 0) == 0 ||
          v.rfind("SDL_FRAMEBUFFER_ACCELERATION=", 0) == 0)
        continue;
      env.push_back(*e);
    }
    for (std::string* s : {&home, &registry, &sound, &software, &noGl}) env.push_back(s->data());
    env.push_back(nullptr);
    std::string exeArg = exe, noLogo = "-NOLOGO";
    char* argv[] = {exeArg.data(), noLogo.data(), nullptr};
    if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, env.data()) == 0) return true;
    pid_ = 0;
    return false;
  }

  // What a start that showed no frame showed instead.
  std::string Names() {
    std::string names;
    for (const std::string& w : Windows()) names += ProgramAudio_Run("xdotool getwindowname " + w + " 2>&1");
    return names;
  }

  std::vector<std::string> Windows() {
    std::vector<std::string> ids;
    const std::string out = ProgramAudio_Run("xdotool search --onlyvisible --pid " + std::to_string(pid_) + " 2>/dev/null");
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

  bool NewWindowWithin(const std::vector<std::string>& known, std::chrono::steady_clock::duration deadline) {
    return ProgramAudio_WaitFor(
        [&] {
          for (const std::string& w : Windows())
            if (std::find(known.begin(), known.end(), w) == known.end()) return true;
          return false;
        },
        deadline);
  }

  void Keys(const std::string& window, const std::string& keys) {
    ProgramAudio_Run("xdotool windowfocus --sync " + window + " key --delay 80 " + keys);
  }

  void Click(const std::string& window, int x, int y) {
    ProgramAudio_Run("xdotool mousemove --sync --window " + window + " " + std::to_string(x) + " " +
                     std::to_string(y) + " click 1");
  }

  // The tab row's right arrow pressed until the row ends; the pointer stays
  // on the arrow (a move to where it already is would wait for nothing).
  void ScrollTabsToTheEnd(const std::string& sheet) {
    Click(sheet, kProgramTabsNextX, kProgramTabsNextY);
    ProgramAudio_Run("xdotool click --repeat " + std::to_string(kProgramTabScrolls - 1) + " --delay 250 1");
  }

  // Opens a menu of the frame with Alt and its letter, pressed until the
  // menu shows (a busy program may take the first press as entering the
  // bar), then runs the item with `item`.
  bool RunMenu(const std::string& frame, const std::string& menu, const std::string& item) {
    const std::vector<std::string> idle = Windows();
    const bool open = ProgramAudio_WaitFor(
        [&] {
          Keys(frame, "alt+" + menu);
          if (NewWindowWithin(idle, std::chrono::seconds(3))) return true;
          Keys(frame, "Escape Escape");
          return false;
        },
        kProgramAudioStep);
    if (!open) return false;
    Keys(frame, item);
    return true;
  }

  std::string OpenSheet(const std::string& frame) {
    if (!RunMenu(frame, "o", "p")) return {};
    std::string sheet;
    ProgramAudio_WaitFor(
        [&] {
          sheet = ProgramAudio_FirstLine(ProgramAudio_Run("xdotool search --onlyvisible --name '^Preferences$' 2>/dev/null"));
          return !sheet.empty();
        },
        kProgramAudioStep);
    return sheet;
  }

  // A part of the sheet's pixels, as a picture file of its own.
  bool ShotOf(const std::string& sheet, const ProgramAudioBox& box, const std::string& out) {
    return ProgramScreen_GrabWindow(sheet).Crop(box.x, box.y, box.w, box.h).Save(out);
  }
  bool ShotOfValue(const std::string& sheet, const std::string& out) { return ShotOf(sheet, kProgramAudioValueBox, out); }

  bool CloseSheetAndExit(const std::string& frame, const std::string& sheet) {
    Click(sheet, kProgramAudioOkX, kProgramAudioOkY);
    if (!ProgramAudio_WaitFor(
            [&] { return ProgramAudio_Run("xdotool search --onlyvisible --name '^Preferences$' 2>/dev/null").empty(); },
            kProgramAudioStep))
      return false;
    return RunMenu(frame, "f", "x") && Exited(kProgramAudioStep);
  }

  // Whether two such files hold the same picture, pixel for pixel.
  bool SamePixels(const std::string& a, const std::string& b) {
    const ProgramScreen x = ProgramScreen_Load(a), y = ProgramScreen_Load(b);
    return ProgramScreen_Differs(x, y) == 0;
  }

  bool Exited(std::chrono::steady_clock::duration deadline) {
    return ProgramAudio_WaitFor(
        [&] {
          int status = 0;
          if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
          pid_ = 0;
          return true;
        },
        deadline);
  }

  tarn_test::TempDir dir_;
  pid_t pid_ = 0;
};

TEST_F(ProgramPrefsAudio, BufferingMovedOnTheAudioPageIsStoredAndShownAgain) {
  std::string frame = Start();
  ASSERT_FALSE(frame.empty()) << "the program showed no frame";
  std::string sheet = OpenSheet(frame);
  ASSERT_FALSE(sheet.empty()) << "Options > Preferences... showed no sheet";

  // The Audio page, the buffering at its default.
  Click(sheet, kProgramAudioTabX, kProgramAudioTabY);
  const std::string before = dir_.file("before.png");
  ASSERT_TRUE(ProgramAudio_WaitFor([&] { return ShotOfValue(sheet, before); }, kProgramAudioStep));
  Click(sheet, kProgramAudioBufferX, kProgramAudioBufferY);
  ProgramAudio_Run("xdotool key End");
  const std::string moved = dir_.file("moved.png");
  ASSERT_TRUE(ProgramAudio_WaitFor([&] { return ShotOfValue(sheet, moved) && !SamePixels(before, moved); },
                                   kProgramAudioStep))
      << "the buffering value did not change";

  Click(sheet, kProgramAudioOkX, kProgramAudioOkY);
  ASSERT_TRUE(ProgramAudio_WaitFor(
      [&] { return ProgramAudio_Run("xdotool search --onlyvisible --name '^Preferences$' 2>/dev/null").empty(); },
      kProgramAudioStep))
      << "OK did not close the sheet";
  ASSERT_TRUE(RunMenu(frame, "f", "x")) << "the File menu did not open";
  ASSERT_TRUE(Exited(kProgramAudioStep)) << "File > Exit did not end the program";
  // 500 ms in 100-ns units, eight bytes little-endian.
  EXPECT_NE(tarn_test::ReadFile(dir_.file("registry/HKCU.reg")).find("value \"B10059\" 3 hex:404b4c0000000000"),
            std::string::npos);

  frame = Start();
  ASSERT_FALSE(frame.empty());
  sheet = OpenSheet(frame);
  ASSERT_FALSE(sheet.empty());
  Click(sheet, kProgramAudioTabX, kProgramAudioTabY);
  const std::string shown = dir_.file("shown.png");
  EXPECT_TRUE(ProgramAudio_WaitFor([&] { return ShotOfValue(sheet, shown) && SamePixels(moved, shown); },
                                   kProgramAudioStep))
      << "the buffering does not show 0.50 after the restart";
}

// The classic driver chosen as the device type in place of the mapper and
// the buffering moved to its end: Apply reopens the virtual output with it.
// The output's log shows how deep the device was queued before and after:
// about 0.1 s, then about 0.5 s. At exit the classic model is stored.
TEST_F(ProgramPrefsAudio, ApplyReopensTheOutputOfTheChosenModelWithTheNewBuffering) {
  const std::string log = dir_.file("output.log");
  setenv("TARN_VIRTUAL_OUT_LOG", log.c_str(), 1);
  struct Unset {
    ~Unset() { unsetenv("TARN_VIRTUAL_OUT_LOG"); }
  } unset;
  const auto lines = [&](const char* word) {
    std::vector<long> values;
    const std::string text = tarn_test::ReadFile(log);
    size_t at = 0;
    while ((at = text.find(word, at)) != std::string::npos) {
      at += std::strlen(word);
      values.push_back(std::atol(text.c_str() + at));
    }
    return values;
  };
  std::string frame = Start();
  ASSERT_FALSE(frame.empty()) << "the program showed no frame";
  // Played and stopped once at the buffering the program started with.
  Keys(frame, "F12");
  ASSERT_TRUE(ProgramAudio_WaitFor([&] { return !lines("open ").empty(); }, kProgramAudioStep))
      << "playing opened no output";
  Keys(frame, "F12");

  std::string sheet = OpenSheet(frame);
  ASSERT_FALSE(sheet.empty()) << "Options > Preferences... showed no sheet";
  Click(sheet, kProgramAudioTabX, kProgramAudioTabY);
  const std::string mapper = dir_.file("mapper.png"), classic = dir_.file("classic.png");
  ASSERT_TRUE(ProgramAudio_WaitFor([&] { return ShotOf(sheet, kProgramAudioModelBox, mapper); }, kProgramAudioStep));
  // The list opens under the combo; the classic driver follows the mapper.
  Click(sheet, kProgramAudioModelX, kProgramAudioModelY);
  Keys(sheet, "Down Return");
  ASSERT_TRUE(ProgramAudio_WaitFor(
      [&] { return ShotOf(sheet, kProgramAudioModelBox, classic) && !SamePixels(mapper, classic); },
      kProgramAudioStep))
      << "the device type did not change";
  const std::string before = dir_.file("before.png"), moved = dir_.file("moved.png");
  ASSERT_TRUE(ShotOfValue(sheet, before));
  // The click that gives the buffering slider the keyboard is given again
  // when a loaded machine lost it.
  bool changed = false;
  for (int attempt = 0; attempt < 3 && !changed; ++attempt) {
    Click(sheet, kProgramAudioBufferX, kProgramAudioBufferY);
    ProgramAudio_Run("xdotool key End");
    changed = ProgramAudio_WaitFor([&] { return ShotOfValue(sheet, moved) && !SamePixels(before, moved); },
                                   std::chrono::seconds(20));
  }
  ASSERT_TRUE(changed) << "the buffering value did not change";
  // Apply, then Cancel: what was applied stays.
  const size_t opened = lines("open ").size();
  const std::string applyOn = dir_.file("apply-on.png"), applied = dir_.file("applied.png");
  ASSERT_TRUE(ShotOf(sheet, kProgramAudioApplyBox, applyOn));
  Click(sheet, kProgramAudioApplyX, kProgramAudioApplyY);
  ASSERT_TRUE(ProgramAudio_WaitFor(
      [&] { return ShotOf(sheet, kProgramAudioApplyBox, applied) && !SamePixels(applyOn, applied); }, kProgramAudioStep))
      << "Apply did not grey its button";
  Click(sheet, kProgramAudioCancelX, kProgramAudioCancelY);
  ASSERT_TRUE(ProgramAudio_WaitFor(
      [&] { return ProgramAudio_Run("xdotool search --onlyvisible --name '^Preferences$' 2>/dev/null").empty(); },
      kProgramAudioStep))
      << "Cancel did not close the sheet";

  // Played again, then File > Exit.
  Keys(frame, "F12");
  ASSERT_TRUE(ProgramAudio_WaitFor([&] { return lines("open ").size() > opened; }, kProgramAudioStep))
      << "the output was not opened again";
  Keys(frame, "F12");
  ASSERT_TRUE(RunMenu(frame, "f", "x")) << "the File menu did not open";
  ASSERT_TRUE(Exited(kProgramAudioStep)) << "File > Exit did not end the program";
  const std::vector<long> opens = lines("open "), depths = lines("close ");
  ASSERT_EQ(depths.size(), opens.size()) << tarn_test::ReadFile(log);
  ASSERT_GE(depths.size(), 2u) << tarn_test::ReadFile(log);
  const long rate = opens.back();
  EXPECT_NEAR(static_cast<double>(depths.front()) / rate, 0.1, 0.05) << tarn_test::ReadFile(log);
  EXPECT_NEAR(static_cast<double>(depths.back()) / rate, 0.5, 0.05) << tarn_test::ReadFile(log);
  EXPECT_NE(tarn_test::ReadFile(dir_.file("registry/HKCU.reg")).find("value \"10269\" 4 dword:00000001"),
            std::string::npos)
      << "the classic model is not stored";
}

// The MIDI tab: ticking the virtual playback port and OK stores it as in
// use at exit, and the tick is there again after a restart.
TEST_F(ProgramPrefsAudio, APlaybackPortTickedOnTheMidiPageIsStoredAndShownAgain) {
  std::string frame = Start();
  ASSERT_FALSE(frame.empty()) << "the program showed no frame";
  std::string sheet = OpenSheet(frame);
  ASSERT_FALSE(sheet.empty()) << "Options > Preferences... showed no sheet";
  Click(sheet, kProgramMidiTabX, kProgramMidiTabY);
  const std::string before = dir_.file("before.png");
  ASSERT_TRUE(ProgramAudio_WaitFor([&] { return ShotOf(sheet, kProgramMidiTickBox, before); }, kProgramAudioStep));
  Click(sheet, kProgramMidiTickX, kProgramMidiTickY);
  const std::string ticked = dir_.file("ticked.png");
  ASSERT_TRUE(ProgramAudio_WaitFor(
      [&] { return ShotOf(sheet, kProgramMidiTickBox, ticked) && !SamePixels(before, ticked); }, kProgramAudioStep))
      << "the MIDI page showed no tick";
  ASSERT_TRUE(CloseSheetAndExit(frame, sheet)) << "OK and File > Exit did not end the program";
  const std::string registry = tarn_test::ReadFile(dir_.file("registry/HKCU.reg"));
  const size_t port = registry.find("\"Virtual MIDI Out\"");
  ASSERT_NE(port, std::string::npos) << registry;
  EXPECT_EQ(registry.find("value \"10\" 4 dword:00000001", port), registry.find("value", port))
      << "the port's first value is its in-use flag, set";

  frame = Start();
  ASSERT_FALSE(frame.empty());
  sheet = OpenSheet(frame);
  ASSERT_FALSE(sheet.empty());
  Click(sheet, kProgramMidiTabX, kProgramMidiTabY);
  const std::string shown = dir_.file("shown.png");
  EXPECT_TRUE(ProgramAudio_WaitFor([&] { return ShotOf(sheet, kProgramMidiTickBox, shown) && SamePixels(ticked, shown); },
                                   kProgramAudioStep))
      << "the port is not ticked after the restart";
}

// The General page opens first: its eighth row, "Close audio and MIDI
// ports when TARN is not the active application", is ticked while the
// ports are closed in the background (the factory setting). Unticked, it
// is stored as "Keep Audio Ports Open" set; a loop count typed on the Other
// page is stored beside it; both show again after a restart.
TEST_F(ProgramPrefsAudio, GeneralRowEightUntickedAndAnOtherPageCountSurviveARestart) {
  std::string frame = Start();
  ASSERT_FALSE(frame.empty()) << "the program showed no frame";
  std::string sheet = OpenSheet(frame);
  ASSERT_FALSE(sheet.empty()) << "Options > Preferences... showed no sheet";
  const std::string ticked = dir_.file("ticked.png");
  ASSERT_TRUE(ProgramAudio_WaitFor([&] { return ShotOf(sheet, kProgramGeneralRow8Box, ticked); }, kProgramAudioStep));
  Click(sheet, kProgramGeneralRow8X, kProgramGeneralRow8Y);
  const std::string unticked = dir_.file("unticked.png");
  ASSERT_TRUE(ProgramAudio_WaitFor(
      [&] { return ShotOf(sheet, kProgramGeneralRow8Box, unticked) && !SamePixels(ticked, unticked); },
      kProgramAudioStep))
      << "the row did not turn over";

  ScrollTabsToTheEnd(sheet);
  Click(sheet, kProgramOtherTabX, kProgramOtherTabY);
  const std::string one = dir_.file("one.png");
  ASSERT_TRUE(ProgramAudio_WaitFor([&] { return ShotOf(sheet, kProgramOtherLoopsBox, one); }, kProgramAudioStep));
  Click(sheet, kProgramOtherLoopsX, kProgramOtherLoopsY);
  Keys(sheet, "End BackSpace BackSpace BackSpace 7 Tab");  // the sheet takes the keyboard first
  const std::string seven = dir_.file("seven.png");
  ASSERT_TRUE(ProgramAudio_WaitFor([&] { return ShotOf(sheet, kProgramOtherLoopsBox, seven) && !SamePixels(one, seven); },
                                   kProgramAudioStep))
      << "the loop count did not change";

  ASSERT_TRUE(CloseSheetAndExit(frame, sheet)) << "OK and File > Exit did not end the program";
  const std::string registry = tarn_test::ReadFile(dir_.file("registry/HKCU.reg"));
  EXPECT_NE(registry.find("value \"10142\" 4 dword:00000001"), std::string::npos) << registry;
  EXPECT_NE(registry.find("value \"10456\" 4 dword:00000007"), std::string::npos) << registry;

  frame = Start();
  ASSERT_FALSE(frame.empty());
  sheet = OpenSheet(frame);
  ASSERT_FALSE(sheet.empty());
  const std::string row8 = dir_.file("row8.png");
  EXPECT_TRUE(ProgramAudio_WaitFor(
      [&] { return ShotOf(sheet, kProgramGeneralRow8Box, row8) && SamePixels(unticked, row8); }, kProgramAudioStep))
      << "the row is ticked again after the restart";
  ScrollTabsToTheEnd(sheet);
  Click(sheet, kProgramOtherTabX, kProgramOtherTabY);
  const std::string loops = dir_.file("loops.png");
  EXPECT_TRUE(ProgramAudio_WaitFor([&] { return ShotOf(sheet, kProgramOtherLoopsBox, loops) && SamePixels(seven, loops); },
                                   kProgramAudioStep))
      << "the loop count is not 7 after the restart";
}

}  // namespace
