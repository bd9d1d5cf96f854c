// What the command line's RENDERAS writes is what the device plays: a loop,
// a one-shot and a tempo-following track rendered by the render job into a
// WAV file, against the same project played through the mixer into the
// virtual wave device (aligned where sound starts, past the device latency).
#include <filesystem>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry_store.h"
#include "platform/unicode.h"
#include "mixer/mixerstrip.h"
#include "playback/busmodel.h"
#include "playback/enginehost.h"
#include "playback/trackbuffer.h"
#include "project/buses.h"
#include "project/render.h"
#include "shell/appstate.h"
#include "shell/cmdline.h"
#include "host/job.h"
#include "shell_support.h"
#include "support/test_env.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tests/tarn/playback/device_play.h"
#include "tests/tarn/playback/trackgraph_fixture.h"
#include "tests/tarn/tarnk/devices/devices_support.h"

namespace {

// The samples of a 16-bit WAV file's "data" chunk.
std::vector<int16_t> RenderDevice_WavSamples(const std::string& path) {
  const std::string bytes = tarn_test::ReadFile(path);
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0 && at + 8 + size <= bytes.size()) {
      std::vector<int16_t> out(size / 2);
      std::memcpy(out.data(), bytes.data() + at + 8, out.size() * 2);
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

class ShellRenderDeviceThreads : public tarn_test::GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    Plat_RegistrySetFolder(dir_.file("registry").c_str());
    IKvFileIOManager* m = nullptr;
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"), S_OK);
    Render_SetFileIOManager(m);
    m->Release();
    Plat_SetClock(&clock_);
    PlatVirtualSoundConfig config;
    config.waveOut.push_back(devices_test::Wave(u"Speakers"));
    sound_ = Plat_InstallVirtualSound(config);
    client_.AddRef();  // on the stack: never freed by a release
    ASSERT_TRUE(Job_StartThread(nullptr));
    lstrcpynW(project->filePath, dir_.winPath("song.trn").c_str(), KVPROJECT_PATHCHARS);
    project->untitled = 0;
  }
  void TearDown() override {
    Job_WaitAll();
    Job_StopThread(nullptr);
    // The device thread reads the current project while it renders: its
    // streams stop before the project goes.
    if (mixer_) mixer_->StopEngineStreams();
    App_State().project = nullptr;
    Project_ReleaseBusLists(project);
    if (mixer_) {
      mixer_->UnpreparePlay();
      mixer_->Release();
    }
    // The render left read-ahead blocks on the tracks: they go back to the
    // reader before the services stop.
    for (LONG i = 0; project->tracks && i < project->tracks->count; ++i)
      TrackPlay_Free(static_cast<tKVTRACK**>(project->tracks->items)[i]);
    Plat_SetSoundBackend(nullptr);
    Plat_SetClock(nullptr);
    Render_SetFileIOManager(nullptr);
    Plat_RegistrySetFolder(nullptr);
    GraphTest::TearDown();
  }

  // The project's bus list over the mixer's ports: preview, main.
  void AdoptBuses(kvengine::Mixer* mixer) {
    Project_ReleaseBusLists(project);
    ASSERT_EQ(KvList_CreateExZ(&project->audioConfig.buses, sizeof(void*), 4, 4, KVLIST_ANYTHREAD, 0, 0, 0), S_OK);
    IKVMixerIn* main = nullptr;
    ASSERT_EQ(mixer->GetPort(&main, KVBUS_MAIN, 0), S_OK);
    IKVMixerIn* preview = nullptr;
    if (FAILED(mixer->GetPort(&preview, KVBUS_PREVIEW, 0)) || !preview) {
      main->AddRef();
      preview = main;
    }
    KvList_InsertPtr(project->audioConfig.buses, -1, preview);
    KvList_InsertPtr(project->audioConfig.buses, -1, main);
  }

  // RENDERAS on the current project, as the command line runs it.
  std::vector<int16_t> RenderThroughCommandLine(LONG total) {
    // 1: nothing was opened, the current project was rendered.
    EXPECT_EQ(RunRenderAs(total), 1);
    EXPECT_EQ(Job_LastResultKind(), 0);
    return RenderDevice_WavSamples(dir_.file("mix.wav"));
  }
  // `prepare` runs once the project's buses are the mixer's.
  HRESULT RunRenderAs(LONG total, const std::function<void()>& prepare = {}) {
    kvengine::Mixer* mixer = tarn_test::DevicePlay_NewMixer();
    CEngineHost* host = EngineHost_Create();
    host->SetMixer(mixer);
    Engine_Context()->project = project;
    AdoptBuses(mixer);
    if (prepare) prepare();
    project->lengthTime = tarn_test::GraphTime(total);
    App_State().project = project;
    const std::u16string line = u"tarn50 -RENDERAS:\"" + dir_.winPath("mix.wav") + u"\"";
    const HRESULT hr = App_ExecuteCommandLine(line.c_str(), TRUE);
    Project_ReleaseBusLists(project);
    Engine_Context()->project = nullptr;
    mixer->StopEngineStreams();
    mixer->UnpreparePlay();
    EngineHost_Destroy();
    mixer->Release();
    return hr;
  }

