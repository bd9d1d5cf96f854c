// Log-in notices: events of the source reach registered windows as
// WM_WTSSESSION_CHANGE, and the source runs only while a window listens.
#include "platform/window/session.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/window/win_support.h"

namespace {

// The callback handed over by the code under test. Non-null means the source is running, and
// calling it plays the part of a session event.
void (*g_sessionNotify)(DWORD, DWORD) = nullptr;
// Counts every attempt to start, refused ones included.
int g_sessionStarts = 0;
BOOL g_sessionStartResult = TRUE;

// A refused start keeps no callback, so g_sessionNotify stays null unless the source really runs.
BOOL FakeSessionStart(void (*notify)(DWORD, DWORD)) {
  ++g_sessionStarts;
  if (g_sessionStartResult) g_sessionNotify = notify;
  return g_sessionStartResult;
}
void FakeSessionStop() { g_sessionNotify = nullptr; }
const PLAT_SESSION_SOURCE kFakeSession = {FakeSessionStart, FakeSessionStop};

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    // The call hands back the source it replaces, which TearDown reinstalls so that later tests do
    // not see the fake.
    old_ = Plat_SetSessionSource(&kFakeSession);
    g_sessionStarts = 0;
    g_sessionStartResult = TRUE;
    win_test::Reset();
  }
  void TearDown() override {
    // The windows are reset while the fake source is still installed, and the earlier source comes
    // back after that.
    win_test::Reset();
    Plat_SetSessionSource(old_);
  }
  // Pumps first so that notices still queued reach the log, then picks those of one window as
  // pairs of event and session id. The log is not emptied, so a later call repeats earlier notices
  // unless ClearLog comes between.
  std::vector<std::pair<WPARAM, LPARAM>> Notices(HWND w) {
    win_test::Pump();
    std::vector<std::pair<WPARAM, LPARAM>> out;
    for (const auto& l : win_test::Log())
      if (l.hwnd == w && l.msg == WM_WTSSESSION_CHANGE) out.push_back({l.wParam, l.lParam});
    return out;
  }
  const PLAT_SESSION_SOURCE* old_ = nullptr;
};

TEST_F(Session, EventsReachRegisteredWindowsUntilUnregistered) {
  HWND a = win_test::MakeTop(0, 0, 50, 50);
  HWND b = win_test::MakeTop(60, 0, 50, 50);
  ASSERT_TRUE(WTSRegisterSessionNotification(a, NOTIFY_FOR_THIS_SESSION));
  ASSERT_TRUE(WTSRegisterSessionNotification(a, NOTIFY_FOR_THIS_SESSION));  // once is enough
  ASSERT_TRUE(WTSRegisterSessionNotification(b, NOTIFY_FOR_THIS_SESSION));
  // Three registrations from two windows start the source a single time.
  EXPECT_EQ(g_sessionStarts, 1);
  ASSERT_NE(g_sessionNotify, nullptr);
  g_sessionNotify(WTS_SESSION_LOCK, 3);
  g_sessionNotify(WTS_CONSOLE_DISCONNECT, 3);
  using N = std::vector<std::pair<WPARAM, LPARAM>>;
  EXPECT_EQ(Notices(a), (N{{WTS_SESSION_LOCK, 3}, {WTS_CONSOLE_DISCONNECT, 3}}));
  EXPECT_EQ(Notices(b), (N{{WTS_SESSION_LOCK, 3}, {WTS_CONSOLE_DISCONNECT, 3}}));

  win_test::ClearLog();
  // A single call undoes both registrations of a: it hears nothing afterwards, and unregistering
  // it again fails below.
  ASSERT_TRUE(WTSUnRegisterSessionNotification(a));
  EXPECT_NE(g_sessionNotify, nullptr);  // b still listens
  g_sessionNotify(WTS_SESSION_UNLOCK, 3);
  EXPECT_EQ(Notices(a), N{});
  EXPECT_EQ(Notices(b), (N{{WTS_SESSION_UNLOCK, 3}}));
  EXPECT_FALSE(WTSUnRegisterSessionNotification(a));
  ASSERT_TRUE(WTSUnRegisterSessionNotification(b));
  EXPECT_EQ(g_sessionNotify, nullptr);  // the last one stopped the source
}

TEST_F(Session, RegistrationWithoutASourceStillSucceeds) {
  // The source cannot start, yet a valid window still registers and unregisters with success. What
  // fails is a null handle or a value that is no window.
  g_sessionStartResult = FALSE;  // no logind, as on a build machine
  HWND a = win_test::MakeTop(0, 0, 50, 50);
  EXPECT_TRUE(WTSRegisterSessionNotification(a, 0));
  EXPECT_TRUE(WTSUnRegisterSessionNotification(a));
  EXPECT_FALSE(WTSRegisterSessionNotification(nullptr, 0));
  EXPECT_FALSE(WTSRegisterSessionNotification(reinterpret_cast<HWND>(0x7777), 0));
}

}  // namespace
