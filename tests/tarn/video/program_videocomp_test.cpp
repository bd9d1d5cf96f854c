// The program on the display (Xvfb in CI): a testsrc clip with sound opened
// from the command line becomes the project's video and an audio track, and
// View > Video (Alt+4) docks the preview showing the frame at the cursor,
// pixel for pixel the frame ffmpeg decodes; the cursor put at 1.0 s with
// snapping on shows frame 25; SIGTERM then asks about the changed project
// and the program ends once answered. The clip rendered without a window
// holds the pane's pictures at frames 0, 12 and 25. Played on the virtual
// sound device, the preview's frames advance with the transport's position
// as the playback line reports it, and once Ctrl+F12 pauses the transport
// the picture holds still on the frame of the position the cursor is left
// at.
// The preview's own menu turns its status bar on and its header off, and the
// next run's preview opens so.
// Torn off its dock, the preview floats with its header and picture, takes
// the clip's size and then half of it when its caption is double-clicked,
// and docks again when its caption is dragged onto the dock area.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") != 0)
    return "xdotool or ffmpeg is not installed";
  return {};
}

struct ProgramVideoCompBox {
  int x = 0, y = 0, w = 0, h = 0;
};

// What differs from the plain area around it: the box from the first to the
// last column and row whose pixels differ from the area's corner (the left
// and top edges measured from the top-left corner, the right from the
// top-right, the bottom from the bottom-left); empty when nothing differs.
ProgramVideoCompBox ProgramVideoComp_Content(const ProgramScreen& area) {
  if (!area.ok()) return {};
  const ProgramScreenTrim t = ProgramScreen_Trim(area.width, area.height, [&](int x, int y) { return area.At(x, y); });
  if (t.right == 0 && t.bottom == 0) return {};
  return {t.left, t.top, t.right - t.left + 1, t.bottom - t.top + 1};
}

// The picture in the dock area below the track view and its header, cut out
// of a fresh shot of the screen (the area around it is plain face colour).
// The preview fits the 160x120 clip into the area by whole steps, three
// times its size, one screen pixel repeated per picture pixel: every third
// one is the picture at its own size.
// The shot is written to `shot` (later reads of it see this one) and the
// picture to `pane`, both as PPM files.
bool ProgramVideoComp_CutPane(const std::string& shot, const std::string& pane) {
  const ProgramScreen screen = ProgramScreen_Grab();
  if (!screen.Save(shot)) return false;
  const ProgramScreen area = screen.Crop(100, 625, 1100, 380);
  const ProgramVideoCompBox box = ProgramVideoComp_Content(area);
  if (box.w != 480 || box.h != 360) return false;
  // The middle pixel of each 3x3 block.
  ProgramScreen picture;
  picture.width = 160;
  picture.height = 120;
  picture.rgb.reserve(160 * 120 * 3);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      const uint32_t c = area.At(box.x + 3 * x + 1, box.y + 3 * y + 1);
      picture.rgb.push_back(static_cast<uint8_t>(c >> 16));
      picture.rgb.push_back(static_cast<uint8_t>(c >> 8));
      picture.rgb.push_back(static_cast<uint8_t>(c));
    }
  return picture.Save(pane);
}

// Differing pixels beyond a small tolerance for the decoders' colour
// conversion: a pixel differs when one of its channels is 3% of the full
// scale or more apart. -1 when a picture is missing or the sizes differ.
long ProgramVideoComp_Differing(const std::string& a, const std::string& b) {
  // 3% of 255 levels is 7.65: a channel 8 levels apart differs.
  return ProgramScreen_Differs(ProgramScreen_Load(a), ProgramScreen_Load(b), 7);
}

// Makes the clip: testsrc at 160x120 and 25 fps with a sine, `seconds` long.
bool ProgramVideoComp_MakeClip(const std::string& clip, int seconds) {
  return std::system(("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                      "sine=frequency=440:sample_rate=44100 -t " +
                      std::to_string(seconds) + " -c:v mpeg4 -q:v 2 -c:a pcm_s16le '" + clip + "' 2>/dev/null")
                         .c_str()) == 0;
}

