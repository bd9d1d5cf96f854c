// The track list in the program on a real X display: the demo's three
// track headers with their names, Drums' volume slider dragged to its left
// end reads "-Inf." and, saved, silences the drums in the render (sox);
// Ctrl+Z and a second save give back the demo's render exactly. A header's
// context menu adds the loop's groove to the pool and opens Track Properties.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "tests/tarn/docked/saved_grooves.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_TRACKLIST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_TRACKLIST_SANITIZED 1
#endif
#endif

namespace {

// The headers of the demo's rows: name fields and the Drums slider's line
// (the default 46-pixel rows under the tempo bar and the rulers, column 250 wide).
struct TlProgramName {
  const char* golden;
  int y;
};
constexpr TlProgramName kTlProgramNames[] = {{"drums", 110}, {"bell", 156}, {"chords", 202}};
constexpr int kTlProgramNameX = 62, kTlProgramNameWidth = 120, kTlProgramNameHeight = 14;
constexpr int kTlProgramSliderY = 134;

std::string TlProgram_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_TRACKLIST_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v sox >/dev/null 2>&1 && command -v compare >/dev/null 2>&1") != 0)
    return "xdotool, ImageMagick or sox is not installed";
  return {};
}


// A golden PNG's pixels. ImageMagick turns it into a PPM (next to `scratch`)
// once a run; the polls then compare in memory.
std::map<std::string, ProgramScreen>& TlProgram_Goldens() {
  static std::map<std::string, ProgramScreen> goldens;
  return goldens;
}

const ProgramScreen& TlProgram_Golden(const std::string& png, const std::string& scratch) {
  auto found = TlProgram_Goldens().find(png);
  if (found != TlProgram_Goldens().end() && found->second.ok()) return found->second;
  return TlProgram_Goldens()[png] = ProgramScreen_LoadImage(png, scratch + ".golden.ppm");
}

// Writes a crop as a golden PNG (TARN_UPDATE_GOLDEN=1).
void TlProgram_WriteGolden(const ProgramScreen& crop, const std::string& png, const std::string& scratch) {
  const std::string ppm = scratch + ".golden.ppm";
  if (crop.Save(ppm)) std::system(("convert '" + ppm + "' png24:'" + png + "' 2>/dev/null").c_str());
  std::remove(ppm.c_str());
  TlProgram_Goldens().erase(png);
}

ProgramScreen TlProgram_NameField(const ProgramScreen& screen, int y) {
  return screen.Crop(kTlProgramNameX, y, kTlProgramNameWidth, kTlProgramNameHeight);
}

// Ctrl+S, then waits (at most 30 s) until the file changed.
bool TlProgram_Save(const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  std::system("xdotool key ctrl+s");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The save writes aside and renames: a moment for the rename to land.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return ProgramTest_ModifiedAt(project) != before;
}

bool TlProgram_Render(const std::string& project, const std::string& wav) {
  return std::system(("'" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + wav +
                      "' >/dev/null 2>&1")
                         .c_str()) == 0;
}

// The RMS level in dB of the band under 110 Hz (sox's steep low-pass).
double TlProgram_LowBand(const std::string& wav) {
  const std::string stats = ProgramTest_Run("sox '" + wav + "' -n sinc -110 -t 40 stats 2>&1");
  const size_t at = stats.find("RMS lev dB");
  if (at == std::string::npos) return 0;
  const std::string value = stats.substr(at + 10, stats.find('\n', at) - at - 10);
  return value.find("inf") != std::string::npos ? -1000.0 : std::atof(value.c_str());
}

// Whether the name fields show these names from the top row down.
bool TlProgram_NamesAre(const ProgramScreen& screen, const std::string& crop, const char* const (&names)[3]) {
  const std::string goldens = tarn_test::DataDir() + "/trackview/";
  for (int i = 0; i < 3; ++i)
    if (ProgramScreen_Differs(TlProgram_NameField(screen, kTlProgramNames[i].y),
                          TlProgram_Golden(goldens + "tracklist_name_" + names[i] + ".png", crop)) != 0)
      return false;
  return true;
}

bool TlProgram_NamesAre(const std::string& shot, const std::string& crop, const char* const (&names)[3]) {
  return TlProgram_NamesAre(ProgramScreen_Load(shot), crop, names);
}

