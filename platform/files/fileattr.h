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
