// The desktop's user folders: user-dirs.dirs, then the XDG variables, then
// the home folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files/pathmap.h"
#include "platform/files/shellfolder.h"
#include "support/test_env.h"

namespace {

// Sets an environment variable for the test's duration.
class ScopedEnv {
 public:
  // Copies the old value before setenv, because the pointer from getenv may not survive a change
  // to the environment. A null value unsets the variable. Only the pointer to the name is kept, so
  // the name must outlive the object.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  // had_ tells a variable that was unset from one that was empty. Objects nested on the same name
  // unwind in reverse order, each restoring what it found.
  ~ScopedEnv() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// Failure gives an empty string. Since the buffer starts as "x", a failing call that leaves it
// alone returns "(not cleared)" and breaks the comparison with the empty string.
std::u16string SpecialFolder(int csidl, BOOL create = FALSE) {
  WCHAR path[MAX_PATH] = u"x";
  if (!SHGetSpecialFolderPathW(nullptr, path, csidl, create)) return path[0] ? u"(not cleared)" : u"";
  return path;
}

TEST(SpecialFolder, UserDirsThenVariablesThenHome) {
  tarn_test::TempDir dir;
  std::string home = dir.file("home");
  ScopedEnv h("HOME", home.c_str());
  ScopedEnv config("XDG_CONFIG_HOME", dir.file("config").c_str());
  ScopedEnv data("XDG_DATA_HOME", dir.file("data").c_str());
  ScopedEnv music("XDG_MUSIC_DIR", "/srv/music");
  ScopedEnv videos("XDG_VIDEOS_DIR", "/srv/videos");
  ScopedEnv pictures("XDG_PICTURES_DIR", nullptr);
  mkdir(dir.file("config").c_str(), 0700);
  tarn_test::WriteFile(dir.file("config/user-dirs.dirs"),
                       "# written by xdg-user-dirs-update\n"
                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                       "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n"
                       "XDG_MUSIC_DIR=\"$HOME/Musik \\\"live\\\"\"\n"
                       "XDG_VIDEOS_DIR=relative\n");
  // The pictures folder has neither a line in the file nor a variable, so it falls through to the
  // home folder itself.
  const struct {
    int csidl;
    std::string linux;
  } cases[] = {
      {CSIDL_APPDATA, dir.file("data")},
      {CSIDL_DESKTOP, home + "/Schreibtisch"},
      {CSIDL_DESKTOPDIRECTORY, home + "/Schreibtisch"},
      {CSIDL_PERSONAL, "/srv/docs"},
      {CSIDL_MYMUSIC, home + "/Musik \"live\""},  // the file wins over the variable
      {CSIDL_MYVIDEO, "/srv/videos"},             // an unquoted line does not count
      {CSIDL_MYPICTURES, home},
  };
  for (const auto& c : cases) EXPECT_EQ(SpecialFolder(c.csidl), Plat_LinuxToWinPath(c.linux)) << c.csidl;

  // Folders with no meaning here.
  for (int csidl : {0x0002 /* programs */, 0x0024 /* windows */, 0x0026 /* program files */})
    EXPECT_EQ(SpecialFolder(csidl), u"") << csidl;

  // Without user-dirs.dirs the desktop is ~/Desktop; create makes it.
  std::remove(dir.file("config/user-dirs.dirs").c_str());
  // Earlier calls returned Schreibtisch, so this also shows that removing the file takes effect
  // within the same process.
  EXPECT_EQ(SpecialFolder(CSIDL_DESKTOP, TRUE), Plat_LinuxToWinPath(home + "/Desktop"));
  struct stat st {};
  EXPECT_EQ(stat((home + "/Desktop").c_str(), &st), 0);
  {
    // Lives only to the closing brace, where HOME goes back to the temporary home.
    ScopedEnv noHome("HOME", nullptr);
    EXPECT_EQ(SpecialFolder(CSIDL_PERSONAL), u"");
  }
}

}  // namespace
