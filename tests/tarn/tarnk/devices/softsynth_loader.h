// Loads the fixture soft-synth plug-in the way the program does: copied
// into a fresh "MIDI Drivers" folder, found by the real MIDI driver
// manager's scan, and its driver class handed out.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "support/test_env.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/isoftsynth.h"

namespace softsynth_test {

class LoadedSynths {
 public:
  // `plugin`: the fixture's file name in the build.
  explicit LoadedSynths(const std::string& plugin = "fixturesynth.dll") {
    const std::string folder = temp_.file("MIDI Drivers");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(tarn_test::BuildDir() + "/tests/fixtures/softsynth/" + plugin,
                               folder + "/fixturesynth.dll");
    folder_ = Plat_LinuxToWinPath(folder);
    KvDevices_SetMIDIDriverFolderForTests(folder_.c_str());
  }
  ~LoadedSynths() {
    driver = nullptr;
    manager = nullptr;
    KvDevices_SetMIDIDriverFolderForTests(nullptr);
  }

  // Scans with the manager flags; the fixture's driver class when kept.
  HRESULT Load(DWORD flags) {
    EXPECT_EQ(KvDevices_CreateMIDIDriverManager(IID_IKvMIDIDriverManager, manager.putVoid()), S_OK);
    const HRESULT hr = manager->Init(flags, nullptr);
    PlatComPtr<IKvEnumMIDIDrivers> walk;
    EXPECT_EQ(manager->EnumDrivers(walk.put()), S_OK);
    IKvSoftSynthDriver* d = nullptr;
    while (walk->Next(1, &d, nullptr) == S_OK) {
      if (!driver) d->QueryInterface(IID_IKvSoftSynthClass, driver.putVoid());
      d->Release();
    }
    return hr;
  }
  bool PluginLoaded() const { return GetModuleHandleW(PluginPath().c_str()) != nullptr; }
  // What reached the plug-in since the last call.
  std::string Log() const {
    HMODULE module = GetModuleHandleW(PluginPath().c_str());
    if (!module) return "(not loaded)";
    auto log = reinterpret_cast<int (*)(char*, int)>(GetProcAddress(module, "FixtureSynth_Log"));
    char text[1024] = {};
    if (log) log(text, sizeof text);
    return text;
  }
  // Device `index` of the fixture driver, opened from its own record.
  PlatComPtr<IKvSoftSynthDevice> Open(DWORD index) {
    PlatComPtr<IKvSoftSynthDevice> device;
    if (!driver) return device;
    tKVSYNTHDEVICEINFO info{};
    info.mask = KVSYNTH_STR_ALL;
    EXPECT_EQ(driver->GetDeviceInfo(index, &info), S_OK);
    EXPECT_EQ(driver->OpenDevice(&info, device.putVoid()), S_OK);
    KvDeviceInfo_FreeStrings(&info);
    return device;
  }

  PlatComPtr<IKvMIDIDriverManager> manager;
  PlatComPtr<IKvSoftSynthClass> driver;

 private:
  std::u16string PluginPath() const { return folder_ + u"\\fixturesynth.dll"; }

  tarn_test::TempDir temp_;
  std::u16string folder_;
};

}  // namespace softsynth_test
