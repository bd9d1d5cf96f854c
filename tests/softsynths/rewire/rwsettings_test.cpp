// The mixer host's settings in the registry: first run, value bounds, the
// device records and a reader that takes only whole records.
#include "softsynths/rewire/rwsettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

namespace {

class RwSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id serves as the version part of the key, so test processes running side by side
    // do not share settings. It is unrelated to the version value stored inside the key.
    version_ = static_cast<DWORD>(getpid());
    ASSERT_EQ(KvMetric_Open(&key_, kProduct, version_, u"ReWire Mixer"), S_OK);
  }
  void TearDown() override {
    // The handle is closed before the tree under it is deleted.
    KvMetric_Close(key_);
    KvMetric_DeleteAll(kProduct, version_);
  }
  static constexpr const char16_t* kProduct = u"TARN ReWire Settings Test";
  DWORD version_ = 0;
  HKVMETRIC key_ = nullptr;
};

TEST_F(RwSettings, AFirstRunWritesTheVersionAndEveryDevice) {
  RwDriverSettings s;
  ASSERT_EQ(RwSettings_Load(key_, &s), S_OK);
  // An empty key loads with S_OK and defaults; this flag is what tells a first run from a saved
  // list that is empty.
  EXPECT_FALSE(s.devicesRead);
  EXPECT_EQ(s.subBlockDuration, 60000u);
  EXPECT_EQ(s.midiPorts, 1u);
  std::vector<RwSavedDevice> devices = {{u"Sine Rack", u"Sine Rack", u"", kRwDeviceEnabled},
                                        {u"Other", u"Other", u"Vendor", 0}};
  bool first = false;
  ASSERT_EQ(RwSettings_Save(key_, s, devices, true, false, &first), S_OK);
  EXPECT_TRUE(first);
  EXPECT_EQ(KvGetMetric(key_, kRwValueVersion), 2u);

  RwDriverSettings again;
  ASSERT_EQ(RwSettings_Load(key_, &again), S_OK);
  EXPECT_TRUE(again.devicesRead);
  ASSERT_EQ(again.saved.size(), 2u);
  EXPECT_EQ(again.saved[0].deviceName, u"Sine Rack");
  EXPECT_EQ(again.saved[0].flags, kRwDeviceEnabled);
  EXPECT_EQ(again.saved[1].vendorName, u"Vendor");

  // A device gone from the engine is dropped at the next save; while
  // another program is the mixer the list stays as it was.
  devices.pop_back();
  // The fourth argument is false here, so the one-entry list is not written and both old records
  // survive; the same list saved with true replaces them.
  ASSERT_EQ(RwSettings_Save(key_, again, devices, false, true, &first), S_OK);
  ASSERT_EQ(RwSettings_Load(key_, &again), S_OK);
  EXPECT_EQ(again.saved.size(), 2u);
  ASSERT_EQ(RwSettings_Save(key_, again, devices, true, true, &first), S_OK);
  EXPECT_FALSE(first);
  ASSERT_EQ(RwSettings_Load(key_, &again), S_OK);
  EXPECT_EQ(again.saved.size(), 1u);
}

TEST_F(RwSettings, SubBlockMillisecondsAreBounded) {
  struct Case {
    DWORD stored;
    uint64_t duration;
  } cases[] = {{0, 10000}, {1, 10000}, {6, 60000}, {2000, 20000000}, {5000, 20000000}, {0xFFFFFFFFu, 20000000}};
  // Milliseconds are held to 1 through 2000, then multiplied by 10000: 6 gives 60000, and 5000
  // gives 20000000. The last case would land on the lower bound if the value were read as signed.
  for (const Case& c : cases) {
    KvSetMetric(key_, kRwValueSubBlockMs, c.stored);
    RwDriverSettings s;
    ASSERT_EQ(RwSettings_Load(key_, &s), S_OK);
    EXPECT_EQ(s.subBlockDuration, c.duration) << c.stored;
  }
  // Zero ports is a valid choice and must not fall back to the default of 1.
  KvSetMetric(key_, kRwValueMidiPorts, 0);
  RwDriverSettings s;
  ASSERT_EQ(RwSettings_Load(key_, &s), S_OK);
  EXPECT_EQ(s.midiPorts, 0u);
}

TEST_F(RwSettings, DeviceRecordsAreWholeOrSkipped) {
  // The flags set the highest and lowest bit, so bytes 904 and 907 show the field's place and its
  // little-endian order.
  RwSavedDevice d{std::u16string(100, u'x'), u"Shown", u"Maker", 0x80000001u};
  uint8_t record[kRwDeviceRecordBytes];
  RwDeviceRecord_Encode(d, record);
  // The array was never initialised, so these zeros must come from the encoder itself.
  EXPECT_TRUE(std::all_of(record, record + 520, [](uint8_t b) { return b == 0; })) << "no path is written";
  EXPECT_EQ(record[904], 0x01);
  EXPECT_EQ(record[907], 0x80);
  RwSavedDevice back;
  ASSERT_TRUE(RwDeviceRecord_Decode(record, sizeof record, &back));
  EXPECT_EQ(back.deviceName, std::u16string(63, u'x')) << "names are cut to their field";
  EXPECT_EQ(back.flags, 0x80000001u);
  EXPECT_FALSE(RwDeviceRecord_Decode(record, 911, &back));

  // Damaged records: names never run past their fields.
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    // Zero bytes are rare in this mix, so many names have no terminator; a full 64 units may then
    // come back, one more than the encoder keeps.
    for (auto& b : record) b = static_cast<uint8_t>(rng() % 4 ? rng() : 0x41);
    ASSERT_TRUE(RwDeviceRecord_Decode(record, sizeof record, &back));
    ASSERT_LE(back.deviceName.size(), 64u);
    ASSERT_LE(back.vendorName.size(), 64u);
  }

  // A stored count past the records, and records of the wrong size.
  KvSetMetric(key_, kRwValueVersion, 2);
  HKVMETRIC devices = nullptr;
  ASSERT_EQ(KvMetric_OpenSubKey(&devices, key_, u"Devices"), S_OK);
  // The loop above overwrote the record with noise, so it is encoded again.
  RwDeviceRecord_Encode(d, record);
  KvSetMetricBinary(devices, kRwValueFirstDevice, record, sizeof record);
  KvSetMetricBinary(devices, kRwValueFirstDevice + 1, record, 100);
  // The load must not trust this count: it has to finish, and return just the whole record out of
  // the two stored.
  KvSetMetric(devices, kRwValueDeviceCount, 0xFFFFFFFFu);
  KvMetric_Close(devices);
  RwDriverSettings s;
  ASSERT_EQ(RwSettings_Load(key_, &s), S_OK);
  ASSERT_EQ(s.saved.size(), 1u);
  EXPECT_EQ(s.saved[0].displayName, u"Shown");
}

}  // namespace
