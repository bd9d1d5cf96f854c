// The virtual MIDI input in the running program: the MIDI page of the
// preferences lists it, ticked and OK it is stored in use at exit; started
// again with it in use, the program plays and stops with the input port
// taken through the transport's steps, and exits cleanly; a thru route set
// with the Audio page also visited carries a note from the input to the
// output once applied; the Record dialog records what another process
// plays into it into a MIDI take; unticking a routed input takes its route
// away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_MIDIIN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_MIDIIN_SANITIZED 1
#endif
#endif

namespace {

constexpr auto kProgMidiInStart = std::chrono::seconds(120);
constexpr auto kProgMidiInStep = std::chrono::seconds(60);
// Inside the Preferences sheet: the MIDI tab, the first input's check box
// and its pixels, OK.
constexpr int kProgMidiInTabX = 120, kProgMidiInTabY = 45;
constexpr int kProgMidiInTickX = 35, kProgMidiInTickY = 244;
// The input row's name, a click there selects the row and changes nothing.
constexpr int kProgMidiInNameX = 110;
constexpr const char* kProgMidiInTickBox = "10x10+29+239";
constexpr int kProgMidiInOkX = 263, kProgMidiInOkY = 403;
// The output list's first row: its check box and its "MIDI Thru From" cell;
// the input row's "MIDI Thru To" cell, which names the output it feeds.
constexpr int kProgMidiOutTickX = 35, kProgMidiOutTickY = 107;
constexpr int kProgMidiOutThruX = 300, kProgMidiOutThruY = 107;
constexpr const char* kProgMidiInThruCell = "200x12+242+238";
constexpr const char* kProgMidiOutThruCell = "200x12+242+101";
// The second output row, one row below the first.
constexpr int kProgMidiRowH = 18;
// The Audio tab.
constexpr int kProgMidiAudioTabX = 84, kProgMidiAudioTabY = 45;
// The General tab and its eighth row's check box, "Close audio and MIDI
// ports when TARN is not the active application".
constexpr int kProgGeneralTabX = 40, kProgGeneralTabY = 45;
constexpr int kProgGeneralRow8X = 41, kProgGeneralRow8Y = 179;
constexpr const char* kProgGeneralRow8Box = "10x10+37+175";
// The Record dialog's "&Record" button, which turns into "&Stop".
constexpr int kProgMidiInRecordX = 333, kProgMidiInRecordY = 320;
constexpr const char* kProgMidiInRecordButton = "80x16+293+312";

std::string ProgMidiIn_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_MIDIIN_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  return {};
}

