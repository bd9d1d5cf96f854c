// The device manager's MIDI side: which Init bits build the MIDI driver
// manager and which of them reach it as its flags, judged by the fixture
// plug-ins it keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "tarnk/devices/devicemanager.h"
#include "tarnk/devices/imididrivers.h"
#include "tests/tarn/tarnk/devices/devices_support.h"

namespace {

class DeviceManagerMidi : public devices_test::DeviceTest {
 protected:
  void SetUp() override {
    // A wave output for the audio side; no system MIDI devices, so the
    // manager holds only plug-ins.
    PlatVirtualSoundConfig c;
    PlatVirtualWave speakers;
    speakers.name = u"Speakers";
    c.waveOut.push_back(speakers);
    Install(c);
    NoPlugins();
    const std::u16string folder = Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/mididrivers");
    KvDevices_SetMIDIDriverFolderForTests(folder.c_str());
  }
  void TearDown() override {
    KvDevices_SetMIDIDriverFolderForTests(nullptr);
    DeviceTest::TearDown();
  }
  // The drivers the manager built by Init(flags) keeps; "none" when there
  // is no MIDI driver manager.
  std::vector<std::u16string> Kept(DWORD flags) {
    PlatComPtr<IKvDeviceManager> dm;
    EXPECT_EQ(KvDevices_CreateDeviceManager(IID_IKvDeviceManager, dm.putVoid()), S_OK);
    EXPECT_EQ(dm->Init(flags), S_OK);
    PlatComPtr<IKvMIDIDriverManager> m;
    if (dm->QueryInternalInterface(IID_IKvMIDIDriverManager, m.putVoid()) != S_OK) return {u"none"};
    PlatComPtr<IKvEnumMIDIDrivers> e;
    EXPECT_EQ(m->EnumDrivers(e.put()), S_OK);
    std::vector<std::u16string> names;
    IKvSoftSynthDriver* d = nullptr;
    while (e->Next(1, &d, nullptr) == S_OK) {
      WCHAR name[64] = {};
      d->GetName(name, 64);
      names.push_back(name);
      d->Release();
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DeviceManagerMidi, InitBitsBecomeTheMidiManagersFlags) {
  using Names = std::vector<std::u16string>;
  struct Case {
    DWORD flags;
    Names kept;
  } const cases[] = {
      {0x2, {u"none"}},                                       // audio only
      {0x1000 | 0x10000, {u"Fixture 3.0", u"Fixture 3.0"}},  // soft synths of sub-kind 0
      {0x10000 | 0x200, {}},                                  // no soft synths without 0x1000
      {0x1000 | 0x100000, {u"Fixture 3.5"}},
      {0x1000 | 0x80000, {u"Fixture 3.5"}},
      {0x1000 | 0x40000 | 0x800, {u"Fixture 2.0", u"Fixture 3.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(Kept(c.flags), c.kept);
  }
}

}  // namespace
