/*
 * Reads the process's arguments and environment for callers that expect UTF-16, and starts the
 * program a second time. The arguments come from the proc file system, so no call from main is
 * needed first; both the command line and the restart use them.
 */
#include "platform/shell/process.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/unicode.h"

extern char** environ;

namespace {

std::vector<std::string> OwnArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    // Each argument ends in a zero byte, so two in a row give an empty argument, which is kept.
    if (all[i] == 0) {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < all.size()) args.push_back(all.substr(start));
  return args;
}

bool NeedsQuotes(const std::u16string& a) {
  // Without quotes an empty argument would vanish from the joined line.
  if (a.empty()) return true;
  for (char16_t c : a)
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'"') return true;
  return false;
}

}  // namespace

std::u16string Plat_JoinCommandLine(const std::vector<std::u16string>& args) {
  std::u16string line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line += u' ';
    if (!NeedsQuotes(args[i])) {
      line += args[i];
      continue;
    }
    line += u'"';
    for (char16_t c : args[i]) {
      line += c;
      // The argument say "hi" becomes "say ""hi""" in the line.
      if (c == u'"') line += u'"';
    }
    line += u'"';
  }
  return line;
}

LPCWSTR GetCommandLineW() {
  static std::once_flag once;
  // Built once and kept for the life of the process, so the returned pointer stays valid.
  static std::u16string line;
  std::call_once(once, [] {
    std::vector<std::u16string> args;
    for (const std::string& a : OwnArguments()) args.push_back(Plat_FromUtf8(a));
    line = Plat_JoinCommandLine(args);
  });
  return line.c_str();
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  if (!name) return 0;
  const char* value = std::getenv(Plat_ToUtf8(name).c_str());
  if (!value) return 0;
  std::u16string wide = Plat_FromUtf8(value);
  // The size must leave room for the terminator: for "abc" a size of 4 copies and returns 3, while
  // 3 or a null buffer returns 4.
  if (!buffer || size <= wide.size()) return static_cast<DWORD>(wide.size() + 1);
  std::copy(wide.begin(), wide.end(), buffer);
  buffer[wide.size()] = 0;
  return static_cast<DWORD>(wide.size());
}

BOOL Plat_RestartProcess() {
  char self[4096];
  // readlink writes no terminator, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return FALSE;
  self[n] = 0;
  // The program's own name only: the restarted program opens no files and
  // runs no switches of the first run.
  std::vector<std::string> args = OwnArguments();
  // This is only the name the new process sees as its first argument; the file started is the path
  // in self.
  std::string name = args.empty() ? std::string(self) : args[0];
  char* argv[] = {name.data(), nullptr};
  pid_t pid = 0;
  // TRUE means the new process was started; this one keeps running, and ending it is left to the
  // caller.
  return posix_spawn(&pid, self, nullptr, nullptr, argv, environ) == 0;
}
