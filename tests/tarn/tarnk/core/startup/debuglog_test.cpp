// The kernel's debug log: to standard error by default, to a file named in
// WIN.INI, and nothing after a failed first open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/files/pathmap.h"
#include "platform/files/profile.h"
#include "support/test_env.h"
#include "tarnk/core/startup/debuglog.h"

namespace {

// The log opens its device once per process: each case runs in a child.
template <class F>
int InChild(F body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DebugLog : public ::testing::Test {
 protected:
  void TearDown() override { WriteProfileStringW(u"Debug", u"LogToFilePath", nullptr); }
};

TEST_F(DebugLog, DefaultPortGoesToStandardError) {
  WriteProfileStringW(u"Debug", u"LogToFilePath", nullptr);
  EXPECT_EQ(InChild([] {
              testing::internal::CaptureStderr();
              KvDebugString(u"mixer \u00e9 started", TRUE, KVDEBUG_TO_DEVICE);
              KvDebugString(u"no break", FALSE, KVDEBUG_TO_DEVICE);
              std::string long640(700, 'x');
              std::u16string wide(long640.begin(), long640.end());
              KvDebugString(wide.c_str(), TRUE, KVDEBUG_TO_DEVICE);
              std::string err = testing::internal::GetCapturedStderr();
              EXPECT_EQ(err.substr(0, 25), "mixer \xc3\xa9 started\nno break");
              // At most 640 bytes with the break and a terminator.
              EXPECT_EQ(err.substr(25), std::string(638, 'x') + "\n");
            }),
            0);
}

TEST_F(DebugLog, FileAppendsAndAFailedOpenWritesNothingEver) {
  tarn_test::TempDir dir;
  const std::string file = dir.file("debug.log");
  tarn_test::WriteFile(file, "earlier\r\n");
  WriteProfileStringW(u"Debug", u"LogToFilePath", Plat_LinuxToWinPath(file).c_str());
  EXPECT_EQ(InChild([] {
              KvDebugString(u"one", TRUE, KVDEBUG_TO_DEVICE);
              KvDebugString(u"two", FALSE, KVDEBUG_TO_DEVICE);
            }),
            0);
  EXPECT_EQ(tarn_test::ReadFile(file), "earlier\r\none\r\ntwo");

  // A folder that does not exist yet: the first open fails, and a file
  // made afterwards is never written.
  const std::string later = dir.file("later/debug.log");
  WriteProfileStringW(u"Debug", u"LogToFilePath", Plat_LinuxToWinPath(later).c_str());
  EXPECT_EQ(InChild([&] {
              KvDebugString(u"lost", TRUE, KVDEBUG_TO_DEVICE);
              mkdir(dir.file("later").c_str(), 0700);
              tarn_test::WriteFile(later, "");
              KvDebugString(u"still lost", TRUE, KVDEBUG_TO_DEVICE);
            }),
            0);
  EXPECT_EQ(tarn_test::ReadFile(later), "");
}

TEST_F(DebugLog, ScreenModeAlsoTellsStandardError) {
  EXPECT_EQ(InChild([] {
              testing::internal::CaptureStderr();
              KvDebugString("drawn", TRUE, 0);
              KvDebugString("beside", FALSE, 0);
              EXPECT_EQ(testing::internal::GetCapturedStderr(), "drawn\nbeside");
            }),
            0);
}

}  // namespace
