// Folder settings that cannot be written to are replaced; the project token
// and writable folders stay.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/files/shellfolder.h"
#include "prefs/prefs.h"
#include "prefs/prefs_folders.h"
#include "support/test_env.h"

namespace {

// Folder checks run against shell folders redirected into a temporary directory: SetUp points the
// XDG variables there and creates the data, docs and media folders. Each test puts a usable,
// missing or empty path in a setting, calls the function and compares the text that comes back.
// Missing application data then resolves under data, and personal and project folders under docs.
// The environment belongs to the whole process, so TearDown restores it for later tests.
class PrefsFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"}) {
      const char* v = std::getenv(name);
      // A variable that was not set is remembered as an empty string, which TearDown turns back
      // into unsetenv.
      saved_[name] = v ? v : "";
    }
    setenv("XDG_DATA_HOME", dir_.file("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", dir_.file("docs").c_str(), 1);
    std::filesystem::create_directories(dir_.file("data"));
    std::filesystem::create_directories(dir_.file("docs"));
    std::filesystem::create_directories(dir_.file("media"));
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    // Gives the owner full access again before dir_ is destroyed, which happens after TearDown. In
    // tests that make no such folder the call fails harmlessly.
    chmod(dir_.file("locked").c_str(), 0700);
  }
  // The caller must make sure the field holds the text and its terminator; there is no length
  // check.
  static void Put(WCHAR* field, const std::u16string& text) {
    text.copy(field, text.size());
    field[text.size()] = 0;
  }
  tarn_test::TempDir dir_;
  std::map<std::string, std::string> saved_;
};

TEST_F(PrefsFolders, WritableProbeLeavesNothingBehind) {
  EXPECT_EQ(Prefs_IsWritableFolder(u""), 0);
  EXPECT_EQ(Prefs_IsWritableFolder(dir_.winPath("media").c_str()), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.file("media")));
  EXPECT_EQ(Prefs_IsWritableFolder(dir_.winPath("missing").c_str()), 0);
  std::filesystem::create_directories(dir_.file("locked"));
  chmod(dir_.file("locked").c_str(), 0500);
  // Root may write regardless of the mode bits, so mode 0500 proves nothing when the tests run as
  // root.
  if (geteuid() != 0) {
    EXPECT_EQ(Prefs_IsWritableFolder(dir_.winPath("locked").c_str()), 0);
  }
}

TEST_F(PrefsFolders, UserFoldersFallBackToTheShellFolders) {
  WCHAR path[KVPREFS_PATHCHARS];
  const std::u16string kept = dir_.winPath("media");
  Put(path, kept);
  Prefs_EnsureUserFolder(path, KVPREFS_PATHCHARS, CSIDL_APPDATA);
  EXPECT_EQ(std::u16string(path), kept);

  Put(path, dir_.winPath("missing"));
  Prefs_EnsureUserFolder(path, KVPREFS_PATHCHARS, CSIDL_APPDATA);
  // The replacement is a subfolder of the application data folder, created on the way, and it ends
  // in a backslash.
  EXPECT_EQ(std::u16string(path), dir_.winPath("data") + u"\\Halvern\\TARN Pro\\5.0\\");
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("data/Halvern/TARN Pro/5.0")));

  path[0] = 0;
  Prefs_EnsureUserFolder(path, KVPREFS_PATHCHARS, CSIDL_PERSONAL);
  // For the personal folder the replacement is the documents folder itself, with no subfolder but
  // again with a closing backslash.
  EXPECT_EQ(std::u16string(path), dir_.winPath("docs") + u"\\");
}

TEST_F(PrefsFolders, ProjectFoldersKeepTheTokenAndWritableFolders) {
  tKVPREFS p = g_kvPrefsDefaults;
  // The token is not a path, so a plain write probe would reject it; it still has to come back
  // unchanged.
  Put(p.recordedMediaPath, u"<Project>");
  Put(p.mixToNewPath, dir_.winPath("media"));
  Put(p.newMidiPath, dir_.winPath("gone"));
  Prefs_EnsureProjectFolders(&p);
  const std::u16string project = dir_.winPath("docs") + u"\\TARN Pro 5.0 Projects";
  // Unlike the user folders above, the project folder carries no closing backslash.
  EXPECT_EQ(std::u16string(p.defaultProjectFolder), project);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("docs/TARN Pro 5.0 Projects")));
  EXPECT_EQ(std::u16string(p.recordedMediaPath), u"<Project>");
  EXPECT_EQ(std::u16string(p.mixToNewPath), dir_.winPath("media"));
  EXPECT_EQ(std::u16string(p.newMidiPath), project);
  // This setting was never touched by the test, so its factory value is also replaced by the
  // project folder.
  EXPECT_EQ(std::u16string(p.singleMediaPath), project);

  // A writable project folder stays as it is.
  Put(p.defaultProjectFolder, dir_.winPath("media"));
  Prefs_EnsureProjectFolders(&p);
  EXPECT_EQ(std::u16string(p.defaultProjectFolder), dir_.winPath("media"));
}

}  // namespace
