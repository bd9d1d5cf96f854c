/*
 * Answers Windows system queries on Linux. Version numbers are fixed constants, while memory,
 * processor and operating system details come from sysinfo, sysconf, os-release and uname. Tests
 * can install a set of facts, which the queries copy under a lock and lay over their own values.
 */
#include "platform/sysinfo.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/lasterror.h"
#include "platform/unicode.h"

namespace {

constexpr DWORD kMajor = 5, kMinor = 1, kBuild = 2600;
// The user address space of a 64-bit Linux process (47 bits), from the
// first 64 KB up, as the system reports its own.
constexpr uintptr_t kMinAppAddress = 0x10000;
// The last usable byte, 0x7FFFFFFEFFFF, which leaves 64 KB free at the top as well.
constexpr uintptr_t kMaxAppAddress = (uintptr_t{1} << 47) - 0x10001;
constexpr DWORD kAllocationGranularity = 0x10000;

std::mutex g_factsLock;
bool g_haveFacts = false;
PLAT_SYSTEM_FACTS g_facts{};

// Fills out only when it returns true, so callers must not read it otherwise.
bool Facts(PLAT_SYSTEM_FACTS* out) {
  std::lock_guard<std::mutex> lock(g_factsLock);
  if (g_haveFacts) *out = g_facts;
  return g_haveFacts;
}

}  // namespace

// Null removes the facts and brings the real values back.
void Plat_SetSystemFactsForTest(const PLAT_SYSTEM_FACTS* facts) {
  std::lock_guard<std::mutex> lock(g_factsLock);
  g_haveFacts = facts != nullptr;
  if (facts) g_facts = *facts;
}

extern "C" BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  // A larger structure is accepted too; fields beyond the basic ones are left untouched.
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = kMajor;
  info->dwMinorVersion = kMinor;
  info->dwBuildNumber = kBuild;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  info->szCSDVersion[0] = 0;
  PLAT_SYSTEM_FACTS f;
  if (Facts(&f)) {
    if (f.majorVersion) info->dwMajorVersion = f.majorVersion;
    // Tied to the major version, because 0 is a valid minor version and cannot mean unset.
    if (f.majorVersion) info->dwMinorVersion = f.minorVersion;
    if (f.buildNumber) info->dwBuildNumber = f.buildNumber;
    if (f.servicePackSet) lstrcpynW(info->szCSDVersion, f.servicePack, 128);
  }
  return TRUE;
}

// Major in the low byte, minor in the next, build in the high word: 5, 1 and 2600 give 0x0A280105.
extern "C" DWORD GetVersion() { return kMajor | (kMinor << 8) | (kBuild << 16); }

extern "C" void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (!status) return;
  struct sysinfo si {};
  MEMORYSTATUS m{};
  m.dwLength = sizeof(MEMORYSTATUS);
  if (sysinfo(&si) == 0) {
    // The counts from sysinfo are in units of mem_unit bytes; 0 is taken as 1.
    SIZE_T unit = si.mem_unit ? si.mem_unit : 1;
    m.dwTotalPhys = static_cast<SIZE_T>(si.totalram) * unit;
    m.dwAvailPhys = static_cast<SIZE_T>(si.freeram + si.bufferram) * unit;
    m.dwTotalPageFile = static_cast<SIZE_T>(si.totalram + si.totalswap) * unit;
    m.dwAvailPageFile = static_cast<SIZE_T>(si.freeram + si.bufferram + si.freeswap) * unit;
    // Guards the division. With 8 GB in total and 2 GB available the load is 100 - 25 = 75.
    if (m.dwTotalPhys)
      m.dwMemoryLoad = static_cast<DWORD>(100 - (m.dwAvailPhys * 100) / m.dwTotalPhys);
  }
  m.dwTotalVirtual = kMaxAppAddress + 1 - kMinAppAddress;
  m.dwAvailVirtual = m.dwTotalVirtual;
  PLAT_SYSTEM_FACTS f;
  if (Facts(&f)) {
    // Zero leaves the value from above in place. The load is not worked out again from an
    // overridden total.
    if (f.memoryLoad) m.dwMemoryLoad = f.memoryLoad;
    if (f.totalPhys) m.dwTotalPhys = f.totalPhys;
    if (f.totalPageFile) m.dwTotalPageFile = f.totalPageFile;
    if (f.totalVirtual) m.dwTotalVirtual = f.totalVirtual;
  }
  *status = m;
}

