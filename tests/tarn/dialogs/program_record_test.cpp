// Recording in the program on a real X display with the virtual sound
// devices: Ctrl+R opens the Record dialog on the virtual input fed by a
// sox-made 1 kHz sine; Record, then Stop once the take holds two seconds,
// leaves "Record Take 1.wav" in the record folder and a new track whose tone
// the saved project renders; Ctrl+Z and a save take it out again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_RECORD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_RECORD_SANITIZED 1
#endif
#endif

namespace {

// A fourth track header's name box (the demo has three rows).
constexpr int kProgRecordFourthRowX = 65, kProgRecordFourthRowY = 246;

std::string ProgRecord_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_RECORD_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0)
    return "xdotool and sox are needed";
  return {};
}

std::string ProgRecord_Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// The first visible X window whose name matches, waited for a bounded while.
std::string ProgRecord_Window(const std::string& pattern, int seconds = 60) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    const std::string id =
        ProgRecord_Trim(ProgramTest_Run("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null | head -n 1"));
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return {};
}

bool ProgRecord_Gone(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgRecord_Trim(ProgramTest_Run("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null")).empty())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return false;
}

// The take's path once a file of that name lies anywhere under the test's
// folder (the record folder is the program's default one), waited for a
// bounded while; empty when none came.
std::string ProgRecord_Find(const tarn_test::TempDir& dir, const std::string& name, int seconds = 60) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    const std::string found = ProgRecord_Trim(
        ProgramTest_Run("find '" + dir.path() + "' -name '" + name + "' 2>/dev/null | head -n 1"));
    if (!found.empty()) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

long ProgRecord_Size(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Presses "&Record" (Enter: the default button) until the take file
// appears: a dialog just mapped may not have the keyboard yet. The take's
// path, empty when none came.
std::string ProgRecord_Start(const tarn_test::TempDir& dir, const std::string& dialog, const std::string& name) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::system(("xdotool key --window " + dialog + " Return").c_str());
    const std::string take = ProgRecord_Find(dir, name, 20);
    if (!take.empty()) return take;
  }
  return {};
}

