// The engine started with its devices: the transport makes the device
// manager, the program picks a driver model, makes a mixer and makes it
// current.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/audiodrivers/fixture_transport.h"
#include "platform/files/pathmap.h"
#include "platform/sound/virtual_sound.h"
#include "platform/threads/clock.h"
#include "support/test_env.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/engine/engine.h"

namespace {

class EngineWithDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_SetClock(&clock_);
    PlatVirtualSoundConfig config;
    PlatVirtualWave speakers;
    speakers.name = u"Speakers";
    config.waveOut.push_back(speakers);
    PlatVirtualWave ten;
    ten.name = u"Ten";
    ten.channels = 10;
    config.waveOut.push_back(ten);
    sound_ = Plat_InstallVirtualSound(config);
    KvDevices_SetDriverFolderForTests(Plat_LinuxToWinPath(empty_.path()).c_str());
  }
  void TearDown() override {
    Mixer_SetActive(static_cast<IKVMixer*>(nullptr));
    Transport_Cleanup();
    KvDevices_SetDriverFolderForTests(nullptr);
    Plat_SetSoundBackend(nullptr);
    Plat_SetClock(nullptr);
  }

  PlatManualClock clock_{0};
  std::shared_ptr<PlatVirtualSound> sound_;
  tarn_test::TempDir empty_;
};

TEST_F(EngineWithDevices, StartPickAModelAndMakeItsMixerCurrent) {
  // Audio transport; the classic and the multi-port models.
  ASSERT_EQ(Transport_Init(nullptr, 0, 0x30000000u, 0x2 | 0x8, nullptr), S_OK);
  PlatComPtr<IEnumDriverModel> models;
  ASSERT_EQ(Mixer_EnumDriverModels(models.put()), S_OK);
  IMixerDriverModel* items[4] = {};
  ULONG fetched = 0;
  models->Next(4, items, &fetched);
  ASSERT_EQ(fetched, 2u);  // the classic model, then the one multi-port device
  for (ULONG i = 0; i < fetched; ++i) items[i]->Release();

  PlatComPtr<IMixerDriverModel> multi;
  ASSERT_EQ(Mixer_GetDriverModel(4, u"Ten", multi.put()), S_OK);
  PlatComPtr<IKVMixer> mixer;
  ASSERT_EQ(multi->CreateMixer(mixer.put(), 2, 6, 0), S_OK);
  ASSERT_EQ(Mixer_SetActive(mixer.get()), S_OK);
  EXPECT_EQ(Mixer_GetNumHardwareBuses(nullptr), 5);
  EXPECT_TRUE(Mixer_IsSurroundType(nullptr));
  AUDIODRVMODEL model = 0;
  WCHAR name[64] = {};
  EXPECT_EQ(Mixer_GetDriverModelandName(&model, name, 64), S_OK);
  EXPECT_EQ(model, 4u);
  EXPECT_EQ(std::u16string(name), u"Ten");
  // The mixer answers the device for its wave device interface.
  void* device = nullptr;
  EXPECT_EQ(Mixer_QueryAudioInterface(IID_IKvMultiPortDevice, &device), S_OK);
  static_cast<IUnknown*>(device)->Release();
  EXPECT_EQ(Transport_Cleanup(), S_FALSE);
}

// A host-linked device driver's device: the model is found by its id alone,
// and a mixer made on the device holds the device's transport, which the
// program reaches through the mixer.
TEST_F(EngineWithDevices, AMixerOnAHostDeviceHoldsItsTransport) {
  tarn_test::TempDir plugins;
  std::filesystem::copy_file(tarn_test::BuildDir() + "/tests/fixtures/audiodrivers/audiodriver_good.dll",
                             plugins.file("hostlink.dll"));
  KvDevices_SetDriverFolderForTests(Plat_LinuxToWinPath(plugins.path()).c_str());
  ASSERT_EQ(Transport_Init(nullptr, 0, 0x30000000u, 0x2, nullptr), S_OK);
  PlatComPtr<IMixerDriverModel> host;
  ASSERT_EQ(Mixer_GetDriverModel(13, u"any name", host.put()), S_OK);
  PlatComPtr<IKVMixer> mixer;
  ASSERT_EQ(host->CreateMixer(mixer.put(), 1, 2, 0), S_OK);
  ASSERT_EQ(Mixer_SetActive(mixer.get()), S_OK);
  AUDIODRVMODEL model = 0;
  WCHAR name[64] = {};
  EXPECT_EQ(Mixer_GetDriverModelandName(&model, name, 64), S_OK);
  EXPECT_EQ(model, 13u);

  void* raw = nullptr;
  ASSERT_EQ(Mixer_QueryAudioInterface(IID_IKvDeviceTransport, &raw), S_OK);
  auto transport = PlatComPtr<IKvDeviceTransport>::Adopt(static_cast<IKvDeviceTransport*>(raw));
  PlatComPtr<IFixtureTransportScript> script;
  ASSERT_EQ(transport->QueryInterface(IID_IFixtureTransportScript, reinterpret_cast<void**>(script.put())), S_OK);
  script->SetAnswer(kFixtureStart, 0);  // the host takes the start over
  EXPECT_EQ(transport->Activate(1), 1);
  EXPECT_EQ(transport->StartRequest(5000, 1, 0), 0);
  EXPECT_EQ(transport->SeekRequest(10, -1, -1, 2, 0, 0), 1);
  char log[256] = {};
  script->ReadLog(log, sizeof log);
  EXPECT_STREQ(log, "activate 1\nstart 5000 1 0\nseek 10 -1 -1 2 0 0\n");

  transport = nullptr;
  script = nullptr;
  mixer = nullptr;
  host = nullptr;
  Mixer_SetActive(static_cast<IKVMixer*>(nullptr));
  EXPECT_EQ(Transport_Cleanup(), S_FALSE);
}

}  // namespace
