/*
 * Tests how the preferences record tKVPREFS is loaded from registry values, validated and saved
 * back, and how the project model's settings read and write the live record g_kvPrefs. The
 * registry tests plant raw values under a root in a temporary folder, run Prefs_Load or
 * Prefs_Save, and compare fields, value names or stored bytes with g_kvPrefsDefaults. The
 * validation tests need no stored values: they spoil a copy of the defaults and pass it through
 * Prefs_Validate. The last fixture works on the global record itself, so it has to put the
 * defaults back when it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "prefs/prefs.h"
#include "prefs/prefs_temp.h"
#include "project/projprefs.h"
#include "support/test_env.h"

namespace {

// Gives each test its own registry folder and its own open root, so values stored by one test do
// not reach the next. prefs_ starts zeroed, so a default that Load failed to fill in would show as
// a difference.
class PrefsRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to be set before the root is opened, or the key would be opened in whatever
    // registry folder was in use before.
    Plat_RegistrySetFolder(dir_.path().c_str());
    ASSERT_EQ(KvMetric_Open(&root_, u"PrefsTest", 0x05000000, nullptr), S_OK);
  }
  void TearDown() override {
    // Load made this run's temporary folder.
    Prefs_DeleteRunFolder();
    // The root is closed while its folder is still set. The null after it then takes the registry
    // off dir_, which is destroyed with the fixture after TearDown.
    KvMetric_Close(root_);
    Plat_RegistrySetFolder(nullptr);
  }
  // Names of the values under the root.
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> out;
    for (DWORD i = 0;; ++i) {
      WCHAR name[64];
      // RegEnumValueW reads len as the buffer's room in characters and overwrites it with the
      // name's length without the terminator, so it must be 64 again in each pass. A failure of
      // any kind ends the list, running out of values included.
      DWORD len = 64;
      if (RegEnumValueW(root_->user, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      out.emplace_back(name, len);
    }
    return out;
  }
  std::vector<uint8_t> Binary(LONG id, DWORD size) {
    // Four spare bytes leave room for a stored value that is slightly too long, so it shows by its
    // size instead of passing for the right one. A failed read gives an empty vector, which
    // matches no expected bytes.
    std::vector<uint8_t> bytes(size + 4);
    DWORD got = 0;
    if (KvGetMetricBinaryEx(root_, id, bytes.data(), static_cast<DWORD>(bytes.size()), &got) != S_OK) return {};
    bytes.resize(got);
    return bytes;
  }
  // Lists the low n bytes of v from the lowest up, whatever the byte order of the machine:
  // Le(0x0102, 4) gives 02 01 00 00.
  static std::vector<uint8_t> Le(uint64_t v, int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
  }
  // Load does a full reset unless the stored version is the current one. Tests that plant single
  // values call this first, or their values would be dropped before being looked at.
  void StoreCurrentVersion() { ASSERT_EQ(KvSetMetric(root_, 10000, KVPREFS_VERSION), S_OK); }

  tarn_test::TempDir dir_;
  HKVMETRIC root_ = nullptr;
  tKVPREFS prefs_{};
};

TEST_F(PrefsRecord, TableRowsDescribeDistinctFieldsOfTheRecord) {
  int count = 0;
  const _kvviewfield* rows = Prefs_Rows(&count);
  ASSERT_GT(count, 2);
  // Ids 10000 and 10049 are the stored version and the reset setting, the two values that can call
  // for a full reset. They are expected in the first two rows.
  EXPECT_EQ(rows[0].id, 10000);
  EXPECT_EQ(rows[1].id, 10049);
  // One entry per byte of the record, holding the id of the row that covers it, or -1. A second
  // row reaching the same byte finds the first one's id there, and the message names both.
  std::vector<int> owner(sizeof(tKVPREFS), -1);
  for (int i = 0; i < count; ++i) {
    if (rows[i].id == KVPREFS_SEPARATORID) continue;
    // Comparing addresses also catches an id used twice, because the lookup could return just one
    // of the two rows.
    EXPECT_EQ(Prefs_FindRow(rows[i].id), &rows[i]) << rows[i].id;
    // This one stops the test on failure: the loop below indexes owner with the same bounds and
    // would write past its end.
    ASSERT_LE(rows[i].field + rows[i].size, sizeof(tKVPREFS));
    for (DWORD b = rows[i].field; b < rows[i].field + rows[i].size; ++b) {
      EXPECT_EQ(owner[b], -1) << "ids " << rows[i].id << " and " << owner[b] << " overlap";
      owner[b] = rows[i].id;
    }
    const DWORD type = rows[i].typeFlags & KVPF_TYPEMASK;
    if (type == KVPT_TEXT) {
      // Text is held in two-byte characters, so an odd size would cut one in half.
      EXPECT_EQ(rows[i].size % 2, 0u);
    }
  }
}

TEST_F(PrefsRecord, EmptyRegistryIsAFullResetToTheDefaults) {
  EXPECT_EQ(Prefs_Load(&prefs_, root_, FALSE), 1);
  // Load hands back validated values, and validation fills in folders that the factory record
  // leaves empty. The expected copy therefore goes through Prefs_Validate too before the two are
  // compared byte by byte.
  tKVPREFS expected = g_kvPrefsDefaults;
  Prefs_Validate(&expected);
  EXPECT_EQ(std::memcmp(&prefs_, &expected, sizeof prefs_), 0);
  EXPECT_EQ(prefs_.version, 123u);
  EXPECT_EQ(prefs_.lastOpenProject[0], 0);
  // The running marker is in the registry; the field stays 0.
  EXPECT_EQ(KvGetMetric(root_, 10005), 1u);
  EXPECT_EQ(prefs_.runningMarker, 0);
}

TEST_F(PrefsRecord, DefaultsSaveOnlyTheAlwaysWrittenRowsWithTheirBytes) {
  Prefs_Load(&prefs_, root_, FALSE);
  // Validation fills in the folders; a record equal to the factory values otherwise.
  prefs_ = g_kvPrefsDefaults;
  KvSetMetric(root_, 10087, 48000);  // a stale value equal to nothing in the record is deleted
  ASSERT_EQ(Prefs_Save(&prefs_, root_), 1);
  std::vector<std::u16string> names = Names();
  std::sort(names.begin(), names.end());
  // DWORD values are named by the bare id and binary ones by B and the id, so the sort puts the
  // digits first. 10087 is missing from the list, which shows that the planted 48000 was deleted
  // because the field equals its default.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"10000", u"10005", u"10102", u"10103", u"B10463", u"B10535"}));
  // Saving puts the marker to 0, which the next load takes as a normal end of the run.
  EXPECT_EQ(KvGetMetric(root_, 10005), 0u);
  EXPECT_EQ(KvGetMetric(root_, 10102), 0xFFFFFFFFu);
  const std::vector<uint8_t> colours = Binary(10535, 32);
  ASSERT_EQ(colours.size(), 32u);
  for (int i = 0; i < 8; ++i) {
    // Colour i starts at byte 4 * i of the stored array, lowest byte first, so i = 3 checks bytes
    // 12 to 15.
    const std::vector<uint8_t> le = Le(g_kvPrefsDefaults.trackColours[i], 4);
    EXPECT_TRUE(std::equal(le.begin(), le.end(), colours.begin() + 4 * i)) << i;
  }
}

TEST_F(PrefsRecord, ChangedSettingsRoundTripAtTheirStoredForm) {
  StoreCurrentVersion();
  Prefs_Load(&prefs_, root_, FALSE);
  prefs_.defaultTempo = 97.5;
  prefs_.edgeFadeTime = -1;  // clamped to 0 on the next load
  // Eight different bytes, so a wrong order or a lost upper half would show in the stored value.
  prefs_.defaultRulerOffset = 0x0102030405060708LL;
  prefs_.defaultSampleRate = 48000;
  prefs_.previewVolume = 0.5f;
  std::u16string path = u"C:\\Songs\\a.tarn";
  // The copy is counted in bytes and includes the terminator: 15 characters and the NUL make 16 *
  // 2 = 32.
  std::memcpy(prefs_.lastOpenProject, path.c_str(), (path.size() + 1) * 2);
  Prefs_Save(&prefs_, root_);

  EXPECT_EQ(Binary(10145, 8), Le(0x0102030405060708ull, 8));
  uint64_t tempoBits;
  std::memcpy(&tempoBits, &prefs_.defaultTempo, 8);
  EXPECT_EQ(Binary(10014, 8), Le(tempoBits, 8));
  EXPECT_EQ(KvGetMetric(root_, 10087), 48000u);
  EXPECT_EQ(KvGetMetric(root_, 10366), 0x3F000000u);  // float 0.5 as a DWORD value
  WCHAR text[300];
  // The returned length leaves out the terminator, 15 for this path.
  EXPECT_EQ(KvGetMetricStringEx(root_, 10006, text, 300, nullptr, TRUE), static_cast<int>(path.size()));

  tKVPREFS again{};
  Prefs_Load(&again, root_, FALSE);
  EXPECT_EQ(again.defaultTempo, 97.5);
  EXPECT_EQ(again.defaultRulerOffset, 0x0102030405060708LL);
  EXPECT_EQ(again.defaultSampleRate, 48000u);
  EXPECT_EQ(again.previewVolume, 0.5f);
  EXPECT_EQ(again.edgeFadeTime, 0);
  EXPECT_EQ(std::u16string(again.lastOpenProject), path);  // the save cleared the running marker
}

TEST_F(PrefsRecord, UncleanEndForgetsTheLastProject) {
  StoreCurrentVersion();
  KvSetMetricString(root_, 10006, u"C:\\crashy.tarn");
  // A marker still at 1 means that no save has cleared it since the load that set it. Load then
  // drops the stored path, although the version is current and no reset was asked for.
  KvSetMetric(root_, 10005, 1);
  Prefs_Load(&prefs_, root_, FALSE);
  EXPECT_EQ(prefs_.lastOpenProject[0], 0);
}

TEST_F(PrefsRecord, StoredValuesOfTheWrongShapeLeaveTheDefault) {
  StoreCurrentVersion();
  const uint8_t seven[7] = {1, 2, 3, 4, 5, 6, 7};
  KvSetMetricBinary(root_, 10145, seven, 7);                 // 7 bytes for an 8-byte field
  KvSetMetricBinary(root_, 10463, seven, 7);                 // short colour array
  KvSetMetricString(root_, 10087, u"48000");                 // text where a DWORD is expected
  // Written with the plain registry call because KvSetMetricBinary would use the B name. Name and
  // length fit a DWORD here, and only the type is wrong.
  RegSetValueExW(root_->user, u"10035", 0, REG_BINARY, seven, 4);  // DWORD name, other type
  const char16_t embedded[] = {u'a', 0, u'c', u'd'};  // unterminated, a NUL inside
  // The four characters are stored as 8 bytes without a closing NUL. The text ends at the inner
  // NUL and becomes "a"; a plain copy of the data would leave 'c' at index 2.
  RegSetValueExW(root_->user, u"S10070", 0, REG_SZ, reinterpret_cast<const BYTE*>(embedded), sizeof embedded);
  std::u16string longText(400, u'x');
  KvSetMetricString(root_, 10006, longText.c_str());
  Prefs_Load(&prefs_, root_, FALSE);
  EXPECT_EQ(prefs_.defaultRulerOffset, g_kvPrefsDefaults.defaultRulerOffset);
  EXPECT_EQ(std::memcmp(prefs_.envelopeColours, g_kvPrefsDefaults.envelopeColours, sizeof prefs_.envelopeColours), 0);
  EXPECT_EQ(prefs_.defaultSampleRate, 44100u);
  EXPECT_EQ(prefs_.defaultTrackHeight, 46);
  EXPECT_EQ(prefs_.summaryTitle[0], u'a');
  EXPECT_EQ(prefs_.summaryTitle[2], 0);  // nothing after the terminator
  // A text longer than its field is cut to the capacity, terminated.
  EXPECT_EQ(std::u16string(prefs_.lastOpenProject), std::u16string(KVPREFS_PATHCHARS - 1, u'x'));
}

TEST_F(PrefsRecord, FullResetKeepsTheAlwaysWrittenRows) {
  const DWORD colours[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Each case sets off the reset by one cause alone: a version other than 123, the stored reset
  // setting, or the keys argument of Prefs_Load.
  struct Case {
    const char* what;
    DWORD version;
    BOOL resetSetting;
    BOOL keys;
  } cases[] = {{"old version", 122, FALSE, FALSE}, {"user asked", 123, TRUE, FALSE}, {"keys held", 123, FALSE, TRUE}};
  for (const Case& c : cases) {
    // The reset in the previous case removed or replaced these values, so the whole set is planted
    // again.
    KvSetMetric(root_, 10000, c.version);
    KvSetMetric(root_, 10049, c.resetSetting);
    KvSetMetricBinary(root_, 10535, colours, sizeof colours);
    KvSetMetric(root_, 10087, 96000);
    KvSetMetricBinary(root_, 100, colours, 8);  // the frame placement goes with a reset
    KvSetMetricString(root_, 1003, u"recent");
    Prefs_Load(&prefs_, root_, c.keys);
    EXPECT_EQ(prefs_.defaultSampleRate, 44100u) << c.what;
    // The request is used up by the reset. If the field stayed 1, a later save would store it and
    // the next start would reset again.
    EXPECT_EQ(prefs_.resetOnStartup, 0) << c.what;
    // The colours differ from the sample rate in that their row is one of those Save always
    // writes, and such rows survive a reset.
    EXPECT_EQ(std::memcmp(prefs_.trackColours, colours, sizeof colours), 0) << c.what;
    EXPECT_EQ(KvDoesMetricExist(root_, 100, REG_BINARY), S_FALSE) << c.what;
    EXPECT_EQ(KvDoesMetricExist(root_, 1003, REG_SZ), S_FALSE) << c.what;
  }
}

TEST_F(PrefsRecord, ReaderPoolLimitFollowsPhysicalMemoryWithoutWrapping) {
  const ULONGLONG mb = 1024 * 1024;
  // The expected values fit half the memory less 8 MB: 64 MB gives 32 - 8 = 24 MB, or 25165824
  // bytes, and 6000 MB gives 2992 MB. With 8 MB the result would be below zero, hence the 4 MB
  // floor, and with 16384 MB it would be 8184 MB, more than a DWORD holds.
  EXPECT_EQ(Prefs_ReaderPoolLimit(64 * mb), 25165824u);
  EXPECT_EQ(Prefs_ReaderPoolLimit(8 * mb), 4194304u);          // never below the floor
  EXPECT_EQ(Prefs_ReaderPoolLimit(6000 * mb), 2992 * mb);
  EXPECT_EQ(Prefs_ReaderPoolLimit(16384 * mb), 0xFFFFFFFFu);  // capped at the field, not wrapped
  tKVPREFS p = g_kvPrefsDefaults;
  p.readerPoolMin = 1000;
  Prefs_Validate(&p);
  EXPECT_EQ(p.readerPoolMin, 4194304u);
}

TEST_F(PrefsRecord, ValidationClampsTable) {
  // Several rules build on the result of another, so their order inside Prefs_Validate matters.
  // The multiplier 20 is first cut to 10, and then 10 * 1000000 / 2 = 5000000 bounds the circular
  // buffer. Mixer type 7 first becomes 2, which then holds the channel count 9 to 6.
  struct Case {
    const char* what;
    void (*set)(tKVPREFS&);
    bool (*check)(const tKVPREFS&);
  } cases[] = {
      {"tempo range upper end follows the lower", [](tKVPREFS& p) { p.tempoRangeLow = 60, p.tempoRangeHigh = 30; },
       [](const tKVPREFS& p) { return p.tempoRangeLow == 60 && p.tempoRangeHigh == 60; }},
      {"tempo range lower end", [](tKVPREFS& p) { p.tempoRangeLow = 10; },
       [](const tKVPREFS& p) { return p.tempoRangeLow == 40; }},
      {"skin 123 becomes 2", [](tKVPREFS& p) { p.skinId = 123; }, [](const tKVPREFS& p) { return p.skinId == 2u; }},
      {"skin 12 becomes 9", [](tKVPREFS& p) { p.skinId = 12; }, [](const tKVPREFS& p) { return p.skinId == 9u; }},
      {"negative one-shot limit is large", [](tKVPREFS& p) { p.oneShotLengthLimit = -5; },
       [](const tKVPREFS& p) { return p.oneShotLengthLimit == 299900; }},
      {"negative loop limit is large", [](tKVPREFS& p) { p.loopLengthLimit = -5; },
       [](const tKVPREFS& p) { return p.loopLengthLimit == 300000; }},
      {"loop limit lower end", [](tKVPREFS& p) { p.loopLengthLimit = 3; },
       [](const tKVPREFS& p) { return p.loopLengthLimit == 100; }},
      {"stereo mixer forces two channels", [](tKVPREFS& p) { p.defaultMixerType = 1, p.defaultChannels = 6; },
       [](const tKVPREFS& p) { return p.defaultChannels == 2u; }},
      {"surround channels 3..6", [](tKVPREFS& p) { p.defaultMixerType = 7, p.defaultChannels = 9; },
       [](const tKVPREFS& p) { return p.defaultMixerType == 2u && p.defaultChannels == 6u; }},
      {"circbuf at most multiplier x buffer / 2",
       [](tKVPREFS& p) { p.mixerCircbufMultiplier = 20, p.mixerBuffer = 1000000, p.mixerCircbuf = 99000000; },
       [](const tKVPREFS& p) { return p.mixerCircbufMultiplier == 10u && p.mixerCircbuf == 5000000; }},
      {"initial track buffer at most the track buffer",
       [](tKVPREFS& p) { p.trackBuffer = 200000, p.trackBufferInitial = 900000; },
       [](const tKVPREFS& p) { return p.trackBufferInitial == 200000; }},
      {"volumes 0..2 and NaN", [](tKVPREFS& p) { p.defaultTrackVolume = 3.0f, p.previewVolume = NAN; },
       [](const tKVPREFS& p) { return p.defaultTrackVolume == 2.0f && p.previewVolume == 1.0f; }},
      {"render data above 2 becomes 0", [](tKVPREFS& p) { p.saveProjectDataInRenders = 3; },
       [](const tKVPREFS& p) { return p.saveProjectDataInRenders == 0u; }},
      {"booleans held to 0..1", [](tKVPREFS& p) { p.eventKeepRate = 5, p.reopenLastProject = -3; },
       [](const tKVPREFS& p) { return p.eventKeepRate == 1 && p.reopenLastProject == 0; }},
      {"recent files 1..9", [](tKVPREFS& p) { p.maxRecentFiles = 0; },
       [](const tKVPREFS& p) { return p.maxRecentFiles == 1u; }},
      {"grids not below -65", [](tKVPREFS& p) { p.snapGrid = -1000, p.chopperGrid = -66; },
       [](const tKVPREFS& p) { return p.snapGrid == -65 && p.chopperGrid == -65; }},
      {"layout words 0..16384 and 0..1",
       [](tKVPREFS& p) { p.trackListWidth = 20000, p.layoutWord60 = -4, p.layoutWord64 = 9; },
       [](const tKVPREFS& p) { return p.trackListWidth == 16384 && p.layoutWord60 == 0 && p.layoutWord64 == 1; }},
      {"RAM-only peaks at most 300 s", [](tKVPREFS& p) { p.ramOnlyPeaksThresholdSeconds = 301; },
       [](const tKVPREFS& p) { return p.ramOnlyPeaksThresholdSeconds == 300; }},
      {"zip level 0..3 and record word 0..2", [](tKVPREFS& p) { p.zipLevel = 9, p.recordWord254 = -1; },
       [](const tKVPREFS& p) { return p.zipLevel == 3 && p.recordWord254 == 0; }},
      {"the whole list of booleans",
       [](tKVPREFS& p) { p.showFullPathsForRecentFiles = -2, p.cratelog = 4, p.workingFlag2 = 9, p.postGrooveSnapping = 3; },
       [](const tKVPREFS& p) {
         // The inputs -2, 4, 9 and 3 show that a negative value becomes 0 and a value above 1
         // becomes 1, so this is a clamp and not a test for non-zero.
         return p.showFullPathsForRecentFiles == 0 && p.cratelog == 1 && p.workingFlag2 == 1 && p.postGrooveSnapping == 1;
       }},
      {"shell-change refresh always off", [](tKVPREFS& p) { p.shellChangeRefresh = 1; },
       [](const tKVPREFS& p) { return p.shellChangeRefresh == 0; }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so a field clamped by one case cannot influence the next.
    tKVPREFS p = g_kvPrefsDefaults;
    c.set(p);
    Prefs_Validate(&p);
    EXPECT_TRUE(c.check(p)) << c.what;
    // A changed version would turn the next load into a full reset, so no clamp may touch it.
    EXPECT_EQ(p.version, 123u) << c.what;
  }
}

}  // namespace

namespace {

// The project model's settings that are fields of the record are that field.
class PrefsProjectView : public ::testing::Test {
 protected:
  // g_kvPrefs is global to the process, and values left in it would reach the tests that run
  // later.
  void TearDown() override { ProjPrefs_Reset(); }
};

TEST_F(PrefsProjectView, ReadsAndWritesTheLiveRecord) {
  // The first half writes fields and reads them by setting id, the second half goes the other way.
  // Both must meet in the same memory, with no copy in between.
  g_kvPrefs.defaultTempo = 133.0;
  g_kvPrefs.oneShotLengthLimit = -7;
  // This value needs 33 bits, and a read through a DWORD would return 0.
  g_kvPrefs.edgeFadeTime = 0x100000000LL;
  // A float holds 0.25 exactly, so widening it to double still compares equal.
  g_kvPrefs.previewVolume = 0.25f;
  EXPECT_EQ(ProjPrefs_GetDouble(kPrefDefaultTempo), 133.0);
  EXPECT_EQ(ProjPrefs_GetInt64(kPrefOneShotLengthLimit), -7);  // a signed field sign-extends
  EXPECT_EQ(ProjPrefs_GetInt64(kPrefEdgeFadeTime), 0x100000000LL);
  EXPECT_EQ(ProjPrefs_GetDouble(kPrefPreviewVolume), 0.25);

  ProjPrefs_SetDword(kPrefDefaultSampleRate, 96000);
  ProjPrefs_SetDouble(kPrefDefaultTrackVolume, 0.5);
  EXPECT_EQ(g_kvPrefs.defaultSampleRate, 96000u);
  EXPECT_EQ(g_kvPrefs.defaultTrackVolume, 0.5f);

  std::u16string longText(300, u'p');
  ProjPrefs_SetString(kPrefDefaultProjectFolder, longText.c_str());
  // The setter cuts the 300 characters to the field and keeps the last place for the terminator.
  EXPECT_EQ(std::u16string(g_kvPrefs.defaultProjectFolder), longText.substr(0, KVPREFS_PATHCHARS - 1));
  WCHAR out[8];
  // The result counts the characters copied, not the length of the stored text: a buffer of 8
  // takes 7 letters and the terminator.
  EXPECT_EQ(ProjPrefs_GetString(kPrefDefaultProjectFolder, out, 8), 7);
  EXPECT_EQ(std::u16string(out), u"ppppppp");

  // Settings once answered by stand-ins are the record's fields now.
  EXPECT_EQ(ProjPrefs_GetDword(kPrefDefaultProjectKey), 127u);
  g_kvPrefs.trackBufferInitialSize = 4096;
  g_kvPrefs.maximumTrackBufferSize = -1;
  g_kvPrefs.monitorKeepsPlayRequest = 1;
  g_kvPrefs.confirmGrooveDelete = 0;
  EXPECT_EQ(ProjPrefs_GetDword(kPrefTrackBufferInitialSize), 4096u);
  EXPECT_EQ(ProjPrefs_GetInt64(kPrefMaximumTrackBufferSize), -1);
  EXPECT_EQ(ProjPrefs_GetDword(kPrefMonitorKeepsPlayRequest), 1u);
  EXPECT_EQ(ProjPrefs_GetDword(kPrefConfirmGrooveDelete), 0u);
  // The insert effect ids follow one another, so the first plus 3 is the fourth.
  ProjPrefs_SetString(kPrefInsertEffect1 + 3, u"{fx}");
  EXPECT_EQ(std::u16string(g_kvPrefs.insertEffect4), u"{fx}");
  ProjPrefs_Reset();
  EXPECT_EQ(g_kvPrefs.defaultTempo, 120.0);
  EXPECT_EQ(g_kvPrefs.defaultProjectFolder[0], 0);
}

}  // namespace
