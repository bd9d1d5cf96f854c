// The engine started for real on a virtual sound device and the manual
// clock: the controller's transport gets the host's mixer made on the
// preferences' driver model, and exit takes it all down again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "midi4/midiengine.h"
#include "midi4/midiplugin.h"
#include "platform/files/pathmap.h"
#include "platform/sound/virtual_sound.h"
#include "platform/threads/clock.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "playback/enginecallbacks.h"
#include "playback/enginehost.h"
#include "playback/playctl.h"
#include "playback/rewiremode.h"
#include "playback/syncctl.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "support/test_env.h"
#include "tracks/track.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/engine/engine.h"

namespace {

class EngineStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_SetClock(&clock_);
    ProjPrefs_Reset();
    PlatVirtualSoundConfig config;
    PlatVirtualWave speakers;
    speakers.name = u"Speakers";
    config.waveOut.push_back(speakers);
    sound_ = Plat_InstallVirtualSound(config);
    KvDevices_SetDriverFolderForTests(Plat_LinuxToWinPath(empty_.path()).c_str());
    frame_ = CreateWindowExW(0, u"Static", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    Engine_Shutdown();
    DestroyWindow(frame_);
    KvDevices_SetDriverFolderForTests(nullptr);
    Plat_SetSoundBackend(nullptr);
    Plat_SetClock(nullptr);
    ProjPrefs_Reset();
  }

  PlatManualClock clock_{0};
  std::shared_ptr<PlatVirtualSound> sound_;
  tarn_test::TempDir empty_;
  HWND frame_ = nullptr;
};

TEST_F(EngineStartup, StartsPreparedPlaysStopsAndShutsDown) {
  ProjPrefs_SetDword(kPrefMixerDriverModel, KVDRV_CLASSICWAVE);
  ProjPrefs_SetDword(kPrefDefaultMixerType, 7);  // not a mixer type: repaired to stereo
  // S_OK: prepared with the MIDI player callback.
  ASSERT_EQ(Engine_Startup(0x30000000u, 0x10000u | 3u | 0x1300u, frame_), S_OK);
  EXPECT_EQ(ProjPrefs_GetDword(kPrefDefaultMixerType), 1u);
  ASSERT_NE(EngineHost_Get(), nullptr);
  ASSERT_NE(EngineHost_Get()->Mixer(), nullptr);
  EXPECT_EQ(Mixer_GetMixerType(nullptr), KVMIXER_STEREO);
  // The controller's transport drives the host's mixer.
  IKVMixer* driven = nullptr;
  ASSERT_EQ(PlayCtl_Get()->transport->QueryInternalInterface(IID_IKVMixer, reinterpret_cast<void**>(&driven)), S_OK);
  EXPECT_EQ(driven, EngineHost_Get()->Mixer());
  driven->Release();
  // The MIDI engine is kept for the program's life; its sync output is the
  // controller's.
  ASSERT_NE(MidiEngine_Get(), nullptr);
  // No time code output is named: the engine's sync side answers that it cannot.
  EXPECT_EQ(Sync_ToggleTimecode(nullptr), S_FALSE);

  EXPECT_EQ(Engine_Shutdown(), S_OK);
  EXPECT_EQ(MidiEngine_Get(), nullptr);
  EXPECT_EQ(Sync_ToggleTimecode(nullptr), KVS_NOTCONFIGURED);  // no sync side without an engine
  EXPECT_EQ(EngineHost_Get(), nullptr);
  EXPECT_EQ(PlayCtl_Get(), nullptr);
  EXPECT_EQ(Engine_StartMixer(), E_UNEXPECTED);
}

