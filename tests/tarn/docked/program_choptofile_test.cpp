// The program on the display (Xvfb in CI): on the demonstration project, a
// piece of the drum loop selected in the Chopper and Ctrl+M (Chop to New
// Track) show the "Chop to New Track" writer dialog proposing the chop's
// name; Save writes that file into the project's folder with its loop
// information (soxi reads it). The same piece dragged out of the Chopper
// below the tracks asks the same, and Save makes the file a fourth track;
// the keyboard is the Chopper's again ("A" inserts the piece on Drums).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>
#include <thread>

#include "platform/files/file.h"
#include "platform/files/pathmap.h"
#include "project/chunkstream.h"
#include "project/project.h"
#include "project/projfile.h"
#include "tarnk/core/containers/list.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "support/test_env.h"
#include "tarnk/media/loopchunk.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_CHOPFILE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_CHOPFILE_SANITIZED 1
#endif
#endif

namespace {

// The track list's empty space below the demo's three rows.
constexpr int kChopFileBelowTracksX = 120, kChopFileBelowTracksY = 400;

void ProgramChopFile_Xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

std::string ProgramChopFile_Window(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null");
    if (size_t nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}


// The saved project's tracks: name, media path and event count.
struct ProgramChopFileTrack {
  std::u16string name, media;
  LONG events;
};
std::vector<ProgramChopFileTrack> ProgramChopFile_Saved(const std::u16string& path) {
  std::vector<ProgramChopFileTrack> tracks;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return tracks;
  tKVPROJECT* project = Project_Create();
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, h);
  const HRESULT loaded = project ? ProjFile_Load(h, &stream, project, 0, nullptr) : E_OUTOFMEMORY;
  ChunkStream_Destruct(&stream);
  CloseHandle(h);
  tKVLIST* list = SUCCEEDED(loaded) ? Project_GetTrackList(project) : nullptr;
  for (LONG i = 0; list && i < list->count; ++i) {
    const tKVTRACK* t = static_cast<tKVTRACK**>(list->items)[i];
    tracks.push_back({Track_GetName(t) ? Track_GetName(t) : u"", t->media ? t->media->path : u"",
                      t->events ? t->events->count : 0});
  }
  if (project) Project_Destroy(project, 0);
  return tracks;
}

std::string ProgramChopFile_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_CHOPFILE_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1 && "
                  "command -v import >/dev/null 2>&1") != 0)
    return "xdotool, sox or ImageMagick is not installed";
  return {};
}

// The program on a copy of the demo, its chops going to the test's own
// Documents folder, with the Chopper docked below the track view showing
// the drums' waveform.
struct ProgramChopFileRun {
  tarn_test::TempDir dir;
  pid_t pid = 0;
  ~ProgramChopFileRun() {
    if (pid <= 0) return;
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::string Project() { return dir.file("demo/demo.trn"); }
  std::string ChopFolder() { return dir.file("Documents/TARN Pro 5.0 Projects"); }

  void StartWithDrumsInTheChopper() {
    ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                           dir.file("demo") + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    // The chop folder starts in the Documents folder: the test's own.
    ASSERT_EQ(std::system(("mkdir -p '" + dir.file("config") + "' '" + dir.file("Documents") + "'").c_str()), 0);
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("config/user-dirs.dirs"),
                                     "XDG_DOCUMENTS_DIR=\"" + dir.file("Documents") + "\"\n"));
    const std::string configBefore = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    ProgramChopFile_Xdo("mousemove 640 1010");
    pid = ProgramTest_Start(dir, {"-OPEN:" + Project()});
    setenv("XDG_CONFIG_HOME", configBefore.c_str(), 1);
    ASSERT_NE(pid, 0);
    ASSERT_FALSE(ProgramChopFile_Window("^demo\\.trn - ", 60).empty()) << "the project did not open";
    // Alt+2 docks the Chopper below the track view (again it changes nothing);
    // a click on the Drums row shows the drums' waveform in it. A step a
    // loaded machine missed is taken again.
    const std::string shot = dir.file("shot.png");
    auto drumsShown = [&] {
      return ProgramScreen_Load(shot).Count(0x4080D0 /* 64,128,208 */, 20, 729, 1230, 1) > 20;
    };
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
      ProgramChopFile_Xdo("key alt+2 sleep 1 mousemove 20 152 click 1 sleep 1 click 1");
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
      while (!shown && std::chrono::steady_clock::now() < until) {
        shown = ProgramTest_Shot(shot) && drumsShown();
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    ASSERT_TRUE(shown) << "the Chopper did not show the drums";
  }

  // The drums' chopped file in the chop folder once it holds sound.
  std::string WaitForChoppedFile() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
      std::string found = ProgramTest_Run("ls '" + ChopFolder() + "' 2>/dev/null | grep '^drums - Chopped (.*) 1\\.wav$'");
      if (!found.empty()) {
        const std::string file = ChopFolder() + "/" + found.substr(0, found.find('\n'));
        if (std::atof(ProgramTest_Run("soxi -D '" + file + "' 2>/dev/null").c_str()) > 0.1) return file;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return {};
  }
};

