// A MIDI clip on a DLS soft-synth bus, rendered by the program from its
// saved project: the engine started for real with the DLS synthesizer's
// plug-in file in its "MIDI Drivers" folder, a soft-synth bus inserted as
// the user inserts one, a MIDI track holding A4 routed to it, the project
// saved, then `tarn50 -NOWINDOW -OPEN -RENDERAS` run on it. The render is
// heard, its A4 (the General MIDI piano) lies within 10 cents of 440 Hz,
// and it starts on its beat and where FluidSynth's own command line, given
// the same MIDI file and SoundFont, starts it. A MIDI plug-in saved with
// the track plays in that render too.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "midi4/miditrack.h"
#include "midi4/miditrack_factory.h"
#include "midi4/midihostlink.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/registry/registry.h"
#include "platform/files/pathmap.h"
#include "platform/win32.h"
#include "platform/sound/virtual_sound.h"
#include "platform/threads/clock.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "playback/enginecallbacks.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/projsave.h"
#include "project/softsynths.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "support/test_env.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/engine.h"
#include "tarnk/fxhost/midi/zuvareg.h"
#include "tests/fixtures/midikit/midikit_api.h"
#include "tests/tarn/midi4/midi_fixture.h"
#include "tracks/event.h"
#include "tracks/track.h"

namespace {

constexpr char kDlsRenderGm[] = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
// A4 from the second beat (0.5 s at 120 BPM), held two beats.
constexpr DWORD kDlsRenderNoteTick = 24576;
constexpr DWORD kDlsRenderNoteTicks = 2 * 24576;

bool DlsRender_HaveTools() {
  return std::filesystem::exists(kDlsRenderGm) &&
         std::system("command -v sox >/dev/null 2>&1 && command -v fluidsynth >/dev/null 2>&1") == 0;
}

std::string DlsRender_Run(const std::string& command, int* code) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  const int status = pclose(p);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// The left channel of a 16-bit WAV file (mono read through sox).
std::vector<float> DlsRender_Left(const std::string& wav, int* rate) {
  const std::string raw = wav + ".f32";
  int code = 0;
  DlsRender_Run("sox '" + wav + "' -t f32 -e floating-point '" + raw + "' remix 1", &code);
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> out;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) out.push_back(v);
  const std::string r = DlsRender_Run("soxi -r '" + wav + "'", &code);
  *rate = std::atoi(r.c_str());
  return out;
}

// The first sample whose level passes a tenth of the peak.
size_t DlsRender_Onset(const std::vector<float>& s) {
  float peak = 0;
  for (float v : s) peak = std::max(peak, std::fabs(v));
  for (size_t i = 0; i < s.size(); ++i)
    if (std::fabs(s[i]) > 0.1f * peak) return i;
  return s.size();
}

// The first sample that is not silent.
size_t DlsRender_FirstSound(const std::vector<float>& s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] != 0.0f) return i;
  return s.size();
}

// The strongest frequency between lo and hi Hz (Hann window, 0.05 Hz steps).
double DlsRender_Peak(const std::vector<float>& s, size_t from, size_t count, int rate, double lo, double hi) {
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

// A format-0 MIDI file with the same note at 120 BPM.
void DlsRender_WriteMidi(const std::string& path) {
  const unsigned char data[] = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,  // 480 ticks per quarter
      'M', 'T', 'r', 'k', 0, 0, 0, 19,
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 120 BPM
      0x83, 0x60, 0x90, 69, 100,                 // a quarter in: note on
      0x87, 0x40, 0x80, 69, 64,                  // two quarters on: note off
      0x00, 0xFF, 0x2F, 0x00};
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), sizeof data);
}

