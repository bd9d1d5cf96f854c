// Listing folders: FindFirstFileW, FindNextFileW, FindClose.
//
// The pattern's last component may hold '*' and '?'; it matches names
// without regard to case, as Windows matches patterns, while the names
// themselves are Linux's. "." and ".." are listed in every folder but the
// root. A symbolic link is reported with FILE_ATTRIBUTE_REPARSE_POINT (and
// dwReserved0 IO_REPARSE_TAG_SYMLINK) so callers can avoid following links
// out of a folder. Entries come sorted by name.
#pragma once

#include <string_view>

#include "platform/files/file.h"

#define IO_REPARSE_TAG_SYMLINK 0xA000000Cu

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;
typedef WIN32_FIND_DATAW* PWIN32_FIND_DATAW;

extern "C" {
// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches, or
// ERROR_PATH_NOT_FOUND when the folder does not exist.
PLATAPI HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
PLATAPI BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
PLATAPI BOOL FindClose(HANDLE find);
}

// True when a name matches a pattern of '*' and '?' (case-insensitively);
// "*.*" matches every name, with or without a dot.
PLATAPI bool Plat_MatchesPattern(std::u16string_view pattern, std::u16string_view name);
