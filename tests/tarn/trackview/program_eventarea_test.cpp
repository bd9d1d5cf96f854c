// The event area in the running program on a real X display, with the
// demo: its bodies where the mapping puts them, a click selecting the
// second Bell event, a drag moving Drums two bars right, a time selection
// banded below the rows, a wheel notch narrowing the Chords body by one
// ladder step, and a right-drag of a Bell event answered "Copy Here".
// Saved, the render (sox) has no drums in the first two bars, the rest of
// the drums unchanged and the copied bell; two undos and a save give the
// demo's render back exactly. The Paint tool paints a Drums event past the
// loop's end, in phase with it, and the Erase tool with Ctrl takes a Bell
// event whole; the Groove tool paints a region of the pool's default groove
// on Drums; each saved, then undone and saved again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files/file.h"
#include "project/chunkstream.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "project/projfile.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tests/tarn/shell/program_start.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "tracks/track_time.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_EA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_EA_SANITIZED 1
#endif
#endif

namespace {

// Screen rows through the demo's three tracks (46-pixel rows under the tempo
// bar and the rulers) and one through the empty area below them.
constexpr int kEaDrumsY = 130, kEaBellY = 176, kEaChordsY = 222, kEaBelowY = 400;
// A row through the top of the Bell bodies, above their waveform.
constexpr int kEaBellTopY = 158;
// The row colour (the button face) and the Drums waveform's colour.
const char* const kEaRowColour = "212,208,200";
constexpr uint32_t kEaDrumsWave = 0x4080D0;
// The Groove Pool's default groove box, where the pool docks below the view.
constexpr int kEaGrooveDefaultX = 1191, kEaGrooveDefaultY = 607;
// The toolbar's Draw, Paint, Erase and Time Selection buttons.
constexpr int kEaDrawToolX = 370, kEaPaintToolX = 418, kEaEraseToolX = 442, kEaTimeToolX = 466, kEaToolY = 35;

std::string ProgramEa_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_EA_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v sox >/dev/null 2>&1") != 0)
    return "xdotool, ImageMagick or sox is not installed";
  return {};
}

void ProgramEa_Xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
void ProgramEa_Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One screen row of the shot, "r,g,b" per column.
std::vector<std::string> ProgramEa_Row(const ProgramScreen& screen, int y) {
  return ProgramScreen_RgbRow(screen, y);
}

bool ProgramEa_Shot(const std::string& shot) {
  return ProgramTest_Shot(shot);
}

// Runs of at least 3 columns from x = from on that are not the row colour.
using ProgramEaRuns = std::vector<std::pair<int, int>>;
ProgramEaRuns ProgramEa_Runs(const std::vector<std::string>& row, int from) {
  ProgramEaRuns runs;
  int start = -1;
  for (int x = from; x <= static_cast<int>(row.size()); ++x) {
    const bool body = x < static_cast<int>(row.size()) && row[static_cast<size_t>(x)] != kEaRowColour;
    if (body && start < 0) start = x;
    if (!body && start >= 0) {
      if (x - start >= 3) runs.emplace_back(start, x);
      start = -1;
    }
  }
  return runs;
}

struct ProgramEaScreen {
  std::vector<std::string> drums, bell, bellTop, chords, below;
  ProgramEaRuns drumRuns, bellRuns, chordRuns;
};

// The area starts where the first Bell event (at 0) does: the track list
// ends a few pixels before it.
constexpr int kEaSearchFrom = 240;

ProgramEaScreen ProgramEa_Read(const std::string& shot) {
  ProgramEaScreen s;
  if (!ProgramEa_Shot(shot)) return s;
  const ProgramScreen screen = ProgramScreen_Load(shot);
  s.drums = ProgramEa_Row(screen, kEaDrumsY);
  s.bell = ProgramEa_Row(screen, kEaBellY);
  s.bellTop = ProgramEa_Row(screen, kEaBellTopY);
  s.chords = ProgramEa_Row(screen, kEaChordsY);
  s.below = ProgramEa_Row(screen, kEaBelowY);
  s.drumRuns = ProgramEa_Runs(s.drums, kEaSearchFrom);
  s.bellRuns = ProgramEa_Runs(s.bell, kEaSearchFrom);
  s.chordRuns = ProgramEa_Runs(s.chords, kEaSearchFrom);
  return s;
}

