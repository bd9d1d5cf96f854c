// Playing the demonstration project in the program on a real X display, on
// the virtual sound device: F12 (Transport.PlayToggle) starts the transport
// from the cursor a click set, the playback line (the event area's grey
// inverted) stands right of the cursor and moves on as the device plays,
// and the device's capture fills with sound; F12 again stops it and the
// line goes. Space, the track view's own transport key, then does the same.
// One program start for the chain. With the buffer display on, the status
// bar's buffer pane fills while the transport plays and empties when it
// stops.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry_store.h"
#include "support/test_env.h"
#include "tarn/prefs/prefs.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/core/startup/kernelstate.h"
#include "tests/tarn/shell/program_screen.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_TRANSPORT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_TRANSPORT_SANITIZED 1
#endif
#endif

namespace {

// A row of the event area below the demo's three tracks, and the column
// clicked there to set the cursor.
constexpr int kProgTransportRow = 400;
constexpr int kProgTransportCursorX = 700;
// The empty event area's grey, and the playback line: that grey inverted.
const char* const kProgTransportGrey = "170,168,164";
const char* const kProgTransportLine = "85,87,91";
// The strip at the bottom of the screen that holds the status bar, and the
// least blue the buffer pane's fill shows there.
constexpr int kProgTransportStatusStrip = 40;
constexpr long kProgTransportPaneBlue = 200;
// The time display's digits above the track list.
constexpr int kProgTransportTimeX = 5, kProgTransportTimeY = 60, kProgTransportTimeW = 230, kProgTransportTimeH = 40;

std::string ProgTransport_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_TRANSPORT_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) return "xdotool is not installed";
  return {};
}

// The screen's row as "r,g,b" per column (empty when no shot was taken);
// the shot stays in `shot` for the time display's look.
std::vector<std::string> ProgTransport_Row(const std::string& shot) {
  std::vector<std::string> row;
  const ProgramScreen screen = ProgramScreen_Grab();
  if (!screen.Save(shot)) return row;
  return ProgramScreen_RgbRow(screen, kProgTransportRow);
}

// The playback line's column right of the cursor, -1 when there is none.
int ProgTransport_LineAt(const std::vector<std::string>& row) {
  for (size_t x = kProgTransportCursorX + 1; x < row.size(); ++x)
    if (row[x] == kProgTransportLine) return static_cast<int>(x);
  return -1;
}

