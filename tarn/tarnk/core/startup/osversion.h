// Which Windows the kernel runs on.
#pragma once

#include "platform/sysinfo.h"
#include "tarnk/kvapi.h"

// Kinds of KvOSVersionOK.
#define KVOS_WIN95 0
#define KVOS_WIN98 1
#define KVOS_WIN98_SP 2
#define KVOS_ANY9X 3
#define KVOS_NT4 4
#define KVOS_WIN2000 5
#define KVOS_WINXP 6

extern "C" {
// TRUE on the 9x platform; cached after the first call.
KVAPI BOOL KvIsWin95();
// Name of the running Windows into the buffer; TRUE on the 9x and NT
// platforms.
KVAPI BOOL KvGetOS(LPWSTR buffer, int length);
// TRUE when the running Windows is on the kind's platform and at least its
// version and service pack.
KVAPI BOOL KvOSVersionOK(int kind);
}

// The same answers for a given version record.
KVAPI BOOL KvOs_Name(const OSVERSIONINFOW& os, LPWSTR buffer, int length);
KVAPI BOOL KvOs_VersionOK(const OSVERSIONINFOW& os, int kind);
