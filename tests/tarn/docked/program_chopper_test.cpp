// The Chopper in the running program on a real X display, with the demo:
// Alt+2 (View > Chopper) docks it empty, "No Track Selected"; a click on
// the Drums row shows the drums' waveform in it; a piece dragged out in it
// and inserted twice with "A" lands at the track view's cursor and then
// right after itself (the arrow follows the selection). Saved, the project
// holds the two pieces at the start of the Drums track, the rest of the
// drums event cut back behind them. Copy from the Chopper's right-click menu
// and Ctrl+V paste the same piece at the cursor; dragged out of the Chopper
// onto the Drums row, with either button, the same piece lands where it is
// dropped.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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
#define PROGRAM_CHOP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_CHOP_SANITIZED 1
#endif
#endif

namespace {

// The Drums row's number box in the track list, and a row through the
// Chopper's media (it docks below the track view) with the drums' colour.
constexpr int kChopDrumsRowX = 20, kChopDrumsRowY = 152;
constexpr int kChopWaveY = 729;
// A row through the Drums event in the track view.
constexpr int kChopMainDrumsY = 120;
constexpr int kChopAreaY = 900;
constexpr int kChopDragFromX = 400, kChopDragToX = 600;
constexpr uint32_t kChopDrumsWave = 0x4080D0;  // 64,128,208

void ProgramChop_Xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
void ProgramChop_Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The pixel's "r,g,b"; empty when the shot could not be read.
std::string ProgramChop_Pixel(const std::string& shot, int x, int y) {
  return ProgramScreen_PixelOf(shot, x, y);
}

// How many pixels of a row of the shot, between two columns, have a colour.
int ProgramChop_CountInRow(const std::string& shot, int y, int from, int to, uint32_t rgb) {
  return static_cast<int>(ProgramScreen_Load(shot).Count(rgb, from, y, to - from, 1));
}

// The Drums track's events of a saved project: start, length and media offset.
struct ProgramChopEvent {
  LONGLONG start, length, offset;
};
std::vector<ProgramChopEvent> ProgramChop_SavedDrums(const std::u16string& path) {
  std::vector<ProgramChopEvent> events;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return events;
  tKVPROJECT* project = Project_Create();
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, h);
  const HRESULT loaded = project ? ProjFile_Load(h, &stream, project, 0, nullptr) : E_OUTOFMEMORY;
  ChunkStream_Destruct(&stream);
  CloseHandle(h);
  tKVLIST* tracks = SUCCEEDED(loaded) ? Project_GetTrackList(project) : nullptr;
  for (LONG i = 0; tracks && i < tracks->count; ++i) {
    const tKVTRACK* t = static_cast<tKVTRACK**>(tracks->items)[i];
    if (!Track_GetName(t) || std::u16string(Track_GetName(t)) != u"Drums" || !t->events) continue;
    for (LONG e = 0; e < t->events->count; ++e) {
      const tKVEVENT* ev = static_cast<tKVEVENT**>(t->events->items)[e];
      events.push_back({ev->start, ev->length, ev->mediaOffset});
    }
  }
  if (project) Project_Destroy(project, 0);
  return events;
}

