// The tempo-mapping wizard in the program on a real X display. A song made
// by sox (two seconds of silence, then 40 s of clicks at 96 BPM whose first
// of every four is accented) dragged in from another X client and dropped
// on the demo opens the wizard; walked page by page with Next and finished,
// it leaves the song's "tarn" chunk with the Meterloomed flags, a downbeat
// within 25 ms of the first accent and a tempo within 0.5 BPM of 96 (read
// by a RIFF walker), and the saved project's tempo map at 96 BPM. Declined
// on its first page, the dropped song becomes a one-shot track; cancelled,
// nothing is written into the file. Made Meterloomed in Track Properties,
// the song's Stretch page takes a typed tempo and its "Meterloom Wizard..."
// button runs the wizard again, from its progress pages on. A song named
// on the command line after the project is asked about once the project is
// open, and walked through it is Meterloomed with its event.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files/file.h"
#include "project/chunkstream.h"
#include "project/project.h"
#include "project/projfile.h"
#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"
#include "tests/tarn/shell/xdnd_source.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "tracks/track_time.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_ML_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_ML_SANITIZED 1
#endif
#endif

namespace {

// A point in the demo's track view where a drop makes a new track.
constexpr int kMlDropX = 640, kMlDropY = 176;
// The sheet is 314 x 195 dialog units below its caption. Places in it:
// Next (and Finish), Cancel, the question's No, the finish page's "Change
// project tempo" box.
constexpr int kMlSheetCx = 314, kMlSheetCy = 195;
constexpr int kMlNext[2] = {224, 181}, kMlCancel[2] = {282, 181}, kMlNo[2] = {32, 66}, kMlChangeTempo[2] = {31, 82};
// In the docked Track Properties window: the View menu, the General page's
// type list and its Meterloomed item, the Stretch tab, and on the
// Meterloomed Stretch page the tempo field and the wizard's button.
constexpr int kMlViewMenu[2] = {81, 9}, kMlType[2] = {166, 662}, kMlTypeMeterloomed[2] = {145, 704};
constexpr int kMlStretchTab[2] = {93, 633}, kMlTempoField[2] = {195, 686}, kMlWizardButton[2] = {179, 745};
// The beat-mapping view's "Downbeat" box.
constexpr uint32_t kMlDownbeatBox = 0x000080;
// The song: 2 s of silence, then 16 measures of four 0.625 s beats.
constexpr double kMlFirstAccent = 2.0, kMlTempo = 96.0;

std::string ProgramMl_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_ML_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v sox >/dev/null 2>&1 && "
                  "command -v python3 >/dev/null 2>&1") != 0)
    return "xdotool, sox or python3 is not installed";
  return {};
}

void ProgramMl_Xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
void ProgramMl_Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool ProgramMl_MakeSong(tarn_test::TempDir& dir, const std::string& song) {
  const std::string beat = " -r 44100 -c 1 -b 16 ";
  const std::string a = dir.file("accent.wav"), n = dir.file("normal.wav"), m = dir.file("measure.wav");
  const std::string all = dir.file("measures.wav"), quiet = dir.file("quiet.wav");
  const std::string commands =
      "sox -n" + beat + "'" + a + "' synth 0.02 sine 1500 vol 0.9 fade 0 0.02 0.015 pad 0 0.605 && " +
      "sox -n" + beat + "'" + n + "' synth 0.02 sine 1000 vol 0.3 fade 0 0.02 0.015 pad 0 0.605 && " +
      "sox '" + a + "' '" + n + "' '" + n + "' '" + n + "' '" + m + "' && " +
      "sox '" + m + "' '" + all + "' repeat 15 && " +
      "sox -n" + beat + "'" + quiet + "' trim 0 2 && " +
      "sox '" + quiet + "' '" + all + "' '" + song + "'";
  return std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0;
}

