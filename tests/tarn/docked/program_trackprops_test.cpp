// The Track Properties window in the program on a real X display, with a
// copy of the demo: Bell's header clicked, View > Track Properties docks the
// window with Bell's waveform in the track's colour; 12 typed into the
// pitch shift and Tab, then Ctrl+S: the render carries Bell's 880 Hz an
// octave up (sox's band levels); Ctrl+Z and a second save give back the
// demo's render exactly. The window follows the track list's selection; a
// Meterloomed track's Stretch view shows its measures and the waveform's
// menu opens on a right-click.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "tests/tarn/docked/saved_grooves.h"
#include "tests/tarn/shell/program_notes.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_TP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_TP_SANITIZED 1
#endif
#endif

namespace {

// Bell's number box in the track list, the View menu, the General page's
// pitch field and the area the window docks into below the track view.
constexpr int kTpBellX = 31, kTpBellY = 163;
constexpr int kTpViewMenuX = 81, kTpViewMenuY = 9;
constexpr int kTpPitchX = 188, kTpPitchY = 685;
constexpr int kTpDockTop = 640;
constexpr int kTpDrumsY = 117;
// The General page's track type list and its third item, the Stretch tab, a
// point in the waveform.
constexpr int kTpTypeX = 166, kTpTypeY = 662;
constexpr int kTpMeterloomedX = 145, kTpMeterloomedY = 704;
constexpr int kTpStretchTabX = 93, kTpStretchTabY = 633;
constexpr int kTpWaveX = 400, kTpWaveY = 750;
// The toolbar's Add to Groove Pool; the File and Edit menus.
constexpr int kTpAddGrooveX = 1205, kTpAddGrooveY = 607;
constexpr int kTpFileMenuX = 15, kTpEditMenuX = 47, kTpMenuY = 9;
// The "Downbeat" box, the measure markers and the menu's face.
constexpr uint32_t kTpDownbeatBox = 0x000080;     // 0,0,128
constexpr uint32_t kTpMeasureMarker = 0xDB8E57;   // 219,142,87
// Bell's and Drums' colours (their tracks' base colours) in the waveform pane.
constexpr uint32_t kTpBellWave = 0xE0A040;   // 224,160,64
constexpr uint32_t kTpDrumsWave = 0x4080D0;  // 64,128,208

std::string ProgramTp_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_TP_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v sox >/dev/null 2>&1") != 0)
    return "xdotool, ImageMagick or sox is not installed";
  return {};
}

bool ProgramTp_Save(const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  std::system("xdotool key ctrl+s");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return ProgramTest_ModifiedAt(project) != before;
}

bool ProgramTp_Render(const std::string& project, const std::string& wav) {
  return std::system(("'" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + wav +
                      "' >/dev/null 2>&1")
                         .c_str()) == 0;
}

// The RMS level in dB of a narrow band around a frequency.
double ProgramTp_Band(const std::string& wav, int hz) {
  const std::string stats = ProgramTest_Run("sox '" + wav + "' -n sinc " + std::to_string(hz - 40) + "-" +
                                            std::to_string(hz + 40) + " -t 20 stats 2>&1");
  const size_t at = stats.find("RMS lev dB");
  if (at == std::string::npos) return 0;
  const std::string value = stats.substr(at + 10, stats.find('\n', at) - at - 10);
  return value.find("inf") != std::string::npos ? -1000.0 : std::atof(value.c_str());
}

// How many pixels below the track view have this colour (0xRRGGBB); -1
// when the shot could not be read.
long ProgramTp_CountBelow(const std::string& shot, uint32_t rgb) {
  const ProgramScreen screen = ProgramScreen_Load(shot);
  return screen.ok() ? screen.Count(rgb, 0, kTpDockTop, 1280, 1024 - kTpDockTop) : -1;
}