TEST(ProgramTrackList, TheDrumsSliderAtItsFloorSilencesTheDrumsAndUndoGivesTheDemoBack) {
  if (std::string why = TlProgram_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string demoWav = dir.file("demo.wav");
  ASSERT_TRUE(TlProgram_Render(project, demoWav));
  // The pointer away from the headers: a tooltip over a name field would
  // stand in the crops.
  std::system("xdotool mousemove 640 1010");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string shot = dir.file("shot.png"), crop = dir.file("crop.png");
  const std::string goldens = tarn_test::DataDir() + "/trackview/";
  const char* update = std::getenv("TARN_UPDATE_GOLDEN");
  const bool updating = update && *update == '1';
  // The three name fields, each against its golden crop.
  const bool named = ProgramTest_WaitForShot(shot, [&] {
    if (ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty()) return false;
    const ProgramScreen screen = ProgramScreen_Load(shot);
    for (const TlProgramName& n : kTlProgramNames) {
      const std::string golden = goldens + "tracklist_name_" + n.golden + ".png";
      if (updating) {
        TlProgram_WriteGolden(TlProgram_NameField(screen, n.y), golden, crop);
        continue;
      }
      if (ProgramScreen_Differs(TlProgram_NameField(screen, n.y), TlProgram_Golden(golden, crop)) != 0) return false;
    }
    return true;
  });
  if (!named) {
    std::string differs;
    const ProgramScreen screen = ProgramScreen_Load(shot);
    for (const TlProgramName& n : kTlProgramNames)
      differs += std::string(" ") + n.golden + " " +
                 std::to_string(ProgramScreen_Differs(TlProgram_NameField(screen, n.y),
                                                  TlProgram_Golden(goldens + "tracklist_name_" + n.golden + ".png", crop)));
    stop();
    FAIL() << "the name fields never matched " << goldens << "tracklist_name_*.png; pixels differing:" << differs;
  }
  // Drums' slider: its thumb dragged past the left end of the channel.
  std::system(("xdotool mousemove 205 " + std::to_string(kTlProgramSliderY) + " sleep 0.2 mousedown 1 sleep 0.2 " +
               "mousemove 150 " + std::to_string(kTlProgramSliderY) + " sleep 0.2 mousemove 40 " +
               std::to_string(kTlProgramSliderY) + " sleep 0.2 mouseup 1")
                  .c_str());
  // The mode box reads "-Inf." where "0.0 dB" stood: its value part changed.
  ProgramScreen readOut;
  const bool moved = ProgramTest_WaitForShot(shot, [&] {
    const ProgramScreen screen = ProgramScreen_Load(shot);
    readOut = screen.Crop(60, kTlProgramNames[0].y + 16, 60, 16);
    const ProgramScreen other = screen.Crop(60, kTlProgramNames[1].y + 16, 60, 16);
    return ProgramScreen_Differs(readOut, other) > 0;
  });
  if (!moved) {
    stop();
    FAIL() << "the Drums read-out did not change";
  }
  if (updating) TlProgram_WriteGolden(readOut, goldens + "tracklist_readout_inf.png", crop);
  else EXPECT_EQ(ProgramScreen_Differs(readOut, TlProgram_Golden(goldens + "tracklist_readout_inf.png", crop)), 0)
      << "the read-out is not \"-Inf.\"";
  if (!TlProgram_Save(project)) {
    stop();
    FAIL() << "Ctrl+S did not save";
  }
  const std::string after = dir.file("after.wav");
  ASSERT_TRUE(TlProgram_Render(project, after));
  const double demoBand = TlProgram_LowBand(demoWav), afterBand = TlProgram_LowBand(after);
  EXPECT_LE(afterBand, demoBand - 30.0) << "the band under 110 Hz: demo " << demoBand << " dB, after " << afterBand;
  // Ctrl+Z and a second save: the render nulls against the demo's.
  std::system("xdotool key ctrl+z");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const bool saved = TlProgram_Save(project);
  stop();
  ASSERT_TRUE(saved) << "the second Ctrl+S did not save";
  const std::string undone = dir.file("undone.wav");
  ASSERT_TRUE(TlProgram_Render(project, undone));
  const std::string stats = ProgramTest_Run("sox -m '" + demoWav + "' -v -1 '" + undone + "' -n stats 2>&1");
  const size_t peak = stats.find("Pk lev dB");
  ASSERT_NE(peak, std::string::npos) << stats;
  const std::string line = stats.substr(peak, stats.find('\n', peak) - peak);
  EXPECT_EQ(line.find_first_of("0123456789"), std::string::npos) << "not a null: " << line;
}

// Drums' header dragged below Chords: the rows read Bell, Chords, Drums;
// Ctrl+Z puts Drums back on top.
TEST(ProgramTrackList, DraggingAHeaderBelowTheLastRowMovesTheTrackAndUndoMovesItBack) {
  if (std::string why = TlProgram_SkipReason(); !why.empty()) GTEST_SKIP() << why;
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
  const std::string shot = dir.file("shot.png"), crop = dir.file("crop.png");
  const char* const demo[3] = {"drums", "bell", "chords"};
  const char* const moved[3] = {"bell", "chords", "drums"};
  if (!ProgramTest_WaitForShot(shot, [&] {
        return !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty() &&
               TlProgram_NamesAre(shot, crop, demo);
      })) {
    stop();
    FAIL() << "the demo's names never showed";
  }
  // Pressed on Drums' name, dragged into the lower quarter of Chords' row.
  const int x = kTlProgramNameX + 60, from = kTlProgramNames[0].y + 7, to = kTlProgramNames[2].y + 38;
  std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(from) + " sleep 0.2 mousedown 1 sleep 0.2 " +
               "mousemove " + std::to_string(x) + " " + std::to_string(from + 20) + " sleep 0.2 mousemove " +
               std::to_string(x) + " " + std::to_string(to) + " sleep 0.3 mouseup 1 sleep 0.2 mousemove 640 1010")
                  .c_str());
  const bool dropped = ProgramTest_WaitForShot(shot, [&] { return TlProgram_NamesAre(shot, crop, moved); });
  if (!dropped) {
    stop();
    FAIL() << "the rows do not read Bell, Chords, Drums after the drag";
  }
  std::system("xdotool key ctrl+z");
  const bool undone = ProgramTest_WaitForShot(shot, [&] { return TlProgram_NamesAre(shot, crop, demo); });
  stop();
  EXPECT_TRUE(undone) << "Ctrl+Z did not put Drums back on top";
}

