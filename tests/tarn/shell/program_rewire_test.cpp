// The program on the display with the ReWire mixer host among its MIDI
// drivers: a plain start loads the plug-in but leaves the ReWire mixer role
// free, so another program can still take it; a musician inserts the
// stand-in device from the soft-synth chooser's ReWire page and launches its
// program from the synth's page; another mixer refuses the program the role
// until it exits and the driver page's Refresh takes it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "program_notes.h"
#include "program_screen.h"
#include "program_start.h"
#include "platform/files/filemapping.h"
#include "platform/files/pathmap.h"
#include "platform/registry/registry_store.h"
#include "platform/unicode.h"
#include "softsynths/rewire/rwsettings.h"
#include "support/pitch.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/core/startup/kernelstate.h"
#include "support/test_env.h"
#include "tests/platform/rewire/rwpeer_process.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_REWIRE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_REWIRE_SANITIZED 1
#endif
#endif

namespace {

// The darkest level of a rectangle of `shot`, 0 black to 1 white: over the
// channels, or (`grey`) of the pixels' grey (Rec. 709 luma of the stored
// values); 1 when the rectangle holds no pixel.
double ProgramRewire_Darkest(const ProgramScreen& shot, int x, int y, int w, int h, bool grey) {
  const ProgramScreen part = shot.Crop(x, y, w, h);
  double darkest = 1.0;
  for (int row = 0; row < part.height; ++row)
    for (int col = 0; col < part.width; ++col) {
      const uint32_t c = part.At(col, row);
      const double r = (c >> 16 & 0xFF) / 255.0, g = (c >> 8 & 0xFF) / 255.0, b = (c & 0xFF) / 255.0;
      darkest = std::min(darkest, grey ? ProgramScreen_Grey(c) : std::min({r, g, b}));
    }
  return darkest;
}

bool ProgramRewire_Loaded(pid_t pid, const std::string& module) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(module) != std::string::npos) return true;
  return false;
}

// Waits, at most a minute, for the program to have loaded `module` and to
// show a window.
bool ProgramRewire_WaitStarted(pid_t pid, const std::string& module) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramRewire_Loaded(pid, module) &&
        !ProgramTest_Run("xdotool search --pid " + std::to_string(pid) + " 2>/dev/null").empty())
      return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(ProgramReWire, APlainStartLeavesTheMixerRoleToOthers) {
#ifdef PROGRAM_REWIRE_SANITIZED
  // A sanitized program may need most of the minute this waits just to show
  // its first window on a loaded machine; the plain build's program suites
  // run it.
  GTEST_SKIP() << "sanitized build";
#endif
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  setenv("TARN_REWIRE_SCOPE", ("pr" + std::to_string(getpid())).c_str(), 1);
  tarn_test::TempDir dir;
  const pid_t pid = ProgramTest_Start(dir);
  ASSERT_NE(pid, 0);
  const bool started = ProgramRewire_WaitStarted(pid, "kvrewiresynth");
  // Another program asks to be the mixer: nobody is, and it becomes it.
  RwPeerProcess other({"mixer"});
  // Asked only of a peer that started: writing to one that did not would end
  // this test process and leave the program running.
  const bool ready = other.ReadLine() == "ready";
  std::string answer;
  if (ready) {
    other.Say("open");
    answer = other.ReadLine();
  }
  int status = 0;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ASSERT_TRUE(started) << "the program did not load the ReWire plug-in and show a window within a minute";
  ASSERT_TRUE(ready) << "the ReWire peer program did not start";
  EXPECT_EQ(answer, "1 0");
}

// A child of `parent` whose command line holds `name`; 0 when none.
pid_t ProgramRewire_Child(pid_t parent, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = tarn_test::ReadFile(entry.path().string() + "/stat");
    const size_t at = stat.rfind(')');
    if (at == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + at + 1, " %c %d", &state, &ppid) != 2 || ppid != parent) continue;
    if (tarn_test::ReadFile(entry.path().string() + "/cmdline").find(name) != std::string::npos)
      return static_cast<pid_t>(std::stoi(id));
  }
  return 0;
}

