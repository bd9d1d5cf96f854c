// File attributes by name. Read-only is the absence of every write bit;
// hidden is a name starting with '.'; a symbolic link is a reparse point.
#pragma once

#include "platform/files/file.h"

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel };

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};
typedef WIN32_FILE_ATTRIBUTE_DATA* LPWIN32_FILE_ATTRIBUTE_DATA;

extern "C" {
PLATAPI DWORD GetFileAttributesW(LPCWSTR name);
PLATAPI BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info);
// Only FILE_ATTRIBUTE_READONLY changes anything; the other attributes have
// no Linux counterpart and are accepted without effect.
PLATAPI BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes);
}

// What opening an existing file would find out, learnt from a stat and
// permission checks without opening it: for code that asks about a file
// before a reader opens it, where an open per question costs more than the
// answer. Other processes' share modes are not seen (only an open probes
// them).
struct PlatFileProbe {
  BOOL readable;      // an open for reading passes the permission checks
  BOOL writable;      // so does one for writing (a read-only file refuses writers)
  BOOL usedHere;      // a handle of this process reads, writes or deletes it
  FILETIME lastWrite;
};
// FALSE, with the last error set, when the name is no regular file through
// its links: missing, a folder, a pipe or a device, which CreateFileW
// refuses too.
PLATAPI BOOL Plat_ProbeFile(LPCWSTR name, PlatFileProbe* out);
// The probe's `readable` alone, for code that asks nothing else.
PLATAPI BOOL Plat_ProbeFileReadable(LPCWSTR name);
