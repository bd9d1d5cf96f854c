// The diagnostics sink: rate limit, standard error and the log file.
#include "platform/diagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/diagnostics_internal.h"
#include "platform/files/pathmap.h"
#include "platform/threads/clock.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"

namespace {

constexpr int64_t kRateWindowMs = 60 * 1000;
// Texts remembered for the once-only rule; past this many a text may be
// reported again, still within the rate limit.
constexpr size_t kRememberedTexts = 4096;
// A log found longer than this when first opened is kept as "tarn.log.1"
// and a new one begun, so the log does not grow without end.
constexpr off_t kLogRollBytes = 1 << 20;

struct Sink {
  std::mutex lock;
  PLAT_DIAGNOSTIC_HOOK hook = nullptr;
  std::set<std::string> reported;
  int64_t windowStart = 0;
  bool windowOpen = false;
  int inWindow = 0;
  unsigned long passedOver = 0;
  int logFd = -1;
  bool logTried = false;
};

Sink& DiagSink() {
  static Sink* sink = new Sink;  // outlives static destructors that may still report
  return *sink;
}

std::string OneLine(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

// mkdir -p, with new folders private to the user as state folders are.
bool MakeFolders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string LogFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/tarn";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/tarn";
  return std::string();
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Opens the log once; a log that cannot be opened is said once on standard
// error and not tried again.
int LogFd(Sink& s) {
  if (s.logTried) return s.logFd;
  s.logTried = true;
  std::string folder = LogFolder();
  if (folder.empty()) return -1;
  std::string path = folder + "/tarn.log";
  if (!MakeFolders(folder)) {
    std::fprintf(stderr, "tarn: diagnostics: cannot make the log folder %s: %s\n", folder.c_str(),
                 std::strerror(errno));
    return -1;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && st.st_size >= kLogRollBytes) ::rename(path.c_str(), (path + ".1").c_str());
  s.logFd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (s.logFd < 0)
    std::fprintf(stderr, "tarn: diagnostics: cannot write the log %s: %s\n", path.c_str(), std::strerror(errno));
  return s.logFd;
}

std::string TimeStamp() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

void Emit(Sink& s, const std::string& area, const std::string& text) {
  std::string line = area + ": " + text + "\n";
  WriteAll(STDERR_FILENO, "tarn: " + line);
  int fd = LogFd(s);
  if (fd >= 0) WriteAll(fd, TimeStamp() + " " + line);
}

// Whether one more report may be written now; opens a new window when the
// last one has run out.
bool TakeRateSlot(Sink& s) {
  int64_t now = Plat_NowMs();
  if (!s.windowOpen || now - s.windowStart >= kRateWindowMs) {
    s.windowOpen = true;
    s.windowStart = now;
    s.inWindow = 0;
  }
  if (s.inWindow >= kPlatDiagnosticsPerMinute) return false;
  ++s.inWindow;
  return true;
}

}  // namespace

void Plat_ReportDiagnostic(const char* area, const char* text) {
  Sink& s = DiagSink();
  std::string a = OneLine(area), t = OneLine(text);
  PLAT_DIAGNOSTIC_HOOK hook;
  std::string overflow;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    std::string key = a + '\n' + t;
    if (s.reported.count(key)) return;
    if (!TakeRateSlot(s)) {
      ++s.passedOver;
      return;
    }
    if (s.reported.size() < kRememberedTexts) s.reported.insert(key);
    if (s.passedOver) {
      overflow = std::to_string(s.passedOver) + " earlier reports were passed over to keep the log short";
      s.passedOver = 0;
    }
    hook = s.hook;
    if (!hook) {
      if (!overflow.empty()) Emit(s, "diagnostics", overflow);
      Emit(s, a, t);
      return;
    }
  }
  // The hook runs outside the lock: it may report again.
  if (!overflow.empty()) hook("diagnostics", overflow.c_str());
  hook(a.c_str(), t.c_str());
}

void Plat_ReportDiagnosticW(const char* area, LPCWSTR text) {
  Plat_ReportDiagnostic(area, Plat_ToUtf8(text ? std::u16string_view(text) : std::u16string_view()).c_str());
}

PLAT_DIAGNOSTIC_HOOK Plat_SetDiagnosticHook(PLAT_DIAGNOSTIC_HOOK hook) {
  Sink& s = DiagSink();
  std::lock_guard<std::mutex> guard(s.lock);
  PLAT_DIAGNOSTIC_HOOK old = s.hook;
  s.hook = hook;
  return old;
}

void Plat_ResetDiagnostics() {
  Sink& s = DiagSink();
  std::lock_guard<std::mutex> guard(s.lock);
  s.reported.clear();
  s.windowOpen = false;
  s.inWindow = 0;
  s.passedOver = 0;
  if (s.logFd >= 0) ::close(s.logFd);
  s.logFd = -1;
  s.logTried = false;
}

int Plat_DiagnosticsFolderW(LPWSTR out, int capacity) {
  if (!out || capacity <= 0) return 0;
  out[0] = 0;
  const std::string folder = LogFolder();
  if (folder.empty() || !MakeFolders(folder)) return 0;
  const std::u16string win = Plat_LinuxToWinPath(folder);
  if (win.empty() || win.size() >= static_cast<size_t>(capacity)) return 0;
  for (size_t i = 0; i < win.size(); ++i) out[i] = win[i];
  out[win.size()] = 0;
  return static_cast<int>(win.size());
}

std::string Plat_DiagnosticsLogPath() {
  std::string folder = LogFolder();
  return folder.empty() ? folder : folder + "/tarn.log";
}
