#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/lasterror.h"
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
    std::u16string t(title_.begin(), title_.end());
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
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_EQ(Request(frame, u"Z:\\song.trn"), 0);
}

// The receiver asks the sender back while the sender waits for its answer:
// the sender's thread answers in between.
std::u16string g_pong;
LRESULT CALLBACK Asker(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COPYDATA) {
    auto* cds = reinterpret_cast<COPYDATASTRUCT*>(l);
    if (cds->dwData == 30 && cds->cbData >= 2) g_pong.assign(static_cast<const char16_t*>(cds->lpData), cds->cbData / 2 - 1);
    return 7;
  }
  return DefWindowProcW(h, m, w, l);
}

TEST_F(WinCopyDataThreads, TheSenderAnswersTheReceiverWhileItWaitsAndASlowPeerTimesOut) {
  HWND frame = WaitForFrame();
  ASSERT_TRUE(frame);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Asker;
  wc.lpszClassName = u"WinCopyDataAsker";
  RegisterClassExW(&wc);
  HWND me = CreateWindowExW(0, u"WinCopyDataAsker", u"Asker", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
  ASSERT_TRUE(me);
  COPYDATASTRUCT ask{29, 2, const_cast<char16_t*>(u"")};
  DWORD_PTR result = 0;
  // A sender that could not answer would stall here until the timeout.
  ASSERT_TRUE(SendMessageTimeoutW(frame, WM_COPYDATA, reinterpret_cast<WPARAM>(me), reinterpret_cast<LPARAM>(&ask),
                                  SMTO_NORMAL, 20000, &result));
  EXPECT_EQ(result, 107u);
  EXPECT_EQ(g_pong, u"pong");

  // The peer takes three seconds; the send gives up after its own timeout.
  COPYDATASTRUCT slow{31, 2, const_cast<char16_t*>(u"")};
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendMessageTimeoutW(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&slow), SMTO_NORMAL, 300, &result));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500)) << "did not wait for the answer";
  // The peer still answers later requests.
  EXPECT_EQ(Request(frame, u"Z:\\song.trn"), 1);
  DestroyWindow(me);
}

}  // namespace