// The "tarn" chunk of a WAV file as "flags beats tempo", or "none", by a
// RIFF walker of Python's struct module.
std::string ProgramMl_LoopChunk(tarn_test::TempDir& dir, const std::string& wav) {
  const std::string script = dir.file("riffwalk.py");
  if (FILE* f = std::fopen(script.c_str(), "w")) {
    std::fputs(
        "import struct, sys\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "p, out = 12, 'none'\n"
        "while p + 8 <= len(d):\n"
        "    tag, size = d[p:p + 4], struct.unpack('<I', d[p + 4:p + 8])[0]\n"
        "    if tag == b'tarn' and size >= 24:\n"
        "        f, r, x, b, n, m, t = struct.unpack('<IIIIHHf', d[p + 8:p + 32])\n"
        "        out = '%d %d %.4f' % (f, b, t)\n"
        "    p += 8 + size + (size & 1)\n"
        "print(out)\n",
        f);
    std::fclose(f);
  }
  return ProgramTest_Run("python3 '" + script + "' '" + wav + "' 2>&1");
}

// The saved project's tempo at tick 0 (microseconds a quarter) and its
// tracks' types.
struct ProgramMlSaved {
  DWORD tempo = 0;
  std::vector<DWORD> types;
  // The song's track: its type, stored tempo and downbeat (100 ns).
  DWORD songType = 0xFFFFFFFFu;
  float songTempo = 0;
  LONGLONG songDownbeat = -1;
  LONG songEvents = 0;
  // Where the song's first event starts playing its media (100 ns).
  LONGLONG songSource = -1;
};
ProgramMlSaved ProgramMl_ReadSaved(const std::u16string& path) {
  ProgramMlSaved out;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return out;
  tKVPROJECT* project = Project_Create();
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, h);
  const HRESULT loaded = project ? ProjFile_Load(h, &stream, project, 0, nullptr) : E_OUTOFMEMORY;
  ChunkStream_Destruct(&stream);
  CloseHandle(h);
  if (SUCCEEDED(loaded)) {
    out.tempo = TempoMapGetTempoAt(Project_GetTempoMap(project), 0);
    tKVLIST* tracks = Project_GetTrackList(project);
    for (LONG i = 0; tracks && i < tracks->count; ++i) {
      tKVTRACK* t = static_cast<tKVTRACK**>(tracks->items)[i];
      out.types.push_back(t->type);
      if (std::u16string_view(Track_GetName(t)) == u"song") {
        out.songType = t->type;
        out.songTempo = Track_GetLoopTempo(t);
        out.songDownbeat = Track_GetDownbeatOffset(t);
        out.songEvents = t->events ? t->events->count : 0;
        if (out.songEvents > 0) out.songSource = Event_GetSourceOffset(static_cast<tKVEVENT**>(t->events->items)[0]);
      }
    }
  }
  if (project) Project_Destroy(project, 0);
  return out;
}

struct ProgramMlProcess {
  pid_t pid;
  ~ProgramMlProcess() { Stop(); }
  void Stop() {
    if (pid <= 0) return;
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = 0;
  }
};

// The wizard's window: its id and client rectangle on the screen.
struct ProgramMlSheet {
  std::string id;
  int x = 0, y = 0, w = 0, h = 0;
};
// Clicks a place of the sheet given in dialog units.
void ProgramMl_Click(const ProgramMlSheet& s, const int (&at)[2]) {
  const double scale = static_cast<double>(s.w) / kMlSheetCx;
  const int top = s.h - static_cast<int>(kMlSheetCy * scale + 0.5);
  const int x = s.x + static_cast<int>(at[0] * scale), y = s.y + top + static_cast<int>(at[1] * scale);
  ProgramMl_Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 1");
}

