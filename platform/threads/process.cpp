// Processes over /proc: a snapshot lists each numeric entry with the target
// of its "exe" link; a process whose link cannot be read (another user's, a
// kernel thread) is listed with an empty path.
#include "platform/threads/process.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/lasterror.h"
#include "platform/threads/handle_internal.h"

namespace {

struct ProcessSeen {
  DWORD id;
  std::u16string exe;
};

// The process list is filled once, at creation, and `next` is the read position kept in the
// object, so every user of the same handle moves the same position.
class Snapshot final : public PlatObject {
 public:
  Snapshot() : PlatObject(PlatObjectKind::Other) {}
  std::vector<ProcessSeen> processes;
  size_t next = 0;
};

class OpenedProcess final : public PlatObject {
 public:
  OpenedProcess() : PlatObject(PlatObjectKind::Other) {}
  DWORD id = 0;
  std::u16string exe;
};

// Both kinds share the table's "other" kind: asked by their own type.
template <class T>
std::shared_ptr<T> Process_Get(HANDLE h) {
  // The kind test alone lets both classes through; the cast then gives null for the wrong one,
  // such as an opened process handed to Process32NextW.
  return std::dynamic_pointer_cast<T>(Plat_HandleGet(h, PlatObjectKind::Other));
}

std::u16string Process_Exe(DWORD id) {
  char buf[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(id) + "/exe";
  // readlink writes no terminator, so one byte is held back for the zero stored at buf[n].
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return Plat_LinuxToWinPath(buf);
}

std::vector<DWORD> Process_Ids() {
  std::vector<DWORD> ids;
  DIR* d = opendir("/proc");
  if (!d) return ids;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(e->d_name, &end, 10);
    // Keeps names that are digits to the end: "4242" passes, while "self" stops at its first
    // character and "12a" leaves a rest. Zero is dropped too.
    if (end != e->d_name && !*end && id > 0 && id <= 0xFFFFFFFFul) ids.push_back(static_cast<DWORD>(id));
  }
  closedir(d);
  return ids;
}

// Both failures return before the entry is written or the position moves.
bool Process_Fill(Snapshot& s, PROCESSENTRY32W* entry) {
  if (!entry || entry->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (s.next >= s.processes.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
  }
  const ProcessSeen& p = s.processes[s.next++];
  // Saved because the memset clears it; the caller can then pass the same entry to the next call.
  // Fields not set below, such as the parent id, read as zero.
  const DWORD size = entry->dwSize;
  std::memset(entry, 0, sizeof(PROCESSENTRY32W));
  entry->dwSize = size;
  entry->th32ProcessID = p.id;
  // 259 units and the terminator fill the 260 of szExeFile; a 300-unit path is cut to its first
  // 259.
  const size_t n = std::min<size_t>(p.exe.size(), 259);
  std::memcpy(entry->szExeFile, p.exe.data(), n * sizeof(WCHAR));
  entry->szExeFile[n] = 0;
  return true;
}

}  // namespace

extern "C" DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

extern "C" HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  if (!(flags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto s = std::make_shared<Snapshot>();
  // Paths are read after all ids are gathered, so a process that ends in between stays listed,
  // with an empty path.
  for (DWORD id : Process_Ids()) s->processes.push_back({id, Process_Exe(id)});
  return Plat_HandleCreate(s);
}

extern "C" BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry) {
  auto s = Process_Get<Snapshot>(snapshot);
  if (!s) return FALSE;
  // Rewinds, so a walk can be restarted on the same snapshot.
  s->next = 0;
  return Process_Fill(*s, entry);
}

extern "C" BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry) {
  auto s = Process_Get<Snapshot>(snapshot);
  return s && Process_Fill(*s, entry);
}

extern "C" BOOL CloseToolhelp32Snapshot(HANDLE snapshot) { return CloseHandle(snapshot); }

extern "C" BOOL EnumProcesses(DWORD* ids, DWORD bytes, DWORD* needed) {
  if (!ids || !needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::vector<DWORD> all = Process_Ids();
  // Whole ids only: a 10-byte buffer takes two 4-byte ids. Extra ids are dropped without an error,
  // so a full buffer may mean there are more.
  const size_t fit = std::min<size_t>(all.size(), bytes / sizeof(DWORD));
  if (fit) std::memcpy(ids, all.data(), fit * sizeof(DWORD));
  *needed = static_cast<DWORD>(fit * sizeof(DWORD));
  return TRUE;
}

extern "C" HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  std::u16string exe = Process_Exe(processId);
  // A readable "exe" link is the only condition for opening; the access and inherit arguments are
  // ignored.
  if (exe.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto p = std::make_shared<OpenedProcess>();
  p->id = processId;
  // The path is kept from this moment, so GetModuleFileNameExW can answer after the process has
  // ended.
  p->exe = std::move(exe);
  return Plat_HandleCreate(p);
}

extern "C" BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* needed) {
  auto p = Process_Get<OpenedProcess>(process);
  if (!p || !needed) return FALSE;
  // One module: the image. Its handle only names it for the next call.
  if (modules && bytes >= sizeof(HMODULE)) modules[0] = nullptr;
  *needed = sizeof(HMODULE);
  return TRUE;
}

extern "C" DWORD GetModuleFileNameExW(HANDLE process, HMODULE, LPWSTR name, DWORD size) {
  auto p = Process_Get<OpenedProcess>(process);
  if (!p || !name || size == 0) return 0;
  // `size` counts UTF-16 units, terminator included; zero was refused above, so size - 1 cannot
  // wrap. A longer path is cut, and the returned length leaves out the terminator.
  const size_t n = std::min<size_t>(p->exe.size(), size - 1);
  std::memcpy(name, p->exe.data(), n * sizeof(WCHAR));
  name[n] = 0;
  return static_cast<DWORD>(n);
}
