// The time bars in the running program on a real X display: the demo's
// beat ruler marks its measures evenly from the event area's left edge, the
// tempo bar's flag of the 140-BPM change stands on the ruler's bar 9, with
// snapping switched on (the toolbar's magnet) a click on the marker bar a
// few pixels right of bar 5 puts the cursor line on bar 5's mark and the
// time display above the track list reads it, Insert Marker from the
// marker bar's menu puts the render's one cue there, and the 140 typed over
// as 100 lengthens the saved song's render (sox) until Ctrl+Z takes it
// back. One program start for the chain.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_TB_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_TB_SANITIZED 1
#endif
#endif

namespace {

// Rows of the screen read: the beat ruler's major ticks (below its labels),
// the event area under the demo's tracks, a row of the marker bar above
// its loop band and one through its flags. The magnet button of the main
// toolbar, and a row through its top edge.
constexpr int kProgramTbTickRow = 104;
constexpr int kProgramTbEventRow = 400;
constexpr int kProgramTbMarkerBarRow = 74, kProgramTbFlagRow = 78;
constexpr int kProgramTbTempoRow = 66;
constexpr int kProgramTbSnapX = 299, kProgramTbSnapY = 34, kProgramTbSnapTop = 24;
// A row through the docked Time window's digits and one through its
// in-place editor; the digits of the time display above the track list.
constexpr int kProgramTbTimeRow = 760, kProgramTbTimeEditRow = 800;
struct ProgramTbBox {
  int left, top, right, bottom;
};
constexpr ProgramTbBox kProgramTbTimeField{6, 60, 226, 100};

std::string ProgramTb_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_TB_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v soxi >/dev/null 2>&1") != 0)
    return "xdotool, ImageMagick or sox is not installed";
  return {};
}

// One row of the screen as "#RRGGBB" per column.
std::vector<std::string> ProgramTb_Row(const std::string& shot, int y) {
  std::vector<std::string> row;
  const ProgramScreen line = ProgramScreen_Load(shot).Crop(0, y, 4000, 1);
  row.reserve(static_cast<size_t>(line.width));
  char hex[8];
  for (int x = 0; x < line.width; ++x) {
    std::snprintf(hex, sizeof hex, "#%06X", static_cast<unsigned>(line.At(x, 0)));
    row.emplace_back(hex);
  }
  return row;
}

// Major ticks: a dark column (black, or the tempo change's overlay line
// drawn over it) with the white highlight right of it.
std::vector<int> ProgramTb_Ticks(const std::vector<std::string>& row) {
  std::vector<int> ticks;
  for (size_t x = 0; x + 1 < row.size(); ++x)
    if ((row[x] == "#000000" || row[x] == "#717E88") && row[x + 1] == "#FFFFFF") ticks.push_back(static_cast<int>(x));
  return ticks;
}

// The event area's left edge: the first white column after the track list.
int ProgramTb_Left(const std::vector<std::string>& row) {
  // Below the rows the event area is the grey between button face and shadow.
  const auto area = [](const std::string& c) { return c == "#FFFFFF" || c == "#AAA8A4"; };
  for (size_t x = 200; x < row.size(); ++x)
    if (area(row[x]) && x + 1 < row.size() && area(row[x + 1]) && !area(row[x - 1]))
      return static_cast<int>(x) - (row[x - 1] == "#000000" || row[x - 1] == "#C3C0B9" ? 1 : 0);
  return -1;
}

std::vector<int> ProgramTb_Black(const std::vector<std::string>& row, int from) {
  std::vector<int> xs;
  for (size_t x = static_cast<size_t>(from); x < row.size(); ++x)
    if (row[x] == "#000000") xs.push_back(static_cast<int>(x));
  return xs;
}

