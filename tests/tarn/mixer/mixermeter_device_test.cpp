// The mixer's meters on the real engine: a project plays through the mixer
// into the virtual wave device on the manual clock; the play follower's
// refresh shows the main bus's level on the main strip's meter, and the
// playback reset a stop runs empties it.
#include <gtest/gtest.h>

#include <memory>

#include "mixer/mixerstrip.h"
#include "mixer/mixerwnd.h"
#include "mixer/mixerwnd_internal.h"
#include "platform/registry/registry_store.h"
#include "platform/window/wnd.h"
#include "playback/enginehost.h"
#include "prefs/prefids.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "tarnk/controls/meter.h"
#include "tests/tarn/playback/device_play.h"
#include "tests/tarn/playback/trackgraph_fixture.h"
#include "tests/tarn/shell/shell_support.h"
#include "tests/tarn/tarnk/devices/devices_support.h"

namespace {

class MixerMeterDeviceThreads : public tarn_test::GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    Plat_RegistrySetFolder(dir_.file("registry").c_str());
    Plat_SetClock(&clock_);
    PlatVirtualSoundConfig config;
    config.waveOut.push_back(devices_test::Wave(u"Speakers"));
    sound_ = Plat_InstallVirtualSound(config);
    client_.AddRef();  // on the stack: never freed by a release
    shell_ = std::make_unique<shell_test::ShellFixture>();
    MixerStrip_InstallNodeKind();
    ProjPrefs_SetDword(kPrefMasterShowPreviewFader, 0);
  }
  void TearDown() override {
    MixerWnd_Show(nullptr, TRUE, FALSE);
    Project_SetCurrent(nullptr);
    if (mixer_) mixer_->StopEngineStreams();
    Project_FreeBusAttachments(project);
    Project_ReleaseBusLists(project);
    if (host_) EngineHost_Destroy();
    if (mixer_) {
      mixer_->UnpreparePlay();
      mixer_->Release();
    }
    for (LONG i = 0; project->tracks && i < project->tracks->count; ++i)
      TrackPlay_Free(static_cast<tKVTRACK**>(project->tracks->items)[i]);
    MixerStrip_UninstallNodeKind();
    shell_.reset();
    Plat_SetSoundBackend(nullptr);
    Plat_SetClock(nullptr);
    Plat_RegistrySetFolder(nullptr);
    GraphTest::TearDown();
  }
  // The project's bus list over the mixer's ports: preview (the main bus
  // stands in when the mixer has none), main.
  void AdoptBuses() {
    Project_ReleaseBusLists(project);
    ASSERT_EQ(KvList_CreateExZ(&project->audioConfig.buses, sizeof(void*), 4, 4, KVLIST_ANYTHREAD, 0, 0, 0), S_OK);
    IKVMixerIn* main = nullptr;
    ASSERT_EQ(mixer_->GetPort(&main, KVBUS_MAIN, 0), S_OK);
    IKVMixerIn* preview = nullptr;
    if (FAILED(mixer_->GetPort(&preview, KVBUS_PREVIEW, 0)) || !preview) {
      main->AddRef();
      preview = main;
    }
    KvList_InsertPtr(project->audioConfig.buses, -1, preview);
    KvList_InsertPtr(project->audioConfig.buses, -1, main);
  }
  // The main strip's meter levels (left, right).
  static std::pair<INT, INT> MainLevels(MwView* v) {
    for (MwStrip& s : v->strips) {
      tKVMIXERSTRIP* strip = s.Strip();
      if (!strip || strip->busType != KVBUS_MAIN || !s.meter) continue;
      INT out[2] = {-7, -7};
      MeterInst_Message(s.Meter(), KVMM_GETLEVELS, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(out));
      return {out[0], out[1]};
    }
    return {-9, -9};
  }

  tarn_test::TempDir dir_;
  PlatManualClock clock_{0};
  std::shared_ptr<PlatVirtualSound> sound_;
  tarn_test::DevicePlayClient client_;
  std::unique_ptr<shell_test::ShellFixture> shell_;
  kvengine::Mixer* mixer_ = nullptr;
  CEngineHost* host_ = nullptr;
};

TEST_F(MixerMeterDeviceThreads, TheMainMeterShowsThePlayedLevelAndEmptiesAfterTheReset) {
  AddTrack(KVTRACKTYPE_ONESHOT, AddStream(20000), 0, tarn_test::GraphSlot{});
  for (auto& s : streams) s->fake.totalFrames = s->stream.audio.frames;
  Message(1, 0);
  mixer_ = tarn_test::DevicePlay_NewMixer();
  host_ = EngineHost_Create();
  host_->SetMixer(mixer_);
  AdoptBuses();
  Project_SetCurrent(project);
  ASSERT_TRUE(MixerWnd_Show(nullptr, FALSE, FALSE));
  MwView* v = Mw_View();
  ASSERT_NE(v, nullptr);
  SendMessageW(v->ew.window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300));
  MixerWnd_ProcessUpdates(0, 0x1000);
  Mw_LayoutStrips(v);
  ShowWindow(shell_->frameWindow(), SW_SHOWNA);
  ASSERT_EQ(MainLevels(v).first, 0) << "nothing played yet";

  const std::vector<int16_t> played =
      tarn_test::DevicePlay_Capture(mixer_, &client_, &context, sound_.get(), &clock_, 2000);
  ASSERT_GE(played.size(), 2u * 2000) << "the device played the track";
  // The play follower's refresh: a position in ticks past everything played.
  MixerWnd_CallStrip(0x7FFFFFFF, 0, 2, 0, 0);
  const auto playing = MainLevels(v);
  EXPECT_GT(playing.first, 0);
  EXPECT_GT(playing.second, 0);

  ASSERT_EQ(Engine_ResetPlayback(), S_OK);
  const auto stopped = MainLevels(v);
  EXPECT_LE(stopped.first, 0);
  EXPECT_LE(stopped.second, 0);
}

}  // namespace
