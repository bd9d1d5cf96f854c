// A MIDI track moved from an external device to a soft synth through its
// header's port menu, then rendered by the render job in this process, on a
// headless frame that finishes its jobs: the fixture instrument, found by
// the engine's own scan of its "MIDI Drivers" folder, is inserted as the user
// inserts one; the menu lists it by name and its command routes the track
// there; after an undo and a redo of that choice the rendered mix holds the
// held note's level (key / 128) while it sounds and nothing before it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "host/job.h"
#include "midi4/miditrack.h"
#include "midi4/miditrack_factory.h"
#include "platform/files/pathmap.h"
#include "platform/registry/registry_store.h"
#include "platform/sound/virtual_sound.h"
#include "platform/threads/clock.h"
#include "platform/win32.h"
#include "platform/window/menu.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/undo/undojournal.h"
#include "mixer/busmenus.h"
#include "project/render.h"
#include "project/softsynths.h"
#include "project/synthinfo.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "shell/appstate.h"
#include "support/test_env.h"
#include "tests/tarn/shell/shell_support.h"
#include "tests/tarn/media/test_audio_stream.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/isoftsynth.h"
#include "tarnk/engine/engine.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tests/tarn/midi4/midi_fixture.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "trackview/midiheader.h"

namespace {

// Middle C from the second beat (0.5 s at 120 BPM), held two beats.
constexpr DWORD kPortRenderNoteTick = 24576;
constexpr DWORD kPortRenderNoteTicks = 2 * 24576;
constexpr BYTE kPortRenderKey = 60;

// The user's choice in the soft-synth chooser: the fixture driver's first
// instrument.
HRESULT PortRender_ChooseTone(HWND, tKVSYNTHINFO* choice) {
  *choice = tKVSYNTHINFO{};
  choice->size = sizeof *choice;
  choice->status = KVSYNTH_KIND_VST;
  return S_OK;
}

// The command of the menu item (at any depth) whose text holds `name`; 0.
UINT PortRender_FindItem(HMENU menu, const std::u16string& name) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (HMENU sub = GetSubMenu(menu, i)) {
      if (UINT id = PortRender_FindItem(sub, name)) return id;
      continue;
    }
    WCHAR text[300] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 300, MF_BYPOSITION);
    if (std::u16string(text).find(name) != std::u16string::npos) return GetMenuItemID(menu, i);
  }
  return 0;
}

// sox's "DC offset" of the first channel over [from, from + length) s.
double PortRender_Dc(const std::string& wav, double from, double length) {
  const std::string stats = tarn_test::TestCommandOutput("sox '" + wav + "' -n remix 1 trim " + std::to_string(from) +
                                                         " " + std::to_string(length) + " stats 2>&1");
  const size_t at = stats.find("DC offset");
  return at == std::string::npos ? -1.0 : std::atof(stats.c_str() + at + 9);
}

class MidiPortRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    // The frame finishes the render job on this thread.
    shell_ = std::make_unique<shell_test::ShellFixture>();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Plat_RegistrySetFolder(registry_.path().c_str());
    ProjPrefs_Reset();
    // The menu's texts come from this program's strings.
    ASSERT_EQ(KvLang_Open(&lang_, GetModuleHandleW(nullptr), 0, 0), S_OK);
    App_State().lang = lang_;
    IKvFileIOManager* m = nullptr;
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"), S_OK);
    Render_SetFileIOManager(m);
    m->Release();
    PlatVirtualSoundConfig config;
    PlatVirtualWave speakers;
    speakers.name = u"Speakers";
    config.waveOut.push_back(speakers);
    PlatVirtualMidi out;
    out.name = u"Keys Out";
    config.midiOut.push_back(out);
    sound_ = Plat_InstallVirtualSound(config);
    KvDevices_SetDriverFolderForTests(Plat_LinuxToWinPath(empty_.path()).c_str());
    // The fixture plug-in alone in the engine's soft-synth folder.
    const std::string folder = plugins_.file("MIDI Drivers");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(tarn_test::BuildDir() + "/tests/fixtures/softsynth/fixturesynth.dll",
                               folder + "/fixturesynth.dll");
    KvDevices_SetMIDIDriverFolderForTests(Plat_LinuxToWinPath(folder).c_str());
    frame_ = CreateWindowExW(0, u"Static", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    MidiTrack_InstallFactory();
    const tKVSOFTSYNTHUI ui{&PortRender_ChooseTone, nullptr, nullptr, frame_};
    SoftSynth_SetUi(&ui);
    ASSERT_TRUE(Job_StartThread(nullptr));
    began_ = true;
  }
  void TearDown() override {
    if (!began_) return;
    Job_WaitAll();
    Job_StopThread(nullptr);
    const tKVSOFTSYNTHUI none{};
    SoftSynth_SetUi(&none);
    if (project_) {
      Project_SetCurrent(nullptr);
      App_State().project = nullptr;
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
    Render_SetFileIOManager(nullptr);
    App_State().lang = nullptr;
    if (lang_) KvLang_Close(lang_);
    ProjPrefs_Reset();
    Plat_RegistrySetFolder(nullptr);
    CoUninitialize();
    shell_.reset();
  }

  std::unique_ptr<shell_test::ShellFixture> shell_;
  PlatManualClock clock_{0};
  std::shared_ptr<PlatVirtualSound> sound_;
  tarn_test::TempDir empty_, plugins_, registry_, dir_, undo_;
  HKVLANG lang_ = nullptr;
  HWND frame_ = nullptr;
  tKVPROJECT* project_ = nullptr;
  bool began_ = false;
};