// Whether the toolbar's magnet shows checked: a checked flat button is
// sunken, its top edge in the shadow colour (raised under the pointer, its
// top edge is white; at rest it has none).
bool ProgramTb_SnapShown(const std::string& shot) {
  const std::vector<std::string> row = ProgramTb_Row(shot, kProgramTbSnapTop);
  return static_cast<int>(row.size()) > kProgramTbSnapX && row[kProgramTbSnapX] == "#808080";
}

// Snapping switched on from the toolbar's magnet. A click on a bar snaps
// only once the program took this one, so this waits until the button
// shows checked; a click a loaded machine lost is given once more.
bool ProgramTb_SnapOn(const std::string& shot) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::system(("xdotool mousemove " + std::to_string(kProgramTbSnapX) + " " + std::to_string(kProgramTbSnapY) +
                 " sleep 0.2 click 1")
                    .c_str());
    if (ProgramTest_WaitForShot(shot, [&] { return ProgramTb_SnapShown(shot); })) return true;
  }
  return false;
}

// A right click at (x, y); then waits (at most 30 s) until the context menu
// shows, so that the item chosen next reaches the menu.
bool ProgramTb_ContextMenu(int x, int y) {
  std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 3").c_str());
  return ProgramTest_WaitForMenu();
}

// How many of `count` columns of a row from `from` on are white: an
// in-place editor's face where the bar shows none.
int ProgramTb_White(const std::vector<std::string>& row, int from, int count) {
  int white = 0;
  for (int x = std::max(0, from); x < from + count && x < static_cast<int>(row.size()); ++x)
    white += row[static_cast<size_t>(x)] == "#FFFFFF";
  return white;
}

// The command that writes a rectangle of the shot to `out` as plain RGB.
std::string ProgramTb_CropCommand(const std::string& shot, const std::string& out, const ProgramTbBox& r) {
  return "convert " + shot + " -crop " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) +
         "+" + std::to_string(r.left) + "+" + std::to_string(r.top) + " +repage png24:" + out + " 2>/dev/null";
}

// Whether a rectangle of the shot has exactly the pixels of `golden`.
bool ProgramTb_Matches(const std::string& shot, const ProgramTbBox& r, const ProgramScreen& golden) {
  const ProgramScreen crop = ProgramScreen_Load(shot).Crop(r.left, r.top, r.right - r.left, r.bottom - r.top);
  return ProgramScreen_Differs(golden, crop) == 0;
}

// The first column of a marker flag's face in a row of the marker bar (-1 none).
int ProgramTb_Flag(const std::vector<std::string>& row, int from) {
  for (size_t x = static_cast<size_t>(from); x < row.size(); ++x)
    if (row[x] == "#DB8E57") return static_cast<int>(x);
  return -1;
}

// The project rendered by the window-less program, its length in seconds by soxi (0 when it failed).
double ProgramTb_RenderSeconds(const std::string& project, const std::string& wav) {
  if (std::system(("'" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + wav +
                   "' >/dev/null 2>&1")
                      .c_str()) != 0)
    return 0;
  return std::atof(ProgramTest_Run("soxi -D '" + wav + "' 2>/dev/null").c_str());
}

