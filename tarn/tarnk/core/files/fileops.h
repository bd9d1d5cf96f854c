// Files, folders and disks: existence, sizes and stamps, size texts,
// temporary files, folder creation and removal, disk space.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

struct tKVDATETIME {
  DWORD date;  // month << 24 | day << 16 | year
  DWORD time;  // hour << 24 | minute << 16 | second << 8 | hundredths
};

extern "C" {
KVAPI BOOL KvDoesFileExist(LPCWSTR path);
KVAPI HRESULT KvGetFileSizeByName(LPCWSTR path, ULONGLONG* size);
// DOS time in the high word, DOS date in the low word; 0 when unreadable.
KVAPI DWORD KvDosGetDateTime(LPCWSTR path);
KVAPI DWORD KvDosGetDateTimeUTC(LPCWSTR path);
KVAPI void KvGetDateTime(tKVDATETIME* out);
// The texts need at most 32 characters.
KVAPI int KvGetByteSizeText(LONGLONG bytes, LPWSTR out);
KVAPI int KvGetByteSizeText2(LONGLONG bytes, LPWSTR out);
KVAPI HRESULT KvCreateTempFileAndNameEx(LPCWSTR folder, LPCWSTR prefix, LPCWSTR suffix, LPCWSTR numberFormat,
                                        LPWSTR out, int size);
KVAPI HRESULT KvCreateTempFileAndName(LPCWSTR folder, LPCWSTR suffix, LPWSTR out, int size);
KVAPI BOOL KvCreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES sa);
// Symbolic links inside the folder are removed as links, never followed.
KVAPI HRESULT KvDeleteDirectory(LPCWSTR folder, LPCWSTR pattern, BOOL recurse);
KVAPI BOOL KvIsDirectoryWritable(LPCWSTR folder);
KVAPI BOOL KvIsDirectoryEmpty(LPCWSTR folder);
KVAPI DWORD KvGetDiskFreeSpace(LPCWSTR path, DWORD unit);
KVAPI DWORD KvGetDiskTotalSpace(LPCWSTR path, DWORD unit);
// Needs at most 64 characters.
KVAPI int KvFormatDiskFreeSpace(LPCWSTR path, LPWSTR out);
}