// Waits until the file holds at least `bytes` (the take grows as the input
// delivers); bounded so a stuck recording fails instead of hanging.
bool ProgRecord_Holds(const std::string& path, long bytes) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgRecord_Size(path) >= bytes) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Ctrl+S until the project file changes: a save asked while an undo still
// runs in the background is not made.
bool ProgRecord_Save(const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  for (int attempt = 0; attempt < 3 && ProgramTest_ModifiedAt(project) == before; ++attempt) {
    std::system("xdotool key ctrl+s");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The save writes aside and renames: a moment for the rename to land.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return ProgramTest_ModifiedAt(project) != before;
}

bool ProgRecord_Render(const std::string& project, const std::string& wav) {
  return std::system(("'" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + wav +
                      "' >/dev/null 2>&1")
                         .c_str()) == 0;
}

// The brightest red level in a rectangle of the screen, 0..255: a track
// header's name box is white, the empty track list below the rows is not.
// 0 when the rectangle lies outside the shot.
int ProgRecord_Brightest(const std::string& shot, int x, int y, int w, int h) {
  const ProgramScreen part = ProgramScreen_Load(shot).Crop(x, y, w, h);
  int brightest = 0;
  for (int row = 0; row < part.height; ++row)
    for (int col = 0; col < part.width; ++col) brightest = std::max(brightest, static_cast<int>(part.At(col, row) >> 16));
  return brightest;
}

// Where the 1 kHz tone lies in `wav` (seconds), louder than in `reference`
// (none: than silence); {-1, -1} when nowhere.
std::pair<double, double> ProgRecord_ToneSpan(const std::string& wav, const std::string& reference = {}) {
  const std::string out = ProgramTest_Run(tarn_test::PythonCommand() + " " + tarn_test::DataDir() +
                                          "/../tarn/dialogs/tone_span.py '" + wav + "'" +
                                          (reference.empty() ? "" : " '" + reference + "'") + " 2>&1");
  double first = -1, last = -1;
  if (std::sscanf(out.c_str(), "%lf %lf", &first, &last) != 2) return {-1, -1};
  return {first, last};
}

// Rate, bits and channels as soxi reads them.
std::string ProgRecord_Format(const std::string& wav) {
  return ProgramTest_Run("for o in r b c; do soxi -$o '" + wav + "' 2>&1; done");
}

// The RMS level in dB of the band around 1 kHz.
double ProgRecord_ToneBand(const std::string& wav) {
  const std::string stats = ProgramTest_Run("sox '" + wav + "' -n sinc 950-1050 stats 2>&1");
  const size_t at = stats.find("RMS lev dB");
  if (at == std::string::npos) return 0;
  const std::string value = stats.substr(at + 10, stats.find('\n', at) - at - 10);
  return value.find("inf") != std::string::npos ? -1000.0 : std::atof(value.c_str());
}

// Starts the program on the demo with the virtual devices, the input fed by
// `sine`; the user's documents folder (where the record folder lies) is the
// test's own.
pid_t ProgRecord_StartProgram(tarn_test::TempDir& dir, const std::string& project, const std::string& sine) {
  if (std::system(("mkdir -p '" + dir.file("config") + "' && echo 'XDG_DOCUMENTS_DIR=\"" + dir.path() + "\"' > '" +
                   dir.file("config/user-dirs.dirs") + "'")
                      .c_str()) != 0)
    return 0;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = config ? config : "";
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  setenv("TARN_SOUND_BACKEND", "virtual", 1);
  setenv("TARN_VIRTUAL_IN_WAV", sine.c_str(), 1);
  setenv("TARN_VIRTUAL_OUT_WAV", dir.file("played.wav").c_str(), 1);
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  unsetenv("TARN_SOUND_BACKEND");
  unsetenv("TARN_VIRTUAL_IN_WAV");
  unsetenv("TARN_VIRTUAL_OUT_WAV");
  if (config) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  return pid;
}

TEST(ProgramRecord, CtrlRRecordsTheVirtualInputIntoANewTrackThatUndoRemoves) {
  if (std::string why = ProgRecord_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string sine = dir.file("sine.wav");
  ASSERT_EQ(std::system(("sox -n -r 44100 -b 16 -c 2 '" + sine + "' synth 60 sine 1000 vol 0.5").c_str()), 0);
  ASSERT_TRUE(ProgRecord_Render(project, dir.file("before.wav")));
  const double before = ProgRecord_ToneBand(dir.file("before.wav"));

  pid_t pid = ProgRecord_StartProgram(dir, project, sine);
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  if (ProgRecord_Window("^demo\\.trn - ").empty()) {
    stop();
    FAIL() << "the demo never showed";
  }
  // Below the demo's three rows the track list is empty.
  const std::string shot = dir.file("shot.png");
  const auto fourthRowBrightest = [&] { return ProgRecord_Brightest(shot, kProgRecordFourthRowX, kProgRecordFourthRowY, 110, 20); };
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return fourthRowBrightest() < 240; })) << "a fourth row shows before recording";
  // Ctrl+Home puts the cursor at the project's start: the take's tone must
  // start there.
  std::system("xdotool mousemove 700 450 click 1 key ctrl+Home ctrl+r");
  const std::string dialog = ProgRecord_Window("^Record$");
  if (dialog.empty()) {
    stop();
    FAIL() << "Ctrl+R showed no Record dialog";
  }
  // "Virtual Input" is the first device and chosen; Enter presses "&Record".
  const std::string take = ProgRecord_Start(dir, dialog, "Record Take 1.wav");
  // Two seconds of 16-bit stereo at the project's rate (at least 44.1 kHz).
  if (!ProgRecord_Holds(take, 2L * 44100 * 4)) {
    stop();
    FAIL() << "the take did not grow: " << ProgramTest_Run("ls -R '" + dir.path() + "'");
  }
  // The focus sits on "&Stop": Enter stops and closes the dialog.
  std::system(("xdotool key --window " + dialog + " Return").c_str());
  if (!ProgRecord_Gone("^Record$", 30)) {
    stop();
    FAIL() << "Stop did not close the dialog";
  }
  const std::string frequency = ProgramTest_Run(tarn_test::PythonCommand() + " " + tarn_test::DataDir() +
                                                "/../tarn/dialogs/tone_frequency.py '" + take + "' 2>&1");
  EXPECT_NEAR(std::atof(frequency.c_str()), 1000.0, 10.0) << frequency;
  const std::string format = ProgRecord_Format(take);
  // The take's track heads a fourth row with its name box.
  const bool rowShown = ProgramTest_WaitForShot(shot, [&] { return fourthRowBrightest() > 250; });

  const bool saved = ProgRecord_Save(project);
  const bool rendered = saved && ProgRecord_Render(project, dir.file("recorded.wav"));
  std::system("xdotool key ctrl+z");
  const bool undoneSaved = ProgRecord_Save(project);
  stop();
  ASSERT_TRUE(saved) << "Ctrl+S did not save the recorded track";
  ASSERT_TRUE(rendered);
  ASSERT_TRUE(undoneSaved) << "Ctrl+S did not save after Ctrl+Z";
  EXPECT_TRUE(rowShown) << "no row for the take's track";
  EXPECT_EQ(format, ProgRecord_Format(dir.file("before.wav")))
      << "the take is not in the project's format";
  EXPECT_GT(ProgRecord_ToneBand(dir.file("recorded.wav")), before + 10.0) << "the render does not hold the tone";
  // The render holds the take's tone from the cursor for as long as it
  // lasts in the take, no shorter and no longer.
  const auto inTake = ProgRecord_ToneSpan(take);
  const auto inRender = ProgRecord_ToneSpan(dir.file("recorded.wav"), dir.file("before.wav"));
  ASSERT_GE(inTake.first, 0) << "no tone in the take";
  EXPECT_GT(inTake.second - inTake.first, 1.5) << "the take holds less than the seconds recorded";
  EXPECT_NEAR(inRender.first, inTake.first, 0.11)
      << "the tone does not start at the cursor";
  EXPECT_NEAR(inRender.second - inRender.first, inTake.second - inTake.first, 0.11)
      << "the render holds the tone for another length than the take";
  ASSERT_TRUE(ProgRecord_Render(project, dir.file("undone.wav")));
  EXPECT_LT(ProgRecord_ToneBand(dir.file("undone.wav")), before + 3.0) << "the tone stayed after Ctrl+Z";
}

