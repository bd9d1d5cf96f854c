// The road of a project's MIDI note to an installed VST instrument: the
// instrument host, loaded by the MIDI driver manager from "MIDI Drivers",
// finds Debian's Nekobi in VST_PATH (probing it in a child), and a MIDI
// track routed to its soft-synth bus plays a held A3 that the bus renders
// at 220 Hz. Skipped where Nekobi is not installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "midi4/midiengine.h"
#include "midi4/midiplaycb.h"
#include "midi4/miditrack_factory.h"
#include "platform/registry/registry_store.h"
#include "tarnk/core/settings/metric.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/tracklist.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/engine/synthport.h"
#include "tests/tarn/midi4/midi_track_fixture.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"
#include "tests/tarn/tarnk/engine/midiports_fixture.h"
#include "tracks/event.h"
#include "tracks/track.h"

namespace {

constexpr DWORD kVstiRoadRate = 44100;
constexpr DWORD kVstiRoadFrames = 4096;
constexpr char kVstiRoadNekobi[] = "/usr/lib/vst/Nekobi-vst.so";

// The fundamental by autocorrelation: the shortest lag near the best one.
double VstiRoadPitch(const std::vector<float>& mono, size_t from, size_t count) {
  // At 44,100 Hz these lags span about 1,002 Hz down to 60 Hz; A3's period is about 200.5 samples.
  const int minLag = 44, maxLag = 735;
  std::vector<double> r(static_cast<size_t>(maxLag) + 2, 0.0);
  // One lag more on each side, because the peak test and the interpolation below read both
  // neighbours. The caller must supply from + count + 736 samples.
  for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    for (size_t i = from; i < from + count; ++i) r[lag] += double(mono[i]) * mono[i + static_cast<size_t>(lag)];
  double best = 0.0;
  for (int lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[lag]);
  for (int lag = minLag; lag <= maxLag; ++lag) {
    const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
    // A periodic signal also correlates at two and three periods, near lags 401 and 601 for A3.
    // Taking the first local peak within 90% of the best avoids reporting an octave or more too
    // low.
    if (b < 0.9 * best || b < a || b < c) continue;
    // The vertex of the parabola through the three points gives a fraction of a lag. With a = 8, b
    // = 10, c = 9 the offset is -1 / -6, about 0.17 towards c. Whole lags alone would be too
    // coarse: from 200 to 201 is already some 9 cents.
    return kVstiRoadRate / (lag + (a - c) / (2.0 * (a - 2.0 * b + c)));
  }
  // No lag was both near the best and a local peak.
  return 0.0;
}

class VstiRoad : public midiports_test::MixerMidiPorts {
 protected:
  void SetUp() override {
    midiports_test::MixerMidiPorts::SetUp();
    Plat_RegistrySetFolder(registry_.path().c_str());
    // A link can be made to a target that does not exist, so this works even where the test is
    // about to skip itself.
    std::filesystem::create_symlink(kVstiRoadNekobi, plugins_.file("Nekobi-vst.so"));
    const char* old = std::getenv("VST_PATH");
    // Copied before setenv, which may invalidate the pointer getenv returned. The flag tells an
    // unset variable from an empty one, so that TearDown can restore either.
    if (old) oldPath_ = old;
    hadPath_ = old != nullptr;
    setenv("VST_PATH", plugins_.path().c_str(), 1);
  }
  // Runs after a skip or a failed assertion too, when the mixer, the driver or the settings root
  // may not have been made.
  void TearDown() override {
    if (mixer_) mixer_->UnpreparePlay();
    MidiEngine_Install(nullptr);
    // The mixer lets the instrument go before its driver goes.
    midiports_test::MixerMidiPorts::TearDown();
    driver_ = nullptr;
    drivers_ = nullptr;
    // Closed after the manager that was given this root has been released.
    KvMetric_Close(root_);
    if (hadPath_)
      setenv("VST_PATH", oldPath_.c_str(), 1);
    else
      unsetenv("VST_PATH");
    Plat_RegistrySetFolder(nullptr);
  }
  // The instrument host as the program loads it; Nekobi opened from it.
  PlatComPtr<IKvSoftSynthDevice> OpenNekobi() {
    PlatComPtr<IKvSoftSynthDevice> device;
    // The folder has to be set before the manager looks for drivers, and the settings root below
    // before Init.
    KvDevices_SetMIDIDriverFolderForTests(Plat_LinuxToWinPath(tarn_test::BinDir() + "/MIDI Drivers").c_str());
    EXPECT_EQ(KvDevices_CreateMIDIDriverManager(IID_IKvMIDIDriverManager, drivers_.putVoid()), S_OK);
    // The host keeps its settings (and its cache) below the manager's root.
    EXPECT_EQ(KvMetric_Open(&root_, u"VstiRoadTest", 0x05000000, nullptr), S_OK);
    drivers_->SetMetricRoot(root_);
    drivers_->Init(0x10 | 0x400, nullptr);
    PlatComPtr<IKvEnumMIDIDrivers> walk;
    EXPECT_EQ(drivers_->EnumDrivers(walk.put()), S_OK);
    IKvSoftSynthDriver* d = nullptr;
    // Each driver arrives with a reference that the loop gives back; driver_ holds its own from
    // the query. If several drivers match, the last one is kept.
    while (walk->Next(1, &d, nullptr) == S_OK) {
      PlatComPtr<IKvSoftSynthClass> synth;
      if (SUCCEEDED(d->QueryInterface(IID_IKvSoftSynthClass, synth.putVoid())) && synth->GetSynthKind() == 1)
        driver_ = synth;
      d->Release();
    }
    // An empty device tells the caller that no instrument host was found.
    if (!driver_) return device;
    tKVSYNTHDEVICEINFO info{};
    info.mask = KVSYNTH_STR_ALL;
    EXPECT_EQ(driver_->GetDeviceInfo(0, &info), S_OK);
    // Opening takes the record filled in for device 0, so its strings are freed after the call.
    EXPECT_EQ(driver_->OpenDevice(&info, device.putVoid()), S_OK);
    KvDeviceInfo_FreeStrings(&info);
    return device;
  }