bool ProgramMl_FindSheet(ProgramMlSheet* sheet) {
  const std::string ids = ProgramTest_Run("xdotool search --name '^Meterloom Wizard - ' 2>/dev/null");
  std::istringstream in(ids);
  std::string id;
  while (in >> id) {
    const std::string g = ProgramTest_Run("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
    int x = -1, y = -1, w = 0, h = 0;
    std::istringstream lines(g);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
      if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
      if (line.rfind("WIDTH=", 0) == 0) w = std::atoi(line.c_str() + 6);
      if (line.rfind("HEIGHT=", 0) == 0) h = std::atoi(line.c_str() + 7);
    }
    if (w > 100 && h > 100) {
      *sheet = ProgramMlSheet{id, x, y, w, h};
      return true;
    }
  }
  return false;
}

bool ProgramMl_WaitForSheet(ProgramMlSheet* sheet, bool present) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramMl_FindSheet(sheet) == present) return true;
    ProgramMl_Pause(200);
  }
  return false;
}

// The pixels of the sheet's page area (above its buttons) on the screen,
// as bytes to compare; empty when they could not be read.
std::string ProgramMl_PageShot(const ProgramMlSheet& s) {
  const ProgramScreen shot = ProgramScreen_Grab(s.x, s.y, s.w, s.h * 167 / kMlSheetCy);
  return std::string(shot.rgb.begin(), shot.rgb.end());
}

// Presses the sheet's Next (or Finish) button and waits for the page that
// follows to come and stay still (the progress pages in between move).
bool ProgramMl_Next(const ProgramMlSheet& s) {
  const std::string before = ProgramMl_PageShot(s);
  ProgramMl_Click(s, kMlNext);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  std::string last;
  int still = 0;
  bool changed = false;
  while (std::chrono::steady_clock::now() < limit) {
    ProgramMl_Pause(250);
    ProgramMlSheet now;
    if (!ProgramMl_FindSheet(&now)) return true;  // the sheet ended
    const std::string shot = ProgramMl_PageShot(s);
    changed = changed || shot != before;
    still = shot == last ? still + 1 : 0;
    last = shot;
    // Six seconds unchanged (as long as the slower shots of old waited under
    // load): a page whose analysis is still running can stand still for
    // seconds, and a Next pressed on it takes the analysis unfinished.
    if (changed && still >= 24) return true;
  }
  return false;
}

void ProgramMl_ClickAt(const int (&at)[2], int thenMs) {
  ProgramMl_Xdo("mousemove " + std::to_string(at[0]) + " " + std::to_string(at[1]) + " sleep 0.3 click 1");
  ProgramMl_Pause(thenMs);
}

// How many pixels of this colour (0xRRGGBB) the docked windows below the
// track view show; -1 when the shot cannot be read.
long ProgramMl_CountBelowTrackView(const std::string& shot, uint32_t rgb) {
  const ProgramScreen screen = ProgramScreen_Load(shot);
  if (!screen.ok()) return -1;
  return screen.Count(rgb, 0, 640, 1280, 384);
}

bool ProgramMl_Save(const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  ProgramMl_Pause(1100);  // a save in the same second would not show in the time
  ProgramMl_Xdo("key ctrl+s");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit) ProgramMl_Pause(100);
  ProgramMl_Pause(300);
  return ProgramTest_ModifiedAt(project) != before;
}

