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

extern "C" {
PLATAPI BOOL GetVersionExW(LPOSVERSIONINFOW info);
// Packed as the system does: major in the low byte, minor in the next byte,
// build in the high word (bit 31 clear on NT).
PLATAPI DWORD GetVersion();
}
