// The favourites file in the user's application data: the three encodings
// (the others made by iconv from ours), the reader's bounds and stops,
// duplicate names, the preference fallback and its 2,048-byte bound, a save
// that fails midway, and a seeded mutation run over the reader.
#include "tarnk/browse/favorites.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/faultinject.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/settings/metric.h"

namespace {

// Copies the names out in list order, so one comparison with an expected vector checks the count,
// the order and which of two equal names was kept.
std::vector<std::u16string> ExpFavTest_Names(tKVLIST* list) {
  std::vector<std::u16string> out;
  for (LONG i = 0; i < list->count; ++i) out.push_back(KvExpFav_Name(KvExpFav_At(list, i)));
  return out;
}

// Every test gets its own data folder through XDG_DATA_HOME, an empty list and an open metric, so
// a save and a later read meet only in files and preferences made by that test.
class ExplorerFavorites : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied before setenv runs, because the pointer from getenv may not survive a
    // change to the environment. hadData_ keeps "unset" apart from "set but empty", so TearDown
    // can restore either.
    const char* old = std::getenv("XDG_DATA_HOME");
    oldData_ = old ? old : "";
    hadData_ = old != nullptr;
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    ASSERT_EQ(KvExpFav_CreateList(&list_, 4), S_OK);
    ASSERT_EQ(KvMetric_Open(&metric_, u"ExpFavTest", 1, nullptr), S_OK);
  }
  void TearDown() override {
    // Faults are cleared first: a failed ASSERT leaves a test early, and an armed write fault
    // would then hit whatever runs next. Deleting the preferences at the end keeps one test's
    // fallback block from being read by another.
    Plat_ResetFileFaults();
    KvList_Destroy(list_);
    KvMetric_Close(metric_);
    KvMetric_DeleteAll(u"ExpFavTest", 1);
    if (hadData_) setenv("XDG_DATA_HOME", oldData_.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }
  // With "Tarn" the path is Halvern/Tarn/ExplorerFavorites.txt under the data folder; with null
  // the file lies directly in Halvern.
  std::string FileOf(const char* sub) const {
    return data_.path() + "/Halvern/" + (sub ? std::string(sub) + "/" : "") + "ExplorerFavorites.txt";
  }
  // Writes the mark and then each unit low byte first, whatever the host's byte order: u'*'
  // becomes 2A 00. The parent folders are created here because no save need have run before.
  void WriteLe(const std::string& path, const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(tarn_test::WriteFile(path, bytes));
  }

  tarn_test::TempDir data_;
  std::string oldData_;
  bool hadData_ = false;
  tKVLIST* list_ = nullptr;
  HKVMETRIC metric_ = nullptr;
};

TEST_F(ExplorerFavorites, TheThreeEncodingsReadTheSameAndDuplicateNamesKeepTheFirst) {
  ASSERT_EQ(KvExpFav_Append(list_, u"*C:\\Music*", u"Music"), S_OK);
  ASSERT_EQ(KvExpFav_Append(list_, u"*\\\\studio\\loops*", u"Loops"), S_OK);
  ASSERT_EQ(KvExplorer_SaveMyFavorites(metric_, 1103, u"Tarn", list_), S_OK);
  const std::string file = FileOf("Tarn");
  const std::string ours = tarn_test::ReadFile(file);
  EXPECT_EQ(ours.substr(0, 2), "\xFF\xFE");
  // tail -c +3 starts at the third byte and so drops the two-byte mark. The converted files
  // therefore have no mark, and each case below puts its own in front, or none for the 8-bit one.
  ASSERT_EQ(std::system(("cp '" + file + "' '" + file + ".le' && tail -c +3 '" + file +
                         ".le' | iconv -f UTF-16LE -t UTF-16BE > '" + file + ".be' && tail -c +3 '" + file +
                         ".le' | iconv -f UTF-16LE -t UTF-8 > '" + file + ".u8'")
                            .c_str()),
            0);
  // A second line with the name in other case is dropped, also after conversion.
  const std::string extraLe = std::string("*\0D\0:\0\\\0X\0*\0\t\0m\0u\0s\0i\0c\0\r\0\n\0", 28);
  // The length has to be given, since the literal is full of zero bytes and would otherwise end at
  // the first one. It is 14 characters of two bytes each, 28 in all, counting the tab, CR and LF.
  const std::string extraBe = std::string("\0*\0D\0:\0\\\0X\0*\0\t\0m\0u\0s\0i\0c\0\r\0\n", 28);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-16LE", ours + extraLe},
      {"UTF-16BE", "\xFE\xFF" + tarn_test::ReadFile(file + ".be") + extraBe},
      {"UTF-8", "\xEF\xBB\xBF" + tarn_test::ReadFile(file + ".u8") + "*D:\\X*\tmusic\n"},
      {"8-bit", tarn_test::ReadFile(file + ".u8") + "  *D:\\X*\tMUSIC"},  // no final LF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tarn_test::WriteFile(file, c.bytes));
    ASSERT_EQ(KvExplorer_GetMyFavorites(metric_, 1103, u"Tarn", list_), S_OK);
    // The added line differs from "Music" only in case, so the result must still be two names. The
    // path text below also shows that backslashes and both asterisks come through each encoding.
    EXPECT_EQ(ExpFavTest_Names(list_), (std::vector<std::u16string>{u"Music", u"Loops"}));
    EXPECT_EQ(std::u16string(KvExpFav_At(list_, 1)->text), u"*\\\\studio\\loops*");
  }
}

