// The format list object: combined pattern lists, sorting, filter strings
// and the sizes it reports.
#include "tests/tarn/tarnk/media/fileio/fileio_test_util.h"

namespace {

using fileio_test::FileIOTest;

// Gives each test an empty format list taken from a running manager. The list is released before
// the manager, and the null checks matter because TearDown also runs when an ASSERT ends SetUp
// early.
class FormatListTest : public FileIOTest {
 protected:
  void SetUp() override {
    FileIOTest::SetUp();
    m_ = Start();
    ASSERT_TRUE(m_);
    ASSERT_EQ(m_->QueryInterface(IID_IKvFioFormatList, reinterpret_cast<void**>(&list_)), S_OK);
  }
  void TearDown() override {
    if (list_) list_->Release();
    if (m_) m_->Release();
    FileIOTest::TearDown();
  }
  std::u16string Item(LONG i, bool patterns) {
    KVFIOFORMATITEM record;
    EXPECT_EQ(list_->GetItem(i, &record), S_OK);
    return patterns ? record.patterns : record.description;
  }
  IKvFileIOManager* m_ = nullptr;
  IKvFioFormatList* list_ = nullptr;
};

TEST_F(FormatListTest, CombinedPatternsTakeEachFormatInTurn) {
  list_->AddItem(u"*.a;*.b", u"b", 1, -1, 0, nullptr);
  list_->AddItem(u"*.c;*.b;*.*;?.d", u"A", 2, -1, 0, nullptr);
  ASSERT_EQ(list_->AddCombinedItem(u"c", 9, -1, 0, nullptr), S_OK);
  // One pattern is taken from each format per round: *.a and *.c, then *.b. The second *.b is a
  // repeat, and *.* and ?.d are left out.
  EXPECT_EQ(Item(2, true), u"*.a;*.c;*.b");
  list_->Sort(TRUE);
  EXPECT_EQ(Item(0, false), u"c");
  EXPECT_EQ(Item(1, false), u"b");
  EXPECT_EQ(Item(2, false), u"A");
}

TEST_F(FormatListTest, APatternThatStartsAnotherStillJoinsTheCombinedList) {
  list_->AddItem(u"*.trn-zip", u"zipped", 1, -1, 0, nullptr);
  list_->AddItem(u"*.trn;*.trn-bak", u"projects", 2, -1, 0, nullptr);
  list_->AddItem(u"*.mid;*.mi", u"midi", 3, -1, 0, nullptr);
  ASSERT_EQ(list_->AddCombinedItem(u"all", 9, -1, 0, nullptr), S_OK);
  // Repeats are judged on whole patterns. A plain substring search would find *.trn inside
  // *.trn-zip and *.mi inside *.mid, and drop both.
  EXPECT_EQ(Item(3, true), u"*.trn-zip;*.trn;*.mid;*.trn-bak;*.mi");
}

TEST_F(FormatListTest, FilterStringsAndBufferSizes) {
  DWORD size = 0, count = 0;
  EXPECT_EQ(list_->GetFilterString(nullptr, &size, nullptr, &count), E_FAIL) << "no items yet";
  list_->AddItem(u"*.wav;*.wave", u"Wave", 7, -1, 0, nullptr);
  list_->AddItem(u"*.aif", u"AIFF", 8, -1, 4, nullptr);
  WCHAR small[1];
  size = 2;
  EXPECT_EQ(list_->GetFilterString(small, &size, nullptr, &count), E_FAIL);
  std::u16string expected(u"Wave (*.wav;*.wave)\0*.wav;*.wave\0AIFF\0*.aif\0\0", 45);
  // Sizes are in bytes. The text has 20 + 13 + 5 + 6 + 1 = 45 characters with its terminators, so
  // the failed call reports 90. The item added with 4 shows its description without the patterns
  // in brackets.
  EXPECT_EQ(size, expected.size() * 2);
  std::u16string text(size / 2, u'\0');
  DWORD positions[2] = {};
  count = 2;
  ASSERT_EQ(list_->GetFilterString(text.data(), &size, positions, &count), S_OK);
  EXPECT_EQ(text, expected);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(positions[0], 7u);
  EXPECT_EQ(positions[1], 8u);
  // The pattern mode lists each pattern on its own.
  list_->SetPatternMode(TRUE);
  size = 0;
  list_->GetFilterString(nullptr, &size, nullptr, &count);
  text.assign(size / 2, u'\0');
  ASSERT_EQ(list_->GetFilterString(text.data(), &size, nullptr, &count), S_OK);
  // Again one pattern per format in turn, so *.aif stands between the two Wave patterns.
  EXPECT_EQ(text, std::u16string(u"*.wav\0*.aif\0*.wave\0\0", 20));
}

}  // namespace
