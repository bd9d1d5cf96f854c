// The program on the display (Xvfb in CI): a testsrc clip with sound opened
// from the command line becomes the project's video and an audio track, and
// View > Video (Alt+4) docks the preview showing the frame at the cursor,
// pixel for pixel the frame ffmpeg decodes; the cursor put at 1.0 s with
// snapping on shows frame 25; SIGTERM then asks about the changed project
// and the program ends once answered.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/tarn/shell/program_start.h"
#include "support/test_env.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_VIDEOCOMP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_VIDEOCOMP_SANITIZED 1
#endif
#endif

namespace {

std::string ProgramVideoComp_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_VIDEOCOMP_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v ffmpeg >/dev/null 2>&1") != 0)
    return "xdotool, ImageMagick or ffmpeg is not installed";
  return {};
}

// The picture in the dock area below the track view, cut out of a fresh
// shot of the screen at its own size (the area around it is plain face
// colour).
bool ProgramVideoComp_CutPane(const std::string& shot, const std::string& pane) {
  if (std::system(("import -window root '" + shot + "' 2>/dev/null").c_str()) != 0) return false;
  if (std::system(("convert '" + shot + "' -crop 1100x300+100+650 +repage -trim +repage '" + pane + "' 2>/dev/null")
                      .c_str()) != 0)
    return false;
  return ProgramTest_Run("identify -format '%wx%h' '" + pane + "' 2>/dev/null") == "160x120";
}

// Differing pixels beyond a small tolerance for the decoders' colour
// conversion.
long ProgramVideoComp_Differing(const std::string& a, const std::string& b) {
  const std::string out = ProgramTest_Run("compare -metric AE -fuzz 3% '" + a + "' '" + b + "' null: 2>&1");
  return out.empty() ? -1 : std::atol(out.c_str());
}

TEST(ProgramVideoComp, DockedPreviewShowsTheClipFrameAtTheCursor) {
  if (std::string why = ProgramVideoComp_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string clip = dir.file("clip.avi");
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=44100 -t 2 -c:v mpeg4 -q:v 2 -c:a pcm_s16le '" +
                         clip + "' 2>/dev/null")
                            .c_str()),
            0);
  for (int n : {0, 24, 25}) {
    ASSERT_EQ(std::system(("ffmpeg -v error -i '" + clip + "' -vf 'select=eq(n\\," + std::to_string(n) +
                           ")' -frames:v 1 '" + dir.file("f" + std::to_string(n) + ".png") + "' 2>/dev/null")
                              .c_str()),
              0);
  }
  const pid_t pid = ProgramTest_Start(dir, {clip});
  ASSERT_NE(pid, 0);
  // Killed however the test ends: a program left running holds ctest's pipe
  // open until its timeout.
  struct ProgramVideoCompKill {
    pid_t pid;
    ~ProgramVideoCompKill() {
      if (pid == 0) return;  // ended and reaped by the test
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } programKill{pid};
  const std::string shot = dir.file("shot.png"), pane = dir.file("pane.png");
  // The track view's white pane first: the frame then takes keys.
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] {
    return ProgramTest_Run("convert '" + shot + "' -format '%[fx:int(255*p{400,400}.r)]' info: 2>/dev/null") == "170";
  })) << "the frame did not show";
  std::system("xdotool key alt+4");
  const bool shown = ProgramTest_WaitForShot(shot, [&] { return ProgramVideoComp_CutPane(shot, pane); });
  ASSERT_TRUE(shown) << "no 160x120 picture in the docked preview";
  EXPECT_EQ(ProgramVideoComp_Differing(pane, dir.file("f0.png")), 0);
  EXPECT_GT(ProgramVideoComp_Differing(pane, dir.file("f25.png")), 0);
  // The cursor at 1.0 s: a click in the event area (which takes the keys)
  // far off, F8 turns snapping on, and a click at x 289, a tenth of a pixel
  // before beat 3 of the 120 bpm grid (1.0 s), lands on it exactly. Without
  // snapping that pixel is 0.997 s, frame 24.
  std::system("xdotool mousemove 600 300 click 1");
  std::system("xdotool key F8");
  std::system("xdotool mousemove 289 300 click 1");
  const bool atCursor = ProgramTest_WaitForShot(shot, [&] {
    return ProgramVideoComp_CutPane(shot, pane) && ProgramVideoComp_Differing(pane, dir.file("f25.png")) == 0;
  });
  EXPECT_TRUE(atCursor) << "the pane did not show frame 25 for the cursor at 1.0 s";
  EXPECT_GT(ProgramVideoComp_Differing(pane, dir.file("f24.png")), 0);
  // SIGTERM closes as Exit does: the changed project is asked about, and
  // "No" ends the program with the preview's renderers running. The clip's
  // peaks are built first: a job cancelled by the exit is its exit code.
  EXPECT_TRUE(ProgramTest_WaitForIdle(pid, std::chrono::seconds(60))) << "the program never settled";
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  std::string question;
  ProgramTest_WaitForShot(shot, [&] {
    question = ProgramTest_Run("xdotool search --onlyvisible --name '^TARN$' 2>/dev/null | head -1");
    return !question.empty();
  });
  ASSERT_FALSE(question.empty()) << "SIGTERM brought no question about the changed project";
  question.erase(question.find_last_not_of("\n") + 1);
  std::system(("xdotool key --window " + question + " n").c_str());
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 300 && ended == 0; ++i) {
    ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(ended, pid) << "the program did not end after the question";
  programKill.pid = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