// Waits (bounded for a loaded machine) for a screen that satisfies `ok`.
template <typename F>
ProgramEaScreen ProgramEa_WaitFor(const std::string& shot, F ok) {
  ProgramEaScreen s;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    s = ProgramEa_Read(shot);
    if (ok(s)) return s;
    ProgramEa_Pause(200);
  }
  return s;
}

bool ProgramEa_Save(const std::string& project) {
  ProgramEa_Pause(1100);  // a save in the same second would not show in the time
  const bool saved = ProgramTest_SaveUntilWritten(project);
  ProgramEa_Pause(300);
  return saved;
}

bool ProgramEa_Render(const std::string& project, const std::string& wav) {
  return std::system(("'" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + wav +
                      "' >/dev/null 2>&1")
                         .c_str()) == 0;
}

// An RMS level in dB (-1000 for silence) of a sox chain's output.
double ProgramEa_Rms(const std::string& input, const std::string& effects) {
  const std::string stats = ProgramTest_Run("sox " + input + " -n " + effects + " stats 2>&1");
  const size_t at = stats.find("RMS lev dB");
  if (at == std::string::npos) return 0;
  const std::string value = stats.substr(at + 10, stats.find('\n', at) - at - 10);
  return value.find("inf") != std::string::npos ? -1000.0 : std::atof(value.c_str());
}

// The difference of two renders over [from, from + length) seconds.
double ProgramEa_Difference(const std::string& a, const std::string& b, double from, double length) {
  return ProgramEa_Rms("-m '" + a + "' -v -1 '" + b + "'", "trim " + std::to_string(from) + " " + std::to_string(length));
}

// The zoom ladder's ticks per pixel at level n, and the level of a scale.
double ProgramEa_Ladder(int n) { return ((n % 2) + 2) * std::pow(2.0, n / 2) / 2; }
int ProgramEa_Level(double tpp) {
  long long c = static_cast<long long>(tpp * 2 + 0.5);
  if (c < 2) return 0;
  int level = 0;
  while (c > 3) {
    c /= 2;
    level += 2;
  }
  return c > 2 ? level + 1 : level;
}

// The program goes with the test, whichever way the test ends.
struct ProgramEaProcess {
  pid_t pid;
  ~ProgramEaProcess() { Stop(); }
  void Stop() {
    if (pid <= 0) return;
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = 0;
  }
};

// A saved track's events: start, length and where the loop's content starts
// in ticks (its media offset as ticks on the track's time).
struct ProgramEaEvent {
  LONGLONG start, length, contentTicks;
};
// Runs `f` on the named track of a saved project as the project reader loads it.
template <typename F>
void ProgramEa_WithSavedTrack(const std::u16string& path, const std::u16string& name, F f) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  tKVPROJECT* project = Project_Create();
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, h);
  const HRESULT loaded = project ? ProjFile_Load(h, &stream, project, 0, nullptr) : E_OUTOFMEMORY;
  ChunkStream_Destruct(&stream);
  CloseHandle(h);
  tKVLIST* tracks = SUCCEEDED(loaded) ? Project_GetTrackList(project) : nullptr;
  for (LONG i = 0; tracks && i < tracks->count; ++i) {
    const tKVTRACK* t = static_cast<tKVTRACK**>(tracks->items)[i];
    if (Track_GetName(t) && Track_GetName(t) == name) f(t);
  }
  if (project) Project_Destroy(project, 0);
}

std::vector<ProgramEaEvent> ProgramEa_SavedEvents(const std::u16string& path, const std::u16string& track) {
  std::vector<ProgramEaEvent> events;
  ProgramEa_WithSavedTrack(path, track, [&](const tKVTRACK* t) {
    for (LONG k = 0; t->events && k < t->events->count; ++k) {
      const tKVEVENT* e = static_cast<tKVEVENT**>(t->events->items)[k];
      events.push_back({e->start, Event_GetLength(e), Track_MediaTimeToTicks(t, e->mediaOffset)});
    }
  });
  return events;
}

