// A musician drags a loop from the docked Explorer onto the track view, on
// a real X display: the favourite folder is opened in the tree, a sox-made
// 1 kHz WAV is pressed in the file list and dragged with the mouse onto the
// track view; the project gains a track with the loop where it was dropped,
// Ctrl+S saves it, and the saved project renders the tone there. A loop
// renamed in the Explorer takes its peak file and the project's track along,
// and the Explorer shows its folder again after a restart.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/files/file.h"
#include "project/chunkstream.h"
#include "project/project.h"
#include "project/projfile.h"
#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"
#include "tracks/event.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_EXPDRAG_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_EXPDRAG_SANITIZED 1
#endif
#endif

namespace {

// The X windows whose names match, one per line; waited for at most a minute.
std::string ProgramExpDrag_WaitForWindows(const std::string& pattern) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string found;
  while (found.empty() && std::chrono::steady_clock::now() < limit) {
    found = ProgramTest_Run("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null");
    if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return found;
}

std::string ProgramExpDrag_Narrow(const std::u16string& w) { return std::string(w.begin(), w.end()); }

std::string ProgramExpDrag_Pixel(const std::string& shot, int x, int y) {
  return ProgramScreen_PixelOf(shot, x, y);
}


// The darkest red level in a rectangle of a shot, 0..255: text drawn in it is dark.
int ProgramExpDrag_Darkest(const std::string& shot, int x, int y, int w, int h) {
  return ProgramScreen_DarkestRed(ProgramScreen_Load(shot), x, y, w, h);
}

// Clicks at a point of the screen until a shot shows `done`, a few times
// with a bounded wait each: a click landing while the tree is still being
// filled is lost. Only a click that changed nothing is repeated.
template <class Done>
bool ProgramExpDrag_ClickUntil(const std::string& shot, int x, int y, Done done) {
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

// Where the saved project's track of that name starts playing, in seconds
// (-1 when the file, the track or its event is missing).
double ProgramExpDrag_ToneStart(const std::u16string& path, const std::u16string& name = u"tone") {
  double seconds = -1;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return seconds;
  tKVPROJECT* project = Project_Create();
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, h);
  const HRESULT loaded = project ? ProjFile_Load(h, &stream, project, 0, nullptr) : E_OUTOFMEMORY;
  ChunkStream_Destruct(&stream);
  CloseHandle(h);
  tKVLIST* tracks = SUCCEEDED(loaded) ? Project_GetTrackList(project) : nullptr;
  for (LONG i = 0; tracks && i < tracks->count; ++i) {
    const tKVTRACK* t = static_cast<tKVTRACK**>(tracks->items)[i];
    if (Track_GetName(t) && std::u16string(Track_GetName(t)) == name && t->events && t->events->count > 0)
      seconds = TempoMapTicksToTime(Project_GetTempoMap(project), static_cast<tKVEVENT**>(t->events->items)[0]->start) /
                1e7;
  }
  if (project) Project_Destroy(project, 0);
  return seconds;
}

// The dominant frequency of half a second of a file from `from` seconds, by sox's spectrum.
double ProgramExpDrag_PeakFrequency(const std::string& wav, double from) {
  const std::string spectrum =
      ProgramTest_Run("sox '" + wav + "' -n remix 1 trim " + std::to_string(from) + " 0.5 stat -freq 2>&1");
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

TEST(ProgramExplorerDrag, AMusicianDragsALoopFromTheExplorerOntoTheTrackView) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_EXPDRAG_SANITIZED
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
    favorites << "\xEF\xBB\xBF*" << ProgramExpDrag_Narrow(dir.winPath("Loops")) << "*\tLoops\r\n";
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
  struct ProgramExpDragStop {
    pid_t pid;
    void operator()() {
      if (!pid) return;
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      pid = 0;
    }
    ~ProgramExpDragStop() { (*this)(); }
  } stop{pid};
  if (ProgramExpDrag_WaitForWindows("^demo\\.trn - ").empty()) FAIL() << "the frame did not open the demo";
  // Below the track list, where the Explorer's folder tree docks.
  const std::string shot = dir.file("shot.png");
  constexpr int kTreeX = 100, kTreeY = 760;
  // First the track list's empty face stands there, the frame painted.
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpDrag_Pixel(shot, kTreeX, kTreeY) == "212,208,200"; }))
      << "the frame did not paint its track list";
  std::system("xdotool key alt+1");
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpDrag_Pixel(shot, kTreeX, kTreeY) == "255,255,255"; }))
      << "no folder tree docked under the track view";
  // The tree's rows under the track view: Desktop, My Computer, My
  // Favorites, below the address bar; the favourite folder opens below the last.
  constexpr int kFavoritesY = 669, kLoopsY = 686, kFileX = 243, kFileY = 635, kDropX = 640, kDropY = 330;
  const std::string selected = "10,36,106";
  ASSERT_TRUE(ProgramExpDrag_ClickUntil(shot, 90, kFavoritesY,
                                       [&] { return ProgramExpDrag_Pixel(shot, 58, kFavoritesY - 6) == selected; }))
      << "My Favorites was not selected";
  std::system("xdotool key Right");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpDrag_Darkest(shot, 80, kLoopsY - 5, 30, 10) < 64; }))
      << "the favourite folder did not show in the tree";
  ASSERT_TRUE(ProgramExpDrag_ClickUntil(shot, 92, kLoopsY,
                                       [&] { return ProgramExpDrag_Pixel(shot, 77, kLoopsY - 6) == selected; }))
      << "the clicked folder was not selected";
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpDrag_Darkest(shot, kFileX - 28, kFileY - 6, 60, 12) < 64; }))
      << "the folder's WAV did not show in the file list";

  // Pressed on the file, dragged in small steps up onto the track view and
  // let go there: a new fourth track, its name field drawn.
  EXPECT_EQ(ProgramExpDrag_Pixel(shot, 104, 255), "212,208,200") << "a fourth track before the drop";
  std::system(("xdotool mousemove " + std::to_string(kFileX) + " " + std::to_string(kFileY) + " click 1").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  std::system(("xdotool mousemove " + std::to_string(kFileX) + " " + std::to_string(kFileY) + " mousedown 1").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int step = 1; step <= 12; ++step) {
    const int x = kFileX + (kDropX - kFileX) * step / 12, y = kFileY + (kDropY - kFileY) * step / 12;
    std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::system("xdotool mouseup 1");
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpDrag_Pixel(shot, 104, 255) == "255,255,255"; }))
      << "no track for the dropped file";
  const long before = ProgramTest_ModifiedAt(project);
  std::system("xdotool key ctrl+s");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop();
  ASSERT_NE(ProgramTest_ModifiedAt(project), before) << "Ctrl+S did not save the project";

  // The saved project renders the tone where the new track's event starts.
  const double toneStart = ProgramExpDrag_ToneStart(dir.winPath("demo/demo.trn"));
  ASSERT_GE(toneStart, 0.0) << "no event on the dropped file's track";
  const std::string render = dir.file("render.wav");
  ProgramTest_Run("HOME='" + dir.path() + "' TARN_REGISTRY_DIR='" + dir.file("registry") + "' XDG_DATA_HOME='" +
                  dir.file("share") + "' TARN_SOUND_BACKEND=virtual '" + tarn_test::BinDir() + "/tarn50' -NOWINDOW -OPEN:'" +
                  project + "' -RENDERAS:'" + render + "' 2>&1");
  ASSERT_TRUE(std::filesystem::exists(render)) << "the project did not render";
  EXPECT_NEAR(ProgramExpDrag_PeakFrequency(render, toneStart), 1000.0, 30.0);
}


