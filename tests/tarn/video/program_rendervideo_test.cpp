// The program without a window renders the demonstration project with a
// testsrc clip added as its video to MP4 and AVI beside a WAV of the same
// mix: ffprobe finds one video and one audio stream in each, as many frames
// as the project's length at 25 fps and the project's duration; the AVI
// holds the WAV's samples exactly and the clip's pictures as ffmpeg decodes
// them, and the MP4's sound lines up with the WAV's (the cross-correlation
// peaks at lag 0). On the display, File > Render As... with "Render loop
// region only" writes the command line's loop region (bars 2 and 3) to a
// named AVI in the folder the dialog shows: 100 frames and four seconds of
// sound, the clip's pictures from its second 2 on, and the sound of the
// whole mix's seconds 2 to 6. Choosing "MP4" in the dialog's type list
// (the name typed without an extension) offers the type's Custom... template
// editor and writes an MP4 of the whole project with its pictures and sound.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_RENDERVIDEO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_RENDERVIDEO_SANITIZED 1
#endif
#endif

namespace {

std::string ProgramRenderVideo_Run(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char block[4096];
    while (size_t n = fread(block, 1, sizeof block, f)) out.append(block, n);
    pclose(f);
  }
  return out;
}

// The first audio stream as float frames, channels interleaved.
std::vector<float> ProgramRenderVideo_Sound(const std::string& path) {
  const std::string bytes = ProgramRenderVideo_Run("ffmpeg -v error -i '" + path +
                                                   "' -map 0:a:0 -f f32le -acodec pcm_f32le - 2>/dev/null");
  std::vector<float> out(bytes.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// The lag in frames (within ±max) at which `b` best matches `a`, left
// channel, over the first `span` frames.
long ProgramRenderVideo_BestLag(const std::vector<float>& a, const std::vector<float>& b, long max, long span) {
  long best = 0;
  double top = -1e300;
  const long frames = std::min(span, static_cast<long>(std::min(a.size(), b.size()) / 2));
  for (long lag = -max; lag <= max; ++lag) {
    double sum = 0;
    for (long i = std::max(0L, -lag); i < frames && i + lag < frames; ++i) sum += double(a[2 * i]) * b[2 * (i + lag)];
    if (sum > top) top = sum, best = lag;
  }
  return best;
}

std::string ProgramRenderVideo_Probe(const std::string& file) {
  return ProgramRenderVideo_Run("ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames -of "
                                "compact=p=0:nk=1 '" + file + "' 2>&1 | sed 's/^audio|.*/audio|/'");
}

double ProgramRenderVideo_Duration(const std::string& file) {
  return std::atof(
      ProgramRenderVideo_Run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "' 2>/dev/null")
          .c_str());
}

// How many pixels of frame `n` of `file` differ from frame `m` of `other`
// ("0" when the pictures are the same as ffmpeg decodes them): a pixel
// differs when one of its channels is 3% of the full scale or more apart.
std::string ProgramRenderVideo_Differing(tarn_test::TempDir& dir, const std::string& file, int n,
                                         const std::string& other, int m) {
  const auto frame = [&](const std::string& from, int at, const std::string& to) {
    const std::string select = " -vf 'select=eq(n\\," + std::to_string(at) + ")' -fps_mode passthrough -frames:v 1 ";
    std::system(("ffmpeg -v error -y -i '" + from + "'" + select + "'" + to + "' 2>/dev/null").c_str());
  };
  const std::string ours = dir.file("ours" + std::to_string(n) + ".ppm");
  const std::string theirs = dir.file("theirs" + std::to_string(m) + ".ppm");
  frame(file, n, ours);
  frame(other, m, theirs);
  const ProgramScreen a = ProgramScreen_Load(ours), b = ProgramScreen_Load(theirs);
  if (!a.ok() || !b.ok()) return "a frame could not be decoded";
  if (a.width != b.width || a.height != b.height)
    return std::to_string(a.width) + "x" + std::to_string(a.height) + " against " + std::to_string(b.width) + "x" +
           std::to_string(b.height);
  // 3% of 255 levels is 7.65: a channel 8 levels apart differs.
  return std::to_string(ProgramScreen_Differs(a, b, 7));
}

TEST(ProgramRenderVideo, RenderAsWritesPicturesAndSoundThatProbeAndLineUp) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffmpeg is not installed";
  tarn_test::TempDir dir;
  const std::string clip = dir.file("clip.avi");
  ASSERT_EQ(std::system(("'" + tarn_test::BuildDir() + "/tools/tarndemo' '" + dir.path() + "' >/dev/null 2>&1").c_str()),
            0);
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=44100 -t 2.3 -ac 2 -c:v mpeg4 -q:v 2 -c:a pcm_s16le '" +
                         clip + "' 2>/dev/null")
                            .c_str()),
            0);
  const std::string wav = dir.file("out.wav"), mp4 = dir.file("out.mp4"), avi = dir.file("out.avi");
  // The clip opened into the demo becomes its video and one more track.
  const std::string command = "TARN_SOUND_BACKEND=virtual HOME='" + dir.path() + "' TARN_REGISTRY_DIR='" +
                              dir.file("registry") + "' timeout -s KILL 300 '" + tarn_test::BinDir() +
                              "/tarn50' -NOWINDOW '-OPEN:" + dir.file("demo.trn") + "' '-OPEN:" + clip +
                              "' '-RENDERAS:" + wav + "' '-RENDERAS:" + mp4 + "' '-RENDERAS:" + avi + "' 2>&1";
  const std::string said = ProgramRenderVideo_Run(command + "; echo exit=$?");
  ASSERT_NE(said.find("exit=0"), std::string::npos) << said;

  const double length = ProgramRenderVideo_Duration(wav);
  ASSERT_GT(length, 10.0) << "the demo's length";
  const long frames = std::lround(length * 25);
  EXPECT_EQ(ProgramRenderVideo_Probe(mp4), "video|" + std::to_string(frames) + "\naudio|\n");
  EXPECT_EQ(ProgramRenderVideo_Probe(avi), "video|" + std::to_string(frames) + "\naudio|\n");
  for (const std::string& file : {mp4, avi}) EXPECT_NEAR(ProgramRenderVideo_Duration(file), length, 0.04) << file;

  const std::vector<float> mix = ProgramRenderVideo_Sound(wav);
  ASSERT_FALSE(mix.empty());
  EXPECT_TRUE(ProgramRenderVideo_Sound(avi) == mix) << "the AVI's sound differs from the WAV render";
  const std::vector<float> coded = ProgramRenderVideo_Sound(mp4);
  ASSERT_GE(coded.size(), mix.size() - 4096);
  EXPECT_EQ(ProgramRenderVideo_BestLag(mix, coded, 300, 5 * 44100), 0);

  // The AVI's pictures are the clip's, frame for frame.
  for (int n : {0, 30, 57}) EXPECT_EQ(ProgramRenderVideo_Differing(dir, avi, n, clip, n), "0") << "frame " << n;
}