// View > Minimize All Tracks folds every row to one line (the names no
// longer stand where they did); chosen again, it gives the rows their
// heights back.
TEST(ProgramTrackList, MinimizeAllTracksFoldsTheRowsAndChosenAgainRestoresThem) {
  if (std::string why = TlProgram_SkipReason(); !why.empty()) GTEST_SKIP() << why;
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
  const std::string shot = dir.file("shot.png"), crop = dir.file("crop.png");
  const char* const demo[3] = {"drums", "bell", "chords"};
  if (!ProgramTest_WaitForShot(shot, [&] {
        return !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty() &&
               TlProgram_NamesAre(shot, crop, demo);
      })) {
    stop();
    FAIL() << "the demo's names never showed";
  }
  // The View menu's item, where the frame's menu bar opens it.
  const std::string choose =
      "xdotool mousemove 81 9 sleep 0.2 click 1 sleep 0.6 mousemove 137 331 sleep 0.3 click 1 sleep 0.3 mousemove 640 1010";
  std::system(choose.c_str());
  const std::string goldens = tarn_test::DataDir() + "/trackview/";
  const bool folded = ProgramTest_WaitForShot(shot, [&] {
    return ProgramScreen_Differs(TlProgram_NameField(ProgramScreen_Load(shot), kTlProgramNames[2].y),
                             TlProgram_Golden(goldens + "tracklist_name_chords.png", crop)) > 0;
  });
  if (!folded) {
    stop();
    FAIL() << "the rows did not fold";
  }
  std::system(choose.c_str());
  const bool restored = ProgramTest_WaitForShot(shot, [&] { return TlProgram_NamesAre(shot, crop, demo); });
  stop();
  EXPECT_TRUE(restored) << "chosen again, the rows did not come back";
}

}  // namespace

