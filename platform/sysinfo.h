// Operating-system version as the layer reports it to its callers. The layer
// presents itself as Windows NT 5.1 (the newest version the system knows).
#pragma once

#include "platform/types.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;  // percent of physical memory in use
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;  // what may be committed: memory and swap
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;  // the process's user address space
  SIZE_T dwAvailVirtual;
};
typedef MEMORYSTATUS* LPMEMORYSTATUS;

#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_AMD_X8664 8664

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
typedef SYSTEM_INFO* LPSYSTEM_INFO;

extern "C" {
PLATAPI BOOL GetVersionExW(LPOSVERSIONINFOW info);
// The machine's memory from the kernel's accounting (sysinfo).
PLATAPI void GlobalMemoryStatus(LPMEMORYSTATUS status);
// Processors online, page size and the process's address range.
PLATAPI void GetSystemInfo(LPSYSTEM_INFO info);
// Packed as the system does: major in the low byte, minor in the next byte,
// build in the high word (bit 31 clear on NT).
PLATAPI DWORD GetVersion();
}

// What the calls above report, replaced for tests so that reports of the
// machine can be compared with fixed text. A field of 0 (or an empty
// service-pack text with servicePackSet FALSE) keeps the machine's own.
struct PLAT_SYSTEM_FACTS {
  DWORD majorVersion;
  DWORD minorVersion;
  DWORD buildNumber;
  BOOL servicePackSet;
  WCHAR servicePack[128];
  DWORD memoryLoad;
  SIZE_T totalPhys;
  SIZE_T totalPageFile;
  SIZE_T totalVirtual;
  DWORD processors;
  // The system's own names (Plat_GetOsDescription); empty: a machine known
  // only by its version numbers.
  WCHAR osName[128];
  WCHAR osVersion[128];
};
// NULL restores the machine's own facts.
PLATAPI void Plat_SetSystemFactsForTest(const PLAT_SYSTEM_FACTS* facts);

// The operating system as it names itself: the distribution's name from
// os-release ("Debian GNU/Linux 12 (bookworm)", or "Linux" without one) and
// the kernel's name and release from uname ("Linux 6.1.0-13-amd64").
// FALSE (and nothing written) for injected facts that name no system.
PLATAPI BOOL Plat_GetOsDescription(LPWSTR name, int nameChars, LPWSTR version, int versionChars);
// The same from an os-release file's text, for its parser's tests.
PLATAPI void Plat_OsNameFromRelease(const char* text, LPWSTR name, int nameChars);
