/*
 * Starts a fixture program as a second process, finds its window by title and sends it file paths
 * with WM_COPYDATA. The replies are checked against the file in which the peer writes its answers,
 * and closing the window must end the process with status 0.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/window.h"
#include "support/test_env.h"

extern char** environ;

namespace {

// A second process of the program that answers open requests.
class WinCopyDataThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string exe = tarn_test::BuildDir() + "/tests/fixtures/winpeer_fixture";
    answers_ = dir_.file("answers.txt");
    // The process id in the title keeps parallel runs from finding each other's window.
    title_ = "Peer " + std::to_string(getpid());
    char* args[] = {exe.data(), title_.data(), answers_.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, args, environ), 0);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The peer's frame, once it is up.
  HWND WaitForFrame() {
    // Widening char by char is enough because the title is plain ASCII.
    std::u16string t(title_.begin(), title_.end());
    // Polls for about five seconds, 500 times 10 ms, since the peer needs time to start.
    for (int i = 0; i < 500; ++i) {
      if (HWND h = FindWindowW(u"Tarn.Class.Frame", t.c_str())) return h;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
  }
  tarn_test::TempDir dir_;
  std::string answers_, title_;
  pid_t pid_ = -1;
};

LRESULT Request(HWND frame, const std::u16string& path) {
  // The size is in bytes and includes the terminator: z:\SONG.trn has 11 characters, so (11 + 1) *
  // 2 = 24.
  COPYDATASTRUCT cds{28, static_cast<DWORD>((path.size() + 1) * 2), const_cast<char16_t*>(path.c_str())};
  return SendMessageW(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
}

TEST_F(WinCopyDataThreads, AnOpenRequestReachesTheOtherProcessAndIsAnswered) {
  HWND frame = WaitForFrame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(IsWindow(frame));
  DWORD pid = 0;
  GetWindowThreadProcessId(frame, &pid);
  EXPECT_EQ(static_cast<pid_t>(pid), pid_);
  EXPECT_EQ(Request(frame, u"z:\\SONG.trn"), 1);
  EXPECT_EQ(Request(frame, u"Z:\\other.trn"), 0);
  EXPECT_EQ(tarn_test::ReadFile(answers_), "1 z:\\SONG.trn\n0 Z:\\other.trn\n");

  // Closing it ends the process; its window is gone for everyone.
  PostMessageW(frame, WM_CLOSE, 0, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  // The process has been reaped and its id may be reused, so TearDown must not signal it.
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_EQ(Request(frame, u"Z:\\song.trn"), 0);
}

}  // namespace
