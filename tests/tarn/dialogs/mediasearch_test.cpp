// The missing-file search's worker, run on the test's thread: the roots a
// look-in text names, breadth-first order over a tree with a linked loop,
// a root's backslash kept, folders named like the file entered, long
// paths kept whole, and the stop flag seen at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/mediasearch.h"
#include "platform/unicode.h"
#include "support/test_env.h"

namespace {

// A root is the letter in front of a colon, made upper case and given a backslash. Repeats are
// dropped whatever their case, so C:,c:,C: gives one root, and a colon with no letter before it
// gives none.
TEST(MediaSearch, RootsAreEachLetterBeforeAColonOnceInOrder) {
  struct Case {
    const char16_t* lookIn;
    std::vector<std::u16string> roots;
  };
  const Case cases[] = {
      {u"Local Hard Drives (C:,D:)", {u"C:\\", u"D:\\"}},
      {u"Local Hard Drives ()", {}},
      {u"Backup (X:) beside Y:", {u"X:\\", u"Y:\\"}},
      {u"Z:\\", {u"Z:\\"}},
      {u"C:,c:,C:", {u"C:\\"}},
      {u":X", {}},
      {u"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(MediaSearch_Roots(c.lookIn), c.roots) << Plat_ToUtf8(c.lookIn);
  EXPECT_TRUE(MediaSearch_Roots(nullptr).empty());
}

// What the worker told, in order.
std::vector<std::pair<WORD, LPARAM>> g_mediaSearchTold;
LONG g_mediaSearchStopAfter = 0;  // sets the stop flag at this many files found

// Called by the worker in the middle of its search, so setting the flag here stops it at an exact
// number of files. The tests take the hits after the run, so the size of waiting is the number
// found so far.
void MediaSearchTest_Record(tKVMEDIASEARCH* search, WORD code, LPARAM value) {
  g_mediaSearchTold.emplace_back(code, value);
  if (code != KVMEDIASEARCH_ENDED && g_mediaSearchStopAfter &&
      static_cast<LONG>(search->waiting.size()) >= g_mediaSearchStopAfter)
    search->stop.store(1);
}

// The temporary folder serves as drive X through TARN_DRIVE_X, set before a search runs. The one
// search record is used for all runs in a test, so a stop flag that was set stays set for the next
// run.
class MediaSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_mediaSearchTold.clear();
    g_mediaSearchStopAfter = 0;
    setenv("TARN_DRIVE_X", dir.path().c_str(), 1);
    search.notify = MediaSearchTest_Record;
  }
  void TearDown() override { unsetenv("TARN_DRIVE_X"); }
  void Touch(const std::string& name) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
    // Four bytes of content, which is the size a hit is later expected to report.
    ASSERT_TRUE(tarn_test::WriteFile(dir.file(name), "RIFF"));
  }
  DWORD Run(const char16_t* name, const char16_t* lookIn = u"Scratch (X:)") {
    lstrcpynW(search.nameSought, name, KVMEDIASEARCH_CHARS);
    lstrcpynW(search.lookIn, lookIn, KVMEDIASEARCH_CHARS);
    return SearchForMediaFiles(&search);
  }
  // Joins folder and name with a bar, which no Windows file name may contain, so one string shows
  // where the worker split the path.
  std::vector<std::u16string> Found() {
    std::vector<std::u16string> paths;
    for (const tKVMEDIASEARCHHIT& hit : MediaSearch_TakeWaiting(&search)) paths.push_back(hit.folder + u"|" + hit.name);
    return paths;
  }
  tarn_test::TempDir dir;
  tKVMEDIASEARCH search;
};

