// Full, long and short path names and the current folder.
//
// The process's current folder never changes, so relative names always
// resolve against the folder the process started in. "." and ".." are
// resolved by text, as Windows does, without looking at the disk.
//
// Buffer convention of these functions: the length copied (without the
// terminator) when it fits, else the size needed including the terminator.
#pragma once

#include <string>

#include "platform/types.h"

extern "C" {
PLATAPI DWORD GetFullPathNameW(LPCWSTR name, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
// Both names are the name itself on Linux; the path must exist.
PLATAPI DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength);
PLATAPI DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD bufferLength);
PLATAPI DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
}

// The full Windows-form path of a name; empty (last error set) when the
// name is empty or cannot be a path.
PLATAPI std::u16string Plat_FullPathName(std::u16string_view name);
// The current folder in Windows form, without a closing '\' (except "Z:\").
PLATAPI std::u16string Plat_CurrentDirectory();
// Copies text into a caller's buffer by the convention above.
PLATAPI DWORD Plat_CopyPathOut(const std::u16string& text, LPWSTR buffer, DWORD bufferLength);
