// The keyframe lane in the running program on a real X display, with a 5.1
// copy of the demo whose Drums track sweeps across the room on pan
// keyframes at bars 1, 5, 9 and 13: the lane shows their diamonds at the
// bottom of the Drums row; a click on the second marks it current, a drag
// takes it two bars later (saved, then undone by one Ctrl+Z and saved
// again), and the right button's Delete takes the third away. Each result
// is read back from the saved project by the project reader.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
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
#include "tracks/envelope.h"
#include "tracks/track.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_KL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_KL_SANITIZED 1
#endif
#endif

namespace {

// Screen rows through the Bell bodies and through the middle of the Drums
// row's keyframe lane (the row's last 15 pixels, under 46-pixel rows).
constexpr int kKlBellY = 176, kKlLaneY = 148;
const char* const kKlRowColour = "212,208,200";
const char* const kKlBlack = "0,0,0";
constexpr LONGLONG kKlBar = 98'304;

std::string ProgramKl_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_KL_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  return {};
}

void ProgramKl_Xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
void ProgramKl_Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One screen row of the shot, "r,g,b" per column.
std::vector<std::string> ProgramKl_Row(const ProgramScreen& screen, int y) {
  return ProgramScreen_RgbRow(screen, y);
}

struct ProgramKlScreen {
  std::vector<int> bellStarts;  // the left edges of the Bell bodies
  std::vector<int> diamonds;    // the centres of the lane's diamonds
  std::vector<std::string> below;  // the row just under the diamonds' centres, two down
};

// On the diamonds' centre row a handle is 5 black pixels wide, its left
// half cut off at the area's left edge; the cursor line is 1 pixel wide.
ProgramKlScreen ProgramKl_Read(const std::string& shot) {
  ProgramKlScreen s;
  if (!ProgramTest_Shot(shot)) return s;
  const ProgramScreen screen = ProgramScreen_Load(shot);
  const std::vector<std::string> bell = ProgramKl_Row(screen, kKlBellY), lane = ProgramKl_Row(screen, kKlLaneY);
  // Bodies are runs of at least 3 columns off the row colour (beat lines are 1).
  for (size_t x = 241; x + 3 <= bell.size(); ++x)
    if (bell[x - 1] == kKlRowColour && bell[x] != kKlRowColour && bell[x + 1] != kKlRowColour &&
        bell[x + 2] != kKlRowColour)
      s.bellStarts.push_back(static_cast<int>(x));
  size_t run = 0;
  for (size_t x = 241; x <= lane.size(); ++x) {
    if (x < lane.size() && lane[x] == kKlBlack) {
      ++run;
      continue;
    }
    if (run >= 3) s.diamonds.push_back(static_cast<int>(x) - 3);
    run = 0;
  }
  s.below = ProgramKl_Row(screen, kKlLaneY + 2);
  return s;
}

template <typename F>
ProgramKlScreen ProgramKl_WaitFor(const std::string& shot, F ok, int seconds = 30) {
  ProgramKlScreen s;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    s = ProgramKl_Read(shot);
    if (ok(s)) return s;
    ProgramKl_Pause(200);
  }
  return s;
}

bool ProgramKl_Save(const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  ProgramKl_Pause(1100);  // a save in the same second would not show in the time
  for (int attempt = 0; attempt < 2 && ProgramTest_ModifiedAt(project) == before; ++attempt) {
    ProgramKl_Xdo("key ctrl+s");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit) ProgramKl_Pause(100);
  }
  ProgramKl_Pause(300);
  return ProgramTest_ModifiedAt(project) != before;
}

// The saved Drums track's keyframe ticks, one list per keyframe envelope
// (x, front/rear, smoothness).
std::vector<std::vector<LONGLONG>> ProgramKl_SavedKeys(const std::u16string& path) {
  std::vector<std::vector<LONGLONG>> keys(3);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return keys;
  tKVPROJECT* project = Project_Create();
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, h);
  const HRESULT loaded = project ? ProjFile_Load(h, &stream, project, 0, nullptr) : E_OUTOFMEMORY;
  ChunkStream_Destruct(&stream);
  CloseHandle(h);
  tKVLIST* tracks = SUCCEEDED(loaded) ? Project_GetTrackList(project) : nullptr;
  for (LONG i = 0; tracks && i < tracks->count; ++i) {
    tKVTRACK* t = static_cast<tKVTRACK**>(tracks->items)[i];
    if (!Track_GetName(t) || Track_GetName(t) != std::u16string(u"Drums")) continue;
    const DWORD ids[3] = {KVENV_PAN, KVENV_FRONTREAR, KVENV_CENTRE};
    for (int k = 0; k < 3; ++k) {
      const tKVENVELOPE* e = EnvEdit_FindEnvelope(&t->envelopes, ids[k]);
      for (LONG p = 0; e && e->points && p < e->points->count; ++p)
        keys[static_cast<size_t>(k)].push_back(static_cast<const tKVENVPOINT*>(e->points->items)[p].position);
    }
  }
  if (project) Project_Destroy(project, 0);
  return keys;
}

struct ProgramKlProcess {
  pid_t pid;
  ~ProgramKlProcess() { Stop(); }
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = 0;
  }
};

