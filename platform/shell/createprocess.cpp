/*
 * Starts a program directly with posix_spawn and represents the child by a shared, waitable
 * object. CreateProcessW splits the command line, resolves the program to an absolute path, spawns
 * it, then hands the object to a detached watcher thread and to two handles. The watcher records
 * the exit code and wakes the waiters. The dispatcher lock guards the object's changing state and
 * also orders killing against reaping, so a signal goes to a pid that still belongs to the child.
 * The remaining calls turn a handle back into the object and read or change it.
 */
#include "platform/shell/createprocess.h"

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/files/pathmap.h"
#include "platform/lasterror.h"
#include "platform/threads/wait_internal.h"
#include "platform/unicode.h"

extern char** environ;

namespace {

// State other than pid is guarded by the dispatcher lock.
class ProcessObject : public PlatWaitable {
 public:
  explicit ProcessObject(pid_t p) : PlatWaitable(PlatObjectKind::Process), pid(p) {}
  // The flag is set once and never cleared, so an ended process satisfies every later wait too.
  PlatWaitCheck Check(DWORD, uint64_t) override { return done ? PlatWaitCheck::Ready : PlatWaitCheck::NotReady; }

  // Constant after construction, which lets GetProcessId read it without the lock.
  const pid_t pid;
  bool done = false;
  // Tells the watcher to report terminateCode instead of the code for the SIGKILL that ended the
  // child.
  bool terminated = false;
  DWORD terminateCode = 0;
  DWORD exitCode = STILL_ACTIVE;
};

using ProcessRef = std::shared_ptr<ProcessObject>;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// A normal exit passes its status through, so exit(3) gives 3; the system keeps just the low 8
// bits, so exit(256) reads as 0. A signal without a case of its own, such as SIGTERM, takes the
// default code.
DWORD CodeOfStatus(int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (!WIFSIGNALED(status)) return 0xC0000001u;
  switch (WTERMSIG(status)) {
    case SIGSEGV:
    case SIGBUS:
      return 0xC0000005u;
    case SIGILL:
      return 0xC000001Du;
    case SIGFPE:
      return 0xC0000094u;
    case SIGABRT:
      return 3;
    default:
      return 0xC000013Au;
  }
}

// Collects the child's status when it ends and wakes its waiters.
void WatchChild(ProcessRef object) {
  // The thread holds its own reference, so the object outlives the closing of both handles while
  // the child still runs.
  std::thread([object] {
    // Waits without reaping, so that TerminateProcess, under the same lock,
    // never signals a pid that has been reused.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(object->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(Plat_DispatchLock());
    int status = 0;
    // The child has already ended when this runs, so collecting it does not keep the lock waiting
    // for it.
    while (waitpid(object->pid, &status, 0) < 0 && errno == EINTR) {
    }
    object->exitCode = object->terminated ? object->terminateCode : CodeOfStatus(status);
    object->done = true;
    Plat_WakeWaiters(object.get());
  }).detach();
}

// Keeps the final slash, so a file name can be appended as it is: /opt/app/tool gives /opt/app/. A
// path without a slash gives an empty string.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ProgramFolder() {
  char self[4096];
  // readlink writes no terminating null, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  return FolderOf(std::string(self, static_cast<size_t>(n)));
}

// The folder of the platform library: the system's own programs (the DLL
// runner) are built there, beside the deliverables.
std::string SystemFolder() {
  // Looking up the address of a function in this file gives the path of the binary that contains
  // it.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&FolderOf), &info) || !info.dli_fname) return {};
  return FolderOf(info.dli_fname);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EndsWithExe(const std::u16string& name) {
  return name.size() > 4 && Plat_CompareNoCase(name.c_str() + name.size() - 4, u".exe") == 0;
}

// A bare program name in one folder: the name as it is, or without ".exe",
// compared without case.
std::string FindIn(const std::string& folder, const std::u16string& name) {
  // A relative folder would depend on the current directory, so it is refused along with an empty
  // one.
  if (folder.empty() || folder[0] != '/') return {};
  // "x.exe" may be built as "x", and "x" names "x.exe" as it does there.
  std::u16string other = EndsWithExe(name) ? name.substr(0, name.size() - 4)
                         : name.find(u'.') == std::u16string::npos ? name + u".exe"
                                                                   : name;
  // The second spelling by example: tool.exe also accepts tool, tool also accepts tool.exe, and
  // tool.dat accepts just itself.
  std::string found;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return {};
  while (dirent* e = readdir(dir)) {
    std::u16string entry = Plat_FromUtf8(e->d_name);
    if (Plat_CompareNoCase(entry.c_str(), name.c_str()) == 0 ||
        Plat_CompareNoCase(entry.c_str(), other.c_str()) == 0) {
      std::string candidate = folder + e->d_name;
      // A folder or a file without execute permission does not end the search; a later entry may
      // still match.
      if (IsRegularFile(candidate) && access(candidate.c_str(), X_OK) == 0) {
        found = candidate;
        if (entry == name) break;  // an exact match wins over a case-blind one
      }
    }
  }
  closedir(dir);
  return found;
}

std::string FindBeside(const std::u16string& name) {
  std::string found = FindIn(ProgramFolder(), name);
  return found.empty() ? FindIn(SystemFolder(), name) : found;
}

// The colon counts as well, so C:tool is treated as a path and not looked up as a bare name.
bool HasFolder(const std::u16string& name) {
  return name.find_first_of(u"\\/:") != std::u16string::npos;
}

// Gives an absolute path, or an empty string when nothing suitable is found. Only bare names go
// through the folder search.
std::string ResolveProgram(const std::u16string& name) {
  if (name.empty()) return {};
  if (!HasFolder(name)) return FindBeside(name);
  std::string path;
  if (!Plat_WinToLinuxPath(name, &path) || path.empty() || path[0] != '/') return {};
  if (IsRegularFile(path)) return path;
  // A Windows-form "x.exe" whose file here carries no extension.
  if (EndsWithExe(name) && IsRegularFile(path.substr(0, path.size() - 4))) return path.substr(0, path.size() - 4);
  return {};
}

}  // namespace