  tarn_test::TempDir registry_;
  tarn_test::TempDir plugins_;
  PlatComPtr<IKvMIDIDriverManager> drivers_;
  PlatComPtr<IKvSoftSynthClass> driver_;
  HKVMETRIC root_ = nullptr;
  tKVPROJECT* project = nullptr;
  bool hadPath_ = false;
  std::string oldPath_;
};

TEST_F(VstiRoad, AProjectsMidiTrackPlaysNekobiAtItsPitch) {
  struct stat st{};
  if (stat(kVstiRoadNekobi, &st) != 0) GTEST_SKIP() << "dpf-plugins-vst is not installed";
  PlatComPtr<IKvSoftSynthDevice> nekobi = OpenNekobi();
  ASSERT_TRUE(nekobi);
  DWORD instance[4] = {0x5EED0076, 2, 3, 4};
  ASSERT_EQ(nekobi->SetPortSettings(instance), S_OK);
  Start({}, 0x2);
  auto client = PlatComPtr<midiports_test::MidiPortsClient>::Adopt(new midiports_test::MidiPortsClient);
  tMIXERPLAYCONFIG config{};
  // The same rate goes to the mixer, the instrument and the pitch measurement; a mismatch would
  // shift the measured pitch.
  config.mixingFormat = graph_test::FloatFormat(2, kVstiRoadRate);
  config.outputFormat = config.mixingFormat;
  config.bufferTime = 1000000;
  config.midiPlayer = reinterpret_cast<void*>(&MidiEngine_PlayCallback);
  // The address of the member is passed while it is still null; the project created further down
  // is seen through it.
  config.midiPlayerContext = &project;
  ASSERT_TRUE(SUCCEEDED(mixer_->PreparePlay(client.get(), &config)));
  IKVMidiEngine* made = nullptr;
  ASSERT_EQ(MidiEngineCreate(&made), S_OK);
  MidiEngine_Install(made);
  made->Release();
  PlatComPtr<IKVMixerIn> bus;
  ASSERT_EQ(mixer_->AddSoftSynth(nekobi.get(), 0, bus.put()), S_OK);
  auto* mixer = static_cast<kvengine::Mixer*>(mixer_.get());
  auto* port = static_cast<kvengine::CKvSynthPort*>(mixer->FindMIDIPortByDevice(nekobi.get()));
  ASSERT_NE(port, nullptr);
  EngineHost_Create()->SetMixer(mixer_.get());
  const BYTE on[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  Engine_SetMidiPortFlags(on, 8, nullptr, 0);
  ASSERT_EQ(EngineHost_BuildMidiPorts(), S_OK);
  // The track is routed by position in the output list, so the port is found there by pointer,
  // cast to the interface type the list holds.
  LONG index = -1;
  for (LONG i = 0; i < Engine_GetMidiOutCount(); ++i)
    if (Engine_GetMidiOut(i) == static_cast<IKvSynthPort*>(port)) index = i;
  ASSERT_GE(index, 0);

  // Installed before the project makes its MIDI track, and removed at the end once the project is
  // gone.
  MidiTrack_InstallFactory();
  project = Project_Create();
  ASSERT_NE(project, nullptr);
  Project_SetCurrent(project);
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&track, project, KVSTREAM_MIDI, -1, u"Bass"), S_OK);
  ASSERT_EQ(Track_InitMidi(project, track, 0), S_OK);
  miditest::Stream data;
  data.Insert(1, miditest::Short(0, 0x90, 57, 100, 4 * 24576));  // A3, a whole bar
  ASSERT_EQ(track->midi->SetStream(data.get(), TRUE), S_OK);
  ASSERT_EQ(CKvMidiTrack::From(track->midi)->LookupPort(index), S_OK);
  tKVEVENT* clip = nullptr;
  // The clip is sixteen quarters long, well past the four-quarter note.
  ASSERT_EQ(Event_CreateSimple(&clip, project, track, 0, 16 * 24576), S_OK);
  ASSERT_EQ(Track_InsertEvent(track, clip), S_OK);