class DlsRender : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Plat_SetClock(&clock_);
    ProjPrefs_Reset();
    PlatVirtualSoundConfig config;
    PlatVirtualWave speakers;
    speakers.name = u"Speakers";
    config.waveOut.push_back(speakers);
    sound_ = Plat_InstallVirtualSound(config);
    KvDevices_SetDriverFolderForTests(Plat_LinuxToWinPath(empty_.path()).c_str());
    const std::string folder = dir_.file("MIDI Drivers");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(tarn_test::BinDir() + "/MIDI Drivers/kvdlssynth.dll", folder + "/kvdlssynth.dll");
    KvDevices_SetMIDIDriverFolderForTests(Plat_LinuxToWinPath(folder).c_str());
    frame_ = CreateWindowExW(0, u"Static", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    MidiTrack_InstallFactory();
  }
  void TearDown() override {
    if (project_) {
      Project_SetCurrent(nullptr);
      Engine_Context()->project = nullptr;
      Project_Destroy(project_, 0);
    }
    Engine_Shutdown();
    Engine_SetMidiPortFlags(nullptr, 0, nullptr, 0);
    MidiTrack_RemoveFactory();
    DestroyWindow(frame_);
    KvDevices_SetMIDIDriverFolderForTests(nullptr);
    KvDevices_SetDriverFolderForTests(nullptr);
    Plat_SetSoundBackend(nullptr);
    Plat_SetClock(nullptr);
    ProjPrefs_Reset();
    CoUninitialize();
  }

  // A project holding A4 on a MIDI track routed to a new DLS soft-synth bus.
  void MakePianoProject() {
    ASSERT_EQ(Engine_Startup(0x30000000u, 0x10000u | 3u | 0x1300u, frame_), S_OK);
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    Project_InitAudioConfig(&project_->audioConfig);
    Project_SetCurrent(project_);
    Engine_Context()->project = project_;
    ASSERT_EQ(SoftSynth_Insert(project_, FALSE, FALSE), S_OK);
    // The engine lists the new bus's port among its outputs.
    const BYTE on[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    Engine_SetMidiPortFlags(on, 8, nullptr, 0);
    ASSERT_EQ(EngineHost_BuildMidiPorts(), S_OK);

    LONG port = -1;
    std::string names;
    for (LONG i = 0; i < Engine_GetMidiOutCount(); ++i) {
      WCHAR name[64] = {};
      Engine_GetMidiOut(i)->GetName(name, 64);
      for (WCHAR* c = name; *c; ++c) names.push_back(static_cast<char>(*c));
      names += ";";
      if (std::u16string(name).find(u"DLS") != std::u16string::npos) port = i;
    }
    ASSERT_EQ(Project_GetSoftSynthCount(project_), 1u);
    ASSERT_GE(port, 0) << "the DLS synthesizer's port is among the engine's outputs: " << names;
    ASSERT_EQ(Project_CreateTrackAt(&track_, project_, KVSTREAM_MIDI, -1, u"Piano"), S_OK);
    ASSERT_EQ(Track_InitMidi(project_, track_, 0), S_OK);
    miditest::Stream data;
    data.Insert(1, miditest::Short(kDlsRenderNoteTick, 0x90, 69, 100, kDlsRenderNoteTicks));
    ASSERT_EQ(track_->midi->SetStream(data.get(), TRUE), S_OK);
    ASSERT_EQ(CKvMidiTrack::From(track_->midi)->LookupPort(port), S_OK);
    tKVEVENT* clip = nullptr;
    ASSERT_EQ(Event_CreateSimple(&clip, project_, track_, 0, 4 * 24576), S_OK);
    ASSERT_EQ(Track_InsertEvent(track_, clip), S_OK);
    ASSERT_TRUE(SUCCEEDED(Project_UpdateLength(project_, TRUE)));
    ASSERT_GT(project_->lengthTime, 0) << "the clip gives the project its length";
  }

  // Saves the project as <name>.trn and has the program render it to <name>.wav.
  void SaveAndRender(const std::string& name) {
    const std::u16string trn = dir_.winPath(name + ".trn");
    project_->untitled = 0;
    Project_SetDefaultPath(project_, trn.c_str());
    ASSERT_EQ(Project_SaveNow(project_, trn.c_str()), S_OK);

    // The program renders the saved project with its own plug-in folder.
    int code = -1;
    const std::string wav = dir_.file(name + ".wav");
    const std::string run = DlsRender_Run("TARN_SOUND_BACKEND=virtual timeout -s KILL 120 '" + tarn_test::BinDir() +
                                              "/tarn50' -NOWINDOW -OPEN:'" + dir_.file(name + ".trn") +
                                              "' -RENDERAS:'" + wav + "'",
                                          &code);
    ASSERT_EQ(code, 0) << run;
  }

  PlatManualClock clock_{0};
  std::shared_ptr<PlatVirtualSound> sound_;
  tarn_test::TempDir empty_, dir_;
  HWND frame_ = nullptr;
  tKVPROJECT* project_ = nullptr;
  tKVTRACK* track_ = nullptr;
};

