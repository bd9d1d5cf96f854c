#include "platform/sysinfo.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <mutex>

#include "platform/lasterror.h"
#include "platform/unicode.h"

namespace {

constexpr DWORD kMajor = 5, kMinor = 1, kBuild = 2600;
// The user address space of a 64-bit Linux process (47 bits), from the
// first 64 KB up, as the system reports its own.
constexpr uintptr_t kMinAppAddress = 0x10000;
constexpr uintptr_t kMaxAppAddress = (uintptr_t{1} << 47) - 0x10001;
constexpr DWORD kAllocationGranularity = 0x10000;

std::mutex g_factsLock;
bool g_haveFacts = false;
PLAT_SYSTEM_FACTS g_facts{};

bool Facts(PLAT_SYSTEM_FACTS* out) {
  std::lock_guard<std::mutex> lock(g_factsLock);
  if (g_haveFacts) *out = g_facts;
  return g_haveFacts;
}

}  // namespace

void Plat_SetSystemFactsForTest(const PLAT_SYSTEM_FACTS* facts) {
  std::lock_guard<std::mutex> lock(g_factsLock);
  g_haveFacts = facts != nullptr;
  if (facts) g_facts = *facts;
}

extern "C" BOOL GetVersionExW(LPOSVERSIONINFOW info) {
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
    if (f.majorVersion) info->dwMinorVersion = f.minorVersion;
    if (f.buildNumber) info->dwBuildNumber = f.buildNumber;
    if (f.servicePackSet) lstrcpynW(info->szCSDVersion, f.servicePack, 128);
  }
  return TRUE;
}

extern "C" DWORD GetVersion() { return kMajor | (kMinor << 8) | (kBuild << 16); }

extern "C" void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (!status) return;
  struct sysinfo si {};
  MEMORYSTATUS m{};
  m.dwLength = sizeof(MEMORYSTATUS);
  if (sysinfo(&si) == 0) {
    SIZE_T unit = si.mem_unit ? si.mem_unit : 1;
    m.dwTotalPhys = static_cast<SIZE_T>(si.totalram) * unit;
    m.dwAvailPhys = static_cast<SIZE_T>(si.freeram + si.bufferram) * unit;
    m.dwTotalPageFile = static_cast<SIZE_T>(si.totalram + si.totalswap) * unit;
    m.dwAvailPageFile = static_cast<SIZE_T>(si.freeram + si.bufferram + si.freeswap) * unit;
    if (m.dwTotalPhys)
      m.dwMemoryLoad = static_cast<DWORD>(100 - (m.dwAvailPhys * 100) / m.dwTotalPhys);
  }
  m.dwTotalVirtual = kMaxAppAddress + 1 - kMinAppAddress;
  m.dwAvailVirtual = m.dwTotalVirtual;
  PLAT_SYSTEM_FACTS f;
  if (Facts(&f)) {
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
  s.dwActiveProcessorMask = s.dwNumberOfProcessors >= 64 ? ~DWORD_PTR{0}
                                                         : (DWORD_PTR{1} << s.dwNumberOfProcessors) - 1;
  s.dwProcessorType = PROCESSOR_AMD_X8664;
  s.dwAllocationGranularity = kAllocationGranularity;
  s.wProcessorLevel = 6;
  *info = s;
}
