// "DllGetVersion", the version entry that the shell's library exports. The
// platform library answers for "Shell32.dll" (see modules/module.h), so a
// caller that loads the shell by name and asks its version finds this one.
#pragma once

#include "platform/types.h"

struct DLLVERSIONINFO {
  DWORD cbSize;  // 20
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformID;
};

#define DLLVER_PLATFORM_WINDOWS 0x00000001
#define DLLVER_PLATFORM_NT 0x00000002

typedef HRESULT(CALLBACK* DLLGETVERSIONPROC)(DLLVERSIONINFO* info);

extern "C" {
// The shell of this platform is version 6.0 (resizable folder browser with
// an edit box). E_INVALIDARG for a null record or a size other than 20.
PLATAPI HRESULT CALLBACK DllGetVersion(DLLVERSIONINFO* info);
}