// The widest visible window of the program whose name matches, other than
// `except` (a sheet and its pages may share a name, and the search may also
// give the frame); empty when none.
std::string ProgramRewire_Window(pid_t pid, const std::string& name, const std::string& except = {}) {
  const std::string out = ProgramTest_Run("xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '" +
                                          name + "' 2>/dev/null");
  std::string best;
  int widest = -1;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string id = out.substr(at, end - at);
    at = end + 1;
    if (id.empty() || id == except) continue;
    const std::string shape = ProgramTest_Run("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
    const size_t w = shape.find("WIDTH=");
    const int width = w == std::string::npos ? 0 : std::atoi(shape.c_str() + w + 6);
    if (width > widest) {
      widest = width;
      best = id;
    }
  }
  return best;
}

template <class Done>
bool ProgramRewire_WaitFor(int seconds, Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return done();
}

// The program started on the display with the stand-in registered and the
// MIDI file of three notes open, its frame, and the device program once
// launched; everything is killed when it goes.
struct ProgramRewire_Session {
  tarn_test::TempDir dir;
  pid_t pid = 0;
  pid_t device = 0;
  std::string frame;
  ~ProgramRewire_Session() {
    if (pid > 0) {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    if (device > 0) kill(device, SIGKILL);
  }
};

// Registers the stand-in and starts the program on the notes, with
// `environment` set for it alone; empty when all went well, else why not.
std::string ProgramRewire_Start(ProgramRewire_Session* s, const std::vector<std::pair<std::string, std::string>>& environment,
                                const std::string& device = tarn_test::BuildDir() + "/tests/fixtures/rewire/rwstandin.dll") {
  setenv("TARN_REWIRE_SCOPE", ("ps" + std::to_string(getpid())).c_str(), 1);
  const std::string module = Plat_ToAnsi(Plat_LinuxToWinPath(device));
  if (std::system(("TARN_REGISTRY_DIR='" + s->dir.file("registry") + "' '" + tarn_test::BuildDir() +
                   "/tests/fixtures/rewire/rwpeer' '" + tarn_test::BinDir() + "/ReWire.dll' register '" + module +
                   "' >/dev/null")
                      .c_str()) != 0)
    return "the device could not be registered";
  ProgramTest_WriteNotes(s->dir.file("notes.mid"));
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  s->pid = ProgramTest_Start(s->dir, {s->dir.file("notes.mid")});
  for (const auto& [name, value] : environment) unsetenv(name.c_str());
  if (s->pid <= 0) return "the program did not start";
  if (!ProgramRewire_WaitFor(120, [&] { return !(s->frame = ProgramRewire_Window(s->pid, "Halvern TARN")).empty(); }))
    return "no frame";
  return {};
}

// The musician's way to a ReWire device: Insert > Soft Synth opens the
// chooser as a sheet whose ReWire page lists the device's outputs (the
// plug-in becomes the mixer when asked for them); the first, chosen with OK,
// becomes the project's synth and its page shows in the docked window, whose
// launch button starts the device program in a second process. Empty when
// all went well, else why not.
std::string ProgramRewire_Insert(ProgramRewire_Session* s) {
  // Alt+8 docks the soft-synth window; then Insert > Soft Synth, pressed
  // until the chooser shows (a busy program may take the first press as
  // entering the menu bar).
  ProgramTest_Run("xdotool windowfocus --sync " + s->frame + " key alt+8 2>/dev/null");
  std::string chooser;
  ProgramRewire_WaitFor(60, [&] {
    ProgramTest_Run("xdotool windowfocus --sync " + s->frame + " key --delay 80 alt+i s 2>/dev/null");
    if (ProgramRewire_WaitFor(3, [&] { return !(chooser = ProgramRewire_Window(s->pid, "^Soft Synth Chooser$", s->frame)).empty(); }))
      return true;
    ProgramTest_Run("xdotool key Escape Escape");
    return false;
  });
  if (chooser.empty()) return "Insert > Soft Synth showed no chooser";
  // The sheet's second tab, its first row, OK: each click waits until the
  // chooser shows the one before took (the page's first row, then its
  // selection), and is given again when a busy program missed it.
  const std::string at = "xdotool mousemove --sync --window " + chooser + " ";
  // The row's pixels as bytes, then its darkest level after a comma.
  auto firstRow = [&] {
    const ProgramScreen shot = ProgramScreen_GrabWindow(chooser);
    const ProgramScreen row = shot.Crop(20, 101, 200, 10);
    if (!row.ok()) return std::string();
    return std::string(row.rgb.begin(), row.rgb.end()) + "," +
           std::to_string(ProgramRewire_Darkest(row, 0, 0, 0, 0, false));
  };
  auto inked = [](const std::string& row) {
    const size_t comma = row.rfind(',');
    return comma != std::string::npos && std::atof(row.c_str() + comma + 1) < 0.5;
  };
  const std::string blank = firstRow();
  std::string listed;
  if (!ProgramRewire_WaitFor(60, [&] {
        ProgramTest_Run(at + "129 44 click 1 2>/dev/null");
        return ProgramRewire_WaitFor(5, [&] { return (listed = firstRow()) != blank && inked(listed); });
      }))
    return "the chooser's ReWire page showed no device";
  if (!ProgramRewire_WaitFor(60, [&] {
        ProgramTest_Run(at + "59 106 click 1 2>/dev/null");
        return ProgramRewire_WaitFor(5, [&] {
          const std::string row = firstRow();
          return !row.empty() && row != listed;
        });
      }))
    return "the device's row was not selected";
  if (!ProgramRewire_WaitFor(60, [&] {
        ProgramTest_Run(at + "345 299 click 1 2>/dev/null");
        return ProgramRewire_WaitFor(10, [&] { return ProgramRewire_Window(s->pid, "^Soft Synth Chooser$", s->frame).empty(); });
      }))
    return "the chooser did not close with OK";
  return {};
}

std::string ProgramRewire_InsertAndLaunch(ProgramRewire_Session* s) {
  if (std::string why = ProgramRewire_Insert(s); !why.empty()) return why;
  // The synth's page: its toolbar's first button launches the device
  // program, a child of the program.
  const bool launched = ProgramRewire_WaitFor(60, [&] {
    ProgramTest_Run("xdotool mousemove --sync 43 643 click 1 mousemove 0 0 2>/dev/null");
    return ProgramRewire_WaitFor(5, [&] { return (s->device = ProgramRewire_Child(s->pid, "rwstandinapp")) > 0; });
  });
  if (!launched) return "no device program started from the chosen synth's page";
  return {};
}

// Options > Preferences..., pressed until the sheet shows; empty when it
// never did.
std::string ProgramRewire_OpenPrefs(ProgramRewire_Session* s) {
  std::string sheet;
  ProgramRewire_WaitFor(90, [&] {
    ProgramTest_Run("xdotool windowfocus --sync " + s->frame + " key --delay 80 alt+o p 2>/dev/null");
    if (ProgramRewire_WaitFor(5, [&] { return !(sheet = ProgramRewire_Window(s->pid, "^Preferences$", s->frame)).empty(); }))
      return true;
    ProgramTest_Run("xdotool key Escape Escape");
    return false;
  });
  return sheet;
}

// The ReWire Devices page of the sheet: its device row's name and check
// box as pixels. `named` when the Name cell holds dark text; `checked` when
// the box holds a black mark.
struct ProgramRewire_Row {
  bool shot = false, named = false, checked = false;
};

ProgramRewire_Row ProgramRewire_DeviceRowOf(const ProgramScreen& shot) {
  ProgramRewire_Row row;
  if (!shot.ok()) return row;
  row.shot = true;
  row.named = ProgramRewire_Darkest(shot, 54, 139, 100, 12, true) < 0.2;
  row.checked = ProgramRewire_Darkest(shot, 28, 141, 8, 8, true) < 0.2;
  return row;
}

ProgramRewire_Row ProgramRewire_DeviceRow(const std::string& sheet) {
  return ProgramRewire_DeviceRowOf(ProgramScreen_GrabWindow(sheet));
}

// Opens the sheet on its ReWire Devices page and waits for the device row
// to show with its box as `checked`; empty when all went well, else why not.
std::string ProgramRewire_DriverPage(ProgramRewire_Session* s, bool checked, std::string* sheet) {
  *sheet = ProgramRewire_OpenPrefs(s);
  if (sheet->empty()) return "Options > Preferences... showed no sheet";
  ProgramRewire_Row row;
  const bool shown = ProgramRewire_WaitFor(60, [&] {
    ProgramTest_Run("xdotool mousemove --sync --window " + *sheet + " 349 44 click 1 mousemove 0 0 2>/dev/null");
    return ProgramRewire_WaitFor(5, [&] {
      row = ProgramRewire_DeviceRow(*sheet);
      return row.named && row.checked == checked;
    });
  });
  if (!shown)
    return std::string("the ReWire Devices page showed ") + (row.named ? "the device's box " : "no device row ") +
           (row.checked ? "checked" : "clear");
  return {};
}

// The box is clicked until it shows `checked`; then OK closes the sheet.
std::string ProgramRewire_SetBoxAndClose(ProgramRewire_Session* s, const std::string& sheet, bool checked) {
  ProgramRewire_Row row;
  const bool set = ProgramRewire_WaitFor(60, [&] {
    ProgramTest_Run("xdotool mousemove --sync --window " + sheet + " 31 144 click 1 mousemove 0 0 2>/dev/null");
    return ProgramRewire_WaitFor(5, [&] {
      row = ProgramRewire_DeviceRow(sheet);
      return row.named && row.checked == checked;
    });
  });
  if (!set) return std::string("the device's box did not turn ") + (checked ? "checked" : "clear");
  const bool closed = ProgramRewire_WaitFor(60, [&] {
    ProgramTest_Run("xdotool mousemove --sync --window " + sheet + " 263 403 click 1 mousemove 0 0 2>/dev/null");
    return ProgramRewire_WaitFor(5, [&] { return ProgramRewire_Window(s->pid, "^Preferences$", s->frame).empty(); });
  });
  return closed ? std::string() : "the sheet did not close with OK";
}

TEST(ProgramReWire, AMusicianInsertsTheStandInFromTheChooserAndLaunchesItsProgram) {
#ifdef PROGRAM_REWIRE_SANITIZED
  // The sheet's clicks are paced for a program at its own speed; the plain
  // build's program suites run it.
  GTEST_SKIP() << "sanitized build";
#endif
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  ProgramRewire_Session s;
  std::string why = ProgramRewire_Start(&s, {});
  ASSERT_TRUE(why.empty()) << why;
  why = ProgramRewire_InsertAndLaunch(&s);
  EXPECT_TRUE(why.empty()) << why;
}

// The driver page of Preferences (ReWire Devices) lists the stand-in with
// its box checked, as a device is the first time it is seen; cleared, the
// device stays off when the sheet opens again; checked again, the chooser
// offers it and its program launches.
TEST(ProgramReWire, AMusicianTurnsTheStandInOffAndOnOnTheDriverPageThenLaunchesIt) {
#ifdef PROGRAM_REWIRE_SANITIZED
  GTEST_SKIP() << "sanitized build";
#endif
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  ProgramRewire_Session s;
  std::string why = ProgramRewire_Start(&s, {});
  ASSERT_TRUE(why.empty()) << why;
  std::string sheet;
  why = ProgramRewire_DriverPage(&s, true, &sheet);
  ASSERT_TRUE(why.empty()) << "first look: " << why;
  why = ProgramRewire_SetBoxAndClose(&s, sheet, false);
  ASSERT_TRUE(why.empty()) << why;
  why = ProgramRewire_DriverPage(&s, false, &sheet);
  ASSERT_TRUE(why.empty()) << "after clearing: " << why;
  why = ProgramRewire_SetBoxAndClose(&s, sheet, true);
  ASSERT_TRUE(why.empty()) << why;
  why = ProgramRewire_InsertAndLaunch(&s);
  EXPECT_TRUE(why.empty()) << why;
}

// The driver page's state as pixels of the sheet: `refused` when the
// status text runs to a second line (the refusal; the mixer's own text is
// one line), `refreshable` when the Refresh button's label is dark (enabled).
struct ProgramRewire_State {
  bool shot = false, refused = false, refreshable = false;
  ProgramRewire_Row row;
};

ProgramRewire_State ProgramRewire_PageState(const std::string& sheet) {
  ProgramRewire_State state;
  const ProgramScreen shot = ProgramScreen_GrabWindow(sheet);
  state.row = ProgramRewire_DeviceRowOf(shot);
  if (!state.row.shot) return state;
  state.shot = true;
  state.refused = ProgramRewire_Darkest(shot, 22, 83, 150, 8, true) < 0.2;
  state.refreshable = ProgramRewire_Darkest(shot, 398, 346, 40, 10, true) < 0.2;
  return state;
}

// The program's message box titled `title`: its window, waited for at most a
// minute; empty when none showed.
std::string ProgramRewire_Box(pid_t pid, const std::string& title) {
  std::string box;
  ProgramRewire_WaitFor(60, [&] {
    box = ProgramTest_Run("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" + title +
                          "$' 2>/dev/null | head -n 1");
    while (!box.empty() && box.back() == '\n') box.pop_back();
    return !box.empty();
  });
  return box;
}

// Answers the box by its first button (OK or Yes), which stands left of the
// middle of the bottom row, clicked until the box has gone.
bool ProgramRewire_AnswerFirst(pid_t pid, const std::string& title, const std::string& box) {
  const std::string shape = ProgramTest_Run("xdotool getwindowgeometry --shell " + box + " 2>/dev/null");
  const size_t w = shape.find("WIDTH="), h = shape.find("HEIGHT=");
  if (w == std::string::npos || h == std::string::npos) return false;
  const int x = std::atoi(shape.c_str() + w + 6) / 2 - 40, y = std::atoi(shape.c_str() + h + 7) - 27;
  return ProgramRewire_WaitFor(60, [&] {
    ProgramTest_Run("xdotool mousemove --sync --window " + box + " " + std::to_string(x) + " " + std::to_string(y) +
                    " click 1 mousemove 0 0 2>/dev/null");
    return ProgramRewire_WaitFor(5, [&] {
      return ProgramTest_Run("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" + title +
                             "$' 2>/dev/null")
          .find(box) == std::string::npos;
    });
  });
}

// The refusal and the way out: another program holds the mixer role when
// the musician opens the driver page, which says so with no device listed
// and Refresh enabled; once that program has gone, Refresh, answered with
// OK, makes this program the mixer: the stand-in's row shows, checked, and
// Refresh is disabled. The other program, started again, is refused.
TEST(ProgramReWire, AnotherMixerRefusesTheRoleUntilItExitsAndRefreshTakesIt) {
#ifdef PROGRAM_REWIRE_SANITIZED
  GTEST_SKIP() << "sanitized build";
#endif
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  // The program's scope, so that the other mixer meets it.
  setenv("TARN_REWIRE_SCOPE", ("ps" + std::to_string(getpid())).c_str(), 1);
  RwPeerProcess other({"mixer"});
  ASSERT_EQ(other.ReadLine(), "ready") << "the ReWire peer program did not start";
  other.Say("open");
  ASSERT_EQ(other.ReadLine(), "1 0");
  ProgramRewire_Session s;
  std::string why = ProgramRewire_Start(&s, {});
  ASSERT_TRUE(why.empty()) << why;
  const std::string sheet = ProgramRewire_OpenPrefs(&s);
  ASSERT_FALSE(sheet.empty()) << "Options > Preferences... showed no sheet";
  ProgramRewire_State state;
  const bool refused = ProgramRewire_WaitFor(60, [&] {
    ProgramTest_Run("xdotool mousemove --sync --window " + sheet + " 349 44 click 1 mousemove 0 0 2>/dev/null");
    return ProgramRewire_WaitFor(5, [&] {
      state = ProgramRewire_PageState(sheet);
      return state.refused && state.refreshable;
    });
  });
  ASSERT_TRUE(refused) << "the ReWire Devices page showed " << (state.refused ? "" : "no ") << "refusal and Refresh "
                       << (state.refreshable ? "enabled" : "disabled");
  EXPECT_FALSE(state.row.named) << "a device was listed while another program was the mixer";

  other.Kill();
  ProgramTest_Run("xdotool mousemove --sync --window " + sheet + " 422 352 click 1 mousemove 0 0 2>/dev/null");
  const std::string box = ProgramRewire_Box(s.pid, "ReWire Soft Synth");
  ASSERT_FALSE(box.empty()) << "Refresh asked nothing";
  ASSERT_TRUE(ProgramRewire_AnswerFirst(s.pid, "ReWire Soft Synth", box)) << "the question did not close with OK";
  const bool taken = ProgramRewire_WaitFor(60, [&] {
    state = ProgramRewire_PageState(sheet);
    return !state.refused && !state.refreshable && state.row.named && state.row.checked;
  });
  EXPECT_TRUE(taken) << "after Refresh the page showed " << (state.refused ? "the refusal" : "no refusal")
                     << ", Refresh " << (state.refreshable ? "enabled" : "disabled") << ", "
                     << (state.row.named ? "the device's row" : "no device row");
  RwPeerProcess again({"mixer"});
  ASSERT_EQ(again.ReadLine(), "ready");
  again.Say("open");
  EXPECT_EQ(again.ReadLine(), "7 1") << "the program did not hold the mixer role";
}

// The transport bar's buttons: to the start and play; stop after `seconds`.
void ProgramRewire_PlayFromTheStart(int seconds) {
  ProgramTest_Run("xdotool mousemove --sync 441 574 click 1 sleep 0.5 mousemove --sync 360 574 click 1 mousemove 0 0 2>/dev/null");
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  ProgramTest_Run("xdotool mousemove --sync 408 574 click 1 mousemove 0 0 2>/dev/null");
  std::this_thread::sleep_for(std::chrono::seconds(2));
}

// A capture of the virtual output as mono floats (its left side), read with
// sox from the sample bytes behind the header: a program killed while it
// plays never writes the header's sizes.
std::vector<float> ProgramRewire_CaptureLeft(const std::string& wav, int* rate) {
  const std::string bytes = tarn_test::ReadFile(wav);
  *rate = 0;
  if (bytes.size() <= 44 || bytes.compare(12, 4, "fmt ") != 0) return {};
  auto word = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  const uint32_t tag = word(20, 2), channels = word(22, 2), bits = word(34, 2);
  *rate = static_cast<int>(word(24, 4));
  const std::string raw = wav + ".raw", mono = wav + ".f32";
  std::ofstream(raw, std::ios::binary).write(bytes.data() + 44, static_cast<std::streamsize>(bytes.size() - 44));
  const std::string encoding = tag == 3 ? "floating-point" : "signed-integer";
  if (std::system(("sox -t raw -e " + encoding + " -b " + std::to_string(bits) + " -c " + std::to_string(channels) +
                   " -r " + std::to_string(*rate) + " '" + raw + "' -t f32 -e floating-point '" + mono +
                   "' remix 1 2>/dev/null")
                      .c_str()) != 0)
    return {};
  std::ifstream in(mono, std::ios::binary);
  std::vector<float> out;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) out.push_back(v);
  return out;
}