TEST(ProgramTrackProps, BellAnOctaveUpFromTheGeneralPageRendersHigherAndUndoGivesTheDemoBack) {
  if (std::string why = ProgramTp_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string demoWav = dir.file("demo.wav");
  ASSERT_TRUE(ProgramTp_Render(project, demoWav));
  std::system("xdotool mousemove 640 1010");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string shot = dir.file("shot.png");
  if (!ProgramTest_WaitForShot(shot, [&] {
        return !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty();
      })) {
    stop();
    FAIL() << "the program's window never showed";
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Nothing of Bell's colour below the track view before the window opens.
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramTp_CountBelow(shot, kTpBellWave) == 0; }));
  // Bell's header selects Bell; View > Track Properties docks the window.
  std::system(("xdotool mousemove " + std::to_string(kTpBellX) + " " + std::to_string(kTpBellY) +
               " sleep 0.3 click 1 sleep 0.5 mousemove " + std::to_string(kTpViewMenuX) + " " +
               std::to_string(kTpViewMenuY) + " sleep 0.3 click 1 sleep 0.6 key p sleep 0.5 mousemove 640 1010")
                  .c_str());
  long wave = 0;
  if (!ProgramTest_WaitForShot(shot, [&] {
        wave = ProgramTp_CountBelow(shot, kTpBellWave);
        return wave > 500;
      })) {
    stop();
    FAIL() << "Bell's waveform never showed in the window (" << wave << " pixels of its colour)";
  }
  // 12 typed into the pitch field, Tab: the field reads 12.000; Ctrl+S.
  std::system(("xdotool mousemove " + std::to_string(kTpPitchX) + " " + std::to_string(kTpPitchY) +
               " sleep 0.2 click 1 sleep 0.3 type 12")
                  .c_str());
  std::system("xdotool key Tab sleep 0.5");
  if (!ProgramTp_Save(project)) {
    stop();
    FAIL() << "Ctrl+S did not save";
  }
  const std::string after = dir.file("after.wav");
  ASSERT_TRUE(ProgramTp_Render(project, after));
  // Bell's 880 Hz moved to 1760 Hz.
  const double before880 = ProgramTp_Band(demoWav, 880), before1760 = ProgramTp_Band(demoWav, 1760);
  const double after880 = ProgramTp_Band(after, 880), after1760 = ProgramTp_Band(after, 1760);
  EXPECT_LE(after880, before880 - 12.0) << "880 Hz: " << before880 << " dB, then " << after880;
  EXPECT_GE(after1760, before1760 + 12.0) << "1760 Hz: " << before1760 << " dB, then " << after1760;
  // Ctrl+Z and a second save: the render nulls against the demo's.
  std::system("xdotool key ctrl+z");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const bool saved = ProgramTp_Save(project);
  stop();
  ASSERT_TRUE(saved) << "the second Ctrl+S did not save";
  const std::string undone = dir.file("undone.wav");
  ASSERT_TRUE(ProgramTp_Render(project, undone));
  const std::string stats = ProgramTest_Run("sox -m '" + demoWav + "' -v -1 '" + undone + "' -n stats 2>&1");
  const size_t peak = stats.find("Pk lev dB");
  ASSERT_NE(peak, std::string::npos) << stats;
  const std::string line = stats.substr(peak, stats.find('\n', peak) - peak);
  EXPECT_EQ(line.find_first_of("0123456789"), std::string::npos) << "not a null: " << line;
}

