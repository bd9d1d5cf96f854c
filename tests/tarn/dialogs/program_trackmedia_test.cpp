// Saving a track's media from Track Properties in the program on a real X
// display: Bell's file is read-only, so Save File offers Save As; the copy
// chosen there carries Bell's loop record and becomes Bell's media, which
// the saved project renders from once the original is gone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_TRACKMEDIA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_TRACKMEDIA_SANITIZED 1
#endif
#endif

namespace {

// Bell's header and Track Properties' Save File and Reload buttons.
constexpr int kProgTmBellX = 31, kProgTmBellY = 163;
constexpr int kProgTmSaveX = 1240, kProgTmSaveY = 607;
constexpr int kProgTmReloadX = 1029, kProgTmReloadY = 607;
// Below the track view, where Track Properties docks; Bell's colour there.
constexpr int kProgTmDockTop = 640;
constexpr uint32_t kProgTmBellWave = 0xE0A040;

std::string ProgTm_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_TRACKMEDIA_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0)
    return "xdotool or sox is not installed";
  return {};
}

std::string ProgTm_Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// The first visible X window whose name matches, waited for a bounded while.
std::string ProgTm_Window(const std::string& pattern, int seconds = 60) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    const std::string id =
        ProgTm_Trim(ProgramTest_Run("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null | head -n 1"));
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return {};
}

bool ProgTm_Gone(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgTm_Trim(ProgramTest_Run("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null")).empty())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return false;
}

// How many pixels below the track view have this colour (0xRRGGBB); -1
// when the shot cannot be read.
long ProgTm_CountBelow(const std::string& shot, uint32_t rgb) {
  const ProgramScreen screen = ProgramScreen_Load(shot);
  if (!screen.ok()) return -1;
  return screen.Count(rgb, 0, kProgTmDockTop, 1280, 1024 - kProgTmDockTop);
}

bool ProgTm_Render(const std::string& project, const std::string& wav) {
  return std::system(("'" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + wav +
                      "' >/dev/null 2>&1")
                         .c_str()) == 0;
}

// The loop record of a WAV as an independent RIFF walker reads it.
std::string ProgTm_LoopRecord(const std::string& wav) {
  return ProgramTest_Run(tarn_test::PythonCommand() + " " + tarn_test::DataDir() + "/../tarn/dialogs/take_chunks.py '" +
                         wav + "' 2>&1 | grep '^tarn '");
}

std::string ProgTm_At(int x, int y) {
  return " mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.3";
}

