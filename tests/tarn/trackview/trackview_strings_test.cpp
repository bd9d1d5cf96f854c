// Pane string tables: ids become pointers to their texts in one block, other
// entries stay, and the header holds the block until it is freed.
#include <gtest/gtest.h>

#include <string>

#include "trackview/trackview.h"

namespace {

TEST(TrackViewStrings, IdsBecomePointersToTheirTextsAndOtherEntriesStay) {
  const UINT_PTR notAnId = 0x12345678;
  UINT_PTR table[] = {0, 9301, notAnId, 9302, 9399, 0};
  HKVLANG lang = nullptr;
  ASSERT_EQ(KvLang_Open(&lang, nullptr, 0x409, 0), S_OK);
  ASSERT_EQ(TrackView_LoadStringTable(lang, table), S_OK);
  ASSERT_NE(table[0], 0u);
  EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(table[1])), u"Snap offset:");
  EXPECT_EQ(table[2], notAnId);
  EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(table[3])), u"Tracks");
  EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(table[4])), u"") << "an id without a text";
  EXPECT_EQ(table[5], 0u);
  TrackView_FreeStringTable(table);
  EXPECT_EQ(table[0], 0u);
  KvLang_Close(lang);
}

}  // namespace
