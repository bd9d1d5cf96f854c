// The program on the display with the virtual sound devices: a musician
// makes "Virtual MIDI Out" available on the MIDI page, chooses it on the
// Sync page as the MIDI time code output at 25 fps, turns time code on with
// F7 and plays. What the port sent, captured to a file by the virtual
// device set, is read by mido: quarter frames naming 25 fps whose times
// advance, and the choice is stored at exit. Every wait is for something
// the program shows or does, with generous deadlines for a loaded machine.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_SYNC_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_SYNC_SANITIZED 1
#endif
#endif

namespace {

constexpr auto kProgSyncStart = std::chrono::seconds(120);
constexpr auto kProgSyncStep = std::chrono::seconds(60);
// Places inside the sheet's window: the MIDI tab, the first playback
// port's check box and its pixels, OK; the tab row's right arrow, pressed
// six times to its end, after which the Sync tab stands at its place; the
// time code's two combos.
constexpr int kProgSyncMidiTabX = 120, kProgSyncMidiTabY = 45;
constexpr int kProgSyncOutTickX = 35, kProgSyncOutTickY = 107;
struct ProgSyncBox {
  int x, y, w, h;
};
constexpr ProgSyncBox kProgSyncOutTickBox{29, 102, 10, 10};
constexpr int kProgSyncOkX = 263, kProgSyncOkY = 403;
constexpr int kProgSyncTabsNextX = 454, kProgSyncTabsNextY = 45, kProgSyncTabScrolls = 6;
constexpr int kProgSyncTabX = 205, kProgSyncTabY = 45;
constexpr ProgSyncBox kProgSyncCombosBox{150, 84, 270, 40};

std::string ProgSync_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_SYNC_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) return "xdotool is not installed";
  if (std::system((tarn_test::PythonCommand() + " -c 'import mido' 2>/dev/null").c_str()) != 0)
    return "mido is not installed";
  return {};
}

