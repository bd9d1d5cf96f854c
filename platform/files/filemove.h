// Moving, copying, replacing and deleting files by name.
//
// Names that stand for files open in this process follow the share modes
// those opens granted: a file opened without FILE_SHARE_DELETE cannot be
// moved or deleted (ERROR_SHARING_VIOLATION). A read-only file cannot be
// deleted or replaced (ERROR_ACCESS_DENIED), as on Windows.
#pragma once

#include "platform/lasterror.h"
#include "platform/types.h"

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

#define REPLACEFILE_WRITE_THROUGH 0x00000001u
#define REPLACEFILE_IGNORE_MERGE_ERRORS 0x00000002u

extern "C" {
// Moves within a file system by renaming; a file (not a folder) moves to
// another file system by copying.
PLATAPI BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
// Without MOVEFILE_REPLACE_EXISTING an existing target fails with
// ERROR_ALREADY_EXISTS; a folder is never replaced. Replacing is atomic
// within a file system. MOVEFILE_DELAY_UNTIL_REBOOT is not supported.
PLATAPI BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
// Copies contents, permissions and times. The copy is written beside the
// target and renamed over it, so a failed copy leaves any old target as it
// was. With failIfExists an existing target fails with ERROR_FILE_EXISTS.
PLATAPI BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
PLATAPI BOOL DeleteFileW(LPCWSTR name);
// Puts `replacement` in the place of `replaced` (keeping the replaced
// file's permissions), optionally keeping the old file as `backup`.
PLATAPI BOOL ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                          LPVOID reserved);
}