// Bell's header selects Bell; View > Track Properties docks its window,
// which follows the selection. Asked again should a click or the menu have
// come before the frame took them. Whether Bell's waveform showed.
bool ProgTm_ShowBell(const std::string& frame, const std::string& shot) {
  const std::string bellClick = "xdotool" + ProgTm_At(kProgTmBellX, kProgTmBellY) + " click 1 sleep 0.5 mousemove 640 1010";
  const std::string menu = "xdotool key --window " + frame + " Escape alt+v sleep 0.6 key p sleep 0.5";
  // The menu toggles the window: it is asked again only when a click on
  // Bell alone did not show Bell in it.
  const std::string steps[] = {bellClick + " && " + menu, bellClick, menu, bellClick};
  for (const std::string& step : steps) {
    std::system(step.c_str());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    while (std::chrono::steady_clock::now() < limit) {
      if (ProgramTest_Shot(shot) &&
          ProgTm_CountBelow(shot, kProgTmBellWave) > 500)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  return false;
}

TEST(ProgramTrackMedia, AReadOnlyFileIsSavedAsACopyThatBecomesTheTracksMedia) {
  if (std::string why = ProgTm_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_TRUE(ProgTm_Render(project, dir.file("demo.wav")));
  const std::string bell = dir.file("demo/bell.wav");
  const std::string loop = ProgTm_LoopRecord(bell);
  ASSERT_NE(loop, "") << "the demo's bell has no loop record";
  ASSERT_EQ(chmod(bell.c_str(), 0444), 0);
  std::set<std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("demo"))) before.insert(entry.path().string());

  std::system("xdotool mousemove 640 1010");
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } stop{pid};
  const std::string frame = ProgTm_Window("^demo\\.trn - ");
  ASSERT_FALSE(frame.empty()) << "the demo never showed";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string shot = dir.file("shot.png");
  const bool shown = ProgTm_ShowBell(frame, shot);
  ASSERT_TRUE(shown) << "Bell's waveform never showed in Track Properties";

  // Save File on a read-only file asks whether to save under another name.
  std::system(("xdotool" + ProgTm_At(kProgTmSaveX, kProgTmSaveY) + " click 1 sleep 0.3 mousemove 640 1010").c_str());
  const std::string question = ProgTm_Window("^Halvern TARN Pro$", 30);
  ASSERT_FALSE(question.empty()) << "Save File on a read-only file asked nothing";
  std::system(("xdotool key --window " + question + " y").c_str());
  const std::string dialog = ProgTm_Window("^Save as New File with Track Properties$", 30);
  ASSERT_FALSE(dialog.empty()) << "Yes showed no save dialog";
  // The dialog proposes the track's name in the file's folder; the copy's
  // name replaces it (the extension comes from the file's type).
  std::system(("xdotool key --window " + dialog + " End shift+Home && xdotool type --window " + dialog +
               " --delay 20 'Bell copy' && xdotool key --window " + dialog + " Return")
                  .c_str());
  ASSERT_TRUE(ProgTm_Gone("^Save as New File with Track Properties$", 30)) << "the save dialog stayed";
  // The second question: no older stretch data is written beside the new.
  const std::string legacy = ProgTm_Window("^Halvern TARN Pro$", 30);
  ASSERT_FALSE(legacy.empty()) << "no question about older stretch data";
  std::system(("xdotool key --window " + legacy + " n").c_str());
  // The copy is the one new WAV beside the demo's: a loaded machine may
  // lose a typed key of its name, which is not what this test is about.
  std::string copy;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (copy.empty() && std::chrono::steady_clock::now() < limit) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("demo"))) {
      const std::string path = entry.path().string();
      if (entry.path().extension() == ".wav" && !before.count(path) && ProgramTest_ModifiedAt(path) != 0) copy = path;
    }
    if (copy.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(copy.empty()) << "no copy was written";
  // Ctrl+S until the project file changes.
  const long saved = ProgramTest_ModifiedAt(project);
  for (int attempt = 0; attempt < 3 && ProgramTest_ModifiedAt(project) == saved; ++attempt) {
    std::system(("xdotool key --window " + frame + " ctrl+s").c_str());
    const auto saveLimit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (ProgramTest_ModifiedAt(project) == saved && std::chrono::steady_clock::now() < saveLimit)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_NE(ProgramTest_ModifiedAt(project), saved) << "Ctrl+S did not save";

  // The copy carries the loop record; the original is untouched.
  EXPECT_EQ(ProgTm_LoopRecord(copy), loop);
  EXPECT_EQ(ProgTm_LoopRecord(bell), loop);
  struct stat st{};
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR) << "the copy is read-only like its original";
  // Without the original the saved project still renders the demo: Bell
  // plays from the copy.
  ASSERT_EQ(std::rename(bell.c_str(), dir.file("gone.wav").c_str()), 0);
  ASSERT_TRUE(ProgTm_Render(project, dir.file("saved.wav")));
  const std::string stats =
      ProgramTest_Run("sox -m '" + dir.file("demo.wav") + "' -v -1 '" + dir.file("saved.wav") + "' -n stats 2>&1");
  const size_t peak = stats.find("Pk lev dB");
  ASSERT_NE(peak, std::string::npos) << stats;
  const std::string line = stats.substr(peak, stats.find('\n', peak) - peak);
  EXPECT_EQ(line.find_first_of("0123456789"), std::string::npos) << "the render differs from the demo's: " << line;
}

// A file rewritten by sox while the program shows it: Reload, Yes, and
// Track Properties draws the new file's peaks (a steady full tone where the
// bell decayed).
TEST(ProgramTrackMedia, AFileChangedBySoxIsReloadedWithNewPeaks) {
  if (std::string why = ProgTm_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::system("xdotool mousemove 640 1010");
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } stop{pid};
  const std::string frame = ProgTm_Window("^demo\\.trn - ");
  ASSERT_FALSE(frame.empty()) << "the demo never showed";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string shot = dir.file("shot.png");
  ASSERT_TRUE(ProgTm_ShowBell(frame, shot)) << "Bell's waveform never showed in Track Properties";
  const long decayed = ProgTm_CountBelow(shot, kProgTmBellWave);
  // sox writes a steady tone of the same length, format and rate over it.
  const std::string bell = dir.file("demo/bell.wav");
  const std::string seconds = ProgTm_Trim(ProgramTest_Run("soxi -D '" + bell + "'"));
  ASSERT_EQ(std::system(("sox -n -r 44100 -b 16 -c 2 '" + dir.file("steady.wav") + "' synth " + seconds +
                         " sine 880 vol 0.9 && cp '" + dir.file("steady.wav") + "' '" + bell + "'")
                            .c_str()),
            0);
  std::system(("xdotool" + ProgTm_At(kProgTmReloadX, kProgTmReloadY) + " click 1 sleep 0.3 mousemove 640 1010").c_str());
  const std::string question = ProgTm_Window("^Halvern TARN Pro$", 30);
  ASSERT_FALSE(question.empty()) << "Reload asked nothing";
  std::system(("xdotool key --window " + question + " y").c_str());
  long steady = 0;
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] {
    steady = ProgTm_CountBelow(shot, kProgTmBellWave);
    return steady > decayed * 2;
  })) << "the waveform kept the old peaks: " << decayed << " pixels of Bell's colour, then " << steady;
}

}  // namespace
