/*
 * Takes the system's version record and answers what the running Windows is called and whether it
 * reaches a given minimum. The exported calls read a fresh record and pass it to KvOs_Name or
 * KvOs_VersionOK, which judge whatever record they are handed. A failed reading travels on as an
 * all-zero record, which matches neither the 9x nor the NT platform.
 */
#include "tarnk/core/startup/osversion.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/unicode.h"
#include "tarnk/core/files/strhelpers.h"

namespace {

OSVERSIONINFOW ReadVersion() {
  OSVERSIONINFOW os{};
  // GetVersionExW identifies the record by this size, so it must be set before the call.
  os.dwOSVersionInfoSize = sizeof os;
  if (!GetVersionExW(&os)) os = OSVERSIONINFOW{};
  return os;
}

struct MinimumVersion {
  DWORD platform, major, minor;
  int servicePack;
};

MinimumVersion MinimumFor(int kind) {
  switch (kind) {
    case KVOS_WIN95: return {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0};
    case KVOS_WIN98: return {VER_PLATFORM_WIN32_WINDOWS, 4, 1, 0};
    case KVOS_WIN98_SP: return {VER_PLATFORM_WIN32_WINDOWS, 4, 1, 1};
    case KVOS_NT4: return {VER_PLATFORM_WIN32_NT, 4, 0, 0};
    case KVOS_WIN2000: return {VER_PLATFORM_WIN32_NT, 5, 0, 0};
    case KVOS_WINXP: return {VER_PLATFORM_WIN32_NT, 5, 1, 0};
    // KVOS_ANY9X has no case of its own and lands here with the unknown kinds: 9x version 4.10
    // passes the 0.0 minimum, and NT fails on the platform.
    default: return {VER_PLATFORM_WIN32_WINDOWS, 0, 0, 0};
  }
}

// "Service Pack %d" at the start of the service-pack text; 0 otherwise.
int ServicePackNumber(LPCWSTR text) {
  std::string ansi = Plat_ToAnsi(text);
  int number = 0;
  // Empty text makes sscanf return EOF rather than 0, hence the test for exactly one conversion.
  if (sscanf(ansi.c_str(), "Service Pack %d", &number) != 1) return 0;
  return number;
}

}  // namespace

BOOL KvOs_Name(const OSVERSIONINFOW& os, LPWSTR buffer, int length) {
  LPCWSTR name = nullptr;
  BOOL known = TRUE;
  if (os.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    // With 4.0 taken out first, minor versions are tested from high to low: 4.90 is Windows Me,
    // 4.10 is Windows 98.
    if (os.dwMajorVersion < 4 || (os.dwMajorVersion == 4 && os.dwMinorVersion == 0))
      name = u"Windows 95";
    else if (os.dwMinorVersion >= 90)
      name = u"Windows Me";
    else if (os.dwMinorVersion >= 1)
      name = os.szCSDVersion[0] && os.szCSDVersion[1] == u'A' ? u"Windows 98 SE" : u"Windows 98";
    // A later major version with minor 0 has no name here.
  } else if (os.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    if (os.dwMajorVersion < 5)
      name = u"Windows NT";
    else
      name = os.dwMinorVersion == 0 ? u"Windows 2000" : u"Windows XP";
  } else {
    name = u"Unknown";
    known = FALSE;
  }
  if (name && buffer && length >= 1) KvStrCopyN(buffer, name, length);
  return known;
}

BOOL KvOs_VersionOK(const OSVERSIONINFOW& os, int kind) {
  MinimumVersion need = MinimumFor(kind);
  if (os.dwPlatformId != need.platform) return FALSE;
  // The first part that differs decides: NT 6.0 passes a 5.1 minimum on the major version alone,
  // without its minor version being looked at.
  if (os.dwMajorVersion != need.major) return os.dwMajorVersion > need.major;
  if (os.dwMinorVersion != need.minor) return os.dwMinorVersion > need.minor;
  return ServicePackNumber(os.szCSDVersion) >= need.servicePack;
}

extern "C" BOOL KvIsWin95() {
  // -1 until measured; the answer never changes while the process runs.
  static std::atomic<int> cached{-1};
  int v = cached.load(std::memory_order_relaxed);
  // Threads racing here each measure and store the same value, so relaxed ordering is enough.
  if (v < 0) {
    v = ReadVersion().dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? 1 : 0;
    cached.store(v, std::memory_order_relaxed);
  }
  return v;
}

extern "C" BOOL KvGetOS(LPWSTR buffer, int length) { return KvOs_Name(ReadVersion(), buffer, length); }

extern "C" BOOL KvOSVersionOK(int kind) { return KvOs_VersionOK(ReadVersion(), kind); }
