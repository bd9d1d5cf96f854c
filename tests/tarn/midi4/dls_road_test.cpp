// The DLS synthesizer on the whole road of a note: the plug-in file found
// by the driver manager's scan, its device on a soft-synth bus of a real
// mixer whose MIDI player is the MIDI engine's callback, and a previewed
// track's A4 rendered by the bus at 440 Hz (the General MIDI set is a sine
// DLS file the test writes).
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "midi4/midiengine.h"
#include "midi4/midiplaycb.h"
#include "platform/win32.h"
#include "platform/registry/registry_store.h"
#include "platform/sound/dmsynth.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/engine/synthport.h"
#include "tests/softsynths/dlssynth/sinedls.h"
#include "tests/tarn/midi4/midi_track_fixture.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"
#include "tests/tarn/tarnk/engine/midiports_fixture.h"

namespace {

// Plays one note through the real chain and measures the pitch that comes out. SetUp writes the
// sine DLS file, puts the plug-in into a temporary folder, lets the driver manager scan it and
// keeps the first soft-synth driver found. The test opens that driver's device, gives it a bus on
// a mixer, previews a track with a single note, takes the port through its start calls and pulls
// blocks from the bus itself. The platform paths must be set before the manager, the metric and
// the device that read them are created.
constexpr DWORD kDlsRoadRate = 48000;
constexpr DWORD kDlsRoadFrames = 1024;

class DlsRoad : public midiports_test::MixerMidiPorts {
 protected:
  void SetUp() override {
    MixerMidiPorts::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(dls_test::WriteSineDls(temp_.file("gm.dls"), {{0, 0, 100, "A440"}}));
    Plat_SetGMCollectionPath(temp_.winPath("gm.dls").c_str());
    const std::string folder = temp_.file("MIDI Drivers");
    std::filesystem::create_directories(folder);
    // The folder is new and holds this one plug-in, so the scan can't pick up another driver.
    std::filesystem::copy_file(tarn_test::BinDir() + "/MIDI Drivers/kvdlssynth.dll", folder + "/kvdlssynth.dll");
    KvDevices_SetMIDIDriverFolderForTests(Plat_LinuxToWinPath(folder).c_str());
    ASSERT_EQ(KvDevices_CreateMIDIDriverManager(IID_IKvMIDIDriverManager, drivers_.putVoid()), S_OK);
    // Must come before KvMetric_Open, so that the test's settings land in the temporary folder.
    Plat_RegistrySetFolder(temp_.file("registry").c_str());
    ASSERT_EQ(KvMetric_Open(&metric_, u"DlsRoadTest", 1, u"MIDI"), S_OK);
    drivers_->SetMetricRoot(metric_);
    ASSERT_EQ(drivers_->Init(0x10 | 0x100, nullptr), S_OK);
    PlatComPtr<IKvEnumMIDIDrivers> walk;
    ASSERT_EQ(drivers_->EnumDrivers(walk.put()), S_OK);
    IKvSoftSynthDriver* d = nullptr;
    // Each driver arrives with a reference that the loop releases. driver_ holds its own from
    // QueryInterface, and a driver that lacks the interface leaves it null, so the next one is
    // tried.
    while (walk->Next(1, &d, nullptr) == S_OK) {
      if (!driver_) d->QueryInterface(IID_IKvSoftSynthClass, driver_.putVoid());
      d->Release();
    }
  }
  void TearDown() override {
    // The mixer's MIDI player is the engine's callback, so playing ends before the engine is
    // uninstalled. mixer_ is null if the test stopped before Start.
    if (mixer_) mixer_->UnpreparePlay();
    MidiEngine_Install(nullptr);
    // The mixer lets the synthesizer go before its driver's module is unloaded.
    MixerMidiPorts::TearDown();
    // The driver goes before the manager that found it, and the metric is closed after the manager
    // that was given it as root.
    driver_ = nullptr;
    drivers_ = nullptr;
    Plat_SetGMCollectionPath(nullptr);
    if (metric_) KvMetric_Close(metric_);
    Plat_RegistrySetFolder(nullptr);
    CoUninitialize();
  }