// SIGTERM closes as File > Exit does: the question about the changed
// project is answered "No" (again while the program runs: a key given
// before the box takes keys is lost) until the program ends.
bool ProgramVideoComp_EndAnsweringNo(pid_t pid, const std::string& shot, int* status) {
  if (kill(pid, SIGTERM) != 0) return false;
  pid_t ended = 0;
  ProgramTest_WaitForShot(shot, [&] {
    std::string question = ProgramTest_Run("xdotool search --onlyvisible --name '^TARN$' 2>/dev/null | head -1");
    question.erase(question.find_last_not_of("\n") + 1);
    if (!question.empty()) std::system(("xdotool key --window " + question + " n 2>/dev/null").c_str());
    for (int i = 0; i < 10 && ended == 0; ++i) {
      ended = waitpid(pid, status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return ended == pid;
  });
  return ended == pid;
}

bool ProgramVideoComp_FrameShown(const std::string& shot) {
  const ProgramScreen screen = ProgramScreen_Load(shot);
  return screen.ok() && (screen.At(400, 400) >> 16 & 0xFF) == 170;
}

TEST(ProgramVideoComp, DockedPreviewShowsTheClipFrameAtTheCursor) {
  if (std::string why = ProgramVideoComp_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string clip = dir.file("clip.avi");
  ASSERT_TRUE(ProgramVideoComp_MakeClip(clip, 2));
  for (int n : {0, 12, 24, 25}) {
    ASSERT_EQ(std::system(("ffmpeg -v error -i '" + clip + "' -vf 'select=eq(n\\," + std::to_string(n) +
                           ")' -frames:v 1 '" + dir.file("f" + std::to_string(n) + ".ppm") + "' 2>/dev/null")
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
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramVideoComp_FrameShown(shot); })) << "the frame did not show";
  std::system("xdotool key alt+4");
  const bool shown = ProgramTest_WaitForShot(shot, [&] { return ProgramVideoComp_CutPane(shot, pane); });
  ASSERT_TRUE(shown) << "no 480x360 picture in the docked preview";
  EXPECT_EQ(ProgramVideoComp_Differing(pane, dir.file("f0.ppm")), 0);
  EXPECT_GT(ProgramVideoComp_Differing(pane, dir.file("f25.ppm")), 0);
  std::system(("cp '" + pane + "' '" + dir.file("pane0.ppm") + "'").c_str());
  // A click in the event area (which takes the keys) far off, then one at
  // x 273 without snapping: the cursor at 0.49 s, frame 12.
  std::system("xdotool mousemove 600 300 click 1");
  std::system("xdotool mousemove 273 300 click 1");
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] {
    return ProgramVideoComp_CutPane(shot, pane) && ProgramVideoComp_Differing(pane, dir.file("f12.ppm")) == 0;
  })) << "the pane did not show frame 12 for the cursor at 0.49 s";
  std::system(("cp '" + pane + "' '" + dir.file("pane12.ppm") + "'").c_str());
  // The cursor at 1.0 s: F8 turns snapping on, and a click at x 288, six
  // tenths of a pixel before beat 3 of the 120 bpm grid (1.0 s), lands on it
  // exactly. Without snapping that pixel is 0.98 s, frame 24.
  std::system("xdotool key F8");
  std::system("xdotool mousemove 288 300 click 1");
  const bool atCursor = ProgramTest_WaitForShot(shot, [&] {
    return ProgramVideoComp_CutPane(shot, pane) && ProgramVideoComp_Differing(pane, dir.file("f25.ppm")) == 0;
  });
  EXPECT_TRUE(atCursor) << "the pane did not show frame 25 for the cursor at 1.0 s";
  EXPECT_GT(ProgramVideoComp_Differing(pane, dir.file("f24.ppm")), 0);
  std::system(("cp '" + pane + "' '" + dir.file("pane25.ppm") + "'").c_str());
  // SIGTERM closes as Exit does: the changed project is asked about, and
  // "No" ends the program with the preview's renderers running. The clip's
  // peaks are built first: a job cancelled by the exit is its exit code.
  EXPECT_TRUE(ProgramTest_WaitForIdle(pid, std::chrono::seconds(60))) << "the program never settled";
  int status = 0;
  ASSERT_TRUE(ProgramVideoComp_EndAnsweringNo(pid, shot, &status)) << "the program did not end answering No";
  programKill.pid = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  // The same clip rendered without a window: its frames 0, 12 and 25 are
  // the pictures the pane showed at those positions.
  const std::string avi = dir.file("out.avi");
  ASSERT_EQ(std::system(("TARN_SOUND_BACKEND=virtual HOME='" + dir.path() + "' TARN_REGISTRY_DIR='" +
                         dir.file("registry") + "' timeout -s KILL 300 '" + tarn_test::BinDir() +
                         "/tarn50' -NOWINDOW '-OPEN:" + clip + "' '-RENDERAS:" + avi + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  for (int n : {0, 12, 25}) {
    const std::string rendered = dir.file("r" + std::to_string(n) + ".ppm");
    std::system(("ffmpeg -v error -i '" + avi + "' -vf 'select=eq(n\\," + std::to_string(n) +
                 ")' -fps_mode passthrough -frames:v 1 '" + rendered + "' 2>/dev/null")
                    .c_str());
    EXPECT_EQ(ProgramVideoComp_Differing(dir.file("pane" + std::to_string(n) + ".ppm"), rendered), 0) << "frame " << n;
  }
}

// Every frame of a clip as 8-bit RGB, one after another.
struct ProgramVideoCompFrames {
  static constexpr size_t kBytes = 160 * 120 * 3;
  std::vector<unsigned char> bytes;
  size_t Count() const { return bytes.size() / kBytes; }
  // The frame a picture of the same size is, -1 when none is within a mean
  // difference of 2 per channel (a picture caught while being drawn).
  int Identify(const std::vector<unsigned char>& picture) const {
    if (picture.size() != kBytes) return -1;
    int best = -1;
    double bestDifference = 1e9;
    for (size_t n = 0; n < Count(); ++n) {
      long sum = 0;
      const unsigned char* f = bytes.data() + n * kBytes;
      for (size_t i = 0; i < kBytes; ++i) sum += std::abs(int(picture[i]) - int(f[i]));
      const double mean = double(sum) / double(kBytes);
      if (mean < bestDifference) bestDifference = mean, best = int(n);
    }
    return bestDifference < 2.0 ? best : -1;
  }
};

std::vector<unsigned char> ProgramVideoComp_ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Row 300 of the event area from x 285 on, "r,g,b" per column: the empty
// area's grey (kProgramVideoCompGrey), the playback line (that grey
// inverted) and the cursor (white, or black once the view has drawn it
// over the played area).
const char* const kProgramVideoCompGrey = "170,168,164";
const char* const kProgramVideoCompLine = "85,87,91";

std::vector<std::string> ProgramVideoComp_Row(const std::string& shot) {
  std::vector<std::string> row;
  const ProgramScreen part = ProgramScreen_Load(shot).Crop(285, 300, 900, 1);
  for (int x = 0; x < part.width; ++x) {
    const uint32_t c = part.At(x, 0);
    row.push_back(ProgramScreen_Rgb(c));
  }
  return row;
}

// The first column whose colour `is` accepts, -1 when there is none.
template <class Is>
int ProgramVideoComp_ColumnWhere(const std::vector<std::string>& row, Is is) {
  for (size_t x = 0; x < row.size(); ++x)
    if (is(row[x])) return 285 + int(x);
  return -1;
}

int ProgramVideoComp_LineColumn(const std::vector<std::string>& row) {
  return ProgramVideoComp_ColumnWhere(row, [](const std::string& c) { return c == kProgramVideoCompLine; });
}

int ProgramVideoComp_CursorColumn(const std::vector<std::string>& row) {
  return ProgramVideoComp_ColumnWhere(
      row, [](const std::string& c) { return c != kProgramVideoCompGrey && c != kProgramVideoCompLine; });
}

// The time at a column of the event area (beside the rows' scroll bar):
// 1.0 s stands at 288.6 and a beat of the 120 bpm grid (0.5 s) is 15.31
// pixels wide, a frame 1.23 pixels.
double ProgramVideoComp_SecondsAt(int x) { return 1.0 + (x - 288.6) / 30.63; }

// The pane's picture cut from a shot as RGB bytes (empty when the pane is
// not there at its size).
std::vector<unsigned char> ProgramVideoComp_PanePixels(const std::string& shot, const std::string& pane) {
  if (!ProgramVideoComp_CutPane(shot, pane)) return {};
  return ProgramScreen_Load(pane).rgb;
}

// Playing from the cursor at 1.0 s, the preview's frames advance as fast
// as the playback line, which shows the transport's reported position: the
// line and the picture are each drawn at their own pace, so a shot finds them
// some frames apart (the line mostly behind). Paused (Ctrl+F12), the transport
// leaves the cursor at its position and the picture rests on the frame of
// that position.
TEST(ProgramVideoComp, ThePreviewFollowsThePlayPositionAndRestsWhenStopped) {
  if (std::string why = ProgramVideoComp_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string clip = dir.file("clip.avi");
  ASSERT_TRUE(ProgramVideoComp_MakeClip(clip, 10));
  const std::string raw = dir.file("frames.rgb");
  ASSERT_EQ(std::system(("ffmpeg -v error -i '" + clip + "' -f rawvideo -pix_fmt rgb24 '" + raw + "' 2>/dev/null").c_str()),
            0);
  ProgramVideoCompFrames frames{ProgramVideoComp_ReadAll(raw)};
  ASSERT_EQ(frames.Count(), 250u);
  setenv("TARN_SOUND_BACKEND", "virtual", 1);
  const pid_t pid = ProgramTest_Start(dir, {clip});
  unsetenv("TARN_SOUND_BACKEND");
  ASSERT_NE(pid, 0);
  struct ProgramVideoCompKill {
    pid_t pid;
    ~ProgramVideoCompKill() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } programKill{pid};
  const std::string shot = dir.file("shot.png"), pane = dir.file("pane.png");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramVideoComp_FrameShown(shot); })) << "the frame did not show";
  std::system("xdotool key alt+4");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramVideoComp_CutPane(shot, pane); }))
      << "no 480x360 picture in the docked preview";
  // The cursor at 1.0 s, as above.
  std::system("xdotool mousemove 600 300 click 1");
  std::system("xdotool key F8");
  std::system("xdotool mousemove 288 300 click 1");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return frames.Identify(ProgramVideoComp_PanePixels(shot, pane)) == 25; }))
      << "the pane did not show frame 25 for the cursor at 1.0 s";

  std::system("xdotool key F12");
  struct Sample {
    int line, frame;
  };
  std::vector<Sample> samples;
  std::string seen;
  const bool followed = ProgramTest_WaitForShot(shot, [&] {
    const int line = ProgramVideoComp_LineColumn(ProgramVideoComp_Row(shot));
    const int frame = frames.Identify(ProgramVideoComp_PanePixels(shot, pane));
    if (line < 0 || frame < 0) return false;
    samples.push_back(Sample{line, frame});
    seen += " " + std::to_string(frame) + "@x" + std::to_string(line);
    // Two shots far enough apart give the pace: on a loaded machine each
    // takes seconds, and the clip ends ten seconds after the play starts.
    return samples.size() >= 2 && samples.back().line - samples.front().line >= 80;
  });
  ASSERT_TRUE(followed) << "the picture did not advance with the playback line:" << seen;
  for (size_t i = 0; i < samples.size(); ++i) {
    const int atLine = int(ProgramVideoComp_SecondsAt(samples[i].line) * 25.0);
    EXPECT_GE(samples[i].frame, atLine - 10) << "behind the line at x " << samples[i].line << ":" << seen;
    // The line is repainted on its own timer, which a loaded machine runs
    // late: up to two seconds behind the picture.
    EXPECT_LE(samples[i].frame, atLine + 50) << "two seconds ahead of the line at x " << samples[i].line << ":" << seen;
    if (i > 0) {
      EXPECT_GE(samples[i].frame, samples[i - 1].frame) << seen;
    }
  }
  // 25 frames a second over 30.63 pixels a second.
  const double perPixel = double(samples.back().frame - samples.front().frame) /
                          double(samples.back().line - samples.front().line);
  EXPECT_NEAR(perPixel, 25.0 / 30.63, 0.25) << seen;

  std::system("xdotool key ctrl+F12");
  int cursor = -1, shown = -1, resting = 0;
  const bool paused = ProgramTest_WaitForShot(shot, [&] {
    const std::vector<std::string> row = ProgramVideoComp_Row(shot);
    const int line = ProgramVideoComp_LineColumn(row);
    const int at = ProgramVideoComp_CursorColumn(row);
    const int frame = frames.Identify(ProgramVideoComp_PanePixels(shot, pane));
    const bool same = line < 0 && at > samples.back().line && frame >= 0 && at == cursor && frame == shown;
    cursor = at;
    shown = frame;
    resting = same ? resting + 1 : 0;
    return resting >= 2;
  });
  ASSERT_TRUE(paused) << "no paused cursor and still picture after the playback line at x " << samples.back().line
                      << " (cursor x " << cursor << ", frame " << shown << ", line x "
                      << ProgramVideoComp_LineColumn(ProgramVideoComp_Row(shot)) << ")";
  // The cursor's column is the transport's position within a pixel.
  EXPECT_GE(shown, int(ProgramVideoComp_SecondsAt(cursor - 1) * 25.0)) << "cursor x " << cursor;
  EXPECT_LE(shown, int(ProgramVideoComp_SecondsAt(cursor + 1) * 25.0)) << "cursor x " << cursor;
}