std::string ProgMidiIn_FirstLine(std::string s) {
  if (size_t nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Whether a pixel is on the light side of half grey: text against its
// background, whatever the background's colour. Rec. 709 luma of the
// gamma-encoded levels, in integers (weights in millionths) so that a level
// right at the middle falls the same way every time.
bool ProgMidiIn_Light(uint32_t rgb) {
  const long long r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  return (212656 * r + 715158 * g + 72186 * b) * 257 >= 32768500000LL;
}

bool ProgMidiIn_WaitFor(const std::function<bool()>& ready, std::chrono::steady_clock::duration deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ready();
}

class ProgramMidiInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = ProgMidiIn_SkipReason(); !why.empty()) GTEST_SKIP() << why;
    // The virtual device set: its MIDI output loops into "Virtual MIDI In".
    setenv("TARN_SOUND_BACKEND", "virtual", 1);
  }
  void TearDown() override {
    if (pid_ > 0) {
      int status = 0;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = 0;
    }
    unsetenv("TARN_SOUND_BACKEND");
    unsetenv("TARN_VIRTUAL_MIDI_LOOPBACK");
    unsetenv("TARN_VIRTUAL_MIDI_OUT_FILE");
    unsetenv("TARN_VIRTUAL_MIDI_IN_FIFO");
    unsetenv("TARN_VIRTUAL_MIDI_OUTS");
  }

  std::string Start() {
    pid_ = ProgramTest_Start(dir_);
    if (pid_ <= 0) return {};
    std::string frame;
    ProgMidiIn_WaitFor(
        [&] {
          frame = ProgMidiIn_FirstLine(ProgramTest_Run("xdotool search --onlyvisible --pid " + std::to_string(pid_) +
                                                       " --name 'Halvern TARN' 2>/dev/null"));
          return !frame.empty();
        },
        kProgMidiInStart);
    if (!frame.empty()) ProgramTest_WaitForIdle(pid_, kProgMidiInStep);
    return frame;
  }
  void Keys(const std::string& window, const std::string& keys) {
    ProgramTest_Run("xdotool windowfocus --sync " + window + " key --delay 80 " + keys);
  }
  void Click(const std::string& window, int x, int y) {
    ProgramTest_Run("xdotool mousemove --sync --window " + window + " " + std::to_string(x) + " " +
                    std::to_string(y) + " click 1");
  }
  std::string Sheet() {
    return ProgMidiIn_FirstLine(ProgramTest_Run("xdotool search --onlyvisible --name '^Preferences$' 2>/dev/null"));
  }
  // Options > Preferences..., pressed again while a busy program lets the
  // first press go by; the sheet on its MIDI page.
  std::string OpenMidiPage(const std::string& frame) {
    std::string sheet;
    ProgMidiIn_WaitFor(
        [&] {
          Keys(frame, "alt+o");
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          Keys(frame, "p");
          for (int i = 0; i < 30 && (sheet = Sheet()).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          if (sheet.empty()) Keys(frame, "Escape Escape");
          return !sheet.empty();
        },
        kProgMidiInStep);
    if (!sheet.empty()) Click(sheet, kProgMidiInTabX, kProgMidiInTabY);
    return sheet;
  }
  bool TickShot(const std::string& sheet, const std::string& out) { return Shot(sheet, kProgMidiInTickBox, out); }
  bool Shot(const std::string& sheet, const char* box, const std::string& out) {
    int w = 0, h = 0, x = 0, y = 0;
    if (std::sscanf(box, "%dx%d+%d+%d", &w, &h, &x, &y) != 4) return false;
    return ProgramScreen_GrabWindow(sheet).Crop(x, y, w, h).Save(out);
  }
  // How many pixels of two shots' dark text differ (-1: not compared); the
  // shots' backgrounds may differ (a selected row turns grey without focus).
  long TextApart(const std::string& a, const std::string& b) {
    const ProgramScreen sa = ProgramScreen_Load(a), sb = ProgramScreen_Load(b);
    if (!sa.ok() || sa.width != sb.width || sa.height != sb.height) return -1;
    long n = 0;
    for (int y = 0; y < sa.height; ++y)
      for (int x = 0; x < sa.width; ++x)
        if (ProgMidiIn_Light(sa.At(x, y)) != ProgMidiIn_Light(sb.At(x, y))) ++n;
    return n;
  }
  bool Same(const std::string& a, const std::string& b) {
    const ProgramScreen sa = ProgramScreen_Load(a), sb = ProgramScreen_Load(b);
    return ProgramScreen_Differs(sa, sb) == 0;
  }
  // OK, then File > Exit; the program's exit status (-1 when it did not end).
  int CloseAndExit(const std::string& frame, const std::string& sheet) {
    Click(sheet, kProgMidiInOkX, kProgMidiInOkY);
    if (!ProgMidiIn_WaitFor([&] { return Sheet().empty(); }, kProgMidiInStep)) return -1;
    int status = -1;
    const bool ended = ProgMidiIn_WaitFor(
        [&] {
          Keys(frame, "alt+f");
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          Keys(frame, "x");
          for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
          return false;
        },
        kProgMidiInStep);
    if (!ended) return -1;
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The input's key in the stored settings and its in-use flag ("" when the
  // settings hold no such port).
  std::string InputInUse() {
    const std::string registry = tarn_test::ReadFile(dir_.file("registry/HKCU.reg"));
    const size_t port = registry.find("\"Virtual MIDI In\"");
    if (port == std::string::npos) return {};
    const size_t value = registry.find("value \"10\" 4 dword:", port);
    return value == std::string::npos ? std::string() : registry.substr(value + 19, 8);
  }

  // A value of a key of the stored settings as the file gives it, its type
  // and data ("4 dword:00000001"), read by Python from the settings file's
  // tree (each key line gives its depth, then its name); "" when missing.
  std::string StoredValue(const std::string& keyPath, const std::string& value) {
    const std::string script = dir_.file("regread.py");
    tarn_test::WriteFile(script,
                         "import sys\n"
                         "want, name = sys.argv[2].split('\\\\'), sys.argv[3]\n"
                         "path, here = [], False\n"
                         "for line in open(sys.argv[1], encoding='utf-8'):\n"
                         "    f = line.split(' ', 4)\n"
                         "    if f[0] == 'key':\n"
                         "        depth = int(f[2])\n"
                         "        path = path[:depth - 1] + [f[4].strip()[1:-1]] if depth else []\n"
                         "        here = path[-len(want):] == want\n"
                         "    elif here and f[0] == 'value' and f[1] == '\"' + name + '\"':\n"
                         "        print(f[2] + ' ' + f[3].strip())\n"
                         "        break\n");
    return ProgMidiIn_FirstLine(ProgramTest_Run(tarn_test::PythonCommand() + " '" + script + "' '" +
                                                dir_.file("registry/HKCU.reg") + "' '" + keyPath + "' " + value));
  }
  // The data alone, for the binary values.
  std::string StoredHex(const std::string& keyPath, const std::string& value) {
    const std::string stored = StoredValue(keyPath, value);
    const size_t colon = stored.find(':');
    return colon == std::string::npos ? std::string() : stored.substr(colon + 1);
  }

  tarn_test::TempDir dir_;
  pid_t pid_ = 0;
};

TEST_F(ProgramMidiInput, TheVirtualInputIsListedKeptInUseAndRunsWithTheTransport) {
  std::string frame = Start();
  ASSERT_FALSE(frame.empty()) << "the program showed no frame";
  std::string sheet = OpenMidiPage(frame);
  ASSERT_FALSE(sheet.empty()) << "Options > Preferences... showed no sheet";
  const std::string before = dir_.file("before.png"), ticked = dir_.file("ticked.png");
  ASSERT_TRUE(ProgMidiIn_WaitFor([&] { return TickShot(sheet, before); }, kProgMidiInStep));
  Click(sheet, kProgMidiInTickX, kProgMidiInTickY);
  ASSERT_TRUE(ProgMidiIn_WaitFor([&] { return TickShot(sheet, ticked) && !Same(before, ticked); }, kProgMidiInStep))
      << "the input list showed no port to tick";
  ASSERT_EQ(CloseAndExit(frame, sheet), 0);
  EXPECT_EQ(InputInUse(), "00000001") << "the virtual input is not stored in use";

  // Again with the input in use: play and stop take its port through the
  // transport's steps (opened, armed, started, stopped, disarmed).
  frame = Start();
  ASSERT_FALSE(frame.empty());
  Keys(frame, "F12");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Keys(frame, "F12");
  // A program still playing never goes idle: the stop a loaded machine lost
  // is given again.
  bool idle = ProgramTest_WaitForIdle(pid_, std::chrono::seconds(20));
  for (int attempt = 0; attempt < 2 && !idle; ++attempt) {
    Keys(frame, "F12");
    idle = ProgramTest_WaitForIdle(pid_, std::chrono::seconds(20));
  }
  ASSERT_TRUE(idle);
  sheet = OpenMidiPage(frame);
  ASSERT_FALSE(sheet.empty());
  const std::string shown = dir_.file("shown.png");
  EXPECT_TRUE(ProgMidiIn_WaitFor([&] { return TickShot(sheet, shown) && Same(ticked, shown); }, kProgMidiInStep))
      << "the input is not ticked after the restart";
  EXPECT_EQ(CloseAndExit(frame, sheet), 0) << "the program did not end cleanly after playing with the input";
  EXPECT_EQ(InputInUse(), "00000001");
}

// A thru route set on the MIDI page: both ports ticked, the output's "MIDI
// Thru From" cell right-clicked and the input chosen from its menu; in the
// same visit the General page's eighth row unticked. At exit the output's
// stored route names the input's own key and the ports are stored as kept
// open; after a restart both pages show what was set.
TEST_F(ProgramMidiInput, AThruRouteIsStoredAndShownAfterARestart) {
  std::string frame = Start();
  ASSERT_FALSE(frame.empty()) << "the program showed no frame";
  std::string sheet = OpenMidiPage(frame);
  ASSERT_FALSE(sheet.empty()) << "Options > Preferences... showed no sheet";
  const std::string unrouted = dir_.file("unrouted.png"), routed = dir_.file("routed.png");
  ASSERT_TRUE(ProgMidiIn_WaitFor([&] { return Shot(sheet, kProgMidiInThruCell, unrouted); }, kProgMidiInStep));
  Click(sheet, kProgMidiOutTickX, kProgMidiOutTickY);
  Click(sheet, kProgMidiInTickX, kProgMidiInTickY);
  // The route menu: "None", then each enabled input as "Device 1 (...)".
  ProgramTest_Run("xdotool mousemove --sync --window " + sheet + " " + std::to_string(kProgMidiOutThruX) + " " +
                  std::to_string(kProgMidiOutThruY) + " click 3");
  ProgramTest_WaitForMenu();
  ProgramTest_Run("xdotool key 1");
  ASSERT_TRUE(ProgMidiIn_WaitFor(
      [&] { return Shot(sheet, kProgMidiInThruCell, routed) && !Same(unrouted, routed); }, kProgMidiInStep))
      << "the input's thru cell did not change";
  Click(sheet, kProgGeneralTabX, kProgGeneralTabY);
  const std::string ticked8 = dir_.file("ticked8.png"), unticked8 = dir_.file("unticked8.png");
  ASSERT_TRUE(ProgMidiIn_WaitFor([&] { return Shot(sheet, kProgGeneralRow8Box, ticked8); }, kProgMidiInStep));
  Click(sheet, kProgGeneralRow8X, kProgGeneralRow8Y);
  ASSERT_TRUE(ProgMidiIn_WaitFor(
      [&] { return Shot(sheet, kProgGeneralRow8Box, unticked8) && !Same(ticked8, unticked8); }, kProgMidiInStep))
      << "the General page's eighth row did not turn over";
  ASSERT_EQ(CloseAndExit(frame, sheet), 0);
  const std::string input = StoredHex("MIDI\\Inputs\\Virtual MIDI In", "B11");
  ASSERT_EQ(input.size(), 32u) << "the input's key is not stored: " << input;
  EXPECT_EQ(StoredHex("MIDI\\Outputs\\Virtual MIDI Out", "B12"), input) << "the output's route";
  // "Keep Audio Ports Open", a value of the program's own settings key.
  EXPECT_EQ(StoredValue("TARN Pro\\5.0\\Metrics", "10142"), "4 dword:00000001")
      << "the ports are not stored as kept open";

  frame = Start();
  ASSERT_FALSE(frame.empty());
  sheet = OpenMidiPage(frame);
  ASSERT_FALSE(sheet.empty());
  const std::string shown = dir_.file("shown.png");
  // The cell's text is the routed one, not the unrouted one (edges of the
  // letters smooth into whichever background the row has).
  EXPECT_TRUE(ProgMidiIn_WaitFor(
      [&] {
        if (!Shot(sheet, kProgMidiInThruCell, shown)) return false;
        const long near = TextApart(routed, shown), far = TextApart(unrouted, shown);
        return near >= 0 && far >= 0 && 4 * near < far;
      },
      kProgMidiInStep))
      << "the route is not shown after the restart";
  Click(sheet, kProgGeneralTabX, kProgGeneralTabY);
  const std::string row8 = dir_.file("row8.png");
  EXPECT_TRUE(ProgMidiIn_WaitFor([&] { return Shot(sheet, kProgGeneralRow8Box, row8) && Same(unticked8, row8); },
                                 kProgMidiInStep))
      << "the General page's eighth row is ticked again after the restart";
  EXPECT_EQ(CloseAndExit(frame, sheet), 0);
}

// A route taken away by unticking its input: the output's "MIDI Thru From"
// cell names the input once routed and shows "None" again once the input
// is unticked; at exit the output's stored route is the zero key.
TEST_F(ProgramMidiInput, UntickingTheInputTakesItsRouteAway) {
  const std::string frame = Start();
  ASSERT_FALSE(frame.empty()) << "the program showed no frame";
  const std::string sheet = OpenMidiPage(frame);
  ASSERT_FALSE(sheet.empty()) << "Options > Preferences... showed no sheet";
  const std::string disabled = dir_.file("disabled.png"), none = dir_.file("none.png"),
                    routed = dir_.file("routed.png"), unrouted = dir_.file("unrouted.png");
  ASSERT_TRUE(ProgMidiIn_WaitFor([&] { return Shot(sheet, kProgMidiOutThruCell, disabled); }, kProgMidiInStep));
  // Both ports ticked; the input's click leaves the output list without the
  // focus, as it is at each shot below.
  Click(sheet, kProgMidiOutTickX, kProgMidiOutTickY);
  Click(sheet, kProgMidiInTickX, kProgMidiInTickY);
  ASSERT_TRUE(ProgMidiIn_WaitFor(
      [&] { return Shot(sheet, kProgMidiOutThruCell, none) && TextApart(disabled, none) > 0; }, kProgMidiInStep))
      << "the ticked output's cell did not turn from \"(Not Enabled)\" to \"None\"";
  ProgramTest_Run("xdotool mousemove --sync --window " + sheet + " " + std::to_string(kProgMidiOutThruX) + " " +
                  std::to_string(kProgMidiOutThruY) + " click 3");
  ProgramTest_WaitForMenu();
  ProgramTest_Run("xdotool key 1");
  ASSERT_TRUE(ProgMidiIn_WaitFor(
      [&] {
        Click(sheet, kProgMidiInNameX, kProgMidiInTickY);
        return Shot(sheet, kProgMidiOutThruCell, routed) && TextApart(none, routed) > 0;
      },
      kProgMidiInStep))
      << "the output's cell does not name the input";
  Click(sheet, kProgMidiInTickX, kProgMidiInTickY);
  EXPECT_TRUE(ProgMidiIn_WaitFor(
      [&] { return Shot(sheet, kProgMidiOutThruCell, unrouted) && TextApart(none, unrouted) == 0; }, kProgMidiInStep))
      << "the output's cell still names the unticked input";
  ASSERT_EQ(CloseAndExit(frame, sheet), 0);
  EXPECT_EQ(StoredHex("MIDI\\Outputs\\Virtual MIDI Out", "B12"), std::string(32, '0')) << "the output's route";
  EXPECT_EQ(StoredHex("MIDI\\Inputs\\Virtual MIDI In", "10"), "00000000") << "the input's in-use flag";
}

// One input routed to two outputs: its "MIDI Thru To" cell names the first
// output, then adds "..." for the second; both outputs store the input's
// key as their route.
TEST_F(ProgramMidiInput, AnInputRoutedToASecondOutputShowsDots) {
  setenv("TARN_VIRTUAL_MIDI_OUTS", "2", 1);
  const std::string frame = Start();
  ASSERT_FALSE(frame.empty()) << "the program showed no frame";
  const std::string sheet = OpenMidiPage(frame);
  ASSERT_FALSE(sheet.empty()) << "Options > Preferences... showed no sheet";
  Click(sheet, kProgMidiOutTickX, kProgMidiOutTickY);
  Click(sheet, kProgMidiOutTickX, kProgMidiOutTickY + kProgMidiRowH);
  Click(sheet, kProgMidiInTickX, kProgMidiInTickY);
  // Routes the input to the output of `row` and shoots the input's cell,
  // its row selected as at every shot.
  const std::string settled = dir_.file("settled.png");
  const auto route = [&](int row, const std::string& shot, const std::string& unlike) {
    ProgramTest_Run("xdotool mousemove --sync --window " + sheet + " " + std::to_string(kProgMidiOutThruX) + " " +
                    std::to_string(kProgMidiOutThruY + row * kProgMidiRowH) + " click 3");
    ProgramTest_WaitForMenu();
    ProgramTest_Run("xdotool key 1");
    return ProgMidiIn_WaitFor(
        [&] {
          Click(sheet, kProgMidiInNameX, kProgMidiInTickY);
          if (!Shot(sheet, kProgMidiInThruCell, shot) || TextApart(unlike, shot) <= 0) return false;
          // The row repaints as the sheet takes the focus back from the menu
          // (its selection grey, then blue): a shot is taken once it holds still.
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          return Shot(sheet, kProgMidiInThruCell, settled) && Same(shot, settled);
        },
        kProgMidiInStep);
  };
  const std::string none = dir_.file("none.png"), one = dir_.file("one.png"), two = dir_.file("two.png");
  Click(sheet, kProgMidiInNameX, kProgMidiInTickY);
  ASSERT_TRUE(ProgMidiIn_WaitFor([&] { return Shot(sheet, kProgMidiInThruCell, none); }, kProgMidiInStep));
  ASSERT_TRUE(route(0, one, none)) << "the input's cell does not name the first output";
  ASSERT_TRUE(route(1, two, one)) << "the input's cell did not change for the second route";
  // The same name leads both shots (the dots follow it).
  const std::string headOne = dir_.file("head1.png"), headTwo = dir_.file("head2.png");
  for (const auto& [from, to] : {std::pair{one, headOne}, std::pair{two, headTwo}})
    ASSERT_TRUE(ProgramScreen_Load(from).Crop(0, 0, 60, 12).Save(to));
  EXPECT_EQ(TextApart(headOne, headTwo), 0) << "the cell does not begin with the first output's name";
  ASSERT_EQ(CloseAndExit(frame, sheet), 0);
  const std::string input = StoredHex("MIDI\\Inputs\\Virtual MIDI In", "B11");
  ASSERT_EQ(input.size(), 32u) << "the input's key is not stored: " << input;
  EXPECT_EQ(StoredHex("MIDI\\Outputs\\Virtual MIDI Out", "B12"), input);
  EXPECT_EQ(StoredHex("MIDI\\Outputs\\Virtual MIDI Out 2", "B12"), input);
}

// The thru route set on the MIDI page while the Audio page is also visited
// (its apply runs first): after OK, while the transport plays and the ports
// are open, a note played into the input comes out of the output. The
// virtual output's loop back into the input is cut for this run, so the
// input hears only what the test plays.
TEST_F(ProgramMidiInput, ARouteAppliedWithTheAudioPageVisitedCarriesANote) {
  const std::string fifo = dir_.file("midi-in"), capture = dir_.file("midi-out.bin");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv("TARN_VIRTUAL_MIDI_LOOPBACK", "0", 1);
  setenv("TARN_VIRTUAL_MIDI_OUT_FILE", capture.c_str(), 1);
  setenv("TARN_VIRTUAL_MIDI_IN_FIFO", fifo.c_str(), 1);
  const std::string frame = Start();
  ASSERT_FALSE(frame.empty()) << "the program showed no frame";
  const std::string sheet = OpenMidiPage(frame);
  ASSERT_FALSE(sheet.empty()) << "Options > Preferences... showed no sheet";
  const std::string unrouted = dir_.file("unrouted.png"), routed = dir_.file("routed.png");
  ASSERT_TRUE(ProgMidiIn_WaitFor([&] { return Shot(sheet, kProgMidiInThruCell, unrouted); }, kProgMidiInStep));
  Click(sheet, kProgMidiOutTickX, kProgMidiOutTickY);
  Click(sheet, kProgMidiInTickX, kProgMidiInTickY);
  ProgramTest_Run("xdotool mousemove --sync --window " + sheet + " " + std::to_string(kProgMidiOutThruX) + " " +
                  std::to_string(kProgMidiOutThruY) + " click 3");
  ProgramTest_WaitForMenu();
  ProgramTest_Run("xdotool key 1");
  ASSERT_TRUE(ProgMidiIn_WaitFor(
      [&] { return Shot(sheet, kProgMidiInThruCell, routed) && !Same(unrouted, routed); }, kProgMidiInStep))
      << "the input's thru cell did not change";
  // The Audio page shown over the MIDI page's place, then OK.
  Click(sheet, kProgMidiAudioTabX, kProgMidiAudioTabY);
  const std::string audio = dir_.file("audio.png");
  ASSERT_TRUE(ProgMidiIn_WaitFor([&] { return Shot(sheet, kProgMidiInThruCell, audio) && !Same(routed, audio); },
                                 kProgMidiInStep))
      << "the Audio page did not show";
  Click(sheet, kProgMidiInOkX, kProgMidiInOkY);
  ASSERT_TRUE(ProgMidiIn_WaitFor([&] { return Sheet().empty(); }, kProgMidiInStep)) << "OK did not close the sheet";

  // Playing opens the ports; A4 is played into the pipe until it comes out.
  Keys(frame, "F12");
  const auto sentNotes = [&] {
    const std::string bytes = tarn_test::ReadFile(capture);
    const std::string note("\x90\x45\x64", 3);
    int n = 0;
    for (size_t at = bytes.find(note); at != std::string::npos; at = bytes.find(note, at + 3)) ++n;
    return n;
  };
  std::atomic<bool> playing{true};
  std::atomic<int> played{0};
  std::thread player([&] {
    // Without a reader the open fails at once instead of blocking the test.
    int fd = -1;
    while (playing && (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (fd < 0) return;
    const unsigned char on[3] = {0x90, 0x45, 0x64}, off[3] = {0x80, 0x45, 0x40};
    while (playing) {
      if (::write(fd, on, 3) != 3) break;
      ++played;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (::write(fd, off, 3) != 3) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(fd);
  });
  const bool arrived = ProgMidiIn_WaitFor([&] { return sentNotes() > 0; }, kProgMidiInStep);
  playing = false;
  player.join();
  Keys(frame, "F12");
  EXPECT_TRUE(arrived) << "no note came out of the output";
  EXPECT_LE(sentNotes(), played.load()) << "a note came out more often than it was played";
}

// A musician records a MIDI take: with the input in use and fed from a
// named pipe, Ctrl+R, "MIDI" and Record; the test plays A4 on and off into
// the pipe until Stop; the take's file holds the notes as mido reads them,
// in the two tracks a new MIDI file has.
TEST_F(ProgramMidiInput, TheRecordDialogRecordsWhatIsPlayedIntoTheInput) {
  // The record folder lies in the test's documents folder, for both runs:
  // the first stores the folders in the settings.
  const std::string fifo = dir_.file("midi-in");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(std::system(("mkdir -p '" + dir_.file("config") + "' && echo 'XDG_DOCUMENTS_DIR=\"" + dir_.path() +
                         "\"' > '" + dir_.file("config/user-dirs.dirs") + "'")
                            .c_str()),
            0);
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = config ? config : "";
  setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
  struct Restore {
    const char* name;
    std::string value;
    bool had;
    ~Restore() {
      if (had) setenv(name, value.c_str(), 1);
      else unsetenv(name);
    }
  } restore{"XDG_CONFIG_HOME", savedConfig, config != nullptr};
  std::string frame = Start();
  ASSERT_FALSE(frame.empty()) << "the program showed no frame";
  std::string sheet = OpenMidiPage(frame);
  ASSERT_FALSE(sheet.empty()) << "Options > Preferences... showed no sheet";
  const std::string before = dir_.file("before.png"), ticked = dir_.file("ticked.png");
  ASSERT_TRUE(ProgMidiIn_WaitFor([&] { return TickShot(sheet, before); }, kProgMidiInStep));
  Click(sheet, kProgMidiInTickX, kProgMidiInTickY);
  ASSERT_TRUE(ProgMidiIn_WaitFor([&] { return TickShot(sheet, ticked) && !Same(before, ticked); }, kProgMidiInStep));
  ASSERT_EQ(CloseAndExit(frame, sheet), 0);
  ASSERT_EQ(InputInUse(), "00000001");

  setenv("TARN_VIRTUAL_MIDI_IN_FIFO", fifo.c_str(), 1);
  frame = Start();
  unsetenv("TARN_VIRTUAL_MIDI_IN_FIFO");
  ASSERT_FALSE(frame.empty());

  Click(frame, 700, 450);
  Keys(frame, "ctrl+r");
  std::string dialog;
  ASSERT_TRUE(ProgMidiIn_WaitFor(
      [&] {
        dialog = ProgMidiIn_FirstLine(ProgramTest_Run("xdotool search --onlyvisible --name '^Record$' 2>/dev/null"));
        return !dialog.empty();
      },
      kProgMidiInStep))
      << "Ctrl+R showed no Record dialog";
  // "MIDI" lists the MIDI inputs, the virtual one first and chosen; then
  // "&Record", pressed until its button reads "&Stop".
  Keys(dialog, "alt+i");
  ASSERT_TRUE(ProgramTest_WaitForIdle(pid_, kProgMidiInStep));
  const std::string idle = dir_.file("idle.png"), recording = dir_.file("recording.png");
  ASSERT_TRUE(ProgMidiIn_WaitFor([&] { return Shot(dialog, kProgMidiInRecordButton, idle); }, kProgMidiInStep));
  ASSERT_TRUE(ProgMidiIn_WaitFor(
      [&] {
        Click(dialog, kProgMidiInRecordX, kProgMidiInRecordY);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return Shot(dialog, kProgMidiInRecordButton, recording) && !Same(idle, recording);
      },
      kProgMidiInStep))
      << "Record did not start";

  // A4 on and off, over and over, from the other end of the pipe.
  std::atomic<bool> playing{true};
  std::thread player([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const unsigned char on[3] = {0x90, 69, 100}, off[3] = {0x80, 69, 64};
    while (playing) {
      if (::write(fd, on, 3) != 3) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (::write(fd, off, 3) != 3) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(fd);
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  playing = false;
  player.join();
  // "&Stop" saves the take and closes the dialog.
  Click(dialog, kProgMidiInRecordX, kProgMidiInRecordY);
  std::string take;
  ProgMidiIn_WaitFor(
      [&] {
        take = ProgMidiIn_FirstLine(
            ProgramTest_Run("find '" + dir_.path() + "' -name 'Record Take 1.mid' -size +0 2>/dev/null"));
        return !take.empty();
      },
      kProgMidiInStep);
  ASSERT_FALSE(take.empty()) << "no take was saved: " << ProgramTest_Run("ls -R '" + dir_.path() + "'");
  const std::string read = ProgramTest_Run(tarn_test::PythonCommand() + " " + tarn_test::DataDir() +
                                           "/../tarn/midi4/record_check.py '" + take + "' 2>&1");
  EXPECT_NE(read.find("tracks 2"), std::string::npos) << read;
  EXPECT_NE(read.find("[144, 69, 100]"), std::string::npos) << read;
  EXPECT_NE(read.find("[128, 69, 64]"), std::string::npos) << read;
}

}  // namespace