// Drums' Mute clicked: drawn pressed (Bell's beside it is not); saved, the
// render has the band under 110 Hz 30 dB down. Mute makes no undo step:
// clicked again and saved, the render nulls against the demo's.
TEST(ProgramTrackList, DrumsMuteSilencesTheDrumsAndASecondClickGivesTheDemoBack) {
  if (std::string why = TlProgram_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string demoWav = dir.file("demo.wav");
  ASSERT_TRUE(TlProgram_Render(project, demoWav));
  std::system("xdotool mousemove 640 1010");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string shot = dir.file("shot.png"), crop = dir.file("crop.png");
  const char* const demo[3] = {"drums", "bell", "chords"};
  // Mute buttons of Drums and Bell: 12 x 13 pixels right of the FX buttons.
  constexpr int kMuteX = 222, kMuteW = 12, kMuteH = 13;
  const int drumsMuteY = kTlProgramNames[0].y - 1, bellMuteY = kTlProgramNames[1].y - 1;
  auto muteLooksPressed = [&] {
    const ProgramScreen screen = ProgramScreen_Load(shot);
    const long differ = ProgramScreen_Differs(screen.Crop(kMuteX, drumsMuteY, kMuteW, kMuteH),
                                          screen.Crop(kMuteX, bellMuteY, kMuteW, kMuteH));
    if (differ < 0) return -1;
    return differ > 0 ? 1 : 0;
  };
  if (!ProgramTest_WaitForShot(shot, [&] {
        return !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty() &&
               TlProgram_NamesAre(shot, crop, demo) && muteLooksPressed() == 0;
      })) {
    stop();
    FAIL() << "the demo's headers never showed with both Mute buttons up";
  }
  const std::string click = "xdotool mousemove " + std::to_string(kMuteX + kMuteW / 2) + " " +
                            std::to_string(drumsMuteY + kMuteH / 2) + " sleep 0.2 click 1 sleep 0.2 mousemove 640 1010";
  std::system(click.c_str());
  if (!ProgramTest_WaitForShot(shot, [&] { return muteLooksPressed() == 1; })) {
    stop();
    FAIL() << "Drums' Mute is not drawn pressed";
  }
  if (!TlProgram_Save(project)) {
    stop();
    FAIL() << "Ctrl+S did not save";
  }
  const std::string muted = dir.file("muted.wav");
  ASSERT_TRUE(TlProgram_Render(project, muted));
  const double demoBand = TlProgram_LowBand(demoWav), mutedBand = TlProgram_LowBand(muted);
  EXPECT_LE(mutedBand, demoBand - 30.0) << "the band under 110 Hz: demo " << demoBand << " dB, muted " << mutedBand;
  std::system(click.c_str());
  const bool up = ProgramTest_WaitForShot(shot, [&] { return muteLooksPressed() == 0; });
  const bool saved = up && TlProgram_Save(project);
  stop();
  ASSERT_TRUE(up) << "Drums' Mute did not come up again";
  ASSERT_TRUE(saved) << "the second Ctrl+S did not save";
  const std::string unmuted = dir.file("unmuted.wav");
  ASSERT_TRUE(TlProgram_Render(project, unmuted));
  const std::string stats = ProgramTest_Run("sox -m '" + demoWav + "' -v -1 '" + unmuted + "' -n stats 2>&1");
  const size_t peak = stats.find("Pk lev dB");
  ASSERT_NE(peak, std::string::npos) << stats;
  const std::string line = stats.substr(peak, stats.find('\n', peak) - peak);
  EXPECT_EQ(line.find_first_of("0123456789"), std::string::npos) << "not a null: " << line;
}


namespace {

// Drums' header menu, Add to Groove Pool: the saved project holds a groove
// named "Drums", and Ctrl+Z takes it out again. Bell's header menu,
// Properties: Track Properties docks below with Bell's waveform.
TEST(ProgramTrackList, TheHeadersMenuAddsTheLoopsGrooveAndOpensTrackProperties) {
  if (std::string why = TlProgram_SkipReason(); !why.empty()) GTEST_SKIP() << why;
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
  const std::string shot = dir.file("shot.png"), crop = dir.file("crop.png");
  const char* const demo[3] = {"drums", "bell", "chords"};
  if (!ProgramTest_WaitForShot(shot, [&] {
        return !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty() &&
               TlProgram_NamesAre(shot, crop, demo);
      })) {
    stop();
    FAIL() << "the demo's names never showed";
  }
  // A right click on a row's number box; a key picks the menu's item.
  auto menu = [](int y, const char* key) {
    std::system(("xdotool mousemove 31 " + std::to_string(y) + " sleep 0.3 click 3 sleep 0.8 key " + key +
                 " sleep 0.5 mousemove 640 1010")
                    .c_str());
  };
  menu(kTlProgramNames[0].y + 7, "g");
  const bool added = TlProgram_Save(project);
  const std::vector<std::u16string> grooves = ProgramTest_SavedGrooves(dir.winPath("demo/demo.trn"));
  std::system("xdotool key ctrl+z sleep 0.5");
  const bool undone = TlProgram_Save(project);
  const std::vector<std::u16string> after = ProgramTest_SavedGrooves(dir.winPath("demo/demo.trn"));
  // Bell's waveform colour below the track view once Track Properties shows it.
  menu(kTlProgramNames[1].y + 7, "s");
  long bell = 0;
  const bool shown = ProgramTest_WaitForShot(shot, [&] {
    const ProgramScreen screen = ProgramScreen_Load(shot);
    bell = screen.ok() ? screen.Count(0xE0A040, 0, 640, 1280, 384) : -1;
    return bell > 500;
  });
  stop();
  ASSERT_TRUE(added) << "Ctrl+S did not save";
  EXPECT_EQ(grooves, (std::vector<std::u16string>{u"Drums"}));
  ASSERT_TRUE(undone) << "the second save did not save";
  EXPECT_TRUE(after.empty());
  EXPECT_TRUE(shown) << "Track Properties never showed Bell (" << bell << " pixels of its colour)";
}

// Each row's number box shows its type icon in the track's colour: the
// Drums loop in blue with the loop's outline, the Bell one-shot in orange
// with its light triangle, the Chords in green.
TEST(ProgramTrackList, EachNumberBoxShowsTheTracksTypeIconInItsColour) {
  if (std::string why = TlProgram_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::system("xdotool mousemove 640 1010");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  const std::string shot = dir.file("shot.png"), crop = dir.file("crop.png");
  const char* const demo[3] = {"drums", "bell", "chords"};
  // The icons' bodies (x 30) and the one-shot's triangle (x 44), by row.
  ProgramScreen screen;
  auto rgb = [&](int x, int y) {
    if (!screen.ok()) return std::array<int, 3>{-1, -1, -1};
    const uint32_t c = screen.At(x, y);
    return std::array<int, 3>{static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF),
                              static_cast<int>(c & 0xFF)};
  };
  std::array<int, 3> drums{}, bell{}, chords{}, triangle{}, loopInside{};
  const bool shown = ProgramTest_WaitForShot(shot, [&] {
    if (ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty()) return false;
    screen = ProgramScreen_Load(shot);
    if (!TlProgram_NamesAre(screen, crop, demo)) return false;
    drums = rgb(30, kTlProgramNames[0].y + 15);
    bell = rgb(30, kTlProgramNames[1].y + 15);
    chords = rgb(30, kTlProgramNames[2].y + 15);
    triangle = rgb(44, kTlProgramNames[1].y + 11);
    loopInside = rgb(44, kTlProgramNames[0].y + 11);
    return drums[2] > drums[0] + 60 && bell[0] > bell[2] + 60 && chords[1] > chords[0] + 60 &&
           chords[1] > chords[2] + 60;
  });
  int status = 0;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  EXPECT_TRUE(shown) << "the icons' colours: drums " << drums[0] << "," << drums[1] << "," << drums[2] << " bell "
                     << bell[0] << "," << bell[1] << "," << bell[2] << " chords " << chords[0] << "," << chords[1]
                     << "," << chords[2];
  // The one-shot's picture is light where the loop's is its body colour.
  EXPECT_GT(triangle[0] + triangle[1] + triangle[2], 600);
  EXPECT_EQ(loopInside, drums);
}

}  // namespace
