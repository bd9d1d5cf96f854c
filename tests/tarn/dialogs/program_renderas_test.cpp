// The program on the display (Xvfb in CI): on the demonstration project,
// File > Render As..., the name mix.wav and Save write the mix that the
// window-less -RENDERAS run writes, sample for sample; with "Save each
// track as a separate file" checked the dialog asks for a folder where it
// asked for the file's name; with "Render loop region only" checked and the
// loop region after the project's tempo change, where a track plays
// resampled, the file holds the whole mix's samples of the region.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_RENDERAS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_RENDERAS_SANITIZED 1
#endif
#endif

namespace {

// The name box and the Save button inside the dialog's window.
constexpr int kProgramRenderAsNameX = 270, kProgramRenderAsNameY = 257;
constexpr int kProgramRenderAsSaveX = 405, kProgramRenderAsSaveY = 257;

std::string ProgramRenderAs_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_RENDERAS_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") != 0)
    return "xdotool or sox is not installed";
  return {};
}

std::string ProgramRenderAs_Window(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null");
    if (size_t nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

std::string ProgramRenderAs_Soxi(const std::string& flag, const std::string& file) {
  std::string out = ProgramTest_Run("soxi " + flag + " '" + file + "' 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Waits until the render job has written the whole file (at most two minutes).
bool ProgramRenderAs_WaitForMix(const std::string& file) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramRenderAs_Soxi("-d", file) == "00:00:36.57") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return false;
}

// The demonstration project written into the test's folder "demo".
bool ProgramRenderAs_WriteDemo(tarn_test::TempDir& dir) {
  return std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                      dir.file("demo") + "' >/dev/null 2>&1")
                         .c_str()) == 0;
}

// File > Render As... from the frame; the dialog's id, empty when none came.
// A frame that shows its title may not take keys yet on a loaded machine:
// it is asked again.
std::string ProgramRenderAs_OpenDialog(const std::string& frame) {
  std::string dialog;
  for (int attempt = 0; attempt < 4 && dialog.empty(); ++attempt) {
    std::system(("xdotool key --window " + frame + " " + ProgramTest_EscapeIfMenu() + "alt+f sleep 0.5 key r").c_str());
    dialog = ProgramRenderAs_Window("^Render As$", 8);
  }
  return dialog;
}

