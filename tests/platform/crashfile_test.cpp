// Crash report files: private, new each time, never through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/crashfile.h"
#include "support/test_env.h"

namespace {

// Points XDG_STATE_HOME at a folder for one scope and puts the old value back at its end. Two may
// be nested: the later one is destroyed first and restores the value the earlier one had set.
class StateHome {
 public:
  explicit StateHome(const std::string& folder) {
    // had_ tells a variable that was unset from one that was set but empty, since old_ is empty in
    // both cases.
    if (const char* v = std::getenv("XDG_STATE_HOME")) old_ = v, had_ = true;
    setenv("XDG_STATE_HOME", folder.c_str(), 1);
  }
  ~StateHome() {
    if (had_) setenv("XDG_STATE_HOME", old_.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(CrashFile, EachReportIsANewPrivateFile) {
  tarn_test::TempDir state;
  // Declared after the TempDir, so the environment is restored before the folder's object is
  // destroyed.
  StateHome home(state.path());
  char first[512], second[512];
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Plat_SaveCrashReport("report one", 10, first, sizeof first));
  ASSERT_TRUE(Plat_SaveCrashReport("report two", 10, second, sizeof second));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string folder = state.path() + "/tarn/crashes/";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(std::string(first).rfind(folder, 0), 0u);
  EXPECT_STRNE(first, second);
  EXPECT_EQ(tarn_test::ReadFile(first), "report one");
  EXPECT_EQ(tarn_test::ReadFile(second), "report two");
  EXPECT_NE(err.find(std::string("Crash report saved in ") + first + "\n"), std::string::npos) << err;
  struct stat st {};
  ASSERT_EQ(stat(first, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((state.path() + "/tarn").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(CrashFile, ALinkedFolderIsNotFollowed) {
  tarn_test::TempDir state, elsewhere;
  std::filesystem::create_directories(state.path() + "/tarn");
  std::filesystem::create_directory_symlink(elsewhere.path(), state.path() + "/tarn/crashes");
  StateHome home(state.path());
  EXPECT_FALSE(Plat_SaveCrashReport("x", 1, nullptr, 0));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));

  // Nor a state folder given as a relative path: there is no safe place.
  StateHome relative("relative/state");
  const char* userHome = std::getenv("HOME");
  const std::string oldHome = userHome ? userHome : "";
  // With both variables relative there is no absolute folder to fall back on, so the save must
  // fail. HOME is put back by hand below, as StateHome looks after XDG_STATE_HOME only.
  setenv("HOME", "also/relative", 1);
  EXPECT_FALSE(Plat_SaveCrashReport("x", 1, nullptr, 0));
  if (userHome) setenv("HOME", oldHome.c_str(), 1);
  else unsetenv("HOME");
}

}  // namespace