// Shots until `done` holds for one, at most a minute of real time (a
// loaded machine paints late).
template <class Done>
bool ProgTransport_WaitFor(const std::string& shot, Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    std::vector<std::string> row = ProgTransport_Row(shot);
    if (!row.empty() && done(row)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return false;
}

// Non-zero sample bytes in the capture past its header.
size_t ProgTransport_SoundBytes(const std::string& wav) {
  std::ifstream in(wav, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t sound = 0;
  for (size_t i = 64; i < bytes.size(); ++i) sound += bytes[i] != 0;
  return sound;
}

TEST(ProgramTransport, F12AndThenSpacePlayTheDemoFromTheCursorWithAMovingLineAndStopIt) {
  if (std::string why = ProgTransport_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string capture = dir.file("played.wav");
  // The program inherits the test's environment: the virtual device, its
  // output captured to a file.
  setenv("TARN_SOUND_BACKEND", "virtual", 1);
  setenv("TARN_VIRTUAL_OUT_WAV", capture.c_str(), 1);
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  unsetenv("TARN_SOUND_BACKEND");
  unsetenv("TARN_VIRTUAL_OUT_WAV");
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string shot = dir.file("shot.png");
  // The demo is in (its name in the title) and the area below its rows is painted.
  const bool ready = ProgTransport_WaitFor(shot, [&](const std::vector<std::string>& row) {
    return !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty() &&
           row.size() > kProgTransportCursorX + 100 && row[kProgTransportCursorX + 50] == kProgTransportGrey;
  });
  if (!ready) {
    stop();
    FAIL() << "the demo never showed in the track view";
  }
  // A click below the rows puts the cursor there (and the focus in the view).
  std::system(("xdotool mousemove " + std::to_string(kProgTransportCursorX) + " " +
               std::to_string(kProgTransportRow + 50) + " sleep 0.2 click 1")
                  .c_str());
  ASSERT_EQ(ProgTransport_LineAt(ProgTransport_Row(shot)), -1) << "a playback line before play";

  // One key starts the transport (a moving line right of the cursor), the
  // same key stops it (the line gone from two shots in a row); "" when so.
  auto playAndStop = [&](const std::string& key, const std::function<void()>& whilePlaying = {}) -> std::string {
    std::system(("xdotool key " + key).c_str());
    int first = -1;
    if (!ProgTransport_WaitFor(shot, [&](const std::vector<std::string>& row) {
          first = ProgTransport_LineAt(row);
          return first > kProgTransportCursorX;
        }))
      return "no playback line after " + key;
    int later = -1;
    if (!ProgTransport_WaitFor(shot, [&](const std::vector<std::string>& row) {
          later = ProgTransport_LineAt(row);
          if (whilePlaying) whilePlaying();
          return later > first;
        }))
      return "after " + key + " the playback line stood still at " + std::to_string(first);
    std::system(("xdotool key " + key).c_str());
    int gone = 0;
    if (!ProgTransport_WaitFor(shot, [&](const std::vector<std::string>& row) {
          gone = ProgTransport_LineAt(row) < 0 ? gone + 1 : 0;
          return gone >= 2;
        }))
      return "the playback line stayed after the second " + key;
    return {};
  };
  const std::string byF12 = playAndStop("F12");
  // The view keeps the keyboard: Space reaches its own transport keys. The
  // time display above the track list shows the cursor before, and moves on
  // while Space plays.
  auto timeDisplay = [&] {
    const ProgramScreen digits = ProgramScreen_Load(shot).Crop(kProgTransportTimeX, kProgTransportTimeY,
                                                               kProgTransportTimeW, kProgTransportTimeH);
    return std::string(digits.rgb.begin(), digits.rgb.end());
  };
  ProgramTest_Shot(shot);
  const std::string stopped = timeDisplay();
  bool timeMoved = false;
  const std::string bySpace = byF12.empty() ? playAndStop("space", [&] { timeMoved = timeMoved || timeDisplay() != stopped; }) : "";
  EXPECT_TRUE(timeMoved) << "the time display stood still while Space played";
  stop();
  EXPECT_EQ(byF12, "");
  EXPECT_EQ(bySpace, "");
  EXPECT_GT(ProgTransport_SoundBytes(capture), 1000u) << "the virtual device played no sound";
}

// The blue of the status bar's buffer pane in the screen's strip where the
// status bar lies: how many pixels, -1 when no shot was taken.
long ProgTransport_BufferBlue() {
  const ProgramScreen screen = ProgramScreen_Grab();
  if (!screen.ok()) return -1;
  return screen.Count(0x0000FF, 0, screen.height - kProgTransportStatusStrip, screen.width, kProgTransportStatusStrip);
}

// Shots until `done` holds for the buffer pane's blue, at most 30 s of
// real time.
template <class Done>
bool ProgTransport_WaitForBlue(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    const long blue = ProgTransport_BufferBlue();
    if (blue >= 0 && done(blue)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return false;
}

// The program's settings in `registry` get the status bar's buffer display.
void ProgTransport_ShowBufferDisplay(const std::string& registry) {
  const std::string before = Plat_RegistryFolder();
  Plat_RegistrySetFolder(registry.c_str());
  HKVMETRIC root = nullptr;
  ASSERT_EQ(KvMetric_Open(&root, u"TARN Pro", KVKERNEL_VERSION, nullptr), S_OK);
  auto prefs = std::make_unique<tKVPREFS>();
  Prefs_Load(prefs.get(), root, FALSE);
  prefs->showStatusBarCircbuf = TRUE;
  EXPECT_EQ(Prefs_Save(prefs.get(), root), 1);
  KvMetric_Close(root);
  Plat_RegistrySetFolder(before.empty() ? nullptr : before.c_str());
}

// The status bar reads whether the transport runs: its buffer pane shows
// its blue fill while F12 plays the demo and none once F12 stopped it.
TEST(ProgramTransport, TheStatusBarsBufferPaneFillsWhilePlayingAndEmptiesAtStop) {
  if (std::string why = ProgTransport_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_NO_FATAL_FAILURE(ProgTransport_ShowBufferDisplay(dir.file("registry")));
  setenv("TARN_SOUND_BACKEND", "virtual", 1);
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  unsetenv("TARN_SOUND_BACKEND");
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string shot = dir.file("shot.png");
  const bool ready = ProgTransport_WaitFor(shot, [&](const std::vector<std::string>& row) {
    return !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty() &&
           row.size() > kProgTransportCursorX + 100 && row[kProgTransportCursorX + 50] == kProgTransportGrey;
  });
  if (!ready) {
    stop();
    FAIL() << "the demo never showed in the track view";
  }
  long idle = -1;
  ASSERT_TRUE(ProgTransport_WaitForBlue([&](long blue) { return (idle = blue) >= 0; }));
  std::system(("xdotool mousemove " + std::to_string(kProgTransportCursorX) + " " +
               std::to_string(kProgTransportRow + 50) + " sleep 0.2 click 1")
                  .c_str());
  std::system("xdotool key F12");
  long playing = -1;
  const bool filled = ProgTransport_WaitForBlue([&](long blue) {
    playing = blue;
    return blue >= idle + kProgTransportPaneBlue;
  });
  std::system("xdotool key F12");
  int empty = 0;
  long stopped = -1;
  const bool emptied = filled && ProgTransport_WaitForBlue([&](long blue) {
    stopped = blue;
    empty = blue <= idle ? empty + 1 : 0;
    return empty >= 2;
  });
  stop();
  ASSERT_TRUE(filled) << "the buffer pane showed " << playing << " blue pixels while playing, " << idle << " before";
  EXPECT_TRUE(emptied) << "the buffer pane kept " << stopped << " blue pixels after the stop, " << idle << " before";
}

}  // namespace
