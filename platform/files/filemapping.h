// File mappings: views of files, and of page-file memory shared by name.
//
// A named mapping of page-file memory is shared with other processes: it
// lives in POSIX shared memory under "/tarn.<uid>.map.<hash of the name>",
// so no name can form a path, and is removed when the last process using
// it closes it. A mapping keeps its file open; a mapped file cannot shrink.
#pragma once

#include <string>

#include "platform/files/file.h"
#include "platform/virtualmem.h"

#define SEC_COMMIT 0x08000000u
#define SEC_RESERVE 0x04000000u
#define SEC_IMAGE 0x01000000u
#define SEC_NOCACHE 0x10000000u

#define SECTION_QUERY 0x0001u
#define SECTION_MAP_WRITE 0x0002u
#define SECTION_MAP_READ 0x0004u
#define SECTION_MAP_EXECUTE 0x0008u
#define SECTION_EXTEND_SIZE 0x0010u
#define SECTION_ALL_ACCESS 0x000F001Fu
#define FILE_MAP_COPY SECTION_QUERY
#define FILE_MAP_WRITE SECTION_MAP_WRITE
#define FILE_MAP_READ SECTION_MAP_READ
#define FILE_MAP_EXECUTE 0x0020u
#define FILE_MAP_ALL_ACCESS SECTION_ALL_ACCESS

extern "C" {
// `file` is a file handle opened for reading (and writing for a writable
// mapping), or INVALID_HANDLE_VALUE for page-file memory of the given size.
// A size of 0 maps the whole file; a larger size extends the file. When the
// name exists already, the existing mapping is returned with
// ERROR_ALREADY_EXISTS.
PLATAPI HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximumSizeHigh,
                                  DWORD maximumSizeLow, LPCWSTR name);
// ERROR_FILE_NOT_FOUND when no mapping has the name.
PLATAPI HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name);
// Offsets must be multiples of the allocation granularity (64 KiB); a size
// of 0 maps to the end of the mapping.
PLATAPI LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
// With an address, the view is placed there or not at all
// (ERROR_INVALID_ADDRESS); existing mappings are never replaced.
PLATAPI LPVOID MapViewOfFileEx(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes,
                               LPVOID address);
PLATAPI BOOL UnmapViewOfFile(LPCVOID address);
// Writes changed pages of a view to its file (bytes 0: to the view's end).
PLATAPI BOOL FlushViewOfFile(LPCVOID address, SIZE_T bytes);
}

// The shared-memory name a mapping name uses.
PLATAPI std::string Plat_MappingSharedName(std::u16string_view name);
