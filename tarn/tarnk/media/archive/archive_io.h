// File, path and byte helpers shared by the zip reader, the zip writer and
// the archive editor. Internal to the kernel library, apart from the test
// hook that makes archive writes fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"
#include "tarnk/kvapi.h"
#include "tarnk/media/chunkio.h"

extern "C" {
// Test hook: after `count` more successful writes every archive write fails
// (as a full disk would) until the hook is reset with a negative count.
KVAPI void KvArchive_TestFailWritesAfter(LONG count);
}

namespace kvarc {

// Little-endian fields of on-disk records, read and written by the chunk
// layers' byte helpers.
inline void Put16(BYTE* p, uint32_t v) { kvmedia::PutLe16(p, v); }
inline void Put32(BYTE* p, uint32_t v) { kvmedia::PutLe32(p, v); }
inline void Put64(BYTE* p, uint64_t v) { kvmedia::PutLe64(p, v); }
inline uint32_t Get16(const BYTE* p) { return kvmedia::Le16(p); }
inline uint32_t Get32(const BYTE* p) { return kvmedia::Le32(p); }
inline uint64_t Get64(const BYTE* p) { return kvmedia::Le64(p); }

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
