#include "platform/shell/shellexec.h"

#include "platform/shell/launcher_internal.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "platform/files/pathmap.h"
#include "platform/unicode.h"

extern char** environ;

namespace {

constexpr ULONG_PTR kStarted = 42;  // any value above 32 means success

// Reaps the child in the background: the caller never waits.
void Reap(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

int SpawnOpener(const char* const* argv) {
  pid_t pid = 0;
  int err = posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (err == ENOENT || err == EACCES) return SE_ERR_NOASSOC;
  if (err == ENOMEM) return SE_ERR_OOM;
  if (err != 0) return SE_ERR_NOASSOC;
  Reap(pid);
  return 0;
}

std::atomic<PLAT_SHELL_LAUNCHER> g_launcher{SpawnOpener};

// "scheme:" of two or more letters (a drive letter is not a scheme).
bool IsAddress(const std::u16string& s) {
  size_t colon = s.find(u':');
  if (colon == std::u16string::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    char16_t c = s[i];
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' ||
                                                                               c == u'-' || c == u'.'));
    if (!ok) return false;
  }
  return true;
}

bool IsOpen(LPCWSTR operation) {
  if (!operation || !*operation) return true;  // the default verb
  return Plat_CompareNoCase(operation, u"open") == 0;
}

bool IsExplore(LPCWSTR operation) { return operation && Plat_CompareNoCase(operation, u"explore") == 0; }

}  // namespace

int Plat_ShellLaunch(const char* const* argv) { return g_launcher.load()(argv); }

PLAT_SHELL_LAUNCHER Plat_SetShellLauncher(PLAT_SHELL_LAUNCHER launcher) {
  return g_launcher.exchange(launcher ? launcher : SpawnOpener);
}

extern "C" HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
  auto result = [](ULONG_PTR v) { return reinterpret_cast<HINSTANCE>(v); };
  if (!file || !*file) return result(SE_ERR_FNF);
  const bool explore = IsExplore(operation);
  if (!IsOpen(operation) && !explore) return result(SE_ERR_NOASSOC);
  std::u16string target(file);
  std::string arg;
  if (explore) {
    // The desktop's opener shows a folder in its file manager.
    struct stat st {};
    if (!Plat_WinToLinuxPath(file, &arg) || arg.empty() || arg[0] != '/' || stat(arg.c_str(), &st) != 0)
      return result(SE_ERR_FNF);
    if (!S_ISDIR(st.st_mode)) return result(SE_ERR_NOASSOC);
  } else if (IsAddress(target)) {
    arg = Plat_ToUtf8(target);
  } else {
    struct stat st {};
    if (!Plat_WinToLinuxPath(file, &arg) || arg.empty() || arg[0] != '/' || stat(arg.c_str(), &st) != 0)
      return result(SE_ERR_FNF);
  }
  // "--" is not passed: the opener takes exactly one argument, and an
  // address never starts with '-' (a scheme is letters), nor does an
  // absolute path.
  const char* argv[] = {"xdg-open", arg.c_str(), nullptr};
  int err = Plat_ShellLaunch(argv);
  return result(err == 0 ? kStarted : static_cast<ULONG_PTR>(err));
}
