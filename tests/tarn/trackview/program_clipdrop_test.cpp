// Copy, paste and a desktop drop in the running program on a real X
// display, with the demo: the second Bell event copied (Ctrl+C) and pasted
// at bar 7 (Ctrl+V), and drums.wav dragged in from another X client (the
// desktop's drag-and-drop protocol) and dropped over the Bell row, which
// inserts a loop track there. Saved, the project reader finds the pasted
// event and the new track; two undos and a save give the demo back. And the
// demo opened with drums.wav on the command line gains a fourth, loop track.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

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
#include "tests/tarn/shell/xdnd_source.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/track.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_CD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_CD_SANITIZED 1
#endif
#endif

namespace {

// Screen rows through the demo's Bell track and the row a fourth track takes.
constexpr int kCdBellY = 176, kCdFourthY = 268;
const char* const kCdRowColour = "212,208,200";
constexpr LONGLONG kCdBarTicks = 98'304;

std::string ProgramCd_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_CD_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  return {};
}

void ProgramCd_Xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
void ProgramCd_Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One screen row of the shot, "r,g,b" per column.
std::vector<std::string> ProgramCd_Row(const std::string& shot, int y) {
  return ProgramScreen_RgbRow(ProgramScreen_Load(shot), y);
}

// Runs of at least 3 columns from x = 240 on that are not the row colour.
std::vector<std::pair<int, int>> ProgramCd_Runs(const std::string& shot, int y) {
  const std::vector<std::string> row = ProgramCd_Row(shot, y);
  std::vector<std::pair<int, int>> runs;
  int start = -1;
  for (int x = 240; x <= static_cast<int>(row.size()); ++x) {
    const bool body = x < static_cast<int>(row.size()) && row[static_cast<size_t>(x)] != kCdRowColour;
    if (body && start < 0) start = x;
    if (!body && start >= 0) {
      if (x - start >= 3) runs.emplace_back(start, x);
      start = -1;
    }
  }
  return runs;
}

template <typename F>
bool ProgramCd_WaitFor(const std::string& shot, F ok) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramTest_Shot(shot) && ok()) return true;
    ProgramCd_Pause(200);
  }
  return false;
}

bool ProgramCd_Save(const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  ProgramCd_Pause(1100);  // a save in the same second would not show in the time
  ProgramCd_Xdo("key ctrl+s");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit) ProgramCd_Pause(100);
  ProgramCd_Pause(300);
  return ProgramTest_ModifiedAt(project) != before;
}

// What the project reader finds: the tracks' names, types and event starts.
struct ProgramCdTrack {
  std::u16string name;
  DWORD type = 0;
  std::vector<LONGLONG> starts;
  std::u16string media;  // the media's path
};
std::vector<ProgramCdTrack> ProgramCd_ReadSaved(const std::u16string& path) {
  std::vector<ProgramCdTrack> out;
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
    ProgramCdTrack track;
    track.name = Track_GetName(t) ? Track_GetName(t) : u"";
    track.type = t->type;
    if (t->media) track.media = t->media->path;
    for (LONG e = 0; t->events && e < t->events->count; ++e)
      track.starts.push_back(static_cast<tKVEVENT**>(t->events->items)[e]->start);
    out.push_back(track);
  }
  if (project) Project_Destroy(project, 0);
  return out;
}

struct ProgramCdProcess {
  pid_t pid;
  ~ProgramCdProcess() { Stop(); }
  void Stop() {
    if (pid <= 0) return;
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = 0;
  }
};

bool ProgramCd_MakeDemo(tarn_test::TempDir& dir) {
  return std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                      dir.file("demo") + "' >/dev/null 2>&1")
                         .c_str()) == 0;
}