TEST_F(EngineStartup, DefaultFlagsStartAndThePlayConfigurationIsPrepared) {
  ProjPrefs_SetDword(kPrefMixerDriverModel, KVDRV_CLASSICWAVE);
  // The default "Transport Creation Flags" carry the video bits: the
  // transport makes its video device group.
  ASSERT_EQ(Engine_Startup(0xF0000000u, 0x10000u | 3u | 0x1300u, frame_), S_OK);
  // The configuration carries the source callback, so the render graph connects.
  EXPECT_TRUE(Mixer_IsPlayPrepared());
  void* group = nullptr;
  const IID videoGroup = {0xF4DFBC71, 0x0331, 0x11D2, {0x96, 0x3E, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};
  ASSERT_EQ(PlayCtl_Get()->transport->QueryInternalInterface(videoGroup, &group), S_OK);
  ASSERT_NE(group, nullptr);
  static_cast<IUnknown*>(group)->Release();
}

TEST_F(EngineStartup, TheMasterPortIsFoundAgainByItsLabel) {
  PlatVirtualSoundConfig config;
  for (const char16_t* name : {u"Speakers", u"Headphones"}) {
    PlatVirtualWave out;
    out.name = name;
    config.waveOut.push_back(out);
  }
  sound_ = Plat_InstallVirtualSound(config);
  ProjPrefs_SetDword(kPrefMixerDriverModel, KVDRV_CLASSICWAVE);
  struct Case {
    const char16_t* label;
    DWORD port;
    const char16_t* labelAfter;
  } cases[] = {{u"Headphones", 1, u"Headphones"}, {u"Unplugged", 0, u"Speakers"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label, c.label + std::char_traits<char16_t>::length(c.label)));
    ProjPrefs_SetString(kPrefDefaultMasterPortLabel, c.label);
    ProjPrefs_SetDword(kPrefDefaultMasterPort, 7);
    ProjPrefs_SetDword(kPrefMidiDriverType, 5);
    ASSERT_EQ(Engine_Startup(0x30000000u, 0x10000u | 3u | 0x1300u, frame_), S_OK);
    EXPECT_EQ(EngineHost_GetDriverModel(), KVDRV_CLASSICWAVE);
    EXPECT_EQ(ProjPrefs_GetDword(kPrefDefaultMasterPort), c.port);
    WCHAR label[260] = {};
    ProjPrefs_GetString(kPrefDefaultMasterPortLabel, label, 260);
    EXPECT_EQ(std::u16string(label), c.labelAfter);
    EXPECT_EQ(ProjPrefs_GetDword(kPrefMidiDriverType), 1u);
    // The master bus's port heads the default table; the rest is
    // unassigned, as many entries as asked for.
    EXPECT_EQ(EngineHost_DefaultOutputPort(0), static_cast<LONG>(c.port));
    EXPECT_EQ(EngineHost_DefaultOutputPortCount(), 26);
    EXPECT_EQ(EngineHost_DefaultOutputPort(25), static_cast<LONG>(0x80000000u));
    EXPECT_EQ(EngineHost_DefaultOutputPort(26), static_cast<LONG>(0x80000000u));
    Engine_Shutdown();
  }
}

TEST_F(EngineStartup, AModelNoLongerOfferedFallsBackToTheDefaultModel) {
  struct Case {
    DWORD model;
    const char16_t* name;
  } cases[] = {{KVDRV_MULTIPORT, u"No such device"}, {13, u"Host link"}};
  for (const Case& c : cases) {
    ProjPrefs_SetDword(kPrefMixerDriverModel, c.model);
    ProjPrefs_SetString(kPrefMixerDriverModelName, c.name);
    ProjPrefs_SetDword(kPrefDefaultMasterPort, 3);
    ASSERT_EQ(Engine_Startup(0x30000000u, 0x10000u | 3u | 0x1300u, frame_), S_OK) << c.model;
    EXPECT_NE(EngineHost_Get()->Mixer(), nullptr);
    EXPECT_EQ(ProjPrefs_GetDword(kPrefMixerDriverModel), 0u);
    WCHAR name[260] = {1};
    ProjPrefs_GetString(kPrefMixerDriverModelName, name, 260);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(ProjPrefs_GetDword(kPrefDefaultMasterPort), 0u);
    Engine_Shutdown();
  }
}

}  // namespace

namespace {

// While the engine runs, tracks reach it: a track's mix target is the
// engine's source callback with the playing context, and MIDI tracks have
// the engine's hooks; exit takes both away again.
TEST_F(EngineStartup, TracksReachTheEngineWhileItRuns) {
  ProjPrefs_SetDword(kPrefMixerDriverModel, KVDRV_CLASSICWAVE);
  tKVPROJECT* project = Project_Create();
  ASSERT_NE(project, nullptr);
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Track_Create(project, &track, KVSTREAM_AUDIO), S_OK);
  const auto target = [&] {
    void (*callback)() = nullptr;
    void* context = nullptr;
    Track_GetMixTarget(track, &callback, &context);
    return std::make_pair(callback, context);
  };
  EXPECT_EQ(target().first, nullptr);
  ASSERT_EQ(Engine_Startup(0x30000000u, 0x10000u | 3u | 0x1300u, frame_), S_OK);
  const auto [callback, context] = target();
  EXPECT_EQ(callback, reinterpret_cast<void (*)()>(&Engine_SourceCallback));
  EXPECT_EQ(context, static_cast<void*>(Engine_Context()));
  EXPECT_NE(MidiTrack_EngineHooks(), nullptr);

  EXPECT_EQ(Engine_Shutdown(), S_OK);
  EXPECT_EQ(target().first, nullptr);
  EXPECT_EQ(MidiTrack_EngineHooks(), nullptr);
  Track_Destroy(project, track);
  Project_Destroy(project, 0);
}

}  // namespace