// Cancel while recording asks whether to delete the take: No (the default,
// Enter) keeps the file and still makes the track; Yes deletes it. The
// second opening numbers its take from the run's counter.
TEST(ProgramRecord, CancelAsksWhetherToDeleteTheTake) {
  if (std::string why = ProgRecord_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string sine = dir.file("sine.wav");
  ASSERT_EQ(std::system(("sox -n -r 44100 -b 16 -c 2 '" + sine + "' synth 60 sine 1000 vol 0.5").c_str()), 0);
  pid_t pid = ProgRecord_StartProgram(dir, project, sine);
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  if (ProgRecord_Window("^demo\\.trn - ").empty()) {
    stop();
    FAIL() << "the demo never showed";
  }
  struct Round {
    const char* take;
    const char* answer;  // keys pressed in the question box
    bool kept;
  } rounds[] = {{"Record Take 1.wav", "Return", true}, {"Record Take 2.wav", "y", false}};
  for (const Round& r : rounds) {
    std::system("xdotool mousemove 700 450 click 1 key ctrl+r");
    const std::string dialog = ProgRecord_Window("^Record$");
    if (dialog.empty()) {
      stop();
      FAIL() << "Ctrl+R showed no Record dialog";
    }
    const std::string take = ProgRecord_Start(dir, dialog, r.take);
    if (take.empty() || !ProgRecord_Holds(take, 44100L * 4)) {
      stop();
      FAIL() << r.take << " did not grow";
    }
    std::system(("xdotool key --window " + dialog + " Escape").c_str());
    // The question box (the program's name as its title) has the keyboard.
    const std::string box = ProgRecord_Window("^Halvern TARN Pro$", 30);
    if (box.empty()) {
      stop();
      FAIL() << "Cancel asked nothing";
    }
    std::system(("xdotool key --window " + box + " " + r.answer).c_str());
    if (!ProgRecord_Gone("^Record$", 30)) {
      stop();
      FAIL() << "the dialog stayed after the answer";
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((ProgRecord_Size(take) >= 0) != r.kept && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ProgRecord_Size(take) >= 0, r.kept) << r.take;
  }
  stop();
}

}  // namespace