// A saved track's groove regions: start, length and the groove's name.
struct ProgramEaRegion {
  LONGLONG start, length;
  std::u16string groove;
};
std::vector<ProgramEaRegion> ProgramEa_SavedRegions(const std::u16string& path, const std::u16string& track) {
  std::vector<ProgramEaRegion> regions;
  ProgramEa_WithSavedTrack(path, track, [&](const tKVTRACK* t) {
    for (LONG k = 0; t->grooveRegions && k < t->grooveRegions->count; ++k) {
      const tKVGROOVEREGION* r = static_cast<tKVGROOVEREGION**>(t->grooveRegions->items)[k];
      regions.push_back({r->start, r->length, r->groove ? std::u16string(r->groove->name) : u""});
    }
  });
  return regions;
}

// What the project reader finds in a saved file: the Drums event's start
// (-1 without one) and the number of Bell events.
struct ProgramEaSaved {
  LONGLONG drumsStart = -1;
  LONG bells = -1;
};
ProgramEaSaved ProgramEa_ReadSaved(const std::u16string& path) {
  ProgramEaSaved saved;
  const std::vector<ProgramEaEvent> drums = ProgramEa_SavedEvents(path, u"Drums");
  if (!drums.empty()) saved.drumsStart = drums[0].start;
  saved.bells = static_cast<LONG>(ProgramEa_SavedEvents(path, u"Bell").size());
  return saved;
}

// A bar of the demo's 4/4 in ticks.
constexpr LONGLONG kEaBarTicks = 98'304;

