// The programs behind ReWire devices: which known program a device name
// belongs to (and its maker), where the registry says it is installed, and
// starting it directly (for devices that cannot start their own panel).
// A program starts only by absolute path, as a regular file found in the
// registered folder, with no command line and never through a shell.
#pragma once

#include <string>

#include "platform/types.h"

struct RwKnownProgram {
  const char16_t* match;      // found anywhere in the device name
  const char16_t* subKey;     // under the ReWire registry key
  const char16_t* pattern;    // the program file, before ".exe"
  const char16_t* vendor;
};

// The first known program whose match text the device name holds, or null.
const RwKnownProgram* RwProgram_Known(const std::u16string& deviceName);
// S_OK with the program's absolute path when the device is known, its
// "Device Path" is registered and a program matching the pattern lies in
// that folder; else S_FALSE and an empty path. The vendor is set whenever
// the device is known.
HRESULT KvRwDevice_FindProgram(const std::u16string& deviceName, std::u16string* vendor, std::u16string* path);
// Starts the program at `path` in its own folder; S_FALSE when it is not
// an absolute path of a file that can be started. The process handle, when
// asked for, is the caller's to close.
HRESULT RwProgram_Start(const std::u16string& path, HANDLE* process);
