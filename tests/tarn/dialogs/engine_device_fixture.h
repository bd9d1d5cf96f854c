// The engine started for real on a virtual wave output and the manual
// clock, with a current project: tests play previews into the device and
// read back what it played.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/previewplayer.h"
#include "platform/files/pathmap.h"
#include "platform/registry/registry_store.h"
#include "platform/sound/virtual_sound.h"
#include "platform/threads/clock.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "playback/enginecallbacks.h"
#include "playback/enginehost.h"
#include "playback/playctl.h"
#include "playback/previewctl.h"
#include "prefs/prefs.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "support/test_env.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tracks/media.h"
#include "tracks/media_open.h"

namespace tarn_test {

class EngineDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_RegistrySetFolder(registry_.path().c_str());
    setenv("XDG_DATA_HOME", registry_.file("appdata").c_str(), 1);
    std::filesystem::create_directories(registry_.file("appdata"));
    IKvFileIOManager* m = nullptr;
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"),
              S_OK);
    Media_SetFileIOManager(m);
    m->Release();
    Plat_SetClock(&clock_);
    ProjPrefs_Reset();
    saved_ = g_kvPrefs;
    PlatVirtualSoundConfig config;
    PlatVirtualWave speakers;
    speakers.name = u"Speakers";
    config.waveOut.push_back(speakers);
    std::string driverFolder = drivers_.path();
    Prepare(&config, &driverFolder);
    sound_ = Plat_InstallVirtualSound(config);
    KvDevices_SetDriverFolderForTests(Plat_LinuxToWinPath(driverFolder).c_str());
    frame_ = CreateWindowExW(0, u"Static", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    Project_SetCurrent(project_);
    ProjPrefs_SetDword(kPrefMixerDriverModel, KVDRV_CLASSICWAVE);
    ASSERT_EQ(Engine_Startup(0x30000000u, 0x10000u | 3u | 0x1300u, frame_), S_OK);
    ASSERT_EQ(Engine_StartServices(), S_OK);
    // The device plays from the end of start-up on, as the frame makes it.
    Engine_ActivateDevice(TRUE);
    ASSERT_EQ(PreviewPlayer_Create(), S_OK);
  }
  void TearDown() override {
    PreviewPlayer_Stop(TRUE);
    PreviewPlayer_Destroy();
    Engine_StopServices();
    Engine_Shutdown();
    Project_SetCurrent(nullptr);
    Project_Destroy(project_, 0);
    DestroyWindow(frame_);
    KvDevices_SetDriverFolderForTests(nullptr);
    Plat_SetSoundBackend(nullptr);
    MediaPool_FreeGlobal();
    Media_SetFileIOManager(nullptr);
    g_kvPrefs = saved_;
    ProjPrefs_Reset();
    Plat_SetClock(nullptr);
    unsetenv("XDG_DATA_HOME");
    Plat_RegistrySetFolder(nullptr);
  }
  // A fixture's own devices beside the "Speakers" output and its own
  // driver folder (an empty one by default), before the engine starts.
  virtual void Prepare(PlatVirtualSoundConfig*, std::string* /*driverFolder*/) {}
  // The largest sample the device played so far, from byte `from` on.
  int Peak(size_t from = 0) {
    const std::vector<BYTE> bytes = sound_->Captured(0);
    int peak = 0;
    for (size_t i = from & ~static_cast<size_t>(1); i + 1 < bytes.size(); i += 2) {
      const int v = static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8));
      peak = std::max(peak, v < 0 ? -v : v);
    }
    return peak;
  }
  // Moves the clock 10 ms at a time, at most `ms`, until the device played
  // a sample above `level`; after each step the device thread gets a
  // bounded while to play what came due.
  int RunUntilPeak(int ms, int level, size_t from = 0) {
    int peak = 0;
    for (int t = 0; t < ms && peak <= level; t += 10) {
      const size_t before = sound_->Captured(0).size();
      clock_.AdvanceMs(10);
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      while (sound_->Captured(0).size() == before && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      peak = Peak(from);
    }
    return peak;
  }

  tarn_test::TempDir registry_;
  tarn_test::TempDir drivers_;
  tarn_test::TempDir dir_;
  PlatManualClock clock_{0};
  std::shared_ptr<PlatVirtualSound> sound_;
  HWND frame_ = nullptr;
  tKVPROJECT* project_ = nullptr;
  tKVPREFS saved_;
};

}  // namespace tarn_test
