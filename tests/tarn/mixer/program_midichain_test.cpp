// MIDI plug-ins chosen for a MIDI track in the program on a real X display:
// two of the MIDI plug-in kit's plug-ins registered as editors, a MIDI file
// added to a copy of the demo, its track selected and View > Track
// Properties docked; "MIDI Editors..." opens the chain dialog, the first
// editor is added and OK connects it: its page becomes the window's tab and
// shows, and the saved project keeps the plug-in with the track.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "tests/fixtures/midikit/midikit_api.h"
#include "tests/tarn/shell/program_notes.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_MIDICHAIN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_MIDICHAIN_SANITIZED 1
#endif
#endif

namespace {

// The added MIDI track's number box (the demo's fourth row), the View menu,
// the docked window's "MIDI Editors..." button, where its tab control's
// first tab shows a title and where the page shows the plug-in's name.
constexpr int kPmcTrackX = 31, kPmcTrackY = 255;
constexpr int kPmcViewMenuX = 81, kPmcViewMenuY = 9;
constexpr int kPmcEditorsX = 1019, kPmcEditorsY = 607;
constexpr const char* kPmcTabStrip = "200x18+22+624";
constexpr const char* kPmcPageText = "200x16+20+646";

std::string ProgMc_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_MIDICHAIN_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
    return "xdotool or ImageMagick is not installed";
  return {};
}

std::string ProgMc_WaitWindow(const std::string& pattern, int seconds = 60) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null | head -1");
    if (!id.empty()) return id.substr(0, id.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

bool ProgMc_Geometry(const std::string& id, int* x, int* y, int* w, int* h) {
  const std::string geo = ProgramTest_Run("xdotool getwindowgeometry " + id + " 2>/dev/null");
  const size_t at = geo.find("Position: "), size = geo.find("Geometry: ");
  return at != std::string::npos && size != std::string::npos &&
         std::sscanf(geo.c_str() + at, "Position: %d,%d", x, y) == 2 &&
         std::sscanf(geo.c_str() + size, "Geometry: %dx%d", w, h) == 2;
}

// Pixels of the region "WxH+X+Y" darker than mid grey: text and edges
// drawn there. ImageMagick's grey (the Rec. 709 luma of the pixel on its
// 16-bit scale) at most half of white; -1 when there is no shot.
long ProgMc_DarkPixels(const std::string& shot, const std::string& region) {
  const ProgramScreen screen = ProgramScreen_Load(shot);
  int w = 0, h = 0, x = 0, y = 0;
  if (!screen.ok() || std::sscanf(region.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y) != 4) return -1;
  if (w <= 0 || h <= 0) return 0;
  return screen.CountWhere(
      [](uint32_t c) { return ProgramScreen_Grey16(c) <= 32767; },
      x, y, w, h);
}

// The kit's plug-in of `kind` registered as a MIDI editor in the program's
// registry folder.
bool ProgMc_Register(const std::string& registry, int kind, const std::string& name, const std::string& file) {
  const GUID id = MidiKit_Clsid(kind);
  char clsid[64];
  std::snprintf(clsid, sizeof clsid, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2,
                id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                id.Data4[7]);
  const std::string dll = tarn_test::BuildDir() + "/tests/fixtures/midikit/midikit_" + file + ".dll";
  return std::system(("'" + tarn_test::BuildDir() + "/tests/fixtures/regwriter/regwriter' '" + registry +
                      "' midiplugin '" + clsid + "' '" + name + "' \"$(realpath '" + dll + "')\" 0x12")
                         .c_str()) == 0;
}

bool ProgMc_Save(const std::string& frame, const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::system(("xdotool windowfocus " + frame + " sleep 0.3 key ctrl+s").c_str());
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return ProgramTest_ModifiedAt(project) != before;
}

bool ProgMc_Holds(const std::string& path, const std::u16string& text) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string wide;
  for (char16_t c : text) {
    wide.push_back(static_cast<char>(c & 0xFF));
    wide.push_back(static_cast<char>(c >> 8));
  }
  return bytes.find(wide) != std::string::npos;
}

