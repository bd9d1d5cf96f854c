// What a file handle tells about its file: size, times, type, identity.
#pragma once

#include "platform/files/file.h"

#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK 0x0001
#define FILE_TYPE_CHAR 0x0002
#define FILE_TYPE_PIPE 0x0003

struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};
typedef BY_HANDLE_FILE_INFORMATION* LPBY_HANDLE_FILE_INFORMATION;

extern "C" {
// The low part; the high part goes to *sizeHigh. A size whose low part is
// all ones is told from a failure by the last error (ERROR_SUCCESS).
PLATAPI DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh);
PLATAPI BOOL GetFileSizeEx(HANDLE h, LARGE_INTEGER* size);
PLATAPI BOOL GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
// NULL times, and times of all ones, are left as they are. The creation
// time cannot be set on Linux and is ignored.
PLATAPI BOOL SetFileTime(HANDLE h, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);
PLATAPI DWORD GetFileType(HANDLE h);
PLATAPI BOOL GetFileInformationByHandle(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info);
// Exclusive byte-range locks. Reads and writes by other handles of this
// process into a locked range fail with ERROR_LOCK_VIOLATION; other
// processes see the locks as advisory record locks.
PLATAPI BOOL LockFile(HANDLE h, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh);
PLATAPI BOOL UnlockFile(HANDLE h, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh);
}
