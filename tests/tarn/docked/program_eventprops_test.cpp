// The Event Properties window in the program with a copy of the demo: the
// second Bell event double-clicked with the Draw tool opens the window; the
// pitch spinner's up arrow held down for two seconds raises the event by
// several semitones, and Ctrl+S saves that. One Ctrl+Z takes the whole run
// back: the second save holds the event at its own pitch.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file.h"
#include "project/chunkstream.h"
#include "project/project.h"
#include "project/projfile.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tests/tarn/shell/program_start.h"
#include "tracks/event.h"
#include "tracks/track.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_EP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_EP_SANITIZED 1
#endif
#endif

namespace {

// A screen row through the Bell track, the row colour, and where the
// search for Bell's bodies starts (right of the track list).
constexpr int kEpBellY = 176;
constexpr uint32_t kEpRowColour = 0xD4D0C8;  // 212,208,200
constexpr int kEpSearchFrom = 240;
// The pitch spinner's up arrow from the window's top left, and an empty
// spot of the track view below the tracks.
constexpr int kEpSpinUpX = 240, kEpSpinUpY = 81;
constexpr int kEpEmptyX = 700, kEpEmptyY = 400;

// The pitch field's text, from the window's top left, as it shows now.
ProgramScreen ProgramEp_PitchField(int wx, int wy) { return ProgramScreen_Grab(wx + 150, wy + 75, 80, 14); }

std::string ProgramEp_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_EP_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  return {};
}

void ProgramEp_Xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
void ProgramEp_Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Bell's bodies on the shot's Bell row: runs of at least 3 columns that are
// not the row colour.
std::vector<std::pair<int, int>> ProgramEp_BellRuns(const std::string& shot) {
  const ProgramScreen screen = ProgramScreen_Load(shot);
  std::vector<uint32_t> row;
  if (kEpBellY < screen.height)
    for (int x = 0; x < screen.width; ++x) row.push_back(screen.At(x, kEpBellY));
  std::vector<std::pair<int, int>> runs;
  int start = -1;
  for (int x = kEpSearchFrom; x <= static_cast<int>(row.size()); ++x) {
    const bool body = x < static_cast<int>(row.size()) && row[static_cast<size_t>(x)] != kEpRowColour;
    if (body && start < 0) start = x;
    if (!body && start >= 0) {
      if (x - start >= 3) runs.emplace_back(start, x);
      start = -1;
    }
  }
  return runs;
}

bool ProgramEp_Save(const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  ProgramEp_Pause(1100);  // a save in the same second would not show in the time
  ProgramEp_Xdo("key ctrl+s");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit) ProgramEp_Pause(100);
  ProgramEp_Pause(300);
  return ProgramTest_ModifiedAt(project) != before;
}

// The Bell events' pitches in the saved project, in time order.
std::vector<float> ProgramEp_SavedBells(const std::u16string& path) {
  std::vector<float> pitches;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return pitches;
  tKVPROJECT* project = Project_Create();
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, h);
  const HRESULT loaded = project ? ProjFile_Load(h, &stream, project, 0, nullptr) : E_OUTOFMEMORY;
  ChunkStream_Destruct(&stream);
  CloseHandle(h);
  tKVLIST* tracks = SUCCEEDED(loaded) ? Project_GetTrackList(project) : nullptr;
  for (LONG i = 0; tracks && i < tracks->count; ++i) {
    const tKVTRACK* t = static_cast<tKVTRACK**>(tracks->items)[i];
    if (!Track_GetName(t) || std::u16string(Track_GetName(t)) != u"Bell" || !t->events) continue;
    for (LONG e = 0; e < t->events->count; ++e) pitches.push_back(static_cast<tKVEVENT**>(t->events->items)[e]->pitch);
  }
  if (project) Project_Destroy(project, 0);
  return pitches;
}

