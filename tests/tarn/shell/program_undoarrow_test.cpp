// The Undo button's arrow in the program with the demo: three folder tracks
// are inserted (Insert > Folder Track by its keys), the arrow drops the edit
// history down, its third entry undoes all three (their rows leave the
// track view) and the saved project reads back without folders; the arrow
// pressed twice opens the list and closes it again without undoing anything.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/win32.h"
#include "project/chunkstream.h"
#include "project/project.h"
#include "project/project_maintenance.h"
#include "project/projfile.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tests/tarn/shell/program_screen.h"
#include "tests/tarn/shell/program_start.h"
#include "tracks/tracktree.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_UNDOARROW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_UNDOARROW_SANITIZED 1
#endif
#endif

namespace {

// The main toolbar's Undo arrow, the Bell row, and a column of the event
// area with the colour of its empty part below the rows: every row added
// takes 24 pixels of it.
constexpr int kUndoArrowX = 235, kUndoArrowY = 34;
constexpr int kUndoBellY = 177;
constexpr int kUndoEmptyColumnX = 900, kUndoEmptyColumnY = 100, kUndoEmptyColumnH = 420;
constexpr uint32_t kUndoEmptyColour = 0xAAA8A4;  // rgb(170,168,164)
constexpr long kUndoRowPixels = 24;

void UndoArrow_Xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
void UndoArrow_Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

template <class Done>
bool UndoArrow_WaitFor(Done done, int seconds = 30) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (done()) return true;
    UndoArrow_Pause(250);
  }
  return false;
}

// The empty event area's pixels in the column of a screen shot.
long UndoArrow_EmptyPixels(const ProgramScreen& screen) {
  return screen.Count(kUndoEmptyColour, kUndoEmptyColumnX, kUndoEmptyColumnY, 1, kUndoEmptyColumnH);
}

// The screen now, kept in `shot` for a later look; the empty pixels, or -1
// when no shot was taken.
long UndoArrow_Shot(const std::string& shot) {
  const ProgramScreen screen = ProgramScreen_Grab();
  if (!screen.Save(shot)) return -1;
  return UndoArrow_EmptyPixels(screen);
}

// Whether the history list is down: the white of its list below the arrow.
long UndoArrow_ListPixels(const ProgramScreen& screen) {
  return screen.Count(0xFFFFFF, kUndoArrowX - 20, kUndoArrowY + 8, 300, 200);
}

bool UndoArrow_Save(const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  UndoArrow_Pause(1100);  // a save in the same second would not show in the time
  UndoArrow_Xdo("key ctrl+s");
  const bool saved = UndoArrow_WaitFor([&] { return ProgramTest_ModifiedAt(project) != before; });
  UndoArrow_Pause(300);
  return saved;
}

// The folders of the saved project's track tree; -1 when it does not read.
LONG UndoArrow_SavedFolders(const std::u16string& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  tKVPROJECT* project = Project_Create();
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, h);
  const HRESULT loaded = project ? ProjFile_Load(h, &stream, project, 0, nullptr) : E_OUTOFMEMORY;
  ChunkStream_Destruct(&stream);
  CloseHandle(h);
  LONG folders = -1;
  if (SUCCEEDED(loaded)) {
    folders = 0;
    if (TrackTreeIter* it = TrackTreeIter_Init(Project_GetTrackTree(project), KVTREEITER_DESCEND)) {
      while (TrackTreeIter_Next(it))
        if (TrackNode_IsFolder(TrackTreeIter_Current(it))) ++folders;
      TrackTreeIter_Delete(it);
    }
  }
  if (project) Project_Destroy(project, 0);
  return folders;
}

TEST(ProgramUndoArrow, TheThirdEntryUndoesThreeStepsAndTheArrowTwiceClosesTheList) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_UNDOARROW_SANITIZED
  GTEST_SKIP() << "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  UndoArrow_Xdo("mousemove 640 1010");
  struct Process {
    pid_t pid;
    ~Process() {
      if (pid <= 0) return;
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } program{ProgramTest_Start(dir, {"-OPEN:" + project})};
  ASSERT_NE(program.pid, 0);
  const std::string shot = dir.file("shot.png");
  // The demo is shown once its Bell row is drawn (the row's event edges).
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] {
    return ProgramScreen_Load(shot).Count(0xFFFFFF, 250, kUndoBellY, 900, 1) > 10;
  })) << "the demo was not shown";
  ProgramTest_WaitForIdle(program.pid, std::chrono::seconds(20));
  const long empty = UndoArrow_Shot(shot);
  ASSERT_GT(empty, 4 * kUndoRowPixels) << "no room below the demo's rows";

  // Insert > Folder Track three times, each after the row that has the focus.
  UndoArrow_Xdo("mousemove 600 " + std::to_string(kUndoBellY) + " sleep 0.2 click 1");
  for (int i = 0; i < 3; ++i) {
    UndoArrow_Pause(400);
    UndoArrow_Xdo("key ctrl+alt+f");
  }
  long withRows = 0;  // the empty pixels with the three rows
  ASSERT_TRUE(UndoArrow_WaitFor([&] { return (withRows = UndoArrow_Shot(shot)) == empty - 3 * kUndoRowPixels; }))
      << "Insert > Folder Track did not add three rows: " << empty << " empty pixels became " << withRows;
  ASSERT_TRUE(UndoArrow_Save(project)) << "File > Save did not save";
  EXPECT_EQ(UndoArrow_SavedFolders(dir.winPath("demo/demo.trn")), 3);

  // The arrow twice: the list opens, then closes; nothing is undone.
  const long listBefore = UndoArrow_ListPixels(ProgramScreen_Load(shot));
  const std::string arrow = "mousemove " + std::to_string(kUndoArrowX) + " " + std::to_string(kUndoArrowY);
  UndoArrow_Xdo(arrow + " sleep 0.2 click 1");
  long listOpen = 0;
  EXPECT_TRUE(UndoArrow_WaitFor([&] {
    const ProgramScreen screen = ProgramScreen_Grab();
    return screen.ok() && (listOpen = UndoArrow_ListPixels(screen)) > listBefore + 2000;
  })) << "the arrow did not drop the history down";
  UndoArrow_Xdo(arrow + " sleep 0.2 click 1");
  EXPECT_TRUE(UndoArrow_WaitFor([&] {
    const ProgramScreen screen = ProgramScreen_Grab();
    return screen.ok() && UndoArrow_ListPixels(screen) < listBefore + 500;
  })) << "the arrow pressed again did not close the list";
  EXPECT_EQ(UndoArrow_Shot(shot), withRows) << "closing the list undid something";

  // The arrow, then the third entry (Down, Down, Enter): all three go.
  UndoArrow_Xdo(arrow + " sleep 0.2 click 1");
  ASSERT_TRUE(UndoArrow_WaitFor([&] {
    const ProgramScreen screen = ProgramScreen_Grab();
    return screen.ok() && UndoArrow_ListPixels(screen) > listBefore + 2000;
  })) << "the arrow did not drop the history down again";
  UndoArrow_Xdo("key Down sleep 0.2 key Down sleep 0.2 key Return");
  EXPECT_TRUE(UndoArrow_WaitFor([&] { return UndoArrow_Shot(shot) == empty; }))
      << "the third entry did not take the three rows away";

  ASSERT_TRUE(UndoArrow_Save(project)) << "File > Save did not save";
  EXPECT_EQ(UndoArrow_SavedFolders(dir.winPath("demo/demo.trn")), 0);
}

}  // namespace