TEST_F(DlsRender, AMidiClipOnADlsBusRendersAtItsPitchAndTime) {
  if (!DlsRender_HaveTools()) GTEST_SKIP() << "sox, fluidsynth or the General MIDI SoundFont is not installed";
  ASSERT_NO_FATAL_FAILURE(MakePianoProject());
  ASSERT_NO_FATAL_FAILURE(SaveAndRender("piano"));
  const std::string wav = dir_.file("piano.wav");
  int code = -1;
  const std::string stat = DlsRender_Run("sox '" + wav + "' -n stat", &code);
  const size_t at = stat.find("Maximum amplitude:");
  ASSERT_NE(at, std::string::npos) << stat;
  EXPECT_GT(std::atof(stat.c_str() + at + 18), 0.01) << stat;
  int rate = 0;
  const std::vector<float> ours = DlsRender_Left(wav, &rate);
  ASSERT_GT(rate, 0);
  const size_t onset = DlsRender_Onset(ours);
  ASSERT_LT(onset, ours.size());
  // The held note, from a tenth of a second after its onset.
  const double hz = DlsRender_Peak(ours, onset + rate / 10, static_cast<size_t>(rate / 2), rate, 400, 480);
  EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 10.0) << hz;

  // FluidSynth's command line on the same note and SoundFont.
  DlsRender_WriteMidi(dir_.file("piano.mid"));
  const std::string reference = dir_.file("reference.wav");
  DlsRender_Run("fluidsynth -ni -q -R 0 -C 0 -r " + std::to_string(rate) + " -F '" + reference + "' " + kDlsRenderGm +
                    " '" + dir_.file("piano.mid") + "'",
                &code);
  int referenceRate = 0;
  const std::vector<float> theirs = DlsRender_Left(reference, &referenceRate);
  ASSERT_EQ(referenceRate, rate);
  const size_t referenceOnset = DlsRender_Onset(theirs);
  // The synthesizer library starts voices on its 64-frame blocks, and its
  // file player reads the MIDI file on such ticks too: either start may move
  // by one block beyond the millisecond.
  const double block = 64 * 1000.0 / rate;
  const size_t due = static_cast<size_t>(rate) / 2;
  const size_t first = DlsRender_FirstSound(ours);
  EXPECT_LE(std::fabs(static_cast<double>(first) - static_cast<double>(due)) * 1000.0 / rate, 1.0 + block)
      << "first sound at sample " << first << ", due at " << due;
  const double apart = std::fabs(static_cast<double>(onset) - static_cast<double>(referenceOnset)) * 1000.0 / rate;
  EXPECT_LE(apart, 1.0 + block) << "ours at sample " << onset << ", FluidSynth's at " << referenceOnset;
}

}  // namespace

namespace {

// A registry value under `key` (the default value for a null name).
void DlsRender_SetValue(HKEY root, const std::u16string& key, LPCWSTR name, DWORD type, const void* data, DWORD bytes) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
  RegCloseKey(k);
}