TEST(ProgramKeyframeLane, AClickSelectsADragMovesAndUndoesAndTheMenuDeletes) {
  if (std::string why = ProgramKl_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' --surround-keys >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::vector<LONGLONG> original{0, 4 * kKlBar, 8 * kKlBar, 12 * kKlBar};
  ASSERT_EQ(ProgramKl_SavedKeys(dir.winPath("demo/demo.trn"))[0], original);
  ProgramKl_Xdo("mousemove 640 1010");
  ProgramKlProcess program{ProgramTest_Start(dir, {"-OPEN:" + project})};
  ASSERT_NE(program.pid, 0);
  const std::string shot = dir.file("shot.png");

  // Four diamonds, each where its bar's Bell body starts.
  // The first paint after start: a loaded machine can take over half a minute.
  ProgramKlScreen s = ProgramKl_WaitFor(
      shot, [](const ProgramKlScreen& now) { return now.bellStarts.size() == 4 && now.diamonds.size() == 4; }, 90);
  ASSERT_EQ(s.bellStarts.size(), 4u) << "the demo's Bell bodies never showed";
  ASSERT_EQ(s.diamonds.size(), 4u) << "the Drums row shows no keyframe lane";
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(s.diamonds[i], s.bellStarts[i], 1) << "keyframe " << i;
  const int second = s.diamonds[1], third = s.diamonds[2];
  const int perBar = (third - second) / 4;

  // A click marks the second keyframe current: the marks under a diamond
  // show there and under no other.
  const auto marked = [](const ProgramKlScreen& now, int x) {
    return static_cast<size_t>(x + 3) < now.below.size() && now.below[static_cast<size_t>(x - 3)] == kKlBlack &&
           now.below[static_cast<size_t>(x + 3)] == kKlBlack;
  };
  ASSERT_FALSE(marked(s, second));
  ProgramKl_Xdo("mousemove " + std::to_string(second) + " " + std::to_string(kKlLaneY) + " sleep 0.2 click 1");
  s = ProgramKl_WaitFor(shot, [&](const ProgramKlScreen& now) { return marked(now, second); });
  EXPECT_TRUE(marked(s, second)) << "the clicked keyframe is not marked";
  EXPECT_FALSE(marked(s, third));

  // A drag two bars right moves it: one undo step. Its press waits out the
  // double-click time (500 ms) of the click before it, at the same spot: the
  // two would make a double click, not a drag.
  ProgramKl_Pause(600);
  const int target = second + 2 * perBar;
  std::string drag = "mousemove " + std::to_string(second) + " " + std::to_string(kKlLaneY) + " sleep 0.2 mousedown 1";
  for (int step = 1; step <= 4; ++step)
    drag += " sleep 0.1 mousemove " + std::to_string(second + step * (target - second) / 4) + " " +
            std::to_string(kKlLaneY);
  ProgramKl_Xdo(drag + " sleep 0.2 mouseup 1");
  s = ProgramKl_WaitFor(shot, [&](const ProgramKlScreen& now) {
    return now.diamonds.size() == 4 && now.diamonds[1] > second + perBar;
  });
  ASSERT_EQ(s.diamonds.size(), 4u);
  EXPECT_NEAR(s.diamonds[1], target, 3) << "the dragged diamond";
  ASSERT_TRUE(ProgramKl_Save(project)) << "Ctrl+S did not save";
  std::vector<std::vector<LONGLONG>> saved = ProgramKl_SavedKeys(dir.winPath("demo/demo.trn"));
  ASSERT_EQ(saved[0].size(), 4u);
  EXPECT_NEAR(static_cast<double>(saved[0][1]), 6.0 * kKlBar, 2.0 * kKlBar / perBar) << "the moved keyframe";
  EXPECT_EQ(saved[0][2], 8 * kKlBar);
  EXPECT_EQ(saved[1], saved[0]) << "front/rear follows x";
  EXPECT_EQ(saved[2], saved[0]) << "smoothness follows x";

  ProgramKl_Xdo("key ctrl+z");
  s = ProgramKl_WaitFor(shot, [&](const ProgramKlScreen& now) {
    return now.diamonds.size() == 4 && std::abs(now.diamonds[1] - second) <= 1;
  });
  ASSERT_TRUE(ProgramKl_Save(project));
  saved = ProgramKl_SavedKeys(dir.winPath("demo/demo.trn"));
  EXPECT_EQ(saved[0], original) << "Ctrl+Z did not bring the keyframe back";
  EXPECT_EQ(saved[1], original);

  // The right button's Delete takes the third keyframe.
  ProgramKl_Xdo("mousemove " + std::to_string(third) + " " + std::to_string(kKlLaneY) + " sleep 0.2 click 3");
  ASSERT_TRUE(ProgramTest_WaitForMenu()) << "no keyframe menu";
  ProgramKl_Xdo("key d");
  s = ProgramKl_WaitFor(shot, [](const ProgramKlScreen& now) { return now.diamonds.size() == 3; });
  EXPECT_EQ(s.diamonds.size(), 3u) << "the deleted diamond still shows";
  ASSERT_TRUE(ProgramKl_Save(project));
  saved = ProgramKl_SavedKeys(dir.winPath("demo/demo.trn"));
  const std::vector<LONGLONG> left{0, 4 * kKlBar, 12 * kKlBar};
  EXPECT_EQ(saved[0], left);
  EXPECT_EQ(saved[1], left);
  EXPECT_EQ(saved[2], left);
}

}  // namespace