TEST(ProgramChopper, AltTwoShowsTheSelectedTrackAndInsertsADraggedPieceAtTheCursor) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_CHOP_SANITIZED
  GTEST_SKIP() << "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdotool or ImageMagick is not installed";
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::vector<ProgramChopEvent> before = ProgramChop_SavedDrums(dir.winPath("demo/demo.trn"));
  ASSERT_EQ(before.size(), 1u);
  ProgramChop_Xdo("mousemove 640 1010");
  struct ProgramChopProcess {
    pid_t pid;
    ~ProgramChopProcess() {
      if (pid <= 0) return;
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } program{ProgramTest_Start(dir, {"-OPEN:" + project})};
  ASSERT_NE(program.pid, 0);
  const std::string shot = dir.file("shot.png");
  // The demo shown: the drums' waveform in the track view.
  ASSERT_TRUE(ProgramTest_WaitForShot(
      shot, [&] { return ProgramChop_CountInRow(shot, kChopMainDrumsY, 260, 1260, kChopDrumsWave) > 20; }))
      << "the frame did not show the demo";
  // Alt+2 docks the Chopper below the track view with no track to show; a
  // key pressed while the frame still settles is asked again (from keys it
  // shows the Chopper, it never closes it).
  auto emptyChopper = [&] {
    // Its message written across the middle of its face.
    return ProgramChop_CountInRow(shot, 812, 560, 720, 0xD4D0C8) < 150 &&
           ProgramChop_CountInRow(shot, kChopWaveY, 20, 1250, kChopDrumsWave) == 0;
  };
  bool docked = false;
  for (int attempt = 0; attempt < 4 && !docked; ++attempt) {
    ProgramChop_Xdo("key alt+2");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!docked && std::chrono::steady_clock::now() < until) {
      docked = ProgramTest_Shot(shot) && emptyChopper();
      if (!docked) ProgramChop_Pause(200);
    }
  }
  ASSERT_TRUE(docked) << "no empty Chopper docked";
  // Selecting the Drums row shows its media. The first click may only
  // bring the frame forward again; a second one on the row changes nothing.
  auto drumsShown = [&] { return ProgramChop_CountInRow(shot, kChopWaveY, 20, 1250, kChopDrumsWave) > 20; };
  bool shown = false;
  for (int attempt = 0; attempt < 4 && !shown; ++attempt) {
    ProgramChop_Xdo("mousemove " + std::to_string(kChopDrumsRowX) + " " + std::to_string(kChopDrumsRowY) + " click 1");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!shown && std::chrono::steady_clock::now() < until) {
      shown = ProgramTest_Shot(shot) && drumsShown();
      if (!shown) ProgramChop_Pause(200);
    }
  }
  ASSERT_TRUE(shown) << "the Chopper did not show the drums";
  // A click makes the Chopper the active view; a drag selects a piece.
  ProgramChop_Xdo("mousemove 200 " + std::to_string(kChopAreaY) + " click 1");
  ProgramChop_Pause(500);
  ProgramChop_Xdo("mousemove " + std::to_string(kChopDragFromX) + " " + std::to_string(kChopAreaY) + " mousedown 1");
  ProgramChop_Pause(200);
  ProgramChop_Xdo("mousemove 500 " + std::to_string(kChopAreaY));
  ProgramChop_Pause(200);
  ProgramChop_Xdo("mousemove " + std::to_string(kChopDragToX) + " " + std::to_string(kChopAreaY));
  ProgramChop_Pause(200);
  ProgramChop_Xdo("mouseup 1");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramChop_Pixel(shot, 500, 950) == "0,0,0"; }))
      << "no selection in the Chopper";
  // Two inserts, then the project saved.
  ProgramChop_Xdo("key a");
  ProgramChop_Pause(300);
  ProgramChop_Xdo("key a");
  ProgramChop_Pause(300);
  auto save = [&] {
    const long saved = ProgramTest_ModifiedAt(project);
    ProgramChop_Pause(1100);  // a save in the same second would not show in the time
    ProgramChop_Xdo("key ctrl+s");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ProgramTest_ModifiedAt(project) == saved && std::chrono::steady_clock::now() < limit) ProgramChop_Pause(100);
    ProgramChop_Pause(300);
    return ProgramTest_ModifiedAt(project) != saved;
  };
  ASSERT_TRUE(save()) << "the project was not saved";
  const std::vector<ProgramChopEvent> after = ProgramChop_SavedDrums(dir.winPath("demo/demo.trn"));
  ASSERT_EQ(after.size(), 3u);
  // The piece at the cursor (0), again right after it, then the old event cut back.
  const LONGLONG piece = after[0].length;
  EXPECT_GT(piece, 0);
  EXPECT_LT(piece, before[0].length);
  EXPECT_EQ(after[0].start, 0);
  EXPECT_GT(after[0].offset, 0) << "the piece starts inside the media";
  EXPECT_EQ(after[1].start, piece);
  EXPECT_EQ(after[1].length, piece);
  EXPECT_EQ(after[1].offset, after[0].offset);
  EXPECT_EQ(after[2].start, 2 * piece);
  EXPECT_EQ(after[2].start + after[2].length, before[0].start + before[0].length);

  // Copy from the Chopper's right-click menu, then Ctrl+V: the same piece
  // lands at the track view's cursor, right after the two.
  ProgramChop_Xdo("mousemove 500 " + std::to_string(kChopAreaY) + " click 3");
  ProgramChop_Pause(800);
  ProgramChop_Xdo("key c");
  ProgramChop_Pause(300);
  ProgramChop_Xdo("key ctrl+v");
  ProgramChop_Pause(500);
  ASSERT_TRUE(save()) << "the project was not saved after the paste";
  const std::vector<ProgramChopEvent> pasted = ProgramChop_SavedDrums(dir.winPath("demo/demo.trn"));
  ASSERT_EQ(pasted.size(), 4u);
  const auto copies = std::count_if(pasted.begin(), pasted.end(), [&](const ProgramChopEvent& e) {
    return e.start == 2 * piece && e.length == piece && e.offset == after[0].offset;
  });
  EXPECT_EQ(copies, 1) << "the copied piece was not pasted at the cursor";

  // The selection dragged out of the Chopper onto the Drums row, further
  // on: the same piece lands where it was dropped.
  ProgramChop_Xdo("mousemove 500 " + std::to_string(kChopAreaY) + " mousedown 1");
  ProgramChop_Pause(200);
  for (const char* step : {"500 860", "700 500", "900 200", "1000 120"}) {
    ProgramChop_Xdo(std::string("mousemove ") + step);
    ProgramChop_Pause(200);
  }
  ProgramChop_Xdo("mouseup 1");
  ProgramChop_Pause(500);
  ASSERT_TRUE(save()) << "the project was not saved after the drag-out";
  const std::vector<ProgramChopEvent> dropped = ProgramChop_SavedDrums(dir.winPath("demo/demo.trn"));
  const auto drops = std::count_if(dropped.begin(), dropped.end(), [&](const ProgramChopEvent& e) {
    return e.start > 3 * piece && e.length == piece && e.offset == after[0].offset;
  });
  EXPECT_EQ(drops, 1) << "the dragged-out piece did not land on the Drums row";
  LONGLONG leftDrop = 0;
  for (const ProgramChopEvent& e : dropped)
    if (e.start > 3 * piece && e.length == piece && e.offset == after[0].offset) leftDrop = e.start;

  // Dragged with the right button, further on still: the piece lands there
  // too, and no menu stays open (the save's keys would go to it).
  ProgramChop_Xdo("mousemove 500 " + std::to_string(kChopAreaY) + " mousedown 3");
  ProgramChop_Pause(200);
  for (const char* step : {"500 860", "700 500", "900 200", "1200 120"}) {
    ProgramChop_Xdo(std::string("mousemove ") + step);
    ProgramChop_Pause(200);
  }
  ProgramChop_Xdo("mouseup 3");
  ProgramChop_Pause(500);
  ASSERT_TRUE(save()) << "the project was not saved after the right-button drag-out";
  const std::vector<ProgramChopEvent> rightDropped = ProgramChop_SavedDrums(dir.winPath("demo/demo.trn"));
  const auto rightDrops = std::count_if(rightDropped.begin(), rightDropped.end(), [&](const ProgramChopEvent& e) {
    return e.start > leftDrop && e.length == piece && e.offset == after[0].offset;
  });
  EXPECT_EQ(rightDrops, 1) << "the piece dragged with the right button did not land on the Drums row";
}

}  // namespace