// The frame offsets of a WAV file's cue points, space-separated.
std::string ProgramTb_CueFrames(const std::string& wav) {
  std::string out = ProgramTest_Run(
      "python3 -c \"import struct,sys\nb=open(sys.argv[1],'rb').read()\ni=b.find(b'cue ')\n"
      "n=struct.unpack('<I',b[i+8:i+12])[0] if i>=0 else 0\n"
      "print(' '.join(str(struct.unpack('<I',b[i+32+24*k:i+36+24*k])[0]) for k in range(n)))\" '" + wav + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(ProgramTimeBars, RulerAndTempoFlagAlignASnappedClickAndAMarkerLandOnBarFiveAndATypedTempoRendersLonger) {
  if (std::string why = ProgramTb_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::system("xdotool mousemove 640 1010");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  ASSERT_NE(pid, 0);
  const auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string shot = dir.file("shot.png");
  std::vector<int> ticks;
  int left = -1;
  const bool painted = ProgramTest_WaitForShot(shot, [&] {
    if (ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty()) return false;
    left = ProgramTb_Left(ProgramTb_Row(shot, kProgramTbEventRow));
    ticks.clear();
    for (int x : ProgramTb_Ticks(ProgramTb_Row(shot, kProgramTbTickRow)))
      if (x > left + 2) ticks.push_back(x);
    return left > 0 && ticks.size() >= 4;
  });
  if (!painted) {
    stop();
    FAIL() << "no ruler ticks beside an event area (left " << left << ", " << ticks.size() << " ticks)";
  }
  // The marks stand one step apart from the left edge (bar 1) on: bars 3, 5, 7...
  const int step = ticks[0] - left;
  ASSERT_GT(step, 20);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i] - ticks[i - 1], step, 1) << "tick " << i;
  const int bar5 = ticks[1];
  // The first flag right of bar 7 (past the defaults' text): the 140-BPM change at bar 9.
  const std::vector<std::string> tempoRow = ProgramTb_Row(shot, kProgramTbTempoRow);
  int flag = -1;
  for (size_t x = static_cast<size_t>(ticks[2] + 2); x < tempoRow.size() && flag < 0; ++x)
    if (tempoRow[x] != "#D4D0C8") flag = static_cast<int>(x);
  EXPECT_EQ(flag, ticks[3]) << "the tempo flag stands on bar 9's mark";

  const bool snapping = ProgramTb_SnapOn(shot);
  std::system(("xdotool mousemove " + std::to_string(bar5 + 4) + " " + std::to_string(kProgramTbMarkerBarRow) +
               " sleep 0.2 click 1")
                  .c_str());
  std::vector<int> cursor;
  ProgramTest_WaitForShot(shot, [&] {
    cursor = ProgramTb_Black(ProgramTb_Row(shot, kProgramTbEventRow), left + 2);
    return !cursor.empty();
  });
  if (!snapping) {
    stop();
    FAIL() << "the magnet never showed checked";
  }
  EXPECT_EQ(cursor.size(), 1u) << "one cursor line in the event area";
  EXPECT_EQ(cursor.empty() ? -1 : cursor[0], bar5) << "the click 4 pixels right of bar 5 snapped to its downbeat";
  // The time display above the track list reads bar 5's downbeat (golden crop).
  const std::string golden = tarn_test::DataDir() + "/trackview/timebars_cursor_bar5.png";
  const char* update = std::getenv("TARN_UPDATE_GOLDEN");
  if (update && *update == '1') std::system(ProgramTb_CropCommand(shot, golden, kProgramTbTimeField).c_str());
  const ProgramScreen expected = ProgramScreen_LoadImage(golden, dir.file("time.ppm"));
  EXPECT_TRUE(ProgramTest_WaitForShot(shot, [&] { return ProgramTb_Matches(shot, kProgramTbTimeField, expected); }))
      << "the time display never read as " << golden;

  // Insert Marker from the marker bar's menu: a marker at the cursor, bar 5.
  const bool markerMenu = ProgramTb_ContextMenu(bar5 + 90, kProgramTbMarkerBarRow);
  std::system(("xdotool mousemove " + std::to_string(bar5 + 110) + " " + std::to_string(kProgramTbMarkerBarRow + 11) +
               " sleep 0.3 click 1")
                  .c_str());
  const bool marked = ProgramTest_WaitForShot(
      shot, [&] { return ProgramTb_Flag(ProgramTb_Row(shot, kProgramTbFlagRow), left) >= 0; });

  // The 140-BPM label typed over in place as 100: bars 9 to the end play slower.
  const std::string project = dir.file("demo/demo.trn");
  const double before = ProgramTb_RenderSeconds(project, dir.file("before.wav"));
  std::system(("xdotool mousemove " + std::to_string(flag + 30) + " " + std::to_string(kProgramTbTempoRow) +
               " sleep 0.2 click --repeat 2 --delay 80 1")
                  .c_str());
  // The editor's white face over the label: the keys go to it from then on.
  const bool editing = ProgramTest_WaitForShot(
      shot, [&] { return ProgramTb_White(ProgramTb_Row(shot, kProgramTbTempoRow), flag + 10, 60) >= 20; });
  std::system("xdotool key ctrl+a type 100");
  std::system("xdotool key Return");
  const bool saved = ProgramTest_SaveUntilWritten(project);
  const double after = ProgramTb_RenderSeconds(project, dir.file("after.wav"));
  // Ctrl+Z and Ctrl+S reach the frame in turn: the save holds the undone map.
  std::system("xdotool key ctrl+z");
  const bool savedAgain = ProgramTest_SaveUntilWritten(project);
  stop();
  ASSERT_TRUE(markerMenu) << "the marker bar showed no menu";
  ASSERT_TRUE(marked) << "Insert Marker showed no marker flag";
  ASSERT_TRUE(editing) << "a double click on the 140 showed no editor";
  ASSERT_TRUE(saved && savedAgain) << "Ctrl+S did not save";
  EXPECT_NEAR(before, 36.57, 0.01);
  EXPECT_NEAR(after, 44.80, 0.01);
  // Bar 5 at 120 BPM is 8 s in: 352,800 frames at 44.1 kHz.
  EXPECT_EQ(ProgramTb_CueFrames(dir.file("after.wav")), "352800") << "the saved marker as the render's one cue";
  EXPECT_NEAR(ProgramTb_RenderSeconds(project, dir.file("undone.wav")), before, 0.001);
}

}  // namespace