extern "C" void GetSystemInfo(LPSYSTEM_INFO info) {
  if (!info) return;
  SYSTEM_INFO s{};
  s.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  long page = sysconf(_SC_PAGESIZE);
  s.dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  s.lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(kMinAppAddress);
  s.lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(kMaxAppAddress);
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  s.dwNumberOfProcessors = online > 0 ? static_cast<DWORD>(online) : 1;
  PLAT_SYSTEM_FACTS f;
  if (Facts(&f) && f.processors) s.dwNumberOfProcessors = f.processors;
  // Follows the count after any override: 4 processors give 0xF. From 64 up all bits are set
  // directly, as a shift by the full width is undefined.
  s.dwActiveProcessorMask = s.dwNumberOfProcessors >= 64 ? ~DWORD_PTR{0}
                                                         : (DWORD_PTR{1} << s.dwNumberOfProcessors) - 1;
  s.dwProcessorType = PROCESSOR_AMD_X8664;
  s.dwAllocationGranularity = kAllocationGranularity;
  s.wProcessorLevel = 6;
  *info = s;
}

namespace {

// The value of an os-release line, its quotes and escapes removed.
std::string OsReleaseValue(const std::string& raw) {
  std::string v = raw;
  // Quotes go only as a matching pair, and the size check keeps a lone quote from counting as both
  // ends.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // The character after a backslash is taken as it is; a backslash at the very end stays.
    if (v[i] == '\\' && i + 1 < v.size()) ++i;
    out += v[i];
  }
  return out;
}

void CopyOut(const std::string& utf8, LPWSTR out, int chars) {
  if (!out || chars <= 0) return;
  lstrcpynW(out, Plat_FromUtf8(utf8).c_str(), chars);
}

}  // namespace

// Picks the name from os-release text, one KEY=value line at a time; a later line with the same
// key wins. Null text counts as empty and gives "Linux".
void Plat_OsNameFromRelease(const char* text, LPWSTR name, int nameChars) {
  std::string pretty, plain, versionText;
  const std::string all = text ? text : "";
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    if (key == "PRETTY_NAME") pretty = OsReleaseValue(line.substr(eq + 1));
    else if (key == "NAME") plain = OsReleaseValue(line.substr(eq + 1));
    else if (key == "VERSION") versionText = OsReleaseValue(line.substr(eq + 1));
  }
  // Without PRETTY_NAME, a NAME of Debian and a VERSION of 12 show as "Debian 12".
  std::string shown = !pretty.empty() ? pretty : !plain.empty() ? plain + (versionText.empty() ? "" : " " + versionText)
                                                                 : std::string("Linux");
  CopyOut(shown, name, nameChars);
}

BOOL Plat_GetOsDescription(LPWSTR name, int nameChars, LPWSTR version, int versionChars) {
  PLAT_SYSTEM_FACTS f;
  if (Facts(&f)) {
    // Facts without an OS name stand for a system that cannot be described.
    if (!f.osName[0]) return FALSE;
    if (name && nameChars > 0) lstrcpynW(name, f.osName, nameChars);
    if (version && versionChars > 0) lstrcpynW(version, f.osVersion, versionChars);
    return TRUE;
  }
  std::string release;
  // os-release's own search order.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (FILE* f = std::fopen(path, "r")) {
      char buffer[4096];
      // Reads at most 4095 bytes; keys beyond that are not seen.
      const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
      std::fclose(f);
      release.assign(buffer, n);
      break;
    }
  }
  Plat_OsNameFromRelease(release.c_str(), name, nameChars);
  struct utsname u {};
  std::string kernel = "Linux";
  // System name and kernel release, with plain "Linux" if uname fails.
  if (uname(&u) == 0) kernel = std::string(u.sysname) + " " + u.release;
  CopyOut(kernel, version, versionChars);
  return TRUE;
}