// The demo open, the song dropped on its track view: the wizard's sheet.
class ProgramMeterloom : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = ProgramMl_SkipReason(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                           dir.file("demo") + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_TRUE(ProgramMl_MakeSong(dir, song)) << "sox could not make the song";
    ProgramMl_Xdo("mousemove 640 1010");
    program.pid = ProgramTest_Start(dir, {"-OPEN:" + project});
    ASSERT_NE(program.pid, 0);
    ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] {
      return !ProgramTest_Run("xdotool search --name '^demo\\.trn - ' 2>/dev/null").empty();
    })) << "the program's window never showed";
    ProgramMl_Pause(1000);
    ProgramMl_Xdo("mousemove " + std::to_string(kMlDropX) + " " + std::to_string(kMlDropY));
    ProgramMl_Pause(300);
    demo = ProgramMl_ReadSaved(dir.winPath("demo/demo.trn"));
    Drop();
    ASSERT_TRUE(ProgramMl_WaitForSheet(&sheet, true)) << "the wizard never opened";
    ProgramMl_Pause(500);
  }
  void TearDown() override {
    program.Stop();
    for (std::thread& t : drops) t.join();
  }
  // The song dropped at the pointer by another X client; the drop's
  // handling runs the wizard, so its finish comes when the sheet ends.
  void Drop() {
    sources.push_back(std::make_unique<tarn_test::XdndSource>());
    tarn_test::XdndSource* source = sources.back().get();
    drops.emplace_back([this, source] { source->DropAtPointer("file://" + song); });
  }
  static long Count(const ProgramMlSaved& s, DWORD type) {
    return static_cast<long>(std::count(s.types.begin(), s.types.end(), type));
  }

  tarn_test::TempDir dir;
  const std::string song = dir.file("song.wav");
  const std::string project = dir.file("demo/demo.trn");
  const std::string shot = dir.file("shot.png");
  ProgramMlProcess program{0};
  ProgramMlSheet sheet;
  ProgramMlSaved demo;
  std::vector<std::unique_ptr<tarn_test::XdndSource>> sources;
  std::vector<std::thread> drops;
};

TEST_F(ProgramMeterloom, WalkedPageByPageTheSongIsMeterloomedAtItsDownbeatAndTempo) {
  // The question, the downbeat, the measure and the inspection pages.
  for (int step = 0; step < 4; ++step)
    ASSERT_TRUE(ProgramMl_Next(sheet)) << "page " << step << " did not move on";
  // The demo's own Meterloomed track leaves "Change project tempo" off: on it goes. Finish.
  if (Count(demo, KVTRACKTYPE_METERLOOMED) > 0) ProgramMl_Click(sheet, kMlChangeTempo);
  ProgramMl_Pause(500);
  ASSERT_TRUE(ProgramMl_Next(sheet)) << "Finish did not end the wizard";
  ProgramMlSheet still;
  ASSERT_TRUE(ProgramMl_WaitForSheet(&still, false)) << "the wizard stayed open";
  // The file's chunk: Meterloomed flags, the downbeat in microseconds, the tempo.
  std::istringstream chunk(ProgramMl_LoopChunk(dir, song));
  DWORD flags = 0, downbeat = 0;
  double tempo = 0;
  ASSERT_TRUE(chunk >> flags >> downbeat >> tempo) << "no tarn chunk in the song";
  EXPECT_EQ(flags & 0x1Du, 0x1Cu);
  EXPECT_NEAR(downbeat / 1e6, kMlFirstAccent, 0.025);
  EXPECT_NEAR(tempo, kMlTempo, 0.5);
  // The project's tempo follows the song's.
  ASSERT_TRUE(ProgramMl_Save(project)) << "Ctrl+S did not save";
  program.Stop();
  const ProgramMlSaved saved = ProgramMl_ReadSaved(dir.winPath("demo/demo.trn"));
  ASSERT_EQ(saved.types.size(), demo.types.size() + 1) << "no track for the song";
  ASSERT_GT(saved.tempo, 0u);
  EXPECT_NEAR(60e6 / saved.tempo, kMlTempo, 0.5);
  EXPECT_EQ(Count(saved, KVTRACKTYPE_METERLOOMED), Count(demo, KVTRACKTYPE_METERLOOMED) + 1);
}