std::vector<std::u16string> Plat_SplitCommandLine(LPCWSTR line) {
  std::vector<std::u16string> args;
  if (!line) return args;
  const char16_t* p = line;
  while (IsBlank(*p)) ++p;
  if (!*p) return args;
  // The program: backslashes are path separators here, never escapes.
  std::u16string program;
  // The closing quote ends the program even without a blank after it, so "a"b gives the program a
  // and the argument b.
  if (*p == u'"') {
    ++p;
    while (*p && *p != u'"') program += *p++;
    if (*p == u'"') ++p;
  } else {
    while (*p && !IsBlank(*p)) program += *p++;
  }
  args.push_back(program);
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (!*p) break;
    std::u16string arg;
    bool quoted = false;
    // A blank ends the argument only outside quotes. A pair of quotes with nothing inside still
    // produces an empty argument, and an unclosed quote runs to the end of the line.
    while (*p && (quoted || !IsBlank(*p))) {
      if (*p == u'\\') {
        size_t n = 0;
        while (*p == u'\\') ++n, ++p;
        if (*p == u'"') {
          // Three backslashes and a quote give one backslash and a literal quote. Four give two
          // backslashes and leave the quote in place for the next round, where it opens or closes
          // a group.
          arg.append(n / 2, u'\\');
          if (n % 2) {
            arg += u'"';
            ++p;
          }
        } else {
          arg.append(n, u'\\');
        }
        continue;
      }
      if (*p == u'"') {
        if (quoted && p[1] == u'"') {
          arg += u'"';
          p += 2;
          continue;
        }
        quoted = !quoted;
        ++p;
        continue;
      }
      arg += *p++;
    }
    args.push_back(arg);
  }
  return args;
}

extern "C" BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                               LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID environment, LPCWSTR currentDirectory,
                               LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION info) {
  if (!startupInfo || !info || environment || (!applicationName && !commandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::u16string> args = Plat_SplitCommandLine(commandLine ? commandLine : u"");
  std::u16string programName;
  // With both strings given, this name decides what runs while argv[0] still comes from the
  // command line: the name tool with the line "other -v" runs tool and shows it other as its own
  // name.
  if (applicationName) {
    programName = applicationName;
    if (args.empty()) args.push_back(programName);
  } else {
    if (args.empty()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    programName = args[0];
  }
  std::string program = ResolveProgram(programName);
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::vector<std::string> utf8;
  utf8.reserve(args.size());
  for (const std::u16string& a : args) utf8.push_back(Plat_ToUtf8(a));
  // These pointers lead into the strings of utf8, so that vector must be complete before this loop
  // and unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& a : utf8) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (currentDirectory) {
    std::string dir;
    if (!Plat_WinToLinuxPath(currentDirectory, &dir) || dir.empty()) {
      posix_spawn_file_actions_destroy(&actions);
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    // The change of folder happens in the child, so this process keeps its own. The program path
    // is absolute and is not affected.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  }
  pid_t pid = 0;
  // posix_spawn returns the error instead of setting errno, and unlike posix_spawnp it does not
  // search PATH.
  int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    SetLastError(err == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  auto object = std::make_shared<ProcessObject>(pid);
  WatchChild(object);
  // Both handles refer to one object, but each is a handle of its own for the caller to close.
  info->hProcess = Plat_HandleCreate(object);
  info->hThread = Plat_HandleCreate(object);
  info->dwProcessId = static_cast<DWORD>(pid);
  // On Linux the first thread of a process has the process id as its thread id.
  info->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}

extern "C" BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // This process has no ProcessObject, so its own handle is answered before the lookup.
  if (process == GetCurrentProcess()) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto object = Plat_HandleGetAs<ProcessObject>(process, PlatObjectKind::Process);
  if (!object) return FALSE;
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  *exitCode = object->exitCode;
  return TRUE;
}

BOOL Plat_TerminateChildProcess(HANDLE process, UINT exitCode) {
  auto object = Plat_HandleGetAs<ProcessObject>(process, PlatObjectKind::Process);
  if (!object) return FALSE;
  {
    std::lock_guard<std::mutex> lock(Plat_DispatchLock());
    if (object->done) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // Set under the lock that the watcher needs before it records the result, so the watcher sees
    // the requested code.
    object->terminated = true;
    object->terminateCode = exitCode;
    // Not reaped while the lock is held, so the pid is still the child's.
    kill(object->pid, SIGKILL);
  }
  return TRUE;
}

extern "C" DWORD GetProcessId(HANDLE process) {
  if (process == GetCurrentProcess()) return static_cast<DWORD>(getpid());
  auto object = Plat_HandleGetAs<ProcessObject>(process, PlatObjectKind::Process);
  return object ? static_cast<DWORD>(object->pid) : 0;
}

extern "C" DWORD WaitForInputIdle(HANDLE process, DWORD) {
  return Plat_HandleGetAs<ProcessObject>(process, PlatObjectKind::Process) ? 0 : WAIT_FAILED;
}