namespace {

// Waits (bounded) until a window titled `title` is shown, or with `shown`
// false until none is.
bool ProgramTb_WaitForWindow(const std::string& title, int seconds = 20, bool shown = true) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramTest_Run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty() != shown)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// Waits (bounded) until the window titled `title` has the keyboard focus.
bool ProgramTb_WaitForFocus(const std::string& title, int seconds = 20) {
  const auto trimmed = [](std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  };
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    const std::string window =
        trimmed(ProgramTest_Run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1"));
    if (!window.empty() && window == trimmed(ProgramTest_Run("xdotool getwindowfocus 2>/dev/null"))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// Waits (bounded) until one of the program's popup menus shows, or with
// `shown` false until none does.
bool ProgramTb_WaitForMenuShown(bool shown, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramTest_MenuShown() == shown) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// Gives the frame the keyboard, closes whatever menu is open, opens one of
// the frame's menus by its key and, once it shows, picks an item by its
// letter: a letter typed before the menu took the keyboard would reach the
// frame instead. False when a menu never closed or never opened.
bool ProgramTb_PickMenu(const std::string& menu, const std::string& item) {
  // Xvfb has no window manager: the frame is given the keyboard itself,
  // which otherwise may still rest where a closed window left it.
  std::string frame = ProgramTest_Run("xdotool search --onlyvisible --name '^demo\\.trn - ' 2>/dev/null | head -1");
  while (!frame.empty() && (frame.back() == '\n' || frame.back() == ' ')) frame.pop_back();
  if (!frame.empty()) std::system(("xdotool windowfocus --sync " + frame).c_str());
  std::system("xdotool key Escape");
  if (!ProgramTb_WaitForMenuShown(false, 10)) return false;
  std::system(("xdotool key " + menu).c_str());
  if (!ProgramTb_WaitForMenuShown(true, 10)) return false;
  std::system(("xdotool key " + item).c_str());
  return true;
}

// Picks a menu item until the dialog titled `title` shows (a key a loaded
// machine lost is given again), then waits until the dialog has the
// keyboard, so that what is typed next reaches its first field.
bool ProgramTb_MenuOpens(const std::string& menu, const std::string& item, const std::string& title) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (ProgramTb_PickMenu(menu, item) && ProgramTb_WaitForWindow(title, 8)) return ProgramTb_WaitForFocus(title);
  }
  return false;
}

// Insert > Time... with two measures at the start lengthens the saved song's
// render; Edit > Fit to Time... to one minute scales every tempo so
// that it renders 60 s; Ctrl+Z takes the fit back. One program start.
TEST(ProgramTimeBars, InsertTimeAndFitToTimeFromTheMenusChangeTheSavedRenderAndUndoTakesTheFitBack) {
  if (std::string why = ProgramTb_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::system("xdotool mousemove 640 1010");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  ASSERT_NE(pid, 0);
  const auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string shot = dir.file("shot.png");
  int left = -1;
  if (!ProgramTest_WaitForShot(shot, [&] {
        if (ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty()) return false;
        left = ProgramTb_Left(ProgramTb_Row(shot, kProgramTbEventRow));
        return left > 0;
      })) {
    stop();
    FAIL() << "the demo's track view never painted";
  }
  const std::string project = dir.file("demo/demo.trn");
  const double before = ProgramTb_RenderSeconds(project, dir.file("before.wav"));
  // Keys after a dialog closed go to the frame: the keyboard focus may be
  // nowhere for a moment on a loaded machine.
  std::string frame = ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null");
  frame = frame.substr(0, frame.find('\n'));

  // Two measures (4 s at 120 BPM) at the cursor, the song's start.
  const bool inserted = ProgramTb_MenuOpens("alt+i", "i", "Insert Time");
  std::system("xdotool key ctrl+a type 3.1.000");
  std::system("xdotool key Return");
  const bool insertClosed = ProgramTb_WaitForWindow("Insert Time", 30, false);
  const bool savedInsert = ProgramTest_SaveUntilWritten(project, frame);
  const double afterInsert = ProgramTb_RenderSeconds(project, dir.file("inserted.wav"));

  const bool fitted = ProgramTb_MenuOpens("alt+e", "f", "Fit to Time");
  std::system("xdotool key ctrl+a type 00:01:00.000");
  std::system("xdotool key Return");
  const bool fitClosed = ProgramTb_WaitForWindow("Fit to Time", 30, false);
  const bool savedFit = ProgramTest_SaveUntilWritten(project, frame);
  const double afterFit = ProgramTb_RenderSeconds(project, dir.file("fitted.wav"));

  // Ctrl+Z and Ctrl+S reach the frame in turn: the save holds the undone fit.
  std::system(("xdotool windowfocus " + frame + " sleep 0.3 key ctrl+z").c_str());
  const bool savedUndo = ProgramTest_SaveUntilWritten(project, frame);
  const double undone = ProgramTb_RenderSeconds(project, dir.file("undone.wav"));
  stop();
  ASSERT_TRUE(inserted) << "Insert > Time... opened no dialog that took the keyboard";
  ASSERT_TRUE(fitted) << "Edit > Fit to Time... opened no dialog that took the keyboard";
  ASSERT_TRUE(insertClosed && fitClosed) << "Return did not close a dialog";
  ASSERT_TRUE(savedInsert && savedFit && savedUndo) << "Ctrl+S did not save";
  EXPECT_NEAR(before, 36.57, 0.01);
  // The song's 20 measures become 22; the 140-BPM change stays at measure 9
  // (markers and tempo changes follow only with "Ripple Markers"): 8
  // measures at 120 and 14 at 140 BPM.
  EXPECT_NEAR(afterInsert, 40.0, 0.01);
  EXPECT_NEAR(afterFit, 60.0, 0.01);
  EXPECT_NEAR(undone, afterInsert, 0.001);
}

// The Time window's "Edit Cursor Position" typed as 5.1.000 moves the
// cursor to bar 5: a marker inserted from the marker bar's menu lands there,
// as the saved song's render's one cue (bar 5 at 120 BPM, 8 s in).
TEST(ProgramTimeBars, TheCursorTypedIntoTheTimeWindowTakesAMarkerToBarFive) {
  if (std::string why = ProgramTb_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::system("xdotool mousemove 640 1010");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  ASSERT_NE(pid, 0);
  const auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string shot = dir.file("shot.png");
  int left = -1;
  if (!ProgramTest_WaitForShot(shot, [&] {
        if (ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty()) return false;
        left = ProgramTb_Left(ProgramTb_Row(shot, kProgramTbEventRow));
        return left > 0;
      })) {
    stop();
    FAIL() << "the demo's track view never painted";
  }
  // View > Time Display docks the Time window under the track view: its
  // big digits cross a row the empty track view leaves grey. A frame just
  // painted may not take keys yet: asked again.
  const auto digits = [&] {
    size_t black = 0;
    for (const std::string& c : ProgramTb_Row(shot, kProgramTbTimeRow)) black += c == "#000000";
    return black > 40;
  };
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
    shown = ProgramTb_PickMenu("alt+v", "i") && ProgramTest_WaitForShot(shot, digits);
  }
  if (!shown) {
    stop();
    FAIL() << "View > Time Display showed no Time window";
  }
  const bool timeMenu = ProgramTb_ContextMenu(640, kProgramTbTimeRow);
  std::system("xdotool key e");
  // The editor's white face over the digits: the keys go to it from then on.
  const bool editing = ProgramTest_WaitForShot(
      shot, [&] { return ProgramTb_White(ProgramTb_Row(shot, kProgramTbTimeEditRow), 0, 4000) >= 100; });
  std::system("xdotool key ctrl+a type 5.1.000");
  std::system("xdotool key Return");
  // Insert Marker from the marker bar's menu: a marker at the cursor.
  const bool markerMenu = ProgramTb_ContextMenu(left + 300, kProgramTbMarkerBarRow);
  std::system(("xdotool mousemove " + std::to_string(left + 320) + " " + std::to_string(kProgramTbMarkerBarRow + 11) +
               " sleep 0.3 click 1")
                  .c_str());
  const bool marked = ProgramTest_WaitForShot(
      shot, [&] { return ProgramTb_Flag(ProgramTb_Row(shot, kProgramTbFlagRow), left) >= 0; });
  const std::string project = dir.file("demo/demo.trn");
  const bool saved = ProgramTest_SaveUntilWritten(project);
  stop();
  ASSERT_TRUE(timeMenu && markerMenu) << "a right click showed no menu";
  ASSERT_TRUE(editing) << "Edit Cursor Position showed no editor";
  ASSERT_TRUE(marked) << "Insert Marker showed no marker flag";
  ASSERT_TRUE(saved) << "Ctrl+S did not save";
  ASSERT_GT(ProgramTb_RenderSeconds(project, dir.file("marked.wav")), 0.0);
  EXPECT_EQ(ProgramTb_CueFrames(dir.file("marked.wav")), "352800") << "the marker stands at bar 5";
}

}  // namespace

namespace {

// A marker inserted at bar 5 from the Insert menu is dragged by its flag to bar 7 with snapping on: the saved song's render carries its cue
// at bar 7 (12 s, frame 529,200); Ctrl+Z puts the flag back on bar 5 and
// the next save's cue there (frame 352,800). Every step waits on what the
// screen or the file shows, never on a fixed time.
TEST(ProgramTimeBars, AMarkerDraggedByItsFlagToBarSevenMovesTheRendersCueAndUndoTakesItBack) {
  if (std::string why = ProgramTb_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::system("xdotool mousemove 640 1010");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  ASSERT_NE(pid, 0);
  const auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string shot = dir.file("shot.png");
  // A point of the Insert menu's first item.
  constexpr int kMenuItemX = 200, kMenuItemY = 31;
  std::vector<int> ticks;
  int left = -1;
  if (!ProgramTest_WaitForShot(shot, [&] {
        if (ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty()) return false;
        left = ProgramTb_Left(ProgramTb_Row(shot, kProgramTbEventRow));
        ticks.clear();
        for (int x : ProgramTb_Ticks(ProgramTb_Row(shot, kProgramTbTickRow)))
          if (x > left + 2) ticks.push_back(x);
        return left > 0 && ticks.size() >= 4;
      })) {
    stop();
    FAIL() << "no ruler ticks beside an event area";
  }
  const int bar5 = ticks[1], bar7 = ticks[2];
  // Snapping on, then a click just right of bar 5 puts the cursor on it.
  const bool snapping = ProgramTb_SnapOn(shot);
  std::system(("xdotool mousemove " + std::to_string(bar5 + 4) + " " + std::to_string(kProgramTbMarkerBarRow) +
               " sleep 0.2 click 1")
                  .c_str());
  const bool cursorSet = ProgramTest_WaitForShot(shot, [&] {
    const std::vector<int> cursor = ProgramTb_Black(ProgramTb_Row(shot, kProgramTbEventRow), left + 2);
    return cursor.size() == 1 && cursor[0] == bar5;
  });
  // Insert > Marker: once the menu shows its first item highlighted, its mnemonic.
  std::system("xdotool key alt+i");
  const bool menuShown =
      ProgramTest_WaitForShot(shot, [&] { return ProgramTb_Row(shot, kMenuItemY).at(kMenuItemX) == "#0A246A"; });
  std::system("xdotool key m");
  int flag = -1;
  const bool inserted = ProgramTest_WaitForShot(shot, [&] {
    flag = ProgramTb_Flag(ProgramTb_Row(shot, kProgramTbFlagRow), left);
    return flag >= 0;
  });
  EXPECT_NEAR(flag, bar5 + 1, 1) << "the new marker's flag on bar 5";

  // The flag dragged to bar 7: the grid snaps it onto the downbeat.
  const std::string y = std::to_string(kProgramTbFlagRow);
  std::system(("xdotool mousemove " + std::to_string(flag + 2) + " " + y + " mousedown 1 mousemove " +
               std::to_string(flag + 20) + " " + y + " mousemove " + std::to_string(bar7 + 3) + " " + y + " mouseup 1")
                  .c_str());
  const bool moved = ProgramTest_WaitForShot(shot, [&] {
    flag = ProgramTb_Flag(ProgramTb_Row(shot, kProgramTbFlagRow), left);
    return flag > bar5 + 4;
  });
  EXPECT_NEAR(flag, bar7 + 1, 1) << "the flag on bar 7";
  const std::string project = dir.file("demo/demo.trn");
  const bool saved = ProgramTest_SaveUntilWritten(project);
  const double seconds = ProgramTb_RenderSeconds(project, dir.file("moved.wav"));

  std::system("xdotool key ctrl+z");
  const bool undone = ProgramTest_WaitForShot(shot, [&] {
    flag = ProgramTb_Flag(ProgramTb_Row(shot, kProgramTbFlagRow), left);
    return flag >= 0 && flag < bar5 + 4;
  });
  const bool savedAgain = ProgramTest_SaveUntilWritten(project);
  ProgramTb_RenderSeconds(project, dir.file("undone.wav"));
  stop();
  ASSERT_TRUE(snapping) << "the magnet never showed checked";
  ASSERT_TRUE(cursorSet) << "the snapped click did not put the cursor on bar 5";
  ASSERT_TRUE(menuShown) << "Alt+I opened no Insert menu";
  ASSERT_TRUE(inserted) << "Insert > Marker showed no marker flag";
  ASSERT_TRUE(moved) << "the flag did not follow the drag";
  ASSERT_TRUE(saved && savedAgain) << "Ctrl+S did not save";
  EXPECT_NEAR(seconds, 36.57, 0.01) << "a marker changes no audio";
  // Bar 7 at 120 BPM is 12 s in.
  EXPECT_EQ(ProgramTb_CueFrames(dir.file("moved.wav")), "529200");
  EXPECT_TRUE(undone) << "Ctrl+Z did not put the flag back";
  EXPECT_EQ(ProgramTb_CueFrames(dir.file("undone.wav")), "352800");
}

// The tempo bar's menu on the 140-BPM flag: with the cursor on bar 5 (a
// snapped click), "Adjust Tempo to Match Cursor to Marker" sets the tempo
// before bar 9 so that bar 9 falls 8 s in (240 BPM): the saved song renders
// 8 s shorter, and Ctrl+Z takes it back.
TEST(ProgramTimeBars, MatchingTheTempoFromTheTempoBarsMenuShortensTheRenderAndUndoRestoresIt) {
  if (std::string why = ProgramTb_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::system("xdotool mousemove 640 1010");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  ASSERT_NE(pid, 0);
  const auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string shot = dir.file("shot.png");
  std::vector<int> ticks;
  int left = -1;
  const bool painted = ProgramTest_WaitForShot(shot, [&] {
    if (ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty()) return false;
    left = ProgramTb_Left(ProgramTb_Row(shot, kProgramTbEventRow));
    ticks.clear();
    for (int x : ProgramTb_Ticks(ProgramTb_Row(shot, kProgramTbTickRow)))
      if (x > left + 2) ticks.push_back(x);
    return left > 0 && ticks.size() >= 4;
  });
  if (!painted) {
    stop();
    FAIL() << "no ruler ticks beside an event area";
  }
  const int bar5 = ticks[1], bar9 = ticks[3];
  const bool snapping = ProgramTb_SnapOn(shot);
  std::system(("xdotool mousemove " + std::to_string(bar5 + 4) + " " + std::to_string(kProgramTbMarkerBarRow) +
               " sleep 0.2 click 1")
                  .c_str());
  std::vector<int> cursor;
  const bool cursorSet = ProgramTest_WaitForShot(shot, [&] {
    cursor = ProgramTb_Black(ProgramTb_Row(shot, kProgramTbEventRow), left + 2);
    return cursor.size() == 1 && cursor[0] == bar5;
  });
  const std::string project = dir.file("demo/demo.trn");
  const double before = ProgramTb_RenderSeconds(project, dir.file("before.wav"));
  // The flag's menu; M is the match item's key once the insertions are gone.
  // The match eases in over 600 ms; a loaded machine may open the menu or
  // finish the easing late, so the render is looked at until it shows the
  // match, and the gesture is given again (matching twice gives the same
  // tempo) when it never does.
  bool saved = false;
  double after = before;
  auto matched = [&] { return std::abs(after - (before - 8.0)) <= 0.01; };
  for (int attempt = 0; attempt < 3 && !matched(); ++attempt) {
    if (!ProgramTb_ContextMenu(bar9 + 2, kProgramTbTempoRow)) continue;
    std::system("xdotool key m");
    for (int look = 0; look < 4 && !matched(); ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      if (!ProgramTest_SaveUntilWritten(project)) continue;
      saved = true;
      after = ProgramTb_RenderSeconds(project, dir.file("after.wav"));
    }
  }
  // Ctrl+Z and Ctrl+S reach the frame in turn: the save holds the undone match.
  std::system("xdotool key ctrl+z");
  const bool savedAgain = ProgramTest_SaveUntilWritten(project);
  const double undone = ProgramTb_RenderSeconds(project, dir.file("undone.wav"));
  stop();
  ASSERT_TRUE(snapping) << "the magnet never showed checked";
  ASSERT_TRUE(cursorSet) << "the snapped click did not put the cursor on bar 5";
  ASSERT_TRUE(saved && savedAgain) << "Ctrl+S did not save";
  EXPECT_NEAR(before, 36.57, 0.01);
  EXPECT_NEAR(after, before - 8.0, 0.01) << "bars 1 to 8 now last 8 s instead of 16 s";
  EXPECT_NEAR(undone, before, 0.001);
}

}  // namespace
