// The docked Explorer in the program on a real X display: Alt+1 (View >
// Explorer) docks it under the track view with the explorer control's
// folder tree, and Alt+1 again brings it forward instead of closing it.
// Then a musician opens a loop through it: a click on a favourite folder in
// the tree, a double-click on a sox-made 1 kHz WAV in the file list; the
// project gains a track, Ctrl+S saves it, and the saved project renders the
// tone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_EXPWND_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_EXPWND_SANITIZED 1
#endif
#endif

namespace {

// The X windows whose names match, one per line; waited for at most a minute.
std::string ProgramExpWnd_WaitForWindows(const std::string& pattern) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string found;
  while (found.empty() && std::chrono::steady_clock::now() < limit) {
    found = ProgramTest_Run("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null");
    if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return found;
}

std::string ProgramExpWnd_Narrow(const std::u16string& w) { return std::string(w.begin(), w.end()); }

std::string ProgramExpWnd_Pixel(const std::string& shot, int x, int y) {
  return ProgramScreen_PixelOf(shot, x, y);
}

// The darkest red level in a rectangle of a shot, 0..255: text drawn in it is dark.
int ProgramExpWnd_Darkest(const std::string& shot, int x, int y, int w, int h) {
  return ProgramScreen_DarkestRed(ProgramScreen_Load(shot), x, y, w, h);
}
// The brightest red level in a rectangle, 0..255; -1 when it cannot be read.
int ProgramExpWnd_Brightest(const std::string& shot, int x, int y, int w, int h) {
  int low = 255, high = 0;
  return ProgramScreen_RedRange(ProgramScreen_Load(shot).Crop(x, y, w, h), &low, &high) ? high : -1;
}

// Clicks at a point of the screen until a shot shows `done`, a few times
// with a bounded wait each: a click landing while the tree is still being
// filled is lost. Only a click that changed nothing is repeated.
template <class Done>
bool ProgramExpWnd_ClickUntil(const std::string& shot, int x, int y, Done done) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1").c_str());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < limit) {
      if (ProgramTest_Shot(shot) && done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  return false;
}

// The dominant frequency of the first half second of a file, by sox's spectrum.
double ProgramExpWnd_PeakFrequency(const std::string& wav) {
  const std::string spectrum = ProgramTest_Run("sox '" + wav + "' -n remix 1 trim 0 0.5 stat -freq 2>&1");
  double best = 0, bestFreq = 0;
  size_t at = 0;
  while (at < spectrum.size()) {
    const size_t end = spectrum.find('\n', at);
    const std::string line = spectrum.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? spectrum.size() : end + 1;
    double f = 0, m = 0;
    if (std::sscanf(line.c_str(), "%lf %lf", &f, &m) == 2 && m > best) {
      best = m;
      bestFreq = f;
    }
  }
  return bestFreq;
}

TEST(ProgramExplorerWnd, AltOneShowsTheExplorerOnceAndAMusicianOpensALoopFromIt) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_EXPWND_SANITIZED
  GTEST_SKIP() << "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdotool or sox is not installed";
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  // The loop, in a folder the musician keeps among the Explorer's favourites.
  std::filesystem::create_directories(dir.file("Loops"));
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + dir.file("Loops/tone.wav") +
                         "' synth 0.5 sine 1000 vol 0.5")
                            .c_str()),
            0);
  std::filesystem::create_directories(dir.file("share/Halvern"));
  {
    std::ofstream favorites(dir.file("share/Halvern/ExplorerFavorites.txt"), std::ios::binary);
    favorites << "\xEF\xBB\xBF*" << ProgramExpWnd_Narrow(dir.winPath("Loops")) << "*\tLoops\r\n";
  }
  // The program's application data in the test's folder, not the user's.
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const std::string keptData = oldData ? oldData : "";
  setenv("XDG_DATA_HOME", dir.file("share").c_str(), 1);
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  if (oldData) setenv("XDG_DATA_HOME", keptData.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  ASSERT_NE(pid, 0);
  // The program ends with the test however it ends.
  struct ProgramExpWndStop {
    pid_t pid;
    void operator()() {
      if (!pid) return;
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      pid = 0;
    }
    ~ProgramExpWndStop() { (*this)(); }
  } stop{pid};
  if (ProgramExpWnd_WaitForWindows("^demo\\.trn - ").empty()) FAIL() << "the frame did not open the demo";
  // Below the track list, where the Explorer's folder tree docks.
  const std::string shot = dir.file("shot.png");
  constexpr int kTreeX = 100, kTreeY = 760;
  // First the track list's empty face stands there, the frame painted.
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpWnd_Pixel(shot, kTreeX, kTreeY) == "212,208,200"; }))
      << "the frame did not paint its track list";
  std::system("xdotool key alt+1");
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpWnd_Pixel(shot, kTreeX, kTreeY) == "255,255,255"; }))
      << "no folder tree docked under the track view";
  std::system("xdotool key alt+1");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ProgramTest_Shot(shot);
  EXPECT_EQ(ProgramExpWnd_Pixel(shot, kTreeX, kTreeY), "255,255,255") << "the second Alt+1 closed the Explorer";

  // The tree's rows under the track view: Desktop, My Computer, My
  // Favorites, below the address bar; the favourite folder opens below the last.
  constexpr int kFavoritesY = 669, kLoopsY = 686, kFileX = 243, kFileY = 635;
  const std::string selected = "10,36,106";
  ASSERT_TRUE(ProgramExpWnd_ClickUntil(shot, 90, kFavoritesY,
                                       [&] { return ProgramExpWnd_Pixel(shot, 58, kFavoritesY - 6) == selected; }))
      << "My Favorites was not selected";
  std::system("xdotool key Right");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpWnd_Darkest(shot, 80, kLoopsY - 5, 30, 10) < 64; }))
      << "the favourite folder did not show in the tree";
  ASSERT_TRUE(ProgramExpWnd_ClickUntil(shot, 92, kLoopsY,
                                       [&] { return ProgramExpWnd_Pixel(shot, 77, kLoopsY - 6) == selected; }))
      << "the clicked folder was not selected";
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpWnd_Darkest(shot, kFileX - 28, kFileY - 6, 60, 12) < 64; }))
      << "the folder's WAV did not show in the file list";

  // The double-click opens it into a new fourth track: its name field is drawn.
  std::system(("xdotool mousemove " + std::to_string(kFileX) + " " + std::to_string(kFileY) +
               " click --repeat 2 --delay 60 1")
                  .c_str());
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpWnd_Pixel(shot, 104, 255) == "255,255,255"; }))
      << "no track for the opened file";
  const long before = ProgramTest_ModifiedAt(project);
  std::system("xdotool key ctrl+s");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop();
  ASSERT_NE(ProgramTest_ModifiedAt(project), before) << "Ctrl+S did not save the project";

  // The saved project renders the tone where the new track starts.
  const std::string render = dir.file("render.wav");
  ProgramTest_Run("HOME='" + dir.path() + "' TARN_REGISTRY_DIR='" + dir.file("registry") + "' XDG_DATA_HOME='" +
                  dir.file("share") + "' TARN_SOUND_BACKEND=virtual '" + tarn_test::BinDir() + "/tarn50' -NOWINDOW -OPEN:'" +
                  project + "' -RENDERAS:'" + render + "' 2>&1");
  ASSERT_TRUE(std::filesystem::exists(render)) << "the project did not render";
  EXPECT_NEAR(ProgramExpWnd_PeakFrequency(render), 1000.0, 30.0);
}

