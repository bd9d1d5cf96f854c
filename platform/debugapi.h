// Whether a debugger is attached, and the error mode of the process.
#pragma once

#include "platform/types.h"

#define SEM_FAILCRITICALERRORS 0x0001u
#define SEM_NOGPFAULTERRORBOX 0x0002u
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004u
#define SEM_NOOPENFILEERRORBOX 0x8000u

extern "C" {
// TRUE when a tracer (a debugger) is attached to the process. Reads the
// process's status by system calls only.
PLATAPI BOOL IsDebuggerPresent();
// Sets the process's error mode and returns the previous one. The loader
// never shows boxes of its own here, so the mode is only kept.
PLATAPI UINT SetErrorMode(UINT mode);
PLATAPI UINT GetErrorMode();
}