TEST_F(MidiPortRender, ATrackRoutedToTheFixtureToneByItsPortMenuKeepsItThroughUndoAndRedo) {
  ASSERT_EQ(Engine_Startup(0x30000000u, 0x10000u | 3u | 0x1700u, frame_), S_OK);
  project_ = Project_Create();
  ASSERT_NE(project_, nullptr);
  Project_InitAudioConfig(&project_->audioConfig);
  UndoJournal_Destroy(project_);
  ASSERT_EQ(UndoJournal_Create(project_, undo_.winPath().c_str()), S_OK);
  Project_SetCurrent(project_);
  App_State().project = project_;
  Engine_Context()->project = project_;
  ASSERT_EQ(SoftSynth_Insert(project_, FALSE, TRUE), S_OK);
  ASSERT_EQ(Project_GetSoftSynthCount(project_), 1u);
  Plat_SetClock(&clock_);
  const BYTE on[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  Engine_SetMidiPortFlags(on, 8, nullptr, 0);
  ASSERT_EQ(EngineHost_BuildMidiPorts(), S_OK);

  tKVTRACK* track = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&track, project_, KVSTREAM_MIDI, -1, u"Lead"), S_OK);
  ASSERT_EQ(Track_InitMidi(project_, track, 0), S_OK);
  miditest::Stream data;
  data.Insert(1, miditest::Short(kPortRenderNoteTick, 0x90, kPortRenderKey, 100, kPortRenderNoteTicks));
  ASSERT_EQ(track->midi->SetStream(data.get(), TRUE), S_OK);
  tKVEVENT* clip = nullptr;
  ASSERT_EQ(Event_CreateSimple(&clip, project_, track, 0, 4 * 24576), S_OK);
  ASSERT_EQ(Track_InsertEvent(track, clip), S_OK);
  ASSERT_TRUE(SUCCEEDED(Project_UpdateLength(project_, TRUE)));
  // The track starts on the external device.
  const HRESULT expected = MidiTrack_CurrentPort(track) == 0 ? S_FALSE : S_OK;
  ASSERT_EQ(MidiTrack_SetPort(nullptr, track, 0), expected);
  ASSERT_EQ(MidiTrack_CurrentPort(track), 0);

  // The synth's bus carries the fixture instrument; the menu names the bus.
  IKVMixerIn* bus = Project_GetSoftSynthBus(project_, 0);
  ASSERT_NE(bus, nullptr);
  {
    auto device = PlatComPtr<IKvSoftSynthDevice>::Adopt(BusState_SynthDevice(bus));
    ASSERT_TRUE(device);
    WCHAR name[64] = {};
    device->GetName(name, 64);
    ASSERT_EQ(std::u16string(name), u"Fixture Tone");
  }
  WCHAR busName[128] = {};
  MixerBus_GetName(bus, busName, 128);
  HMENU menu = MidiPortMenu_Fill(CreatePopupMenu(), MidiTrack_CurrentPort(track));
  std::string listed;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    WCHAR text[300] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 300, MF_BYPOSITION);
    for (WCHAR* c = text; *c; ++c) listed.push_back(static_cast<char>(*c));
    listed += ";";
  }
  const UINT keys = PortRender_FindItem(menu, u"Device &1  (Keys Out)");
  const UINT tone = PortRender_FindItem(menu, u"Soft Synth &1  (" + std::u16string(busName) + u")");
  DestroyMenu(menu);
  EXPECT_EQ(keys, KVMIDIPORT_CMD_FIRST) << listed;
  const LONG synthPort = Project_FindSynthMidiOut(project_, 0);
  ASSERT_GE(synthPort, 0);
  ASSERT_EQ(tone, KVMIDIPORT_CMD_FIRST + static_cast<UINT>(synthPort)) << "the synth's item: " << listed;
  EXPECT_EQ(MidiTrack_OnCommand(project_, nullptr, 0, tone, track), 0);
  ASSERT_EQ(MidiTrack_CurrentPort(track), synthPort);

  // One step: undo gives the device back, redo the synth.
  tKVUNDOJOURNAL* j = Project_GetUndoManager(project_);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  EXPECT_EQ(MidiTrack_CurrentPort(track), 0);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->redo, &j->undo, nullptr), S_OK);
  ASSERT_EQ(MidiTrack_CurrentPort(track), synthPort);

  // The render runs on its own thread, which times nothing by the test's
  // clock.
  Plat_SetClock(nullptr);
  const std::u16string wav = dir_.winPath("tone.wav");
  tKVRENDERDESC desc{};
  ASSERT_EQ(Render_DescribeMix(project_, wav.c_str(), &desc), S_OK);
  desc.linkMode = 0;  // no project file to link to
  ASSERT_EQ(Render_RenderMix(project_, &desc), S_OK);
  Job_WaitAll();
  ASSERT_EQ(Job_LastResultKind(), 0);
  const std::string file = dir_.file("tone.wav");
  // Before the note: silence; while it is held: key / 128 on the channel.
  EXPECT_NEAR(PortRender_Dc(file, 0.05, 0.4), 0.0, 1e-3);
  EXPECT_NEAR(PortRender_Dc(file, 0.6, 0.8), kPortRenderKey / 128.0, 2e-3);
}

}  // namespace
