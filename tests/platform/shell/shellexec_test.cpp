// ShellExecuteW "open" and "explore": what reaches the opener, and the desktop's opener
// itself passing an address on unchanged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/shell/shellexec.h"
#include "platform/unicode.h"
#include "support/test_env.h"

namespace {

// Checks ShellExecuteW from both ends. The first tests install Record as the launcher and compare
// the stored argument vectors, while the last two use the real launcher with a changed
// environment. Open turns the returned handle into a number, since ShellExecuteW reports success
// as a value above 32 and an error code otherwise. g_launched outlives a test, so it has to be
// cleared before each recorded run.
std::vector<std::vector<std::string>> g_launched;
int Record(const char* const* argv) {
  std::vector<std::string> args;
  for (; *argv; ++argv) args.push_back(*argv);
  g_launched.push_back(args);
  // Zero tells ShellExecuteW that the program was started.
  return 0;
}

ULONG_PTR Open(LPCWSTR verb, const std::u16string& file) {
  return reinterpret_cast<ULONG_PTR>(ShellExecuteW(nullptr, verb, file.c_str(), nullptr, nullptr, 0));
}

TEST(ShellOpen, AddressesAndDocumentsReachTheOpenerAsOneArgument) {
  PLAT_SHELL_LAUNCHER old = Plat_SetShellLauncher(Record);
  tarn_test::TempDir dir;
  tarn_test::WriteFile(dir.file("take 1;$x.wav"), "RIFF");
  g_launched.clear();
  EXPECT_GT(Open(u"open", u"https://example.org/a b?x=1&y=2"), 32u);
  // A null verb acts as "open", and the file reaches the opener as a Linux path.
  EXPECT_GT(Open(nullptr, Plat_LinuxToWinPath(dir.file("take 1;$x.wav"))), 32u);
  EXPECT_EQ(Open(u"open", Plat_LinuxToWinPath(dir.file("missing.wav"))), static_cast<ULONG_PTR>(SE_ERR_FNF));
  EXPECT_EQ(Open(u"print", u"https://example.org/"), static_cast<ULONG_PTR>(SE_ERR_NOASSOC));
  // Only the first two of the four calls launched anything.
  ASSERT_EQ(g_launched.size(), 2u);
  EXPECT_EQ(g_launched[0], (std::vector<std::string>{"xdg-open", "https://example.org/a b?x=1&y=2"}));
  EXPECT_EQ(g_launched[1], (std::vector<std::string>{"xdg-open", dir.file("take 1;$x.wav")}));
  Plat_SetShellLauncher(old);
}

// "explore" shows only a folder that exists.
TEST(ShellOpen, ExploreTakesOnlyAnExistingFolder) {
  PLAT_SHELL_LAUNCHER old = Plat_SetShellLauncher(Record);
  tarn_test::TempDir dir;
  tarn_test::WriteFile(dir.file("a.wav"), "RIFF");
  g_launched.clear();
  EXPECT_GT(Open(u"explore", Plat_LinuxToWinPath(dir.path())), 32u);
  // The file exists but is no folder, which gives a different error from a missing path.
  EXPECT_EQ(Open(u"explore", Plat_LinuxToWinPath(dir.file("a.wav"))), static_cast<ULONG_PTR>(SE_ERR_NOASSOC));
  EXPECT_EQ(Open(u"explore", Plat_LinuxToWinPath(dir.file("gone"))), static_cast<ULONG_PTR>(SE_ERR_FNF));
  // With this verb an address gets the same answer as a folder that does not exist.
  EXPECT_EQ(Open(u"explore", u"https://example.org/"), static_cast<ULONG_PTR>(SE_ERR_FNF));
  ASSERT_EQ(g_launched.size(), 1u);
  EXPECT_EQ(g_launched[0], (std::vector<std::string>{"xdg-open", dir.path()}));
  Plat_SetShellLauncher(old);
}

// Sets an environment variable for the test's length.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // had_ keeps a variable that was unset apart from one that was empty. The value is copied
    // before setenv can invalidate it.
    if (const char* v = std::getenv(name)) old_ = v, had_ = true;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvVar() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(ShellOpen, WithoutAnOpenerThereIsNoAssociation) {
  tarn_test::TempDir empty;
  // No program can be found through an empty folder, so the real launcher fails. Being declared
  // after the folder, path restores PATH before the folder is removed.
  EnvVar path("PATH", empty.path().c_str());
  EXPECT_EQ(Open(u"open", u"https://example.org/"), static_cast<ULONG_PTR>(SE_ERR_NOASSOC));
}

TEST(ShellOpen, TheDesktopOpenerHandsTheAddressToTheBrowserUnchanged) {
  if (access("/usr/bin/xdg-open", X_OK) != 0) GTEST_SKIP() << "xdg-open is not installed";
  tarn_test::TempDir dir;
  const std::string script = dir.file("browser.sh");
  // The script writes to got.tmp and then renames it, so the polling loop below never reads a
  // half-written address.
  tarn_test::WriteFile(script,
                       "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/got.tmp\" && "
                       "mv \"$(dirname \"$0\")/got.tmp\" \"$(dirname \"$0\")/got\"\n");
  chmod(script.c_str(), 0700);
  EnvVar browser("BROWSER", script.c_str());
  // Without a display or a named desktop, xdg-open falls back to the program named in BROWSER.
  EnvVar display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr), desktop("XDG_CURRENT_DESKTOP", nullptr),
      session("DESKTOP_SESSION", nullptr);
  // If any shell on the way evaluated this text, the touch would create the file "ran", which the
  // last check looks for.
  const std::string url = "https://example.org/q?a=1&b=2;c='x'$(touch " + dir.file("ran") + ")`id`";
  ASSERT_GT(Open(u"open", Plat_FromUtf8(url)), 32u);
  // The opener runs on its own: wait for what the browser was given.
  std::string got;
  // Gives up after 500 waits of 10 ms, about five seconds, and got then stays empty and fails the
  // comparison.
  for (int i = 0; i < 500 && got.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    got = tarn_test::ReadFile(dir.file("got"));
  }
  EXPECT_EQ(got, url);
  EXPECT_NE(access(dir.file("ran").c_str(), F_OK), 0);
}

}  // namespace
