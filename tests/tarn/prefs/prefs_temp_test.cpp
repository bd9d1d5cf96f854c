#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/threads/handle.h"
#include "prefs/prefs_temp.h"
#include "support/test_env.h"

namespace {

class PrefsTempFolders : public ::testing::Test {
 protected:
  void TearDown() override { Prefs_DeleteRunFolder(); }
  std::string Linux(const std::string& name) { return dir_.file(name); }
  void MakeFolder(const std::string& name, bool undoFile) {
    std::filesystem::create_directories(Linux(name));
    if (undoFile) std::ofstream(Linux(name) + "/TARN Undo Buffer 0001") << "x";
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(Linux(name)); }
  tarn_test::TempDir dir_;
};

TEST_F(PrefsTempFolders, CrashedRunIsSkippedThenRemovedButHeldAndForeignFoldersStay) {
  MakeFolder("TARN Temp 1", true);     // left by a crashed run
  MakeFolder("TARN Temp 3", true);     // another instance still runs in it
  MakeFolder("TARN Temp Keep", false); // matches the pattern, is none of ours
  const std::u16string root = dir_.winPath();  // no trailing backslash: added
  const std::u16string held = dir_.winPath("TARN Temp 3") + u"\\TARN Temp Lock";
  HANDLE other = CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(LockFile(other, 0, 0, 1, 0));

  ASSERT_EQ(Prefs_CreateRunFolder(root.c_str()), S_OK);
  EXPECT_EQ(std::u16string(Prefs_RunFolder()), dir_.winPath("TARN Temp 2") + u"\\");
  EXPECT_TRUE(Exists("TARN Temp 2"));

  // A clean-up while this run goes on keeps its folder, empties its undo files.
  MakeFolder("TARN Temp 2", true);
  Prefs_CleanTempFolders(root.c_str());
  EXPECT_TRUE(Exists("TARN Temp 2"));
  EXPECT_FALSE(Exists("TARN Temp 2/TARN Undo Buffer 0001"));
  EXPECT_FALSE(Exists("TARN Temp 1"));

  Prefs_DeleteRunFolder();
  Prefs_CleanTempFolders(root.c_str());
  EXPECT_FALSE(Exists("TARN Temp 2"));
  EXPECT_TRUE(Exists("TARN Temp 3/TARN Undo Buffer 0001"));
  EXPECT_TRUE(Exists("TARN Temp Keep"));
  CloseHandle(other);

  // Once that instance is gone its folder goes too.
  Prefs_CleanTempFolders(root.c_str());
  EXPECT_FALSE(Exists("TARN Temp 3"));
  EXPECT_TRUE(Exists("TARN Temp Keep"));
}

TEST_F(PrefsTempFolders, EmptyRootMakesNoFolder) {
  EXPECT_EQ(Prefs_CreateRunFolder(u""), S_FALSE);
  EXPECT_EQ(Prefs_RunFolder()[0], 0);
  EXPECT_EQ(Prefs_DeleteUndoFiles(u""), 0);
}

}  // namespace
