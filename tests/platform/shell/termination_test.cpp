// Termination requests: SIGTERM and SIGINT raised in the process reach the
// registered window as a posted WM_CLOSE, through the handler's pipe and its
// watcher thread; with the window gone the signal ends the process as usual,
// and while the program ends on its own nothing happens.
#include "platform/shell/termination.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/win32.h"
#include "platform/window.h"

namespace {

HWND Termination_MakeWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"TerminationTestWindow";
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"TerminationTestWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                         nullptr);
}

// Whether a WM_CLOSE for `w` arrives within the bound (the watcher thread
// posts it; the bound only keeps a broken handler from hanging the test).
bool Termination_CloseArrives(HWND w) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  MSG m{};
  while (std::chrono::steady_clock::now() < deadline) {
    if (PeekMessageW(&m, w, WM_CLOSE, WM_CLOSE, PM_REMOVE)) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST(Termination, SignalsPostCloseToTheRegisteredWindow) {
  HWND w = Termination_MakeWindow();
  ASSERT_NE(w, nullptr);
  Plat_CloseOnTermination(w);
  for (int signo : {SIGTERM, SIGINT}) {
    ASSERT_EQ(raise(signo), 0);
    EXPECT_TRUE(Termination_CloseArrives(w)) << "signal " << signo;
  }
  // A request handled directly goes the same way.
  Plat_DeliverTerminationRequest(SIGTERM);
  MSG m{};
  EXPECT_TRUE(PeekMessageW(&m, w, WM_CLOSE, WM_CLOSE, PM_REMOVE));
  // Ending on its own: a request neither closes nor ends anything.
  Plat_CloseOnTermination(nullptr);
  Plat_DeliverTerminationRequest(SIGTERM);
  EXPECT_FALSE(PeekMessageW(&m, w, WM_CLOSE, WM_CLOSE, PM_REMOVE));
  // The test program itself stops on Ctrl+C again: the window goes while registered.
  Plat_CloseOnTermination(w);
  DestroyWindow(w);
}

TEST(TerminationDeathTest, WithTheWindowGoneTheSignalEndsTheProcessAsUsual) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  HWND w = Termination_MakeWindow();
  ASSERT_NE(w, nullptr);
  Plat_CloseOnTermination(w);
  DestroyWindow(w);
  // Nobody is left to close: the request ends the process as the signal's
  // default does (in a child, so the test survives it).
  EXPECT_EXIT(
      {
        Plat_DeliverTerminationRequest(SIGTERM);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
