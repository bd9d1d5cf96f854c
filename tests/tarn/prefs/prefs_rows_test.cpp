// The rows the engine, the devices, peaks, one-shots, stretching and the
// read-ahead window read: each is a stored row with its type and factory
// value, and comes back from the registry at its stored form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "prefs/prefs.h"
#include "prefs/prefs_temp.h"
#include "project/projprefs.h"
#include "support/test_env.h"

namespace {

// These tests follow settings from their descriptor rows through the live record, the registry and
// validation. SetUp resets the live project preferences, moves the registry store into a temporary
// folder and opens a root key there, which Prefs_Save and Prefs_Load then share. One test compares
// rows with factory values, one saves a changed record and loads it into a fresh one, and one
// checks the limits. The live record and the registry folder are global, so TearDown puts both
// back.
class PrefsRows : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    Plat_RegistrySetFolder(dir_.path().c_str());
    ASSERT_EQ(KvMetric_Open(&root_, u"PrefsRowsTest", 0x05000000, nullptr), S_OK);
    // The current version is stored before any test loads, so Prefs_Load finds a matching one in
    // row 10000.
    ASSERT_EQ(KvSetMetric(root_, 10000, KVPREFS_VERSION), S_OK);
  }
  void TearDown() override {
    // Load made this run's temporary folder.
    Prefs_DeleteRunFolder();
    // The key is closed while the registry still points at the temporary folder; only then is the
    // redirection dropped, and dir_ is destroyed last.
    KvMetric_Close(root_);
    Plat_RegistrySetFolder(nullptr);
    ProjPrefs_Reset();
  }
  tarn_test::TempDir dir_;
  HKVMETRIC root_ = nullptr;
};

TEST_F(PrefsRows, RowsHaveTheirTypeNameAndFactoryValue) {
  // One double column can hold each factory value exactly, including 0.75 and the 64-bit
  // threshold. The large 4026531840 is 0xF0000000, which would be negative if read as a signed
  // 32-bit number.
  struct Case {
    LONG id;
    DWORD type;
    DWORD size;
    const char16_t* name;  // null: an unnamed row
    double factory;
  } cases[] = {
      {10008, KVPT_SIGNED, 4, u"Meter Refresh Rate (ms)", 33},
      {10041, KVPT_SIGNED, 4, nullptr, 3000},
      {10042, KVPT_BOOL, 4, nullptr, 0},
      {10086, KVPT_UNSIGNED, 4, nullptr, 16},
      {10095, KVPT_UNSIGNED, 4, nullptr, 2048},
      {10096, KVPT_UNSIGNED, 4, u"Meter Peak Sample size", 512},
      {10113, KVPT_BOOL, 4, u"Build 8 Bit Peak Files", 0},
      {10117, KVPT_SIGNED, 4, u"Normal Peak Ratio", 256},
      {10118, KVPT_SIGNED, 4, u"Super Peak Ratio", 16384},
      {10134, KVPT_UNSIGNED, 4, nullptr, 1},
      {10142, KVPT_BOOL, 4, u"Keep Audio Ports Open", 0},
      {10176, KVPT_BOOL, 4, u"Try 24 bit Packed first on Rec ", 0},
      {10251, KVPT_BOOL, 4, nullptr, 1},
      {10252, KVPT_INT64, 8, nullptr, 0},
      {10272, KVPT_UNSIGNED, 4, u"MIDI Driver Type", 1},
      {10342, KVPT_BOOL, 4, u"Only play loop region when looping is enabled", 0},
      {10362, KVPT_HEX, 4, u"Transport Creation Flags", 4026531840.0},
      {10363, KVPT_HEX, 4, u"Mixer Creation Flags", 0x10000},
      {10364, KVPT_HEX, 4, u"Mixer Audio Creation Flags", 3},
      {10365, KVPT_HEX, 4, u"Mixer MIDI Creation Flags", 0x1300},
      {10399, KVPT_INT64, 8, u"Ram One Shot Threshold (nanos)", 100000000},
      {10420, KVPT_UNSIGNED, 4, nullptr, 3},
      {10421, KVPT_UNSIGNED, 4, nullptr, 32},
      {10512, KVPT_FLOAT, 4, u"Timestretch Quality", 0.75},
      {10513, KVPT_SIGNED, 4, u"Always wait for Disk Reads", 0},
      {10517, KVPT_BOOL, 4, u"Enable ReWire Devices", 1},
      {10519, KVPT_SIGNED, 4, u"playback disk read behind (mS)", 250},
      {10520, KVPT_SIGNED, 4, u"playback disk read ahead (mS)", 1000},
      {10521, KVPT_BOOL, 4, u"Hog MIDI Output ports", 1},
      {10525, KVPT_BOOL, 4, u"MIDI Always Active", 1},
  };
  for (const Case& c : cases) {
    const _kvviewfield* row = Prefs_FindRow(c.id);
    ASSERT_NE(row, nullptr) << c.id;
    // The flags are compared whole, so a row here that gained a KVPF_KEEP or KVPF_FILEIO bit would
    // fail too.
    EXPECT_EQ(row->typeFlags, c.type) << c.id;
    EXPECT_EQ(row->size, c.size) << c.id;
    // An unnamed row has a null name pointer, which differs from the empty text that separators
    // carry.
    if (c.name) EXPECT_EQ(std::u16string(row->name), c.name) << c.id;
    else EXPECT_EQ(row->name, nullptr) << c.id;
    // What a reader of the setting gets by id from the live record.
    const double got = c.type == KVPT_FLOAT ? ProjPrefs_GetDouble(c.id)
                       : c.type == KVPT_SIGNED || c.type == KVPT_INT64
                           ? static_cast<double>(ProjPrefs_GetInt64(c.id))
                           : static_cast<double>(ProjPrefs_GetDword(c.id));
    EXPECT_EQ(got, c.factory) << c.id;
  }
  // The driver model's name is a path-sized text.
  const _kvviewfield* name = Prefs_FindRow(kPrefMixerDriverModelName);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->typeFlags, static_cast<DWORD>(KVPT_TEXT));
  // Row sizes are in bytes, so the character count is multiplied by the width of a WCHAR.
  EXPECT_EQ(name->size, KVPREFS_PATHCHARS * sizeof(WCHAR));
}