// Whether a band of the screen holds dark (text) pixels in a shot: a Rec.
// 709 luma below 40% of full scale.
bool ProgramVideoComp_TextIn(const std::string& shot, const ProgramVideoCompBox& band) {
  if (band.w <= 0 || band.h <= 0) return false;
  return ProgramScreen_Load(shot).CountWhere([](uint32_t c) { return ProgramScreen_Grey(c) < 0.4; }, band.x, band.y,
                                             band.w, band.h) > 0;
}

// The floating preview's place and outer size on the screen; false while
// there is no top-level "Video Preview" window.
struct ProgramVideoCompWindow {
  int left = 0, top = 0, width = 0, height = 0;
};

bool ProgramVideoComp_Floating(ProgramVideoCompWindow* w) {
  std::string id = ProgramTest_Run("xdotool search --onlyvisible --name '^Video Preview$' 2>/dev/null | head -1");
  id = id.substr(0, id.find('\n'));
  if (id.empty()) return false;
  const std::string geo = ProgramTest_Run("xdotool getwindowgeometry " + id + " 2>/dev/null");
  const size_t at = geo.find("Position: "), size = geo.find("Geometry: ");
  return at != std::string::npos && size != std::string::npos &&
         std::sscanf(geo.c_str() + at, "Position: %d,%d", &w->left, &w->top) == 2 &&
         std::sscanf(geo.c_str() + size, "Geometry: %dx%d", &w->width, &w->height) == 2;
}