TEST(ProgramMidiChain, AnEditorChosenForAMidiTrackShowsItsPageAndIsSavedWithTheTrack) {
  if (std::string why = ProgMc_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_TRUE(ProgMc_Register(dir.file("registry"), MIDIKIT_TRANSPOSE, "Kit Transpose", "transpose"));
  ASSERT_TRUE(ProgMc_Register(dir.file("registry"), MIDIKIT_VELOCITY, "Kit Velocity", "velocity"));
  ProgramTest_WriteNotes(dir.file("notes.mid"));
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_FALSE(ProgMc_Holds(project, u"Kit Transpose"));
  std::system("xdotool mousemove 640 1010");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project, dir.file("notes.mid")});
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string frame = ProgMc_WaitWindow("^demo\\.trn");
  if (frame.empty()) {
    stop();
    FAIL() << "the frame did not open the demo";
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // The MIDI track's header selects it; View > Track Properties docks the
  // window in its MIDI mode, with no page yet.
  std::system(("xdotool mousemove " + std::to_string(kPmcTrackX) + " " + std::to_string(kPmcTrackY) +
               " sleep 0.3 click 1 sleep 0.5 mousemove " + std::to_string(kPmcViewMenuX) + " " +
               std::to_string(kPmcViewMenuY) + " sleep 0.3 click 1 sleep 0.6 key p sleep 0.8 mousemove 640 1010")
                  .c_str());
  const std::string shot = dir.file("shot.png");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ProgramTest_Shot(shot);
  const long tabsBefore = ProgMc_DarkPixels(shot, kPmcTabStrip);
  const long pageBefore = ProgMc_DarkPixels(shot, kPmcPageText);
  // "MIDI Editors..." opens the chain dialog for the track.
  std::system(("xdotool mousemove " + std::to_string(kPmcEditorsX) + " " + std::to_string(kPmcEditorsY) +
               " sleep 0.3 click 1")
                  .c_str());
  const std::string dialog = ProgMc_WaitWindow("^VIZ MIDI Editor Plug-In Chooser - notes");
  int dx = 0, dy = 0, dw = 0, dh = 0;
  if (dialog.empty() || !ProgMc_Geometry(dialog, &dx, &dy, &dw, &dh)) {
    stop();
    FAIL() << "\"MIDI Editors...\" opened no chain dialog for the MIDI track";
  }
  std::system(("xdotool windowraise " + dialog + " windowfocus " + dialog).c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The dialog is 330 x 160 units below its caption: its first available
  // row, double-clicked, is added; then OK.
  const int caption = dh - 160 * dw / 330;
  auto at = [&](int ux, int uy) {
    return std::to_string(dx + ux * dw / 330) + " " + std::to_string(dy + caption + uy * dw / 330);
  };
  std::system(("xdotool mousemove " + at(40, 23) + " sleep 0.2 click --repeat 2 --delay 80 1").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::system(("xdotool mousemove " + at(244, 146) + " sleep 0.2 click 1").c_str());
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ProgramTest_Run("xdotool search --name '^VIZ MIDI Editor' 2>/dev/null").empty() &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The plug-in's page is the window's tab now, and shows.
  long tabsAfter = 0, pageAfter = 0;
  const bool tab = ProgramTest_WaitForShot(shot, [&] {
    tabsAfter = ProgMc_DarkPixels(shot, kPmcTabStrip);
    pageAfter = ProgMc_DarkPixels(shot, kPmcPageText);
    return tabsAfter > tabsBefore + 20 && pageAfter > pageBefore + 20;
  });
  if (!tab) {
    stop();
    FAIL() << "no page tab in " << kPmcTabStrip << " (" << tabsBefore << " dark pixels, then " << tabsAfter
           << ") or no page in " << kPmcPageText << " (" << pageBefore << ", then " << pageAfter << ")";
  }
  if (!ProgMc_Save(frame, project)) {
    stop();
    FAIL() << "Ctrl+S did not save";
  }
  EXPECT_TRUE(ProgMc_Holds(project, u"Kit Transpose")) << "the saved project does not keep the plug-in";
  EXPECT_FALSE(ProgMc_Holds(project, u"Kit Velocity"));
  // Ctrl+Z takes the plug-in off the track: its page goes, and the project
  // saved again has no plug-in.
  std::system(("xdotool windowfocus " + frame + " sleep 0.3 key ctrl+z sleep 0.5 mousemove 640 1010").c_str());
  const bool gone = ProgramTest_WaitForShot(shot, [&] {
    return ProgMc_DarkPixels(shot, kPmcTabStrip) <= tabsBefore && ProgMc_DarkPixels(shot, kPmcPageText) <= pageBefore;
  });
  const bool savedAgain = ProgMc_Save(frame, project);
  stop();
  EXPECT_TRUE(gone) << "the page stayed after Ctrl+Z";
  ASSERT_TRUE(savedAgain) << "the second Ctrl+S did not save";
  EXPECT_FALSE(ProgMc_Holds(project, u"Kit Transpose")) << "Ctrl+Z left the plug-in on the track";
}

}  // namespace