// Whether a file holds a text as UTF-16 (as the project file keeps paths).
bool ProgramExpDrag_HoldsText(const std::string& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string wide;
  for (char c : text) {
    wide += c;
    wide += '\0';
  }
  return bytes.find(wide) != std::string::npos;
}

// The musician renames a loop the project plays, in the docked Explorer:
// F2 on loop.wav, "beat.wav" typed; its peak file follows and the project's
// track now plays beat.wav. Then beat.wav is dragged onto the track view and
// the saved project renders the tone there. After File > Exit and a new
// start, the Explorer shows the same folder again without a click.
TEST(ProgramExplorerDrag, ARenamedLoopTakesItsPeaksAndTheProjectAlongAndTheFolderReturns) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_EXPDRAG_SANITIZED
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
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + dir.file("Loops/loop.wav") +
                         "' synth 0.5 sine 1000 vol 0.5")
                            .c_str()),
            0);
  tarn_test::WriteFile(dir.file("Loops/loop.kvk"), "peaks");
  std::filesystem::create_directories(dir.file("share/Halvern"));
  {
    std::ofstream favorites(dir.file("share/Halvern/ExplorerFavorites.txt"), std::ios::binary);
    favorites << "\xEF\xBB\xBF*" << ProgramExpDrag_Narrow(dir.winPath("Loops")) << "*\tLoops\r\n";
  }
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const std::string keptData = oldData ? oldData : "";
  setenv("XDG_DATA_HOME", dir.file("share").c_str(), 1);
  struct ProgramExpDragStop {
    pid_t pid = 0;
    void operator()() {
      if (!pid) return;
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      pid = 0;
    }
    ~ProgramExpDragStop() { (*this)(); }
  } stop;
  struct ProgramExpDragData {
    const char* old;
    std::string kept;
    ~ProgramExpDragData() {
      if (old) setenv("XDG_DATA_HOME", kept.c_str(), 1);
      else unsetenv("XDG_DATA_HOME");
    }
  } data{oldData, keptData};
  stop.pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(stop.pid, 0);
  if (ProgramExpDrag_WaitForWindows("^demo\\.trn - ").empty()) FAIL() << "the frame did not open the demo";
  const std::string shot = dir.file("shot.png");
  constexpr int kTreeX = 100, kTreeY = 760;
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpDrag_Pixel(shot, kTreeX, kTreeY) == "212,208,200"; }))
      << "the frame did not paint its track list";
  std::system("xdotool key alt+1");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpDrag_Pixel(shot, kTreeX, kTreeY) == "255,255,255"; }))
      << "no folder tree docked under the track view";
  constexpr int kFavoritesY = 669, kLoopsY = 686, kFileX = 243, kFileY = 635, kDropX = 640, kDropY = 330;
  const std::string selected = "10,36,106";
  ASSERT_TRUE(ProgramExpDrag_ClickUntil(shot, 90, kFavoritesY,
                                       [&] { return ProgramExpDrag_Pixel(shot, 58, kFavoritesY - 6) == selected; }))
      << "My Favorites was not selected";
  std::system("xdotool key Right");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpDrag_Darkest(shot, 80, kLoopsY - 5, 30, 10) < 64; }))
      << "the favourite folder did not show in the tree";
  ASSERT_TRUE(ProgramExpDrag_ClickUntil(shot, 92, kLoopsY,
                                       [&] { return ProgramExpDrag_Pixel(shot, 77, kLoopsY - 6) == selected; }))
      << "the clicked folder was not selected";
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpDrag_Darkest(shot, kFileX - 28, kFileY - 6, 60, 12) < 64; }))
      << "the folder's WAV did not show in the file list";

  // The loop opened into a fourth track.
  std::system(("xdotool mousemove " + std::to_string(kFileX) + " " + std::to_string(kFileY) +
               " click --repeat 2 --delay 60 1")
                  .c_str());
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpDrag_Pixel(shot, 104, 255) == "255,255,255"; }))
      << "no track for the opened file";

  // Renamed in the list: the file, its peaks, and the project's track.
  std::system(("xdotool mousemove " + std::to_string(kFileX) + " " + std::to_string(kFileY) + " click 1").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  std::system("xdotool key F2");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  std::system("xdotool type --delay 40 beat.wav");
  std::system("xdotool key Return");
  const auto renamedBy = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(dir.file("Loops/beat.wav")) && std::chrono::steady_clock::now() < renamedBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(std::filesystem::exists(dir.file("Loops/beat.wav"))) << "the loop was not renamed";
  EXPECT_FALSE(std::filesystem::exists(dir.file("Loops/loop.wav")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("Loops/beat.kvk"))) << "the peak file did not follow";
  EXPECT_FALSE(std::filesystem::exists(dir.file("Loops/loop.kvk")));

  // The renamed loop dragged onto the track view becomes a track of its own.
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpDrag_Darkest(shot, kFileX - 28, kFileY - 6, 60, 12) < 64; }))
      << "the renamed WAV did not show in the file list";
  std::system(("xdotool mousemove " + std::to_string(kFileX) + " " + std::to_string(kFileY) + " mousedown 1").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int step = 1; step <= 12; ++step) {
    const int x = kFileX + (kDropX - kFileX) * step / 12, y = kFileY + (kDropY - kFileY) * step / 12;
    std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::system("xdotool mouseup 1");
  // A fifth track, its name field drawn below the fourth's.
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpDrag_Pixel(shot, 104, 299) == "255,255,255"; }))
      << "no track for the dragged file";
  const long before = ProgramTest_ModifiedAt(project);
  std::system("xdotool key ctrl+s");
  const auto savedBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < savedBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_NE(ProgramTest_ModifiedAt(project), before) << "Ctrl+S did not save the project";
  EXPECT_TRUE(ProgramExpDrag_HoldsText(project, "beat.wav"));
  EXPECT_FALSE(ProgramExpDrag_HoldsText(project, "loop.wav")) << "a track still plays the old name";

  // File > Exit, and a new start shows the folder again. (The loop's
  // preview may still be playing: the wait for quiet is short.)
  ProgramTest_WaitForIdle(stop.pid, std::chrono::seconds(5));
  const std::string frame = ProgramExpDrag_WaitForWindows("^demo\\.trn - ");
  std::system(("xdotool key --window " + frame.substr(0, frame.find('\n')) + " alt+f sleep 0.5 key x").c_str());
  int status = 0;
  const auto exitBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(stop.pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < exitBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(WIFEXITED(status)) << "File > Exit did not end the program";
  stop.pid = 0;
  stop.pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(stop.pid, 0);
  if (ProgramExpDrag_WaitForWindows("^demo\\.trn - ").empty()) FAIL() << "the frame did not open the demo again";
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpDrag_Pixel(shot, kTreeX, kTreeY) == "212,208,200"; }))
      << "the frame did not paint its track list";
  std::system("xdotool key alt+1");
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramExpDrag_Darkest(shot, kFileX - 28, kFileY - 6, 60, 12) < 64; }))
      << "the Explorer did not show the folder it showed before the restart";
  stop();

  // The saved project renders the tone where the dragged loop's track starts.
  const double toneStart = ProgramExpDrag_ToneStart(dir.winPath("demo/demo.trn"), u"beat");
  ASSERT_GE(toneStart, 0.0) << "no event on the dragged file's track";
  const std::string render = dir.file("render.wav");
  ProgramTest_Run("HOME='" + dir.path() + "' TARN_REGISTRY_DIR='" + dir.file("registry") + "' XDG_DATA_HOME='" +
                  dir.file("share") + "' TARN_SOUND_BACKEND=virtual '" + tarn_test::BinDir() + "/tarn50' -NOWINDOW -OPEN:'" +
                  project + "' -RENDERAS:'" + render + "' 2>&1");
  ASSERT_TRUE(std::filesystem::exists(render)) << "the project did not render";
  EXPECT_NEAR(ProgramExpDrag_PeakFrequency(render, toneStart), 1000.0, 30.0);
}

}  // namespace