// The floating window's client is the clip's 160 pixels wide (its border the
// same on each side): the picture fills the client's bottom 120 rows.
bool ProgramVideoComp_CutFloatingPane(const std::string& shot, const ProgramVideoCompWindow& w,
                                      const std::string& pane) {
  const int border = (w.width - 160) / 2;
  if (border < 0 || border > 16) return false;
  const int x = w.left + border, y = w.top + w.height - border - 120;
  return ProgramScreen_Load(shot).Crop(x, y, 160, 120).Save(pane);
}

// The docked preview's caption strip dragged up tears it off: it floats
// with its header and the frame at the cursor. Its caption double-clicked
// sizes it to the clip (160 pixels wide), again to half that; the cursor
// moved meanwhile is followed in the floating pane. Its caption dragged
// onto the dock area docks it again, showing the cursor's frame there.
TEST(ProgramVideoComp, TheFloatedPreviewShowsTheCursorsFrameAndDocksAgain) {
  if (std::string why = ProgramVideoComp_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string clip = dir.file("clip.avi");
  ASSERT_TRUE(ProgramVideoComp_MakeClip(clip, 2));
  for (int n : {0, 25}) {
    ASSERT_EQ(std::system(("ffmpeg -v error -i '" + clip + "' -vf 'select=eq(n\\," + std::to_string(n) +
                           ")' -frames:v 1 '" + dir.file("f" + std::to_string(n) + ".ppm") + "' 2>/dev/null")
                              .c_str()),
              0);
  }
  const pid_t pid = ProgramTest_Start(dir, {clip});
  ASSERT_NE(pid, 0);
  struct ProgramVideoCompKill {
    pid_t pid;
    ~ProgramVideoCompKill() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } programKill{pid};
  const std::string shot = dir.file("shot.png"), pane = dir.file("pane.png");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramVideoComp_FrameShown(shot); })) << "the frame did not show";
  std::system("xdotool key alt+4");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramVideoComp_CutPane(shot, pane); }))
      << "no 480x360 picture in the docked preview";

  // Torn off: the dock area loses the picture and a window floats.
  std::system("xdotool mousemove 10 800 mousedown 1 sleep 0.2 mousemove 30 760 sleep 0.2 mousemove 300 400 "
              "sleep 0.2 mousemove 500 300 sleep 0.3 mouseup 1");
  ProgramVideoCompWindow w;
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] {
    return ProgramVideoComp_Floating(&w) && !ProgramVideoComp_CutPane(shot, pane);
  })) << "the preview did not float";
  EXPECT_TRUE(ProgramVideoComp_TextIn(shot, {w.left + 10, w.top + 24, std::min(w.width - 20, 200), 14}))
      << "the floating preview shows no header";

  // A double click on the caption, given again when a loaded machine lost it.
  auto fitTo = [&](auto fitted) {
    auto given = std::chrono::steady_clock::time_point{};
    return ProgramTest_WaitForShot(shot, [&] {
      if (ProgramVideoComp_Floating(&w) && fitted()) return true;
      if (std::chrono::steady_clock::now() - given < std::chrono::seconds(10)) return false;
        std::system(("xdotool mousemove " + std::to_string(w.left + 40) + " " + std::to_string(w.top + 8) +
                   " click --repeat 2 --delay 80 1")
                      .c_str());
      given = std::chrono::steady_clock::now();
      return false;
    });
  };
  ASSERT_TRUE(fitTo([&] {
    return ProgramVideoComp_CutFloatingPane(shot, w, pane) && ProgramVideoComp_Differing(pane, dir.file("f0.ppm")) == 0;
  })) << "the fitted floating preview does not show frame 0 (window " << w.width << "x" << w.height << ")";
  const int fittedWidth = w.width, fittedHeight = w.height;

  // The cursor at 1.0 s, as above, beside the floating window, which stays
  // above the frame the clicks bring forward.
  std::system("xdotool mousemove 600 300 click 1");
  std::system("xdotool key F8");
  std::system("xdotool mousemove 288 300 click 1");
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] {
    return ProgramVideoComp_Floating(&w) && ProgramVideoComp_CutFloatingPane(shot, w, pane) &&
           ProgramVideoComp_Differing(pane, dir.file("f25.ppm")) == 0;
  })) << "the floating pane did not show frame 25 for the cursor at 1.0 s";

  // Fitted again from the clip's size: half of it.
  const int border = (fittedWidth - 160) / 2;
  EXPECT_TRUE(fitTo([&] { return w.width == 80 + 2 * border && w.height < fittedHeight; }))
      << "a second fit did not halve the window (" << w.width << "x" << w.height << ")";

  // Its caption dragged down until the window's top meets the dock area's.
  const int grabX = w.left + 40, grabY = w.top + 8;
  std::system(("xdotool mousemove " + std::to_string(grabX) + " " + std::to_string(grabY) +
               " mousedown 1 sleep 0.2 mousemove " + std::to_string(grabX) + " " + std::to_string(grabY + 40) +
               " sleep 0.2 mousemove 600 560 sleep 0.3 mousemove 600 625 sleep 0.5 mousemove 601 626 sleep 0.5 mouseup 1")
                  .c_str());
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] {
    return !ProgramVideoComp_Floating(&w) && ProgramVideoComp_CutPane(shot, pane) &&
           ProgramVideoComp_Differing(pane, dir.file("f25.ppm")) == 0;
  })) << "the preview did not dock again showing frame 25";
}

