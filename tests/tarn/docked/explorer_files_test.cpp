// The docked Explorer's file choice: the extension list (sorted, unique,
// readers' runs merged), the filter callback's table, and the filter
// patterns through the preferences, a full block ending at its last whole
// string.
#include "docked/explorer_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "tarnk/core/containers/list.h"

namespace {

std::vector<std::u16string> ExpFilesTest_Strings(tKVLIST* list) {
  std::vector<std::u16string> out;
  for (LONG i = 0; list && i < list->count; ++i) out.emplace_back(static_cast<LPCWSTR const*>(list->items)[i]);
  return out;
}

TEST(ExplorerFiles, TheExtensionListIsSortedAndUniqueIgnoringCase) {
  tKVLIST* list = Explorer_BuildMediaExtensionListFrom(nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ExpFilesTest_Strings(list), (std::vector<std::u16string>{u".cda", u".groove", u".lnk", u".mid", u".rmi",
                                                                      u".smf", u".trn", u".trn-bak", u".trn-zip"}));
  Explorer_AddExtensions(list, u"*.wav;*.WAV; .aif ;*.*;;*.MID");
  EXPECT_EQ(ExpFilesTest_Strings(list),
            (std::vector<std::u16string>{u".aif", u".cda", u".groove", u".lnk", u".mid", u".rmi", u".smf", u".trn",
                                         u".trn-bak", u".trn-zip", u".wav"}));
  EXPECT_TRUE(Explorer_HasExtension(list, u".WaV"));
  EXPECT_FALSE(Explorer_HasExtension(list, u".*"));

  const struct {
    int mediaOnly;
    const char16_t* path;
    int shown;
  } cases[] = {
      {0, u"Z:\\notes.txt", 1},          // All Files
      {1, u"Z:\\Loops\\Kick.WAV", 1},
      {1, u"Z:\\notes.txt", 0},
      {1, u"Z:\\Loops\\kick.wav.lnk", 1},  // a shortcut judged by what it names
      {1, u"Z:\\Loops\\Drums.lnk", 1},     // a shortcut to a folder
      {1, u"Z:\\Loops\\notes.txt.LNK", 0},
      {1, u"Z:\\a.wav\\noext", 0},          // a dot in a folder's name is not the file's
      {1, u"Z:\\Songs\\song.trn", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Explorer_FilterFile(nullptr, list, c.mediaOnly, c.path), c.shown)
        << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
  KvList_Destroy(list);
}

class ExplorerFilePatterns : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KvMetric_Open(&metric_, u"ExpDockPatternsTest", 1, nullptr), S_OK); }
  void TearDown() override {
    KvMetric_Close(metric_);
    KvMetric_DeleteAll(u"ExpDockPatternsTest", 1);
  }
  static tKVLIST* Make(const std::vector<std::u16string>& strings) {
    tKVLIST* list = nullptr;
    KvList_CreateExZ(&list, sizeof(void*), 16, 16, KVLIST_OWNSITEMS, 0, 0, 0);
    for (const auto& s : strings)
      KvList_AllocAndInsertItem(list, s.c_str(), static_cast<DWORD>((s.size() + 1) * 2), -1, nullptr);
    return list;
  }
  HKVMETRIC metric_ = nullptr;
};

TEST_F(ExplorerFilePatterns, PatternsGoThroughThePreferencesAndAFullBlockKeepsWholeStrings) {
  tKVLIST* none = Explorer_LoadFilterPatterns(metric_);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->count, 0);
  KvList_Destroy(none);

  tKVLIST* two = Make({u"*.wav", u"*.aif"});
  ASSERT_EQ(Explorer_SaveFilterPatterns(metric_, two), S_OK);
  KvList_Destroy(two);
  tKVLIST* back = Explorer_LoadFilterPatterns(metric_);
  EXPECT_EQ(ExpFilesTest_Strings(back), (std::vector<std::u16string>{u"*.wav", u"*.aif"}));
  KvList_Destroy(back);
  BYTE raw[64] = {};
  EXPECT_EQ(KvGetMetricBinary(metric_, KVEXPLORER_METRIC_PATTERNS, raw, sizeof raw), 24u);  // both with their zeros

  // 1,024 units hold three strings of 299 units with their zeros, not a fourth.
  const std::u16string long1(299, u'a'), long2(299, u'b'), long3(299, u'c'), long4(299, u'd');
  tKVLIST* many = Make({long1, long2, long3, long4});
  ASSERT_EQ(Explorer_SaveFilterPatterns(metric_, many), S_OK);
  KvList_Destroy(many);
  back = Explorer_LoadFilterPatterns(metric_);
  EXPECT_EQ(ExpFilesTest_Strings(back), (std::vector<std::u16string>{long1, long2, long3}));
  KvList_Destroy(back);

  // A block written without any zero (by another program) ends at its end.
  std::u16string unterminated(KVEXPLORER_PATTERN_BYTES / 2, u'x');
  ASSERT_EQ(KvSetMetricBinary(metric_, KVEXPLORER_METRIC_PATTERNS, unterminated.data(), KVEXPLORER_PATTERN_BYTES), S_OK);
  back = Explorer_LoadFilterPatterns(metric_);
  ASSERT_EQ(back->count, 1);
  EXPECT_EQ(ExpFilesTest_Strings(back)[0].size(), static_cast<size_t>(KVEXPLORER_PATTERN_BYTES / 2));
  KvList_Destroy(back);
}

}  // namespace