// Types `name` into the dialog's name box and presses Save, again while the
// dialog stays: on a loaded machine a click or a key can arrive before the
// box has the focus. The names' letters are no control's mnemonic in the
// dialog, so such keys change nothing, and the dialog adds the extension.
// Whether the dialog closed.
bool ProgramRenderAs_Save(const std::string& dialog, const std::string& name) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::system(("xdotool mousemove --window " + dialog + " " + std::to_string(kProgramRenderAsNameX) + " " +
                 std::to_string(kProgramRenderAsNameY) + " sleep 0.2 click 1 key End")
                    .c_str());
    for (int i = 0; i < 12; ++i) std::system("xdotool key BackSpace");
    std::system(("xdotool type --delay 5 " + name).c_str());
    std::system(("xdotool mousemove --window " + dialog + " " + std::to_string(kProgramRenderAsSaveX) + " " +
                 std::to_string(kProgramRenderAsSaveY) + " sleep 0.2 click 1")
                    .c_str());
    if (ProgramTest_WaitWindowGone("^Render As$", 20)) return true;
  }
  return false;
}
// The one wave file in `folder`, empty while there is none or more than one.
// The typed name is not relied on: a key lost on a loaded machine renames
// the file but leaves what the test looks at, the samples, alone.
std::string ProgramRenderAs_OnlyWave(const std::string& folder) {
  std::string out = ProgramTest_Run("ls -1 '" + folder + "' 2>/dev/null | grep -i '\\.wav$'");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  if (out.empty() || out.find('\n') != std::string::npos) return {};
  return folder + "/" + out;
}
// Ends the program when the test ends, however it ends.
struct ProgramRenderAs_Stop {
  pid_t pid;
  ~ProgramRenderAs_Stop() {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
};

TEST(ProgramRenderAs, RenderAsWritesTheMixTheWindowlessRenderWrites) {
  if (std::string why = ProgramRenderAs_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_TRUE(ProgramRenderAs_WriteDemo(dir));
  const std::string project = dir.file("demo/demo.trn");
  // The dialog offers the documents folder's project folder: the test's own.
  ASSERT_EQ(std::system(("mkdir -p '" + dir.file("config") + "' '" + dir.file("Documents") + "'").c_str()), 0);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("config/user-dirs.dirs"),
                                   "XDG_DOCUMENTS_DIR=\"" + dir.file("Documents") + "\"\n"));
  const std::string configBefore = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  setenv("XDG_CONFIG_HOME", configBefore.c_str(), 1);
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string frame = ProgramRenderAs_Window("^demo\\.trn - ", 60);
  if (frame.empty()) {
    stop();
    FAIL() << "the project did not open";
  }
  const std::string dialog = ProgramRenderAs_OpenDialog(frame);
  if (dialog.empty()) {
    stop();
    FAIL() << "File > Render As... showed no dialog";
  }
  if (!ProgramRenderAs_Save(dialog, "dew")) {
    stop();
    FAIL() << "Save did not close the dialog";
  }
  const std::string folder = dir.file("Documents/TARN Pro 5.0 Projects");
  std::string mix;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (mix.empty() && std::chrono::steady_clock::now() < limit) {
    mix = ProgramRenderAs_OnlyWave(folder);
    if (mix.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const bool written = !mix.empty() && ProgramRenderAs_WaitForMix(mix);
  stop();
  ASSERT_TRUE(written) << "no 36.57 s mix was written; the folder holds " << ProgramTest_Run("ls '" + folder + "'");
  EXPECT_EQ(ProgramRenderAs_Soxi("-c", mix), "2");
  EXPECT_EQ(ProgramRenderAs_Soxi("-r", mix), "44100");
  EXPECT_EQ(ProgramRenderAs_Soxi("-b", mix), "16");

  // The same project rendered without a window.
  const std::string reference = dir.file("reference.wav");
  tarn_test::TempDir home;
  const std::string run = "HOME='" + home.path() + "' TARN_REGISTRY_DIR='" + home.file("registry") + "' '" +
                          tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + reference +
                          "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0);
  const std::string compare = tarn_test::PythonCommand() +
                              " -c \"import sys, wave\n"
                              "a, b = (wave.open(p) for p in sys.argv[1:3])\n"
                              "same = a.getparams()[:4] == b.getparams()[:4] and "
                              "a.readframes(a.getnframes()) == b.readframes(b.getnframes())\n"
                              "print('same' if same else 'different')\" '" +
                              mix + "' '" + reference + "'";
  EXPECT_EQ(ProgramTest_Run(compare), "same\n");
}

// The darkest red level in a rectangle of a shot file, 0..255: text drawn in
// it is dark. 255 when the rectangle lies outside the shot.
int ProgramRenderAs_Darkest(const std::string& shot, int x, int y, int w, int h) {
  return ProgramScreen_DarkestRed(ProgramScreen_Load(shot), x, y, w, h);
}

TEST(ProgramRenderAs, EachTrackAsAFileAsksForAFolderWhereTheNameWas) {
  if (std::string why = ProgramRenderAs_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_TRUE(ProgramRenderAs_WriteDemo(dir));
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  ASSERT_NE(pid, 0);
  const ProgramRenderAs_Stop stop{pid};
  const std::string frame = ProgramRenderAs_Window("^demo\\.trn - ", 60);
  ASSERT_FALSE(frame.empty()) << "the project did not open";
  const std::string dialog = ProgramRenderAs_OpenDialog(frame);
  ASSERT_FALSE(dialog.empty()) << "File > Render As... showed no dialog";
  // The dialog stands at the screen's corner: "File name:" and its box with
  // "demo.wav"; the pane below holds nothing between its description and
  // its first box.
  const std::string shot = dir.file("shot.png");
  constexpr int kLabelTailX = 144, kRowY = 252, kPathX = 260, kBoxY = 476, kGapY = 392;
  auto labelTail = [&](const ProgramScreen& s) { return ProgramScreen_DarkestRed(s, kLabelTailX, kRowY, 12, 10); };
  auto longText = [&](const ProgramScreen& s) { return ProgramScreen_DarkestRed(s, kPathX, kRowY, 80, 10); };
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return labelTail(ProgramScreen_Load(shot)) < 64; }))
      << "no \"File name:\" label";
  EXPECT_GT(longText(ProgramScreen_Load(shot)), 200) << "the name box holds more than demo.wav";
  std::system(("xdotool mousemove 22 " + std::to_string(kBoxY) + " click 1").c_str());
  // "Folder:" is shorter than "File name:", and its box shows the whole folder.
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] {
    const ProgramScreen s = ProgramScreen_Load(shot);
    return labelTail(s) > 200 && longText(s) < 64;
  }))
      << "the folder did not take the name's place";
  EXPECT_GT(ProgramRenderAs_Darkest(shot, 100, kGapY, 230, 18), 150) << "something stands in the pane's gap";
  std::system(("xdotool key --window " + dialog + " Escape").c_str());
}