TEST(ProgramClipDrop, CopyPasteAndADesktopDropOverTheBellRowThenSaveAndUndo) {
  if (std::string why = ProgramCd_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_TRUE(ProgramCd_MakeDemo(dir));
  const std::string project = dir.file("demo/demo.trn");
  const std::u16string saved = dir.winPath("demo/demo.trn");
  const std::vector<ProgramCdTrack> demo = ProgramCd_ReadSaved(saved);
  ASSERT_EQ(demo.size(), 3u);
  ASSERT_EQ(demo[1].name, u"Bell");
  ASSERT_EQ(demo[1].starts.size(), 4u);
  // A copy of the loop outside the demo's folder, as a desktop's file is.
  const std::string loop = dir.file("drums.wav");
  ASSERT_EQ(std::system(("cp '" + dir.file("demo/drums.wav") + "' '" + loop + "'").c_str()), 0);
  ProgramCd_Xdo("mousemove 640 1010");
  ProgramCdProcess program{ProgramTest_Start(dir, {"-OPEN:" + project})};
  ASSERT_NE(program.pid, 0);
  const std::string shot = dir.file("shot.png");
  std::vector<std::pair<int, int>> bells;
  ASSERT_TRUE(ProgramCd_WaitFor(shot, [&] {
    bells = ProgramCd_Runs(shot, kCdBellY);
    return bells.size() == 4;
  })) << "the demo's Bell bodies never showed";
  const int left = bells[0].first;
  const double perBar = (bells[3].first - left) / 12.0;

  // The second Bell event selected, copied, and pasted at bar 7.
  const int bell2 = (bells[1].first + bells[1].second) / 2;
  ProgramCd_Xdo("mousemove " + std::to_string(bell2) + " " + std::to_string(kCdBellY) + " sleep 0.2 click 1");
  ProgramCd_Pause(500);
  ProgramCd_Xdo("key ctrl+c");
  ProgramCd_Pause(500);
  const int bar7 = left + static_cast<int>(6 * perBar + 0.5);
  // A click in the Bell row's empty stretch puts the cursor there.
  ASSERT_LT(bells[1].second, bar7 - 4) << "the second Bell event reaches bar 7";
  ProgramCd_Xdo("mousemove " + std::to_string(bar7) + " " + std::to_string(kCdBellY) + " sleep 0.2 click 1");
  ProgramCd_Pause(500);
  ProgramCd_Xdo("key ctrl+v");
  EXPECT_TRUE(ProgramCd_WaitFor(shot, [&] { return ProgramCd_Runs(shot, kCdBellY).size() == 5; }))
      << "no pasted Bell body";

  // drums.wav dragged in from another client and dropped over the Bell row.
  const std::vector<std::string> fourthBefore = ProgramCd_Row(shot, kCdFourthY);
  ProgramCd_Xdo("mousemove " + std::to_string(left + static_cast<int>(2 * perBar)) + " " + std::to_string(kCdBellY));
  ProgramCd_Pause(300);
  {
    tarn_test::XdndSource source;
    EXPECT_TRUE(source.DropAtPointer("file://" + loop)) << "the drop was not finished";
  }
  EXPECT_TRUE(ProgramCd_WaitFor(shot, [&] { return ProgramCd_Row(shot, kCdFourthY) != fourthBefore; }))
      << "no fourth row after the drop";
  ASSERT_TRUE(ProgramCd_Save(project)) << "File > Save did not save";
  const std::vector<ProgramCdTrack> edited = ProgramCd_ReadSaved(saved);
  ASSERT_EQ(edited.size(), 4u) << "no new track in the saved project";
  EXPECT_EQ(edited[0].name, u"Drums");
  EXPECT_EQ(edited[1].name, u"drums") << "the dropped file's track is not where Bell was";
  EXPECT_EQ(edited[1].type, KVTRACKTYPE_LOOP);
  EXPECT_EQ(edited[1].starts.size(), 1u);
  EXPECT_EQ(edited[2].name, u"Bell");
  ASSERT_EQ(edited[2].starts.size(), 5u) << "the saved project lacks the pasted Bell event";
  // The click's time, within the pixel it was made on.
  EXPECT_NEAR(static_cast<double>(edited[2].starts[2]), 6.0 * kCdBarTicks, kCdBarTicks / perBar + 1)
      << "the pasted event is not at bar 7";

  // Undo twice (the drop, then the paste) and save: the demo again.
  ProgramCd_Xdo("key ctrl+z");
  ProgramCd_Pause(800);
  ProgramCd_Xdo("key ctrl+z");
  ProgramCd_Pause(800);
  const bool savedAgain = ProgramCd_Save(project);
  program.Stop();
  ASSERT_TRUE(savedAgain) << "the second save did not save";
  const std::vector<ProgramCdTrack> undone = ProgramCd_ReadSaved(saved);
  ASSERT_EQ(undone.size(), 3u);
  EXPECT_EQ(undone[1].name, u"Bell");
  EXPECT_EQ(undone[1].starts, demo[1].starts);
}

// A file dropped on a track's name replaces that track's media: no track
// is added, and the saved project names the dropped file as the media.
TEST(ProgramClipDrop, AFileDroppedOnTheBellTracksNameReplacesItsMedia) {
  if (std::string why = ProgramCd_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_TRUE(ProgramCd_MakeDemo(dir));
  const std::string project = dir.file("demo/demo.trn");
  const std::u16string saved = dir.winPath("demo/demo.trn");
  const std::string loop = dir.file("drums.wav");
  ASSERT_EQ(std::system(("cp '" + dir.file("demo/drums.wav") + "' '" + loop + "'").c_str()), 0);
  ProgramCd_Xdo("mousemove 640 1010");
  ProgramCdProcess program{ProgramTest_Start(dir, {"-OPEN:" + project})};
  ASSERT_NE(program.pid, 0);
  const std::string shot = dir.file("shot.png");
  ASSERT_TRUE(ProgramCd_WaitFor(shot, [&] { return ProgramCd_Runs(shot, kCdBellY).size() == 4; }))
      << "the demo's Bell bodies never showed";
  // The Bell header's name box, left of the event area.
  ProgramCd_Xdo("mousemove 120 " + std::to_string(kCdBellY - 13));
  ProgramCd_Pause(300);
  {
    tarn_test::XdndSource source;
    EXPECT_TRUE(source.DropAtPointer("file://" + loop)) << "the drop was not finished";
  }
  ProgramCd_Pause(1500);
  const bool savedIt = ProgramCd_Save(project);
  program.Stop();
  ASSERT_TRUE(savedIt) << "File > Save did not save";
  const std::vector<ProgramCdTrack> edited = ProgramCd_ReadSaved(saved);
  ASSERT_EQ(edited.size(), 3u) << "a track was added instead";
  const std::u16string name = u"drums.wav";
  ASSERT_GE(edited[1].media.size(), name.size());
  EXPECT_EQ(edited[1].media.substr(edited[1].media.size() - name.size()), name)
      << "the Bell track's media was not replaced";
  EXPECT_NE(edited[1].media, edited[0].media) << "the dropped copy, not the demo's own drums";
}

TEST(ProgramClipDrop, ALoopNamedAfterTheProjectOnTheCommandLineBecomesAFourthLoopTrack) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(ProgramCd_MakeDemo(dir));
  const std::string saved = dir.file("with drums.trn");
  const std::string run = ProgramTest_Run("HOME='" + dir.path() + "' TARN_REGISTRY_DIR='" + dir.file("registry") +
                                          "' TARN_SOUND_BACKEND=virtual '" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '" +
                                          dir.file("demo/demo.trn") + "' '" + dir.file("demo/drums.wav") +
                                          "' '-SAVEAS:" + saved + "' 2>&1");
  const std::vector<ProgramCdTrack> tracks = ProgramCd_ReadSaved(dir.winPath("with drums.trn"));
  ASSERT_EQ(tracks.size(), 4u) << run;
  EXPECT_EQ(tracks[3].name, u"drums");
  EXPECT_EQ(tracks[3].type, KVTRACKTYPE_LOOP);
  ASSERT_EQ(tracks[3].starts.size(), 1u);
  EXPECT_EQ(tracks[3].starts[0], 0);
}

}  // namespace