// sox's largest absolute sample of a stretch of the capture, in seconds.
double ProgramRewire_SoxPeak(const std::string& wav, int rate, double from, double length) {
  const std::string mono = wav + ".f32";
  char trim[64];
  std::snprintf(trim, sizeof trim, "trim %.4f %.4f", from, length);
  const std::string out = ProgramTest_Run("sox -t f32 -e floating-point -c 1 -r " + std::to_string(rate) + " '" + mono + "' -n " + trim +
                                          " stat 2>&1");
  const size_t at = out.find("Maximum amplitude:");
  return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + 18);
}

// A MIDI track on the stand-in's first port ("Synth: Chan 1", which the
// inserted synth gives the track that had none) plays: the device program's
// sine reaches the virtual output while each note sounds, at the note's
// pitch, and silence between the notes.
TEST(ProgramReWire, AMidiTrackOnTheStandInsPortPlaysItsSineDuringTheNotesOnly) {
#ifdef PROGRAM_REWIRE_SANITIZED
  GTEST_SKIP() << "sanitized build";
#endif
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdotool or sox is not installed";
  ProgramRewire_Session s;
  const std::string capture = s.dir.file("played.wav");
  std::string why = ProgramRewire_Start(&s, {{"TARN_SOUND_BACKEND", "virtual"}, {"TARN_VIRTUAL_OUT_WAV", capture}});
  ASSERT_TRUE(why.empty()) << why;
  why = ProgramRewire_InsertAndLaunch(&s);
  ASSERT_TRUE(why.empty()) << why;
  // The device program connects within its two seconds of tries; then the
  // transport plays the notes from the start and stops after them.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ProgramRewire_PlayFromTheStart(5);
  int rate = 0;
  const std::vector<float> left = ProgramRewire_CaptureLeft(capture, &rate);
  ASSERT_GT(rate, 0) << "no capture";
  size_t onset = 0;
  while (onset < left.size() && std::fabs(left[onset]) < 0.01f) ++onset;
  ASSERT_LT(onset, left.size()) << "the capture holds no sound";
  // Three quarter notes at 120 BPM a quarter apart: sound for half a
  // second from 0, 1 and 2 s after the first, silence between, judged
  // inside each stretch.
  const double start = static_cast<double>(onset) / rate;
  for (int note = 0; note < 3; ++note) {
    const double on = start + note;
    const size_t from = static_cast<size_t>((on + 0.05) * rate);
    ASSERT_LT(from + rate / 2, left.size()) << "the capture ends before note " << note;
    const double hz = tarn_test::FundamentalHz(left, from, static_cast<size_t>(rate / 4), rate);
    EXPECT_NEAR(tarn_test::CentsFrom(hz, 440.0), 0.0, 10.0) << "note " << note << ": " << hz << " Hz";
    EXPECT_NEAR(ProgramRewire_SoxPeak(capture, rate, on + 0.05, 0.4), 0.5, 0.05) << "note " << note;
    if (note < 2) {
      EXPECT_LT(ProgramRewire_SoxPeak(capture, rate, on + 0.55, 0.4), 0.001) << "after note " << note;
    }
  }
}