// The demonstration project changes from 120 to 140 BPM at bar 9, where
// Chords goes on resampled by 7/6; the region is two bars from 14,336 ticks
// into bar 11: 151,200 frames from frame 867,825 of the whole mix, a frame
// whose source position lies half-way between two of the media's frames.
TEST(ProgramRenderAs, ALoopRegionWhereATrackPlaysResampledHoldsTheWholeMixsSamples) {
  if (std::string why = ProgramRenderAs_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  constexpr long kRegionFirst = 867825, kRegionFrames = 151200;
  tarn_test::TempDir dir;
  ASSERT_TRUE(ProgramRenderAs_WriteDemo(dir));
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir -p '" + dir.file("config") + "' '" + dir.file("Documents") + "'").c_str()), 0);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("config/user-dirs.dirs"),
                                   "XDG_DOCUMENTS_DIR=\"" + dir.file("Documents") + "\"\n"));
  const std::string configBefore = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project, "-TIMESELECT:997376;196608"});
  setenv("XDG_CONFIG_HOME", configBefore.c_str(), 1);
  ASSERT_NE(pid, 0);
  const ProgramRenderAs_Stop stop{pid};
  const std::string frame = ProgramRenderAs_Window("^demo\\.trn - ", 60);
  ASSERT_FALSE(frame.empty()) << "the project did not open";
  const std::string dialog = ProgramRenderAs_OpenDialog(frame);
  ASSERT_FALSE(dialog.empty()) << "File > Render As... showed no dialog";
  // The loop region box at the screen's corner, offered (its label drawn
  // dark) once the pane knows the region.
  constexpr int kBoxX = 18, kBoxY = 438, kLabelX = 32, kLabelY = 436;
  const std::string shot = dir.file("shot.png");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramRenderAs_Darkest(shot, kLabelX, kLabelY, 110, 10) < 64; }))
      << "no \"Render loop region only\" box";
  bool checked = false;
  for (int attempt = 0; attempt < 3 && !checked; ++attempt) {
    std::system(("xdotool mousemove " + std::to_string(kBoxX + 3) + " " + std::to_string(kBoxY + 3) + " sleep 0.2 click 1")
                    .c_str());
    checked = ProgramTest_WaitForShot(shot, [&] { return ProgramRenderAs_Darkest(shot, kBoxX, kBoxY, 7, 7) < 64; });
  }
  ASSERT_TRUE(checked) << "the loop region box did not take its check";
  ASSERT_TRUE(ProgramRenderAs_Save(dialog, "web")) << "Save did not close the dialog";
  // The job writes beside the name and renames the whole file into place.
  const std::string folder = dir.file("Documents/TARN Pro 5.0 Projects");
  std::string region;
  bool written = false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!written && std::chrono::steady_clock::now() < limit) {
    region = ProgramRenderAs_OnlyWave(folder);
    written = !region.empty() && ProgramRenderAs_Soxi("-s", region) == std::to_string(kRegionFrames);
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(written) << "no region of " << kRegionFrames << " frames; the folder holds "
                       << ProgramTest_Run("ls '" + folder + "'");

  const std::string whole = dir.file("whole.wav");
  tarn_test::TempDir home;
  const std::string run = "HOME='" + home.path() + "' TARN_REGISTRY_DIR='" + home.file("registry") + "' '" +
                          tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + whole +
                          "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0);
  // Frames compared as 16-bit stereo; where they differ, the first and how many.
  const std::string compare = tarn_test::PythonCommand() +
                              " -c \"import sys, wave, array\n"
                              "def frames(p, first, count):\n"
                              "    w = wave.open(p); w.setpos(first); a = array.array('h')\n"
                              "    a.frombytes(w.readframes(count)); return a\n"
                              "n = int(sys.argv[4])\n"
                              "a = frames(sys.argv[1], 0, n); b = frames(sys.argv[2], int(sys.argv[3]), n)\n"
                              "bad = [i // 2 for i in range(len(a)) if a[i] != b[i]]\n"
                              "print('same' if len(a) == len(b) == 2 * n and not bad else "
                              "'%d of %d samples differ, the first at frame %s' % (len(bad), len(a), bad[:1]))\" '" +
                              region + "' '" + whole + "' " + std::to_string(kRegionFirst) + " " +
                              std::to_string(kRegionFrames);
  EXPECT_EQ(ProgramTest_Run(compare), "same\n");
}

}  // namespace