// View > Track Properties with no track selected docks the window with its message and no
// pages (nothing white below the track view); clicking Bell's header shows
// Bell's waveform, clicking Drums' shows Drums' in its place; deleting
// Drums shows Bell, where the selection moved, and deleting every track
// brings the message back.
TEST(ProgramTrackProps, TheWindowFollowsTheTrackListsSelection) {
  if (std::string why = ProgramTp_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::system("xdotool mousemove 640 1010");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string shot = dir.file("shot.png");
  if (!ProgramTest_WaitForShot(shot, [&] {
        return !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty();
      })) {
    stop();
    FAIL() << "the program's window never showed";
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // The window docks: its grey message ("No Track Selected") takes pixels
  // of the button face below the track view, and no page shows (no more
  // white than before) while no track is selected.
  constexpr uint32_t face = 0xD4D0C8;  // 212,208,200
  ASSERT_TRUE(ProgramTest_Shot(shot));
  const long faceBefore = ProgramTp_CountBelow(shot, face), whiteBefore = ProgramTp_CountBelow(shot, 0xFFFFFF);
  std::system(("xdotool mousemove " + std::to_string(kTpViewMenuX) + " " + std::to_string(kTpViewMenuY) +
               " sleep 0.3 click 1 sleep 0.6 key p sleep 0.5 mousemove 640 1010")
                  .c_str());
  long white = -1, faced = 0;
  if (!ProgramTest_WaitForShot(shot, [&] {
        white = ProgramTp_CountBelow(shot, 0xFFFFFF);
        faced = ProgramTp_CountBelow(shot, face);
        return faced > 0 && faced < faceBefore - 150;
      })) {
    stop();
    FAIL() << "the window never docked below the track view";
  }
  // Settled: still no page.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(ProgramTest_Shot(shot));
  white = ProgramTp_CountBelow(shot, 0xFFFFFF);
  EXPECT_LE(white, whiteBefore + 50) << "pages show with no track selected";
  struct Step {
    int y;
    uint32_t shown;
    uint32_t gone;
  } const steps[] = {{kTpBellY, kTpBellWave, kTpDrumsWave}, {kTpDrumsY, kTpDrumsWave, kTpBellWave}};
  for (const Step& step : steps) {
    std::system(("xdotool mousemove " + std::to_string(kTpBellX) + " " + std::to_string(step.y) +
                 " sleep 0.3 click 1 sleep 0.3 mousemove 640 1010")
                    .c_str());
    long shown = 0, gone = -1;
    const bool ok = ProgramTest_WaitForShot(shot, [&] {
      shown = ProgramTp_CountBelow(shot, step.shown);
      gone = ProgramTp_CountBelow(shot, step.gone);
      return shown > 500 && gone == 0;
    });
    if (!ok) {
      stop();
      FAIL() << "row " << step.y << ": " << shown << " pixels of " << step.shown << ", " << gone << " of " << step.gone;
    }
  }
  // Drums deleted from its header's menu: the focus and selection move on
  // to Bell, which the window shows; with every track deleted the window
  // shows its message again, no page and no waveform.
  auto deleteFirst = [&] {
    std::system(("xdotool mousemove " + std::to_string(kTpBellX) + " " + std::to_string(kTpDrumsY) +
                 " sleep 0.3 click 3 sleep 0.8 key d sleep 0.3 key Return sleep 0.5 mousemove 640 1010")
                    .c_str());
  };
  deleteFirst();
  long drums = -1, bell = -1;
  const bool moved = ProgramTest_WaitForShot(shot, [&] {
    drums = ProgramTp_CountBelow(shot, kTpDrumsWave);
    bell = ProgramTp_CountBelow(shot, kTpBellWave);
    return drums == 0 && bell > 500;
  });
  EXPECT_TRUE(moved) << "after deleting Drums: " << drums << " pixels of Drums, " << bell << " of Bell";
  deleteFirst();
  deleteFirst();
  const bool message = ProgramTest_WaitForShot(shot, [&] {
    drums = ProgramTp_CountBelow(shot, kTpDrumsWave);
    bell = ProgramTp_CountBelow(shot, kTpBellWave);
    white = ProgramTp_CountBelow(shot, 0xFFFFFF);
    faced = ProgramTp_CountBelow(shot, face);
    return drums == 0 && bell == 0 && white <= whiteBefore + 50 && faced > 0 && faced < faceBefore - 150;
  });
  stop();
  EXPECT_TRUE(message) << "with every track deleted: " << drums << " pixels of Drums, " << bell << " of Bell, "
                       << white << " white";
}

// Drums made Meterloomed on the General page: its Stretch tab shows every
// measure with the "Downbeat" box and the measure markers over the
// waveform; a right-click there opens the waveform's menu, Esc closes it.
TEST(ProgramTrackProps, AMeterloomedTracksStretchViewShowsTheDownbeatAndMeasuresAndItsMenu) {
  if (std::string why = ProgramTp_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::system("xdotool mousemove 640 1010");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string shot = dir.file("shot.png");
  if (!ProgramTest_WaitForShot(shot, [&] {
        return !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty();
      })) {
    stop();
    FAIL() << "the program's window never showed";
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto at = [](int x, int y) { return " mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.3"; };
  std::system(("xdotool" + at(kTpBellX, kTpDrumsY) + " click 1 sleep 0.5" + at(kTpViewMenuX, kTpViewMenuY) +
               " click 1 sleep 0.6 key p sleep 0.5 mousemove 640 1010")
                  .c_str());
  long wave = 0;
  if (!ProgramTest_WaitForShot(shot, [&] {
        wave = ProgramTp_CountBelow(shot, kTpDrumsWave);
        return wave > 500;
      })) {
    stop();
    FAIL() << "Drums' waveform never showed (" << wave << " pixels)";
  }
  EXPECT_EQ(ProgramTp_CountBelow(shot, kTpDownbeatBox), 0);
  // The type list's Meterloomed, then the Stretch tab.
  std::system(("xdotool" + at(kTpTypeX, kTpTypeY) + " click 1 sleep 0.8" + at(kTpMeterloomedX, kTpMeterloomedY) +
               " click 1 sleep 1" + at(kTpStretchTabX, kTpStretchTabY) + " click 1 sleep 0.5 mousemove 640 1010")
                  .c_str());
  long box = 0, markers = 0;
  if (!ProgramTest_WaitForShot(shot, [&] {
        box = ProgramTp_CountBelow(shot, kTpDownbeatBox);
        markers = ProgramTp_CountBelow(shot, kTpMeasureMarker);
        return box > 200 && markers > 20;
      })) {
    stop();
    FAIL() << "no Downbeat box (" << box << " pixels) or measure markers (" << markers << ")";
  }
  // The menu over the waveform: the button face where the wave's white was.
  constexpr uint32_t face = 0xD4D0C8;  // 212,208,200
  const long faceBefore = ProgramTp_CountBelow(shot, face);
  std::system(("xdotool" + at(kTpWaveX, kTpWaveY) + " click 3").c_str());
  long faced = 0;
  const bool menu = ProgramTest_WaitForShot(shot, [&] {
    faced = ProgramTp_CountBelow(shot, face);
    return faced > faceBefore + 5000;
  });
  std::system("xdotool key Escape sleep 0.5 mousemove 640 1010");
  const bool closed = ProgramTest_WaitForShot(shot, [&] { return ProgramTp_CountBelow(shot, face) < faceBefore + 500; });
  stop();
  EXPECT_TRUE(menu) << "no menu over the waveform (" << faced << " pixels of the face, " << faceBefore << " before)";
  EXPECT_TRUE(closed) << "Esc left the menu up";
}

// Add to Groove Pool on Drums' window: the pool shows and the saved project
// holds a groove named "Drums"; Edit > Undo and a save take it away again.
TEST(ProgramTrackProps, AddToGroovePoolPutsTheLoopsGrooveInTheSavedProjectAndUndoTakesItOut) {
  if (std::string why = ProgramTp_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::system("xdotool mousemove 640 1010");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string shot = dir.file("shot.png");
  if (!ProgramTest_WaitForShot(shot, [&] {
        return !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty();
      })) {
    stop();
    FAIL() << "the program's window never showed";
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto at = [](int x, int y) { return " mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.3"; };
  std::system(("xdotool" + at(kTpBellX, kTpDrumsY) + " click 1 sleep 0.5" + at(kTpViewMenuX, kTpViewMenuY) +
               " click 1 sleep 0.6 key p sleep 0.5 mousemove 640 1010")
                  .c_str());
  long wave = 0;
  if (!ProgramTest_WaitForShot(shot, [&] {
        wave = ProgramTp_CountBelow(shot, kTpDrumsWave);
        return wave > 500;
      })) {
    stop();
    FAIL() << "Drums' waveform never showed (" << wave << " pixels)";
  }
  auto save = [&] {
    const long before = ProgramTest_ModifiedAt(project);
    std::system(("xdotool" + at(kTpFileMenuX, kTpMenuY) + " click 1 sleep 0.6 key s").c_str());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return ProgramTest_ModifiedAt(project) != before;
  };
  std::system(("xdotool" + at(kTpAddGrooveX, kTpAddGrooveY) + " click 1 sleep 1 mousemove 640 1010").c_str());
  ASSERT_TRUE(save()) << "File > Save did not save";
  const std::vector<std::u16string> added = ProgramTest_SavedGrooves(dir.winPath("demo/demo.trn"));
  std::system(("xdotool" + at(kTpEditMenuX, kTpMenuY) + " click 1 sleep 0.6 key u sleep 0.5").c_str());
  const bool saved = save();
  stop();
  EXPECT_EQ(added, (std::vector<std::u16string>{u"Drums"}));
  ASSERT_TRUE(saved) << "the second save did not save";
  EXPECT_TRUE(ProgramTest_SavedGrooves(dir.winPath("demo/demo.trn")).empty());
}

}  // namespace

namespace {

// The waveform's part of a screenshot, cut out for comparing (and kept as
// `out` to look at).
ProgramScreen ProgramTp_Wave(const std::string& shot, const std::string& out) {
  const ProgramScreen part = ProgramScreen_Load(shot).Crop(330, 680, 900, 300);
  part.Save(out);
  return part;
}

// How many pixels of two pictures differ; -1 when they cannot be compared.
long ProgramTp_Differ(const ProgramScreen& a, const ProgramScreen& b) {
  if (!a.ok() || a.width != b.width || a.height != b.height) return -1;
  long n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.At(x, y) != b.At(x, y)) ++n;
  return n;
}

// How many columns wide the differing part of two pictures is (0: the same).
long ProgramTp_DifferColumns(const ProgramScreen& a, const ProgramScreen& b) {
  if (!a.ok() || a.width != b.width || a.height != b.height) return -1;
  int left = a.width, right = -1;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.At(x, y) != b.At(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return right < 0 ? 0 : right - left + 1;
}

// Bell's waveform with a time selection dragged into it; a click on a MIDI
// track's header turns the window to the MIDI pages, and a click back on
// Bell shows its waveform with the same cursor, selection and zoom.
TEST(ProgramTrackProps, BackFromAMidiTrackTheWaveformKeepsItsSelectionAndZoom) {
  if (std::string why = ProgramTp_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  ProgramTest_WriteNotes(dir.file("notes.mid"));
  std::system("xdotool mousemove 640 1010");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project, dir.file("notes.mid")});
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string shot = dir.file("shot.png");
  if (!ProgramTest_WaitForShot(shot, [&] {
        return !ProgramTest_Run("xdotool search --name '^demo\\.trn' 2>/dev/null").empty();
      })) {
    stop();
    FAIL() << "the program's window never showed";
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  auto at = [](int x, int y) { return " mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.3"; };
  std::system(("xdotool" + at(kTpBellX, kTpBellY) + " click 1 sleep 0.5" + at(kTpViewMenuX, kTpViewMenuY) +
               " click 1 sleep 0.6 key p sleep 0.5 mousemove 640 1010")
                  .c_str());
  long bell = 0;
  if (!ProgramTest_WaitForShot(shot, [&] { return (bell = ProgramTp_CountBelow(shot, kTpBellWave)) > 500; })) {
    stop();
    FAIL() << "Bell's waveform never showed (" << bell << " pixels)";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(ProgramTest_Shot(shot));
  const ProgramScreen plain = ProgramTp_Wave(shot, dir.file("plain.png"));
  // A time selection dragged across the waveform.
  std::system(("xdotool" + at(kTpWaveX + 50, kTpWaveY) + " mousedown 1" + at(kTpWaveX + 150, kTpWaveY) +
               at(kTpWaveX + 300, kTpWaveY) + " mouseup 1 sleep 0.5 mousemove 640 1010 sleep 0.5")
                  .c_str());
  ASSERT_TRUE(ProgramTest_Shot(shot));
  const ProgramScreen selected = ProgramTp_Wave(shot, dir.file("selected.png"));
  const long dragged = ProgramTp_Differ(plain, selected);
  // The MIDI track (the fourth row), then Bell again.
  constexpr int kTpMidiY = 255;
  std::system(("xdotool" + at(kTpBellX, kTpMidiY) + " click 1 sleep 0.3 mousemove 640 1010").c_str());
  const bool midi = ProgramTest_WaitForShot(shot, [&] { return ProgramTp_CountBelow(shot, kTpBellWave) == 0; });
  std::system(("xdotool" + at(kTpBellX, kTpBellY) + " click 1 sleep 0.3 mousemove 640 1010").c_str());
  const bool back = ProgramTest_WaitForShot(shot, [&] { return ProgramTp_CountBelow(shot, kTpBellWave) > 500; });
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ASSERT_TRUE(ProgramTest_Shot(shot));
  const ProgramScreen again = ProgramTp_Wave(shot, dir.file("again.png"));
  const long differ = ProgramTp_DifferColumns(selected, again);
  stop();
  EXPECT_GT(dragged, 1000) << "the drag left the waveform as it was";
  EXPECT_TRUE(midi) << "the MIDI track's pages never replaced Bell's";
  EXPECT_TRUE(back) << "Bell's waveform never came back";
  // The cursor's line may be drawn or not; nothing else differs.
  EXPECT_GE(differ, 0);
  EXPECT_LE(differ, 1) << "the waveform came back changed (" << differ << " columns differ)";
}

}  // namespace