// Whether the device program has joined the mixer's link for good: the
// link's block stays mapped in the program (learning the format at start-up
// maps it only for a moment), seen twice half a second apart; waits at most
// `seconds`.
bool ProgramRewire_WaitJoined(pid_t device, int seconds) {
  const std::string block = Plat_MappingSharedName(u"Halvern.TARN.ReWireDevice." +
                                                   Plat_FromUtf8(std::getenv("TARN_REWIRE_SCOPE")));
  auto mapped = [&] {
    return tarn_test::ReadFile("/proc/" + std::to_string(device) + "/maps").find(block) != std::string::npos;
  };
  return ProgramRewire_WaitFor(seconds, [&] {
    if (!mapped()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return mapped();
  });
}

// The program on both ends of ReWire: as the mixer it lists its own device
// when its settings ask for it, and a musician inserts that device as a
// soft synth; a second copy started as the device plays a sine file, which
// the mixer's transport plays out of its virtual output.
TEST(ProgramReWire, TheProgramAsMixerPlaysASineFromItselfStartedAsTheDevice) {
#ifdef PROGRAM_REWIRE_SANITIZED
  GTEST_SKIP() << "sanitized build";
#endif
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdotool or sox is not installed";
  ProgramRewire_Session s;
  // The mixer's settings: its own device is listed.
  Plat_RegistrySetFolder(s.dir.file("registry").c_str());
  HKVMETRIC kernel = nullptr, mixer = nullptr;
  ASSERT_EQ(KvMetric_Open(&kernel, u"TARN Pro", KVKERNEL_VERSION, u"Kernel"), S_OK);
  ASSERT_EQ(KvMetric_OpenSubKey(&mixer, kernel, u"ReWire Mixer"), S_OK);
  EXPECT_EQ(KvSetMetric(mixer, kRwValueIncludeOwn, 1), S_OK);
  KvMetric_Close(mixer);
  KvMetric_Close(kernel);
  Plat_RegistrySetFolder(nullptr);
  const std::string sine = s.dir.file("sine.wav");
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + sine + "' synth 2 sine 440 vol 0.5").c_str()), 0);
  const std::string capture = s.dir.file("played.wav");
  std::string why = ProgramRewire_Start(&s, {{"TARN_SOUND_BACKEND", "virtual"}, {"TARN_VIRTUAL_OUT_WAV", capture}},
                                        tarn_test::BinDir() + "/Audio Hardware Drivers/TarnReWire.dll");
  ASSERT_TRUE(why.empty()) << why;
  why = ProgramRewire_Insert(&s);
  ASSERT_TRUE(why.empty()) << why;
  // The device: the program without a window, its own home, the sine open.
  tarn_test::TempDir deviceHome;
  const std::string run = "HOME='" + deviceHome.path() + "' TARN_SOUND_BACKEND=virtual TARN_REGISTRY_DIR='" +
                          s.dir.file("registry") + "' '" + tarn_test::BinDir() + "/tarn50' -NOWINDOW -REWIREDEVICE '-OPEN:" +
                          sine + "' >/dev/null 2>&1 & echo $!";
  s.device = static_cast<pid_t>(std::atoi(ProgramTest_Run(run).c_str()));
  ASSERT_GT(s.device, 0);
  // The device program starts at its own pace (a fresh home probes every
  // plug-in library of the machine first): the transport plays once it has
  // joined the mixer's link.
  ASSERT_TRUE(ProgramRewire_WaitJoined(s.device, 180)) << "the device program never joined the mixer";
  ProgramRewire_PlayFromTheStart(4);
  int rate = 0;
  const std::vector<float> left = ProgramRewire_CaptureLeft(capture, &rate);
  size_t onset = 0;
  while (onset < left.size() && std::fabs(left[onset]) < 0.01f) ++onset;
  ASSERT_GT(rate, 0) << "no capture";
  ASSERT_LT(onset + rate, left.size()) << "the capture holds no second of sound";
  // A second from a tenth after the sound begins: the sine at its level.
  const size_t from = onset + static_cast<size_t>(rate / 10);
  const double hz = tarn_test::FundamentalHz(left, from, static_cast<size_t>(rate / 2), rate);
  EXPECT_NEAR(tarn_test::CentsFrom(hz, 440.0), 0.0, 10.0) << hz << " Hz";
  EXPECT_NEAR(ProgramRewire_SoxPeak(capture, rate, static_cast<double>(from) / rate, 0.5), 0.5, 0.05);
}

}  // namespace
