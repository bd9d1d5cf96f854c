// A track's volume envelope in the program on a real X display: the Chords
// event's menu inserts it (Insert/Remove Envelope > Volume), drawn across
// the row over the event; the default Draw tool drags its line down
// without touching the event, and Ctrl+Z takes back the drag, then the
// envelope.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_TRACKENV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_TRACKENV_SANITIZED 1
#endif
#endif

namespace {

// Screen places on the 1280x1024 display: the demo's Chords row (its event
// fills it), the event's menu opened at a point of it and the places of the
// envelope submenu and its Volume item from the menu's corner.
constexpr int kTeLaneX = 300, kTeLaneY = 199, kTeLaneW = 900, kTeLaneH = 46;
constexpr int kTeMenuX = 800, kTeMenuY = 220;
constexpr int kTeSubmenuDX = 81, kTeSubmenuDY = 214, kTeVolumeDX = 225;
// The volume line at its default level lies across the row's middle.
constexpr int kTeLineX = 600, kTeLineY = 222;

std::string Te_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_TRACKENV_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v compare >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  return {};
}

void Te_Xdo(const std::string& steps) { std::system(("xdotool " + steps).c_str()); }

std::string Te_At(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }


struct TeRun {
  tarn_test::TempDir dir;
  pid_t pid = 0;
  std::string shot = dir.file("shot.png");

  ~TeRun() { Stop(); }
  void Stop() {
    if (pid == 0) return;
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = 0;
  }
  bool Idle() { return ProgramTest_WaitForIdle(pid, std::chrono::seconds(30)); }
  ProgramScreen Lane() const { return ProgramScreen_Load(shot).Crop(kTeLaneX, kTeLaneY, kTeLaneW, kTeLaneH); }
  // The lane once it stops changing.
  ProgramScreen Settled() {
    ProgramScreen last = Lane();
    ProgramTest_WaitForShot(shot, [&] {
      ProgramScreen now = Lane();
      const bool same = ProgramScreen_Differs(now, last) == 0;
      last = std::move(now);
      return same;
    });
    return last;
  }
  std::string Start() {
    const std::string project = dir.file("demo/demo.trn");
    if (std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                     dir.file("demo") + "' >/dev/null 2>&1")
                        .c_str()) != 0)
      return "no demo";
    Te_Xdo("mousemove 640 1010");
    pid = ProgramTest_Start(dir, {"-OPEN:" + project});
    if (pid == 0) return "the program did not start";
    const bool shown = ProgramTest_WaitForShot(
        shot, [&] { return !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty(); });
    if (!shown || !Idle()) return "the program did not settle";
    return {};
  }
};

TEST(ProgramTrackEnvelope, TheEventMenuInsertsAVolumeLineThatTheDrawToolDragsAndUndoTakesBack) {
  if (std::string why = Te_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  TeRun run;
  if (std::string failed = run.Start(); !failed.empty()) FAIL() << failed;
  // The event selected (as its menu leaves it) and the cursor on it.
  Te_Xdo("mousemove " + Te_At(kTeMenuX, kTeMenuY) + " sleep 0.3 click 1 sleep 0.3 mousemove 640 1010");
  ASSERT_TRUE(run.Idle());
  const ProgramScreen bare = run.Settled();
  // The event's menu, its envelope submenu, Volume.
  Te_Xdo("mousemove " + Te_At(kTeMenuX, kTeMenuY) + " sleep 0.3 click 3");
  ASSERT_TRUE(run.Idle());
  Te_Xdo("sleep 0.5 mousemove " + Te_At(kTeMenuX + kTeSubmenuDX, kTeMenuY + kTeSubmenuDY) + " sleep 0.3 click 1");
  ASSERT_TRUE(run.Idle());
  Te_Xdo("sleep 0.5 mousemove " + Te_At(kTeMenuX + kTeVolumeDX, kTeMenuY + kTeSubmenuDY) +
         " sleep 0.3 click 1 sleep 0.3 mousemove 640 1010");
  ASSERT_TRUE(run.Idle());
  ProgramScreen withLine;
  const bool drawn = ProgramTest_WaitForShot(run.shot, [&] {
    withLine = run.Lane();
    return ProgramScreen_Differs(withLine, bare) > kTeLaneW / 2;
  });
  ASSERT_TRUE(drawn) << "no volume line across the Chords row";
  withLine = run.Settled();

  // The Draw tool presses the line and drags it 12 pixels down.
  Te_Xdo("mousemove " + Te_At(kTeLineX, kTeLineY) + " sleep 0.3 mousedown 1 sleep 0.3 mousemove " +
         Te_At(kTeLineX, kTeLineY + 6) + " sleep 0.2 mousemove " + Te_At(kTeLineX, kTeLineY + 12) +
         " sleep 0.3 mouseup 1 sleep 0.2 mousemove 640 1010");
  ASSERT_TRUE(run.Idle());
  ProgramScreen dragged;
  const bool moved = ProgramTest_WaitForShot(run.shot, [&] {
    dragged = run.Lane();
    return ProgramScreen_Differs(dragged, withLine) > kTeLaneW / 2 &&
           ProgramScreen_Differs(dragged, bare) > kTeLaneW / 2;
  });
  EXPECT_TRUE(moved) << "the line did not follow the drag";

  // Ctrl+Z: the line back where the menu put it; again: no envelope, and
  // the event as it was (a drag of the event would show here too).
  Te_Xdo("key ctrl+z");
  const bool back = ProgramTest_WaitForShot(run.shot, [&] { return ProgramScreen_Differs(run.Lane(), withLine) == 0; });
  Te_Xdo("key ctrl+z");
  const bool gone = ProgramTest_WaitForShot(run.shot, [&] { return ProgramScreen_Differs(run.Lane(), bare) == 0; });
  const long backDiff = ProgramScreen_Differs(run.Lane(), bare);
  run.Stop();
  EXPECT_TRUE(back) << "the first Ctrl+Z did not put the line back";
  EXPECT_TRUE(gone) << "the second Ctrl+Z did not leave the row as it was (" << backDiff << " pixels differ)";
}

}  // namespace