// The darkest red level in a rectangle of a shot, 0..255; 255 when the
// rectangle lies outside the shot.
int ProgramRenderVideo_Darkest(const std::string& shot, int x, int y, int w, int h) {
  return ProgramScreen_DarkestRed(ProgramScreen_Load(shot), x, y, w, h);
}

std::string ProgramRenderVideo_Window(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null");
    if (size_t nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

// Whether no shown window matches `pattern` within `seconds`.
bool ProgramRenderVideo_Gone(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramTest_Run("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null").empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

TEST(ProgramRenderVideo, RenderAsOfTheLoopRegionWritesItsPicturesIntoTheShownFolder) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_RENDERVIDEO_SANITIZED
  GTEST_SKIP() << "sanitized build";
#endif
  if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1 && "
                  "command -v xdotool >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffmpeg or xdotool is not installed";
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string project = dir.file("demo/demo.trn"), clip = dir.file("clip.avi");
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=44100 -t 2.3 -ac 2 -c:v mpeg4 -q:v 2 -c:a pcm_s16le '" +
                         clip + "' 2>/dev/null")
                            .c_str()),
            0);
  // The dialog offers the documents folder's project folder: the test's own.
  ASSERT_EQ(std::system(("mkdir -p '" + dir.file("config") + "' '" + dir.file("Documents") + "'").c_str()), 0);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("config/user-dirs.dirs"),
                                   "XDG_DOCUMENTS_DIR=\"" + dir.file("Documents") + "\"\n"));
  const std::string configBefore = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  // The loop region: bars 2 and 3, at 120 BPM seconds 2 to 6.
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project, "-OPEN:" + clip, "-TIMESELECT:98304;196608"});
  setenv("XDG_CONFIG_HOME", configBefore.c_str(), 1);
  ASSERT_NE(pid, 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } stop{pid};
  const std::string frame = ProgramRenderVideo_Window("^demo\\.trn", 60);
  ASSERT_FALSE(frame.empty()) << "the project did not open";

  // Screen places of the dialog at the corner: the loop box's inside and its
  // label; inside the dialog's window, the name box and Save.
  constexpr int kBoxX = 18, kBoxY = 438, kLabelX = 32, kLabelY = 436;
  constexpr int kNameX = 270, kNameY = 257, kSaveX = 405, kSaveY = 257;
  const std::string shot = dir.file("shot.png");
  std::string dialog;
  for (int attempt = 0; attempt < 4 && dialog.empty(); ++attempt) {
    // Through the server's keyboard: a sent Alt+F can leave the desktop
    // layer out of step with the keys typed after it.
    std::system(("xdotool windowfocus --sync " + frame + " key " + ProgramTest_EscapeIfMenu() + "alt+f sleep 0.5 key r").c_str());
    dialog = ProgramRenderVideo_Window("^Render As$", 8);
  }
  ASSERT_FALSE(dialog.empty()) << "File > Render As... showed no dialog";
  // The box is offered (its label drawn dark) once the pane knows the region.
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramRenderVideo_Darkest(shot, kLabelX, kLabelY, 110, 10) < 64; }))
      << "no \"Render loop region only\" box";
  bool checked = false;
  for (int attempt = 0; attempt < 3 && !checked; ++attempt) {
    std::system(("xdotool mousemove " + std::to_string(kBoxX + 3) + " " + std::to_string(kBoxY + 3) + " sleep 0.2 click 1")
                    .c_str());
    checked = ProgramTest_WaitForShot(shot, [&] { return ProgramRenderVideo_Darkest(shot, kBoxX, kBoxY, 7, 7) < 64; });
  }
  ASSERT_TRUE(checked) << "the loop region box did not take its check";
  dialog = ProgramRenderVideo_Window("^Render As$", 8);
  ASSERT_FALSE(dialog.empty());
  // The click and the key in one run: a key sent apart may reach the box
  // before it has the focus. The typed extension picks the AVI type.
  std::system(("xdotool mousemove --window " + dialog + " " + std::to_string(kNameX) + " " + std::to_string(kNameY) +
               " sleep 0.2 click 1 key End")
                  .c_str());
  for (int i = 0; i < 12; ++i) std::system("xdotool key BackSpace");
  std::system("xdotool key --delay 40 l o o p period a v i");
  // Save, clicked again while the dialog stays (a loaded machine may lose
  // the click).
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::system(("xdotool mousemove --window " + dialog + " " + std::to_string(kSaveX) + " " + std::to_string(kSaveY) +
                 " sleep 0.2 click 1")
                    .c_str());
    if (ProgramRenderVideo_Gone("^Render As$", 10)) break;
  }
  // The job writes beside the name and renames the whole file into place.
  const std::string avi = dir.file("Documents/TARN Pro 5.0 Projects/loop.avi");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < limit && !std::filesystem::exists(avi))
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(std::filesystem::exists(avi))
      << "no loop.avi in the folder the dialog showed; there: "
      << ProgramTest_Run("ls -a '" + dir.file("Documents/TARN Pro 5.0 Projects") + "' 2>&1") << "windows shown:\n"
      << ProgramTest_Run("xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null");

  EXPECT_EQ(ProgramRenderVideo_Probe(avi), "video|100\naudio|\n");
  EXPECT_NEAR(ProgramRenderVideo_Duration(avi), 4.0, 0.04);
  const std::vector<float> region = ProgramRenderVideo_Sound(avi);
  ASSERT_EQ(region.size(), 2u * 4 * 44100) << "the region's sound is not four seconds long";
  float loudest = 0;
  for (float v : region) loudest = std::max(loudest, std::fabs(v));
  EXPECT_GT(loudest, 0.1f) << "the region's sound is silent";
  // Its first pictures are the clip's from its frame 50 on.
  for (int n : {0, 5}) EXPECT_EQ(ProgramRenderVideo_Differing(dir, avi, n, clip, 50 + n), "0") << "frame " << n;

  // Its sound is the whole mix's from second 2 on, as the program renders
  // the same project and clip without a window (settings of its own).
  const std::string whole = dir.file("whole.wav");
  const std::string said = ProgramRenderVideo_Run(
      "TARN_SOUND_BACKEND=virtual HOME='" + dir.file("whole") + "' TARN_REGISTRY_DIR='" + dir.file("whole/registry") +
      "' timeout -s KILL 300 '" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-OPEN:" + clip +
      "' '-RENDERAS:" + whole + "' 2>&1; echo exit=$?");
  ASSERT_NE(said.find("exit=0"), std::string::npos) << said;
  const std::vector<float> mix = ProgramRenderVideo_Sound(whole);
  const size_t from = 2u * 2 * 44100;
  ASSERT_GE(mix.size(), from + region.size());
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < region.size(); ++i)
    if (std::fabs(region[i] - mix[from + i]) > 1.5f / 32768 && differing++ == 0) first = i;
  if (differing) {
    // Where the region's opening second is found in the whole mix instead.
    long found = -1;
    for (size_t at = 0; found < 0 && at + 2 * 44100 <= mix.size(); at += 2) {
      size_t i = 0;
      while (i < 2 * 44100 && std::fabs(region[i] - mix[at + i]) <= 1.5f / 32768) ++i;
      if (i == 2 * 44100) found = static_cast<long>(at / 2);
    }
    ADD_FAILURE() << differing << " samples differ from the whole mix's seconds 2 to 6, the first at frame "
                  << first / 2 << "; the region's first second is the whole mix's from frame " << found;
  }
}

