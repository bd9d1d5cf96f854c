// The temporary folder and unique temporary file names.
#pragma once

#include "platform/types.h"

extern "C" {
// TMPDIR (or /tmp) in Windows form with a closing '\'.
PLATAPI DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);
// Names "<path>\<up to 3 prefix characters><hex number>.TMP" into a buffer
// of MAX_PATH characters. With unique 0 the number is chosen and the file
// created empty, exclusively, so an existing file is never taken; otherwise
// the name is only formed. Returns the number used, 0 on failure.
PLATAPI UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
}

// Creates a new folder "<prefix><six random characters>" that only the user
// may enter (mode 0700) and writes its Windows-form path with a closing ''
// into out. FALSE when it cannot be made or its path does not fit.
PLATAPI BOOL Plat_CreatePrivateFolder(LPCWSTR prefix, LPWSTR out, DWORD size);