std::string ProgSync_FirstLine(std::string s) {
  if (size_t nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool ProgSync_WaitFor(const std::function<bool()>& ready, std::chrono::steady_clock::duration deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ready();
}

long ProgSync_FileSize(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

class ProgramPrefsSync : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = ProgSync_SkipReason(); !why.empty()) GTEST_SKIP() << why;
    setenv("TARN_SOUND_BACKEND", "virtual", 1);
    setenv("TARN_VIRTUAL_MIDI_OUT_FILE", capture_.c_str(), 1);
  }
  void TearDown() override {
    if (pid_ > 0) {
      int status = 0;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = 0;
    }
    unsetenv("TARN_SOUND_BACKEND");
    unsetenv("TARN_VIRTUAL_MIDI_OUT_FILE");
  }

  std::string Start() {
    pid_ = ProgramTest_Start(dir_);
    if (pid_ <= 0) return {};
    std::string frame;
    ProgSync_WaitFor(
        [&] {
          frame = ProgSync_FirstLine(ProgramTest_Run("xdotool search --onlyvisible --pid " + std::to_string(pid_) +
                                                     " --name 'Halvern TARN' 2>/dev/null"));
          return !frame.empty();
        },
        kProgSyncStart);
    if (!frame.empty()) ProgramTest_WaitForIdle(pid_, kProgSyncStep);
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
    return ProgSync_FirstLine(ProgramTest_Run("xdotool search --onlyvisible --name '^Preferences$' 2>/dev/null"));
  }
  // Options > Preferences..., pressed again while a busy program lets the
  // first press go by.
  std::string OpenSheet(const std::string& frame) {
    std::string sheet;
    ProgSync_WaitFor(
        [&] {
          Keys(frame, "alt+o");
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          Keys(frame, "p");
          for (int i = 0; i < 30 && (sheet = Sheet()).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          if (sheet.empty()) Keys(frame, "Escape Escape");
          return !sheet.empty();
        },
        kProgSyncStep);
    return sheet;
  }
  // The box's pixels of the sheet as a picture file of their own.
  bool Shot(const std::string& sheet, const ProgSyncBox& box, const std::string& out) {
    return ProgramScreen_GrabWindow(sheet).Crop(box.x, box.y, box.w, box.h).Save(out);
  }
  // Whether two such files hold the same picture, pixel for pixel.
  bool Same(const std::string& a, const std::string& b) {
    const ProgramScreen x = ProgramScreen_Load(a), y = ProgramScreen_Load(b);
    return ProgramScreen_Differs(x, y) == 0;
  }
  bool PressOk(const std::string& sheet) {
    Click(sheet, kProgSyncOkX, kProgSyncOkY);
    return ProgSync_WaitFor([&] { return Sheet().empty(); }, kProgSyncStep);
  }
  bool Exit(const std::string& frame) {
    return ProgSync_WaitFor(
        [&] {
          Keys(frame, "alt+f");
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          Keys(frame, "x");
          for (int i = 0; i < 50; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
              pid_ = 0;
              return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
          return false;
        },
        kProgSyncStep);
  }

  // mido's reading of the captured bytes: the quarter frames, the rate
  // code of every seventh piece, whether each group of eight names a time
  // one or two frames past the group before, and the full-frame message's
  // rate code ("-" without one).
  std::string ReadCapture() {
    const std::string script = dir_.file("mtcread.py");
    tarn_test::WriteFile(script,
                         "import sys, mido\n"
                         "p = mido.Parser()\n"
                         "p.feed(open(sys.argv[1], 'rb').read())\n"
                         "quarters, rates, full, pieces, frames = 0, set(), '-', {}, []\n"
                         "for m in p:\n"
                         "    if m.type == 'sysex' and m.data[:4] == (127, 127, 1, 1):\n"
                         "        full = str(m.data[4] >> 5)\n"
                         "    if m.type != 'quarter_frame':\n"
                         "        continue\n"
                         "    quarters += 1\n"
                         "    pieces[m.frame_type] = m.frame_value\n"
                         "    if m.frame_type == 7 and len(pieces) == 8:\n"
                         "        rates.add((pieces[7] >> 1) & 3)\n"
                         "        f = pieces[0] | pieces[1] << 4\n"
                         "        s = pieces[2] | pieces[3] << 4\n"
                         "        mi = pieces[4] | pieces[5] << 4\n"
                         "        h = pieces[6] | (pieces[7] & 1) << 4\n"
                         "        frames.append(((h * 60 + mi) * 60 + s) * 25 + f)\n"
                         "        pieces = {}\n"
                         "steps = [b - a for a, b in zip(frames, frames[1:])]\n"
                         "advancing = bool(steps) and all(d == 2 for d in steps)\n"
                         "print(quarters, ','.join(str(r) for r in sorted(rates)), 'advancing' if advancing else steps, full)\n");
    return ProgSync_FirstLine(
        ProgramTest_Run(tarn_test::PythonCommand() + " '" + script + "' '" + capture_ + "' 2>&1"));
  }

  tarn_test::TempDir dir_;
  std::string capture_ = dir_.file("midi-out.bin");
  pid_t pid_ = 0;
};

TEST_F(ProgramPrefsSync, TimecodeChosenOnTheSyncPageIsSentAtItsRateWhileThePlayRuns) {
  const std::string frame = Start();
  ASSERT_FALSE(frame.empty()) << "the program showed no frame";

  // The MIDI page: the playback port made available.
  std::string sheet = OpenSheet(frame);
  ASSERT_FALSE(sheet.empty()) << "Options > Preferences... showed no sheet";
  Click(sheet, kProgSyncMidiTabX, kProgSyncMidiTabY);
  const std::string before = dir_.file("before.png"), ticked = dir_.file("ticked.png");
  ASSERT_TRUE(ProgSync_WaitFor([&] { return Shot(sheet, kProgSyncOutTickBox, before); }, kProgSyncStep));
  Click(sheet, kProgSyncOutTickX, kProgSyncOutTickY);
  ASSERT_TRUE(ProgSync_WaitFor(
      [&] { return Shot(sheet, kProgSyncOutTickBox, ticked) && !Same(before, ticked); }, kProgSyncStep))
      << "the MIDI page showed no playback port to tick";
  ASSERT_TRUE(PressOk(sheet)) << "OK did not close the sheet";

  // The Sync page: "&Output device:" takes the port, "F&rame rate:" moves
  // from 30 fps two rows down to "SMPTE EBU (25 fps)".
  sheet = OpenSheet(frame);
  ASSERT_FALSE(sheet.empty());
  Click(sheet, kProgSyncTabsNextX, kProgSyncTabsNextY);
  ProgramTest_Run("xdotool click --repeat " + std::to_string(kProgSyncTabScrolls - 1) + " --delay 250 1");
  Click(sheet, kProgSyncTabX, kProgSyncTabY);
  const std::string none = dir_.file("none.png"), chosen = dir_.file("chosen.png");
  ASSERT_TRUE(ProgSync_WaitFor([&] { return Shot(sheet, kProgSyncCombosBox, none); }, kProgSyncStep));
  Keys(sheet, "alt+o Down");
  ASSERT_TRUE(ProgSync_WaitFor(
      [&] { return Shot(sheet, kProgSyncCombosBox, chosen) && !Same(none, chosen); }, kProgSyncStep))
      << "the Sync page offered no output port";
  Keys(sheet, "alt+r Down Down");
  const std::string rate = dir_.file("rate.png");
  ASSERT_TRUE(ProgSync_WaitFor([&] { return Shot(sheet, kProgSyncCombosBox, rate) && !Same(chosen, rate); },
                               kProgSyncStep))
      << "the frame rate did not change";
  ASSERT_TRUE(PressOk(sheet)) << "OK did not close the sheet";

  // F7 turns time code on; F12 plays until the port has sent a few seconds
  // of quarter frames (about 100 a second), then stops. The time code's
  // timer keeps the program busy from the Sync page's apply on: no waits
  // for idleness, only for what the port sent.
  std::remove(capture_.c_str());
  Keys(frame, "F7 F12");
  EXPECT_TRUE(ProgSync_WaitFor([&] { return ProgSync_FileSize(capture_) >= 400; }, kProgSyncStep))
      << "the port sent " << ProgSync_FileSize(capture_) << " bytes";
  Keys(frame, "F12");
  ASSERT_TRUE(Exit(frame)) << "File > Exit did not end the program";

  // Every group of eight names 25 fps (rate code 1) and lies two frames
  // after the one before (a group spans two frames); the full frame at the
  // start names 25 fps too.
  const std::string read = ReadCapture();
  std::printf("mido: %s\n", read.c_str());
  const long quarters = std::atol(read.c_str());
  EXPECT_GE(quarters, 100) << read;
  EXPECT_NE(read.find(" 1 advancing 1"), std::string::npos) << read;
  const std::string registry = tarn_test::ReadFile(dir_.file("registry/HKCU.reg"));
  EXPECT_NE(registry.find("value \"10209\" 4 dword:00000003"), std::string::npos) << "the 25 fps choice is not stored";
}

}  // namespace