TEST_F(ProgramMeterloom, DeclinedTheSongIsAOneShotAndCancelledNothingIsWritten) {
  // No on the question page, then Finish in Next's place.
  ProgramMl_Click(sheet, kMlNo);
  ProgramMl_Pause(500);
  ASSERT_TRUE(ProgramMl_Next(sheet));
  ProgramMlSheet still;
  ASSERT_TRUE(ProgramMl_WaitForSheet(&still, false)) << "the wizard stayed open";
  EXPECT_EQ(ProgramMl_LoopChunk(dir, song), "none\n");
  ASSERT_TRUE(ProgramMl_Save(project)) << "Ctrl+S did not save";
  // A second drop, cancelled on the downbeat page: the file stays as it was.
  ProgramMl_Xdo("mousemove " + std::to_string(kMlDropX) + " " + std::to_string(kMlDropY));
  Drop();
  ASSERT_TRUE(ProgramMl_WaitForSheet(&sheet, true)) << "the second wizard never opened";
  ASSERT_TRUE(ProgramMl_Next(sheet));
  ProgramMl_Click(sheet, kMlCancel);
  ASSERT_TRUE(ProgramMl_WaitForSheet(&still, false)) << "Cancel did not end the wizard";
  EXPECT_EQ(ProgramMl_LoopChunk(dir, song), "none\n");
  ASSERT_TRUE(ProgramMl_Save(project));
  program.Stop();
  const ProgramMlSaved saved = ProgramMl_ReadSaved(dir.winPath("demo/demo.trn"));
  ASSERT_EQ(saved.types.size(), demo.types.size() + 2);
  EXPECT_EQ(Count(saved, KVTRACKTYPE_ONESHOT), Count(demo, KVTRACKTYPE_ONESHOT) + 2);
  EXPECT_EQ(Count(saved, KVTRACKTYPE_METERLOOMED), Count(demo, KVTRACKTYPE_METERLOOMED));
}

}  // namespace


namespace {

TEST_F(ProgramMeterloom, TheMeterloomedStretchPageTakesATempoAndRunsTheWizardAgain) {
  // Declined: the song is a one-shot, the selected track.
  ProgramMl_Click(sheet, kMlNo);
  ProgramMl_Pause(500);
  ASSERT_TRUE(ProgramMl_Next(sheet));
  ProgramMlSheet still;
  ASSERT_TRUE(ProgramMl_WaitForSheet(&still, false)) << "the wizard stayed open";
  // View > Track Properties; the song made Meterloomed; its Stretch tab
  // shows the page beside the beat-mapping view with its "Downbeat" box.
  ProgramMl_ClickAt(kMlViewMenu, 600);
  ProgramMl_Xdo("key p sleep 1.5 mousemove 640 1010");
  ProgramMl_ClickAt(kMlType, 800);
  ProgramMl_ClickAt(kMlTypeMeterloomed, 1500);
  ProgramMl_ClickAt(kMlStretchTab, 500);
  ProgramMl_Xdo("mousemove 640 1010");
  long box = 0;
  ASSERT_TRUE(ProgramTest_WaitForShot(shot, [&] {
    box = ProgramMl_CountBelowTrackView(shot, kMlDownbeatBox);
    return box > 200;
  })) << "the Stretch page's view never showed its Downbeat box (" << box << " pixels)";
  // 100 typed as the original tempo, Tab: the saved project has it.
  ProgramMl_ClickAt(kMlTempoField, 300);
  ProgramMl_Xdo("key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace type 100");
  ProgramMl_Xdo("key Tab");
  ProgramMl_Pause(500);
  ASSERT_TRUE(ProgramMl_Save(project)) << "Ctrl+S did not save";
  const ProgramMlSaved typed = ProgramMl_ReadSaved(dir.winPath("demo/demo.trn"));
  EXPECT_EQ(typed.songType, KVTRACKTYPE_METERLOOMED);
  EXPECT_FLOAT_EQ(typed.songTempo, 100.0f);
  // The wizard's button: the wizard opens past its question, on the
  // downbeat once the song's beats are found.
  ProgramMl_ClickAt(kMlWizardButton, 0);
  ASSERT_TRUE(ProgramMl_WaitForSheet(&sheet, true)) << "the button opened no wizard";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  std::string last;
  for (int same = 0; same < 6 && std::chrono::steady_clock::now() < limit;) {
    ProgramMl_Pause(250);
    const std::string now = ProgramMl_PageShot(sheet);
    same = now == last ? same + 1 : 0;
    last = now;
  }
  // The downbeat, the measure and the inspection pages; Finish.
  for (int step = 0; step < 3; ++step)
    ASSERT_TRUE(ProgramMl_Next(sheet)) << "page " << step << " did not move on";
  ProgramMl_Pause(500);
  ASSERT_TRUE(ProgramMl_Next(sheet)) << "Finish did not end the wizard";
  ASSERT_TRUE(ProgramMl_WaitForSheet(&still, false)) << "the wizard stayed open";
  // The song's file and the saved track have the tempo and downbeat found.
  std::istringstream chunk(ProgramMl_LoopChunk(dir, song));
  DWORD flags = 0, downbeat = 0;
  double tempo = 0;
  ASSERT_TRUE(chunk >> flags >> downbeat >> tempo) << "no tarn chunk in the song";
  EXPECT_EQ(flags & 0x1Du, 0x1Cu);
  EXPECT_NEAR(downbeat / 1e6, kMlFirstAccent, 0.025);
  EXPECT_NEAR(tempo, kMlTempo, 0.5);
  ASSERT_TRUE(ProgramMl_Save(project)) << "the second Ctrl+S did not save";
  program.Stop();
  const ProgramMlSaved saved = ProgramMl_ReadSaved(dir.winPath("demo/demo.trn"));
  EXPECT_EQ(saved.songType, KVTRACKTYPE_METERLOOMED);
  EXPECT_NEAR(saved.songTempo, kMlTempo, 0.5);
  EXPECT_NEAR(saved.songDownbeat / 1e7, kMlFirstAccent, 0.025);
}

}  // namespace