  tarn_test::TempDir dir_;
  shell_test::ShellFixture fixture_;
  PlatManualClock clock_{0};
  std::shared_ptr<PlatVirtualSound> sound_;
  tarn_test::DevicePlayClient client_;
  kvengine::Mixer* mixer_ = nullptr;
};

TEST_F(ShellRenderDeviceThreads, TheWrittenMixEqualsWhatTheDevicePlays) {
  AddTrack(KVTRACKTYPE_LOOP, AddStream(3000), 300, tarn_test::GraphSlot{}, KVSEGKIND_LOOP);
  AddTrack(KVTRACKTYPE_ONESHOT, AddStream(20000), 0, tarn_test::GraphSlot{});
  tarn_test::GraphSlot kept;
  kept.tempoValue = 0.8;
  tKVTRACK* c = AddTrack(KVTRACKTYPE_METERLOOMED, AddStream(20000), 900, kept, KVSEGKIND_KEEPPITCH);
  c->flags |= KVTRACKF_KEEPPITCH;
  for (auto& s : streams) s->fake.totalFrames = s->stream.audio.frames;
  const LONG total = 6000;
  std::vector<int16_t> written = RenderThroughCommandLine(total);
  ASSERT_EQ(written.size(), 2u * total);
  while (!written.empty() && written.front() == 0) written.erase(written.begin());
  const size_t compared = 2 * 4000;
  ASSERT_GE(written.size(), compared);

  Message(1, 0);
  mixer_ = tarn_test::DevicePlay_NewMixer();
  const std::vector<int16_t> played =
      tarn_test::DevicePlay_Capture(mixer_, &client_, &context, sound_.get(), &clock_, 4000);
  ASSERT_GE(played.size(), compared);
  size_t first = compared;
  for (size_t i = 0; i < compared && first == compared; ++i)
    if (played[i] != written[i]) first = i;
  EXPECT_EQ(first, compared) << "first difference at sample " << first << ": played " << played[first]
                             << ", written " << written[first];
}

// The mixer's main fader at -6.0 dB: the engine bus holds 10^-0.3 as its
// fader gains and the rendered mix is 6.0 dB below the untouched one.
TEST_F(ShellRenderDeviceThreads, AMainFaderAtMinusSixDbRendersSixDbQuieter) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  AddTrack(KVTRACKTYPE_ONESHOT, AddStream(20000), 0, tarn_test::GraphSlot{});
  for (auto& s : streams) s->fake.totalFrames = s->stream.audio.frames;
  const LONG total = 6000;
  ASSERT_EQ(RunRenderAs(total), 1);
  std::filesystem::rename(dir_.file("mix.wav"), dir_.file("untouched.wav"));
  BusModel_Install();
  double gains[2] = {};
  ASSERT_EQ(RunRenderAs(total,
                        [&] {
                          IKVMixerIn* main = Project_GetMasterBus(project);
                          tKVMIXERSTRIP* strip = MixerStrip_Get(main, TRUE);
                          ASSERT_NE(strip, nullptr);
                          EXPECT_TRUE(MixerStrip_ApplyPositions(project, strip, -60, -60, -1));
                          main->GetChannelGains(gains, 3);
                          Bus_RemoveAttachment(main, KVMIXSTRIP_NODEKIND);
                        }),
            1);
  BusModel_Uninstall();
  EXPECT_NEAR(gains[0], std::pow(10.0, -0.3), 1e-9);
  EXPECT_NEAR(gains[1], std::pow(10.0, -0.3), 1e-9);
  auto rms = [&](const std::string& file) {
    std::string stats;
    if (FILE* pipe = popen(("sox '" + dir_.file(file) + "' -n stats 2>&1").c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, pipe)) stats += buffer;
      pclose(pipe);
    }
    const size_t at = stats.find("RMS lev dB");
    return at == std::string::npos ? 0.0 : std::atof(stats.substr(at + 10).c_str());
  };
  const double untouched = rms("untouched.wav"), quieter = rms("mix.wav");
  ASSERT_LT(untouched, 0.0) << "the untouched render has sound";
  EXPECT_NEAR(untouched - quieter, 6.0, 0.05);
}

TEST_F(ShellRenderDeviceThreads, ATrackThatCannotBePreparedFailsTheRenderAndWritesNoFile) {
  AddTrack(KVTRACKTYPE_ONESHOT, AddStream(20000), 0, tarn_test::GraphSlot{});
  tarn_test::GraphSlot kept;
  kept.tempoValue = 0.8;
  tKVTRACK* c = AddTrack(KVTRACKTYPE_METERLOOMED, AddStream(20000), 0, kept, KVSEGKIND_KEEPPITCH);
  c->flags |= KVTRACKF_KEEPPITCH;
  c->mixer.stretchMode = 999;  // no such method: its stretcher cannot be made
  for (auto& s : streams) s->fake.totalFrames = s->stream.audio.frames;
  // A failed line makes a window-less run exit with 2.
  EXPECT_TRUE(FAILED(RunRenderAs(6000)));
  EXPECT_EQ(Job_LastResultKind(), 2);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("mix.wav")));
}

}  // namespace
