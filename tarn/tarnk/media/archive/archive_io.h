// File, path and byte helpers shared by the zip reader, the zip writer and
// the archive editor. Internal to the kernel library, apart from the test
// hook that makes archive writes fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

extern "C" {
// Test hook: after `count` more successful writes every archive write fails
// (as a full disk would) until the hook is reset with a negative count.
PLATAPI void KvArchive_TestFailWritesAfter(LONG count);
}

namespace kvarc {

// Little-endian fields of on-disk records.
inline void Put16(BYTE* p, uint32_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
inline void Put32(BYTE* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
inline void Put64(BYTE* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline uint32_t Get16(const BYTE* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }
inline uint32_t Get32(const BYTE* p) { return Get16(p) | (Get16(p + 2) << 16); }
inline uint64_t Get64(const BYTE* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }

// Whole reads and writes: false unless every byte moved. Writes honour the
// test hook above.
bool ReadExact(HANDLE h, void* buffer, DWORD bytes);
// Reads up to `bytes`; the count read, or -1 on failure.
int64_t ReadSome(HANDLE h, void* buffer, DWORD bytes);
bool WriteAll(HANDLE h, const void* buffer, DWORD bytes);
bool Seek(HANDLE h, uint64_t position);
bool Tell(HANDLE h, uint64_t* position);
bool SizeOf(HANDLE h, uint64_t* size);

// Paths in Windows form.
std::u16string FolderPart(std::u16string_view path);          // up to and including the last '\' or ':'
std::u16string_view FileNamePart(std::u16string_view path);   // after the last '\' or ':'
std::u16string WithSlash(std::u16string_view folder);          // a '\' added when missing
bool FolderExists(LPCWSTR path);
// A file that opens for reading, or is only locked by a sharing violation.
bool FileExists(LPCWSTR path);
// Creates the folder and every missing parent; true when it exists after.
bool CreateFolderTree(std::u16string_view path);
// Free space of the volume holding path in KB; UINT64_MAX when unknown.
uint64_t FreeSpaceKB(std::u16string_view path);
// "%s~%s": the folder of path, '~', its file name.
std::u16string AsidePath(std::u16string_view path);
// Puts a finished file in the place of target in one step.
bool ReplaceWith(LPCWSTR finished, LPCWSTR target);

// An entry name that extraction may join to a folder: not empty, not
// absolute, no drive or stream (':'), no ".." part. '/' counts as '\'.
bool IsSafeEntryName(std::u16string_view name);

// DOS date (high word) and time (low word) of a FILETIME, and back; both
// take the time as it is (no zone conversion).
DWORD DosDateTimeOf(const FILETIME& time);
FILETIME FileTimeOfDos(WORD date, WORD time);

}  // namespace kvarc