// The floating preview's system menu (a right click on its caption) ends
// with its state items: the last two are "Floating" and "Docking", both
// checked; choosing "Floating" docks the preview again, showing the picture
// in the dock area.
TEST(ProgramVideoComp, TheFloatingPreviewsSystemMenuDocksItAgain) {
  if (std::string why = ProgramVideoComp_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string clip = dir.file("clip.avi");
  ASSERT_TRUE(ProgramVideoComp_MakeClip(clip, 2));
  ASSERT_EQ(std::system(("ffmpeg -v error -i '" + clip + "' -vf 'select=eq(n\\,0)' -frames:v 1 '" +
                         dir.file("f0.ppm") + "' 2>/dev/null")
                            .c_str()),
            0);
  const pid_t pid = ProgramTest_Start(dir, {clip});
  ASSERT_NE(pid, 0);
  struct ProgramVideoCompKill {
    pid_t pid;
    ~ProgramVideoCompKill() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } programKill{pid};
  const std::string shot = dir.file("shot.png"), pane = dir.file("pane.png");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramVideoComp_FrameShown(shot); })) << "the frame did not show";
  std::system("xdotool key alt+4");
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramVideoComp_CutPane(shot, pane); }))
      << "no 480x360 picture in the docked preview";
  std::system("xdotool mousemove 10 800 mousedown 1 sleep 0.2 mousemove 30 760 sleep 0.2 mousemove 300 400 "
              "sleep 0.2 mousemove 500 300 sleep 0.3 mouseup 1");
  ProgramVideoCompWindow w;
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] {
    return ProgramVideoComp_Floating(&w) && !ProgramVideoComp_CutPane(shot, pane);
  })) << "the preview did not float";

  // The click and the menu's keys are given again when a loaded machine lost
  // them (Escape first closes a menu left open).
  auto given = std::chrono::steady_clock::time_point{};
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] {
    if (!ProgramVideoComp_Floating(&w))
      return ProgramVideoComp_CutPane(shot, pane) && ProgramVideoComp_Differing(pane, dir.file("f0.ppm")) == 0;
    if (std::chrono::steady_clock::now() - given < std::chrono::seconds(10)) return false;
    std::system(("xdotool key Escape mousemove " + std::to_string(w.left + 40) + " " + std::to_string(w.top + 8) +
                 " click 3 sleep 0.5 key Up Up Return")
                    .c_str());
    given = std::chrono::steady_clock::now();
    return false;
  })) << "the system menu's \"Floating\" did not dock the preview showing frame 0";
}

