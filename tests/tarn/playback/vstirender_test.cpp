// A MIDI clip on a VST instrument's soft-synth bus, rendered by the program
// from its saved project: the instrument host's plug-in file among the
// program's "MIDI Drivers" finds the tree's fake instrument in
// VST_PATH, the user inserts its bus, a MIDI track holding A4 is routed to
// it and the project saved; `tarn50 -NOWINDOW -OPEN -RENDERAS` then finds
// the instrument again in its own scan, and the render holds the fake's sine
// at 440 Hz from the note's beat.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "midi4/miditrack.h"
#include "midi4/miditrack_factory.h"
#include "platform/com/taskmem.h"
#include "platform/files/pathmap.h"
#include "platform/registry/registry_store.h"
#include "platform/sound/virtual_sound.h"
#include "platform/threads/clock.h"
#include "platform/win32.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/projsave.h"
#include "project/softsynths.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "support/pitch.h"
#include "support/test_env.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/engine.h"
#include "tests/tarn/midi4/midi_fixture.h"
#include "tracks/event.h"
#include "tracks/track.h"

namespace {

// A4 from the second beat (0.5 s at 120 BPM), held two beats.
constexpr DWORD kVstiRenderNoteTick = 24576;
constexpr DWORD kVstiRenderNoteTicks = 2 * 24576;

std::string VstiRender_Run(const std::string& command, int* code) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  const int status = pclose(p);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// The left channel as sox reads it, and the file's rate.
std::vector<float> VstiRender_Left(const std::string& wav, int* rate) {
  const std::string raw = wav + ".f32";
  int code = 0;
  VstiRender_Run("sox '" + wav + "' -t f32 -e floating-point '" + raw + "' remix 1", &code);
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> out;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) out.push_back(v);
  *rate = std::atoi(VstiRender_Run("soxi -r '" + wav + "'", &code).c_str());
  return out;
}

// The strongest frequency between lo and hi Hz (Hann window, 0.05 Hz steps).
double VstiRender_Peak(const std::vector<float>& s, size_t from, size_t count, int rate, double lo, double hi) {
  double best = 0, bestHz = 0;
  for (double hz = lo; hz <= hi; hz += 0.05) {
    double re = 0, im = 0;
    for (size_t i = 0; i < count && from + i < s.size(); ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / (count - 1));
      const double a = 2 * M_PI * hz * i / rate;
      re += w * s[from + i] * std::cos(a);
      im += w * s[from + i] * std::sin(a);
    }
    if (re * re + im * im > best) best = re * re + im * im, bestHz = hz;
  }
  return bestHz;
}

// The user's choice of an instrument host's device: its first.
HRESULT VstiRender_ChooseInstrument(HWND, tKVSYNTHINFO* choice) {
  *choice = tKVSYNTHINFO{};
  choice->size = sizeof *choice;
  choice->status = 1;  // the VST instrument host's synth kind
  return S_OK;
}

class VstiRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Settings of their own, for this process and the program: the host
    // caches what its scans find there.
    Plat_RegistrySetFolder(registry_.path().c_str());
    ProjPrefs_Reset();
    PlatVirtualSoundConfig config;
    PlatVirtualWave speakers;
    speakers.name = u"Speakers";
    config.waveOut.push_back(speakers);
    sound_ = Plat_InstallVirtualSound(config);
    KvDevices_SetDriverFolderForTests(Plat_LinuxToWinPath(empty_.path()).c_str());
    // The program's own plug-in folder: the host's probe children load its
    // file from there, beside the libraries it needs.
    KvDevices_SetMIDIDriverFolderForTests(Plat_LinuxToWinPath(tarn_test::BinDir() + "/MIDI Drivers").c_str());
    const char* old = std::getenv("VST_PATH");
    hadPath_ = old != nullptr;
    if (old) oldPath_ = old;
    setenv("VST_PATH", plugins_.path().c_str(), 1);
    frame_ = CreateWindowExW(0, u"Static", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    MidiTrack_InstallFactory();
    const tKVSOFTSYNTHUI ui{&VstiRender_ChooseInstrument, nullptr, nullptr, frame_};
    SoftSynth_SetUi(&ui);
    began_ = true;
  }
  void TearDown() override {
    if (!began_) return;
    const tKVSOFTSYNTHUI none{};
    SoftSynth_SetUi(&none);
    if (project_) {
      Project_SetCurrent(nullptr);
      Engine_Context()->project = nullptr;
      Project_Destroy(project_, 0);
    }
    Engine_Shutdown();
    Engine_SetMidiPortFlags(nullptr, 0, nullptr, 0);
    MidiTrack_RemoveFactory();
    DestroyWindow(frame_);
    if (hadPath_)
      setenv("VST_PATH", oldPath_.c_str(), 1);
    else
      unsetenv("VST_PATH");
    KvDevices_SetMIDIDriverFolderForTests(nullptr);
    KvDevices_SetDriverFolderForTests(nullptr);
    Plat_SetSoundBackend(nullptr);
    Plat_SetClock(nullptr);
    ProjPrefs_Reset();
    Plat_RegistrySetFolder(nullptr);
    CoUninitialize();
  }

  // The instrument at `library` alone in the instruments' folder (for this
  // process's scan and the program's), its bus inserted, a MIDI track
  // holding `note` from the second beat routed to it, the project saved and
  // rendered by the program; the render's left channel.
  void RenderNote(const std::string& library, BYTE note, std::vector<float>* left, int* rate) {
    std::filesystem::create_symlink(library, plugins_.file(std::filesystem::path(library).filename().string()));
    ASSERT_EQ(Engine_Startup(0x30000000u, 0x10000u | 3u | 0x1300u, frame_), S_OK);
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    Project_InitAudioConfig(&project_->audioConfig);
    Project_SetCurrent(project_);
    Engine_Context()->project = project_;
    ASSERT_EQ(SoftSynth_Insert(project_, FALSE, TRUE), S_OK);
    ASSERT_GE(Project_GetSoftSynthCount(project_), 1u);  // its outputs
    // The host's scan waited for its probe children on the real clock.
    Plat_SetClock(&clock_);
    const BYTE on[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    Engine_SetMidiPortFlags(on, 8, nullptr, 0);
    ASSERT_EQ(EngineHost_BuildMidiPorts(), S_OK);
    // The bus's port: its main output where there are several.
    LONG port = -1;
    std::string names;
    for (LONG i = 0; i < Engine_GetMidiOutCount(); ++i) {
      WCHAR name[64] = {};
      Engine_GetMidiOut(i)->GetName(name, 64);
      for (WCHAR* c = name; *c; ++c) names.push_back(static_cast<char>(*c));
      names += ";";
      DWORD kind = 0;
      if (FAILED(Engine_GetMidiOut(i)->GetDeviceCaps(&kind)) || kind != 3) continue;
      if (port < 0 || std::u16string(name).find(u"Main L") != std::u16string::npos) port = i;
    }
    ASSERT_GE(port, 0) << "the instrument's port is among the engine's outputs: " << names;

    tKVTRACK* track = nullptr;
    ASSERT_EQ(Project_CreateTrackAt(&track, project_, KVSTREAM_MIDI, -1, u"Lead"), S_OK);
    ASSERT_EQ(Track_InitMidi(project_, track, 0), S_OK);
    miditest::Stream data;
    data.Insert(1, miditest::Short(kVstiRenderNoteTick, 0x90, note, 100, kVstiRenderNoteTicks));
    ASSERT_EQ(track->midi->SetStream(data.get(), TRUE), S_OK);
    ASSERT_EQ(CKvMidiTrack::From(track->midi)->LookupPort(port), S_OK);
    tKVEVENT* clip = nullptr;
    ASSERT_EQ(Event_CreateSimple(&clip, project_, track, 0, 4 * 24576), S_OK);
    ASSERT_EQ(Track_InsertEvent(track, clip), S_OK);
    ASSERT_TRUE(SUCCEEDED(Project_UpdateLength(project_, TRUE)));

    const std::u16string trn = dir_.winPath("lead.trn");
    project_->untitled = 0;
    Project_SetDefaultPath(project_, trn.c_str());
    ASSERT_EQ(Project_SaveNow(project_, trn.c_str()), S_OK);
    int code = -1;
    const std::string wav = dir_.file("lead.wav");
    const std::string run = VstiRender_Run("TARN_SOUND_BACKEND=virtual TARN_REGISTRY_DIR='" + registry_.path() +
                                               "' VST_PATH='" + plugins_.path() +
                                               "' timeout -s KILL 120 '" + tarn_test::BinDir() +
                                               "/tarn50' -NOWINDOW -OPEN:'" + dir_.file("lead.trn") +
                                               "' -RENDERAS:'" + wav + "'",
                                           &code);
    ASSERT_EQ(code, 0) << run;
    const std::string stat = VstiRender_Run("sox '" + wav + "' -n stat", &code);
    const size_t at = stat.find("Maximum amplitude:");
    ASSERT_NE(at, std::string::npos) << stat;
    EXPECT_GT(std::atof(stat.c_str() + at + 18), 0.05) << stat;
    *left = VstiRender_Left(wav, rate);
    ASSERT_GT(*rate, 0);
  }

  PlatManualClock clock_{0};
  std::shared_ptr<PlatVirtualSound> sound_;
  tarn_test::TempDir empty_, dir_, plugins_, registry_;
  HWND frame_ = nullptr;
  tKVPROJECT* project_ = nullptr;
  bool began_ = false;
  bool hadPath_ = false;
  std::string oldPath_;
};

// The tree's fake instrument: silent before the beat, its sine from it.
TEST_F(VstiRender, AMidiClipOnTheFakeInstrumentsBusRendersAtItsPitchAndBeat) {
  std::vector<float> left;
  int rate = 0;
  ASSERT_NO_FATAL_FAILURE(RenderNote(tarn_test::BuildDir() + "/tests/fixtures/fakevsti_six.so", 69, &left, &rate));
  size_t first = 0;
  while (first < left.size() && std::fabs(left[first]) < 1e-4f) ++first;
  const double late = (static_cast<double>(first) - rate / 2.0) * 1000.0 / rate;
  EXPECT_NEAR(late, 0.0, 12.0) << "first sound at sample " << first;
  const double hz = VstiRender_Peak(left, first + rate / 10, static_cast<size_t>(rate / 2), rate, 400, 480);
  EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 10.0) << hz;
}

// An installed instrument on the same road: Debian's Nekobi holds A3 at
// 220 Hz. Its resonant filter makes an upper partial the loudest, so the
// note is judged by its fundamental.
TEST_F(VstiRender, NekobiRendersANoteAtItsPitch) {
  const std::string nekobi = "/usr/lib/vst/Nekobi-vst.so";
  if (!std::filesystem::exists(nekobi)) GTEST_SKIP() << "dpf-plugins-vst is not installed";
  std::vector<float> left;
  int rate = 0;
  ASSERT_NO_FATAL_FAILURE(RenderNote(nekobi, 57, &left, &rate));
  const size_t from = static_cast<size_t>(rate / 2 + rate / 10);
  const double hz = tarn_test::FundamentalHz(left, from, static_cast<size_t>(rate / 4), rate);
  EXPECT_NEAR(tarn_test::CentsFrom(hz, 220.0), 0.0, 10.0) << hz << " Hz";
}

}  // namespace
