// The Undo button's arrow in the program with the demo: three markers are
// inserted (M at three places), the arrow drops the edit history down, its
// third entry undoes all three (their flags leave the marker bar) and the
// saved project reads back without markers; the arrow pressed twice opens
// the list and closes it again without undoing anything.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/win32.h"
#include "project/chunkstream.h"
#include "project/project.h"
#include "project/projfile.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_UNDOARROW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_UNDOARROW_SANITIZED 1
#endif
#endif

namespace {

// The main toolbar's Undo arrow, the Bell row, three places on it, the
// marker bar's band and its flags' colour.
constexpr int kUndoArrowX = 235, kUndoArrowY = 34;
constexpr int kUndoBellY = 177;
constexpr int kUndoMarkAt[] = {420, 630, 840};
constexpr const char* kUndoMarkerBand = "1000x20+250+70";
constexpr const char* kUndoFlagColour = "rgb(219,142,87)";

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

// The marker flags' pixels in the marker bar of a screen shot.
long UndoArrow_FlagPixels(const std::string& shot) {
  const std::string c = kUndoFlagColour;
  return std::atol(ProgramTest_Run("convert " + shot + " -crop " + kUndoMarkerBand + " +repage -fill black +opaque '" +
                                   c + "' -fill white -opaque '" + c +
                                   "' -colorspace Gray -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null")
                       .c_str());
}

long UndoArrow_Shot(const std::string& shot) {
  if (std::system(("import -window root " + shot + " 2>/dev/null").c_str()) != 0) return -1;
  return UndoArrow_FlagPixels(shot);
}

// Whether the history list is down: the white of its list below the arrow.
long UndoArrow_ListPixels(const std::string& shot) {
  return std::atol(ProgramTest_Run("convert " + shot + " -crop 300x200+" + std::to_string(kUndoArrowX - 20) + "+" +
                                   std::to_string(kUndoArrowY + 8) +
                                   " +repage -fill black +opaque 'rgb(255,255,255)' -fill white -opaque "
                                   "'rgb(255,255,255)' -colorspace Gray -format '%[fx:int(mean*w*h+0.5)]' info: "
                                   "2>/dev/null")
                       .c_str());
}

bool UndoArrow_Save(const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  UndoArrow_Pause(1100);  // a save in the same second would not show in the time
  UndoArrow_Xdo("key ctrl+s");
  const bool saved = UndoArrow_WaitFor([&] { return ProgramTest_ModifiedAt(project) != before; });
  UndoArrow_Pause(300);
  return saved;
}

LONG UndoArrow_SavedMarkers(const std::u16string& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  tKVPROJECT* project = Project_Create();
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, h);
  const HRESULT loaded = project ? ProjFile_Load(h, &stream, project, 0, nullptr) : E_OUTOFMEMORY;
  ChunkStream_Destruct(&stream);
  CloseHandle(h);
  LONG markers = -1;
  if (SUCCEEDED(loaded)) markers = Project_GetMarkerList(project) ? Project_GetMarkerList(project)->count : 0;
  if (project) Project_Destroy(project, 0);
  return markers;
}

TEST(ProgramUndoArrow, TheThirdEntryUndoesThreeStepsAndTheArrowTwiceClosesTheList) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_UNDOARROW_SANITIZED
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
    return std::atol(ProgramTest_Run("convert " + shot + " -crop 900x1+250+" + std::to_string(kUndoBellY) +
                                     " +repage -fill black +opaque white -fill white -opaque white -colorspace Gray "
                                     "-format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null")
                         .c_str()) > 10;
  })) << "the demo was not shown";
  ProgramTest_WaitForIdle(program.pid, std::chrono::seconds(20));
  ASSERT_EQ(UndoArrow_Shot(shot), 0) << "the demo has markers already";

  for (int x : kUndoMarkAt) {
    UndoArrow_Xdo("mousemove " + std::to_string(x) + " " + std::to_string(kUndoBellY) + " sleep 0.2 click 1");
    UndoArrow_Pause(400);
    UndoArrow_Xdo("key m");
    UndoArrow_Pause(500);
  }
  long flags = 0;
  ASSERT_TRUE(UndoArrow_WaitFor([&] { return (flags = UndoArrow_Shot(shot)) > 90; }))
      << "M did not insert three markers: " << flags;

  // The arrow twice: the list opens, then closes; nothing is undone.
  const long listBefore = UndoArrow_ListPixels(shot);
  const std::string arrow = "mousemove " + std::to_string(kUndoArrowX) + " " + std::to_string(kUndoArrowY);
  UndoArrow_Xdo(arrow + " sleep 0.2 click 1");
  long listOpen = 0;
  EXPECT_TRUE(UndoArrow_WaitFor([&] {
    return std::system(("import -window root " + shot + " 2>/dev/null").c_str()) == 0 &&
           (listOpen = UndoArrow_ListPixels(shot)) > listBefore + 2000;
  })) << "the arrow did not drop the history down";
  UndoArrow_Xdo(arrow + " sleep 0.2 click 1");
  EXPECT_TRUE(UndoArrow_WaitFor([&] {
    return std::system(("import -window root " + shot + " 2>/dev/null").c_str()) == 0 &&
           UndoArrow_ListPixels(shot) < listBefore + 500;
  })) << "the arrow pressed again did not close the list";
  EXPECT_EQ(UndoArrow_Shot(shot), flags) << "closing the list undid something";

  // The arrow, then the third entry (Down, Down, Enter): all three go.
  UndoArrow_Xdo(arrow + " sleep 0.2 click 1");
  ASSERT_TRUE(UndoArrow_WaitFor([&] {
    return std::system(("import -window root " + shot + " 2>/dev/null").c_str()) == 0 &&
           UndoArrow_ListPixels(shot) > listBefore + 2000;
  })) << "the arrow did not drop the history down again";
  UndoArrow_Xdo("key Down sleep 0.2 key Down sleep 0.2 key Return");
  EXPECT_TRUE(UndoArrow_WaitFor([&] { return UndoArrow_Shot(shot) == 0; }))
      << "the third entry did not undo the three markers";

  ASSERT_TRUE(UndoArrow_Save(project)) << "File > Save did not save";
  EXPECT_EQ(UndoArrow_SavedMarkers(dir.winPath("demo/demo.trn")), 0);
}

}  // namespace
