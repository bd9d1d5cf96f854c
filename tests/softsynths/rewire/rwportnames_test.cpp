// The names of a ReWire device's MIDI ports, from the stand-in device's
// buses through the engine, and their note ranges.
#include "softsynths/rewire/rwportnames.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files/pathmap.h"
#include "platform/unicode.h"
#include "softsynths/rewire/rwbinding.h"
#include "platform/registry/registry.h"
#include "support/test_env.h"
#include "tests/fixtures/rewirestandin/rwstandin_protocol.h"

namespace {

TEST(RwPortNames, NamingRules) {
  EXPECT_EQ(RwPort_InitialName(u"N", 2), u"N: 3");
  struct Case {
    const char* bus;
    const char* channel;
    uint16_t number;
    const char16_t* want;  // null: no port
  } cases[] = {
      {"", "Lead", 0, u"Dev: Lead"},
      {"Drums", "", 9, u"Drums: Chan 10"},
      {"Drums", "Kit", 0, u"Drums: Kit"},
      {"", "", 3, nullptr},
  };
  for (const Case& c : cases) {
    std::u16string name;
    // The return value says whether a port exists at all, so the name is compared only where one
    // is wanted.
    EXPECT_EQ(RwPort_Name(u"Dev", c.bus, c.channel, c.number, &name), c.want != nullptr) << c.bus << c.channel;
    if (c.want) {
      EXPECT_EQ(name, c.want);
    }
  }
  // A name that fills its field without a terminator stays inside it.
  char full[RW_NAME_CHARS];
  std::memset(full, 'b', sizeof full);
  std::u16string name;
  ASSERT_TRUE(RwPort_Name(u"Dev", full, "", 0, &name));
  // The bus name is cut at the field's 32 characters, and channel number 0 is shown counting from
  // one.
  EXPECT_EQ(name, std::u16string(32, u'b') + u": Chan 1");
}

TEST(RwPortNames, KeyRange) {
  RwChannelInfoBlock info{};
  // Both start at 9 to show that an empty note set writes 0 to each and does not leave them alone.
  uint32_t low = 9, high = 9;
  RwPort_KeyRange(info, &low, &high);
  EXPECT_EQ(low, 0u);
  EXPECT_EQ(high, 0u);
  for (uint32_t n = 36; n <= 51; ++n) RwBit_Set(info.notesInUse, n);
  RwPort_KeyRange(info, &low, &high);
  EXPECT_EQ(low, 36u);
  EXPECT_EQ(high, 51u);
}

// The stand-in offers bus 0 "Synth" with an unnamed channel 0, bus 1
// "Drums" with "Kit" and an unnamed channel 9, and bus 2 (no name) with an
// unnamed channel, which makes no port.
TEST(RwPortNames, TheStandInDevicesPortsThroughTheEngine) {
  // The process id keeps this run's scope apart from that of another test process running at the
  // same time.
  setenv("TARN_REWIRE_SCOPE", ("pn" + std::to_string(getpid())).c_str(), 1);
  ReWireLib_SetLibraryPath(Plat_FromUtf8(tarn_test::BuildDir() + "/bin/ReWire.dll").c_str());
  ASSERT_EQ(ReWireLib_Load(), RW_OK);
  std::string module =
      Plat_ToAnsi(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/rewire/rwstandin.dll"));
  auto registerDevice = reinterpret_cast<RWPRegisterDeviceImp_t>(ReWireLib_GetProc("RWPRegisterDeviceImp"));
  ASSERT_EQ(registerDevice(module.c_str()), RW_OK);
  RwOpenBlock block{sizeof(RwOpenBlock), {sizeof(RwAudioBlock), 44100, 2048}};
  ASSERT_EQ(ReWireMixer_Open(&block), RW_OK);
  int32_t count = 0;
  ReWireMixer_GetDeviceCount(&count);
  RwDeviceHandle device = nullptr;
  auto info = std::make_unique<RwDeviceInfoBlock>();
  // The record is cleared and its size set again on each pass, so nothing from the previous device
  // is left in it. The loop ends as soon as a device has been opened.
  for (int32_t i = 0; i < count && !device; ++i) {
    std::memset(info.get(), 0, sizeof *info);
    info->size = sizeof *info;
    if (ReWireMixer_GetDeviceInfo(i, info.get()) == RW_OK && std::string(info->name) == StandIn_Name())
      ReWireMixer_OpenDevice(i, &device);
  }
  ASSERT_NE(device, nullptr);
  std::vector<RwPortChannel> ports;
  std::u16string deviceName = Plat_FromUtf8(StandIn_Name());
  ASSERT_EQ(RwPort_ListChannels(device, deviceName, &ports), RW_OK);
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].name, u"Synth: Chan 1");
  EXPECT_EQ(ports[1].name, u"Drums: Kit");
  EXPECT_EQ(ports[2].name, u"Drums: Chan 10");
  EXPECT_EQ(ports[2].bus, 1);
  EXPECT_EQ(ports[2].channel, 9);
  ReWireMixer_CloseDevice(device);
  EXPECT_EQ(ReWireMixer_Close(), RW_OK);
  // Registering the device left a key under its name, which is removed here so that later runs do
  // not find it.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(RW_REGISTRY_KEY) + u"\\" + deviceName).c_str());
  ReWireLib_Unload();
  ReWireLib_SetLibraryPath(nullptr);
  EXPECT_FALSE(ReWireLib_IsLoaded());
}

}  // namespace
