// Window-procedure hooks: sent messages, per thread, newest hook first.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/threads/thread.h"
#include "platform/window.h"

namespace {

// Sends, posts and sends from another thread are tried against two WH_CALLWNDPROC hooks. Each hook
// logs its digit and the message here, then passes the call on, so the order of entries is the
// order of the chain.
std::vector<std::pair<char, UINT>> g_calls;
HHOOK g_first = nullptr, g_second = nullptr;

LRESULT CALLBACK First(int code, WPARAM w, LPARAM l) {
  g_calls.push_back({'1', reinterpret_cast<CWPSTRUCT*>(l)->message});
  // Without this the older hooks in the chain would not be called.
  return CallNextHookEx(g_first, code, w, l);
}
LRESULT CALLBACK Second(int code, WPARAM w, LPARAM l) {
  g_calls.push_back({'2', reinterpret_cast<CWPSTRUCT*>(l)->message});
  return CallNextHookEx(g_second, code, w, l);
}

constexpr UINT kProbe = WM_USER + 77;

TEST(WinHooks, SentMessagesMeetTheThreadsHooksNewestFirst) {
  HWND w = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  g_first = SetWindowsHookExW(WH_CALLWNDPROC, First, nullptr, GetCurrentThreadId());
  g_second = SetWindowsHookExW(WH_CALLWNDPROC, Second, nullptr, 0);
  ASSERT_NE(g_first, nullptr);
  ASSERT_NE(g_second, nullptr);
  // Drops whatever was logged before the probe, so the comparison sees the probe alone.
  g_calls.clear();
  SendMessageW(w, kProbe, 0, 0);
  PostMessageW(w, kProbe + 1, 0, 0);  // posted: not for these hooks
  MSG m;
  while (PeekMessageW(&m, w, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  EXPECT_EQ(g_calls, (std::vector<std::pair<char, UINT>>{{'2', kProbe}, {'1', kProbe}}));

  // Another thread's sends to its own windows do not reach this thread's hooks.
  g_calls.clear();
  // Joined before g_calls is read, so the check comes after all the other thread did.
  std::thread([] {
    HWND own = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SendMessageW(own, kProbe, 0, 0);
    DestroyWindow(own);
  }).join();
  EXPECT_TRUE(g_calls.empty());

  EXPECT_TRUE(UnhookWindowsHookEx(g_second));
  // The handle is spent after the first removal, so a second one fails.
  EXPECT_FALSE(UnhookWindowsHookEx(g_second));
  g_calls.clear();
  SendMessageW(w, kProbe, 0, 0);
  EXPECT_EQ(g_calls, (std::vector<std::pair<char, UINT>>{{'1', kProbe}}));
  EXPECT_TRUE(UnhookWindowsHookEx(g_first));
  EXPECT_EQ(SetWindowsHookExW(2 /* WH_KEYBOARD */, First, nullptr, 0), nullptr);
  DestroyWindow(w);
}

}  // namespace
