// Log-in notices through the kernel, the administrator test against `id`,
// and the shell's special folders.
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/startup/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/files/pathmap.h"
#include "platform/files/shellfolder.h"
#include "platform/modules/module.h"
#include "platform/window.h"
#include "platform/window/session.h"

namespace {

// Set only between start and stop of the fake source. The test uses it both to send notices and to
// see whether the kernel is currently listening.
void (*g_kvSessionNotify)(DWORD, DWORD) = nullptr;
BOOL KvSessionFakeStart(void (*notify)(DWORD, DWORD)) {
  g_kvSessionNotify = notify;
  return TRUE;
}
void KvSessionFakeStop() { g_kvSessionNotify = nullptr; }
const PLAT_SESSION_SOURCE kKvFakeSession = {KvSessionFakeStart, KvSessionFakeStop};

std::vector<WPARAM> g_kvSessionCodes;
// Records the code from wParam for session messages and passes each message on to the default
// handling.
LRESULT CALLBACK KvSessionProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_WTSSESSION_CHANGE) g_kvSessionCodes.push_back(w);
  return DefWindowProcW(h, m, w, l);
}

// Empties the thread's queue without waiting, so it returns at once when no message is left.
void PumpSessionMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST(KvSession, LockAndUserSwitchReachTheFrame) {
  // The fake source has to be in place before the registration, which is what starts it. The old
  // one is put back at the end.
  const PLAT_SESSION_SOURCE* old = Plat_SetSessionSource(&kKvFakeSession);
  WNDCLASSW wc{};
  wc.lpfnWndProc = KvSessionProc;
  wc.lpszClassName = u"KvSessionTestFrame";
  RegisterClassW(&wc);
  HWND frame = CreateWindowExW(0, u"KvSessionTestFrame", u"", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                               nullptr, nullptr);
  // Drops anything recorded while the window was being created.
  g_kvSessionCodes.clear();

  ASSERT_EQ(KvWtsRegisterSessionNotification(frame, 0), S_OK);
  ASSERT_NE(g_kvSessionNotify, nullptr);
  for (DWORD code : {WTS_SESSION_LOCK, WTS_SESSION_UNLOCK, WTS_CONSOLE_DISCONNECT, WTS_CONSOLE_CONNECT})
    g_kvSessionNotify(code, 2);
  // Posted messages reach the window procedure only when the thread fetches and dispatches them.
  PumpSessionMessages();
  // The values of lock, unlock, console disconnect and console connect, in the order they were
  // sent.
  EXPECT_EQ(g_kvSessionCodes, (std::vector<WPARAM>{7, 8, 2, 1}));
  EXPECT_EQ(KvWtsUnRegisterSessionNotification(frame), S_OK);
  // Unregistering the only window stops the source, which clears the pointer.
  EXPECT_EQ(g_kvSessionNotify, nullptr);

  // Without the library: the registration says so, unregistering is quiet.
  Plat_HideSystemModuleName(u"wtsapi32.dll", TRUE);
  EXPECT_EQ(KvWtsRegisterSessionNotification(frame, 0), KVERR_NOSESSIONNOTICES);
  EXPECT_EQ(KvWtsUnRegisterSessionNotification(frame), S_OK);
  Plat_HideSystemModuleName(u"wtsapi32.dll", FALSE);

  DestroyWindow(frame);
  Plat_SetSessionSource(old);
}

// `id -Gn` and `id -u` of this process, as the outside judge.
std::string RunId(const char* args) {
  std::string cmd = std::string("id ") + args;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::string();
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

TEST(KvSession, AdministratorAgreesWithId) {
  std::string uid = RunId("-u");
  ASSERT_FALSE(uid.empty());
  // User id 0 is enough by itself. Otherwise membership in the group sudo or wheel makes the user
  // an administrator.
  bool admin = std::atoi(uid.c_str()) == 0;
  std::istringstream groups(RunId("-Gn"));
  for (std::string g; groups >> g;) admin = admin || g == "sudo" || g == "wheel";
  // A BOOL may be any nonzero value, so it is reduced to true or false before the comparison.
  EXPECT_EQ(KvWtsIsAdmin() != FALSE, admin);
}

TEST(KvSession, SpecialFoldersComeFromTheShell) {
  const char* data = std::getenv("XDG_DATA_HOME");
  // Copied because setenv may invalidate the string that getenv returned. After this, data serves
  // only to tell whether the variable was set.
  std::string saved = data ? data : "";
  // The shell's application data folder follows this variable, so a known value makes the expected
  // path known as well.
  setenv("XDG_DATA_HOME", "/srv/tarn-data", 1);
  WCHAR path[MAX_PATH] = {};
  EXPECT_TRUE(KvWtsGetSpecialFolderPath(nullptr, path, CSIDL_APPDATA, FALSE));
  EXPECT_EQ(std::u16string(path), Plat_LinuxToWinPath("/srv/tarn-data"));
  // With the shell library hidden the lookup reports failure.
  Plat_HideSystemModuleName(u"shell32.dll", TRUE);
  EXPECT_FALSE(KvWtsGetSpecialFolderPath(nullptr, path, CSIDL_APPDATA, FALSE));
  Plat_HideSystemModuleName(u"shell32.dll", FALSE);
  // The environment belongs to the whole process, so a variable that was unset before must be
  // unset again and not left empty.
  if (data) setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

}  // namespace
