// Files, folders and disks: existence, sizes and stamps, size texts,
// temporary files, folder creation and removal, disk space.
#pragma once

#include "platform/types.h"

struct tKVDATETIME {
  DWORD date;  // month << 24 | day << 16 | year
  DWORD time;  // hour << 24 | minute << 16 | second << 8 | hundredths
};

extern "C" {
PLATAPI BOOL KvDoesFileExist(LPCWSTR path);
PLATAPI HRESULT KvGetFileSizeByName(LPCWSTR path, ULONGLONG* size);
// DOS time in the high word, DOS date in the low word; 0 when unreadable.
PLATAPI DWORD KvDosGetDateTime(LPCWSTR path);
PLATAPI DWORD KvDosGetDateTimeUTC(LPCWSTR path);
PLATAPI void KvGetDateTime(tKVDATETIME* out);
// The texts need at most 32 characters.
PLATAPI int KvGetByteSizeText(LONGLONG bytes, LPWSTR out);
PLATAPI int KvGetByteSizeText2(LONGLONG bytes, LPWSTR out);
PLATAPI HRESULT KvCreateTempFileAndNameEx(LPCWSTR folder, LPCWSTR prefix, LPCWSTR suffix, LPCWSTR numberFormat,
                                          LPWSTR out, int size);
PLATAPI HRESULT KvCreateTempFileAndName(LPCWSTR folder, LPCWSTR suffix, LPWSTR out, int size);
PLATAPI BOOL KvCreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES sa);
// Symbolic links inside the folder are removed as links, never followed.
PLATAPI HRESULT KvDeleteDirectory(LPCWSTR folder, LPCWSTR pattern, BOOL recurse);
PLATAPI BOOL KvIsDirectoryWritable(LPCWSTR folder);
PLATAPI BOOL KvIsDirectoryEmpty(LPCWSTR folder);
PLATAPI DWORD KvGetDiskFreeSpace(LPCWSTR path, DWORD unit);
PLATAPI DWORD KvGetDiskTotalSpace(LPCWSTR path, DWORD unit);
// Needs at most 64 characters.
PLATAPI int KvFormatDiskFreeSpace(LPCWSTR path, LPWSTR out);
}