// The open Event Properties window's top left on the screen.
bool ProgramEp_WindowOrigin(int* x, int* y) {
  const std::string id = ProgramTest_Run("xdotool search --name '^Event Properties$' 2>/dev/null | head -1");
  if (id.empty()) return false;
  const std::string geometry = ProgramTest_Run("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
  const size_t xs = geometry.find("X="), ys = geometry.find("Y=");
  if (xs == std::string::npos || ys == std::string::npos) return false;
  *x = std::atoi(geometry.c_str() + xs + 2);
  *y = std::atoi(geometry.c_str() + ys + 2);
  return true;
}

TEST(ProgramEventProps, AHeldPitchSpinnerOnADoubleClickedEventIsOneUndoStep) {
  if (std::string why = ProgramEp_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  ProgramEp_Xdo("mousemove 640 1010");
  struct ProgramEpProcess {
    pid_t pid;
    ~ProgramEpProcess() { Stop(); }
    void Stop() {
      if (pid <= 0) return;
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      pid = 0;
    }
  } program{ProgramTest_Start(dir, {"-OPEN:" + project})};
  ASSERT_NE(program.pid, 0);
  const std::string shot = dir.file("shot.png");
  std::vector<std::pair<int, int>> runs;
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return (runs = ProgramEp_BellRuns(shot)).size() == 4; }))
      << "the demo's Bell bodies never showed: " << runs.size();
  ProgramTest_WaitForIdle(program.pid, std::chrono::seconds(20));

  // The second Bell event double-clicked in its middle: the window opens.
  const int bell2 = (runs[1].first + runs[1].second) / 2;
  ProgramEp_Xdo("mousemove " + std::to_string(bell2) + " " + std::to_string(kEpBellY) +
                " sleep 0.3 click --repeat 2 --delay 80 1");
  int wx = 0, wy = 0;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ProgramEp_WindowOrigin(&wx, &wy) && std::chrono::steady_clock::now() < limit) ProgramEp_Pause(200);
  ASSERT_TRUE(ProgramEp_WindowOrigin(&wx, &wy)) << "no Event Properties window";
  ProgramEp_Pause(500);

  // The pitch spinner's up arrow held until the pitch field has shown two
  // new values: it repeats (a loaded machine repeats late, so the field is
  // watched rather than a time waited).
  ProgramEp_Xdo("mousemove " + std::to_string(wx + kEpSpinUpX) + " " + std::to_string(wy + kEpSpinUpY) +
                " sleep 0.3 mousedown 1");
  std::vector<std::vector<uint8_t>> seen;
  const auto holdLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (seen.size() < 3 && std::chrono::steady_clock::now() < holdLimit) {
    const ProgramScreen field = ProgramEp_PitchField(wx, wy);
    // Paced like the other polls: a read now costs next to nothing, and one
    // that caught the field halfway through a repaint would pass for a step.
    ProgramEp_Pause(200);
    if (!field.ok()) continue;
    if (std::find(seen.begin(), seen.end(), field.rgb) == seen.end()) seen.push_back(field.rgb);
  }
  ProgramEp_Xdo("mouseup 1");
  ProgramEp_Pause(500);
  ASSERT_GE(seen.size(), 3u) << "the held arrow did not repeat";
  if (!ProgramEp_Save(project)) FAIL() << "Ctrl+S did not save";
  const std::vector<float> held = ProgramEp_SavedBells(dir.winPath("demo/demo.trn"));
  ASSERT_EQ(held.size(), 4u);
  EXPECT_EQ(held[0], 0.0f);
  EXPECT_GE(held[1], 2.0f) << "the held arrow did not repeat";
  EXPECT_EQ(held[1], static_cast<float>(static_cast<int>(held[1]))) << "whole semitones per line step";
  EXPECT_EQ(held[2], 0.0f);

  // Away from the window's fields (an edit keeps Ctrl+Z for its text), one
  // Ctrl+Z: the whole held run goes.
  ProgramEp_Xdo("mousemove " + std::to_string(kEpEmptyX) + " " + std::to_string(kEpEmptyY) +
                " sleep 0.2 click 1 sleep 0.5 key ctrl+z");
  ProgramEp_Pause(1000);
  const bool saved = ProgramEp_Save(project);
  program.Stop();
  ASSERT_TRUE(saved) << "the second save did not save";
  EXPECT_EQ(ProgramEp_SavedBells(dir.winPath("demo/demo.trn")), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
}

}  // namespace