TEST(ProgramChopToFile, ASelectionChoppedToANewTrackIsWrittenUnderTheProposedName) {
  if (std::string why = ProgramChopFile_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  ProgramChopFileRun run;
  run.StartWithDrumsInTheChopper();
  if (HasFatalFailure()) return;
  // A click makes the Chopper the active view, a drag selects a piece and
  // Ctrl+M chops it.
  std::string dialog;
  for (int attempt = 0; attempt < 3 && dialog.empty(); ++attempt) {
    ProgramChopFile_Xdo("mousemove 200 900 click 1 sleep 0.5 mousemove 400 900 mousedown 1 sleep 0.2 "
                        "mousemove 500 900 sleep 0.2 mousemove 600 900 sleep 0.2 mouseup 1 sleep 0.5 key ctrl+m");
    dialog = ProgramChopFile_Window("^Chop to New Track$", 8);
  }
  ASSERT_FALSE(dialog.empty()) << "Ctrl+M in the Chopper showed no Chop to New Track dialog";
  ProgramChopFile_Xdo("key --window " + dialog + " Return");

  // The proposed name in the project's folder, taken without a question.
  const std::string file = run.WaitForChoppedFile();
  ASSERT_FALSE(file.empty()) << "no chopped file of the drums was written in " << run.ChopFolder();
  EXPECT_TRUE(ProgramChopFile_Window("^Halvern TARN Pro$", 1).empty()) << "the proposed name was asked about";
  BYTE record[KVLOOPCHUNK_BYTES];
  EXPECT_EQ(KvLoopChunk_Read(Plat_LinuxToWinPath(file).c_str(), record), S_OK) << "no loop information in " << file;
}

TEST(ProgramChopToFile, ASelectionDroppedBelowTheTracksBecomesATrackAndTheChopperKeepsTheKeys) {
  if (std::string why = ProgramChopFile_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  ProgramChopFileRun run;
  run.StartWithDrumsInTheChopper();
  if (HasFatalFailure()) return;
  const std::u16string project = run.dir.winPath("demo/demo.trn");
  const std::vector<ProgramChopFileTrack> before = ProgramChopFile_Saved(project);
  ASSERT_EQ(before.size(), 3u);
  // A piece selected, then dragged out of the Chopper and dropped on the
  // track list below the last track: the writer asks for its file.
  std::string dialog;
  for (int attempt = 0; attempt < 3 && dialog.empty(); ++attempt) {
    ProgramChopFile_Xdo("mousemove 200 900 click 1 sleep 0.5 mousemove 400 900 mousedown 1 sleep 0.2 "
                        "mousemove 500 900 sleep 0.2 mousemove 600 900 sleep 0.2 mouseup 1 sleep 0.5");
    ProgramChopFile_Xdo("mousemove 500 900 mousedown 1 sleep 0.2 mousemove 500 860 sleep 0.2 mousemove 700 600 "
                        "sleep 0.2 mousemove " + std::to_string(kChopFileBelowTracksX) + " " +
                        std::to_string(kChopFileBelowTracksY) + " sleep 0.3 mouseup 1");
    dialog = ProgramChopFile_Window("^Chop to New Track$", 8);
  }
  ASSERT_FALSE(dialog.empty()) << "the piece dropped below the tracks showed no Chop to New Track dialog";
  ProgramChopFile_Xdo("key --window " + dialog + " Return");
  const std::string file = run.WaitForChoppedFile();
  ASSERT_FALSE(file.empty()) << "no chopped file of the drums was written in " << run.ChopFolder();
  ASSERT_TRUE(ProgramChopFile_Window("^Chop to New Track$", 1).empty()) << "the writer stayed open";

  // The keyboard is the Chopper's: "A" inserts the piece at the track
  // view's cursor on Drums. Then the project is saved.
  auto saved = [&] {
    const long at = ProgramTest_ModifiedAt(run.Project());
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a save in the same second would not show
    ProgramChopFile_Xdo("key ctrl+s");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ProgramTest_ModifiedAt(run.Project()) == at && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return ProgramTest_ModifiedAt(run.Project()) != at;
  };
  // The new track marks the project changed once it is made; keys wait
  // until the program has settled after it.
  ASSERT_FALSE(ProgramChopFile_Window("^demo\\.trn \\* - ", 60).empty()) << "the drop changed nothing";
  ProgramTest_WaitForIdle(run.pid, std::chrono::seconds(30));
  // The display's keyboard goes to the frame again (without a window
  // manager it rests where the closed writer left it); inside the program
  // the Chopper holds it.
  const std::string frame = ProgramChopFile_Window("^demo\\.trn \\* - ", 10);
  ProgramChopFile_Xdo("windowfocus --sync " + frame + " sleep 0.3 key a");
  ASSERT_TRUE(saved()) << "the project was not saved";
  std::vector<ProgramChopFileTrack> after;
  // The saved file is read once the program wrote it whole.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((after = ProgramChopFile_Saved(project)).size() < 4 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(after.size(), 4u) << "no new track";
  const std::u16string chopped = Plat_LinuxToWinPath(file);
  const std::u16string name = chopped.substr(chopped.find_last_of(u"\\/") + 1);
  const auto made = std::find_if(after.begin(), after.end(), [&](const ProgramChopFileTrack& t) {
    return t.media.size() >= name.size() && t.media.compare(t.media.size() - name.size(), name.size(), name) == 0;
  });
  ASSERT_NE(made, after.end()) << "no track plays the chopped file";
  EXPECT_EQ(made - after.begin(), 3) << "the new track is not below the others";
  EXPECT_EQ(made->events, 1);
  const auto drums = std::find_if(after.begin(), after.end(), [](const ProgramChopFileTrack& t) { return t.name == u"Drums"; });
  ASSERT_NE(drums, after.end());
  EXPECT_EQ(drums->events, 2) << "A did not reach the Chopper: the piece is not on Drums";
}

}  // namespace