// The Explorer's toolbar shows the program's glyphs; a right-click on a
// file of its list offers Properties, which opens the file's properties
// sheet over the frame; its OK closes it.
TEST(ProgramExplorerWnd, ToolbarGlyphsAndTheSheetOfAFilesProperties) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_EXPWND_SANITIZED
  GTEST_SKIP() << "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdotool or sox is not installed";
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::filesystem::create_directories(dir.file("Loops"));
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + dir.file("Loops/tone.wav") + "' synth 0.5 sine 1000")
                            .c_str()),
            0);
  std::filesystem::create_directories(dir.file("share/Halvern"));
  {
    std::ofstream favorites(dir.file("share/Halvern/ExplorerFavorites.txt"), std::ios::binary);
    favorites << "\xEF\xBB\xBF*" << ProgramExpWnd_Narrow(dir.winPath("Loops")) << "*\tLoops\r\n";
  }
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const std::string keptData = oldData ? oldData : "";
  setenv("XDG_DATA_HOME", dir.file("share").c_str(), 1);
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  if (oldData) setenv("XDG_DATA_HOME", keptData.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  ASSERT_NE(pid, 0);
  struct ProgramExpWndStop {
    pid_t pid;
    ~ProgramExpWndStop() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } stop{pid};
  if (ProgramExpWnd_WaitForWindows("^demo\\.trn - ").empty()) FAIL() << "the frame did not open the demo";
  const std::string shot = dir.file("shot.png");
  constexpr int kTreeX = 100, kTreeY = 760;
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpWnd_Pixel(shot, kTreeX, kTreeY) == "212,208,200"; }))
      << "the frame did not paint its track list";
  std::system("xdotool key alt+1");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpWnd_Pixel(shot, kTreeX, kTreeY) == "255,255,255"; }))
      << "no folder tree docked under the track view";
  // The Explorer's toolbar at the right of its top band shows the program's
  // glyphs: the preview buttons' green.
  const auto greenPixels = [&] {
    return ProgramScreen_Load(shot).Count(0x3C963C /* rgb(60,150,60) */, 1050, 595, 230, 30);
  };
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] { return greenPixels() > 50; }))
      << "the Explorer's toolbar shows no glyphs";
  constexpr int kFavoritesY = 669, kLoopsY = 686, kFileX = 243, kFileY = 635;
  const std::string selected = "10,36,106";
  ASSERT_TRUE(ProgramExpWnd_ClickUntil(shot, 90, kFavoritesY,
                                       [&] { return ProgramExpWnd_Pixel(shot, 58, kFavoritesY - 6) == selected; }))
      << "My Favorites was not selected";
  std::system("xdotool key Right");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpWnd_Darkest(shot, 80, kLoopsY - 5, 30, 10) < 64; }))
      << "the favourite folder did not show in the tree";
  ASSERT_TRUE(ProgramExpWnd_ClickUntil(shot, 92, kLoopsY,
                                       [&] { return ProgramExpWnd_Pixel(shot, 77, kLoopsY - 6) == selected; }))
      << "the clicked folder was not selected";
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpWnd_Darkest(shot, kFileX - 28, kFileY - 6, 60, 12) < 64; }))
      << "the folder's WAV did not show in the file list";

  // Select the file, open its menu and pick Properties by its letter.
  std::string sheet;
  for (int attempt = 0; attempt < 3 && sheet.empty(); ++attempt) {
    std::system(("xdotool mousemove " + std::to_string(kFileX) + " " + std::to_string(kFileY) + " click 1").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::system("xdotool click 3");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::system("xdotool key o");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sheet.empty() && std::chrono::steady_clock::now() < limit) {
      sheet = ProgramTest_Run("xdotool search --onlyvisible --name '^File Properties$' 2>/dev/null");
      if (sheet.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  ASSERT_FALSE(sheet.empty()) << "Properties did not open the file's sheet";
  // The report's text stands in the sheet: dark text on the box's white.
  const std::string geometry = ProgramTest_Run("xdotool getwindowgeometry --shell " + sheet.substr(0, sheet.find('\n')));
  int x = 0, y = 0, w = 0, h = 0;
  for (const char* key : {"X=", "Y=", "WIDTH=", "HEIGHT="}) {
    const size_t at = geometry.find(key);
    ASSERT_NE(at, std::string::npos) << geometry;
    const int v = std::atoi(geometry.c_str() + at + std::strlen(key));
    if (key[0] == 'X') x = v;
    else if (key[0] == 'Y') y = v;
    else if (key[0] == 'W') w = v;
    else h = v;
  }
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpWnd_Darkest(shot, x + 20, y + 60, w / 2, h / 3) < 64; }))
      << "the sheet shows no report";
  // One button at the foot, OK: its dark text and frame at the right, and
  // only the sheet's grey face where Cancel, Apply or Help would stand; the
  // title bar holds no help button, only its dark blue.
  EXPECT_LT(ProgramExpWnd_Darkest(shot, x + w - 90, y + h - 33, 80, 17), 64) << "no OK button";
  EXPECT_GT(ProgramExpWnd_Darkest(shot, x + 10, y + h - 33, w - 110, 17), 150) << "another button at the foot";
  EXPECT_LT(ProgramExpWnd_Brightest(shot, x + w - 45, y + 4, 40, 12), 100) << "a button in the title bar";
  std::system(("xdotool windowfocus --sync " + sheet.substr(0, sheet.find('\n')) + " key Return").c_str());
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ProgramTest_Run("xdotool search --onlyvisible --name '^File Properties$' 2>/dev/null").empty() &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(ProgramTest_Run("xdotool search --onlyvisible --name '^File Properties$' 2>/dev/null").empty())
      << "OK did not close the sheet";
}

}  // namespace