namespace {

TEST(ProgramMeterloomCommandLine, ASongOpenedAfterTheProjectIsAskedAboutAndMeterloomed) {
  if (std::string why = ProgramMl_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string song = dir.file("song.wav"), page = dir.file("page.png");
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_TRUE(ProgramMl_MakeSong(dir, song)) << "sox could not make the song";
  const std::string project = dir.file("demo/demo.trn");
  ProgramMl_Xdo("mousemove 640 1010");
  ProgramMlProcess program{ProgramTest_Start(dir, {"-OPEN:" + project, song})};
  ASSERT_NE(program.pid, 0);
  // The question comes once the project and the song are open.
  ProgramMlSheet sheet;
  ASSERT_TRUE(ProgramMl_WaitForSheet(&sheet, true)) << "the wizard never opened";
  ProgramMl_Pause(500);
  for (int step = 0; step < 4; ++step)
    ASSERT_TRUE(ProgramMl_Next(sheet)) << "page " << step << " did not move on";
  ProgramMl_Pause(500);
  ASSERT_TRUE(ProgramMl_Next(sheet)) << "Finish did not end the wizard";
  ProgramMlSheet still;
  ASSERT_TRUE(ProgramMl_WaitForSheet(&still, false)) << "the wizard stayed open";
  ASSERT_TRUE(ProgramMl_Save(project)) << "Ctrl+S did not save";
  program.Stop();
  const ProgramMlSaved saved = ProgramMl_ReadSaved(dir.winPath("demo/demo.trn"));
  EXPECT_EQ(saved.songType, KVTRACKTYPE_METERLOOMED);
  EXPECT_NEAR(saved.songTempo, kMlTempo, 0.5);
  EXPECT_NEAR(saved.songDownbeat / 1e7, kMlFirstAccent, 0.025);
  EXPECT_EQ(saved.songEvents, 1);
  // The song waited while the project opened: its event plays from the
  // downbeat, as a dropped song's does (it once started at twice it).
  EXPECT_NEAR(saved.songSource / 1e7, kMlFirstAccent, 0.025);
}

}  // namespace
