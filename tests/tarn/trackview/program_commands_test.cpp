// The view's commands in the running program with the demo: the second
// Bell event clicked, "=" (Edit.PitchShiftUp from the view's key table)
// raises its pitch, "S" (Edit.Split) splits it at the cursor and "M"
// (Insert.Marker) marks the cursor; the saved project holds five Bell
// events, the two halves a semitone up, and a marker. Three undos and a
// save give back the four events at their own pitch and no marker.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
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
#define PROGRAM_CMD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_CMD_SANITIZED 1
#endif
#endif

namespace {

// A screen row through the Bell track and the row colour (the button face).
constexpr int kCmdBellY = 176;
constexpr uint32_t kCmdRowColour = 0xD4D0C8;
constexpr int kCmdSearchFrom = 240;

std::string ProgramCmd_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_CMD_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  return {};
}

void ProgramCmd_Xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
void ProgramCmd_Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The Bell bodies on the shot's Bell row: runs of at least 3 columns that
// are not the row colour.
std::vector<std::pair<int, int>> ProgramCmd_BellRuns(const std::string& shot) {
  const ProgramScreen row = ProgramScreen_Load(shot).Crop(0, kCmdBellY, 4000, 1);
  std::vector<std::pair<int, int>> runs;
  int start = -1;
  for (int x = kCmdSearchFrom; x <= row.width; ++x) {
    const bool body = x < row.width && row.At(x, 0) != kCmdRowColour;
    if (body && start < 0) start = x;
    if (!body && start >= 0) {
      if (x - start >= 3) runs.emplace_back(start, x);
      start = -1;
    }
  }
  return runs;
}

bool ProgramCmd_Save(const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  ProgramCmd_Pause(1100);  // a save in the same second would not show in the time
  ProgramCmd_Xdo("key ctrl+s");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit) ProgramCmd_Pause(100);
  ProgramCmd_Pause(300);
  return ProgramTest_ModifiedAt(project) != before;
}

// The Bell events' pitches in the saved project, in time order, and the
// number of its markers.
std::vector<float> ProgramCmd_SavedBells(const std::u16string& path, LONG* markers = nullptr) {
  std::vector<float> pitches;
  if (markers) *markers = -1;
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
  if (markers && SUCCEEDED(loaded)) *markers = Project_GetMarkerList(project) ? Project_GetMarkerList(project)->count : 0;
  if (project) Project_Destroy(project, 0);
  return pitches;
}

TEST(ProgramCommands, PitchAndSplitKeysOnAClickedEventThenSaveAndUndo) {
  if (std::string why = ProgramCmd_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  ProgramCmd_Xdo("mousemove 640 1010");
  struct ProgramCmdProcess {
    pid_t pid;
    ~ProgramCmdProcess() { Stop(); }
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
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return (runs = ProgramCmd_BellRuns(shot)).size() == 4; }))
      << "the demo's Bell bodies never showed: " << runs.size();
  ProgramTest_WaitForIdle(program.pid, std::chrono::seconds(20));

  // The second Bell event clicked in its middle: selected, the cursor there.
  const int bell2 = (runs[1].first + runs[1].second) / 2;
  ProgramCmd_Xdo("mousemove " + std::to_string(bell2) + " " + std::to_string(kCmdBellY) + " sleep 0.2 click 1");
  ProgramCmd_Pause(500);
  ProgramCmd_Xdo("key equal");
  ProgramCmd_Pause(500);
  ProgramCmd_Xdo("key s");
  ProgramCmd_Pause(500);
  // M (Insert.Marker): a marker at the cursor.
  ProgramCmd_Xdo("key m");
  ProgramCmd_Pause(500);
  if (!ProgramCmd_Save(project)) FAIL() << "File > Save did not save";
  LONG markers = -1;
  const std::vector<float> edited = ProgramCmd_SavedBells(dir.winPath("demo/demo.trn"), &markers);
  EXPECT_EQ(markers, 1) << "M inserted no marker";
  ASSERT_EQ(edited.size(), 5u) << "the split did not make five Bell events";
  EXPECT_EQ(edited[0], 0.0f);
  EXPECT_EQ(edited[1], 1.0f) << "the first half is not a semitone up";
  EXPECT_EQ(edited[2], 1.0f) << "the second half is not a semitone up";
  EXPECT_EQ(edited[3], 0.0f);

  // Edit > Undo three times (Ctrl+Z): the marker, the split, then the pitch, go.
  for (int i = 0; i < 3; ++i) {
    ProgramCmd_Xdo("key ctrl+z");
    ProgramCmd_Pause(1000);
  }
  const bool saved = ProgramCmd_Save(project);
  program.Stop();
  ASSERT_TRUE(saved) << "the second save did not save";
  EXPECT_EQ(ProgramCmd_SavedBells(dir.winPath("demo/demo.trn"), &markers), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(markers, 0);
}

}  // namespace