void DlsRender_SetText(HKEY root, const std::u16string& key, const std::u16string& text) {
  DlsRender_SetValue(root, key, nullptr, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

// The kit's transposer registered as a MIDI plug-in of the machine, added to
// the piano track, its steps changed, the project saved: the program makes
// the plug-in again from the saved record, gives it its saved steps, and the
// render sounds the note moved by them.
TEST_F(DlsRender, AMidiPlugInSavedWithTheProjectMovesTheRenderedNote) {
  if (!DlsRender_HaveTools()) GTEST_SKIP() << "sox, fluidsynth or the General MIDI SoundFont is not installed";
  WCHAR clsidText[CHARS_IN_GUID];
  ASSERT_GT(StringFromGUID2(MidiKit_Clsid(MIDIKIT_TRANSPOSE), clsidText, CHARS_IN_GUID), 0);
  const std::u16string pluginKey = std::u16string(KVZUVA_PLUGINS_KEY) + u"\\" + clsidText;
  const std::u16string classKey = std::u16string(u"CLSID\\") + clsidText;
  const DWORD chainType = 0x12;  // one of the track's own chain, saved with it
  DlsRender_SetValue(HKEY_LOCAL_MACHINE, pluginKey, u"Type", REG_DWORD, &chainType, sizeof chainType);
  DlsRender_SetText(HKEY_CLASSES_ROOT, classKey, u"Kit Transpose");
  char resolved[PATH_MAX];
  const std::string dll = tarn_test::BuildDir() + "/tests/fixtures/midikit/midikit_transpose.dll";
  ASSERT_NE(realpath(dll.c_str(), resolved), nullptr) << dll;
  DlsRender_SetText(HKEY_CLASSES_ROOT, classKey + u"\\InProcServer32", Plat_LinuxToWinPath(resolved));
  struct Unregister {
    std::u16string plugin, cls;
    ~Unregister() {
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, plugin.c_str());
      RegDeleteTreeW(HKEY_CLASSES_ROOT, cls.c_str());
    }
  } unregister{pluginKey, classKey};

  ASSERT_NO_FATAL_FAILURE(MakePianoProject());
  _zuvareginfo record{};
  record.clsid = MidiKit_Clsid(MIDIKIT_TRANSPOSE);
  ASSERT_EQ(KvZuva_FindRegisteredClass(&record), S_OK);
  record.kind = 3;
  record.order = -1;
  ASSERT_EQ(track_->midi->AddPlugin(&record), S_OK);
  _zuvareginfo* added = nullptr;
  ASSERT_EQ(track_->midi->GetPlugin(0, &added), S_OK);
  // The track answers for its plug-in host.
  void* host = nullptr;
  ASSERT_EQ(track_->midi->QueryInterface(IID_IKvMidiPluginHostSide, &host), S_OK);
  PlatComPtr<IUnknown> instance;
  const HRESULT found = MidiHost_FindPlugIn(static_cast<IZUVAHost*>(host), added, instance.put());
  MidiHost_Release(static_cast<IZUVAHost*>(host));
  ASSERT_EQ(found, S_OK) << "the host made the registered plug-in";
  PlatComPtr<IPersistStream> persist;
  ASSERT_EQ(instance->QueryInterface(IID_IPersistStream, persist.putVoid()), S_OK);
  // Three steps up: A4 becomes C5.
  PlatComPtr<IStream> steps;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, steps.put()), S_OK);
  const BYTE three[4] = {3, 0, 0, 0};
  ASSERT_EQ(steps->Write(three, sizeof three, nullptr), S_OK);
  ASSERT_EQ(steps->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(persist->Load(steps.get()), S_OK);

  ASSERT_NO_FATAL_FAILURE(SaveAndRender("moved"));
  int rate = 0;
  const std::vector<float> ours = DlsRender_Left(dir_.file("moved.wav"), &rate);
  ASSERT_GT(rate, 0);
  const size_t onset = DlsRender_Onset(ours);
  ASSERT_LT(onset, ours.size()) << "the render is silent";
  const double c5 = 440.0 * std::pow(2.0, 3.0 / 12.0);
  const double hz = DlsRender_Peak(ours, onset + rate / 10, static_cast<size_t>(rate / 2), rate, 400, 560);
  EXPECT_NEAR(1200.0 * std::log2(hz / c5), 0.0, 10.0) << hz;

  // A second save without changes writes the same bytes.
  const auto readAll = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string before = readAll(dir_.file("moved.trn"));
  ASSERT_EQ(Project_SaveNow(project_, dir_.winPath("moved.trn").c_str()), S_OK);
  const std::string after = readAll(dir_.file("moved.trn"));
  size_t apart = 0;
  while (apart < before.size() && apart < after.size() && before[apart] == after[apart]) ++apart;
  EXPECT_TRUE(before == after) << "the second save differs from byte " << apart << " (" << before.size() << " and "
                               << after.size() << " bytes)";
}

}  // namespace