// The streams of a file, "video|audio|" for one of each, and a stream's
// duration in seconds.
std::string ProgramRenderVideo_Kinds(const std::string& file) {
  std::string kinds = ProgramRenderVideo_Run("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + file +
                                             "' 2>/dev/null");
  for (char& c : kinds)
    if (c == '\n') c = '|';
  return kinds;
}

double ProgramRenderVideo_StreamDuration(const std::string& file, const std::string& kind) {
  return std::atof(ProgramRenderVideo_Run("ffprobe -v error -select_streams " + kind +
                                          ":0 -show_entries stream=duration -of csv=p=0 '" + file + "' 2>/dev/null")
                       .c_str());
}

TEST(ProgramRenderVideo, TheMp4ChosenInTheTypeListOffersItsEditorAndWritesPicturesAndSound) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_RENDERVIDEO_SANITIZED
  GTEST_SKIP() << "sanitized build";
#endif
  if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1 && "
                  "command -v xdotool >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffmpeg or xdotool is not installed";
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string project = dir.file("demo/demo.trn"), clip = dir.file("clip.avi");
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=44100 -t 2.3 -ac 2 -c:v mpeg4 -q:v 2 -c:a pcm_s16le '" +
                         clip + "' 2>/dev/null")
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("mkdir -p '" + dir.file("config") + "' '" + dir.file("Documents") + "'").c_str()), 0);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("config/user-dirs.dirs"),
                                   "XDG_DOCUMENTS_DIR=\"" + dir.file("Documents") + "\"\n"));
  const std::string configBefore = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project, "-OPEN:" + clip});
  setenv("XDG_CONFIG_HOME", configBefore.c_str(), 1);
  ASSERT_NE(pid, 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } stop{pid};
  const std::string frame = ProgramRenderVideo_Window("^demo\\.trn", 60);
  ASSERT_FALSE(frame.empty()) << "the project did not open";
  std::string dialog;
  for (int attempt = 0; attempt < 4 && dialog.empty(); ++attempt) {
    std::system(("xdotool windowfocus --sync " + frame + " key " + ProgramTest_EscapeIfMenu() + "alt+f sleep 0.5 key r").c_str());
    dialog = ProgramRenderVideo_Window("^Render As$", 8);
  }
  ASSERT_FALSE(dialog.empty()) << "File > Render As... showed no dialog";

  // A name without an extension; then Tab to the type list, open it, type
  // the type's first letters and take it: the pane gives the name the
  // type's extension.
  constexpr int kNameX = 270, kNameY = 257, kSaveX = 405, kSaveY = 257;
  std::system(("xdotool mousemove --window " + dialog + " " + std::to_string(kNameX) + " " + std::to_string(kNameY) +
               " sleep 0.2 click 1 key End")
                  .c_str());
  for (int i = 0; i < 12; ++i) std::system("xdotool key BackSpace");
  std::system("xdotool key --delay 40 p i c k e d Tab sleep 0.3 key alt+Down sleep 0.5 type MP4");
  std::system("xdotool sleep 0.3 key Return");
  // The type's "Custom..." (Alt+C) opens the template editor; Escape leaves
  // the choice as it was.
  std::string editor;
  for (int attempt = 0; attempt < 3 && editor.empty(); ++attempt) {
    std::system(("xdotool windowfocus --sync " + dialog + " key alt+c").c_str());
    editor = ProgramRenderVideo_Window("^Custom Template$", 8);
  }
  ASSERT_FALSE(editor.empty()) << "Custom... of the MP4 type opened no template editor";
  std::system(("xdotool windowfocus --sync " + editor + " key Escape").c_str());
  ASSERT_TRUE(ProgramRenderVideo_Gone("^Custom Template$", 10)) << "Escape did not close the template editor";
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::system(("xdotool mousemove --window " + dialog + " " + std::to_string(kSaveX) + " " + std::to_string(kSaveY) +
                 " sleep 0.2 click 1")
                    .c_str());
    if (ProgramRenderVideo_Gone("^Render As$", 10)) break;
  }
  const std::string folder = dir.file("Documents/TARN Pro 5.0 Projects");
  const std::string mp4 = folder + "/picked.mp4";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (std::chrono::steady_clock::now() < limit && !std::filesystem::exists(mp4))
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(std::filesystem::exists(mp4)) << "no picked.mp4; the folder holds: "
                                            << ProgramTest_Run("ls -a '" + folder + "' 2>&1");

  EXPECT_EQ(ProgramRenderVideo_Kinds(mp4), "video|audio|");
  // The demo with the clip lasts 36.57 s; every stream within a frame of it.
  constexpr double kProjectSeconds = 36.57, kFrame = 1.0 / 25;
  EXPECT_NEAR(ProgramRenderVideo_Duration(mp4), kProjectSeconds, kFrame);
  EXPECT_NEAR(ProgramRenderVideo_StreamDuration(mp4, "v"), kProjectSeconds, kFrame);
  EXPECT_NEAR(ProgramRenderVideo_StreamDuration(mp4, "a"), kProjectSeconds, kFrame);
}

}  // namespace