  tarn_test::TempDir temp_;
  PlatComPtr<IKvMIDIDriverManager> drivers_;
  PlatComPtr<IKvSoftSynthClass> driver_;
  tKVPROJECT* project_ = nullptr;
  HKVMETRIC metric_ = nullptr;
};

TEST_F(DlsRoad, APreviewedTracksNoteSoundsAtItsPitch) {
  ASSERT_TRUE(driver_) << "the scan finds the DLS synthesizer";
  EXPECT_EQ(driver_->GetSynthKind(), KVSYNTH_KIND_DLS);
  tKVSYNTHDEVICEINFO info{};
  info.mask = KVSYNTH_STR_ALL;
  ASSERT_EQ(driver_->GetDeviceInfo(0, &info), S_OK);
  PlatComPtr<IKvSoftSynthDevice> dls;
  ASSERT_EQ(driver_->OpenDevice(&info, dls.putVoid()), S_OK);
  // The strings belong to the caller and are freed once OpenDevice has read the description.
  KvDeviceInfo_FreeStrings(&info);

  Start({}, 0x2);
  auto client = PlatComPtr<midiports_test::MidiPortsClient>::Adopt(new midiports_test::MidiPortsClient);
  tMIXERPLAYCONFIG config{};
  config.mixingFormat = graph_test::FloatFormat(2, kDlsRoadRate);
  config.outputFormat = config.mixingFormat;
  config.bufferTime = 1000000;
  config.midiPlayer = reinterpret_cast<void*>(&MidiEngine_PlayCallback);
  // The context is the address of project_, not its value, so the variable must outlive the
  // playing. It stays null throughout this test.
  config.midiPlayerContext = &project_;
  ASSERT_TRUE(SUCCEEDED(mixer_->PreparePlay(client.get(), &config)));
  IKVMidiEngine* made = nullptr;
  ASSERT_EQ(MidiEngineCreate(&made), S_OK);
  MidiEngine_Install(made);
  // The installed engine has to hold a reference of its own, since the test drops its one here and
  // goes on through MidiEngine_Get.
  made->Release();

  PlatComPtr<IKVMixerIn> bus;
  ASSERT_EQ(mixer_->AddSoftSynth(dls.get(), 0, bus.put()), S_OK);
  auto* mixer = static_cast<kvengine::Mixer*>(mixer_.get());
  auto* port = static_cast<kvengine::CKvSynthPort*>(mixer->FindMIDIPortByDevice(dls.get()));
  ASSERT_NE(port, nullptr);
  ASSERT_EQ(mixer_->SetSynthRouting(port), S_OK);

  miditest::Track track;
  // Status 0x90 is a note-on on the first channel, and key 69 is A4, which is 440 Hz in standard
  // tuning. Velocity is 100.
  track.Attach([](miditest::Stream& s) { s.Insert(1, miditest::Short(0, 0x90, 69, 100, 4 * 24576)); });
  ASSERT_EQ(MidiEngine_Get()->BeginPreview(track.get(), 0, 0, 0), S_OK);
  // The port is brought up in this order after the preview has begun, and taken down in reverse at
  // the end of the test.
  ASSERT_EQ(port->OpenDevice(), S_OK);
  ASSERT_EQ(port->Prepare(), S_OK);
  ASSERT_EQ(port->PlayStarted(), S_OK);
  ASSERT_EQ(port->Preroll(0), S_OK);
  ASSERT_EQ(port->Start(0), S_OK);
  WAVEFORMATEX format = graph_test::FloatFormat(2, kDlsRoadRate);
  // The format and block size must match those of the RenderSynth calls below.
  ASSERT_EQ(dls->PrepareAudio(&format, kDlsRoadFrames), S_OK);
  auto* synthBus = static_cast<kvengine::CKvMixerBus*>(bus.get());
  std::vector<float> left;
  std::vector<float> block(2 * kDlsRoadFrames);
  // 16 blocks of 1024 frames make 16384 frames, about 0.34 s at 48000 Hz. A block that comes back
  // short fails the test at once.
  for (int b = 0; b < 16; ++b) {
    ASSERT_EQ(synthBus->RenderSynth(reinterpret_cast<BYTE*>(block.data()), 0, kDlsRoadFrames, nullptr),
              static_cast<LONG>(kDlsRoadFrames));
    // The samples are interleaved, so frame i has its left sample at 2 * i and its right one at 2
    // * i + 1.
    for (DWORD i = 0; i < kDlsRoadFrames; ++i) left.push_back(block[2 * i]);
  }
  const double hz = dls_test::ToneFrequency(left, kDlsRoadRate / 20, kDlsRoadRate);
  // One cent is 1/1200 of an octave, so the pitch must lie within about 0.25 Hz of 440.
  EXPECT_NEAR(dls_test::Cents(hz, 440.0), 0.0, 1.0) << hz;

  ASSERT_EQ(port->Stop(), S_OK);
  port->PlayEnded();
  port->Unprepare();
  port->CloseDevice();
  // The preview's release freed the player it opened.
  EXPECT_EQ(MidiPort_FindEntryOfKind(port, kKvMidiPortPlayerKind), nullptr);
  dls->UnprepareAudio();
}

}  // namespace