// The preview's header ("Video Preview: clip", above the picture) and its
// status bar ("Video: 160x120, 25.00 fps", along the dock's bottom).
constexpr ProgramVideoCompBox kProgramVideoCompHeader{40, 602, 200, 16};
constexpr ProgramVideoCompBox kProgramVideoCompStatus{15, 990, 300, 14};

// The preview's own menu (a right click beside the picture) turns the status
// bar on and the header with its toolbar off; both choices are kept when the
// program ends and the next run's preview opens with them.
TEST(ProgramVideoComp, PreviewMenuChoicesAreKeptForTheNextRun) {
  if (std::string why = ProgramVideoComp_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string clip = dir.file("clip.avi");
  ASSERT_TRUE(ProgramVideoComp_MakeClip(clip, 2));
  const std::string shot = dir.file("shot.png"), pane = dir.file("pane.png");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    const pid_t pid = ProgramTest_Start(dir, {clip});
    ASSERT_NE(pid, 0);
    struct ProgramVideoCompKill {
      pid_t pid;
      ~ProgramVideoCompKill() {
        if (pid == 0) return;
        int status = 0;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
    } programKill{pid};
    ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramVideoComp_FrameShown(shot); }))
        << "the frame did not show";
    std::system("xdotool key alt+4");
    if (run == 0) {
      ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramVideoComp_CutPane(shot, pane); }))
          << "no 480x360 picture in the docked preview";
      EXPECT_TRUE(ProgramVideoComp_TextIn(shot, kProgramVideoCompHeader)) << "the header is shown at first";
      EXPECT_FALSE(ProgramVideoComp_TextIn(shot, kProgramVideoCompStatus)) << "the status bar is hidden at first";
      // A choice not shown ten seconds after it was given is given again: a
      // loaded machine may lose the menu's key (and a second toggle too soon
      // would undo a slow first one).
      auto choose = [&](const char* key, auto shown) {
        auto given = std::chrono::steady_clock::time_point{};
        return ProgramTest_WaitForShot(shot, [&] {
          if (shown()) return true;
          if (std::chrono::steady_clock::now() - given < std::chrono::seconds(10)) return false;
          std::system(("xdotool mousemove 200 800 click 1 sleep 0.5 click 3 sleep 1 key " + std::string(key)).c_str());
          given = std::chrono::steady_clock::now();
          return false;
        });
      };
      EXPECT_TRUE(choose("s", [&] { return ProgramVideoComp_TextIn(shot, kProgramVideoCompStatus); }))
          << "Show Status Bar showed no status bar";
      EXPECT_TRUE(choose("t", [&] { return !ProgramVideoComp_TextIn(shot, kProgramVideoCompHeader); }))
          << "Show Toolbar did not hide the header";
      int status = 0;
      ASSERT_TRUE(ProgramVideoComp_EndAnsweringNo(pid, shot, &status)) << "the program did not end answering No";
      programKill.pid = 0;
      const std::string settings = tarn_test::ReadFile(dir.file("registry/HKCU.reg"));
      EXPECT_NE(settings.find("value \"10315\" 4 dword:00000000"), std::string::npos) << "toolbar choice not kept";
      EXPECT_NE(settings.find("value \"10316\" 4 dword:00000001"), std::string::npos) << "status bar choice not kept";
    } else {
      const bool kept = ProgramTest_WaitForShot(shot, [&] {
        return ProgramVideoComp_TextIn(shot, kProgramVideoCompStatus) &&
               !ProgramVideoComp_TextIn(shot, kProgramVideoCompHeader);
      });
      EXPECT_TRUE(kept) << "the preview did not open with the status bar and without the header";
    }
  }
}

}  // namespace