TEST_F(PrefsRows, ChangedValuesComeBackFromTheRegistryAtTheirStoredForm) {
  tKVPREFS p{};
  Prefs_Load(&p, root_, FALSE);
  // The value needs more than 32 bits; cut to a DWORD it would come back as 0x23456789.
  p.ramOneShotThreshold = 0x123456789LL;
  p.timestretchQuality = 0.5f;
  p.readAheadMs = 4000;
  p.normalPeakRatio = -1;  // disables peak building: must survive as negative
  p.recordLatency = -2500000;
  p.enableHostDevices = 0;  // a default of 1 turned off is kept as 0
  const std::u16string model = u"ALSA";
  std::memcpy(p.mixerDriverModelName, model.c_str(), (model.size() + 1) * sizeof(WCHAR));
  Prefs_Save(&p, root_);

  // A float is stored as its bit pattern, not converted to an integer: 0.5 is 0x3F000000 in IEEE
  // single precision.
  EXPECT_EQ(KvGetMetric(root_, 10512), 0x3F000000u);
  // The entry itself must exist. If the zero were left out, the next load would bring back the
  // default of 1.
  ASSERT_EQ(KvDoesMetricExist(root_, 10517, REG_DWORD), S_OK);
  EXPECT_EQ(KvGetMetric(root_, 10517), 0u);
  // The buffer is larger than the value, so the reported 8 is the stored length and not the
  // buffer's limit.
  BYTE bytes[12] = {};
  DWORD got = 0;
  ASSERT_EQ(KvGetMetricBinaryEx(root_, 10399, bytes, sizeof bytes, &got), S_OK);
  EXPECT_EQ(got, 8u);
  // The bytes lie lowest first: 0x123456789 is stored as 89 67 45 23 01 00 00 00, so index 4 holds
  // the part above 32 bits.
  EXPECT_EQ(bytes[0], 0x89);
  EXPECT_EQ(bytes[4], 0x01);
  // Untouched rows equal to their default stay out of the registry.
  EXPECT_NE(KvDoesMetricExist(root_, 10519, REG_DWORD), S_OK);

  tKVPREFS again{};
  Prefs_Load(&again, root_, FALSE);
  EXPECT_EQ(again.ramOneShotThreshold, 0x123456789LL);
  EXPECT_EQ(again.timestretchQuality, 0.5f);
  EXPECT_EQ(again.readAheadMs, 4000);
  // The record started at zero and this row was not saved, so 250 can only come from the factory
  // value.
  EXPECT_EQ(again.readBehindMs, 250);
  EXPECT_EQ(again.normalPeakRatio, -1);
  EXPECT_EQ(again.recordLatency, -2500000);
  EXPECT_EQ(again.enableHostDevices, 0);
  EXPECT_EQ(std::u16string(again.mixerDriverModelName), model);
}

TEST_F(PrefsRows, RecordLatencyAndKeepPitchAreClamped) {
  struct Case {
    LONGLONG latency, latencyAfter;
    BOOL keepPitch, keepPitchAfter;
  } cases[] = {
      {-10000001, -10000000, -2, 0},
      {10000001, 10000000, 9, 1},
      {-10000000, -10000000, 1, 1},
  };
  // Latency is held to 10000000 either side of zero with both ends allowed: -10000001 moves up by
  // one, while -10000000 stays. The switch is clamped to 0..1, so -2 gives 0 and 9 gives 1.
  for (const Case& c : cases) {
    tKVPREFS p = g_kvPrefsDefaults;
    p.recordLatency = c.latency;
    p.keepPitchForNewTracks = c.keepPitch;
    Prefs_Validate(&p);
    EXPECT_EQ(p.recordLatency, c.latencyAfter) << c.latency;
    EXPECT_EQ(p.keepPitchForNewTracks, c.keepPitchAfter) << c.keepPitch;
  }
}

}  // namespace