TEST_F(ExplorerFavorites, TheReaderStopsAtABadLineAndRefusesWhatPassesItsBounds) {
  const std::string file = FileOf(nullptr);
  const std::u16string good = u"*C:\\A*\tA\r\n";
  struct Case {
    const char* what;
    std::u16string text;
    HRESULT result;
    size_t kept;
  };
  // The line limit counts characters without the line end: 4 for "*C:\", 1,032 of x and 3 for "*",
  // tab and "N" make 1,039, which passes, and one more x is refused. In the relative path case the
  // valid third line must not be reached, so only the first is kept.
  const Case cases[] = {
      {"empty", u"", S_OK, 0},
      {"blank lines and spaces", u"\r\n   \r\n" + good + u"\n", S_OK, 1},
      {"relative path text", good + u"*Music*\tM\r\n*C:\\B*\tB\r\n", KVERR_FILECORRUPT, 1},
      {"no name", good + u"*C:\\B*\r\n", KVERR_FILECORRUPT, 1},
      {"line of 1,039", u"*C:\\" + std::u16string(1032, u'x') + u"*\tN\r\n", S_OK, 1},
      {"line of 1,040", good + u"*C:\\" + std::u16string(1033, u'x') + u"*\tN\r\n", KVERR_BUFFERTOOSMALL, 1},
  };
  // The list is not cleared between cases. The 1,039 case follows one that left "A" behind and
  // still expects a single entry, so the counts hold only because a read replaces the old content.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteLe(file, c.text);
    EXPECT_EQ(KvExplorer_GetMyFavorites(metric_, 1103, nullptr, list_), c.result);
    EXPECT_EQ(static_cast<size_t>(list_->count), c.kept);
  }
  // One byte over the limit and nothing but line feeds, so the size alone decides; blank lines are
  // otherwise accepted.
  std::string big(KVEXPFAV_MAXFILEBYTES + 1, '\n');
  ASSERT_TRUE(tarn_test::WriteFile(file, big));
  EXPECT_EQ(KvExplorer_GetMyFavorites(metric_, 1103, nullptr, list_), KVERR_FILETOOLARGE);
  EXPECT_EQ(KvExplorer_GetMyFavorites(metric_, 1103, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(ExplorerFavorites, AFailedSaveKeepsTheOldFileAndFallsBackToTheBoundedPreference) {
  ASSERT_EQ(KvExpFav_Append(list_, u"*C:\\Old*", u"Old"), S_OK);
  ASSERT_EQ(KvExplorer_SaveMyFavorites(metric_, 1103, nullptr, list_), S_OK);
  const std::string before = tarn_test::ReadFile(FileOf(nullptr));

  // 40 entries of 60 bytes and more: the block holds what fits, and says so.
  tKVLIST* many = nullptr;
  ASSERT_EQ(KvExpFav_CreateList(&many, 40), S_OK);
  // The names run from FolderAa to FolderAz and then FolderBa to FolderBn, all different, so the
  // last entry that fitted can be told from its neighbours.
  for (int i = 0; i < 40; ++i) {
    const std::u16string n = u"Folder" + std::u16string(1, static_cast<char16_t>(u'A' + i / 26)) +
                             std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
    ASSERT_EQ(KvExpFav_Append(many, (u"*D:\\Samples\\" + n + u"*").c_str(), n.c_str()), S_OK);
  }
  Plat_FailNthFileOp(PlatFileFault::Write, 2);  // the mark is written, the first line is not
  EXPECT_EQ(KvExplorer_SaveMyFavorites(metric_, 1103, nullptr, many), 1);
  EXPECT_EQ(tarn_test::ReadFile(FileOf(nullptr)), before);
  EXPECT_TRUE(tarn_test::ReadFile(FileOf(nullptr) + ".new").empty());
  Plat_ResetFileFaults();

  // Without the file the preference is read: the entries that fitted, in order.
  ASSERT_EQ(std::remove(FileOf(nullptr).c_str()), 0);
  // The preference is reached only because the file was removed just before. Comparing the last
  // entry at the same index in both lists shows that the cut falls at the end.
  ASSERT_EQ(KvExplorer_GetMyFavorites(metric_, 1103, nullptr, list_), S_OK);
  const LONG fitted = list_->count;
  EXPECT_GT(fitted, 20);
  EXPECT_LT(fitted, 40);
  EXPECT_EQ(std::u16string(KvExpFav_Name(KvExpFav_At(list_, fitted - 1))),
            KvExpFav_Name(KvExpFav_At(many, fitted - 1)));
  EXPECT_EQ(KvExplorer_GetMyFavorites(nullptr, 1103, nullptr, list_), E_INVALIDARG);
  KvList_Destroy(many);
}

TEST_F(ExplorerFavorites, SeededMutationsOfAFileNeverBreakTheListsRules) {
  const std::u16string text = u"*C:\\Music*\tMusic\r\n*\\\\srv\\share*\tShare\r\n*D:\\X*\tmusic\r\n*E:\\*\tE\r\n";
  std::string seed = "\xFF\xFE";
  for (char16_t c : text) {
    seed.push_back(static_cast<char>(c & 0xFF));
    seed.push_back(static_cast<char>(c >> 8));
  }
  // A fixed start value makes each run produce the same bytes, so a failing round number can be
  // repeated.
  uint32_t state = 0x75u;
  for (int round = 0; round < 400; ++round) {
    std::string bytes = seed;
    for (int k = 0; k < 1 + round % 6; ++k) {
      state = state * 1664525u + 1013904223u;
      // The position comes from the higher bits, as the low bits of such a generator repeat after
      // short cycles. The edits are one overwritten byte, 1 to 16 erased bytes or 1 to 8 inserted
      // copies.
      const size_t at = (state >> 8) % bytes.size();
      switch (state % 3) {
        case 0: bytes[at] = static_cast<char>(state >> 24); break;
        case 1: bytes.erase(at, 1 + (state >> 28)); break;
        default: bytes.insert(at, 1 + (state >> 29), static_cast<char>(state >> 16)); break;
      }
      // An empty string would make the next remainder by bytes.size() a division by zero.
      if (bytes.empty()) bytes = "\n";
    }
    KvList_DeleteList(list_, 0, -1, TRUE);
    KvExpFav_ReadText(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), list_);
    for (LONG i = 0; i < list_->count; ++i) {
      const tKVEXPFAVORITE* e = KvExpFav_At(list_, i);
      ASSERT_EQ(e->text[0], u'*');
      // Finding the entry's own index means that no earlier entry has an equal name.
      ASSERT_EQ(KvExpFav_FindName(list_, KvExpFav_Name(e)), i) << round;
    }
    KvList_DeleteList(list_, 0, -1, TRUE);
    // The same bytes go through the block reader, with no check on the outcome: it only has to
    // return.
    KvExpFav_ReadBlock(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), list_);
  }
}

}  // namespace