// Paint past the Drums loop's end, a Ctrl+Erase click on the second Bell
// event; saved, both undone and saved again.
TEST(ProgramEventArea, PaintAndEraseToolsAddAndTakeEventsThenUndo) {
  if (std::string why = ProgramEa_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  ProgramEa_Xdo("mousemove 640 1010");
  ProgramEaProcess program{ProgramTest_Start(dir, {"-OPEN:" + project})};
  ASSERT_NE(program.pid, 0);
  auto stop = [&] { program.Stop(); };
  const std::string shot = dir.file("shot.png");
  ProgramEaScreen s = ProgramEa_WaitFor(shot, [&](const ProgramEaScreen& now) {
    return now.bellRuns.size() == 4 && now.drumRuns.size() == 1 && !now.chordRuns.empty();
  });
  if (s.bellRuns.size() != 4 || s.drumRuns.size() != 1) {
    stop();
    FAIL() << "the demo's bodies never showed";
  }
  const int left = s.bellRuns[0].first;
  double perBar = (s.bellRuns[3].first - left) / 12.0;
  const auto barX = [&](double bars) { return left + static_cast<int>(std::lround(bars * perBar)); };
  // Wheel notches zoom out until bar 21 shows.
  for (int notch = 0; notch < 4 && barX(21) >= static_cast<int>(s.drums.size()) - 4; ++notch) {
    const double was = perBar;
    ProgramEa_Xdo("mousemove " + std::to_string(left + 400) + " " + std::to_string(kEaChordsY) + " sleep 0.2 click 5");
    s = ProgramEa_WaitFor(shot, [&](const ProgramEaScreen& now) {
      return now.bellRuns.size() == 4 && now.bellRuns[3].first - now.bellRuns[0].first < was * 12 - 4;
    });
    ASSERT_EQ(s.bellRuns.size(), 4u);
    perBar = (s.bellRuns[3].first - left) / 12.0;
  }
  ASSERT_LT(barX(21), static_cast<int>(s.drums.size()) - 4) << "bar 21 is off the screen";

  // The Paint tool: a drag in the Drums row from bar 17.5 to bar 19.5.
  ProgramEa_Xdo("mousemove " + std::to_string(kEaPaintToolX) + " " + std::to_string(kEaToolY) + " sleep 0.2 click 1");
  ProgramEa_Pause(300);
  ProgramEa_Xdo("mousemove " + std::to_string(barX(17.5)) + " " + std::to_string(kEaDrumsY) +
                " sleep 0.2 mousedown 1 sleep 0.1 mousemove " + std::to_string(barX(18.5)) + " " +
                std::to_string(kEaDrumsY) + " sleep 0.1 mousemove " + std::to_string(barX(19.5)) + " " +
                std::to_string(kEaDrumsY) + " sleep 0.2 mouseup 1");
  s = ProgramEa_WaitFor(shot, [&](const ProgramEaScreen& now) { return now.drumRuns.size() == 2; });
  ASSERT_EQ(s.drumRuns.size(), 2u) << "no painted Drums event";
  EXPECT_GE(s.drumRuns[1].first, barX(16.5));
  EXPECT_LE(s.drumRuns[1].first, barX(17.5) + 2);
  EXPECT_GE(s.drumRuns[1].second, barX(19.5) - 2);

  // The Erase tool: a Ctrl+click on the second Bell event takes it whole.
  ProgramEa_Xdo("mousemove " + std::to_string(kEaEraseToolX) + " " + std::to_string(kEaToolY) + " sleep 0.2 click 1");
  ProgramEa_Pause(300);
  const int bell2 = (s.bellRuns[1].first + s.bellRuns[1].second) / 2;
  ProgramEa_Xdo("mousemove " + std::to_string(bell2) + " " + std::to_string(kEaBellY) +
                " sleep 0.2 keydown ctrl sleep 0.1 click 1 sleep 0.1 keyup ctrl");
  s = ProgramEa_WaitFor(shot, [&](const ProgramEaScreen& now) { return now.bellRuns.size() == 3; });
  EXPECT_EQ(s.bellRuns.size(), 3u) << "the second Bell event is still there";

  if (!ProgramEa_Save(project)) {
    stop();
    FAIL() << "File > Save did not save";
  }
  const std::u16string saved = dir.winPath("demo/demo.trn");
  const std::vector<ProgramEaEvent> drums = ProgramEa_SavedEvents(saved, u"Drums");
  ASSERT_EQ(drums.size(), 2u);
  const ProgramEaEvent& painted = drums[1];
  EXPECT_GE(painted.start, 16 * kEaBarTicks);
  EXPECT_LE(painted.start, 35 * kEaBarTicks / 2);
  EXPECT_GE(painted.start + painted.length, 19 * kEaBarTicks);
  // In phase: the loop's content lines up with the first event's, whose
  // content starts with it at 0. The loop repeats every two bars.
  const LONGLONG repeat = 2 * kEaBarTicks;
  EXPECT_EQ(((painted.start - painted.contentTicks) % repeat + repeat) % repeat,
            ((drums[0].start - drums[0].contentTicks) % repeat + repeat) % repeat);
  const std::vector<ProgramEaEvent> bells = ProgramEa_SavedEvents(saved, u"Bell");
  ASSERT_EQ(bells.size(), 3u);
  for (const ProgramEaEvent& b : bells) EXPECT_NE(b.start, 4 * kEaBarTicks) << "the erased Bell event";

  // Both undone: the demo's events again.
  ProgramEa_Xdo("key ctrl+z");
  ProgramEa_Pause(1000);
  ProgramEa_Xdo("key ctrl+z");
  s = ProgramEa_WaitFor(shot, [&](const ProgramEaScreen& now) {
    return now.bellRuns.size() == 4 && now.drumRuns.size() == 1;
  });
  const bool again = ProgramEa_Save(project);
  stop();
  ASSERT_TRUE(again) << "the second save did not save";
  EXPECT_EQ(ProgramEa_SavedEvents(saved, u"Drums").size(), 1u);
  EXPECT_EQ(ProgramEa_SavedEvents(saved, u"Bell").size(), 4u);
}

TEST(ProgramEventArea, BodiesClicksDragsWheelAndCopyThenSaveAndUndo) {
  if (std::string why = ProgramEa_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string demoWav = dir.file("demo.wav");
  ASSERT_TRUE(ProgramEa_Render(project, demoWav));
  ProgramEa_Xdo("mousemove 640 1010");
  ProgramEaProcess program{ProgramTest_Start(dir, {"-OPEN:" + project})};
  ASSERT_NE(program.pid, 0);
  auto stop = [&] { program.Stop(); };
  const std::string shot = dir.file("shot.png");

  // Four Bell bodies, Drums and Chords from the area's left, waveforms drawn.
  ProgramEaScreen s = ProgramEa_WaitFor(shot, [&](const ProgramEaScreen& now) {
    return now.bellRuns.size() == 4 && !now.drumRuns.empty() && !now.chordRuns.empty() &&
           ProgramScreen_Load(shot).Count(kEaDrumsWave, 300, 80, 1000, 40) > 0;
  });
  if (s.bellRuns.size() != 4 || s.drumRuns.empty() || s.chordRuns.empty()) {
    stop();
    FAIL() << "the demo's bodies never showed: " << s.bellRuns.size() << " Bell bodies";
  }
  const int left = s.bellRuns[0].first;
  const double perBar = (s.bellRuns[3].first - left) / 12.0;
  EXPECT_EQ(s.drumRuns[0].first, left);
  EXPECT_NEAR(s.drumRuns[0].second - left, 16 * perBar, 2.0) << "Drums spans 16 bars";
  EXPECT_NEAR(s.bellRuns[1].first - left, 4 * perBar, 1.0);
  EXPECT_NEAR(s.bellRuns[2].first - left, 8 * perBar, 1.0);
  EXPECT_EQ(s.bellTop[static_cast<size_t>(s.bellRuns[1].first + 6)], "255,255,255")
      << "an unselected body is white";

  // A click on the second Bell event: only its body changes colour.
  const int bell2 = (s.bellRuns[1].first + s.bellRuns[1].second) / 2;
  ProgramEa_Xdo("mousemove " + std::to_string(bell2) + " " + std::to_string(kEaBellY) + " sleep 0.2 click 1");
  const ProgramEaScreen before = s;
  s = ProgramEa_WaitFor(shot, [&](const ProgramEaScreen& now) {
    return now.bellTop.size() == before.bellTop.size() &&
           now.bellTop[static_cast<size_t>(bell2 + 3)] != before.bellTop[static_cast<size_t>(bell2 + 3)];
  });
  int changedOutside = 0;
  for (size_t x = static_cast<size_t>(left + 2); x < s.bellTop.size() && x < before.bellTop.size(); ++x) {
    const bool inside = static_cast<int>(x) >= s.bellRuns[1].first - 1 && static_cast<int>(x) <= s.bellRuns[1].second;
    if (!inside && s.bellTop[x] != before.bellTop[x]) ++changedOutside;
  }
  EXPECT_NE(s.bellTop[static_cast<size_t>(bell2 + 3)], before.bellTop[static_cast<size_t>(bell2 + 3)])
      << "not selected";
  EXPECT_LE(changedOutside, 2) << "columns outside the second Bell body changed (the cursor line may move)";

  // Snapping on (F8), then Drums dragged two bars right.
  ProgramEa_Xdo("key F8");
  ProgramEa_Pause(300);
  const int grabX = left + static_cast<int>(5 * perBar);
  const int toX = grabX + static_cast<int>(std::lround(2 * perBar));
  ProgramEa_Xdo("mousemove " + std::to_string(grabX) + " " + std::to_string(kEaDrumsY) + " sleep 0.2 mousedown 1 " +
                "sleep 0.1 mousemove " + std::to_string(grabX + 10) + " " + std::to_string(kEaDrumsY) + " sleep 0.1 " +
                "mousemove " + std::to_string(toX) + " " + std::to_string(kEaDrumsY) + " sleep 0.2 mouseup 1");
  s = ProgramEa_WaitFor(shot, [&](const ProgramEaScreen& now) {
    return !now.drumRuns.empty() && now.drumRuns[0].first > left + perBar;
  });
  ASSERT_FALSE(s.drumRuns.empty());
  EXPECT_NEAR(s.drumRuns[0].first - left, 2 * perBar, 1.0) << "Drums starts two bars in";

  // A drag below the rows with the Time Selection tool bands a time selection there.
  ProgramEa_Xdo("mousemove " + std::to_string(kEaTimeToolX) + " " + std::to_string(kEaToolY) + " sleep 0.2 click 1");
  ProgramEa_Pause(300);
  const int bandFrom = left + 100, bandTo = left + 300;
  ProgramEa_Xdo("mousemove " + std::to_string(bandFrom) + " " + std::to_string(kEaBelowY) + " sleep 0.2 mousedown 1 " +
                "sleep 0.1 mousemove " + std::to_string(bandFrom + 40) + " " + std::to_string(kEaBelowY) +
                " sleep 0.1 mousemove " + std::to_string(bandTo) + " " + std::to_string(kEaBelowY) +
                " sleep 0.2 mouseup 1");
  s = ProgramEa_WaitFor(shot, [&](const ProgramEaScreen& now) {
    return now.below.size() > static_cast<size_t>(bandTo + 20) &&
           now.below[static_cast<size_t>(bandFrom + 100)] != now.below[static_cast<size_t>(bandTo + 20)];
  });
  ASSERT_GT(s.below.size(), static_cast<size_t>(bandTo + 20));
  EXPECT_NE(s.below[static_cast<size_t>(bandFrom + 100)], s.below[static_cast<size_t>(bandTo + 20)])
      << "no band between the drag's ends";
  EXPECT_EQ(s.below[static_cast<size_t>(bandFrom - 20)], s.below[static_cast<size_t>(bandTo + 20)]);
  // Back to the Draw tool, which gives the selection up.
  ProgramEa_Xdo("mousemove " + std::to_string(kEaDrawToolX) + " " + std::to_string(kEaToolY) + " sleep 0.2 click 1");
  ProgramEa_Pause(300);

  // One wheel notch over Chords: one ladder step out; Chords' 20 bars narrower.
  const ProgramEaScreen unzoomed = ProgramEa_Read(shot);
  ProgramEa_Xdo("mousemove " + std::to_string(left + 400) + " " + std::to_string(kEaChordsY) + " sleep 0.2 click 5");
  s = ProgramEa_WaitFor(shot, [&](const ProgramEaScreen& now) {
    return now.bellRuns.size() == 4 && now.bellRuns[1].first - now.bellRuns[0].first < perBar * 4 - 4;
  });
  ASSERT_EQ(s.bellRuns.size(), 4u);
  const double perBarAfter = (s.bellRuns[3].first - s.bellRuns[0].first) / 12.0;
  const double tppBefore = 98304.0 / perBar, tppAfter = 98304.0 / perBarAfter;
  const double expected = ProgramEa_Ladder(ProgramEa_Level(tppBefore) + 1);
  EXPECT_NEAR(tppAfter, expected, expected * 0.03) << "from " << tppBefore << " ticks per pixel";
  ASSERT_FALSE(s.chordRuns.empty());
  EXPECT_NEAR(s.chordRuns[0].second - s.bellRuns[0].first, 20 * perBarAfter, 2.0) << "Chords spans 20 bars";
  EXPECT_LT(s.chordRuns[0].second, unzoomed.chordRuns.empty() ? 0 : unzoomed.chordRuns[0].second);

  // A right-drag of the fourth Bell event one bar right, answered "Copy Here".
  const int bell4 = (s.bellRuns[3].first + s.bellRuns[3].second) / 2;
  const int copyTo = bell4 + static_cast<int>(std::lround(perBarAfter));
  ProgramEa_Xdo("mousemove " + std::to_string(bell4) + " " + std::to_string(kEaBellY) + " sleep 0.2 mousedown 3 " +
                "sleep 0.1 mousemove " + std::to_string(bell4 + 12) + " " + std::to_string(kEaBellY) + " sleep 0.1 " +
                "mousemove " + std::to_string(copyTo) + " " + std::to_string(kEaBellY) + " sleep 0.2 mouseup 3");
  ProgramEa_Pause(800);
  ProgramEa_Xdo("key c");
  s = ProgramEa_WaitFor(shot, [&](const ProgramEaScreen& now) { return now.bellRuns.size() == 5; });
  ASSERT_EQ(s.bellRuns.size(), 5u) << "no copy of the Bell event";
  EXPECT_NEAR(s.bellRuns[4].first - s.bellRuns[3].first, perBarAfter, 2.0);

  // Saved: no drums in the first two bars, the drums of bars 2 to 8 as they
  // were (the loop repeats every two bars), the copy one bar after the last bell.
  if (!ProgramEa_Save(project)) {
    stop();
    FAIL() << "File > Save did not save";
  }
  const ProgramEaSaved edited = ProgramEa_ReadSaved(dir.winPath("demo/demo.trn"));
  EXPECT_EQ(edited.drumsStart, 2 * kEaBarTicks) << "Drums is not at 2 bars in the saved project";
  EXPECT_EQ(edited.bells, 5) << "the saved project has not five Bell events";
  const std::string after = dir.file("after.wav");
  ASSERT_TRUE(ProgramEa_Render(project, after));
  const double demoKick = ProgramEa_Rms("'" + demoWav + "'", "trim 0 3.8 sinc -110 -t 40");
  const double afterKick = ProgramEa_Rms("'" + after + "'", "trim 0 3.8 sinc -110 -t 40");
  EXPECT_LE(afterKick, demoKick - 30.0) << "the kick in the first two bars: demo " << demoKick << ", after " << afterKick;
  EXPECT_LE(ProgramEa_Difference(after, demoWav, 4.2, 11.6), -90.0) << "bars 2 to 8 changed";
  // Bar 13 at 140 BPM after bar 8 (16 s): 24.57 s, within a snapped quarter.
  // The bell's 880 Hz partial stands out of the drums in a narrow band.
  const double demoBell = ProgramEa_Rms("'" + demoWav + "'", "trim 24.1 1.0 sinc 860-900");
  const double afterBell = ProgramEa_Rms("'" + after + "'", "trim 24.1 1.0 sinc 860-900");
  EXPECT_GE(afterBell, demoBell + 10.0) << "no copied bell at bar 13: demo " << demoBell << ", after " << afterBell;

  // Edit > Undo twice (Ctrl+Z) and a save: the demo's render again.
  ProgramEa_Xdo("key ctrl+z");
  ProgramEa_Pause(1000);
  ProgramEa_Xdo("key ctrl+z");
  s = ProgramEa_WaitFor(shot, [&](const ProgramEaScreen& now) {
    return now.bellRuns.size() == 4 && !now.drumRuns.empty() && now.drumRuns[0].first == left;
  });
  EXPECT_EQ(s.bellRuns.size(), 4u);
  const bool saved = ProgramEa_Save(project);
  stop();
  ASSERT_TRUE(saved) << "the second save did not save";
  const ProgramEaSaved original = ProgramEa_ReadSaved(dir.winPath("demo/demo.trn"));
  EXPECT_EQ(original.drumsStart, 0);
  EXPECT_EQ(original.bells, 4);
  const std::string undone = dir.file("undone.wav");
  ASSERT_TRUE(ProgramEa_Render(project, undone));
  const std::string stats = ProgramTest_Run("sox -m '" + demoWav + "' -v -1 '" + undone + "' -n stats 2>&1");
  const size_t peak = stats.find("Pk lev dB");
  ASSERT_NE(peak, std::string::npos) << stats;
  const std::string line = stats.substr(peak, stats.find('\n', peak) - peak);
  EXPECT_EQ(line.find_first_of("0123456789"), std::string::npos) << "not a null: " << line;
}

// Drums' header menu adds its groove to the pool; the pool's default groove
// becomes it; Edit > Editing Tool > Groove; a drag along the lower half of
// the Drums row paints a region of it from 2 bars in to 6. Saved, then
// undone and saved again.
TEST(ProgramEventArea, TheGrooveToolPaintsARegionOfThePoolsGroove) {
  if (std::string why = ProgramEa_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  ProgramEa_Xdo("mousemove 640 1010");
  ProgramEaProcess program{ProgramTest_Start(dir, {"-OPEN:" + project})};
  ASSERT_NE(program.pid, 0);
  auto stop = [&] { program.Stop(); };
  const std::string shot = dir.file("shot.png");
  ProgramEaScreen s = ProgramEa_WaitFor(shot, [&](const ProgramEaScreen& now) { return now.bellRuns.size() == 4; });
  if (s.bellRuns.size() != 4) {
    stop();
    FAIL() << "the demo's bodies never showed";
  }
  const int left = s.bellRuns[0].first;
  const double perBar = (s.bellRuns[3].first - left) / 12.0;
  const auto barX = [&](double bars) { return left + static_cast<int>(std::lround(bars * perBar)); };

  // Drums' header menu: Add to Groove Pool. Ctrl+Alt+2 docks the pool below.
  ProgramEa_Xdo("mousemove 31 117 sleep 0.3 click 3 sleep 0.8 key g sleep 0.5 mousemove 640 1010");
  ProgramEa_Pause(800);
  ProgramEa_Xdo("key ctrl+alt+2");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool docked = false;
  while (!docked && std::chrono::steady_clock::now() < limit) {
    ProgramEa_Pause(300);
    if (!ProgramEa_Shot(shot)) continue;
    const std::vector<std::string> row = ProgramEa_Row(ProgramScreen_Load(shot), kEaGrooveDefaultY);
    docked = row.size() > static_cast<size_t>(kEaGrooveDefaultX) &&
             row[static_cast<size_t>(kEaGrooveDefaultX)] == "255,255,255";
  }
  if (!docked) {
    stop();
    FAIL() << "no Groove Pool docked";
  }
  // Its default groove: the first after "(None)".
  ProgramEa_Xdo("mousemove " + std::to_string(kEaGrooveDefaultX) + " " + std::to_string(kEaGrooveDefaultY) +
                " sleep 0.2 click 1 sleep 0.8 key Down sleep 0.3 key Return sleep 0.5 mousemove 640 1010");
  ProgramEa_Pause(500);
  // Edit > Editing Tool > Groove, then the drag in the row's groove strip.
  ProgramEa_Xdo("key alt+e sleep 0.5 key e sleep 0.5 key g");
  ProgramEa_Pause(800);
  const int stripY = kEaDrumsY + 12;
  ProgramEa_Xdo("mousemove " + std::to_string(barX(2.2)) + " " + std::to_string(stripY) +
                " sleep 0.2 mousedown 1 sleep 0.1 mousemove " + std::to_string(barX(3)) + " " +
                std::to_string(stripY) + " sleep 0.1 mousemove " + std::to_string(barX(5.8)) + " " +
                std::to_string(stripY) + " sleep 0.2 mouseup 1");
  ProgramEa_Pause(800);

  if (!ProgramEa_Save(project)) {
    stop();
    FAIL() << "File > Save did not save";
  }
  const std::u16string saved = dir.winPath("demo/demo.trn");
  const std::vector<ProgramEaRegion> regions = ProgramEa_SavedRegions(saved, u"Drums");
  ASSERT_EQ(regions.size(), 1u) << "no groove region on Drums";
  EXPECT_EQ(regions[0].groove, u"Drums");
  EXPECT_GE(regions[0].start, 2 * kEaBarTicks);
  EXPECT_LE(regions[0].start, 11 * kEaBarTicks / 5);
  EXPECT_GE(regions[0].start + regions[0].length, 23 * kEaBarTicks / 4);
  EXPECT_LE(regions[0].start + regions[0].length, 6 * kEaBarTicks);
  EXPECT_TRUE(ProgramEa_SavedRegions(saved, u"Bell").empty());

  // Undone: the painted region goes.
  ProgramEa_Xdo("key ctrl+z");
  ProgramEa_Pause(1000);
  const bool again = ProgramEa_Save(project);
  stop();
  ASSERT_TRUE(again) << "the second save did not save";
  EXPECT_TRUE(ProgramEa_SavedRegions(saved, u"Drums").empty());
}

}  // namespace