TEST_F(MediaSearchTest, FindsEveryCopyBreadthFirstWithoutFollowingLinks) {
  Touch("deep/er/DRUMS.WAV");
  Touch("drums.wav");
  Touch("a/drums.wav");
  Touch("drums.wav.d/other.wav");
  Touch("deep/outside/drums.wav");
  std::filesystem::create_directories(dir.file("b/drums.wav"));  // a folder named like the file
  Touch("b/drums.wav/drums.wav");
  // A loop back to the root, and a second way into a folder holding a copy.
  ASSERT_EQ(symlink(dir.path().c_str(), dir.file("a/loop").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("deep/outside").c_str(), dir.file("linked").c_str()), 0);

  EXPECT_EQ(Run(u"Drums.wav"), 1u);
  // Nearer folders come first: the root, then a, then the folders two levels down, in name order
  // within a level. Case is ignored, so DRUMS.WAV counts, while other.wav does not. The folder
  // b\drums.wav is entered but is no hit itself, and neither link adds a path.
  const std::vector<std::u16string> expected = {
      u"X:\\|drums.wav",  // a root keeps its backslash
      u"X:\\a|drums.wav",
      u"X:\\b\\drums.wav|drums.wav",
      u"X:\\deep\\er|DRUMS.WAV",
      u"X:\\deep\\outside|drums.wav",
  };
  EXPECT_EQ(Found(), expected);
  ASSERT_FALSE(g_mediaSearchTold.empty());
  EXPECT_EQ(g_mediaSearchTold.front().first, KVMEDIASEARCH_FIRST);
  // The closing notice carries the total, here the five files above; the opening one is sent once,
  // however many files follow.
  EXPECT_EQ(g_mediaSearchTold.back(), std::make_pair(WORD{KVMEDIASEARCH_ENDED}, LPARAM{5}));
  int firsts = 0;
  for (const auto& told : g_mediaSearchTold) firsts += told.first == KVMEDIASEARCH_FIRST;
  EXPECT_EQ(firsts, 1);
  EXPECT_EQ(MediaSearch_CurrentFolder(&search), u"");
}

TEST_F(MediaSearchTest, PathsLongerThanAWindowsPathAreKeptWhole) {
  std::string deep;
  for (int i = 0; i < 12; ++i) deep += std::string(30, static_cast<char>('a' + i)) + "/";
  Touch(deep + "kick.wav");
  EXPECT_EQ(Run(u"kick.wav"), 1u);
  const std::vector<tKVMEDIASEARCHHIT> hits = MediaSearch_TakeWaiting(&search);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_GT(hits[0].folder.size(), 300u);
  std::string windowsDeep = deep;
  std::replace(windowsDeep.begin(), windowsDeep.end(), '/', '\\');
  // windowsDeep already ends in a backslash, so the name follows it directly.
  EXPECT_EQ(hits[0].folder + u"\\" + hits[0].name, u"X:\\" + Plat_FromUtf8(windowsDeep) + u"kick.wav");
  EXPECT_EQ(hits[0].size, 4u);
}

TEST_F(MediaSearchTest, TheStopFlagEndsTheSearchAtTheNextEntryKeepingWhatWasFound) {
  for (const char* name : {"one/snare.wav", "one/two/snare.wav", "three/snare.wav", "snare.wav"}) Touch(name);
  // The flag goes up during the notice that finds two files waiting. Two of the four are kept, the
  // closing notice says 2, and the worker still returns 1.
  g_mediaSearchStopAfter = 2;
  EXPECT_EQ(Run(u"snare.wav"), 1u);
  EXPECT_EQ(Found().size(), 2u);
  EXPECT_EQ(g_mediaSearchTold.back(), std::make_pair(WORD{KVMEDIASEARCH_ENDED}, LPARAM{2}));

  // Stopped before it starts: nothing listed, the end still told.
  g_mediaSearchTold.clear();
  g_mediaSearchStopAfter = 0;
  search.stop.store(1);
  EXPECT_EQ(Run(u"snare.wav"), 1u);
  EXPECT_TRUE(Found().empty());
  EXPECT_EQ(g_mediaSearchTold, (std::vector<std::pair<WORD, LPARAM>>{{KVMEDIASEARCH_ENDED, 0}}));
}

TEST_F(MediaSearchTest, ALookInWithoutDrivesOrWithAMissingDriveFindsNothing) {
  Touch("hat.wav");
  // With the variable unset, Q: leads nowhere. hat.wav does exist on drive X, so a search that
  // strayed there would show up as a hit.
  unsetenv("TARN_DRIVE_Q");
  for (const char16_t* lookIn : {u"Local Hard Drives ()", u"Gone (Q:)"}) {
    g_mediaSearchTold.clear();
    EXPECT_EQ(Run(u"hat.wav", lookIn), 1u);
    EXPECT_TRUE(Found().empty());
    EXPECT_EQ(g_mediaSearchTold, (std::vector<std::pair<WORD, LPARAM>>{{KVMEDIASEARCH_ENDED, 0}}));
  }
}

}  // namespace