  ASSERT_EQ(port->OpenDevice(), S_OK);
  ASSERT_EQ(port->Prepare(), S_OK);
  ASSERT_EQ(port->PlayStarted(), S_OK);
  ASSERT_EQ(port->Preroll(0), S_OK);
  ASSERT_EQ(port->Start(0), S_OK);
  WAVEFORMATEX format = graph_test::FloatFormat(2, kVstiRoadRate);
  ASSERT_EQ(nekobi->PrepareAudio(&format, kVstiRoadFrames), S_OK);
  auto* synthBus = static_cast<kvengine::CKvMixerBus*>(bus.get());
  std::vector<float> mono;
  std::vector<float> block(2 * kVstiRoadFrames);
  // Four adjoining blocks make 16,384 frames, about 0.37 s, so the note is still held when the
  // rendering ends.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(synthBus->RenderSynth(reinterpret_cast<BYTE*>(block.data()), i * kVstiRoadFrames, kVstiRoadFrames,
                                    nullptr),
              static_cast<LONG>(kVstiRoadFrames));
    for (DWORD f = 0; f < kVstiRoadFrames; ++f) mono.push_back(block[2 * f]);
  }
  float peak = 0.0f;
  for (float v : mono) peak = std::max(peak, std::fabs(v));
  // Rules out silence before the pitch is judged.
  EXPECT_GT(peak, 0.01f);
  // Skips the first 2,048 frames, about 46 ms, to keep clear of the note's onset. The window holds
  // some 20 periods and, with the longest lag, reads up to sample 6,879 of the 16,384.
  const double f = VstiRoadPitch(mono, 2048, 4096);
  // The distance from 220 Hz in cents: ten either way allows roughly 218.7 to 221.3 Hz. A pitch of
  // 0 gives minus infinity and fails.
  EXPECT_NEAR(1200.0 * std::log2(f / 220.0), 0.0, 10.0) << f << " Hz";

  // The port is closed before the project its player reads from is destroyed.
  port->Stop();
  port->PlayEnded();
  port->Unprepare();
  port->CloseDevice();
  Project_SetCurrent(nullptr);
  Project_Destroy(project, 0);
  // The play callback's context still points at this member, so it must not keep the destroyed
  // project's address.
  project = nullptr;
  EngineHost_ReleaseMidiPorts();
  Engine_SetMidiPortFlags(nullptr, 0, nullptr, 0);
  // The host lets go of the mixer before the fixture's TearDown takes it down.
  EngineHost_Get()->SetMixer(nullptr);
  EngineHost_Destroy();
  MidiTrack_RemoveFactory();
}

}  // namespace
