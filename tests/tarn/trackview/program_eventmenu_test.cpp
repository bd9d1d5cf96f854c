// The event context menu and Paste Repeat in the running program on a real
// X display, with the demo: a right-click on the second Bell event opens
// its menu, whose Copy takes the event; a click past the last Bell event
// and Ctrl+B ask in the Paste Repeat dialog, which answers three copies one
// measure apart. Saved, the project reader finds the three copies there,
// each as long as the copied event (in time: the tempo there is another).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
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
#include "tracks/track_time.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_EM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_EM_SANITIZED 1
#endif
#endif

namespace {

// The screen row through the demo's Bell track.
constexpr int kEmBellY = 176;
constexpr uint32_t kEmRowColour = 0xD4D0C8;  // the button face
constexpr LONGLONG kEmBarTicks = 98'304;

std::string ProgramEm_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_EM_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  return {};
}

void ProgramEm_Xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
void ProgramEm_Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Runs of at least 3 columns from x = 240 on that are not the row colour.
std::vector<std::pair<int, int>> ProgramEm_Runs(const std::string& shot, int y) {
  const ProgramScreen row = ProgramScreen_Load(shot).Crop(0, y, 4000, 1);
  std::vector<std::pair<int, int>> runs;
  int start = -1;
  for (int x = 240; x <= row.width; ++x) {
    const bool body = x < row.width && row.At(x, 0) != kEmRowColour;
    if (body && start < 0) start = x;
    if (!body && start >= 0) {
      if (x - start >= 3) runs.emplace_back(start, x);
      start = -1;
    }
  }
  return runs;
}

template <typename F>
bool ProgramEm_WaitFor(const std::string& shot, F ok) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramTest_Shot(shot) && ok()) return true;
    ProgramEm_Pause(200);
  }
  return false;
}

bool ProgramEm_WindowShown(const std::string& name) {
  return !ProgramTest_Run("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null").empty();
}

bool ProgramEm_WaitForWindow(const std::string& name, bool shown) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramEm_WindowShown(name) == shown) return true;
    ProgramEm_Pause(100);
  }
  return false;
}

// The Bell track's events as the project reader finds them: starts and lengths.
struct ProgramEmEvents {
  std::vector<LONGLONG> starts, lengths;
};
ProgramEmEvents ProgramEm_ReadBell(const std::u16string& path) {
  ProgramEmEvents out;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return out;
  tKVPROJECT* project = Project_Create();
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, h);
  const HRESULT loaded = project ? ProjFile_Load(h, &stream, project, 0, nullptr) : E_OUTOFMEMORY;
  ChunkStream_Destruct(&stream);
  CloseHandle(h);
  tKVLIST* tracks = SUCCEEDED(loaded) ? Project_GetTrackList(project) : nullptr;
  for (LONG i = 0; tracks && i < tracks->count; ++i) {
    const tKVTRACK* t = static_cast<tKVTRACK**>(tracks->items)[i];
    if (!Track_GetName(t) || std::u16string(Track_GetName(t)) != u"Bell") continue;
    for (LONG e = 0; t->events && e < t->events->count; ++e) {
      const tKVEVENT* event = static_cast<tKVEVENT**>(t->events->items)[e];
      out.starts.push_back(event->start);
      out.lengths.push_back(Event_GetLength(event));
    }
  }
  if (project) Project_Destroy(project, 0);
  return out;
}

struct ProgramEmProcess {
  pid_t pid;
  ~ProgramEmProcess() { Stop(); }
  void Stop() {
    if (pid <= 0) return;
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = 0;
  }
};

TEST(ProgramEventMenu, MenuCopyThenCtrlBPastesThreeCopiesAMeasureApart) {
  if (std::string why = ProgramEm_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string project = dir.file("demo/demo.trn");
  const std::u16string saved = dir.winPath("demo/demo.trn");
  const ProgramEmEvents demo = ProgramEm_ReadBell(saved);
  ASSERT_EQ(demo.starts.size(), 4u);
  ProgramEm_Xdo("mousemove 640 1010");
  ProgramEmProcess program{ProgramTest_Start(dir, {"-OPEN:" + project})};
  ASSERT_NE(program.pid, 0);
  const std::string shot = dir.file("shot.png");
  std::vector<std::pair<int, int>> bells;
  ASSERT_TRUE(ProgramEm_WaitFor(shot, [&] {
    bells = ProgramEm_Runs(shot, kEmBellY);
    return bells.size() == 4;
  })) << "the demo's Bell bodies never showed";
  const double perBar = (bells[3].first - bells[0].first) / 12.0;

  // The second Bell event's menu: its Copy (the "C" of "&Copy").
  const int bell2 = (bells[1].first + bells[1].second) / 2;
  ProgramEm_Xdo("mousemove " + std::to_string(bell2) + " " + std::to_string(kEmBellY) + " sleep 0.2 click 3");
  ASSERT_TRUE(ProgramTest_WaitForMenu()) << "the Bell event's menu did not show";
  ProgramEm_Xdo("key c");
  ProgramEm_Pause(500);

  // The cursor a measure and a half after the last Bell event, then Ctrl+B.
  const int at = bells[3].first + static_cast<int>(1.5 * perBar);
  ProgramEm_Xdo("mousemove " + std::to_string(at) + " " + std::to_string(kEmBellY) + " sleep 0.2 click 1");
  ProgramEm_Pause(500);
  ProgramEm_Xdo("key ctrl+b");
  ASSERT_TRUE(ProgramEm_WaitForWindow("Paste Repeat", true)) << "Ctrl+B showed no Paste Repeat dialog";
  // The count's box has the focus; a measure apart is the remembered spacing.
  ProgramEm_Pause(300);
  ProgramEm_Xdo("key End BackSpace BackSpace BackSpace BackSpace 3");
  ProgramEm_Pause(300);
  ProgramEm_Xdo("key Return");
  EXPECT_TRUE(ProgramEm_WaitForWindow("Paste Repeat", false)) << "the dialog stayed";
  // The view follows the pastes: what shows of them depends on the scroll.
  ProgramEm_Pause(1000);

  ProgramEm_Pause(1100);  // a save in the same second would not show in the time
  std::string frame = ProgramTest_Run("xdotool search --name '^demo\\.trn' 2>/dev/null | head -1");
  if (size_t nl = frame.find('\n'); nl != std::string::npos) frame.resize(nl);
  const bool written = ProgramTest_SaveUntilWritten(project, frame);
  ProgramEm_Pause(300);
  program.Stop();
  ASSERT_TRUE(written) << "File > Save did not save";
  const ProgramEmEvents edited = ProgramEm_ReadBell(saved);
  ASSERT_EQ(edited.starts.size(), 7u) << "the saved project lacks the three copies";
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(edited.starts[i], demo.starts[i]) << "Bell event " << i << " moved";
  // Where the click was: within the pixel it was made on and the pixel the
  // last Bell event's edge was measured at.
  EXPECT_NEAR(static_cast<double>(edited.starts[4]), 13.5 * kEmBarTicks, 2 * kEmBarTicks / perBar + 1);
  for (size_t i = 4; i < 7; ++i) {
    // A one-shot lasts its time: the copied event's 120 BPM ticks become
    // those of the demo's 140 BPM from bar 9 on.
    EXPECT_EQ(edited.lengths[i], demo.lengths[1] * 140 / 120) << "copy " << i - 4 << " is not the copied event's length";
    if (i > 4) {
      EXPECT_EQ(edited.starts[i] - edited.starts[i - 1], kEmBarTicks) << "copy " << i - 4;
    }
  }
}

}  // namespace
