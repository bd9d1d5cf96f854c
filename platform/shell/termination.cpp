// Termination requests: the signal handler only writes a byte to a pipe
// (all it may safely do); a watcher thread reads it and posts WM_CLOSE.
#include "platform/shell/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"

namespace {

// The window requests go to; NULL before any (the signal's default action).
std::atomic<HWND> g_terminationTarget{nullptr};
// The program ends on its own: requests change nothing.
std::atomic<bool> g_terminationIgnored{false};
int g_terminationPipe[2] = {-1, -1};

void TerminationOnSignal(int signo) {
  const int saved = errno;
  const char byte = static_cast<char>(signo);
  // A full pipe already holds a request: this one adds nothing.
  ssize_t written = write(g_terminationPipe[1], &byte, 1);
  (void)written;
  errno = saved;
}

void TerminationWatch() {
  char byte;
  for (;;) {
    ssize_t got = read(g_terminationPipe[0], &byte, 1);
    if (got == 1) Plat_DeliverTerminationRequest(byte);
    else if (got < 0 && errno != EINTR) return;
  }
}

void TerminationInstall() {
  if (pipe2(g_terminationPipe, O_CLOEXEC) != 0) return;
  fcntl(g_terminationPipe[1], F_SETFL, fcntl(g_terminationPipe[1], F_GETFL) | O_NONBLOCK);
  std::thread(TerminationWatch).detach();
  struct sigaction sa {};
  sa.sa_handler = TerminationOnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

void Plat_CloseOnTermination(HWND window) {
  static std::once_flag installed;
  if (window) std::call_once(installed, TerminationInstall);
  g_terminationIgnored.store(window == nullptr);
  g_terminationTarget.store(window);
}

void Plat_DeliverTerminationRequest(int signo) {
  if (g_terminationIgnored.load()) return;
  HWND target = g_terminationTarget.load();
  if (target && IsWindow(target)) {
    PostMessageW(target, WM_CLOSE, 0, 0);
    return;
  }
  // Nobody to close: the request ends the process as it would have.
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(signo, &sa, nullptr);
  raise(signo);
}
